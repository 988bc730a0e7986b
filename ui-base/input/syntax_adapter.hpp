// What the code editor's text state knows of syntax support: one interface, implemented by the
// component library on top of its tree-sitter highlighter. The state feeds it every edit,
// asks it for the styles of the rows it paints and for fold candidates, and classifies
// offsets (string, comment, code) through it for auto-closing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/elements/text.hpp"
#include "gui/executor.hpp"
#include "ui-base/input/language.hpp"
#include "ui-base/input/mode.hpp"

namespace ui_base::input::syntax {

// A foldable block of rows: start row ≤ end row.
struct FoldCandidate {
    std::uint64_t start_row { 0 };
    std::uint64_t end_row { 0 };
    bool operator==(const FoldCandidate&) const = default;
};

using StyleResolver = std::function<std::optional<gui::HighlightStyle>(std::string_view)>;

// The editor state as the adapter sees it while it updates: executors to run a background
// parse and its foreground half, and the way back to the state. `deliver` runs on the UI
// thread with the fold candidates of a finished background parse (none when they were not
// asked for); it answers false when the state is gone.
struct EditorContext {
    gui::ForegroundExecutor foreground;
    gui::BackgroundExecutor background;
    std::function<bool(std::optional<std::vector<FoldCandidate>>)> deliver;
};

class SyntaxInputAdapter {
public:
    virtual ~SyntaxInputAdapter() = default;
    virtual std::string language_name() const = 0;
    // The text changed by one edit (none: by a change without a known edit). `text_version`
    // identifies the text after it.
    virtual void update(const std::optional<mode::InputEdit>& edit, const ::text::Rope& text,
        std::uint64_t text_version, bool want_folds, EditorContext& cx)
        = 0;
    // Several edits; each edit carries the text after it, the last one is current.
    virtual void update_many(
        const std::vector<mode::InputEdit>& edits, std::uint64_t text_version, bool want_folds, EditorContext& cx)
        = 0;
    virtual std::vector<gui::Highlight> styles(::text::ByteRange range, const StyleResolver& resolver) const = 0;
    virtual std::vector<FoldCandidate> fold_ranges() const = 0;
    virtual std::vector<FoldCandidate> fold_ranges_in(::text::ByteCount start, ::text::ByteCount end) const = 0;
    // String, comment or code at an offset, from the adapter's current tree.
    virtual language::SyntaxContextKind context_at(::text::ByteCount offset) const = 0;
    // Whether a background parse is running or waiting to be installed.
    virtual bool pending() const = 0;
};

// From a language name to its adapter; none for a language without a grammar.
using AdapterFactory = std::function<std::unique_ptr<SyntaxInputAdapter>(std::string_view language)>;

} // namespace ui_base::input::syntax
