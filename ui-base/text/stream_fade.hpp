// Streamed text fading in: which bytes of which text leaves arrived with an update, and how
// covered each range still is at an instant. The text view state marks pushes, updates the
// ranges after each parse (before the new document replaces the old one) and asks for a
// refresh frame only while ranges remain.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gui/time.hpp"
#include "ui-base/text/rich_document.hpp"
#include "ui-base/theme/motion.hpp"

namespace ui_base::text {

// A text leaf: the start of its block's source range, and 0 or the cell's number (from 1,
// over all cells of a table in row order).
struct LeafKey {
    uint64_t block_start { 0 };
    uint64_t cell { 0 };
    auto operator<=>(const LeafKey&) const = default;
};

struct FadeRange {
    size_t start { 0 };
    size_t end { 0 };
    gui::Instant start_at {};
    bool operator==(const FadeRange&) const = default;
};

struct FadeRecord {
    LeafKey key;
    std::vector<FadeRange> ranges;
};

struct FadeSetting {
    theme::Easing curve { theme::Easing::ease_out() };
    gui::Duration duration {};  // zero: no fading
    gui::Duration stagger {};   // zero: each update's new text fades as one range
};

// The leaves of some blocks, in document order, with their texts.
struct Leaf {
    LeafKey key;
    std::string text;
};
std::vector<Leaf> collect_leaves(const RichNode& block);
// Every text leaf of a block (paragraphs, headings, code blocks, table cells; only those with
// a source range) with its key and its content or code.
using LeafVisitor = std::function<void(LeafKey key, const InlineContent* content, const CodeBlockNode* code)>;
void visit_leaves(const RichNode& block, const LeafVisitor& visit);

// The refresh interval of a view while fade ranges remain.
inline constexpr gui::Duration fade_refresh_interval = std::chrono::milliseconds(33);

class StreamFade {
public:
    void set(FadeSetting setting);
    const FadeSetting& setting() const { return m_setting; }

    void mark_pushed(size_t offset);
    void request_reset();
    void drop_pending() { m_pending = None {}; }
    void update(const RichNodes& old_blocks, const RichNodes& new_blocks, gui::Instant now);

    const std::vector<FadeRecord>& records() const { return m_records; }
    // How covered a range is at `now`: 1 not shown yet, 0 fully shown.
    float cover(const FadeRange& range, gui::Instant now) const;
    // Drops finished ranges and empty records; true while some remain (keep refreshing).
    bool prune(gui::Instant now);

private:
    struct None {};
    struct Pushed {
        size_t offset;
    };
    struct Reset {};
    std::variant<None, Pushed, Reset> m_pending;
    std::vector<FadeRecord> m_records;
    FadeSetting m_setting;
};

} // namespace ui_base::text
