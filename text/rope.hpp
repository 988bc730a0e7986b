// The rope: a persistent UTF-8 text buffer held in a balanced tree of chunks. Every
// subtree counts its bytes, characters, UTF-16 code units, line feeds and the length of
// its last row, so conversions between those units take O(log n) and scan one chunk at
// most. Copies are snapshots that share every chunk an edit did not touch. The input
// state of every text field and the code editor keep their text in one.
#pragma once

#include "text/units.hpp"

#include <array>
#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace text {

// The counts of a stretch of text.
struct TextSummary {
    ByteCount bytes;
    CharCount chars;
    Utf16Count utf16;
    RowCount line_feeds;
    ByteCount last_row_bytes; // bytes after the last LF (all bytes when there is none)

    // Counts valid UTF-8 text.
    static TextSummary of(std::string_view text);
    // Appends the counts of the text that follows.
    TextSummary& operator+=(const TextSummary& next);
    bool operator==(const TextSummary&) const = default;
};

namespace detail {
struct Node;
struct Inner;
} // namespace detail

// A chunk of the rope and the offset where it starts.
struct Chunk {
    std::string_view text;
    ByteCount start;
};

// For an offset on the border of two chunks: the chunk that ends there or the one that
// starts there.
enum class ChunkSide { Before, After };

class Rope;

// The chunks of a byte range of a rope, first to last, each cut to the range.
class Chunks {
public:
    class Iterator {
    public:
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;

        std::string_view operator*() const { return m_text; }
        // Offset of the current piece in the rope.
        ByteCount start() const { return m_start; }
        Iterator& operator++();
        void operator++(int) { ++*this; }
        bool operator==(std::default_sentinel_t) const { return m_done; }

    private:
        friend class Chunks;
        struct Frame {
            const detail::Inner* node { nullptr };
            std::size_t index { 0 };
        };
        void load_leaf(const detail::Node* leaf, std::uint64_t leaf_start);
        void descend_leftmost(const detail::Node* node, std::uint64_t node_start);

        std::array<Frame, 40> m_stack {};
        std::size_t m_depth { 0 };
        std::uint64_t m_end { 0 };
        std::uint64_t m_leaf_end { 0 };
        std::string_view m_text;
        ByteCount m_start;
        bool m_done { true };
    };

    Iterator begin() const;
    std::default_sentinel_t end() const { return {}; }

private:
    friend class Rope;
    Chunks(std::shared_ptr<const detail::Node> root, ByteRange range)
        : m_root(std::move(root))
        , m_range(range)
    {
    }
    std::shared_ptr<const detail::Node> m_root;
    ByteRange m_range;
};

class Rope {
public:
    // No chunk is longer than this.
    static constexpr std::size_t max_chunk_bytes = 1024;

    Rope();
    // Malformed UTF-8 in `text` is stored as U+FFFD, here and in every edit.
    explicit Rope(std::string_view text);

    ByteCount len() const;
    bool empty() const { return len() == ByteCount(); }
    CharCount char_len() const;
    Utf16Count utf16_len() const;
    RowCount line_feeds() const;
    const TextSummary& summary() const;

    // Replaces `range` by `text`. The range is clamped to the text and widened to
    // character boundaries; a start after the end is a broken invariant and stops the
    // program.
    void replace(ByteRange range, std::string_view text);
    void insert(ByteCount at, std::string_view text) { replace({ at, at }, text); }
    void remove(ByteRange range) { replace(range, {}); }
    // The text of `range` as a rope of its own, sharing the chunks inside the range.
    Rope slice(ByteRange range) const;

    // Character boundaries; offsets past the end count as the end.
    bool is_char_boundary(ByteCount offset) const;
    ByteCount floor_char_boundary(ByteCount offset) const;
    ByteCount ceil_char_boundary(ByteCount offset) const;
    // The character that starts at `offset`; none past the end or inside a character.
    std::optional<char32_t> char_at(ByteCount offset) const;
    // The character that ends at `offset`; none at 0 or inside a character.
    std::optional<char32_t> char_before(ByteCount offset) const;

    // Conversions. An offset is first clamped to the text and moved back to the start
    // of the character that contains it.
    TextSummary summary_to(ByteCount offset) const; // counts of the text before it
    Point offset_to_point(ByteCount offset) const;
    CharCount offset_to_chars(ByteCount offset) const;
    Utf16Count offset_to_utf16(ByteCount offset) const;
    // Past the end these give the text length; inside a character, its start.
    ByteCount chars_to_offset(CharCount chars) const;
    ByteCount utf16_to_offset(Utf16Count units) const;
    // The row's column is clamped to the row's length (excluding its LF) and moved back
    // to a character boundary; a row past the last gives the text length.
    ByteCount point_to_offset(Point point) const;
    // First byte of a row; the text length past the last row.
    ByteCount row_start(RowCount row) const;
    // Offset of the row's LF, or the text length for the last row and past it.
    ByteCount row_end(RowCount row) const;

    // The chunk that holds `offset` (for an offset on a chunk border, the one on `side`).
    Chunk chunk_at(ByteCount offset, ChunkSide side) const;
    Chunks chunks() const { return Chunks(m_root, { ByteCount(), len() }); }
    Chunks chunks(ByteRange range) const;

    std::string to_string() const;
    std::string to_string(ByteRange range) const;

    // Same text (snapshots of one rope compare in O(1) when nothing changed).
    bool operator==(const Rope& other) const;
    // A copy of the same snapshot, untouched since: O(1), and false for equal text that
    // was edited or built again (the test a per-frame sync can afford).
    bool is_same_snapshot(const Rope& other) const { return m_root == other.m_root; }

    // A description of the first broken structural rule (chunk sizes, tree balance,
    // counts), for tests; none when the tree is sound.
    std::optional<std::string> check_invariants() const;

private:
    std::shared_ptr<const detail::Node> m_root;
};

} // namespace text
