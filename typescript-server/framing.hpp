// The frames of `ostrel-typescript`'s standard streams: "Content-Length" headers, a blank
// line, a compact JSON body. Everything this program writes goes through
// `write_jsonrpc_message`; everything it reads goes through `FrameReader`, whose header
// rules are the lenient ones a host may rely on (any letter case, other headers ignored).
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace typescript_server {

using Json = nlohmann::ordered_json;

// The largest body read from the host; exactly this much is accepted.
inline constexpr std::size_t max_body_bytes = std::size_t(64) << 20;
// Arrays and objects nested this deep (the message itself is level 0) are never written.
inline constexpr int max_written_depth = 10000;

// Whether some array or object of `value` sits at `limit` levels or deeper.
bool nesting_reaches(const Json& value, int limit);

// "Content-Length: N\r\n\r\n" followed by `body`.
std::string frame_body(std::string_view body);
// Appends `text` as a JSON string. Declarations of several megabytes go this way, so valid
// UTF-8 is escaped in runs; anything else takes the library's way, which replaces bad bytes.
void append_json_string(std::string& out, std::string_view text);

// Writes framed messages to one descriptor (standard output) through a 4096-byte buffer,
// flushed after every message so the host sees each one whole as soon as it is written.
class StdoutMessageWriter {
public:
    explicit StdoutMessageWriter(int fd = 1)
        : m_fd(fd)
    {
    }

    // One message in the member order of the protocol (jsonrpc, id, method, params for
    // requests and notifications; jsonrpc, id, result, error for responses). Fails with
    // "jsontext: exceeded max depth" without writing anything, or with the I/O error.
    base::Result<void> write_jsonrpc_message(const Json& message);
    // A body that is already compact JSON.
    base::Result<void> write_body(std::string_view body);

private:
    base::Result<void> flush();

    int m_fd;
    char m_buffer[4096];
    std::size_t m_used { 0 };
};

// The one writer of standard output when the bridge shares it with the language service:
// the mutex keeps each message whole.
class SharedMessageWriter {
public:
    explicit SharedMessageWriter(StdoutMessageWriter writer)
        : m_writer(std::move(writer))
    {
    }

    base::Result<void> write_jsonrpc_message(const Json& message)
    {
        std::lock_guard lock(m_mutex);
        return m_writer.write_jsonrpc_message(message);
    }
    base::Result<void> write_body(std::string_view body)
    {
        std::lock_guard lock(m_mutex);
        return m_writer.write_body(body);
    }

private:
    std::mutex m_mutex;
    StdoutMessageWriter m_writer;
};

// Puts a message's members in protocol order, leaving out what the message does not carry.
Json ordered_message(const Json& message);

// Bytes come from `read` (which returns 0 at the end of its input, or fails); messages
// come out one at a time. Any fault ends the stream for good: a stream that lost its place
// cannot be trusted again.
class FrameReader {
public:
    using ReadCall = std::function<base::Result<std::size_t>(char* buffer, std::size_t size)>;

    explicit FrameReader(ReadCall read)
        : m_read(std::move(read))
        , m_chunk(std::size_t(64) << 10)
    {
    }

    // The next message, none at the end of input, or the fault that ended it.
    base::Result<std::optional<Json>> next();
    // The next body as it came, unparsed, for a relay that looks inside few messages.
    base::Result<std::optional<std::string>> next_body();
    // The length of the next body once its header is read; none at the end of input. Its
    // bytes are then taken with `stream_body`.
    base::Result<std::optional<std::size_t>> next_length();
    // The body whose `length` the header just gave, handed to `piece` in order as its bytes
    // arrive, the final piece (the only one of an empty body) marked `last`: a relay passes a
    // long message on while the rest of it is still being written.
    base::Result<void> stream_body(std::size_t length, const std::function<base::Result<void>(std::string_view piece, bool last)>& piece);
    // Whether bytes of a further message have been read already: the peer is still writing
    // what it started, so the next message comes without anything more from us.
    bool has_buffered() const { return m_start < m_buffer.size(); }

private:
    // One line with its "\n" (the last may lack it); none when nothing is left.
    base::Result<std::optional<std::string>> read_line();
    base::Result<bool> fill();

    ReadCall m_read;
    // Where each read lands: large, so that a long message takes few reads.
    std::vector<char> m_chunk;
    std::string m_buffer;
    std::size_t m_start { 0 };
    bool m_ended { false };
};

} // namespace typescript_server
