#include "archive/sevenz/lzma_decoder.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace extensions::sevenz {

namespace {

// Matches reach anywhere in a large window, so their source is mostly not in the cache, and
// waiting for it took about half of liblzma's decoding time. Each match here is copied one
// symbol late: its source is fetched ahead, and the copy waits until the next symbol is
// decoded (a literal, which needs the byte before it, first finishes the copy).

constexpr unsigned states = 12;
constexpr unsigned pos_states_max = 16;
constexpr std::size_t in_capacity = 1 << 16;
// A symbol reads at most one byte per bit it decodes, under 64; the buffer keeps that much
// ahead, and zeros past the end of the stream for a damaged one to run into.
constexpr std::size_t in_margin = 64;
constexpr std::size_t in_padding = 128;
constexpr std::size_t step = 1 << 16; // decoded between hand-overs
constexpr std::string_view corrupt = "7z data is corrupt";
constexpr std::string_view truncated = "7z data is truncated";

// A byte at a time, whatever the compiler would make of the loop: a match closer than eight
// bytes reads what it has just written, and a wider load of bytes just stored stalls.
[[gnu::always_inline]] inline void copy_bytes(std::uint8_t* to, const std::uint8_t* from, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        to[i] = from[i];
        asm("" : "+r"(i));
    }
}

[[gnu::always_inline]] inline void copy8(std::uint8_t* to, const std::uint8_t* from)
{
    std::uint64_t v;
    std::memcpy(&v, from, 8);
    std::memcpy(to, &v, 8);
}

struct LengthProbs {
    std::uint16_t choice, choice2;
    std::uint16_t low[pos_states_max][8];
    std::uint16_t mid[pos_states_max][8];
    std::uint16_t high[256];
};

struct Probs {
    std::uint16_t is_match[states][pos_states_max];
    std::uint16_t is_rep[states], is_rep_g0[states], is_rep_g1[states], is_rep_g2[states];
    std::uint16_t is_rep0_long[states][pos_states_max];
    std::uint16_t pos_slot[4][64];
    std::uint16_t special_pos[1 + 128 - 14];
    std::uint16_t align[16];
    LengthProbs length, rep_length;
};

struct RangeCoder {
    std::uint32_t range;
    std::uint32_t code;
    const std::uint8_t* in;

    [[gnu::always_inline]] void normalize()
    {
        if (range < (1u << 24)) {
            range <<= 8;
            code = (code << 8) | *in++;
        }
    }
    [[gnu::always_inline]] unsigned bit(std::uint16_t& p)
    {
        std::uint32_t bound = (range >> 11) * p;
        if (code < bound) {
            range = bound;
            p = static_cast<std::uint16_t>(p + ((2048 - p) >> 5));
            normalize();
            return 0;
        }
        range -= bound;
        code -= bound;
        p = static_cast<std::uint16_t>(p - (p >> 5));
        normalize();
        return 1;
    }
    // The same bit without a branch on its value, for the bits of literals and the low bits
    // of distances, which are too close to random for a branch to be predicted. The update
    // toward 31 for a 1 shifts as the branchy one does: p + ((31 - p) >> 5) == p - (p >> 5).
    [[gnu::always_inline]] unsigned bit_flat(std::uint16_t& p)
    {
        std::uint32_t bound = (range >> 11) * p;
        std::uint32_t one = 0u - static_cast<std::uint32_t>(code >= bound);
        range = (bound & ~one) | ((range - bound) & one);
        code -= bound & one;
        std::int32_t target = 2048 - static_cast<std::int32_t>(one & (2048 - 31));
        p = static_cast<std::uint16_t>(p + ((target - static_cast<std::int32_t>(p)) >> 5));
        normalize();
        return one & 1;
    }
    [[gnu::always_inline]] unsigned tree(std::uint16_t* probs, unsigned bits)
    {
        unsigned m = 1;
        for (unsigned i = 0; i < bits; ++i)
            m = (m << 1) | bit(probs[m]);
        return m - (1u << bits);
    }
    unsigned reverse(std::uint16_t* probs, unsigned bits)
    {
        unsigned m = 1, symbol = 0;
        for (unsigned i = 0; i < bits; ++i) {
            unsigned b = bit_flat(probs[m]);
            m = (m << 1) | b;
            symbol |= b << i;
        }
        return symbol;
    }
    // Each bit waits on the last one's code: a select keeps that wait to two steps.
    std::uint32_t direct(unsigned bits)
    {
        std::uint32_t result = 0;
        do {
            range >>= 1;
            std::uint32_t reduced = code - range;
            bool one = code >= range;
            code = one ? reduced : code;
            result = (result << 1) | one;
            normalize();
        } while (--bits);
        return result;
    }
    [[gnu::always_inline]] unsigned length(LengthProbs& l, unsigned pos_state)
    {
        if (!bit(l.choice))
            return tree(l.low[pos_state], 3);
        if (!bit(l.choice2))
            return 8 + tree(l.mid[pos_state], 3);
        return 16 + tree(l.high, 8);
    }
};

class LzmaDecoder final : public archive_api::Reader {
public:
    LzmaDecoder(std::unique_ptr<archive_api::Reader> packed, bool lzma2, std::size_t window, std::uint64_t size)
        : m_packed(std::move(packed))
        , m_lzma2(lzma2)
        , m_size(window)
        , m_declared(size)
        , m_in(new std::uint8_t[in_capacity + in_padding]) // filled as read: a block of one small file reads little
    {
    }
    bool allocate()
    {
        m_buf.reset(new (std::nothrow) std::uint8_t[m_size]);
        return m_buf != nullptr;
    }
    void set_properties(unsigned lc, unsigned lp, unsigned pb)
    {
        m_lc = lc;
        m_lp_mask = (1u << lp) - 1;
        m_pb_mask = (1u << pb) - 1;
        m_literals.resize(std::size_t { 0x300 } << (lc + lp)); // set by the state reset that follows
    }
    void reset_state()
    {
        std::fill(m_literals.begin(), m_literals.end(), std::uint16_t { 1024 });
        auto* p = reinterpret_cast<std::uint16_t*>(&m_probs);
        std::fill(p, p + sizeof(Probs) / sizeof(std::uint16_t), std::uint16_t { 1024 });
        m_state = 0;
        m_rep0 = m_rep1 = m_rep2 = m_rep3 = 0;
        m_pending = 0;
    }

    base::Result<std::size_t> read(std::span<std::uint8_t> out) override
    {
        // After a failure the decoder's state is not to be trusted: every later read fails.
        if (m_failed)
            return base::fail(std::string(corrupt));
        auto got = produce(out);
        m_failed = !got;
        return got;
    }

private:
    base::Result<std::size_t> produce(std::span<std::uint8_t> out)
    {
        while (!out.empty()) {
            if (m_out_pos < m_pos) {
                std::size_t n = std::min(out.size(), m_pos - m_out_pos);
                std::memcpy(out.data(), m_buf.get() + m_out_pos, n);
                m_out_pos += n;
                return n;
            }
            if (m_finished)
                return 0;
            if (m_pos == m_size) {
                m_pos = m_out_pos = 0;
                m_full = true;
            }
            TRY(m_lzma2 ? decode_lzma2() : decode_lzma());
        }
        return 0;
    }

    std::size_t in_available() const { return m_in_end > m_in_pos ? m_in_end - m_in_pos : 0; }
    base::Result<void> refill()
    {
        std::size_t keep = in_available();
        std::memmove(m_in.get(), m_in.get() + m_in_pos, keep);
        m_in_base += m_in_pos;
        m_in_pos = 0;
        m_in_end = keep;
        while (!m_eof && m_in_end < in_capacity) {
            auto n = TRY(m_packed->read(std::span(m_in.get() + m_in_end, in_capacity - m_in_end)));
            m_eof = n == 0;
            m_in_end += n;
        }
        if (m_eof)
            std::memset(m_in.get() + m_in_end, 0, in_padding);
        return {};
    }
    base::Result<std::uint8_t> in_byte()
    {
        if (in_available() == 0 && !m_eof)
            TRY(refill());
        if (in_available() == 0)
            return base::fail(std::string(truncated));
        return m_in[m_in_pos++];
    }
    std::uint64_t in_offset() const { return m_in_base + m_in_pos; }
    base::Result<void> start_range_coder()
    {
        if (TRY(in_byte()) != 0)
            return base::fail(std::string(corrupt));
        m_code = 0;
        for (int i = 0; i < 4; ++i)
            m_code = (m_code << 8) | TRY(in_byte());
        m_range = 0xffffffffu;
        if (m_code == m_range)
            return base::fail(std::string(corrupt));
        return {};
    }

    base::Result<void> decode_lzma()
    {
        std::uint64_t left = m_declared - m_total;
        if (left == 0) {
            m_finished = true;
            return {};
        }
        if (!m_started) {
            m_started = true;
            TRY(start_range_coder());
        }
        std::size_t limit = std::min(m_size, m_pos + static_cast<std::size_t>(std::min<std::uint64_t>(step, left)));
        std::size_t before = m_pos;
        bool ended = TRY(run(limit));
        m_total += m_pos - before;
        if (ended) {
            // An end mark is where the declared size says, or the stream is short.
            if (m_total != m_declared)
                return base::fail(std::string(truncated));
            m_finished = true;
        }
        return {};
    }

    base::Result<void> decode_lzma2()
    {
        if (m_chunk_left == 0)
            TRY(next_chunk());
        if (m_finished)
            return {};
        std::size_t limit = std::min(m_size, m_pos + std::min(step, m_chunk_left));
        std::size_t before = m_pos;
        if (m_stored) {
            while (m_pos < limit) {
                if (in_available() == 0)
                    TRY(refill());
                if (in_available() == 0)
                    return base::fail(std::string(truncated));
                std::size_t n = std::min(limit - m_pos, in_available());
                std::memcpy(m_buf.get() + m_pos, m_in.get() + m_in_pos, n);
                m_pos += n;
                m_in_pos += n;
            }
        } else if (TRY(run(limit)))
            return base::fail(std::string(corrupt)); // LZMA2 chunks carry no end mark
        m_chunk_left -= m_pos - before;
        m_total += m_pos - before;
        // A chunk ends with its last symbol, its range coder flushed, at its packed size.
        if (m_chunk_left == 0 && !m_stored && (m_pending != 0 || m_code != 0 || in_offset() != m_chunk_end))
            return base::fail(std::string(corrupt));
        return {};
    }

    base::Result<void> next_chunk()
    {
        std::uint8_t control = TRY(in_byte());
        if (control == 0x00) {
            m_finished = true;
            return {};
        }
        if (control >= 0xe0 || control == 0x01) {
            m_need_properties = true;
            m_need_dictionary_reset = false;
            // Everything decoded was handed over before a new chunk is read.
            m_pos = m_out_pos = 0;
            m_full = false;
        } else if (m_need_dictionary_reset)
            return base::fail(std::string(corrupt));
        if (control >= 0x80) {
            std::size_t unpacked = (static_cast<std::size_t>(control & 0x1f) << 16);
            unpacked += static_cast<std::size_t>(TRY(in_byte())) << 8;
            unpacked += TRY(in_byte());
            std::size_t packed = static_cast<std::size_t>(TRY(in_byte())) << 8;
            packed += TRY(in_byte());
            m_chunk_left = unpacked + 1;
            if (control >= 0xc0) {
                unsigned p = TRY(in_byte());
                if (p >= 9 * 5 * 5)
                    return base::fail(std::string(corrupt));
                unsigned lc = p % 9, lp = (p / 9) % 5, pb = p / 45;
                if (lc + lp > 4)
                    return base::fail(std::string(corrupt));
                set_properties(lc, lp, pb);
                m_need_properties = false;
                reset_state();
            } else if (m_need_properties)
                return base::fail(std::string(corrupt));
            else if (control >= 0xa0)
                reset_state();
            m_chunk_end = in_offset() + packed + 1;
            m_stored = false;
            return start_range_coder();
        }
        if (control > 0x02)
            return base::fail(std::string(corrupt));
        std::size_t size = static_cast<std::size_t>(TRY(in_byte())) << 8;
        size += TRY(in_byte());
        m_chunk_left = size + 1;
        m_stored = true;
        return {};
    }

    // Decodes up to `limit` in the window; true at an end mark.
    base::Result<bool> run(std::size_t limit)
    {
        std::uint8_t* const buf = m_buf.get();
        const std::size_t size = m_size;
        std::size_t pos = m_pos;
        if (m_pending) {
            if (m_rep0 >= (m_full ? size : pos))
                return base::fail(std::string(corrupt));
            std::size_t n = std::min<std::size_t>(m_pending, limit - pos);
            for (std::size_t i = 0; i < n; ++i, ++pos)
                buf[pos] = buf[pos > m_rep0 ? pos - m_rep0 - 1 : pos + size - m_rep0 - 1];
            m_pending -= static_cast<std::uint32_t>(n);
        }
        RangeCoder rc { m_range, m_code, m_in.get() + m_in_pos };
        Probs& P = m_probs;
        std::uint16_t* const literals = m_literals.data();
        const unsigned lc = m_lc, lp_mask = m_lp_mask, pb_mask = m_pb_mask;
        unsigned state = m_state;
        std::uint32_t rep0 = m_rep0, rep1 = m_rep1, rep2 = m_rep2, rep3 = m_rep3;
        bool full = m_full;
        bool ended = false;
        // The last match's copy waits until the next symbol is decoded: its source, far back
        // in a large window, is mostly not in the cache, and the next match's source is then
        // fetched while it is copied. Whatever reads the window copies it first.
        std::size_t queued_to = 0, queued_from = 0, queued = 0;
        auto flush = [&] {
            // Eight bytes at a time where source and target lie eight or more apart (the
            // last eight again, overlapping, for the tail); a byte at a time otherwise.
            if (queued >= 8 && (queued_from + 8 <= queued_to || queued_to + 8 <= queued_from)) {
                std::uint8_t* to = buf + queued_to;
                const std::uint8_t* from = buf + queued_from;
                std::size_t i = 0;
                for (; i + 8 <= queued; i += 8)
                    copy8(to + i, from + i);
                if (i < queued)
                    copy8(to + queued - 8, from + queued - 8);
            } else
                copy_bytes(buf + queued_to, buf + queued_from, queued);
            queued = 0;
        };
        auto save = [&] {
            m_pos = pos;
            m_range = rc.range;
            m_code = rc.code;
            m_in_pos = static_cast<std::size_t>(rc.in - m_in.get());
            m_state = state;
            m_rep0 = rep0, m_rep1 = rep1, m_rep2 = rep2, m_rep3 = rep3;
        };
        while (pos < limit) {
            const std::uint8_t* in_end = m_in.get() + m_in_end;
            if (in_end - rc.in < static_cast<std::ptrdiff_t>(in_margin)) {
                if (rc.in > in_end)
                    break; // ran past the end of the stream: reported below
                if (!m_eof) {
                    save();
                    TRY(refill());
                    rc.in = m_in.get() + m_in_pos;
                    continue;
                }
            }
            unsigned pos_state = static_cast<unsigned>(pos) & pb_mask;
            if (!rc.bit(P.is_match[state][pos_state])) {
                flush();
                unsigned prev = pos ? buf[pos - 1] : (full ? buf[size - 1] : 0);
                std::uint16_t* probs = literals + 0x300 * (((static_cast<unsigned>(pos) & lp_mask) << lc) + (prev >> (8 - lc)));
                unsigned symbol = 1;
                if (state < 7) {
                    // Eight bits, always: unrolled, no loop branch to mispredict.
#pragma GCC unroll 8
                    for (int i = 0; i < 8; ++i)
                        symbol = (symbol << 1) | rc.bit_flat(probs[symbol]);
                } else {
                    // While the bits agree with the byte at rep0 they select the matched
                    // half of the table; `offset` drops to 0 at the first disagreement,
                    // with no branch of its own.
                    unsigned match = buf[pos > rep0 ? pos - rep0 - 1 : pos + size - rep0 - 1];
                    unsigned offset = 0x100;
#pragma GCC unroll 8
                    for (int i = 0; i < 8; ++i) {
                        match <<= 1;
                        unsigned match_bit = offset & match;
                        unsigned b = rc.bit_flat(probs[offset + match_bit + symbol]);
                        symbol = (symbol << 1) | b;
                        offset &= (0u - b) ^ ~match_bit;
                    }
                }
                buf[pos++] = static_cast<std::uint8_t>(symbol);
                state = state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
                continue;
            }
            unsigned len;
            if (!rc.bit(P.is_rep[state])) {
                len = rc.length(P.length, pos_state);
                state = state < 7 ? 7 : 10;
                unsigned slot = rc.tree(P.pos_slot[std::min(len, 3u)], 6);
                std::uint32_t dist;
                if (slot < 4)
                    dist = slot;
                else {
                    unsigned direct = (slot >> 1) - 1;
                    dist = (2u | (slot & 1)) << direct;
                    if (slot < 14)
                        dist += rc.reverse(P.special_pos + dist - slot, direct);
                    else {
                        dist += rc.direct(direct - 4) << 4;
                        dist += rc.reverse(P.align, 4);
                    }
                }
                rep3 = rep2;
                rep2 = rep1;
                rep1 = rep0;
                rep0 = dist;
                if (dist == 0xffffffffu) {
                    ended = true;
                    break;
                }
            } else {
                if (!rc.bit(P.is_rep_g0[state])) {
                    if (!rc.bit(P.is_rep0_long[state][pos_state])) {
                        if (rep0 >= (full ? size : pos)) {
                            save();
                            return base::fail(std::string(corrupt));
                        }
                        state = state < 7 ? 9 : 11;
                        flush();
                        buf[pos] = buf[pos > rep0 ? pos - rep0 - 1 : pos + size - rep0 - 1];
                        ++pos;
                        continue;
                    }
                } else {
                    std::uint32_t dist;
                    if (!rc.bit(P.is_rep_g1[state]))
                        dist = rep1;
                    else {
                        if (!rc.bit(P.is_rep_g2[state]))
                            dist = rep2;
                        else {
                            dist = rep3;
                            rep3 = rep2;
                        }
                        rep2 = rep1;
                    }
                    rep1 = rep0;
                    rep0 = dist;
                }
                len = rc.length(P.rep_length, pos_state);
                state = state < 7 ? 8 : 11;
            }
            if (rep0 >= (full ? size : pos)) {
                save();
                return base::fail(std::string(corrupt));
            }
            len += 2;
            std::size_t n = std::min<std::size_t>(len, limit - pos);
            std::size_t src = pos > rep0 ? pos - rep0 - 1 : pos + size - rep0 - 1;
            if (src + n <= size) {
                __builtin_prefetch(buf + src);
                __builtin_prefetch(buf + src + n - 1);
                flush();
                queued_to = pos, queued_from = src, queued = n;
                pos += n;
            } else {
                flush();
                for (std::size_t i = 0; i < n; ++i, ++pos)
                    buf[pos] = buf[pos > rep0 ? pos - rep0 - 1 : pos + size - rep0 - 1];
            }
            m_pending = static_cast<std::uint32_t>(len - n);
        }
        flush();
        save();
        if (rc.in > m_in.get() + m_in_end)
            return base::fail(std::string(truncated));
        return ended;
    }

    std::unique_ptr<archive_api::Reader> m_packed;
    bool m_lzma2;
    std::unique_ptr<std::uint8_t[]> m_buf {};
    std::size_t m_size;         // of the window, a multiple of 16: positions keep their low bits
    std::size_t m_pos { 0 };     // where the next byte is decoded
    std::size_t m_out_pos { 0 }; // the first byte not yet handed over
    bool m_full { false };       // the window wrapped since the dictionary began
    std::uint64_t m_declared;
    std::uint64_t m_total { 0 };
    bool m_finished { false };
    bool m_started { false };
    bool m_failed { false };

    std::unique_ptr<std::uint8_t[]> m_in;
    std::size_t m_in_pos { 0 }, m_in_end { 0 };
    std::uint64_t m_in_base { 0 }; // stream offset of m_in[0]
    bool m_eof { false };

    // LZMA2 chunks
    std::size_t m_chunk_left { 0 };
    std::uint64_t m_chunk_end { 0 };
    bool m_stored { false };
    bool m_need_dictionary_reset { true };
    bool m_need_properties { true };

    Probs m_probs {};
    std::vector<std::uint16_t> m_literals {};
    unsigned m_lc { 0 }, m_lp_mask { 0 }, m_pb_mask { 0 };
    unsigned m_state { 0 };
    std::uint32_t m_rep0 { 0 }, m_rep1 { 0 }, m_rep2 { 0 }, m_rep3 { 0 };
    std::uint32_t m_pending { 0 }; // bytes of the last match still to copy
    std::uint32_t m_range { 0xffffffffu }, m_code { 0 };
};

} // namespace

base::Result<std::unique_ptr<archive_api::Reader>> open_lzma_decoder(std::unique_ptr<archive_api::Reader> packed,
                                                                     bool lzma2, std::string_view props,
                                                                     std::uint64_t size, std::uint64_t memory_limit,
                                                                     std::string_view memory_error)
{
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(props[i]); };
    std::uint64_t dictionary = 0;
    unsigned lc = 0, lp = 0, pb = 0;
    if (lzma2) {
        if (props.size() != 1 || byte(0) > 40)
            return base::fail("7z LZMA2 properties are invalid");
        dictionary = byte(0) == 40 ? 0xffffffffu : (std::uint64_t { 2 } | (byte(0) & 1)) << (byte(0) / 2 + 11);
    } else {
        if (props.size() != 5 || byte(0) >= 9 * 5 * 5)
            return base::fail("7z LZMA properties are invalid");
        lc = byte(0) % 9, lp = (byte(0) / 9) % 5, pb = byte(0) / 45;
        for (int i = 4; i >= 1; --i)
            dictionary = (dictionary << 8) | byte(static_cast<std::size_t>(i));
    }
    if (dictionary > memory_limit)
        return base::fail(std::string(memory_error));
    // Nothing refers further back than the stream is long.
    std::uint64_t window = std::max<std::uint64_t>(4096, std::min(dictionary, size));
    window = (window + 15) & ~std::uint64_t { 15 };
    auto dec = std::make_unique<LzmaDecoder>(std::move(packed), lzma2, static_cast<std::size_t>(window), size);
    if (!dec->allocate())
        return base::fail(std::string(memory_error));
    if (!lzma2) {
        dec->set_properties(lc, lp, pb);
        dec->reset_state();
    }
    return std::unique_ptr<archive_api::Reader>(std::move(dec));
}

} // namespace extensions::sevenz
