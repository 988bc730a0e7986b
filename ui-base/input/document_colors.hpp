// The colours a language server finds in the text (style sheets, theme files): the latest
// answer, sorted by start and kept until a different one replaces it, and the entries of the
// visible rows as byte ranges for the painter. Positions are (row, column in characters).
#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include "base/result.hpp"
#include "gui/color.hpp"
#include "gui/executor.hpp"
#include "text/rope.hpp"

namespace gui {
class App;
}

namespace ui_base::input::document_colors {

struct Position {
    std::uint32_t row { 0 };
    std::uint32_t column { 0 };
    auto operator<=>(const Position&) const = default;
};

// As the server answers: red, green, blue and alpha in [0, 1].
struct ColorInformation {
    Position start;
    Position end;
    float red { 0 }, green { 0 }, blue { 0 }, alpha { 1 };
};

struct DocumentColorEntry {
    Position start;
    Position end;
    gui::Hsla color {};
    bool operator==(const DocumentColorEntry&) const = default;
};

inline constexpr std::size_t max_colors = 10000;

// Where the language client reads colours in the text (fakes in tests).
class DocumentColorProvider {
public:
    virtual ~DocumentColorProvider() = default;
    virtual gui::Task<base::Result<std::vector<ColorInformation>>> document_colors(const ::text::Rope& text, gui::App& app) = 0;
};

class DocumentColors {
public:
    // True when what is shown changed. An answer past `max_colors` clears the list: a stale
    // list would point at colours the text may no longer hold.
    bool apply(const std::vector<ColorInformation>& result);
    void clear() { m_entries.clear(); }
    const std::vector<DocumentColorEntry>& entries() const { return m_entries; }

    struct Visible {
        ::text::ByteCount start;
        ::text::ByteCount end;
        gui::Hsla color;
    };
    // The entries touching rows [first, last], as byte ranges (columns clamped to their rows).
    std::vector<Visible> visible(const ::text::Rope& text, std::uint32_t first, std::uint32_t last) const;

private:
    std::vector<DocumentColorEntry> m_entries;
};

} // namespace ui_base::input::document_colors
