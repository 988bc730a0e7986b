/*
 * Finds grapheme and word boundaries in a rope by letting ICU read it chunk by chunk; separate
 * helpers find line breaks in ASCII text and trim white space. ICU calls the functions listed in
 * kRopeFuncs, which convert one chunk at a time to UTF-16 and translate between code units and
 * bytes, so the positions it hands back are byte offsets. Each search builds a RopeText on the
 * stack, attaches it to the thread's kept break iterator through iterator_for and then walks. The
 * rope, or the window cut from a text too large for ICU, must stay alive during that walk.
 * ascii_line_breaks uses no ICU text and reads two tables built at compile time.
 */
#include "text/segmentation.hpp"

#include "base/utf8.hpp"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/uvernum.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>

namespace text {

namespace {

// The UTF-16 form of the chunk an ICU text currently looks at, with the index maps
// between its bytes and its code units. Lives in the ICU text's extra space.
struct ChunkMap {
    // The byte count is enough room: a character of one to three bytes fills one unit, and one of
    // four bytes fills two.
    UChar units[Rope::max_chunk_bytes];
    // Both maps have one extra entry for the position just past the chunk, and the 16-bit values
    // require the chunk size to fit in 16 bits.
    std::uint16_t unit_to_byte[Rope::max_chunk_bytes + 1];
    std::uint16_t byte_to_unit[Rope::max_chunk_bytes + 1];
};

const Rope& rope_of(const UText* ut) { return *static_cast<const Rope*>(ut->context); }
ChunkMap& map_of(const UText* ut) { return *static_cast<ChunkMap*>(ut->pExtra); }

// Makes the chunk the current one and fills both maps in a single pass. For "aé" (3 bytes, 2
// units) byte_to_unit becomes 0, 1, 1, 2 and unit_to_byte becomes 0, 1, 3. chunkOffset is left
// alone, so the caller has to set it afterwards.
void load_chunk(UText* ut, const Chunk& chunk)
{
    ChunkMap& map = map_of(ut);
    std::string_view text = chunk.text;
    std::size_t unit = 0;
    std::size_t ascii_prefix = 0;
    bool in_prefix = true;
    for (std::size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        char32_t cp;
        std::size_t size;
        // Chunks hold valid UTF-8 and whole characters.
        if (lead < 0x80) {
            cp = lead;
            size = 1;
        } else if (lead < 0xE0) {
            cp = lead & 0x1F;
            size = 2;
        } else if (lead < 0xF0) {
            cp = lead & 0x0F;
            size = 3;
        } else {
            cp = lead & 0x07;
            size = 4;
        }
        for (std::size_t k = 1; k < size; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        if (in_prefix && size == 1)
            ++ascii_prefix;
        else
            in_prefix = false;
        // Each byte of a character maps to its first unit, so an index inside a character lands on
        // the character's start.
        for (std::size_t k = 0; k < size; ++k)
            map.byte_to_unit[i + k] = static_cast<std::uint16_t>(unit);
        // U+1F600 leaves v = 0xF600, which gives the units 0xD83D and 0xDE00. Both map back to the
        // first byte of the character.
        if (cp >= 0x10000) {
            char32_t v = cp - 0x10000;
            map.units[unit] = static_cast<UChar>(0xD800 + (v >> 10));
            map.unit_to_byte[unit++] = static_cast<std::uint16_t>(i);
            map.units[unit] = static_cast<UChar>(0xDC00 + (v & 0x3FF));
            map.unit_to_byte[unit++] = static_cast<std::uint16_t>(i);
        } else {
            map.units[unit] = static_cast<UChar>(cp);
            map.unit_to_byte[unit++] = static_cast<std::uint16_t>(i);
        }
        i += size;
    }
    map.byte_to_unit[text.size()] = static_cast<std::uint16_t>(unit);
    map.unit_to_byte[unit] = static_cast<std::uint16_t>(text.size());
    ut->chunkContents = map.units;
    ut->chunkLength = static_cast<std::int32_t>(unit);
    ut->chunkNativeStart = static_cast<std::int64_t>(chunk.start.value);
    ut->chunkNativeLimit = static_cast<std::int64_t>(chunk.start.value + text.size());
    // Up to this offset units and bytes coincide, and ICU adds the offset to chunkNativeStart
    // without calling the map functions. ASCII after the first longer character must not count,
    // because its offsets have already shifted.
    ut->nativeIndexingLimit = static_cast<std::int32_t>(ascii_prefix);
}

// The index must lie within the loaded chunk, both ends included; the end works because of the
// extra map entry.
void set_offset(UText* ut, std::int64_t index)
{
    ut->chunkOffset = map_of(ut).byte_to_unit[index - ut->chunkNativeStart];
}

std::int64_t rope_native_length(UText* ut) { return static_cast<std::int64_t>(rope_of(ut).len().value); }

// Puts the position at the index and returns whether there is text in the asked direction. An
// index on the border of two chunks belongs to the later one when reading forward and to the
// earlier one when reading backward, hence the mirrored range tests. A new RopeText has an empty
// native range, so neither test passes and the first access loads a chunk.
UBool rope_access(UText* ut, std::int64_t index, UBool forward)
{
    const Rope& rope = rope_of(ut);
    const auto length = static_cast<std::int64_t>(rope.len().value);
    index = std::clamp<std::int64_t>(index, 0, length);
    if (forward) {
        if (index >= ut->chunkNativeStart && index < ut->chunkNativeLimit) {
            set_offset(ut, index);
            return true;
        }
        // At the end the last chunk is still loaded with the offset behind its last unit, so that
        // ICU can turn around and read backward from there.
        if (index >= length) {
            load_chunk(ut, rope.chunk_at(ByteCount(length), ChunkSide::Before));
            ut->chunkOffset = ut->chunkLength;
            return false;
        }
        load_chunk(ut, rope.chunk_at(ByteCount(index), ChunkSide::After));
    } else {
        if (index > ut->chunkNativeStart && index <= ut->chunkNativeLimit) {
            set_offset(ut, index);
            return true;
        }
        if (index <= 0) {
            load_chunk(ut, rope.chunk_at(ByteCount(), ChunkSide::After));
            ut->chunkOffset = 0;
            return false;
        }
        load_chunk(ut, rope.chunk_at(ByteCount(index), ChunkSide::Before));
    }
    set_offset(ut, index);
    return true;
}

// Between the two halves of a surrogate pair this gives the start of the character.
std::int64_t rope_map_offset_to_native(const UText* ut)
{
    return ut->chunkNativeStart + map_of(ut).unit_to_byte[ut->chunkOffset];
}

std::int32_t rope_map_native_index_to_utf16(const UText* ut, std::int64_t index)
{
    return map_of(ut).byte_to_unit[index - ut->chunkNativeStart];
}

// Copies the range as UTF-16 and returns its full length in units, even when the buffer is
// smaller. Both ends move down to character boundaries, so a character is copied whole or not at
// all.
std::int32_t rope_extract(UText* ut, std::int64_t start, std::int64_t limit, UChar* dest, std::int32_t capacity,
    UErrorCode* status)
{
    if (U_FAILURE(*status))
        return 0;
    if (capacity < 0 || (dest == nullptr && capacity > 0) || start > limit) {
        *status = U_ILLEGAL_ARGUMENT_ERROR;
        return 0;
    }
    const Rope& rope = rope_of(ut);
    const auto length = static_cast<std::int64_t>(rope.len().value);
    ByteCount from = rope.floor_char_boundary(ByteCount(static_cast<std::uint64_t>(std::clamp<std::int64_t>(start, 0, length))));
    ByteCount to = rope.floor_char_boundary(ByteCount(static_cast<std::uint64_t>(std::clamp<std::int64_t>(limit, 0, length))));
    std::int32_t written = 0;
    for (Chunks::Iterator it = rope.chunks({ from, to }).begin(); !(it == std::default_sentinel); ++it) {
        // Loads the whole chunk, although the piece from the iterator may begin or end inside it;
        // local_from is the distance from the chunk's start to the piece.
        load_chunk(ut, rope.chunk_at(it.start(), ChunkSide::After));
        const ChunkMap& map = map_of(ut);
        std::size_t local_from = it.start().value - static_cast<std::uint64_t>(ut->chunkNativeStart);
        std::size_t first = map.byte_to_unit[local_from];
        std::size_t last = map.byte_to_unit[local_from + (*it).size()];
        // Counting goes on after the buffer is full, so a call with capacity 0 measures the length
        // needed.
        for (std::size_t u = first; u < last; ++u, ++written) {
            if (written < capacity)
                dest[written] = map.units[u];
        }
    }
    if (written < capacity)
        dest[written] = 0;
    else if (written == capacity)
        *status = U_STRING_NOT_TERMINATED_WARNING;
    else
        *status = U_BUFFER_OVERFLOW_ERROR;
    // The loop has replaced the current chunk, so the position is set again, to the end of the
    // extracted range.
    rope_access(ut, static_cast<std::int64_t>(to.value), true);
    return written;
}

// ubrk_setUText makes such a shallow clone for the iterator. The clone refers to the same rope but
// has its own ChunkMap. Deep clones are refused, as the rope is only borrowed.
UText* rope_clone(UText* dest, const UText* src, UBool deep, UErrorCode* status)
{
    if (U_FAILURE(*status))
        return dest;
    if (deep) {
        *status = U_UNSUPPORTED_ERROR;
        return dest;
    }
    dest = utext_setup(dest, src->extraSize, status);
    if (U_FAILURE(*status))
        return dest;
    // The struct copy below overwrites these two fields, which describe the memory of dest itself;
    // they are put back after it.
    void* extra = dest->pExtra;
    std::int32_t flags = dest->flags;
    std::memcpy(static_cast<void*>(dest), src, static_cast<std::size_t>(std::min(src->sizeOfStruct, dest->sizeOfStruct)));
    dest->pExtra = extra;
    dest->flags = flags;
    std::memcpy(dest->pExtra, src->pExtra, static_cast<std::size_t>(src->extraSize));
    // Without this the clone would read its units from the source's buffer, which changes or goes
    // away independently of the clone.
    if (src->chunkContents == map_of(src).units)
        dest->chunkContents = map_of(dest).units;
    return dest;
}

// The rope is borrowed and utext_close itself releases the extra space, so nothing is left to free
// here.
void rope_close(UText*) { }

const UTextFuncs kRopeFuncs = {
    sizeof(UTextFuncs),
    0,
    0,
    0,
    rope_clone,
    rope_native_length,
    rope_access,
    rope_extract,
    nullptr, // not writable
    nullptr,
    rope_map_offset_to_native,
    rope_map_native_index_to_utf16,
    rope_close,
    nullptr,
    nullptr,
    nullptr,
};

// An ICU text over a rope that outlives it.
class RopeText {
public:
    // Check the status before using get(): after a failed setup the function table and the context
    // are not set.
    RopeText(const Rope& rope, UErrorCode& status)
    {
        utext_setup(&m_text, sizeof(ChunkMap), &status);
        if (U_FAILURE(status))
            return;
        m_text.pFuncs = &kRopeFuncs;
        m_text.context = &rope;
        m_text.chunkContents = map_of(&m_text).units;
        m_text.chunkLength = 0;
        m_text.chunkOffset = 0;
        m_text.chunkNativeStart = 0;
        m_text.chunkNativeLimit = 0;
        m_text.nativeIndexingLimit = 0;
    }
    ~RopeText() { utext_close(&m_text); }
    RopeText(const RopeText&) = delete;
    RopeText& operator=(const RopeText&) = delete;

    UText* get() { return &m_text; }

private:
    UText m_text = UTEXT_INITIALIZER;
};

struct BreakIteratorCloser {
    void operator()(UBreakIterator* it) const { ubrk_close(it); }
};

// Opening a break iterator loads its rules, so each thread keeps one of each kind.
UBreakIterator* iterator_for(UBreakIteratorType type, UText* text, UErrorCode& status)
{
    // The iterator keeps pointing at the text of the last call, which may be gone by now, so it
    // must be reached through iterator_for, which sets a new text first.
    thread_local std::unique_ptr<UBreakIterator, BreakIteratorCloser> characters;
    thread_local std::unique_ptr<UBreakIterator, BreakIteratorCloser> words;
    auto& slot = type == UBRK_CHARACTER ? characters : words;
    if (!slot) {
        slot.reset(ubrk_open(type, "", nullptr, 0, &status));
        if (U_FAILURE(status)) {
            // An empty slot makes the next call try to open the iterator again.
            slot.reset();
            return nullptr;
        }
    }
    ubrk_setUText(slot.get(), text, &status);
    return U_SUCCESS(status) ? slot.get() : nullptr;
}

// ICU's iterators count positions in 32-bit integers; a larger text is segmented in a
// window around the position, which holds any cluster or word a user can type.
constexpr std::uint64_t kIcuLimit = INT32_MAX;
// Bytes taken on each side of the position, about 1 MiB.
constexpr std::uint64_t kWindow = 1u << 20;

struct Window {
    Rope text;
    ByteCount base;
};

// None means the rope is small enough to be used directly. Otherwise the caller must add base to
// the positions found in the slice.
std::optional<Window> window_around(const Rope& rope, ByteCount offset)
{
    if (rope.len().value <= kIcuLimit)
        return std::nullopt;
    // The min keeps the subtraction from going below zero: an offset of 5000 starts the window at
    // 0.
    ByteCount from = rope.floor_char_boundary(offset - min(offset, ByteCount(kWindow)));
    ByteCount to = rope.floor_char_boundary(offset + ByteCount(kWindow));
    return Window { rope.slice({ from, to }), from };
}

// Finds the nearest boundary strictly after or before the offset: in "a", CR, LF, "b" the step
// forward from 1 gives 3. None is returned only when ICU fails.
std::optional<ByteCount> grapheme_step(const Rope& rope, ByteCount offset, Direction direction)
{
    std::optional<Window> window = window_around(rope, offset);
    const Rope& text = window ? window->text : rope;
    ByteCount base = window ? window->base : ByteCount();
    UErrorCode status = U_ZERO_ERROR;
    RopeText ut(text, status);
    if (U_FAILURE(status))
        return std::nullopt;
    UBreakIterator* it = iterator_for(UBRK_CHARACTER, ut.get(), status);
    if (!it)
        return std::nullopt;
    auto local = static_cast<std::int32_t>((offset - base).value);
    std::int32_t found = direction == Direction::Forward ? ubrk_following(it, local) : ubrk_preceding(it, local);
    // With no boundary left in that direction the result is the end or the start of the text
    // searched.
    if (found == UBRK_DONE)
        return direction == Direction::Forward ? base + text.len() : base;
    return base + ByteCount(static_cast<std::uint64_t>(found));
}

} // namespace

std::optional<ByteCount> next_grapheme_boundary(const Rope& text, ByteCount offset)
{
    return grapheme_step(text, offset, Direction::Forward);
}

std::optional<ByteCount> prev_grapheme_boundary(const Rope& text, ByteCount offset)
{
    return grapheme_step(text, offset, Direction::Backward);
}

// Passes the segments between word boundaries to visit, white space included, until it returns
// false. "hello world" gives 0-5, 5-6 and 6-11, or the same ranges in reverse order going
// backward. Stopping early still returns true; false means that ICU failed. visit must not call
// this function again on the same thread, since both walks would share one iterator.
bool visit_word_segments(const Rope& rope, Direction direction, const std::function<bool(ByteRange)>& visit)
{
    std::optional<Rope> window;
    ByteCount base;
    if (rope.len().value > kIcuLimit) {
        // A text over the limit is walked only in its first 1073741823 bytes, or going backward in
        // about as many at its end.
        ByteCount size(kIcuLimit / 2);
        if (direction == Direction::Forward) {
            window = rope.slice({ ByteCount(), rope.floor_char_boundary(size) });
        } else {
            base = rope.floor_char_boundary(rope.len() - size);
            window = rope.slice({ base, rope.len() });
        }
    }
    const Rope& text = window ? *window : rope;
    UErrorCode status = U_ZERO_ERROR;
    RopeText ut(text, status);
    if (U_FAILURE(status))
        return false;
    UBreakIterator* it = iterator_for(UBRK_WORD, ut.get(), status);
    if (!it)
        return false;
    auto at = [&](std::int32_t i) { return base + ByteCount(static_cast<std::uint64_t>(i)); };
    if (direction == Direction::Forward) {
        std::int32_t from = ubrk_first(it);
        for (std::int32_t to = ubrk_next(it); to != UBRK_DONE; from = to, to = ubrk_next(it)) {
            if (!visit({ at(from), at(to) }))
                break;
        }
    } else {
        std::int32_t to = ubrk_last(it);
        for (std::int32_t from = ubrk_previous(it); from != UBRK_DONE; to = from, from = ubrk_previous(it)) {
            if (!visit({ at(from), at(to) }))
                break;
        }
    }
    return true;
}

} // namespace text

namespace text {

namespace {

// The line-break classes of printable ASCII.
enum class LineClass : std::uint8_t { AL, NU, SP, EX, QU, PR, PO, OP, CP, CL, IS, HY, SY, BA, Count };

// The default gives AL to everything not listed, including '=', '<' and control characters. ')'
// and ']' are kept apart from '}' because a letter stays with the former ("a)b") but may break
// after the latter ("a}b").
constexpr LineClass line_class(char c)
{
    using enum LineClass;
    switch (c) {
    case ' ': return SP;
    case '!': case '?': return EX;
    case '"': case '\'': return QU;
    case '$': case '+': case '\\': return PR;
    case '%': return PO;
    case '(': case '[': case '{': return OP;
    case ')': case ']': return CP;
    case '}': return CL;
    case ',': case '.': case ':': case ';': return IS;
    case '-': return HY;
    case '/': return SY;
    case '|': return BA;
    default: return c >= '0' && c <= '9' ? NU : AL;
    }
}

// What a pair of neighbours decides alone, or which context decides it.
enum class Joint : std::uint8_t {
    Break,
    Keep,
    AfterSpaces, // LB14/LB15 look past the spaces; "a .5" may break before the ".5"
    Hyphen,      // a word-initial hyphen ("-name") stays with its word
    InNumber,    // SY NU, IS/SY PR/PO: only inside a number
    AfterNumber, // CL/CP PR/PO: only where the bracket closes a number
    OpenNumber,  // PR/PO OP: only where a number follows
};

// The rules in the order they apply (LB7 … LB31) for the pair; numbers are ICU's form of
// LB25: (PR|PO)? (OP|HY)? IS? NU (NU|SY|IS)* (CL|CP)? (PR|PO)? holds no break.
constexpr Joint joint_of(LineClass l, LineClass r)
{
    using enum LineClass;
    if (r == SP || r == CL || r == CP || r == EX || r == SY) // LB7, LB13
        return Joint::Keep;
    // Stands after the test above, so a closing bracket, '!' or '/' stays with the text before it
    // even across spaces, and before the IS test below, so " .5" can still break.
    if (l == SP)
        return Joint::AfterSpaces;
    if (r == IS || l == OP || l == QU || r == QU || r == BA || r == HY) // LB13, LB14, LB19, LB21
        return Joint::Keep;
    if (l == HY && r == AL)
        return Joint::Hyphen;
    if ((l == AL && r == NU) || (l == NU && r == AL)) // LB23
        return Joint::Keep;
    if (((l == PR || l == PO) && r == AL) || (l == AL && (r == PR || r == PO))) // LB24
        return Joint::Keep;
    if ((r == NU && (l == HY || l == IS || l == NU || l == PR || l == PO)) || (l == NU && (r == PR || r == PO))) // LB25
        return Joint::Keep;
    if ((l == SY && r == NU) || ((l == IS || l == SY) && (r == PR || r == PO)))
        return Joint::InNumber;
    if ((l == CL || l == CP) && (r == PR || r == PO))
        return Joint::AfterNumber;
    if ((l == PR || l == PO) && r == OP)
        return Joint::OpenNumber;
    if ((l == AL || l == IS) && r == AL) // LB28, LB29
        return Joint::Keep;
    if (((l == AL || l == NU) && r == OP) || (l == CP && (r == AL || r == NU))) // LB30
        return Joint::Keep;
    return Joint::Break; // LB18 after spaces is decided by AfterSpaces; LB31
}

constexpr std::size_t class_count = static_cast<std::size_t>(LineClass::Count);

// Covers all 7-bit values, so a masked byte is always a valid index.
constexpr auto line_class_table = [] {
    std::array<LineClass, 128> table {};
    for (int c = 0; c < 128; ++c)
        table[static_cast<std::size_t>(c)] = line_class(static_cast<char>(c));
    return table;
}();

constexpr auto joint_table = [] {
    std::array<std::array<Joint, class_count>, class_count> table {};
    for (std::size_t l = 0; l < class_count; ++l)
        for (std::size_t r = 0; r < class_count; ++r)
            table[l][r] = joint_of(static_cast<LineClass>(l), static_cast<LineClass>(r));
    return table;
}();

} // namespace

// Decided at compile time by the ICU headers, not by the library loaded at run time.
bool ascii_line_breaks_match_icu() { return U_ICU_VERSION_MAJOR_NUM == 72; }

// Appends each offset where a line may break before that byte, in rising order and without
// clearing out; 0 and the text length are never among them. One pass looks at the joint between l
// and r and carries the context that the pair table cannot hold.
void ascii_line_breaks(std::string_view text, std::vector<std::uint32_t>& out)
{
    using enum LineClass;
    const auto n = static_cast<std::uint32_t>(text.size());
    if (n < 2)
        return;
    // The mask only keeps the index inside the table; a byte above 0x7F would get the class of an
    // unrelated character.
    auto at = [&](std::uint32_t i) { return line_class_table[static_cast<unsigned char>(text[i]) & 0x7F]; };
    LineClass before_spaces = SP; // the last class that is not a space (SP at the start)
    bool in_digits = false;       // the NU (NU|SY|IS)* run ends at the left character
    bool closes_number = false;   // the left character is a CL/CP right after such a run
    bool broke_before = true;     // a break before the left character (or the start)
    LineClass before = SP;        // the class before the left one
    LineClass l = at(0);
    for (std::uint32_t i = 1; i < n; ++i) {
        LineClass r = at(i);
        if ((l == AL || l == NU) && (r == AL || r == NU)) {
            // Letters and digits never break between them (LB23, LB28): skip the word.
            std::uint32_t k = i + 1;
            while (k < n && (at(k) == AL || at(k) == NU))
                ++k;
            if (k == n)
                break;
            // The state is rebuilt as if the loop had visited each letter. k is at least 2 here,
            // and in_digits needs no repair because l is a letter or digit and decides it alone.
            before = at(k - 2);
            l = at(k - 1);
            r = at(k);
            i = k;
            broke_before = false;
        }
        if (l != SP)
            before_spaces = l;
        // Must come before the next line, while in_digits still describes the character before l.
        // In "(5)%" it is true at the ')', so the '%' stays; in "(a)%" a break at 3 is allowed.
        closes_number = (l == CL || l == CP) && in_digits;
        // A '/' or '.' continues a number but does not begin one: "1/2" holds together, while
        // "a/2" may break at 2.
        in_digits = l == NU || ((l == SY || l == IS) && in_digits);
        const Joint joint = joint_table[static_cast<std::size_t>(l)][static_cast<std::size_t>(r)];
        bool keep = joint == Joint::Keep;
        switch (joint) {
        case Joint::Break:
        case Joint::Keep:
            break;
        case Joint::AfterSpaces:
            // "a .b" has no break, whereas "a .5" may break at 2. The other branch keeps text
            // together after an opening bracket and spaces, as in "( a".
            if (r == IS && !(i + 1 < n && at(i + 1) == NU))
                keep = true;
            else
                keep = before_spaces == OP || (before_spaces == QU && r == OP);
            break;
        case Joint::Hyphen:
            // "a -b" breaks at 2, before the hyphen, and so not after it; "a-b" breaks at 2, after
            // the hyphen. In "( -b" the bracket prevents the break before the hyphen, so one is
            // allowed at 3.
            keep = i == 1 || (before == SP && broke_before);
            break;
        case Joint::InNumber:
            keep = in_digits;
            break;
        case Joint::AfterNumber:
            keep = closes_number;
            break;
        case Joint::OpenNumber:
            // Looks ahead for a digit, or a separator and a digit: "$(5" and "$(.5" stay whole,
            // "$(a" may break at 1.
            keep = i + 1 < n && (at(i + 1) == NU || (at(i + 1) == IS && i + 2 < n && at(i + 2) == NU));
            break;
        }
        broke_before = !keep;
        if (!keep)
            out.push_back(i);
        before = l;
        l = r;
    }
}

// Returns a view into the same bytes, so it is valid only as long as they are. Text that is all
// white space gives an empty view. Bytes that do not decode stop the trimming on that side.
std::string_view trim_white_space(std::string_view text)
{
    auto white = [](UChar32 c) { return u_isUWhiteSpace(c) != 0; };
    std::size_t start = 0;
    while (start < text.size()) {
        auto d = base::utf8::decode(text, start);
        if (!d || !white(static_cast<UChar32>(d->code_point)))
            break;
        start += d->length;
    }
    std::size_t end = text.size();
    while (end > start) {
        std::size_t from = base::utf8::floor_boundary(text, end - 1);
        auto d = base::utf8::decode(text, from);
        // The length test accepts only a character that ends exactly at end, so stray bytes in the
        // tail are not cut off with a space before them.
        if (!d || from + d->length != end || !white(static_cast<UChar32>(d->code_point)))
            break;
        end = from;
    }
    return text.substr(start, end - start);
}

} // namespace text
