/*
 * Keeps the state of a comparison tab and draws it. A new comparison, a step back and a refresh
 * all go through one reset to the loading state; the caller then does the actual loading and
 * reports the outcome with `loaded` or `failed`. Drawing only reads the state, showing the
 * controls and body that fit it, and passes clicks to the handlers, which are expected to change
 * the state.
 */
#include "app/chrome/comparison_view.hpp"

#include <fmt/format.h>

#include "gui/elements/div.hpp"
#include "gui/elements/uniform_list.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::chrome {

using gui::px;
using ui_components::theme::ColorSlot;
using ui_components::theme::Theme;

void ComparisonState::compare(RevisionPair next)
{
    // Must run before `pair` and `mode` are overwritten. Going from v1..v2 to v1..v3 pushes
    // v1..v2, as "from" is kept; going from v1..v2 to v3..v4 pushes nothing, and older entries
    // stay on the stack.
    if (mode == ComparisonMode::History && (next.from == pair.from || next.to == pair.to))
        back.push_back(pair);
    mode = ComparisonMode::History;
    pair = std::move(next);
    reload();
}

bool ComparisonState::go_back()
{
    if (back.empty())
        return false;
    pair = std::move(back.back());
    back.pop_back();
    reload();
    return true;
}

// Only resets; it starts no loading. The mode, the pair and the back stack are kept, while the old
// counts and parent are cleared so that no result of the previous diff outlives it.
void ComparisonState::reload()
{
    load = Load::Loading;
    error.clear();
    changes = 0;
    current = 0;
    parent_of_to.reset();
}

void ComparisonState::loaded(std::size_t change_count, std::optional<std::string> parent)
{
    load = Load::Loaded;
    changes = change_count;
    current = 0;
    parent_of_to = std::move(parent);
}

void ComparisonState::failed(std::string text)
{
    load = Load::Failed;
    error = std::move(text);
}

void ComparisonState::next_change()
{
    // With 3 changes, index 2 goes to 0. The test for changes also keeps the modulo from dividing
    // by zero.
    if (load == Load::Loaded && changes > 0)
        current = (current + 1) % changes;
}

void ComparisonState::previous_change()
{
    if (load == Load::Loaded && changes > 0)
        current = (current + changes - 1) % changes;
}

namespace {

gui::AnyElement button(const char* id, const char* label, const std::function<void(gui::Window&, gui::App&)>& action,
                       const Theme& theme)
{
    auto b = gui::div()
                 .id(id)
                 .role(gui::AccessibleRole::Button)
                 .aria_label(label)
                 .padding_x(px(12))
                 .padding_y(px(3))
                 .rounded(px(3))
                 .border()
                 .border_color(theme.color(ColorSlot::InputBorder))
                 .bg(theme.color(ColorSlot::SecondaryBackground))
                 .cursor_pointer()
                 .child(label);
    // An unset handler leaves the button drawn but without a click action, so an empty function is
    // never called.
    if (!action)
        return gui::AnyElement(std::move(b));
    return gui::AnyElement(std::move(b).on_click(
        [action](const gui::MouseUpEvent&, gui::Window& w, gui::App& a) { action(w, a); }));
}

} // namespace

gui::AnyElement render_comparison_view(const ComparisonState& state, std::optional<gui::AnyElement> from_input,
                                       std::optional<gui::AnyElement> to_input, const ComparisonHandlers& handlers,
                                       gui::Window& window, gui::App& app)
{
    (void)window;
    const Theme& theme = Theme::global(app);
    auto header = gui::h_flex().id("comparison-header").items_center().gap(px(8)).padding(px(6));
    if (state.mode == ComparisonMode::History) {
        header.child(gui::div().child("From"));
        // The inputs are moved into the header, and a missing one becomes an empty element so that
        // the row keeps its layout.
        header.child(gui::div().id("from-revision").flex_1().min_w(px(110)).child(
            from_input ? std::move(*from_input) : gui::AnyElement(gui::div())));
        header.child(gui::div().child("To"));
        header.child(gui::div().id("to-revision").flex_1().min_w(px(110)).child(
            to_input ? std::move(*to_input) : gui::AnyElement(gui::div())));
        header.child(button("compare", "Compare", handlers.compare, theme));
    }
    // Offered in every load state, so a failed comparison can be tried again.
    header.child(button("reload-diff", "Refresh", handlers.reload, theme));
    if (!state.back.empty())
        header.child(button("back-revision", "Back", handlers.back, theme));
    bool loaded = state.load == ComparisonState::Load::Loaded;
    if (loaded && state.parent_of_to)
        header.child(button("parent", "Parent commit", handlers.parent, theme));
    // A single change has nothing to step to, so the arrows and the counter need at least two.
    // `current` counts from zero and is shown from one: index 0 of 5 reads "1 / 5".
    if (loaded && state.changes > 1) {
        header.child(button("prev-change", "Previous", handlers.previous, theme));
        header.child(button("next-change", "Next", handlers.next, theme));
        header.child(gui::div().id("change-counter").child(fmt::format("{} / {}", state.current + 1, state.changes)));
    }
    auto view = gui::v_flex().id("comparison-view").size_full().child(std::move(header));
    auto muted = [&](const char* id, std::string text) {
        return gui::AnyElement(gui::div().id(id).padding(px(8)).text_color(theme.color(ColorSlot::MutedForeground)).child(std::move(text)));
    };
    switch (state.load) {
    case ComparisonState::Load::Loading:
        view.child(muted("comparison-status", "Loading comparison…"));
        break;
    case ComparisonState::Load::Failed:
        view.child(muted("comparison-status", state.error));
        break;
    case ComparisonState::Load::Loaded:
        if (state.changes == 0) {
            view.child(muted("comparison-status", "No differences."));
        } else {
            // The list's callback holds its own copy of the row function rather than a reference
            // to `handlers`, which belongs to the caller. Rows are requested by range, not all at
            // once, and an unset function gives no rows.
            auto rows = handlers.rows;
            view.child(gui::uniform_list("git-diff", state.changes,
                                         [rows](std::pair<std::size_t, std::size_t> range, gui::Window& w, gui::App& a) {
                                             return rows ? rows(range.first, range.second, w, a)
                                                         : std::vector<gui::AnyElement> {};
                                         })
                           .flex_1());
        }
        break;
    }
    return gui::AnyElement(std::move(view));
}

} // namespace app::chrome
