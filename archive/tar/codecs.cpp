/*
 * Recognises four compression formats by their first bytes and converts between compressed and
 * plain bytes for the tar code. Decoders pull compressed input from an inner Reader and hand out
 * plain bytes, while encoders push compressed output into a Writer and need finish() to write out
 * the end of their stream. Threads overlap the work on both sides: PipelinedEncoder compresses on
 * a worker behind a bounded queue, and ReadAhead fills a queue of chunks that its reader drains.
 * For xz input with several blocks, xz_block_starts lists where each block begins, and
 * XzBlockDecoder can decode from a block header onwards without the stream header.
 */
#include "archive/tar/codecs.hpp"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

namespace extensions::tar {

using archive_api::Reader;
using archive_api::Writer;

// Compares magic numbers only, so a match does not prove the rest of the stream is valid. Each
// test checks the length before it indexes, so an empty or one-byte span falls through to None.
Compression detect_compression(std::span<const std::uint8_t> b)
{
    std::size_t n = b.size();
    if (n >= 2 && b[0] == 0x1f && b[1] == 0x8b)
        return Compression::Gzip;
    if (n >= 4 && b[0] == 0x28 && b[1] == 0xb5 && b[2] == 0x2f && b[3] == 0xfd)
        return Compression::Zstd;
    // Skippable zstd frames use the sixteen magics 0x184D2A50 to 0x184D2A5F, stored little-endian,
    // which is why only the first byte varies. A stream may begin with one, and the zstd decoder
    // steps over it.
    if (n >= 4 && b[0] >= 0x50 && b[0] <= 0x5f && b[1] == 0x2a && b[2] == 0x4d && b[3] == 0x18)
        return Compression::Zstd;
    // After "BZh" comes the block size digit '1' to '9'. The next two bytes are either the start
    // of a block magic (31 41) or, when the stream holds no data, the start of the end-of-stream
    // magic (17 72). Checking them keeps plain text that happens to begin with "BZh5" from
    // matching.
    if (n == 6 && b[0] == 0x42 && b[1] == 0x5a && b[2] == 0x68 && b[3] >= 0x31 && b[3] <= 0x39
        && ((b[4] == 0x31 && b[5] == 0x41) || (b[4] == 0x17 && b[5] == 0x72)))
        return Compression::Bzip2;
    if (n == 6 && b[0] == 0xfd && b[1] == 0x37 && b[2] == 0x7a && b[3] == 0x58 && b[4] == 0x5a && b[5] == 0x00)
        return Compression::Xz;
    return Compression::None;
}

namespace {

constexpr std::size_t chunk = 65536;

// Shared input handling: refills from the inner stream and knows when it ended.
class Decoder : public Reader {
protected:
    explicit Decoder(std::unique_ptr<Reader> inner)
        : m_inner(std::move(inner))
        , m_in(chunk)
    {
    }
    // Overwrites the whole buffer, so it may be called only once m_avail is 0; bytes not yet
    // consumed would be lost. A read of 0 bytes is taken as the end of the input and sets m_eof,
    // after which the decoders stop calling this.
    base::Result<void> refill()
    {
        auto n = TRY(m_inner->read(m_in));
        m_avail = n;
        m_next = m_in.data();
        if (n == 0)
            m_eof = true;
        return {};
    }
    // Bytes decoded in the call that met an error are handed out first, the error after
    // them: what came before the damage belongs to the entries before it.
    base::Result<std::size_t> deliver(std::size_t produced, base::Error error)
    {
        if (produced == 0)
            return tl::unexpected(std::move(error));
        // Kept for the next read(), which returns it before touching the codec again. If a call
        // yields 300 bytes and then meets damage, the caller gets 300 now and the error on the
        // following call.
        m_pending_error = std::move(error);
        return produced;
    }
    std::unique_ptr<Reader> m_inner;
    // Once set it is never cleared, so every later read() reports the same error.
    std::optional<base::Error> m_pending_error;
    std::vector<std::uint8_t> m_in;
    // Points into m_in at the first unconsumed byte, with m_avail bytes left from there. Both
    // survive between calls, since a codec may stop in the middle of the input when the output is
    // full.
    const std::uint8_t* m_next { nullptr };
    std::size_t m_avail { 0 };
    bool m_eof { false };
    // Set only at a proper end of the compressed data; from then on read() returns 0. m_eof is
    // different: it says the input ran out, which may also happen in the middle of a stream.
    bool m_done { false };
};

class GzipDecoder final : public Decoder {
public:
    explicit GzipDecoder(std::unique_ptr<Reader> inner)
        : Decoder(std::move(inner))
    {
        // 15 selects the largest window, 32 KiB, and adding 16 makes zlib expect a gzip header and
        // trailer and check the CRC and length itself.
        inflateInit2(&m_z, 16 + 15);
    }
    ~GzipDecoder() override { inflateEnd(&m_z); }
    base::Result<std::size_t> read(std::span<std::uint8_t> out) override
    {
        if (m_pending_error)
            return tl::unexpected(*m_pending_error);
        // Loops because a call may consume input without producing output, for example while
        // inside a header. Returning 0 then would look like the end of the data to the caller.
        while (!m_done && !out.empty()) {
            if (m_avail == 0 && !m_eof)
                TRY(refill());
            if (m_member_ended) {
                // Another member follows unless the input ended.
                if (m_avail == 0) {
                    m_done = true;
                    break;
                }
                // A gzip file may be several members joined together, whose contents are read as
                // one. The reset keeps the allocated state and starts on a new header, so trailing
                // bytes that are not a gzip member end in an error.
                inflateReset(&m_z);
                m_member_ended = false;
            }
            m_z.next_in = const_cast<Bytef*>(m_next);
            m_z.avail_in = static_cast<uInt>(m_avail);
            m_z.next_out = out.data();
            m_z.avail_out = static_cast<uInt>(out.size());
            int rc = inflate(&m_z, Z_NO_FLUSH);
            m_next = m_z.next_in;
            m_avail = m_z.avail_in;
            // Output is counted before rc is examined, because the call that ends a member or
            // meets damage can also have produced bytes.
            std::size_t produced = out.size() - m_z.avail_out;
            if (rc == Z_STREAM_END)
                m_member_ended = true;
            else if (rc == Z_BUF_ERROR) {
                if (m_eof && m_avail == 0)
                    return base::fail("gzip stream is truncated");
            } else if (rc != Z_OK)
                return deliver(produced, base::Error(std::string("gzip stream is corrupt: ") + (m_z.msg ? m_z.msg : "inflate error")));
            if (produced)
                return produced;
        }
        return 0;
    }

private:
    z_stream m_z {};
    bool m_member_ended { false };
};

class Bzip2Decoder final : public Decoder {
public:
    explicit Bzip2Decoder(std::unique_ptr<Reader> inner)
        : Decoder(std::move(inner))
    {
        BZ2_bzDecompressInit(&m_z, 0, 0);
    }
    ~Bzip2Decoder() override { BZ2_bzDecompressEnd(&m_z); }
    base::Result<std::size_t> read(std::span<std::uint8_t> out) override
    {
        if (m_pending_error)
            return tl::unexpected(*m_pending_error);
        while (!m_done && !out.empty()) {
            if (m_avail == 0 && !m_eof)
                TRY(refill());
            if (m_stream_ended) {
                if (m_avail == 0) {
                    m_done = true;
                    break;
                }
                // libbz2 has no reset call, so each further joined stream needs a full end and
                // init. The struct is cleared in between so that the allocator fields are null
                // again and the library picks its defaults.
                BZ2_bzDecompressEnd(&m_z);
                m_z = bz_stream {};
                BZ2_bzDecompressInit(&m_z, 0, 0);
                m_stream_ended = false;
            }
            m_z.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(m_next));
            m_z.avail_in = static_cast<unsigned>(m_avail);
            m_z.next_out = reinterpret_cast<char*>(out.data());
            // libbz2 counts in 32 bits, so one call is offered at most 1 GiB. Given a 6 GiB span,
            // avail_out is 1 GiB, and the produced count must be taken from `before`, not from
            // out.size().
            m_z.avail_out = static_cast<unsigned>(std::min<std::size_t>(out.size(), 1u << 30));
            unsigned before = m_z.avail_out;
            int rc = BZ2_bzDecompress(&m_z);
            m_next = reinterpret_cast<const std::uint8_t*>(m_z.next_in);
            m_avail = m_z.avail_in;
            std::size_t produced = before - m_z.avail_out;
            if (rc == BZ_STREAM_END)
                m_stream_ended = true;
            else if (rc != BZ_OK)
                return deliver(produced, base::Error("bzip2 stream is corrupt"));
            else if (produced == 0 && m_eof && m_avail == 0)
                return base::fail("bzip2 stream is truncated");
            if (produced)
                return produced;
        }
        return 0;
    }

private:
    bz_stream m_z {};
    bool m_stream_ended { false };
};

class XzDecoder final : public Decoder {
public:
    explicit XzDecoder(std::unique_ptr<Reader> inner)
        : Decoder(std::move(inner))
    {
        // UINT64_MAX lifts the decoder's memory limit. LZMA_CONCATENATED makes it go on through
        // joined streams and the padding between them. A failed start is remembered in m_ok, since
        // a constructor cannot return a Result.
        m_ok = lzma_stream_decoder(&m_z, UINT64_MAX, LZMA_CONCATENATED) == LZMA_OK;
    }
    ~XzDecoder() override { lzma_end(&m_z); }
    base::Result<std::size_t> read(std::span<std::uint8_t> out) override
    {
        if (!m_ok)
            return base::fail("xz decoder could not start");
        if (m_pending_error)
            return tl::unexpected(*m_pending_error);
        while (!m_done && !out.empty()) {
            if (m_avail == 0 && !m_eof)
                TRY(refill());
            m_z.next_in = m_next;
            m_z.avail_in = m_avail;
            m_z.next_out = out.data();
            m_z.avail_out = out.size();
            // With LZMA_CONCATENATED the decoder cannot tell that no further stream follows until
            // it is given LZMA_FINISH, and only then returns LZMA_STREAM_END. Passing LZMA_RUN at
            // the end of the input would turn a complete file into a buffer error.
            lzma_ret rc = lzma_code(&m_z, m_eof ? LZMA_FINISH : LZMA_RUN);
            m_next = m_z.next_in;
            m_avail = m_z.avail_in;
            std::size_t produced = out.size() - m_z.avail_out;
            if (rc == LZMA_STREAM_END)
                m_done = true;
            else if (rc == LZMA_BUF_ERROR)
                return deliver(produced, base::Error("xz stream is truncated"));
            else if (rc != LZMA_OK)
                return deliver(produced, base::Error("xz stream is corrupt (error " + std::to_string(static_cast<int>(rc)) + ")"));
            if (produced)
                return produced;
        }
        return 0;
    }

private:
    lzma_stream m_z = LZMA_STREAM_INIT;
    bool m_ok { false };
};

class ZstdDecoder final : public Decoder {
public:
    // `frames` may be null; otherwise the vector is borrowed, must outlive the decoder, and grows
    // while read() runs.
    ZstdDecoder(std::unique_ptr<Reader> inner, std::vector<FrameStart>* frames)
        : Decoder(std::move(inner))
        , m_frames(frames)
    {
        if (m_frames)
            m_frames->push_back({ 0, 0 });
        m_z = ZSTD_createDCtx();
        // Accepts frames with a window of up to 2^27 bytes, 128 MiB; a frame that asks for more
        // fails as an error from the decompress call.
        ZSTD_DCtx_setParameter(m_z, ZSTD_d_windowLogMax, 27);
    }
    ~ZstdDecoder() override { ZSTD_freeDCtx(m_z); }
    base::Result<std::size_t> read(std::span<std::uint8_t> out) override
    {
        if (m_pending_error)
            return tl::unexpected(*m_pending_error);
        while (!m_done && !out.empty()) {
            if (m_avail == 0 && !m_eof)
                TRY(refill());
            ZSTD_inBuffer in { m_next, m_avail, 0 };
            ZSTD_outBuffer o { out.data(), out.size(), 0 };
            std::size_t rc = ZSTD_decompressStream(m_z, &o, &in);
            m_next += in.pos;
            m_avail -= in.pos;
            m_consumed += in.pos;
            m_decoded += o.pos;
            // Records the position just after each completed frame, which is where a following
            // frame would start. Frames of 100 and 80 bytes that decode to 400 and 300 give {0,0},
            // {100,400}, {180,700}, so after a full read the last entry marks the end of the data,
            // not a frame. Calls that moved nothing are skipped to avoid duplicates.
            if (rc == 0 && m_frames && (in.pos || o.pos))
                m_frames->push_back({ m_consumed, m_decoded });
            if (ZSTD_isError(rc))
                return deliver(o.pos, base::Error(std::string("Zstandard stream is corrupt: ") + ZSTD_getErrorName(rc)));
            // 0 means a frame ended, its checksum checked; a call that moved nothing says
            // nothing new.
            if (in.pos || o.pos)
                m_frame_open = rc != 0;
            if (o.pos)
                return o.pos;
            if (m_eof && m_avail == 0) {
                // Input that stops between frames is a normal end, and so is input with no bytes
                // at all, because m_frame_open starts out false.
                if (m_frame_open)
                    return base::fail("Zstandard stream is truncated");
                m_done = true;
            }
        }
        return 0;
    }

private:
    ZSTD_DCtx* m_z;
    bool m_frame_open { false };
    std::vector<FrameStart>* m_frames;
    std::uint64_t m_consumed { 0 }, m_decoded { 0 };
};

class GzipEncoder final : public FinishingWriter {
public:
    explicit GzipEncoder(Writer& out)
        : m_out(out)
        , m_buffer(chunk)
    {
        // Negative window bits give raw deflate without any wrapper; the gzip header and trailer
        // are written by this class, which therefore keeps the CRC and length itself.
        deflateInit2(&m_z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    }
    ~GzipEncoder() override { deflateEnd(&m_z); }
    base::Result<void> write(std::span<const std::uint8_t> bytes) override
    {
        if (!m_header) {
            // Method 8 is deflate. The flags and modification time are zero, so the header carries
            // no name or date and equal input does not differ by time of writing; 0xff means an
            // unknown operating system.
            static const std::uint8_t header[10] = { 0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 0xff };
            TRY(m_out.write(header));
            m_header = true;
        }
        if (!bytes.empty()) // a null buffer would restart the CRC
            m_crc = static_cast<std::uint32_t>(crc32(m_crc, bytes.data(), static_cast<uInt>(bytes.size())));
        // Counted in 64 bits, while the trailer holds the length modulo 2^32: 5 GiB of input is
        // stored as 1073741824.
        m_size += bytes.size();
        return pump(bytes, Z_NO_FLUSH);
    }
    base::Result<void> finish() override
    {
        // An empty write still emits the header, so an archive with no bytes at all becomes a
        // valid gzip member. When the header is already out, this adds nothing.
        TRY(write({}));
        TRY(pump({}, Z_FINISH));
        std::string trailer;
        archive_api::put32(trailer, m_crc);
        archive_api::put32(trailer, static_cast<std::uint32_t>(m_size));
        return m_out.write(archive_api::as_bytes(trailer));
    }

private:
    base::Result<void> pump(std::span<const std::uint8_t> bytes, int flush)
    {
        m_z.next_in = const_cast<Bytef*>(bytes.data());
        m_z.avail_in = static_cast<uInt>(bytes.size());
        // A completely filled buffer means deflate may hold more, so the loop goes on until some
        // room is left. If the output fitted exactly, the extra call returns Z_BUF_ERROR with no
        // bytes; that is harmless, and is why only Z_STREAM_ERROR counts as failure.
        do {
            m_z.next_out = m_buffer.data();
            m_z.avail_out = static_cast<uInt>(m_buffer.size());
            if (deflate(&m_z, flush) == Z_STREAM_ERROR)
                return base::fail("gzip compression failed");
            std::size_t have = m_buffer.size() - m_z.avail_out;
            if (have)
                TRY(m_out.write({ m_buffer.data(), have }));
        } while (m_z.avail_out == 0);
        return {};
    }
    Writer& m_out;
    std::vector<std::uint8_t> m_buffer;
    z_stream m_z {};
    std::uint32_t m_crc { 0 };
    std::uint64_t m_size { 0 };
    bool m_header { false };
};

class Bzip2Encoder final : public FinishingWriter {
public:
    explicit Bzip2Encoder(Writer& out)
        : m_out(out)
        , m_buffer(chunk)
    {
        // Level 6 means blocks of 600,000 bytes; the two zeros are silent operation and the
        // default work factor.
        BZ2_bzCompressInit(&m_z, 6, 0, 0);
    }
    ~Bzip2Encoder() override { BZ2_bzCompressEnd(&m_z); }
    // BZ_RUN without any input is a parameter error in libbz2, so `bytes` must not be empty.
    // PipelinedEncoder keeps to this by never queueing an empty block.
    base::Result<void> write(std::span<const std::uint8_t> bytes) override { return pump(bytes, BZ_RUN); }
    base::Result<void> finish() override { return pump({}, BZ_FINISH); }

private:
    base::Result<void> pump(std::span<const std::uint8_t> bytes, int action)
    {
        m_z.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(bytes.data()));
        m_z.avail_in = static_cast<unsigned>(bytes.size());
        for (;;) {
            m_z.next_out = reinterpret_cast<char*>(m_buffer.data());
            m_z.avail_out = static_cast<unsigned>(m_buffer.size());
            int rc = BZ2_bzCompress(&m_z, action);
            if (rc < 0)
                return base::fail("bzip2 compression failed");
            std::size_t have = m_buffer.size() - m_z.avail_out;
            if (have)
                TRY(m_out.write({ m_buffer.data(), have }));
            // While running, the call is complete when all input is taken, even if the codec still
            // holds data back. When finishing there is no input to count, so only BZ_STREAM_END
            // shows that everything has been written.
            if (action == BZ_RUN ? m_z.avail_in == 0 : rc == BZ_STREAM_END)
                return {};
        }
    }
    Writer& m_out;
    std::vector<std::uint8_t> m_buffer;
    bz_stream m_z {};
};

class XzEncoder final : public FinishingWriter {
public:
    explicit XzEncoder(Writer& out)
        : m_out(out)
        , m_buffer(chunk)
    {
        // Preset 6 with a CRC64 over each block. A failure is held in m_ok and reported by the
        // first pump().
        m_ok = lzma_easy_encoder(&m_z, 6, LZMA_CHECK_CRC64) == LZMA_OK;
    }
    ~XzEncoder() override { lzma_end(&m_z); }
    base::Result<void> write(std::span<const std::uint8_t> bytes) override { return pump(bytes, LZMA_RUN); }
    base::Result<void> finish() override { return pump({}, LZMA_FINISH); }

private:
    base::Result<void> pump(std::span<const std::uint8_t> bytes, lzma_action action)
    {
        if (!m_ok)
            return base::fail("xz encoder could not start");
        m_z.next_in = bytes.data();
        m_z.avail_in = bytes.size();
        for (;;) {
            m_z.next_out = m_buffer.data();
            m_z.avail_out = m_buffer.size();
            lzma_ret rc = lzma_code(&m_z, action);
            if (rc != LZMA_OK && rc != LZMA_STREAM_END)
                return base::fail("xz compression failed");
            std::size_t have = m_buffer.size() - m_z.avail_out;
            if (have)
                TRY(m_out.write({ m_buffer.data(), have }));
            // Stops as soon as the input is used up: another LZMA_RUN call with nothing to do
            // would lead to a buffer error, which is treated as a failure above.
            if (action == LZMA_RUN ? m_z.avail_in == 0 : rc == LZMA_STREAM_END)
                return {};
        }
    }
    Writer& m_out;
    std::vector<std::uint8_t> m_buffer;
    lzma_stream m_z = LZMA_STREAM_INIT;
    bool m_ok { false };
};

class ZstdEncoder final : public FinishingWriter {
public:
    explicit ZstdEncoder(Writer& out)
        : m_out(out)
        , m_buffer(ZSTD_CStreamOutSize())
    {
        m_z = ZSTD_createCCtx();
        ZSTD_CCtx_setParameter(m_z, ZSTD_c_compressionLevel, 3);
    }
    ~ZstdEncoder() override { ZSTD_freeCCtx(m_z); }
    base::Result<void> write(std::span<const std::uint8_t> bytes) override { return pump(bytes, ZSTD_e_continue); }
    base::Result<void> finish() override { return pump({}, ZSTD_e_end); }

private:
    base::Result<void> pump(std::span<const std::uint8_t> bytes, ZSTD_EndDirective mode)
    {
        ZSTD_inBuffer in { bytes.data(), bytes.size(), 0 };
        for (;;) {
            ZSTD_outBuffer o { m_buffer.data(), m_buffer.size(), 0 };
            // The return value has two meanings. With ZSTD_e_end it is the number of bytes still
            // to flush, so 0 closes the frame; with ZSTD_e_continue it is only a hint, and
            // progress is judged by in.pos instead.
            std::size_t left = ZSTD_compressStream2(m_z, &o, &in, mode);
            if (ZSTD_isError(left))
                return base::fail(std::string("Zstandard compression failed: ") + ZSTD_getErrorName(left));
            if (o.pos)
                TRY(m_out.write({ m_buffer.data(), o.pos }));
            if (mode == ZSTD_e_continue ? in.pos == in.size : left == 0)
                return {};
        }
    }
    Writer& m_out;
    std::vector<std::uint8_t> m_buffer;
    ZSTD_CCtx* m_z;
};

class PlainWriter final : public FinishingWriter {
public:
    explicit PlainWriter(Writer& out)
        : m_out(out)
    {
    }
    base::Result<void> write(std::span<const std::uint8_t> bytes) override { return m_out.write(bytes); }
    base::Result<void> finish() override { return {}; }

private:
    Writer& m_out;
};

// Runs an encoder on a thread of its own, so reading the entries and compressing them
// overlap as they do in `tar -czf` (tar and gzip are two processes there).
class PipelinedEncoder final : public FinishingWriter {
public:
    explicit PipelinedEncoder(std::unique_ptr<FinishingWriter> inner)
        : m_inner(std::move(inner))
    {
        // Started in the constructor body, when all members the worker uses already exist. From
        // here until stop() has joined, only the worker calls m_inner, so the Writer behind it is
        // written to from that thread.
        m_thread = std::thread([this] { run(); });
    }
    // Blocks already queued are still encoded before the join, but m_pending is dropped and the
    // encoder is not finished. Without finish() the output is incomplete.
    ~PipelinedEncoder() override { stop(); }
    // Gathers small writes so that the lock is taken once per block of at least 64 KiB. Writes of
    // 60000 and 10000 bytes hand over one block of 70000 on the second call. An error returned
    // here may come from an earlier block.
    base::Result<void> write(std::span<const std::uint8_t> bytes) override
    {
        m_pending.insert(m_pending.end(), bytes.begin(), bytes.end());
        if (m_pending.size() >= chunk)
            return hand_over();
        return {};
    }
    base::Result<void> finish() override
    {
        // The order matters: queue the remainder, let the worker drain and exit, look at its
        // error, and only then finish the encoder on this thread. The join is what allows m_error
        // to be read and m_inner to be used without the lock.
        TRY(hand_over());
        stop();
        if (m_error)
            return tl::unexpected(*m_error);
        return m_inner->finish();
    }

private:
    base::Result<void> hand_over()
    {
        std::unique_lock lock(m_mutex);
        if (m_error)
            return tl::unexpected(*m_error);
        // At most 8 blocks wait at once, so a slow encoder holds the producer back instead of
        // letting memory grow.
        m_room.wait(lock, [&] { return m_queue.size() < 8; });
        if (!m_pending.empty())
            m_queue.push_back(std::move(m_pending));
        // A moved-from vector is valid but its contents are unspecified, so it is cleared before
        // it is filled again.
        m_pending.clear();
        m_ready.notify_one();
        return {};
    }
    void run()
    {
        for (;;) {
            std::vector<std::uint8_t> block;
            bool failed = false;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [&] { return !m_queue.empty() || m_closing; });
                // Reached with an empty queue only when closing, so every queued block is handled
                // before the thread exits.
                if (m_queue.empty())
                    return;
                block = std::move(m_queue.front());
                m_queue.pop_front();
                failed = m_error.has_value();
                m_room.notify_one();
            }
            // After an error the worker keeps taking blocks and discards them. If it left the loop
            // instead, a producer waiting for room in a full queue would never wake.
            if (failed)
                continue;
            auto written = m_inner->write(block);
            if (!written) {
                std::lock_guard lock(m_mutex);
                m_error = written.error();
            }
        }
    }
    // May run twice, from finish() and again from the destructor; the second time the thread is no
    // longer joinable and nothing happens.
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_ready.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    std::unique_ptr<FinishingWriter> m_inner;
    std::vector<std::uint8_t> m_pending;
    std::mutex m_mutex;
    std::condition_variable m_ready, m_room;
    std::deque<std::vector<std::uint8_t>> m_queue;
    std::optional<base::Error> m_error;
    bool m_closing { false };
    std::thread m_thread;
};

} // namespace

namespace {

// Neither side wakes the other for each chunk: on a busy machine a woken thread is placed
// on its waker's CPU, and the two then share one CPU (the decoder, the slower side, losing
// it for as long as each chunk takes to write). A side that must wait looks again every
// millisecond for a short while, woken by its own timer; past that (a kept cursor nobody
// reads, a source that stalls) it marks itself asleep, and the other side wakes it.
template <class Ready>
bool poll(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, bool& asleep, Ready ready)
{
    // About 100 waits of one millisecond. The lock must be held on entry and is held again on
    // return. On false, `asleep` was set under that lock, so the other side cannot miss it; the
    // caller must then wait on `cv` itself and clear the flag afterwards.
    for (int i = 0; i < 100 && !ready(); ++i)
        cv.wait_for(lock, std::chrono::milliseconds(1));
    if (ready())
        return true;
    asleep = true;
    return false;
}

} // namespace

ReadAhead::ReadAhead(std::unique_ptr<Reader> inner, ReadAheadDepth depth)
    : m_inner(std::move(inner))
    , m_depth(depth)
{
}

ReadAhead::~ReadAhead() { pause(); }

// Stops the decoding thread and waits for it, after which the inner Reader is no longer in use.
// Queued chunks are kept, and m_stop is reset so that a later fill() can start a new thread once
// they are used up.
void ReadAhead::pause()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_room.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard lock(m_mutex);
    m_stop = false;
}

// Makes sure m_current has unread bytes; false means the end of the data. The thread is started
// lazily here, so a ReadAhead that is never read never starts one.
base::Result<bool> ReadAhead::fill()
{
    if (m_at < m_current.size())
        return true;
    std::unique_lock lock(m_mutex);
    if (m_queue.empty() && !m_end && !m_error && !m_running) {
        if (m_thread.joinable())
            m_thread.join(); // it has left its loop: running is clear
        m_running = true;
        m_thread = std::thread([this] { run(); });
    }
    if (!poll(lock, m_ready, m_reader_asleep, [&] { return !m_queue.empty() || m_end || m_error; }))
        m_ready.wait(lock, [&] { return !m_queue.empty() || m_end || m_error; });
    m_reader_asleep = false;
    // Errors and the end count only once the queue is empty, so everything decoded before them is
    // delivered first.
    if (m_queue.empty()) {
        if (m_error)
            return tl::unexpected(*m_error);
        return false;
    }
    // The spent chunk goes back to the decoding thread: fresh chunks would cost an
    // allocation and the zeroing of their pages each time.
    if (m_current.capacity() >= m_depth.chunk_bytes && m_spare.size() < m_depth.chunks)
        m_spare.push_back(std::move(m_current));
    m_current = std::move(m_queue.front());
    m_queue.pop_front();
    m_at = 0;
    // Read under the lock but acted on after unlocking, so the woken thread does not immediately
    // block on the mutex.
    bool wake = m_decoder_asleep;
    lock.unlock();
    if (wake)
        m_room.notify_one();
    return true;
}

base::Result<std::size_t> ReadAhead::read(std::span<std::uint8_t> out)
{
    if (out.empty() || !TRY(fill()))
        return 0;
    // Never crosses a chunk boundary: with 100 bytes left in the chunk and 300 asked for, it
    // returns 100. A short count is not the end; only 0 for a non-empty span is.
    std::size_t n = std::min(out.size(), m_current.size() - m_at);
    std::memcpy(out.data(), m_current.data() + m_at, n);
    m_at += n;
    return n;
}

// Avoids the copy by lending a view into m_current. The view holds only until the next read,
// because fill() may then recycle that buffer and the decoding thread would overwrite it.
base::Result<std::optional<std::span<const std::uint8_t>>> ReadAhead::read_in_place(std::size_t most)
{
    if (most == 0 || !TRY(fill()))
        return std::optional(std::span<const std::uint8_t>());
    std::size_t n = std::min(most, m_current.size() - m_at);
    std::span<const std::uint8_t> out(m_current.data() + m_at, n);
    m_at += n;
    return std::optional(out);
}

void ReadAhead::run()
{
    for (;;) {
        std::vector<std::uint8_t> chunk;
        {
            std::unique_lock lock(m_mutex);
            auto room = [&] { return m_queue.size() < m_depth.chunks || m_stop; };
            if (!poll(lock, m_room, m_decoder_asleep, room))
                m_room.wait(lock, room);
            m_decoder_asleep = false;
            // m_stop is looked at only between chunks. A chunk already begun is completed and
            // queued first, so pausing loses nothing that was taken from the inner Reader.
            if (m_stop) {
                m_running = false;
                return;
            }
            if (!m_spare.empty()) {
                chunk = std::move(m_spare.back());
                m_spare.pop_back();
            }
        }
        // A spare that was full already has this size, so the resize writes nothing; only a new or
        // shortened buffer is zeroed.
        chunk.resize(m_depth.chunk_bytes);
        std::size_t filled = 0;
        base::Result<std::size_t> n = std::size_t { 1 };
        // Small reads are gathered until the chunk is full, so each trip through the lock hands
        // over as much as possible. An error or end part-way leaves `filled` bytes, which are
        // queued ahead of it.
        while (filled < chunk.size()) {
            n = m_inner->read(std::span(chunk).subspan(filled));
            if (!n || *n == 0)
                break;
            filled += *n;
        }
        chunk.resize(filled);
        std::unique_lock lock(m_mutex);
        if (filled)
            m_queue.push_back(std::move(chunk));
        if (!n)
            m_error = n.error();
        else if (*n == 0)
            m_end = true;
        bool last = m_error || m_end;
        if (last)
            m_running = false;
        // The last pass always notifies, since no later chunk would give a sleeping reader another
        // chance to wake.
        bool wake = last || m_reader_asleep;
        lock.unlock();
        if (wake)
            m_ready.notify_one();
        if (last)
            return;
    }
}

namespace {

// Decodes a run of xz blocks from an input that begins at a block header. With the stream header
// skipped, the check type has to be supplied by the caller. It stops at the index, which it does
// not read or verify.
class XzBlockDecoder final : public Decoder {
public:
    XzBlockDecoder(std::unique_ptr<Reader> inner, std::uint32_t check)
        : Decoder(std::move(inner))
        , m_check(static_cast<lzma_check>(check))
    {
    }
    ~XzBlockDecoder() override
    {
        lzma_end(&m_z);
        free_filters();
    }
    // Not copyable, as m_block.filters points into this object's own m_filters and the filter
    // options are owned here.
    XzBlockDecoder(const XzBlockDecoder&) = delete;
    XzBlockDecoder& operator=(const XzBlockDecoder&) = delete;
    base::Result<std::size_t> read(std::span<std::uint8_t> out) override
    {
        if (m_pending_error)
            return tl::unexpected(*m_pending_error);
        while (!m_done && !out.empty()) {
            if (!m_in_block)
                TRY(start_block());
            if (m_done)
                break;
            if (m_avail == 0 && !m_eof)
                TRY(refill());
            m_z.next_in = m_next;
            m_z.avail_in = m_avail;
            m_z.next_out = out.data();
            m_z.avail_out = out.size();
            lzma_ret rc = lzma_code(&m_z, LZMA_RUN);
            m_next = m_z.next_in;
            m_avail = m_z.avail_in;
            std::size_t produced = out.size() - m_z.avail_out;
            if (rc == LZMA_STREAM_END)
                m_in_block = false;
            else if (rc != LZMA_OK)
                return deliver(produced, base::Error("xz stream is corrupt (error " + std::to_string(static_cast<int>(rc)) + ")"));
            else if (produced == 0 && m_eof && m_avail == 0)
                return base::fail("xz stream is truncated");
            if (produced)
                return produced;
        }
        return 0;
    }

private:
    // Collects exactly n bytes across refills, because a block header may be split between two
    // input buffers.
    base::Result<void> take(std::uint8_t* to, std::size_t n)
    {
        while (n) {
            if (m_avail == 0) {
                if (m_eof)
                    return base::fail("xz stream is truncated");
                TRY(refill());
                continue;
            }
            std::size_t k = std::min(n, m_avail);
            std::memcpy(to, m_next, k);
            to += k;
            m_next += k;
            m_avail -= k;
            n -= k;
        }
        return {};
    }
    // The next block header, or the index (a 0 byte) that ends the blocks.
    base::Result<void> start_block()
    {
        std::uint8_t header[LZMA_BLOCK_HEADER_SIZE_MAX];
        TRY(take(header, 1));
        if (header[0] == 0) {
            m_done = true;
            return {};
        }
        // The first byte gives the header size as (value + 1) * 4: a value of 2 means 12 bytes, of
        // which 11 are still to be read.
        std::size_t size = lzma_block_header_size_decode(header[0]);
        TRY(take(header + 1, size - 1));
        // The previous block's options must be released before the entries are reset, or the
        // pointers would be lost.
        free_filters();
        for (auto& f : m_filters)
            f = { LZMA_VLI_UNKNOWN, nullptr };
        m_block = lzma_block {};
        m_block.version = 1;
        m_block.check = m_check;
        m_block.filters = m_filters;
        m_block.header_size = static_cast<std::uint32_t>(size);
        if (lzma_block_header_decode(&m_block, nullptr, header) != LZMA_OK)
            return base::fail("xz block header is corrupt");
        // The decoder keeps using m_block while the block is read, which is why it is a member and
        // not a local variable.
        if (lzma_block_decoder(&m_z, &m_block) != LZMA_OK)
            return base::fail("xz block header is corrupt");
        m_in_block = true;
        return {};
    }
    void free_filters()
    {
        for (auto& f : m_filters) {
            // liblzma allocated these with malloc, as the header was decoded with a null
            // allocator. Nulling the pointer makes a second call harmless.
            free(f.options);
            f.options = nullptr;
        }
    }
    lzma_stream m_z = LZMA_STREAM_INIT;
    lzma_check m_check;
    lzma_block m_block {};
    lzma_filter m_filters[LZMA_FILTERS_MAX + 1] {};
    bool m_in_block { false };
};

} // namespace

// Reads only the two ends of the file. An empty result means the blocks cannot be used separately,
// not that the file is bad; `check` is written only when starts are returned. A read failure is an
// error.
base::Result<std::vector<FrameStart>> xz_block_starts(const archive_api::VirtualFile& source, std::uint32_t& check)
{
    std::vector<FrameStart> out;
    std::uint64_t length = source.length();
    std::uint8_t header[LZMA_STREAM_HEADER_SIZE], footer[LZMA_STREAM_HEADER_SIZE];
    if (length < 2 * LZMA_STREAM_HEADER_SIZE)
        return out;
    TRY(source.read_exact_at(0, header));
    TRY(source.read_exact_at(length - LZMA_STREAM_HEADER_SIZE, footer));
    lzma_stream_flags head {}, foot {};
    // Concatenated streams and stream padding keep the one pass.
    if (lzma_stream_header_decode(&head, header) != LZMA_OK || lzma_stream_footer_decode(&foot, footer) != LZMA_OK
        || lzma_stream_flags_compare(&head, &foot) != LZMA_OK)
        return out;
    std::uint64_t index_size = foot.backward_size;
    // The first test keeps the index offset below from wrapping around, and the second refuses to
    // load an index larger than 64 MiB.
    if (index_size > length - 2 * LZMA_STREAM_HEADER_SIZE || index_size > (64u << 20))
        return out;
    std::vector<std::uint8_t> index_bytes(static_cast<std::size_t>(index_size));
    TRY(source.read_exact_at(length - LZMA_STREAM_HEADER_SIZE - index_size, index_bytes));
    lzma_index* index = nullptr;
    std::uint64_t memlimit = 64u << 20;
    std::size_t pos = 0;
    if (lzma_index_buffer_decode(&index, &memlimit, nullptr, index_bytes.data(), &pos, index_bytes.size()) != LZMA_OK)
        return out;
    // One block offers nothing to split. The sizes must also add up to the whole file: blocks of
    // 1000 and 2000 bytes, an index of 28 and two 12-byte ends make 3052. A joined stream in front
    // would make the file longer than the sum.
    if (lzma_index_block_count(index) > 1
        && lzma_index_total_size(index) + index_size + 2 * LZMA_STREAM_HEADER_SIZE == length) {
        lzma_index_iter it;
        lzma_index_iter_init(&it, index);
        // lzma_index_iter_next returns true when there are no more blocks, hence the negation. In
        // the 3052-byte example the compressed offsets are 12 and 1012.
        while (!lzma_index_iter_next(&it, LZMA_INDEX_ITER_BLOCK))
            out.push_back({ it.block.compressed_file_offset, it.block.uncompressed_file_offset });
        check = static_cast<std::uint32_t>(foot.check);
    }
    lzma_index_end(index, nullptr);
    return out;
}

std::unique_ptr<Reader> make_xz_block_decoder(std::unique_ptr<Reader> inner, std::uint32_t check)
{
    return std::make_unique<XzBlockDecoder>(std::move(inner), check);
}

// Takes ownership of `inner`; for None it returns that same Reader unwrapped. `frames` is used for
// Zstd alone and is left untouched for the other kinds.
std::unique_ptr<Reader> make_decoder(Compression kind, std::unique_ptr<Reader> inner, std::vector<FrameStart>* frames)
{
    switch (kind) {
    case Compression::Gzip: return std::make_unique<GzipDecoder>(std::move(inner));
    case Compression::Bzip2: return std::make_unique<Bzip2Decoder>(std::move(inner));
    case Compression::Xz: return std::make_unique<XzDecoder>(std::move(inner));
    case Compression::Zstd: return std::make_unique<ZstdDecoder>(std::move(inner), frames);
    case Compression::None: break;
    }
    return inner;
}

// `out` is held by reference and must outlive the encoder. The compressing kinds write to it from
// their worker thread until finish() or destruction, whereas None writes directly on the caller's
// thread.
std::unique_ptr<FinishingWriter> make_encoder(Compression kind, Writer& out)
{
    switch (kind) {
    case Compression::Gzip: return std::make_unique<PipelinedEncoder>(std::make_unique<GzipEncoder>(out));
    case Compression::Bzip2: return std::make_unique<PipelinedEncoder>(std::make_unique<Bzip2Encoder>(out));
    case Compression::Xz: return std::make_unique<PipelinedEncoder>(std::make_unique<XzEncoder>(out));
    case Compression::Zstd: return std::make_unique<PipelinedEncoder>(std::make_unique<ZstdEncoder>(out));
    case Compression::None: break;
    }
    return std::make_unique<PlainWriter>(out);
}

} // namespace extensions::tar
