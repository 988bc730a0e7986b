// The frames of the language-server protocol on a child's pipes: "Content-Length" headers,
// a blank line, a JSON body. The reader is the one place that decides what a server's byte
// stream means; every failure ends the stream with its own text, with no attempt to find
// the next frame (a stream that lost its place cannot be trusted again).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/frame_header.hpp"
#include "base/result.hpp"

namespace app::language {

using Json = nlohmann::ordered_json;

// The largest body a server may send; exactly this much is accepted.
inline constexpr std::size_t max_message_bytes = std::size_t(64) << 20;
// Deeper bodies are refused before anything walks them.
inline constexpr int max_message_depth = 512;

// Reads frames from one descriptor (a child's standard output) through an 8 KiB buffer.
class FrameReader {
public:
    explicit FrameReader(int fd)
        : m_fd(fd)
    {
    }

    // The next message; an error once the stream is over or broken, with the texts a
    // session reports: "Language server closed its output", "Missing LSP Content-Length",
    // "Language server reply exceeds the message limit", "stream did not contain valid
    // UTF-8", "failed to fill whole buffer", or the number's, the JSON's or the system's.
    base::Result<Json> read_message();

private:
    // One header line with its LF; none at the end of the stream.
    base::Result<std::optional<std::string>> read_line();
    base::Result<void> fill();

    int m_fd;
    char m_buffer[8192];
    std::size_t m_start { 0 };
    std::size_t m_end { 0 };
};

using base::parse_content_length;

// Parses one body: strict JSON, at most `max_message_depth` levels.
base::Result<Json> parse_message_body(std::string_view body);

// "Content-Length: {n}\r\n\r\n" and the compact body; fails on text that is not UTF-8.
base::Result<std::string> frame_message(const Json& message);

} // namespace app::language
