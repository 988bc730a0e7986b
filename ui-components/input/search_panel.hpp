// `SearchPanel<M>`: the find-and-replace bar of a searchable text area or code editor. It owns
// the query and replacement fields and the search over the host's text (ui-base/input/search),
// paints the matches into the host's highlight layer, steps through them, replaces one or all
// (one undo step each), and hands the focus back to the host when it closes. The `Editor`
// component creates one per editor and places it above the text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <vector>

#include "gui/action.hpp"
#include "gui/context.hpp"
#include "gui/element.hpp"
#include "gui/keymap.hpp"
#include "gui/subscription.hpp"
#include "ui-base/input/search.hpp"
#include "ui-base/input/state.hpp"

namespace ui_components::input {

// The panel's buttons from the keyboard: the case option, Replace and Replace All.
using ToggleCaseSensitivity = gui::UnitAction<"search::ToggleCaseSensitivity">;
using ReplaceOne = gui::UnitAction<"search::ReplaceOne">;
using ReplaceAll = gui::UnitAction<"search::ReplaceAll">;

// Registers the actions above and returns their keys in the panel's key context: Alt+C,
// Ctrl+Shift+1 and Ctrl+Alt+Enter.
std::vector<gui::KeyBinding> search_panel_key_bindings(gui::App& app);

template <typename M>
class SearchPanel {
public:
    using Host = ui_base::input::state::InputBaseState<M>;
    using Field = ui_base::input::state::TextInputState;
    using Cx = gui::Context<SearchPanel>;

    SearchPanel(gui::WeakEntity<Host> host, gui::Window& window, Cx& cx);

    // Opens with a query (the host's selection; empty: the last query) in find or replace mode.
    void open(ui_base::input::state::SearchMode mode, std::string query, gui::Window& window, Cx& cx);
    void close(gui::Window& window, Cx& cx);
    bool is_open() const { return m_open; }
    bool replace_mode() const { return m_replace_mode; }
    bool case_insensitive() const { return m_case_insensitive; }

    // Runs the search again from the query field and the host's text; with `anchor` the match
    // at or after it becomes current.
    void update_search(std::optional<::text::ByteCount> anchor, Cx& cx);
    void next_match(gui::Window& window, Cx& cx);
    void previous_match(gui::Window& window, Cx& cx);
    void replace_current(gui::Window& window, Cx& cx);
    void replace_all(gui::Window& window, Cx& cx);
    void toggle_replace_mode(gui::Window& window, Cx& cx);
    void toggle_case_sensitivity(gui::Window& window, Cx& cx);
    void switch_field(gui::Window& window, Cx& cx);

    const ui_base::input::find::InputSearch& search() const { return m_search; }
    std::optional<std::size_t> current() const { return m_current; }
    // "0/0", or the current match's number, "/" and the count ("10,000+" past the cap).
    std::string counter() const;
    const gui::Entity<Field>& query_field() const { return m_query; }
    const gui::Entity<Field>& replacement_field() const { return m_replacement; }

    gui::AnyElement render(gui::Window& window, Cx& cx);

private:
    bool replace_allowed(gui::App& app) const;
    void show_matches(gui::App& app);
    void select_current(gui::Window& window, gui::App& app);

    gui::WeakEntity<Host> m_host;
    gui::Entity<Field> m_query;
    gui::Entity<Field> m_replacement;
    ui_base::input::find::InputSearch m_search;
    std::optional<std::size_t> m_current;
    bool m_open { false };
    bool m_replace_mode { false };
    bool m_case_insensitive { true };
    bool m_updating { false };
    gui::Subscription m_query_changes;
};

} // namespace ui_components::input
