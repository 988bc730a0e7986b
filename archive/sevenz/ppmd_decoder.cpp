/*
 * Decodes the PPMd coder of 7z: a context model predicts the next byte and a range decoder picks
 * it. The opening function checks the properties, allocates the arena and returns a reader, whose
 * read() starts the range decoder on first use and then asks the model for one symbol at a time.
 * The model matches a threshold from the range decoder against its frequencies, escapes to shorter
 * contexts when needed, then updates itself to stay in step with the encoder. When the arena is
 * full, the model restarts and decoding goes on. The arena must exist before init(), and init()
 * must precede the first symbol.
 */
#include "archive/sevenz/ppmd_decoder.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace extensions::sevenz {

namespace {

// The model lives in one arena addressed by 32-bit offsets, exactly as the encoder lays it
// out: the decoder must run out of memory (and restart) at the same symbol the encoder did,
// and it tells raw text positions from contexts by comparing offsets.
constexpr std::uint32_t unit_size = 12;
constexpr unsigned index_count = 38;
constexpr unsigned max_order = 64;
// A frequency above this makes the model call rescale(). Steps of 4 take it to 128 at most before
// that check, which still fits the byte in State.
constexpr unsigned max_freq = 124;
constexpr unsigned int_bits = 7;
constexpr unsigned period_bits = 7;
constexpr unsigned bin_scale = 1u << (int_bits + period_bits);
constexpr std::uint32_t range_top = 1u << 24;
constexpr std::uint32_t min_memory = 1u << 11;
// The arena also gets up to 4 bytes of alignment and one spare unit of 12. Keeping 36 bytes below
// the 32-bit limit means that no offset wraps.
constexpr std::uint32_t max_memory = 0xffffffffu - 12 * 3;

constexpr std::uint16_t init_bin_esc[8] = { 0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051 };
constexpr std::uint8_t exp_escape[16] = { 25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2 };

// An adaptive estimate of the escape frequency, used once a longer context has already escaped.
// The estimate is `summ >> shift`; a larger shift makes it react more slowly, and `count` is the
// number of hits left until the shift grows.
struct See {
    std::uint16_t summ;
    std::uint8_t shift;
    std::uint8_t count;

    void update()
    {
        // Doubling `summ` while raising `shift` leaves the estimate as it was but halves the
        // weight of later changes. From shift 3 the next counts are 24, 48, 96 and 192, so they
        // fit a byte. At `period_bits` nothing changes any more, which is also how the dummy entry
        // stays constant.
        if (shift < period_bits && --count == 0) {
            summ = static_cast<std::uint16_t>(summ << 1);
            count = static_cast<std::uint8_t>(3 << shift++);
        }
    }
};

// The successor is 0 (none yet), a position in the raw text, or the offset of a context. It is
// split into two halves so that the struct needs an alignment of 2 and takes 6 bytes: two states
// fill one unit.
struct State {
    std::uint8_t symbol;
    std::uint8_t freq;
    std::uint16_t successor_low;
    std::uint16_t successor_high;
};

// A context with one symbol keeps that symbol's state in place of `summ_freq` and `stats`.
struct Context {
    std::uint16_t num_stats;
    std::uint16_t summ_freq;
    std::uint32_t stats;
    std::uint32_t suffix;
};

// The layout is relied on: one_state() places a State at byte 2 of a Context, over `summ_freq` and
// `stats`, and it must end exactly where `suffix` begins.
static_assert(sizeof(State) == 6 && sizeof(Context) == unit_size);

std::uint32_t successor(const State* s) { return s->successor_low | (std::uint32_t(s->successor_high) << 16); }

void set_successor(State* s, std::uint32_t v)
{
    s->successor_low = static_cast<std::uint16_t>(v);
    s->successor_high = static_cast<std::uint16_t>(v >> 16);
}

void swap_states(State* a, State* b) { std::swap(*a, *b); }

// 7-Zip's form of the range decoder (LZMA-style normalisation, five leading bytes).
class RangeDecoder {
public:
    explicit RangeDecoder(archive_api::Reader& in)
        : m_in(in)
    {
    }
    // Must run once before any symbol is decoded. The first byte has to be 0, and the four after
    // it, high byte first, form the code, which must lie below the starting range of 0xffffffff.
    bool start()
    {
        if (next() != 0)
            return false;
        for (int i = 0; i < 4; ++i)
            m_code = (m_code << 8) | next();
        return m_code < 0xffffffffu;
    }
    // Narrows the range to one step per count and keeps it so, hence a decode() must follow with
    // the same scale. With range 0xffffffff and total 257 the step is 0xff00ff. Damaged data can
    // give a result of `total` or more, so the caller has to check it.
    std::uint32_t threshold(std::uint32_t total) { return m_code / (m_range /= total); }
    void decode(std::uint32_t start, std::uint32_t size)
    {
        m_code -= start * m_range;
        m_range *= size;
        normalise();
    }
    // Decodes a two-way choice in one call, without threshold(). The result is 0 with a
    // probability of `size0 / total`; the model uses 0 for "the context's single symbol" and 1 for
    // an escape.
    std::uint32_t bit(std::uint32_t size0, std::uint32_t total)
    {
        std::uint32_t bound = (m_range / total) * size0;
        std::uint32_t symbol;
        if (m_code < bound) {
            symbol = 0;
            m_range = bound;
        } else {
            symbol = 1;
            m_code -= bound;
            m_range -= bound;
        }
        normalise();
        return symbol;
    }
    // Reading past the packed stream or failing to read ends the decoding as an error.
    bool overrun() const { return m_overrun; }
    const std::optional<base::Error>& error() const { return m_error; }

private:
    void normalise()
    {
        // Two shifts are enough: a range of at least 2^24 divided by a total below 2^16 leaves at
        // least 2^8, and 16 more bits bring it back to 2^24.
        if (m_range < range_top) {
            m_code = (m_code << 8) | next();
            m_range <<= 8;
            if (m_range < range_top) {
                m_code = (m_code << 8) | next();
                m_range <<= 8;
            }
        }
    }
    std::uint8_t next()
    {
        // At the end of input or after a read error this yields zeros and sets `m_overrun`, which
        // stays set, so the source is not read again. The model can thus finish its current
        // symbol, and the caller checks overrun() afterwards.
        if (m_at == m_size) {
            m_at = m_size = 0;
            if (!m_overrun) {
                auto n = m_in.read(m_buf);
                if (!n) {
                    m_error = n.error();
                    m_overrun = true;
                } else {
                    m_size = *n;
                    m_overrun = m_size == 0;
                }
            }
            if (m_size == 0)
                return 0;
        }
        return m_buf[m_at++];
    }

    archive_api::Reader& m_in;
    std::uint8_t m_buf[65536];
    std::size_t m_at { 0 }, m_size { 0 };
    std::uint32_t m_range { 0xffffffffu }, m_code { 0 };
    bool m_overrun { false };
    std::optional<base::Error> m_error {};
};

// Arena layout, from low to high offsets: raw text growing up from `m_text`, a gap, then units
// from `m_units_start`. Inside the units, blocks are cut upwards from `m_lo` and contexts
// downwards from `m_hi`; returned blocks go to the free lists. A raw successor therefore has a
// lower offset than a context, and this comparison tells them apart.
class Model {
public:
    explicit Model(std::uint32_t size)
        : m_size(size)
        , m_align(4 - (size & 3))
    {
        // One spare unit past the end, stamped as used, bounds the merging of free blocks.
        std::size_t total = std::size_t(m_align) + size + unit_size;
        m_base = static_cast<std::uint8_t*>(std::calloc(total, 1));
        if (m_base)
            reinterpret_cast<std::uint16_t*>(m_base + m_align + size)[0] = 1;
        // Builds the 38 block sizes in units: 1 to 4 by 1, 6 to 12 by 2, 15 to 24 by 3 and 28 to
        // 128 by 4. The reverse table rounds up, so a request for 5 units maps to the size of 6.
        // The largest size, 128 units, holds exactly 256 states.
        for (unsigned i = 0, k = 0; i < index_count; ++i) {
            unsigned step = i >= 12 ? 4 : (i >> 2) + 1;
            do
                m_units_to_index[k++] = static_cast<std::uint8_t>(i);
            while (--step);
            m_index_to_units[i] = static_cast<std::uint8_t>(k);
        }
        m_ns_to_bs_index[0] = 0 << 1;
        m_ns_to_bs_index[1] = 1 << 1;
        std::memset(m_ns_to_bs_index + 2, 2 << 1, 9);
        std::memset(m_ns_to_bs_index + 11, 3 << 1, 256 - 11);
        unsigned i = 0;
        for (; i < 3; ++i)
            m_ns_to_index[i] = static_cast<std::uint8_t>(i);
        // After 0, 1 and 2, the value m is repeated m - 2 times: 3 once, 4 twice, 5 three times.
        // The last run, of 24, ends exactly at entry 255, which gives the 25 rows of `m_see`.
        for (unsigned m = i, k = 1; i < 256; ++i) {
            m_ns_to_index[i] = static_cast<std::uint8_t>(m);
            if (--k == 0)
                k = (++m) - 2;
        }
        std::memset(m_hb_to_flag, 0, 0x40);
        std::memset(m_hb_to_flag + 0x40, 8, 0x100 - 0x40);
    }
    ~Model() { std::free(m_base); }
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    bool allocated() const { return m_base != nullptr; }

    void init(unsigned order)
    {
        m_max_order = order;
        restart_model();
        // With its shift already at `period_bits`, update() leaves this entry alone. It stands in
        // for contexts of 256 symbols, whose escape frequency is fixed at 1.
        m_dummy_see.shift = period_bits;
        m_dummy_see.summ = 0;
        m_dummy_see.count = 64;
    }

    // A byte, -1 for the end mark, -2 for data that no encoder makes.
    int decode_symbol(RangeDecoder& rc);

private:
    // Memory.
    Context* ctx(std::uint32_t ref) { return reinterpret_cast<Context*>(m_base + ref); }
    State* state_at(std::uint32_t ref) { return reinterpret_cast<State*>(m_base + ref); }
    std::uint32_t ref(const void* p) const { return static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(p) - m_base); }
    State* stats(Context* c) { return state_at(c->stats); }
    State* one_state(Context* c) { return state_at(ref(c) + 2); }
    Context* suffix(Context* c) { return ctx(c->suffix); }
    // A free block keeps the offset of the next one in its first four bytes, so putting a block on
    // a list destroys the start of its contents. Copy out what is still needed first.
    std::uint32_t& link(std::uint32_t node) { return *reinterpret_cast<std::uint32_t*>(m_base + node); }
    unsigned i2u(unsigned index) const { return m_index_to_units[index]; }
    unsigned u2i(unsigned units) const { return m_units_to_index[units - 1]; }
    static std::uint32_t u2b(unsigned units) { return units * unit_size; }

    void insert_node(std::uint32_t node, unsigned index)
    {
        link(node) = m_free[index];
        m_free[index] = node;
    }
    std::uint32_t remove_node(unsigned index)
    {
        std::uint32_t node = m_free[index];
        m_free[index] = link(node);
        return node;
    }
    // Returns the tail of a block to the free lists. Cutting 3 units from a block of 12 leaves 9,
    // which is not a listed size, so it becomes 8 units and 1 unit. Neighbouring sizes differ by
    // at most 4, so the second piece has 1 to 3 units and its index is its size less one.
    void split_block(std::uint32_t at, unsigned old_index, unsigned new_index)
    {
        unsigned nu = i2u(old_index) - i2u(new_index);
        at += u2b(i2u(new_index));
        unsigned i = u2i(nu);
        if (i2u(i) != nu) {
            unsigned k = i2u(--i);
            insert_node(at + u2b(k), nu - k - 1);
        }
        insert_node(at, i);
    }
    void glue_free_blocks();
    std::uint32_t alloc_units_rare(unsigned index);
    // Takes a listed block first, then the gap between `m_lo` and `m_hi`, then the slow path. This
    // order decides when memory runs out, so changing it would lose step with the encoder. A
    // result of 0 means that the caller must restart the model.
    std::uint32_t alloc_units(unsigned index)
    {
        if (m_free[index] != 0)
            return remove_node(index);
        std::uint32_t bytes = u2b(i2u(index));
        if (bytes <= m_hi - m_lo) {
            std::uint32_t r = m_lo;
            m_lo += bytes;
            return r;
        }
        return alloc_units_rare(index);
    }
    std::uint32_t shrink_units(std::uint32_t old, unsigned old_nu, unsigned new_nu)
    {
        unsigned i0 = u2i(old_nu), i1 = u2i(new_nu);
        if (i0 == i1)
            return old;
        // A ready block of the smaller size is preferred to splitting, at the price of a copy. The
        // old block is listed after the copy, since listing overwrites its first bytes. The caller
        // has to store the returned offset.
        if (m_free[i1] != 0) {
            std::uint32_t p = remove_node(i1);
            std::memcpy(m_base + p, m_base + old, u2b(new_nu));
            insert_node(old, i0);
            return p;
        }
        split_block(old, i0, i1);
        return old;
    }

    // Model.
    void restart_model();
    Context* create_successors(bool skip);
    void update_model();
    void rescale();
    void next_context()
    {
        std::uint32_t c = successor(m_found);
        // The short way works when no order was lost and the successor is already a real context.
        // A raw text position, or a fall to a shorter context, needs update_model().
        if (m_order_fall == 0 && c > m_text)
            m_min = m_max = ctx(c);
        else
            update_model();
    }
    void update1()
    {
        State* s = m_found;
        s->freq = static_cast<std::uint8_t>(s->freq + 4);
        m_min->summ_freq = static_cast<std::uint16_t>(m_min->summ_freq + 4);
        // The hit is not the first state here, so `s[-1]` exists. One swap keeps frequent symbols
        // near the front. The rescale test can sit inside this branch because the neighbour is at
        // most `max_freq`: a state above that has necessarily passed it.
        if (s[0].freq > s[-1].freq) {
            swap_states(&s[0], &s[-1]);
            m_found = --s;
            if (s->freq > max_freq)
                rescale();
        }
        next_context();
    }
    void update1_0()
    {
        // Compared before the counts are raised: the flag tells whether the first symbol held more
        // than half of the total, and it later selects a column in bin_summ().
        m_prev_success = 2u * m_found->freq > m_min->summ_freq;
        m_run_length += static_cast<std::int32_t>(m_prev_success);
        m_min->summ_freq = static_cast<std::uint16_t>(m_min->summ_freq + 4);
        m_found->freq = static_cast<std::uint8_t>(m_found->freq + 4);
        if (m_found->freq > max_freq)
            rescale();
        next_context();
    }
    void update_bin()
    {
        m_found->freq = static_cast<std::uint8_t>(m_found->freq + (m_found->freq < 128 ? 1 : 0));
        m_prev_success = 1;
        ++m_run_length;
        next_context();
    }
    void update2()
    {
        State* s = m_found;
        s->freq = static_cast<std::uint8_t>(s->freq + 4);
        m_min->summ_freq = static_cast<std::uint16_t>(m_min->summ_freq + 4);
        if (s->freq > max_freq)
            rescale();
        // Reached after an escape, so the order has fallen and next_context() could not take its
        // short way; the update is run directly.
        m_run_length = m_init_rl;
        update_model();
    }
    std::uint16_t* bin_summ()
    {
        State* s = one_state(m_min);
        m_hi_bits_flag = m_hb_to_flag[m_found->symbol];
        // The row is the frequency, 1 to 128. The column packs flags into 0 to 63: 1 for the
        // previous success, 2 to 6 for the size of the suffix context, 8 and 16 for the high bits
        // of the last and the current symbol, and 32 while the run length is negative, since the
        // shift brings its sign down to that bit.
        return &m_bin_summ[s->freq - 1][m_prev_success + m_ns_to_bs_index[suffix(m_min)->num_stats - 1] + m_hi_bits_flag
                                        + 2 * m_hb_to_flag[s->symbol] + ((m_run_length >> 26) & 0x20)];
    }
    See* make_esc_freq(unsigned num_masked, std::uint32_t& esc_freq)
    {
        unsigned num_stats = m_min->num_stats;
        unsigned non_masked = num_stats - num_masked;
        if (num_stats == 256) {
            esc_freq = 1;
            return &m_dummy_see;
        }
        // The row follows the number of symbols still possible, the column packs four yes/no facts
        // into 0 to 15. `m_hi_bits_flag` must have been set by the longer context in this
        // decode_symbol() call.
        See* see = m_see[m_ns_to_index[non_masked - 1]]
            + (non_masked < unsigned(suffix(m_min)->num_stats) - num_stats)
            + 2 * unsigned(m_min->summ_freq < 11 * num_stats) + 4 * unsigned(num_masked > non_masked) + m_hi_bits_flag;
        // The estimate is taken out of `summ` here; an escape later adds the whole total back,
        // while a hit leaves it reduced. The returned frequency is at least 1, so an escape stays
        // possible.
        unsigned r = see->summ >> see->shift;
        see->summ = static_cast<std::uint16_t>(see->summ - r);
        esc_freq = r + (r == 0);
        return see;
    }

    std::uint8_t* m_base { nullptr };
    std::uint32_t m_size;
    std::uint32_t m_align;
    std::uint32_t m_text { 0 }, m_lo { 0 }, m_hi { 0 }, m_units_start { 0 };
    std::uint32_t m_glue_count { 0 };
    std::uint32_t m_free[index_count] {};
    Context* m_min { nullptr };
    Context* m_max { nullptr };
    State* m_found { nullptr };
    unsigned m_order_fall { 0 }, m_init_esc { 0 }, m_prev_success { 0 }, m_max_order { 0 }, m_hi_bits_flag { 0 };
    std::int32_t m_run_length { 0 }, m_init_rl { 0 };
    std::uint8_t m_index_to_units[index_count] {};
    std::uint8_t m_units_to_index[128] {};
    std::uint8_t m_ns_to_index[256] {};
    std::uint8_t m_ns_to_bs_index[256] {};
    std::uint8_t m_hb_to_flag[256] {};
    See m_dummy_see {};
    See m_see[25][16] {};
    std::uint16_t m_bin_summ[128][64] {};
};

void Model::restart_model()
{
    std::memset(m_free, 0, sizeof m_free);
    m_text = m_align;
    m_hi = m_text + m_size;
    // About seven eighths of the arena go to units, the rest to text. For 2048 bytes: 2048 / 8 /
    // 12 = 21, times 7 is 147 units or 1764 bytes, leaving 284 for text. The minimum size thus has
    // room for the 129 units taken below.
    m_lo = m_units_start = m_hi - m_size / 8 / unit_size * 7 * unit_size;
    m_glue_count = 0;

    m_order_fall = m_max_order;
    // The run length starts negative, at -7 for order 6 and at -13 from order 12 up, and it takes
    // a series of successes to change its sign.
    m_run_length = m_init_rl = -static_cast<std::int32_t>(std::min(m_max_order, 12u)) - 1;
    m_prev_success = 0;

    m_hi -= unit_size;
    m_min = m_max = ctx(m_hi);
    m_min->suffix = 0;
    m_min->num_stats = 256;
    // All 256 symbols start with frequency 1, and the extra 1 is the share of the escape, which in
    // this root context means the end mark.
    m_min->summ_freq = 256 + 1;
    m_found = state_at(m_lo);
    m_min->stats = m_lo;
    m_lo += u2b(256 / 2);
    for (unsigned i = 0; i < 256; ++i) {
        State* s = &m_found[i];
        s->symbol = static_cast<std::uint8_t>(i);
        s->freq = 1;
        set_successor(s, 0);
    }
    for (unsigned i = 0; i < 128; ++i)
        for (unsigned k = 0; k < 8; ++k) {
            // For the first row and column, 0x3CDD / 2 = 7790 is taken from 16384, giving 8594.
            // Higher frequencies divide by more and start closer to certainty. The eight columns
            // repeat over the other flag combinations.
            auto val = static_cast<std::uint16_t>(bin_scale - init_bin_esc[k] / (i + 2));
            for (unsigned m = 0; m < 64; m += 8)
                m_bin_summ[i][k + m] = val;
        }
    for (unsigned i = 0; i < 25; ++i)
        for (unsigned k = 0; k < 16; ++k) {
            See& s = m_see[i][k];
            s.shift = period_bits - 4;
            s.summ = static_cast<std::uint16_t>((5 * i + 10) << s.shift);
            s.count = 4;
        }
}

// Merges neighbouring free blocks and refills the free lists. The blocks are visited from the
// last one listed to the first, as the encoder does, so later allocations pick the same blocks.
void Model::glue_free_blocks()
{
    m_glue_count = 255;
    struct Free {
        std::uint16_t stamp;
        std::uint16_t nu;
    };
    auto head = [this](std::uint32_t at) { return reinterpret_cast<Free*>(m_base + at); };
    // The gap between `m_lo` and `m_hi` is on no list, so its start is stamped as used to stop a
    // block below from merging into it.
    if (m_lo != m_hi)
        head(m_lo)->stamp = 1;
    std::vector<std::uint32_t> blocks;
    for (unsigned i = 0; i < index_count; ++i) {
        auto nu = static_cast<std::uint16_t>(i2u(i));
        std::uint32_t next = m_free[i];
        m_free[i] = 0;
        while (next != 0) {
            std::uint32_t at = next;
            // The link has to be read before the header is written, as both occupy the same four
            // bytes. A used block has a nonzero stamp: it begins with a symbol count or with a
            // state of nonzero frequency.
            next = link(at);
            blocks.push_back(at);
            head(at)->stamp = 0;
            head(at)->nu = nu;
        }
    }
    std::reverse(blocks.begin(), blocks.end());
    // A block merged into the one before it gets size 0 and is passed over from then on.
    for (std::uint32_t at : blocks) {
        std::uint32_t nu = head(at)->nu;
        if (nu == 0)
            continue;
        for (;;) {
            Free* next = head(at + u2b(nu));
            nu += next->nu;
            // The size must fit 16 bits, so a merge that would reach 65536 units is dropped and
            // the header keeps its last size.
            if (next->stamp != 0 || nu >= 0x10000)
                break;
            head(at)->nu = static_cast<std::uint16_t>(nu);
            next->nu = 0;
        }
    }
    // The survivors are collected before any is listed, because insert_node() writes links over
    // headers that this pass still has to read.
    std::vector<std::pair<std::uint32_t, unsigned>> merged;
    merged.reserve(blocks.size());
    for (std::uint32_t at : blocks)
        if (head(at)->nu != 0)
            merged.emplace_back(at, head(at)->nu);
    for (auto [at, nu] : merged) {
        // Pieces of 128 units come off first. A rest of 30 is not a listed size and is stored as
        // 28 units plus 2.
        for (; nu > 128; nu -= 128, at += u2b(128))
            insert_node(at, index_count - 1);
        unsigned i = u2i(nu);
        if (i2u(i) != nu) {
            unsigned k = i2u(--i);
            insert_node(at + u2b(k), nu - k - 1);
        }
        insert_node(at, i);
    }
}

std::uint32_t Model::alloc_units_rare(unsigned index)
{
    // Merging is costly, so it runs on the first slow allocation after a restart and then after
    // 255 searches that found no larger block. Otherwise a larger block is split, and the last
    // resort moves `m_units_start` down into the text gap.
    if (m_glue_count == 0) {
        glue_free_blocks();
        if (m_free[index] != 0)
            return remove_node(index);
    }
    unsigned i = index;
    do {
        if (++i == index_count) {
            std::uint32_t bytes = u2b(i2u(index));
            --m_glue_count;
            if (m_units_start - m_text > bytes) {
                m_units_start -= bytes;
                return m_units_start;
            }
            return 0;
        }
    } while (m_free[i] == 0);
    std::uint32_t r = remove_node(i);
    split_block(r, i, index);
    return r;
}

// Replaces a raw text successor by real contexts. It climbs the suffix chain and gathers the
// states that still point to the same text position, then builds one single-symbol context for
// each, shortest first, so that a child's suffix already exists. The result is the longest one, or
// null when memory runs out. `skip` leaves out the found state, whose link the caller then sets.
Context* Model::create_successors(bool skip)
{
    Context* c = m_min;
    std::uint32_t up_branch = successor(m_found);
    State* ps[max_order];
    unsigned num_ps = 0;
    if (!skip)
        ps[num_ps++] = m_found;
    while (c->suffix) {
        c = suffix(c);
        State* s;
        if (c->num_stats != 1) {
            // The search has no end test: a symbol present in a context is also present in its
            // suffix, a rule that update_model() and rescale() keep.
            for (s = stats(c); s->symbol != m_found->symbol; ++s) {
            }
        } else {
            s = one_state(c);
        }
        std::uint32_t succ = successor(s);
        if (succ != up_branch) {
            c = ctx(succ);
            if (num_ps == 0)
                return c;
            break;
        }
        ps[num_ps++] = s;
    }

    State up {};
    // The text holds the symbol that followed last time, and it becomes the single symbol of the
    // new contexts, with the position after it as its raw successor.
    up.symbol = m_base[up_branch];
    set_successor(&up, up_branch + 1);
    if (c->num_stats == 1) {
        up.freq = one_state(c)->freq;
    } else {
        State* s;
        for (s = stats(c); s->symbol != up.symbol; ++s) {
        }
        std::uint32_t cf = s->freq - 1u;
        std::uint32_t s0 = c->summ_freq - c->num_stats - cf;
        // Estimates the new frequency from the symbol's share in the shorter context. With cf = 10
        // and s0 = 8 it is 1 + (20 + 24 - 1) / 16 = 3; with cf = 3 and s0 = 12 it is 2, since 15 >
        // 12.
        up.freq = static_cast<std::uint8_t>(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
    }
    do {
        std::uint32_t c1;
        if (m_hi != m_lo) {
            c1 = (m_hi -= unit_size);
        } else if (m_free[0] != 0) {
            c1 = remove_node(0);
        } else {
            c1 = alloc_units_rare(0);
            if (!c1)
                return nullptr;
        }
        Context* child = ctx(c1);
        child->num_stats = 1;
        *one_state(child) = up;
        child->suffix = ref(c);
        set_successor(ps[--num_ps], c1);
        c = child;
    } while (num_ps != 0);
    return c;
}

// Runs after a symbol when the short way in next_context() does not apply. It raises the symbol in
// the next shorter context, turns the successor into a real context if needed, and adds the symbol
// to the contexts from `m_max` down to `m_min` that lacked it. A failed allocation restarts the
// model; the symbol already decoded stays valid.
void Model::update_model()
{
    std::uint32_t f_successor = successor(m_found);
    if (m_found->freq < max_freq / 4 && m_min->suffix != 0) {
        Context* c = suffix(m_min);
        if (c->num_stats == 1) {
            State* s = one_state(c);
            if (s->freq < 32)
                ++s->freq;
        } else {
            State* s = stats(c);
            if (s->symbol != m_found->symbol) {
                do
                    ++s;
                while (s->symbol != m_found->symbol);
                if (s[0].freq >= s[-1].freq) {
                    swap_states(&s[0], &s[-1]);
                    --s;
                }
            }
            if (s->freq < max_freq - 9) {
                s->freq = static_cast<std::uint8_t>(s->freq + 2);
                c->summ_freq = static_cast<std::uint16_t>(c->summ_freq + 2);
            }
        }
    }

    if (m_order_fall == 0) {
        m_min = m_max = create_successors(true);
        if (!m_min) {
            restart_model();
            return;
        }
        set_successor(m_found, ref(m_min));
        return;
    }

    m_base[m_text++] = m_found->symbol;
    // The position after the stored byte is where the next symbol will be written, so it serves as
    // the raw successor of the states added below.
    std::uint32_t succ = m_text;
    if (m_text >= m_units_start) {
        restart_model();
        return;
    }
    if (f_successor) {
        if (f_successor <= succ) {
            Context* cs = create_successors(false);
            if (!cs) {
                restart_model();
                return;
            }
            f_successor = ref(cs);
        }
        // Back at full order, the new states can point straight to the context, so the text byte
        // just stored is given up if any state is to be added.
        if (--m_order_fall == 0) {
            succ = f_successor;
            m_text -= (m_max != m_min);
        }
    } else {
        set_successor(m_found, succ);
        f_successor = ref(m_min);
    }

    unsigned ns = m_min->num_stats;
    std::uint32_t s0 = m_min->summ_freq - ns - (m_found->freq - 1u);
    for (Context* c = m_max; c != m_min; c = suffix(c)) {
        unsigned ns1 = c->num_stats;
        if (ns1 != 1) {
            // Two states fill a unit, so an even count means that the units are full. From 8
            // symbols, 4 units must grow to 5, a different size, and the block moves; from 10,
            // both 5 and 6 units use the size of 6 and it stays.
            if ((ns1 & 1) == 0) {
                unsigned old_nu = ns1 >> 1;
                unsigned i = u2i(old_nu);
                if (i != u2i(old_nu + 1)) {
                    std::uint32_t p = alloc_units(i + 1);
                    if (!p) {
                        restart_model();
                        return;
                    }
                    std::memcpy(m_base + p, m_base + c->stats, u2b(old_nu));
                    insert_node(c->stats, i);
                    c->stats = p;
                }
            }
            c->summ_freq = static_cast<std::uint16_t>(c->summ_freq + (2 * ns1 < ns)
                                                      + 2 * ((4 * ns1 <= ns) & (c->summ_freq <= 8 * ns1)));
        } else {
            std::uint32_t p = alloc_units(0);
            if (!p) {
                restart_model();
                return;
            }
            State* s = state_at(p);
            *s = *one_state(c);
            c->stats = p;
            if (s->freq < max_freq / 4 - 1)
                s->freq = static_cast<std::uint8_t>(s->freq << 1);
            else
                s->freq = max_freq - 4;
            c->summ_freq = static_cast<std::uint16_t>(s->freq + m_init_esc + (ns > 3));
        }
        // The new symbol gets 1 to 7 according to its weight in the context that coded it. With
        // frequency 5, total 20 and s0 = 30, cf is 260 and sf is 50: 260 < 300, so the frequency
        // is 1 + 1 + 1 = 3 and the total becomes 23.
        std::uint32_t cf = 2 * std::uint32_t(m_found->freq) * (c->summ_freq + 6u);
        std::uint32_t sf = s0 + c->summ_freq;
        if (cf < 6 * sf) {
            cf = 1 + (cf > sf) + (cf >= 4 * sf);
            c->summ_freq = static_cast<std::uint16_t>(c->summ_freq + 3);
        } else {
            cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
            c->summ_freq = static_cast<std::uint16_t>(c->summ_freq + cf);
        }
        State* s = stats(c) + ns1;
        set_successor(s, succ);
        s->symbol = m_found->symbol;
        s->freq = static_cast<std::uint8_t>(cf);
        c->num_stats = static_cast<std::uint16_t>(ns1 + 1);
    }
    m_max = m_min = ctx(f_successor);
}

void Model::rescale()
{
    State* first = stats(m_min);
    State* s = m_found;
    // The found state moves to the front, then the list is halved and kept sorted by frequency.
    if (s != first) {
        State tmp = *s;
        do
            s[0] = s[-1];
        while (--s != first);
        *s = tmp;
    }
    unsigned esc_freq = m_min->summ_freq - s->freq;
    s->freq = static_cast<std::uint8_t>(s->freq + 4);
    // Below full order the halving rounds up, so no frequency reaches 0 and no symbol leaves a
    // context that longer ones rely on. At full order it rounds down, and rare symbols can be
    // dropped.
    unsigned adder = m_order_fall != 0;
    s->freq = static_cast<std::uint8_t>((s->freq + adder) >> 1);
    unsigned sum_freq = s->freq;

    unsigned i = m_min->num_stats - 1u;
    do {
        esc_freq -= (++s)->freq;
        s->freq = static_cast<std::uint8_t>((s->freq + adder) >> 1);
        sum_freq += s->freq;
        if (s[0].freq > s[-1].freq) {
            State* s1 = s;
            State tmp = *s1;
            do
                s1[0] = s1[-1];
            while (--s1 != first && tmp.freq > s1[-1].freq);
            *s1 = tmp;
        }
    } while (--i);

    // The list is sorted, so zeros sit at the end; the found state at least keeps a nonzero value
    // and stops the walk. `i` is 0 after the loop above and now counts the dropped symbols, which
    // are added to the escape share.
    if (s->freq == 0) {
        unsigned num_stats = m_min->num_stats;
        do
            ++i;
        while ((--s)->freq == 0);
        esc_freq += i;
        m_min->num_stats = static_cast<std::uint16_t>(m_min->num_stats - i);
        if (m_min->num_stats == 1) {
            // The remaining state is saved first, because listing its block overwrites it. Its
            // frequency is halved along with the escape share: 64 with a share of 5 becomes 32,
            // then 16.
            State tmp = *first;
            do {
                tmp.freq = static_cast<std::uint8_t>(tmp.freq - (tmp.freq >> 1));
                esc_freq >>= 1;
            } while (esc_freq > 1);
            insert_node(ref(first), u2i((num_stats + 1) >> 1));
            *(m_found = one_state(m_min)) = tmp;
            return;
        }
        unsigned n0 = (num_stats + 1) >> 1, n1 = (m_min->num_stats + 1u) >> 1;
        if (n0 != n1)
            m_min->stats = shrink_units(ref(first), n0, n1);
    }
    m_min->summ_freq = static_cast<std::uint16_t>(sum_freq + esc_freq - (esc_freq >> 1));
    m_found = stats(m_min);
}

int Model::decode_symbol(RangeDecoder& rc)
{
    // -1 marks a symbol already ruled out by a longer context.
    std::int8_t mask[256];
    if (m_min->num_stats != 1) {
        State* s = stats(m_min);
        std::uint32_t count = rc.threshold(m_min->summ_freq);
        std::uint32_t hi_cnt = s->freq;
        if (count < hi_cnt) {
            rc.decode(0, s->freq);
            m_found = s;
            std::uint8_t symbol = s->symbol;
            update1_0();
            return symbol;
        }
        m_prev_success = 0;
        unsigned i = m_min->num_stats - 1u;
        do {
            if ((hi_cnt += (++s)->freq) > count) {
                rc.decode(hi_cnt - s->freq, s->freq);
                m_found = s;
                std::uint8_t symbol = s->symbol;
                update1();
                return symbol;
            }
        } while (--i);
        if (count >= m_min->summ_freq)
            return -2;
        m_hi_bits_flag = m_hb_to_flag[m_found->symbol];
        rc.decode(hi_cnt, m_min->summ_freq - hi_cnt);
        // An entry of -1 keeps a symbol open and 0 rules it out, so the value can be used directly
        // as a bit mask on the frequency.
        std::memset(mask, -1, sizeof mask);
        mask[s->symbol] = 0;
        i = m_min->num_stats - 1u;
        do
            mask[(--s)->symbol] = 0;
        while (--i);
    } else {
        std::uint16_t* prob = bin_summ();
        if (rc.bit(*prob, bin_scale) == 0) {
            *prob = static_cast<std::uint16_t>(*prob + (1 << int_bits) - ((*prob + (1 << (period_bits - 2))) >> period_bits));
            m_found = one_state(m_min);
            std::uint8_t symbol = m_found->symbol;
            update_bin();
            return symbol;
        }
        *prob = static_cast<std::uint16_t>(*prob - ((*prob + (1 << (period_bits - 2))) >> period_bits));
        // The probability stays below 16384, so the index is 0 to 15. The value enters the total
        // when update_model() turns this context into one with two symbols.
        m_init_esc = exp_escape[*prob >> 10];
        std::memset(mask, -1, sizeof mask);
        mask[one_state(m_min)->symbol] = 0;
        m_prev_success = 0;
    }
    for (;;) {
        State* ps[256];
        unsigned num_masked = m_min->num_stats;
        do {
            ++m_order_fall;
            if (!m_min->suffix)
                return -1;
            // A suffix holds all symbols of the longer context, so an equal count means the same
            // set, all ruled out, and the encoder skips it as well. Escaping from the root, which
            // has no suffix, is the end mark.
            m_min = suffix(m_min);
        } while (m_min->num_stats == num_masked);

        std::uint32_t hi_cnt = 0;
        State* s = stats(m_min);
        unsigned i = 0, num = m_min->num_stats - num_masked;
        do {
            int k = mask[s->symbol];
            hi_cnt += s->freq & static_cast<unsigned>(k);
            // The slot is written in any case but `i` advances only for an open symbol, since
            // subtracting -1 adds 1. With 5 symbols and 3 ruled out the loop stops once 2 are
            // found.
            ps[i] = s++;
            i -= static_cast<unsigned>(k);
        } while (i != num);

        std::uint32_t freq_sum;
        See* see = make_esc_freq(num_masked, freq_sum);
        freq_sum += hi_cnt;
        std::uint32_t count = rc.threshold(freq_sum);
        if (count < hi_cnt) {
            State** pps = ps;
            for (hi_cnt = 0; (hi_cnt += (*pps)->freq) <= count; ++pps) {
            }
            s = *pps;
            rc.decode(hi_cnt - s->freq, s->freq);
            see->update();
            m_found = s;
            std::uint8_t symbol = s->symbol;
            update2();
            return symbol;
        }
        if (count >= freq_sum)
            return -2;
        rc.decode(hi_cnt, freq_sum - hi_cnt);
        see->summ = static_cast<std::uint16_t>(see->summ + freq_sum);
        do
            mask[ps[--i]->symbol] = 0;
        while (i != 0);
    }
}

class PpmdDecoder final : public archive_api::Reader {
public:
    // The range decoder keeps a reference to the packed reader, so `m_packed` has to stay declared
    // before `m_rc`.
    PpmdDecoder(std::unique_ptr<archive_api::Reader> packed, std::uint32_t memory, std::uint64_t size)
        : m_packed(std::move(packed))
        , m_rc(*m_packed)
        , m_model(memory)
        , m_left(size)
    {
    }
    bool allocated() const { return m_model.allocated(); }
    void init(unsigned order) { m_model.init(order); }

    base::Result<std::size_t> read(std::span<std::uint8_t> out) override
    {
        if (!m_started) {
            m_started = true;
            if (!m_rc.start())
                return failure();
        }
        std::size_t n = 0;
        while (n < out.size() && m_left > 0) {
            int sym = m_model.decode_symbol(m_rc);
            // An end mark before `size` bytes counts as an error too. On failure the call returns
            // the error, not the bytes it had already placed in `out`.
            if (sym < 0 || m_rc.overrun())
                return failure();
            out[n++] = static_cast<std::uint8_t>(sym);
            --m_left;
        }
        return n;
    }

private:
    base::Result<std::size_t> failure() const
    {
        // A read error also sets the overrun flag, so it is tested first; otherwise it would be
        // reported as truncation.
        if (m_rc.error())
            return base::fail(*m_rc.error());
        return base::fail(m_rc.overrun() ? "7z data is truncated" : "7z data is corrupt");
    }

    std::unique_ptr<archive_api::Reader> m_packed;
    RangeDecoder m_rc;
    Model m_model;
    std::uint64_t m_left;
    bool m_started { false };
};

} // namespace

base::Result<std::unique_ptr<archive_api::Reader>> open_ppmd_decoder(std::unique_ptr<archive_api::Reader> packed,
                                                                     std::string_view props, std::uint64_t size,
                                                                     std::uint64_t memory_limit,
                                                                     std::string_view memory_error)
{
    if (props.size() < 5)
        return base::fail("7z PPMd properties are invalid");
    unsigned order = static_cast<std::uint8_t>(props[0]);
    std::uint32_t memory = 0;
    // The size is stored low byte first in bytes 1 to 4: 00 00 00 01 gives 0x01000000, or 16 MiB.
    for (int i = 4; i >= 1; --i)
        memory = (memory << 8) | static_cast<std::uint8_t>(props[static_cast<std::size_t>(i)]);
    if (order < 2 || order > max_order || memory < min_memory || memory > max_memory)
        return base::fail("7z PPMd properties are invalid");
    if (memory > memory_limit)
        return base::fail(std::string(memory_error));
    auto dec = std::make_unique<PpmdDecoder>(std::move(packed), memory, size);
    // Must come before init(), which writes to the arena straight away.
    if (!dec->allocated())
        return base::fail(std::string(memory_error));
    dec->init(order);
    return std::unique_ptr<archive_api::Reader>(std::move(dec));
}

} // namespace extensions::sevenz
