/*
 * Overwrites secret bytes with OPENSSL_cleanse, which compilers do not optimise away.
 */
#include "archive/api/secret.hpp"

#include "base/crypto_library.hpp"

namespace archive_api {

void wipe(void* data, std::size_t size)
{
    if (data && size)
        base::crypto().OPENSSL_cleanse(data, size);
}

} // namespace archive_api
