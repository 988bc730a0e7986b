#include "app/language/framing.hpp"

#include <cstring>
#include <stdexcept>

#include "base/io.hpp"
#include "base/utf8.hpp"

namespace app::language {

namespace {

std::string_view trim_ascii(std::string_view text)
{
    while (!text.empty() && base::utf8::is_ascii_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && base::utf8::is_ascii_space(text.back()))
        text.remove_suffix(1);
    return text;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (base::utf8::ascii_lower(a[i]) != base::utf8::ascii_lower(b[i]))
            return false;
    }
    return true;
}

} // namespace

base::Result<std::size_t> parse_content_length(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return base::fail("cannot parse integer from empty string");
    std::size_t value = 0;
    bool too_large = false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return base::fail("invalid digit found in string");
        std::size_t digit = std::size_t(c - '0');
        if (value > (SIZE_MAX - digit) / 10)
            too_large = true;
        else
            value = value * 10 + digit;
    }
    if (too_large)
        return base::fail("number too large to fit in target type");
    return value;
}

base::Result<Json> parse_message_body(std::string_view body)
{
    try {
        return Json::parse(body, [](int depth, Json::parse_event_t, Json&) {
            if (depth > max_message_depth)
                throw std::length_error("JSON nested deeper than 512 levels");
            return true;
        });
    } catch (const std::exception& error) {
        return base::fail(error.what());
    }
}

base::Result<std::string> frame_message(const Json& message)
{
    std::string body;
    try {
        body = message.dump();
    } catch (const std::exception& error) {
        return base::fail(error.what());
    }
    std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    frame += body;
    return frame;
}

base::Result<void> FrameReader::fill()
{
    if (m_start == m_end)
        m_start = m_end = 0;
    auto got = base::read_some(m_fd, m_buffer + m_end, sizeof m_buffer - m_end);
    if (!got)
        return base::fail(base::Error(got.error()));
    m_end += *got;
    return {};
}

base::Result<std::optional<std::string>> FrameReader::read_line()
{
    std::string line;
    for (;;) {
        if (m_start == m_end) {
            TRY(fill());
            if (m_start == m_end)
                return line.empty() ? std::nullopt : std::optional<std::string>(std::move(line));
        }
        const char* begin = m_buffer + m_start;
        const void* lf = std::memchr(begin, '\n', m_end - m_start);
        std::size_t take = lf ? std::size_t(static_cast<const char*>(lf) - begin) + 1 : m_end - m_start;
        line.append(begin, take);
        m_start += take;
        if (lf)
            return std::optional<std::string>(std::move(line));
        // A header line longer than any body could be is no header.
        if (line.size() > max_message_bytes)
            return base::fail("Language server reply exceeds the message limit");
        if (m_start == m_end)
            m_start = m_end = 0;
    }
}

base::Result<Json> FrameReader::read_message()
{
    std::optional<std::size_t> length;
    for (;;) {
        auto line = TRY(read_line());
        if (!line)
            return base::fail("Language server closed its output");
        if (!base::utf8::is_valid(*line))
            return base::fail("stream did not contain valid UTF-8");
        if (trim_ascii(*line).empty())
            break;
        std::size_t colon = line->find(':');
        if (colon == std::string::npos)
            continue;
        if (!equals_ignoring_ascii_case(std::string_view(*line).substr(0, colon), "Content-Length"))
            continue;
        length = TRY(parse_content_length(trim_ascii(std::string_view(*line).substr(colon + 1))));
    }
    if (!length)
        return base::fail("Missing LSP Content-Length");
    if (*length > max_message_bytes)
        return base::fail("Language server reply exceeds the message limit");

    std::string body(*length, '\0');
    std::size_t have = std::min(*length, m_end - m_start);
    std::memcpy(body.data(), m_buffer + m_start, have);
    m_start += have;
    if (have < *length) {
        auto got = base::read_full(m_fd, body.data() + have, *length - have);
        if (!got)
            return base::fail(base::Error(got.error()));
        if (*got < *length - have)
            return base::fail("failed to fill whole buffer");
    }
    return parse_message_body(body);
}

} // namespace app::language
