// Text-document tabs: a named text shown read-only in a pane tab with the code editor's
// view (the details of a process, F3 on the Processes listing). The tab holds its name,
// title and identity (`state::TextDocumentContent`); the window keeps the text's view by
// tab id here. Such tabs are never saved with the session, and Escape closes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

#include "app/editor/documents.hpp"
#include "app/state/pane_model.hpp"
#include "gui/context.hpp"

namespace app::window {

class Ostrel;

struct WindowTextDocuments {
    std::map<std::uint64_t, gui::Entity<editor::EditorState>> views;
};

// A new preview tab after the active tab of `pane` showing `text`, the tab it came from as
// its opener; a tab of the pane already showing the same document gets the new text and is
// selected instead. The text takes the keys.
void open_text_document(Ostrel& ostrel, std::size_t pane, state::TextDocumentContent document, std::string_view text,
                        gui::Window& window, gui::Context<Ostrel>& cx);
// The name, the read-only text and the "Read only" label of a text-document tab; none for
// other tabs.
std::optional<gui::AnyElement> render_text_document_tab(Ostrel& ostrel, const state::PaneTab& tab, gui::Window& window,
                                                        gui::Context<Ostrel>& cx);
// The view of a text-document tab, when the tab is one.
const gui::Entity<editor::EditorState>* text_document_view(const Ostrel& ostrel, std::uint64_t tab_id);

} // namespace app::window
