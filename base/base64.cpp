/*
 * Converts between bytes and padded Base64 text, three bytes to four characters at a time through
 * a 24-bit group. Encoding returns the text directly, while decoding gives up with an error at the
 * first group that is not canonical. Both sides share one alphabet, so sextet must stay the
 * inverse of the encoder's table.
 */
#include "base/base64.hpp"

#include <algorithm>
#include <cstdint>

namespace base {

namespace {

int sextet(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

std::string encode_base64(std::string_view bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        std::size_t count = std::min<std::size_t>(3, bytes.size() - at);
        // The cast to unsigned char keeps a byte of 0x80 or more from sign-extending into the rest
        // of the group.
        std::uint32_t group = std::uint32_t(static_cast<unsigned char>(bytes[at])) << 16;
        if (count > 1)
            group |= std::uint32_t(static_cast<unsigned char>(bytes[at + 1])) << 8;
        if (count > 2)
            group |= std::uint32_t(static_cast<unsigned char>(bytes[at + 2]));
        out.push_back(alphabet[(group >> 18) & 63]);
        out.push_back(alphabet[(group >> 12) & 63]);
        out.push_back(count > 1 ? alphabet[(group >> 6) & 63] : '=');
        out.push_back(count > 2 ? alphabet[group & 63] : '=');
    }
    return out;
}

Result<std::string> decode_base64(std::string_view text)
{
    auto invalid = [] { return fail("Invalid base64 text"); };
    if (text.size() % 4 != 0)
        return invalid();
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t at = 0; at < text.size(); at += 4) {
        bool last = at + 4 == text.size();
        // Only the last group may be padded; an '=' in an earlier one reaches sextet and is
        // refused as -1.
        std::size_t padding = last ? (text[at + 3] == '=') + (text[at + 2] == '=') : 0;
        if (padding == 1 && text[at + 2] == '=')
            return invalid(); // "x=" followed by a character
        int v[4] { 0, 0, 0, 0 };
        for (std::size_t i = 0; i < 4 - padding; ++i)
            if ((v[i] = sextet(text[at + i])) < 0)
                return invalid();
        std::uint32_t group = (std::uint32_t(v[0]) << 18) | (std::uint32_t(v[1]) << 12) | (std::uint32_t(v[2]) << 6) | std::uint32_t(v[3]);
        // "QQ==" gives 0x410000 and passes; "QR==" gives 0x411000, whose low 16 bits are not zero,
        // and is refused.
        if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0))
            return invalid(); // bits no byte uses: not the canonical text
        out.push_back(static_cast<char>(group >> 16));
        if (padding < 2)
            out.push_back(static_cast<char>((group >> 8) & 0xFF));
        if (padding < 1)
            out.push_back(static_cast<char>(group & 0xFF));
    }
    return out;
}

} // namespace base
