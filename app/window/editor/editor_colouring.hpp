// The colouring the language servers add to the active editors of the two panes: semantic
// tokens and inlay hints, each asked for by a per-frame step that compares what it asked last
// (text revision, document version, the server's generation, theme, visible rows) and sends
// nothing while that still holds; and the diagnostics' markers, underlines and overview strip.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/dispatcher.hpp"
#include "gui/context.hpp"
#include "gui/executor.hpp"
#include "text/units.hpp"

namespace app::editor {
struct EditorDocument;
}
namespace app::language {
class SyncedDocument;
using SyncedDocuments = std::vector<std::shared_ptr<SyncedDocument>>;
}

namespace app::window {

class Ostrel;

// What one editor's semantic tokens were last asked for; dropping it cancels the request.
struct SemanticRequestState {
    std::uint64_t content_revision { 0 };
    std::uint64_t generation { 0 };
    const void* theme { nullptr };
    const void* grammar_registry { nullptr };
    std::uint64_t first_row { 0 };
    std::uint64_t last_row { 0 };
    std::int32_t version { 0 };
    std::optional<gui::Task<void>> task;
};

// What one editor's inlay hints were last asked for.
struct InlayRequestState {
    std::uint64_t content_revision { 0 };
    std::int32_t version { 0 };
    std::uint64_t generation { 0 };
    std::uint64_t first_row { 0 };
    std::uint64_t last_row { 0 };
    std::optional<gui::Task<void>> task;
};

struct EditorColouring {
    std::map<std::uint64_t, SemanticRequestState> semantic;
    std::map<std::uint64_t, InlayRequestState> inlays;
    // Requests sent (for tests: scrolling inside the asked rows sends none).
    std::uint64_t semantic_requests { 0 };
    std::uint64_t inlay_requests { 0 };
};

// Frame duty: asks for the semantic tokens of each pane's active editor when what they were
// asked for changed; clears the colours of editors that left. True when it changed an editor.
bool refresh_semantic_tokens(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
// Frame duty, right after the semantic step: the same for inlay hints.
bool refresh_inlay_hints(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

// Shows the diagnostics of the editor's server documents together (none: clears them):
// underlines and row markers in the severity colours, and the overview strip over the
// scrollbar, where a left press on a marker moves the cursor to its diagnostic.
void present_diagnostics(editor::EditorDocument& document, const language::SyncedDocuments& served, gui::App& app);
// The strip's press, after the event: the pane (0 or 1) must still show the editor and no
// dialog be open; the pane becomes active and the cursor goes to `offset`, unfolded.
void jump_to_diagnostic(Ostrel& ostrel, std::size_t pane, std::uint64_t editor, ::text::ByteCount offset, gui::Window& window,
                        gui::Context<Ostrel>& cx);

// "toggle-inlay-hints": flips `editor.inlayHints.enabled` in the user's settings.
void fill_colouring_entry_points(commands::EntryPoints& entries);

} // namespace app::window
