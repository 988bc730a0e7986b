// TAR headers: a forward walker over ustar, GNU and PAX entries (long names, PAX keys,
// GNU sparse maps) that counts every entry it yields, and a GNU-header writer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "archive/api/backend.hpp"

namespace extensions::tar {

struct TarEntry {
    std::uint64_t ordinal { 0 };
    std::string path {};
    char type { '0' };
    std::uint64_t size { 0 };        // content size (the real size of a sparse file)
    std::uint64_t stored_size { 0 }; // bytes that follow the header
    std::uint64_t data_offset { 0 }; // position of those bytes in the stream
    std::uint64_t header_offset { 0 }; // where its first header (long name, PAX) starts
    std::optional<double> mtime_seconds {};
    std::optional<std::uint32_t> mode {};
    bool pax_gnu_sparse { false };
    std::vector<std::pair<std::uint64_t, std::uint64_t>> sparse {}; // (offset, length) of data runs
};

// Walks the entries of a TAR stream. With `seekable` the walker skips member data by
// seeking and knows the stream's length; otherwise it reads the data through.
class TarWalker {
public:
    TarWalker(archive_api::Reader& stream, archive_api::VirtualFile* seekable)
        : m_stream(stream)
        , m_seekable(seekable)
    {
    }
    // The next entry, none at the end.
    base::Result<std::optional<TarEntry>> next();
    // The current entry's content (holes of a sparse file filled with zeros); valid until next().
    std::unique_ptr<archive_api::Reader> content();
    std::uint64_t next_ordinal() const { return m_ordinal; }
    // Where the next header starts in the stream.
    std::uint64_t next_offset() const { return m_position + m_left + m_padding; }
    // For a stream that starts mid-archive: the next header is entry `ordinal` at `position`.
    void start_at(std::uint64_t ordinal, std::uint64_t position)
    {
        m_ordinal = ordinal;
        m_position = position;
    }

private:
    base::Result<void> skip_rest();
    base::Result<bool> read_block(std::uint8_t* block);
    base::Result<std::string> read_data(std::uint64_t size, std::uint64_t limit);

    friend class EntryReader;
    archive_api::Reader& m_stream;
    archive_api::VirtualFile* m_seekable {};
    std::uint64_t m_position { 0 };
    std::uint64_t m_ordinal { 0 };
    std::uint64_t m_left { 0 };    // stored bytes of the current entry not yet consumed
    std::uint64_t m_padding { 0 }; // padding after them
    std::optional<TarEntry> m_current {};
    bool m_end { false };
};

// Writes GNU headers (magic "ustar  "), long names as GNU long-name entries.
class TarWriter {
public:
    explicit TarWriter(archive_api::Writer& out)
        : m_out(out)
    {
    }
    base::Result<void> add(std::string_view path, char type, std::uint32_t mode, std::int64_t mtime,
                           std::uint64_t size, archive_api::Reader* content);
    base::Result<void> finish();

private:
    base::Result<void> header(std::string_view name, char type, std::uint32_t mode, std::int64_t mtime, std::uint64_t size);
    archive_api::Writer& m_out;
    std::uint64_t m_written { 0 };
};

} // namespace extensions::tar
