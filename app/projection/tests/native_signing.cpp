/*
 * Makes a fresh key pair with OpenSSL, keeps its public half as PEM text, and signs manifests with
 * the private half. The two free functions supply a minimal manifest and write it to disk with its
 * signature and executable. A caller has to turn the manifest into text once and pass that same
 * text to signing and writing.
 */
#include "app/projection/tests/native_signing.hpp"

#include <stdexcept>

#include <openssl/pem.h>

#include "base/fs.hpp"

namespace app::projection::testing {

namespace fs = std::filesystem;

TestPublisher::TestPublisher(int type)
{
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(type, nullptr),
                                                                    &EVP_PKEY_CTX_free);
    EVP_PKEY* key = nullptr;
    // Throws before m_key takes anything over, and the context frees itself.
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &key) != 1)
        throw std::runtime_error("key generation failed");
    m_key.reset(key, &EVP_PKEY_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_PUBKEY(bio.get(), key);
    char* data = nullptr;
    // data points into memory owned by the BIO, so the text must be copied before the BIO is
    // freed.
    long size = BIO_get_mem_data(bio.get(), &data);
    m_public_pem.assign(data, static_cast<std::size_t>(size));
}

std::string TestPublisher::sign(const std::string& manifest) const
{
    // A zero byte separates context and manifest. It is added as a char because a string literal
    // "\0" would append nothing.
    std::string message = std::string(context) + '\0' + manifest;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    // No digest is named because Ed25519 does its own hashing, and it needs the whole message in
    // one call.
    if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, m_key.get()) != 1
        || EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                          reinterpret_cast<const unsigned char*>(message.data()), message.size())
            != 1)
        throw std::runtime_error("signing failed");
    return signature;
}

base::json::Value projection_manifest(const std::string& name, const std::string& version, const std::string& digest)
{
    return {
        { "publisher", "ostrelfm" },
        { "name", name },
        { "version", version },
        { "contributes", { { "ostrelVirtualDocuments", base::json::Value::array({ { { "native", true }, { "version", 1 } } }) } } },
        { "ostrelNative",
          { { "protocol", 1 }, { "capabilities", { "projection" } }, { "platforms", { { "linux-x64", digest } } } } },
    };
}

void write_package(const fs::path& folder, const std::string& manifest, const std::string& signature,
                   const std::string& executable_file, const std::string& executable)
{
    fs::create_directories(folder / "bin/linux-x64");
    // Stops at the first failed write. Mode 0700 makes the provider executable.
    if (!base::write_file_atomic(folder / "package.json", manifest) || !base::write_file_atomic(folder / "package.sig", signature)
        || !base::write_file_atomic(folder / "bin/linux-x64" / executable_file, executable, 0700))
        throw std::runtime_error("could not write the package");
}

} // namespace app::projection::testing
