#include "archive/api/secret.hpp"

#include <openssl/crypto.h>

namespace archive_api {

void wipe(void* data, std::size_t size)
{
    if (data && size)
        OPENSSL_cleanse(data, size);
}

} // namespace archive_api
