/*
 * Turns JSON messages into length-prefixed frames on a descriptor and turns a byte stream back
 * into messages. Writing checks the nesting depth, rebuilds the message in protocol order,
 * serializes it and sends header and body through one small buffer that is empty again after each
 * successful message. Reading keeps unread bytes in `m_buffer` from `m_start` on, and `fill` is
 * the one place that adds to them. A header has to be consumed with `next_length` before its body
 * is taken, either by `stream_body` in pieces or whole by `next_body`, on which `next` builds.
 */
#include "typescript-server/framing.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "base/frame_header.hpp"
#include "base/io.hpp"
#include "base/utf8.hpp"

namespace typescript_server {

// Walks depth first and stops at the first container found at `limit`. For `[[1]]` the outer array
// is level 0 and the inner one level 1, so limit 1 gives true and limit 2 gives false; the scalar
// 1 never counts.
bool nesting_reaches(const Json& value, int limit)
{
    // An explicit stack: a hostile message must not be able to exhaust ours.
    std::vector<std::pair<const Json*, int>> stack { { &value, 0 } };
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        if (!node->is_structured())
            continue;
        if (depth >= limit)
            return true;
        for (const auto& child : *node)
            stack.emplace_back(&child, depth + 1);
    }
    return false;
}

void append_json_string(std::string& out, std::string_view text)
{
    // The library call emits its own quotes, so this branch must return before the ones below are
    // added.
    if (!base::utf8::is_valid(text)) {
        out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
        return;
    }
    static constexpr char hex[] = "0123456789abcdef";
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    // `run` marks the first byte not yet copied. For `a"b` the quote at index 1 flushes `a`, sets
    // `run` to 2, and the `b` is copied after the loop.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Bytes of multi-byte UTF-8 characters are all 0x80 or above, so they stay inside a run
        // and no character is split.
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text.substr(run, i - run));
        run = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
    }
    out.append(text.substr(run));
    out += '"';
}

std::string frame_body(std::string_view body)
{
    std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    frame.append(body);
    return frame;
}

// `Json` keeps insertion order, so the order of the assignments is the order on the wire. A
// message with a method is treated as a request or notification, and members not named here are
// dropped.
Json ordered_message(const Json& message)
{
    if (!message.is_object())
        return message;
    Json out = Json::object();
    out["jsonrpc"] = "2.0";
    // `message` is const, and the const `[]` must not be used with an absent key, hence a
    // `contains` test before each lookup.
    if (message.contains("method")) {
        if (message.contains("id"))
            out["id"] = message["id"];
        out["method"] = message["method"];
        if (message.contains("params"))
            out["params"] = message["params"];
        return out;
    }
    // A response has to carry an id even when none is known, so a missing one is written as null.
    out["id"] = message.contains("id") ? message["id"] : Json(nullptr);
    if (message.contains("result"))
        out["result"] = message["result"];
    if (message.contains("error")) {
        const Json& error = message["error"];
        if (error.is_object()) {
            Json ordered = Json::object();
            ordered["code"] = error.value("code", Json(0));
            ordered["message"] = error.value("message", Json(""));
            if (error.contains("data"))
                ordered["data"] = error["data"];
            out["error"] = std::move(ordered);
        } else {
            out["error"] = error;
        }
    }
    return out;
}

base::Result<void> StdoutMessageWriter::write_jsonrpc_message(const Json& message)
{
    // This comes before the copy and the dump because both recurse once per level and could
    // exhaust the stack.
    if (nesting_reaches(message, max_written_depth))
        return base::fail("jsontext: exceeded max depth");
    std::string body;
    try {
        // The whole body is serialized before any byte goes out, so an exception here leaves the
        // stream between two frames.
        body = ordered_message(message).dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (const std::exception& error) {
        return base::fail(error.what());
    }
    return write_body(body);
}

base::Result<void> StdoutMessageWriter::write_body(std::string_view body)
{
    std::string header = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    for (std::string_view part : { std::string_view(header), body }) {
        // With a 4090-byte body the header takes 24 bytes; 4114 exceeds 4096, so the header is
        // flushed first and the body then fits the empty buffer. A 5000-byte body skips the
        // buffer, after the flush has kept the header ahead of it.
        if (m_used + part.size() > sizeof m_buffer) {
            TRY(flush());
            if (part.size() > sizeof m_buffer) {
                TRY(base::write_all(m_fd, part));
                continue;
            }
        }
        std::memcpy(m_buffer + m_used, part.data(), part.size());
        m_used += part.size();
    }
    return flush();
}

base::Result<void> StdoutMessageWriter::flush()
{
    std::size_t used = m_used;
    // Reset before the write, so bytes of a failed write are not sent again in front of a later
    // message.
    m_used = 0;
    if (used > 0)
        TRY(base::write_all(m_fd, std::string_view(m_buffer, used)));
    return {};
}

base::Result<bool> FrameReader::fill()
{
    if (m_ended)
        return false;
    // Consumed bytes are dropped only once they make up at least half of the buffer, which keeps
    // the cost of moving the rest low. This shifts positions, so callers must recompute offsets
    // and views after a call.
    if (m_start > 0 && m_start >= m_buffer.size() / 2) {
        m_buffer.erase(0, m_start);
        m_start = 0;
    }
    std::size_t n = TRY(m_read(m_chunk.data(), m_chunk.size()));
    if (n == 0) {
        // Remembered so that `m_read` is not called again after it has reported the end.
        m_ended = true;
        return false;
    }
    m_buffer.append(m_chunk.data(), n);
    return true;
}

base::Result<std::optional<std::string>> FrameReader::read_line()
{
    std::size_t searched = m_start;
    for (;;) {
        std::size_t end = m_buffer.find('\n', searched);
        if (end != std::string::npos) {
            std::string line = m_buffer.substr(m_start, end + 1 - m_start);
            m_start = end + 1;
            return line;
        }
        // Everything up to here holds no newline, so the next search covers new bytes only. If 10
        // bytes are buffered with `m_start` at 6, `fill` drops 6, and `searched` goes from 10 to
        // 4.
        searched = m_buffer.size();
        std::size_t offset = m_start;
        if (!TRY(fill())) {
            if (m_buffer.size() == m_start)
                return std::nullopt;
            std::string line = m_buffer.substr(m_start);
            m_start = m_buffer.size();
            return line;
        }
        // fill() may have moved the unread bytes to the front.
        searched -= offset - m_start;
    }
}

base::Result<std::optional<std::size_t>> FrameReader::next_length()
{
    std::optional<std::size_t> length;
    bool any_line = false;
    for (;;) {
        auto line = TRY(read_line());
        if (!line) {
            // Input that ends between messages is a normal end; once a header line has been read,
            // the same end is a fault.
            if (!any_line)
                return std::nullopt;
            return base::fail("unexpected end of input in the header");
        }
        any_line = true;
        if (!base::utf8::is_valid(*line))
            return base::fail("header line is not valid UTF-8");
        auto header = base::classify_header_line(*line);
        if (header.kind == base::HeaderLine::End)
            break;
        if (header.kind != base::HeaderLine::ContentLength)
            continue;
        auto value = base::parse_content_length(header.value);
        if (!value)
            return base::fail("invalid Content-Length");
        // A repeated Content-Length replaces the earlier one, so the last value before the blank
        // line counts.
        length = *value;
    }
    if (!length)
        return base::fail("missing Content-Length");
    if (*length > max_body_bytes)
        return base::fail("message body exceeds the limit");
    return length;
}

base::Result<void> FrameReader::stream_body(std::size_t length, const std::function<base::Result<void>(std::string_view piece, bool last)>& piece)
{
    // The loop below would not run for an empty body, and the receiver would never see `last`.
    if (length == 0)
        return piece({}, true);
    while (length > 0) {
        // Refilling happens only when all buffered bytes are used up. The view given to `piece`
        // points into `m_buffer`, so it is valid only during that call.
        if (m_start == m_buffer.size()) {
            m_buffer.clear();
            m_start = 0;
            if (!TRY(fill()))
                return base::fail("failed to fill whole buffer");
        }
        std::size_t n = std::min(length, m_buffer.size() - m_start);
        std::string_view bytes(m_buffer.data() + m_start, n);
        m_start += n;
        length -= n;
        TRY(piece(bytes, length == 0));
    }
    return {};
}

base::Result<std::optional<std::string>> FrameReader::next_body()
{
    auto length = TRY(next_length());
    if (!length)
        return std::nullopt;
    // `fill` may move `m_start`, but the difference remains the number of unread bytes, so it is
    // computed afresh each round.
    while (m_buffer.size() - m_start < *length) {
        if (!TRY(fill()))
            return base::fail("failed to fill whole buffer");
    }
    std::string body = m_buffer.substr(m_start, *length);
    m_start += *length;
    return std::optional<std::string>(std::move(body));
}

base::Result<std::optional<Json>> FrameReader::next()
{
    auto body = TRY(next_body());
    if (!body)
        return std::nullopt;
    // Parsing without exceptions yields a discarded value on bad input, an empty body included.
    Json value = Json::parse(*body, nullptr, false);
    if (value.is_discarded())
        return base::fail("invalid JSON body");
    return std::optional<Json>(std::move(value));
}

} // namespace typescript_server
