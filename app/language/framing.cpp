/*
 * Packs JSON messages into Content-Length frames and reads such frames back from a descriptor.
 * FrameReader keeps its unread bytes between m_start and m_end in m_buffer; read_message takes
 * header lines from there through read_line, which calls fill when the buffer is empty, and then
 * takes the body.
 */
#include "app/language/framing.hpp"

#include <cstring>
#include <stdexcept>

#include "base/frame_header.hpp"
#include "base/io.hpp"
#include "base/utf8.hpp"

namespace app::language {

base::Result<Json> parse_message_body(std::string_view body)
{
    try {
        // Throwing stops the parse at once, whereas returning false would only discard the value
        // and go on. The catch below turns it into an ordinary failure, like a syntax error.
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
    // The length counts bytes, not characters, and leaves the header out: {"a":1} is announced as
    // 7.
    std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    frame += body;
    return frame;
}

base::Result<void> FrameReader::fill()
{
    // An emptied buffer starts over at the front. Otherwise one used up to its end would leave no
    // room, and a read of 0 bytes would look like the end of the stream.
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
            // Still empty after fill means the stream has ended. Text gathered so far is returned
            // as a last line without its newline; none is returned only when there was no text.
            if (m_start == m_end)
                return line.empty() ? std::nullopt : std::optional<std::string>(std::move(line));
        }
        const char* begin = m_buffer + m_start;
        const void* lf = std::memchr(begin, '\n', m_end - m_start);
        // The newline is taken with the line: for "ab\ncd" take is 3 and "cd" stays buffered.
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
        auto header = base::classify_header_line(*line);
        if (header.kind == base::HeaderLine::End)
            break;
        // Other headers are passed over, and if the length is repeated the last one counts.
        if (header.kind == base::HeaderLine::ContentLength)
            length = TRY(base::parse_content_length(header.value));
    }
    if (!length)
        return base::fail("Missing LSP Content-Length");
    // Checked before the body is allocated, so the announced length cannot ask for more than the
    // limit.
    if (*length > max_message_bytes)
        return base::fail("Language server reply exceeds the message limit");

    std::string body(*length, '\0');
    // Part of the body may have arrived with the headers. With a length of 10 and 4 bytes
    // buffered, 4 are copied and 6 read directly; with 25 buffered, 10 are taken and 15 stay for
    // the next message.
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
    // The body is consumed by now, so after a parse failure the next call starts at the following
    // frame.
    return parse_message_body(body);
}

} // namespace app::language
