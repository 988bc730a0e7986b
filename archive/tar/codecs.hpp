// The compressions a TAR archive can come in: decoders that read gzip (every member),
// bzip2 (every stream), xz (concatenated) and Zstandard (window limit 2^27) from an inner
// stream, and encoders that write them (gzip with a fixed header and no name or time).
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "archive/api/backend.hpp"

namespace extensions::tar {

enum class Compression { None, Gzip, Bzip2, Xz, Zstd };

// Recognises the compression from the first bytes; the file name plays no part.
Compression detect_compression(std::span<const std::uint8_t> head);

// Where a Zstandard frame starts: its offset in the compressed stream and the offset of its
// first decoded byte. Frames decode on their own, so a read can start at any of them.
struct FrameStart {
    std::uint64_t compressed { 0 };
    std::uint64_t decoded { 0 };
};

// `frames`, when given, gathers the frame starts a Zstandard decoder passes (the first
// frame's included); other kinds leave it empty.
std::unique_ptr<archive_api::Reader> make_decoder(Compression kind, std::unique_ptr<archive_api::Reader> inner,
                                                  std::vector<FrameStart>* frames = nullptr);

// How far a ReadAhead may decode ahead of its reader: `chunks` chunks of `chunk_bytes`.
struct ReadAheadDepth {
    std::size_t chunk_bytes { 0 };
    std::size_t chunks { 0 };
};
// A kept cursor waits between reads with its chunks decoded: a few small ones.
inline constexpr ReadAheadDepth cursor_depth { 256 * 1024, 4 };
// The pass that writes members out: the writing thread may stall for a while (the page
// cache, or another process taking its CPU) without stopping decoding, which is the
// slower side; 16 MiB covers the stalls measured beside a parallel build.
inline constexpr ReadAheadDepth streaming_depth { 1024 * 1024, 16 };

// Decodes on a thread of its own, a few chunks ahead of the reader, so that decoding and
// what the reader does with the bytes (walking headers, writing files) overlap as they do
// in `tar -xzf`, where tar and gzip are two processes. Paused, the thread ends and the
// chunks already decoded stay; the next read starts it again.
class ReadAhead final : public archive_api::Reader {
public:
    explicit ReadAhead(std::unique_ptr<archive_api::Reader> inner, ReadAheadDepth depth = cursor_depth);
    ~ReadAhead() override;
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    base::Result<std::size_t> read(std::span<std::uint8_t> out) override;
    // Hands out the decoded chunk itself, so that writing it costs no copy.
    base::Result<std::optional<std::span<const std::uint8_t>>> read_in_place(std::size_t most) override;
    void pause();

private:
    // Makes the current chunk one with bytes left, waiting for the decoding thread;
    // false at the end.
    base::Result<bool> fill();
    void run();
    std::unique_ptr<archive_api::Reader> m_inner;
    ReadAheadDepth m_depth;
    std::mutex m_mutex;
    std::condition_variable m_ready, m_room;
    std::deque<std::vector<std::uint8_t>> m_queue;
    std::vector<std::uint8_t> m_current;
    std::vector<std::vector<std::uint8_t>> m_spare; // read chunks, for the decoding thread to fill again
    std::size_t m_at { 0 };
    std::optional<base::Error> m_error;
    bool m_end { false }, m_stop { false }, m_running { false };
    // A side that waited past a short polling while sleeps until the other wakes it.
    bool m_reader_asleep { false }, m_decoder_asleep { false };
    std::thread m_thread;
};

// The block starts of an xz file of one stream with more than one block (as `xz -T` writes
// it), from its index; empty otherwise. `check` is set to the stream's check type.
base::Result<std::vector<FrameStart>> xz_block_starts(const archive_api::VirtualFile& source, std::uint32_t& check);
// Decodes the xz blocks that follow from the inner stream's start (a block header) up to
// the index, each block's check verified.
std::unique_ptr<archive_api::Reader> make_xz_block_decoder(std::unique_ptr<archive_api::Reader> inner, std::uint32_t check);

// A stream writer that must be finished to complete its format.
class FinishingWriter : public archive_api::Writer {
public:
    virtual base::Result<void> finish() = 0;
};

std::unique_ptr<FinishingWriter> make_encoder(Compression kind, archive_api::Writer& out);

} // namespace extensions::tar
