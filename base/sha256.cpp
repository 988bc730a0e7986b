/*
 * Hashes bytes with SHA-256 through an OpenSSL digest context held in Impl. The context is started
 * on construction and again at the end of finish, so one object can hash several inputs in turn.
 */
#include "base/sha256.hpp"

#include "base/crypto_library.hpp"
#include "base/fatal.hpp"
#include "base/hex.hpp"

namespace base {

struct Sha256::Impl {
    EVP_MD_CTX* ctx { crypto().EVP_MD_CTX_new() };
    ~Impl() { crypto().EVP_MD_CTX_free(ctx); }
    void start()
    {
        if (!ctx || crypto().EVP_DigestInit_ex(ctx, crypto().EVP_sha256(), nullptr) != 1)
            fatal("SHA-256 is not available");
    }
};

Sha256::Sha256()
    : m_impl(std::make_unique<Impl>())
{
    m_impl->start();
}

Sha256::~Sha256() = default;
// A moved-from object has no Impl, so it may only be destroyed or assigned to.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) { crypto().EVP_DigestUpdate(m_impl->ctx, bytes.data(), bytes.size()); }

Sha256Digest Sha256::finish()
{
    Sha256Digest out {};
    unsigned int len = 0;
    crypto().EVP_DigestFinal_ex(m_impl->ctx, out.data(), &len);
    // A finished context takes no more data until it is initialised again.
    m_impl->start();
    return out;
}

Sha256Digest sha256(std::string_view bytes)
{
    Sha256 h;
    h.update(bytes);
    return h.finish();
}

std::string sha256_hex(std::string_view bytes) { return to_hex(sha256(bytes)); }

} // namespace base
