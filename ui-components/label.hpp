// Label: one text with an optional secondary text after it, the characters matching a query
// emphasised, or the whole hidden behind bullets. The completion menu and the search panel
// show their texts with it. The case-folded text is kept per element, so a label that does
// not change is not lower-cased again.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/element.hpp"
#include "gui/elements/text.hpp"
#include "gui/styled.hpp"

namespace gui {
class App;
class Window;
} // namespace gui

namespace ui_components {

struct HighlightsMatch {
    enum class Kind { Prefix = 0, Full = 1 };
    Kind kind { Kind::Full };
    std::string query;

    static HighlightsMatch prefix(std::string q) { return { Kind::Prefix, std::move(q) }; }
    static HighlightsMatch full(std::string q) { return { Kind::Full, std::move(q) }; }
    bool operator==(const HighlightsMatch&) const = default;
};

// Lower-cased text with, for each of its bytes, the character of the original text it came
// from, so that ranges found in the lower-cased text map back onto whole original characters
// (İ lower-cases to three bytes, K (Kelvin) to one).
struct CaseMapped {
    std::string lower;
    std::vector<std::size_t> source_start; // per byte of `lower`: start of its source character
    std::vector<std::size_t> source_end;   // per byte of `lower`: end of its source character

    static CaseMapped of(std::string_view text);
    // The original range covering the lower-cased bytes [start, end).
    std::pair<std::size_t, std::size_t> to_source(std::size_t start, std::size_t end) const;
};

// How many texts this thread has lower-cased, for tests that check that unchanged labels are
// not folded again.
std::size_t case_mappings_made();

// Byte ranges of `text` where `query` matches, ignoring case.
std::vector<std::pair<std::size_t, std::size_t>> match_ranges(
    const CaseMapped& text, std::string_view query, HighlightsMatch::Kind kind);

class Label : public gui::Styled<Label> {
public:
    Label(gui::ElementId id, std::string text);

    Label&& secondary(std::string text) &&;
    Label&& masked(bool masked = true) &&;
    Label&& highlights(HighlightsMatch match) &&;

    gui::StyleRefinement& style() { return m_style; }

    // Main text, one space and the secondary text; bullets when masked.
    std::string displayed_text() const;

    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    gui::ElementId m_id;
    gui::StyleRefinement m_style;
    std::string m_label;
    std::optional<std::string> m_secondary;
    bool m_masked { false };
    std::optional<HighlightsMatch> m_highlights;
};

} // namespace ui_components
