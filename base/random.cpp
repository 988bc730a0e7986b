#include "base/random.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <sys/random.h>

#include "base/fatal.hpp"
#include "base/hex.hpp"

namespace base {

void random_bytes(std::span<unsigned char> out)
{
    std::size_t filled = 0;
    while (filled < out.size()) {
        ssize_t n = getrandom(out.data() + filled, out.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fatal("OS randomness", std::strerror(errno));
        }
        filled += std::size_t(n);
    }
}

std::string random_token_hex()
{
    std::array<unsigned char, 32> bytes {};
    random_bytes(bytes);
    return to_hex(bytes);
}

std::string random_uuid_v4()
{
    std::array<unsigned char, 16> bytes {};
    random_bytes(bytes);
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // RFC 9562 variant
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    return out;
}

std::string random_alnum(std::size_t count)
{
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    out.reserve(count);
    while (out.size() < count) {
        std::array<unsigned char, 32> bytes {};
        random_bytes(bytes);
        for (unsigned char b : bytes) {
            // 248 = 4 * 62: rejecting the rest keeps every character equally likely.
            if (b < 248 && out.size() < count)
                out += alphabet[b % alphabet.size()];
        }
    }
    return out;
}

} // namespace base
