// The window's hover popup ("lsp-hover"): what the language servers of an editor shown in
// either pane say about the word under the pointer, with the diagnostics there. The window
// owns it (one per window): the pointer's moves pick a target, 160 ms of rest ask every
// server of the editor that hovers, the answers come in the order the editor's documents
// have, and every step checks that the pane, tab, editor, server and document version are
// still those of the target. Leaving the word and the popup for 350 ms takes it away.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/chrome/popups.hpp"
#include "app/editor/documents.hpp"
#include "app/language/hover_content.hpp"
#include "gui/context.hpp"
#include "gui/element.hpp"
#include "gui/executor.hpp"
#include "gui/geometry.hpp"
#include "text/units.hpp"

namespace app::window {

class Ostrel;

inline constexpr gui::Duration hover_rest = std::chrono::milliseconds(160);
inline constexpr gui::Duration hover_recheck_wait = std::chrono::milliseconds(350);

// What the pointer rests on; two targets are the same only when every field is.
struct HoverTarget {
    ::text::ByteCount start {};
    ::text::ByteCount end {};
    std::size_t pane { 0 };
    std::uint64_t tab_id { 0 };
    std::uint64_t editor_id { 0 };
    std::uint64_t connection_id { 0 };
    std::int32_t document_version { 0 };
    bool operator==(const HoverTarget&) const = default;
};

// Blank text under a diagnostic asks no server.
enum class HoverKind { Diagnostics, Symbol };

struct HoverHit {
    ::text::ByteCount start {};
    ::text::ByteCount end {};
    HoverKind kind { HoverKind::Symbol };
    // The offset whose position the requests send.
    ::text::ByteCount anchor {};
};

struct HoverShown {
    std::vector<language::HoverText> texts;
    std::vector<chrome::HoverDiagnostic> diagnostics;
    std::shared_ptr<std::optional<gui::Bounds<gui::Pixels>>> bounds { std::make_shared<std::optional<gui::Bounds<gui::Pixels>>>() };
};

struct WindowHover {
    std::optional<HoverTarget> target;
    std::optional<HoverShown> content;
    std::optional<gui::Task<void>> fetch;
    std::optional<gui::Task<void>> recheck;

    // Forgets the target and what it showed and cancels both tasks; true when a popup was up.
    bool clear();
    bool is_visible() const;
    bool popup_contains(gui::Point<gui::Pixels> point) const;
};

// The editor a pane shows for hovering: none while the panels are hidden or an overlay is
// open, or when the pane's active tab is no editor served by a language server.
struct HoverEditor {
    std::uint64_t tab_id { 0 };
    std::uint64_t editor_id { 0 };
    std::uint64_t connection_id { 0 };
    std::int32_t document_version { 0 };
    gui::Entity<editor::EditorState> view;
};
std::optional<HoverEditor> hover_editor_for_pane(const Ostrel& ostrel, std::size_t pane);
// The same for the target's pane, only while it still is the target's tab, editor, server
// and document version.
std::optional<HoverEditor> hover_target_editor(const Ostrel& ostrel, const HoverTarget& target);

// What lies under a window point of the editor's last layout: a word, else a character
// that is not blank, else a blank under a diagnostic.
std::optional<HoverHit> hover_target_at(const editor::EditorState& state, gui::Point<gui::Pixels> pointer);
// The hover messages of the decorations over the target's range (extension hosts place them
// with their ranges), in the decorations' order, each once; they come before the servers'.
std::vector<language::HoverText> hover_decoration_texts(const editor::EditorState& state, const HoverTarget& target);
// The diagnostics over the target's range, errors first (ties in document order).
std::vector<chrome::HoverDiagnostic> hover_diagnostics(const Ostrel& ostrel, const HoverTarget& target, const gui::App& app);

// The pointer moved to `pointer` (window pixels).
void update_hover(Ostrel& ostrel, gui::Point<gui::Pixels> pointer, gui::Window& window, gui::Context<Ostrel>& cx);
void dismiss_hover(Ostrel& ostrel, gui::Context<Ostrel>& cx);
// The editor's text changed: a hover about it goes at once.
void editor_text_changed_for_hover(Ostrel& ostrel, std::uint64_t editor, gui::Context<Ostrel>& cx);

// The root's pointer listeners and, while it holds something, the popup.
gui::AnyElement render_hover_layer(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

} // namespace app::window
