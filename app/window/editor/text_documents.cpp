/*
 * Opens a text in a read-only editor tab of a pane and draws that tab. Opening either refreshes a
 * tab of the pane that already shows the same address, or builds an editor view and a preview tab
 * around it; both ways then select the tab and focus its view. The tab in the pane model holds the
 * document's identity, while the view sits in a map under the tab's id, so drawing needs both
 * halves. That map is swept against the panes' tabs on opening, and the order of sweep,
 * registration and insertion matters.
 */
#include "app/window/editor/text_documents.hpp"

#include <utility>

#include <fmt/format.h>

#include "app/panels/display.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/window_records.hpp"
#include "gui/elements/div.hpp"
#include "gui/window.hpp"
#include "ui-components/input/editor.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::window {

namespace {

using editor::EditorState;
using ui_components::theme::ColorSlot;

// Views of tabs that went (closed, or a preview replaced by another) are dropped.
void drop_gone_views(Ostrel& ostrel)
{
    std::erase_if(ostrel.text_documents.views, [&](const auto& entry) { return !ostrel.panes.find_tab(entry.first); });
}

void show_text(const gui::Entity<EditorState>& view, std::string_view text, gui::Window& window, gui::App& app)
{
    view.update(app, [&](EditorState& s, gui::Context<EditorState>& c) {
        s.set_value(std::string(text), window, c);
        // The cursor goes back to the start, so a refreshed text is shown from its top and not
        // from where the previous text was left.
        s.move_to(::text::ByteCount(0), false, c);
    });
}

} // namespace

void open_text_document(Ostrel& ostrel, std::size_t pane, state::TextDocumentContent document, std::string_view text,
                        gui::Window& window, gui::Context<Ostrel>& cx)
{
    drop_gone_views(ostrel);
    // `pane` is used as an index without a check, so it must name an existing pane.
    state::Pane& p = ostrel.panes.panes[pane];
    for (std::size_t i = 0; i < p.tabs.size(); ++i) {
        const state::TextDocumentContent* shown = p.tabs[i].text_document();
        auto view = ostrel.text_documents.views.find(p.tabs[i].id);
        // The address alone decides whether two documents are the same. The search stays within
        // this pane, and a tab without a view is passed over, so that case ends in a new tab. A
        // match keeps its old name, since only the text is replaced.
        if (!shown || shown->address != document.address || view == ostrel.text_documents.views.end())
            continue;
        show_text(view->second, text, window, cx.app());
        ostrel.select_tab(pane, i, cx);
        window.focus(view->second.read(cx.app()).focus_handle());
        cx.notify();
        return;
    }
    auto view = cx.app().new_entity<EditorState>([&](gui::Context<EditorState>& c) { return EditorState(window, c); });
    view.update(cx.app(), [&](EditorState& s, gui::Context<EditorState>& c) {
        ui_components::input::setup_editor(s, std::nullopt, window, c);
    });
    show_text(view, text, window, cx.app());
    state::PaneTab tab;
    tab.id = ostrel.panes.take_tab_id();
    tab.content = std::move(document);
    // Never saved with the session: the kind only keeps the tab's own bookkeeping apart.
    tab.saved = state::ProcessesTab {};
    tab.preview = true;
    // The opener is read before the insertion below, which can move the pane's tabs in memory and
    // leave `active` dangling.
    if (const state::PaneTab* active = p.active_tab())
        tab.opener = active->id;
    // The id is copied out because `tab` is moved into the pane before the last use of the id.
    std::uint64_t id = tab.id;
    ostrel.text_documents.views.insert_or_assign(id, view);
    std::size_t index = p.insert_after_active(std::move(tab));
    // One preview tab per pane: an earlier one goes.
    p.activate(index, state::Placement::Child, std::nullopt);
    // This sweep has to come after the insertion: the new view is already in the map, and without
    // its tab in the pane it would be dropped as well.
    drop_gone_views(ostrel);
    // Activation can remove an earlier preview and shift the tabs, so the position is looked up
    // again. With the old preview at 1 and the new tab at 2, the new tab ends up at 1.
    if (auto placed = p.index_of(id))
        ostrel.select_tab(pane, *placed, cx);
    window.focus(view.read(cx.app()).focus_handle());
    cx.notify();
}

const gui::Entity<EditorState>* text_document_view(const Ostrel& ostrel, std::uint64_t tab_id)
{
    auto found = ostrel.text_documents.views.find(tab_id);
    // The pointer leads into a map node, so it survives the insertion of other views but not the
    // erasure of this one.
    return found == ostrel.text_documents.views.end() ? nullptr : &found->second;
}

std::optional<gui::AnyElement> render_text_document_tab(Ostrel& ostrel, const state::PaneTab& tab, gui::Window& window,
                                                        gui::Context<Ostrel>& cx)
{
    const state::TextDocumentContent* document = tab.text_document();
    const gui::Entity<EditorState>* view = text_document_view(ostrel, tab.id);
    if (!document || !view)
        return std::nullopt;
    const auto& theme = ui_components::theme::Theme::global(cx.app());
    // The listener holds a weak handle, so a drawn tab does not keep its window's entity alive.
    auto weak = cx.weak_entity();
    auto label = [&](std::string text) {
        return gui::AnyElement(gui::div()
                                   .padding_x(gui::px(8))
                                   .padding_y(gui::px(3))
                                   .whitespace_nowrap()
                                   .text_color(theme.color(ColorSlot::MutedForeground))
                                   .child(std::move(text)));
    };
    gui::Div body = gui::div();
    body.id(fmt::format("text-document-{}", tab.id))
        .key_context("PreviewPane")
        .flex_1()
        .min_h(gui::px(0))
        .size_full()
        .flex_col()
        .font_family("DejaVu Sans Mono");
    body.child(label(panels::display_safe_name(document->name)));
    body.child(gui::AnyElement(gui::div().flex_1().min_h(gui::px(0)).size_full().flex_col().child(
        ui_components::input::Editor(*view).read_only(true).bordered(false).render(window, cx.app()))));
    body.child(label("Read only"));
    // Escape closes the tab through the window's "escape", before the text view sees it (the
    // window's own key listener has already held it back while a notice or a prompt waits).
    return gui::AnyElement(std::move(body).on_key_down(
        [weak](const gui::KeyDownEvent& event, gui::DispatchContext& dispatch) {
            const gui::Modifiers& m = event.keystroke.modifiers;
            if (event.keystroke.key != "escape" || m.control || m.alt || m.shift || m.platform || m.function)
                return;
            auto strong = weak.upgrade();
            if (!strong || !dispatch.window() || !dispatch.app())
                return;
            // The event is stopped before the check for a held key. Auto-repeat is thus swallowed
            // here as well, and one long press runs the command once instead of closing tab after
            // tab.
            dispatch.stop_propagation();
            if (event.is_held)
                return;
            gui::Window& window = *dispatch.window();
            strong->update(*dispatch.app(), [&](Ostrel& self, gui::Context<Ostrel>& c) { run_command(self, "escape", window, c); });
        },
        gui::DispatchPhase::Capture));
}

} // namespace app::window
