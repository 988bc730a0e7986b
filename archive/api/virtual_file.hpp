// VirtualFile: a readable, seekable window onto a shared byte source (an open local file,
// an in-memory buffer, or a backend's stream). Backends read archives through it, and a
// nested archive is read in place as a window cut from its parent's source.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "base/result.hpp"

namespace archive_api {

// A sequential byte stream; 0 from `read` means its end.
class Reader {
public:
    virtual ~Reader() = default;
    virtual base::Result<std::size_t> read(std::span<std::uint8_t> out) = 0;
    // Up to `most` bytes the reader already holds in a buffer of its own, consumed as by
    // `read` and valid until the next call on it; empty at the end. None from a reader
    // without such a buffer: the caller then reads into its own. Saves a copy of every byte
    // a decoder hands to a file.
    virtual base::Result<std::optional<std::span<const std::uint8_t>>> read_in_place(std::size_t most)
    {
        (void)most;
        return std::nullopt;
    }
};

// Reads until `out` is full or the stream ends; returns the bytes read.
base::Result<std::size_t> read_full(Reader& reader, std::span<std::uint8_t> out);

// Where the bytes of a window come from; thread-safe.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual base::Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
    virtual bool in_memory() const { return false; }
};

// A seekable stream a backend supplies (a remote reader, a decoder); the source keeps
// it behind a lock.
class SeekableStream {
public:
    virtual ~SeekableStream() = default;
    virtual base::Result<std::uint64_t> position() = 0;
    virtual base::Result<void> seek(std::uint64_t offset) = 0;
    virtual base::Result<std::size_t> read(std::span<std::uint8_t> out) = 0;
};

enum class SeekFrom { Start, End, Current };

class VirtualFile : public Reader {
public:
    // The whole regular file at `path`, opened read-only ("Expected a regular file").
    static base::Result<VirtualFile> open_local(const std::filesystem::path& path);
    // The same over a descriptor open for reading, which it takes over (closed on failure).
    static base::Result<VirtualFile> open_local_fd(int fd);
    static VirtualFile from_bytes(std::string bytes);
    static VirtualFile from_shared_bytes(std::shared_ptr<const std::string> bytes);
    static VirtualFile from_stream(std::unique_ptr<SeekableStream> stream, std::uint64_t length);

    base::Result<std::size_t> read(std::span<std::uint8_t> out) override;
    base::Result<std::uint64_t> seek(SeekFrom from, std::int64_t offset);
    // A window of `length` bytes at `offset` inside this one, sharing the source.
    base::Result<VirtualFile> slice(std::uint64_t offset, std::uint64_t length) const;
    // Same source, window, position and flag; the source is shared, not copied.
    VirtualFile clone() const { return *this; }
    // Reads exactly out.size() bytes at `offset` of the window without moving the position.
    base::Result<void> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> out) const;

    std::uint64_t start() const { return m_start; }
    std::uint64_t length() const { return m_length; }
    std::uint64_t position() const { return m_position; }
    bool sensitive() const { return m_sensitive; }
    void set_sensitive(bool sensitive) { m_sensitive = sensitive; }
    bool in_memory() const { return m_source->in_memory(); }
    // "VirtualFile { start: …, length: … }".
    std::string debug() const;

private:
    VirtualFile(std::shared_ptr<ByteSource> source, std::uint64_t start, std::uint64_t length)
        : m_source(std::move(source))
        , m_start(start)
        , m_length(length)
    {
    }
    std::shared_ptr<ByteSource> m_source;
    std::uint64_t m_start { 0 };
    std::uint64_t m_length { 0 };
    std::uint64_t m_position { 0 };
    bool m_sensitive { false };
};

// A reader over a VirtualFile that runs a check before every read and may refuse it; the
// 7z and TAR backends pass the unlocker's cancellation test so long walks stop promptly.
class GuardedReader : public Reader {
public:
    using Check = std::function<base::Result<void>()>;
    GuardedReader(VirtualFile file, Check check)
        : m_file(std::move(file))
        , m_check(std::move(check))
    {
    }
    base::Result<std::size_t> read(std::span<std::uint8_t> out) override;
    base::Result<std::uint64_t> seek(SeekFrom from, std::int64_t offset);
    VirtualFile& file() { return m_file; }

private:
    VirtualFile m_file;
    Check m_check;
};

} // namespace archive_api
