// OpenSSL's libcrypto, loaded the first time a digest, cipher, signature check or random
// number is asked for: a window's start uses none, and a library loaded with the program costs
// every start its loading and binding.
#pragma once

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

namespace base {

// The list of libcrypto functions the program can call, as an X-macro: X names a macro that is
// applied to each entry. The struct below expands it into one pointer per function, and the loader
// in crypto_library.cpp expands it again to resolve each name into its pointer, so one added line
// both declares and loads a function. An entry must be a real function declared by an OpenSSL
// header included above, not a header macro: its type is taken from that declaration, and its name
// is turned into the symbol string. Each line but the last needs its trailing backslash.
#define OSTREL_CRYPTO_CALLS(X)                                                                                         \
    X(BIO_free)                                                                                                        \
    X(BIO_new_mem_buf)                                                                                                 \
    X(CRYPTO_memcmp)                                                                                                   \
    X(ERR_clear_error)                                                                                                 \
    X(ERR_error_string_n)                                                                                              \
    X(ERR_get_error)                                                                                                   \
    X(EVP_CIPHER_CTX_ctrl)                                                                                             \
    X(EVP_CIPHER_CTX_free)                                                                                             \
    X(EVP_CIPHER_CTX_new)                                                                                              \
    X(EVP_CIPHER_CTX_set_padding)                                                                                      \
    X(EVP_DecryptFinal_ex)                                                                                             \
    X(EVP_DecryptInit_ex)                                                                                              \
    X(EVP_DecryptUpdate)                                                                                               \
    X(EVP_DigestFinal_ex)                                                                                              \
    X(EVP_DigestInit_ex)                                                                                               \
    X(EVP_DigestUpdate)                                                                                                \
    X(EVP_DigestVerify)                                                                                                \
    X(EVP_DigestVerifyInit)                                                                                            \
    X(EVP_EncryptFinal_ex)                                                                                             \
    X(EVP_EncryptInit_ex)                                                                                              \
    X(EVP_EncryptUpdate)                                                                                               \
    X(EVP_MAC_CTX_free)                                                                                                \
    X(EVP_MAC_CTX_new)                                                                                                 \
    X(EVP_MAC_fetch)                                                                                                   \
    X(EVP_MAC_final)                                                                                                   \
    X(EVP_MAC_free)                                                                                                    \
    X(EVP_MAC_init)                                                                                                    \
    X(EVP_MAC_update)                                                                                                  \
    X(EVP_MD_CTX_free)                                                                                                 \
    X(EVP_MD_CTX_new)                                                                                                  \
    X(EVP_PKEY_free)                                                                                                   \
    X(EVP_PKEY_get_base_id)                                                                                            \
    X(EVP_PKEY_new_raw_public_key)                                                                                     \
    X(EVP_aes_128_ecb)                                                                                                 \
    X(EVP_aes_192_ecb)                                                                                                 \
    X(EVP_aes_256_cbc)                                                                                                 \
    X(EVP_aes_256_ecb)                                                                                                 \
    X(EVP_aes_256_gcm)                                                                                                 \
    X(EVP_sha256)                                                                                                      \
    X(HMAC)                                                                                                            \
    X(OPENSSL_cleanse)                                                                                                 \
    X(OPENSSL_init_crypto)                                                                                             \
    X(OSSL_PARAM_construct_end)                                                                                        \
    X(OSSL_PARAM_construct_utf8_string)                                                                                \
    X(PEM_read_bio_PUBKEY)                                                                                             \
    X(PKCS5_PBKDF2_HMAC_SHA1)                                                                                          \
    X(RAND_bytes)

// The table of resolved functions, each member named after the OpenSSL function it points to. A
// call is written crypto().RAND_bytes(...) and goes through the pointer, so it needs no link-time
// reference to libcrypto. The members start as null and the loader fills them; a table constructed
// anywhere else holds null pointers, and calling through one is undefined. The loader keeps a
// single static table, which callers share by const reference. The table does not manage OpenSSL
// objects: a context from EVP_CIPHER_CTX_new must still go to EVP_CIPHER_CTX_free from the same
// table.
struct CryptoLibrary {
// Declares one member. For RAND_bytes it is a pointer of type int (*)(unsigned char*, int) that is
// also called RAND_bytes. The leading :: is needed because member and function share a name: it
// sends the lookup to the global declaration in the OpenSSL header instead of the member being
// declared. decltype does not evaluate its operand, so taking the address here yields only a type
// and leaves nothing for the linker to find. Deriving the type also keeps the slot in step with
// the signature in the headers the program is built with.
#define OSTREL_CRYPTO_SLOT(name) decltype(&::name) name { nullptr };
    // Expands to the members in list order. The slot macro is undefined right after, so that it
    // does not reach files including this header; the list macro stays defined because the loader
    // expands it too.
    OSTREL_CRYPTO_CALLS(OSTREL_CRYPTO_SLOT)
#undef OSTREL_CRYPTO_SLOT
};

// The library's functions, loaded on the first call. The program cannot go on without them:
// a library that does not load ends it, as a missing one at the start did.
const CryptoLibrary& crypto();

// Loads libcrypto ahead of a library that brings it (libcurl, libgit2, librnp, libmpv), so
// that OpenSSL is set up the program's way before that library's first use of it.
void load_crypto_first();

} // namespace base
