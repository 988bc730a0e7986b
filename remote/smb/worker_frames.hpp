// The framed requests and answers between the SMB backend and `ostrel-smb-worker`, its helper
// program that holds one libsmbclient context of its own (the library takes one call at a
// time in a process, so connections that work side by side live in processes of their own).
// A frame is a four-byte little-endian length, then that many bytes: the kind, then fields
// (a number as eight little-endian bytes, a text as its length and bytes); a write's data is
// the rest of its frame. Every request gets one answer: an errno (0 when it went well) and a
// text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/io.hpp"
#include "base/result.hpp"

namespace remote_smb {

enum class WorkerRequest : std::uint8_t {
    // configuration, address, port, timeout in ms, user, domain, password: connects and logs in.
    Start = 1,
    // url: creates a new file (never one that is there) and keeps it open for writes.
    Create = 2,
    // offset, then the bytes to write there in the open file. After a failed step of a file
    // its later writes and its close answer that failure without touching the file.
    Write = 3,
    // closes the open file.
    Close = 4,
    // from, to, replace: renames; without replace an existing `to` is refused. After a file
    // whose steps failed it answers that failure and renames nothing, so that it may be sent
    // before the file's answers are in.
    Rename = 5,
    // url: removes a file.
    Unlink = 6,
    // url: opens a file that is there for writes (another worker's staging file, written in
    // parts side by side).
    Open = 7,
    // url: makes a folder (never one that is there).
    MakeFolder = 8,
    // url: removes an empty folder.
    RemoveFolder = 9,
    // offset, start, length: like Write, the bytes taken from the shared buffer at `start`.
    WriteShared = 10,
    // url, most, size, modified: a whole file that is there, no larger than `most` (EFBIG when
    // it is), as the answer's text; ESTALE when its size or its time (milliseconds since the
    // epoch) is not the one given.
    Fetch = 11,
};

// The buffer a worker shares with the program: the program writes a file's pieces into its
// slots and sends only where they lie, so that the data crosses no pipe. It reaches the worker
// as its standard error, which the worker takes and replaces with /dev/null before anything
// could print; a worker started without one is sent the data in its frames.
inline constexpr std::size_t worker_shared_slots = 3;
inline constexpr std::size_t worker_shared_size = worker_shared_slots * (4u << 20);

// The most a frame may hold: a write of `worker_write_size` and its header.
inline constexpr std::size_t worker_write_size = 4u << 20;
inline constexpr std::size_t worker_frame_limit = worker_write_size + 64;

class FrameBuilder {
public:
    explicit FrameBuilder(WorkerRequest kind);
    FrameBuilder& number(std::uint64_t value);
    FrameBuilder& text(std::string_view value);
    // The frame, its length covering `trailing` more bytes sent right after it.
    const std::string& finish(std::size_t trailing = 0);
    ~FrameBuilder();

private:
    std::string m_bytes;
};

// Reads the fields of one frame's body in order; a field past the end is none.
class FrameFields {
public:
    explicit FrameFields(std::string_view body)
        : m_rest(body)
    {
    }
    std::optional<std::uint64_t> number();
    std::optional<std::string_view> text();
    std::string_view rest() const { return m_rest; }

private:
    std::string_view m_rest;
};

// Sends a frame and, right after it, `trailing` (its last field).
base::OsResult<void> send_frame(int fd, const std::string& frame, std::span<const unsigned char> trailing = {});

// The length of the body a frame's four-byte header announces.
std::size_t frame_length(std::string_view header);

// One frame's body, blocking; an error at the end of the data or for a frame over the limit.
base::Result<std::string> receive_frame(int fd);

// An answer's frame: the errno and the text.
std::string answer_frame(int error, std::string_view text);

} // namespace remote_smb
