/*
 * Draws the packed toolbar as gui elements and builds the parts of the toolbar customiser. For the
 * row, the input is packed into placed items, and each button, menu trigger and presentation
 * switch becomes a view entity kept between frames, marked for drawing again only when the facts
 * it is drawn from differ. Clicks change no toolbar state directly: they call the handlers passed
 * in, and menu clicks first look up their window by id. The customiser reads a const editor and
 * sends each edit to the edit handler as a function to apply. A separate cache turns a key map and
 * context stack into keystrokes per action id.
 */
#include "app/chrome/toolbar_view.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

#include "gui/app.hpp"
#include "gui/context.hpp"
#include "gui/elements/anchored.hpp"
#include "gui/elements/canvas.hpp"
#include "gui/elements/div.hpp"
#include "gui/window.hpp"
#include "ui-base/root/render_state.hpp"
#include "ui-components/button/button.hpp"
#include "ui-components/codicons.hpp"
#include "ui-components/menu/context_menu.hpp"
#include "ui-components/menu/dropdown_menu.hpp"
#include "ui-components/mnemonic/mnemonic_label.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::chrome {

using gui::AnyElement;
using gui::px;
using ui_components::Button;
using ui_components::menu::DropdownMenuPopover;
using ui_components::menu::MenuClick;
using ui_components::menu::MenuHost;
using ui_components::menu::PopupMenu;
using ui_components::menu::PopupMenuItem;
using ui_components::theme::ColorSlot;
using ui_components::theme::Theme;

// Builds the table only when the key map version or the context stack has changed. The two lookup
// functions are not part of that test, so a caller must keep passing ones that give the same
// answers. The result refers to the member table, whose contents are replaced at the next rebuild.
const std::unordered_map<std::string, std::vector<gui::Keystroke>>& ToolbarBindingTable::get(
    const gui::Keymap& keymap, const std::vector<gui::KeyContext>& stack, const CommandOf& command_of,
    const CommandOf& editor_action_of)
{
    // The version is empty before the first build, so the first call gets past this test even with
    // an empty stack.
    if (m_version && *m_version == keymap.version() && m_stack == stack)
        return m_table;
    m_version = keymap.version();
    m_stack = stack;
    m_table.clear();
    // Counts rebuilds, not calls: a call answered from the cache returns before this.
    ++m_builds;
    auto bindings = keymap.bindings();
    // From the last binding to the first, so that the one defined last wins.
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
        // An action without an id has no place in the table. As the walk runs backwards, an id
        // already present came from a later definition: if one id is bound first to Ctrl+C and
        // then to Ctrl+Insert, Ctrl+Insert is stored and Ctrl+C is skipped here.
        const std::string* id = command_of(it->action);
        if (!id || m_table.contains(*id))
            continue;
        // A binding without a predicate applies in every context. The test comes before the
        // insertion so that a later binding meant for another context does not take the id from an
        // earlier one that does match the stack.
        if (it->predicate && !it->predicate->matches(stack))
            continue;
        m_table.emplace(*id, it->keystrokes);
    }
    if (editor_action_of) {
        // The editor's actions are gathered in a map of their own, so that the last definition
        // wins among them alone. Checking against the main table instead would let a command's
        // binding keep the editor's out. Predicates are not tested in this pass.
        std::unordered_map<std::string, std::vector<gui::Keystroke>> editor;
        for (auto it = bindings.rbegin(); it != bindings.rend(); ++it)
            if (const std::string* id = editor_action_of(it->action); id && !editor.contains(*id))
                editor.emplace(*id, it->keystrokes);
        // Replaces what the first pass stored: where both passes know an id, the editor's
        // keystrokes are the ones shown.
        for (auto& [id, keystrokes] : editor)
            m_table.insert_or_assign(id, std::move(keystrokes));
    }
    return m_table;
}

// The span points into a static array, so it stays valid after the call. Its order is the order of
// the menu entries and of the customiser's mode chips.
std::span<const DisplayChoice> toolbar_display_choices()
{
    static constexpr std::array<DisplayChoice, 5> choices { {
        { Display::Icons, "Icons only" },
        { Display::IconsAndText, "Labels beside icons" },
        { Display::LabelsBelow, "Labels below icons" },
        { Display::Text, "Text only" },
        { Display::Hidden, "Hide toolbar" },
    } };
    return choices;
}

PackedToolbar packed_toolbar(const ToolbarViewInput& input, const ToolbarActionSource& source)
{
    // A static empty map gives the reference below something lasting to bind to when the input has
    // no layouts; every context then gets its built-in layout.
    static const ToolbarLayouts none;
    const ToolbarLayouts& layouts = input.layouts ? *input.layouts : none;
    std::vector<std::string> items = compose_toolbar_items(layouts, input.context);
    float available = toolbar_available_width(input.content_width, input.client_decorations, input.update_button,
                                              input.context, input.display);
    // While an overlay is open every action is drawn disabled.
    ToolbarActionSource shown = source;
    // Only the lookup is wrapped; an empty function stays empty. Capturing the source by reference
    // is enough because the wrapper is used no longer than the packing call below.
    if (input.overlay_open && source.action)
        shown.action = [&source](std::string_view id) {
            // An id the source does not know still gives no info, so the same items are left out
            // as without the overlay; only the enabled flag changes.
            auto info = source.action(id);
            if (info)
                info->enabled = false;
            return info;
        };
    // The flag says whether the map has a list of its own for this context. An empty list counts,
    // since the key is what is tested.
    return pack_toolbar(items, input.context, layouts.contains(input.context), input.display, available, shown);
}

namespace {

// The theme colours an item is drawn with, resolved to values. They are compared as part of an
// item's facts, so a change of theme makes the kept items draw again.
struct Look {
    gui::Hsla text;
    gui::Hsla hover;
    gui::Hsla hint;
    bool operator==(const Look&) const = default;
};

Look look_of(const gui::App& app)
{
    const Theme& theme = Theme::global(app);
    return { theme.color(ColorSlot::Foreground), theme.color(ColorSlot::SelectionBackground),
             ui_components::mnemonic_hint_color(theme.color(ColorSlot::Background), theme.is_dark()) };
}

using RunFn = std::function<void(const std::string& id, gui::Window&, gui::App&)>;

// Menu entries for a list of actions; a separator entry becomes a menu separator.
PopupMenu add_entries(PopupMenu menu, const std::vector<ToolbarEntry>& entries, const RunFn& run, gui::WindowId window_id)
{
    // Each builder call consumes the menu, so its result is assigned back before the next entry is
    // added.
    for (const ToolbarEntry& entry : entries) {
        if (entry.separator) {
            menu = PopupMenu(std::move(menu).separator());
            continue;
        }
        // The click handler outlives this loop and may outlive the entry list, so it holds its own
        // copy of the id.
        std::string id = entry.id;
        menu = PopupMenu(std::move(menu).item(PopupMenuItem::item(entry.tooltip)
                                        .set_disabled(!entry.enabled)
                                        .on_click([run, id, window_id](const MenuClick&, MenuHost&, gui::App& app) {
                                            // The handler keeps the window's id, not a reference.
                                            // The window is looked up at the moment of the click,
                                            // and nothing runs if it has closed by then.
                                            if (gui::Window* window = app.window(window_id); window && run)
                                                run(id, *window, app);
                                        })));
    }
    return menu;
}

AnyElement label_text(const std::string& label, Display display)
{
    gui::Div text = gui::div();
    // A flex item does not normally shrink below the width of its text; the minimum of 0 allows
    // it, so a long label is cut off instead of pushing past the button's fixed width.
    text.truncate().whitespace_nowrap().min_w(px(0));
    if (display == Display::LabelsBelow)
        text.text_size(px(11)).line_height(px(14));
    else
        text.text_size(px(12));
    return AnyElement(std::move(text).child(std::string_view(label)));
}

// Builds one action's button inside a holder. The holder carries the dimming and is the positioned
// box that the binding badge is placed against; the width comes from the packing and the height
// from the metrics, so the row matches what was measured.
AnyElement action_button(const PlacedItem& item, const ToolbarViewInput& input, const ToolbarMetrics& metrics,
                         const Look& look, const std::string& binding, const RunFn& run, gui::Window& window,
                         gui::App& app)
{
    const bool enabled = item.action.enabled;
    std::vector<AnyElement> content;
    // Two independent tests give the four visible modes: icons only takes the first, text only
    // takes the second, and both label modes take both, icon first.
    if (input.display != Display::Text)
        content.push_back(ui_components::codicon_icon(toolbar_icon_name(item.action.id), window, app));
    if (input.display != Display::Icons)
        content.push_back(label_text(item.label, input.display));
    std::string id = item.action.id;
    // The button is identified by its place in the composed list. The click handler tests the
    // enabled flag as well as the button's own disabled state, so a click that still reaches it
    // runs nothing.
    Button button = Button(gui::ElementId("toolbar-button", static_cast<std::int64_t>(item.index)))
                        .ghost()
                        .size(ui_components::ComponentSize::custom(0)) // no padding of its own: the width is ours
                        .tooltip(item.action.tooltip)
                        .accessible_label(item.action.tooltip)
                        .disabled(!enabled)
                        .children(std::move(content))
                        .on_click([run, id, enabled](gui::Window& w, gui::App& a) {
                            if (run && enabled)
                                run(id, w, a);
                        })
                        .min_w(px(0))
                        .w(px(item.width))
                        .h(px(metrics.button_height))
                        .flex_shrink_0()
                        .padding(px(0))
                        .gap(px(input.display == Display::LabelsBelow ? 1 : 4))
                        .rounded(ui_components::ButtonRounded { ui_components::ButtonRounded::Kind::Custom, 5 });
    // The icon was added before the label, so a column puts the label underneath.
    if (input.display == Display::LabelsBelow)
        button.style().flex_direction = gui::FlexDirection::Column;
    gui::Div holder = gui::div();
    holder.id(gui::ElementId("toolbar-action", static_cast<std::int64_t>(item.index))).relative().flex_shrink_0().text_color(look.text);
    if (!enabled)
        holder.opacity(0.38f);
    holder.child(std::move(button).render(window, app));
    // The binding badge under the button while Alt is held: it reaches below the row, so it is
    // drawn after the window's other parts, over the tab bar rather than under it.
    if (input.alt_held && !binding.empty())
        holder.child(AnyElement(gui::deferred(AnyElement(gui::div()
                                    .id(gui::ElementId("toolbar-badge", static_cast<std::int64_t>(item.index)))
                                    .absolute()
                                    .top(px(metrics.badge_offset))
                                    .left(px(0))
                                    .padding_x(px(4))
                                    .rounded(px(3))
                                    .bg(look.hint)
                                    .text_size(px(10))
                                    .line_height(px(15))
                                    .text_center()
                                    .whitespace_nowrap()
                                    .child(std::string_view(binding))))));
    return AnyElement(std::move(holder));
}

AnyElement menu_trigger(gui::ElementId id, std::string_view glyph, std::string tooltip, float width, float height,
                        bool enabled, const std::vector<ToolbarEntry>& entries, std::function<PopupMenu(PopupMenu)> tail,
                        const RunFn& run, gui::Window& window, gui::App& app)
{
    // The same text serves as tooltip and accessible name, because the trigger shows only a glyph.
    Button trigger = Button(gui::ElementId(id, "button"))
                         .ghost()
                         .size(ui_components::ComponentSize::custom(0))
                         .tooltip(tooltip)
                         .accessible_label(tooltip)
                         .disabled(!enabled)
                         .child(ui_components::codicon_icon(glyph, window, app))
                         .min_w(px(0))
                         .w(px(width))
                         .h(px(height))
                         .flex_shrink_0()
                         .padding(px(0));
    gui::Div holder = gui::div();
    holder.id(id).flex_shrink_0();
    // A disabled trigger is drawn without a popover around it, so there is no menu that could
    // open.
    if (!enabled) {
        holder.opacity(0.38f).child(std::move(trigger).render(window, app));
        return AnyElement(std::move(holder));
    }
    // The menu is built later, when the caller's list may be gone. The shared pointer keeps one
    // copy alive for the builder, however often the closure itself is copied.
    auto shared = std::make_shared<std::vector<ToolbarEntry>>(entries);
    gui::WindowId window_id = window.id();
    // The popover's id is derived from the trigger's own id, so several triggers in one row keep
    // separate menus.
    auto dropdown = DropdownMenuPopover(gui::ElementId("dropdown-menu:" + id.text()), std::move(trigger),
                                        [shared, tail, run, window_id](PopupMenu menu, gui::Window&, gui::Context<PopupMenu>&) {
                                            menu = add_entries(std::move(menu), *shared, run, window_id);
                                            // The tail appends further entries after the list; an
                                            // empty function leaves the menu as it is.
                                            return tail ? tail(std::move(menu)) : std::move(menu);
                                        });
    holder.child(std::move(dropdown).render(window, app));
    return AnyElement(std::move(holder));
}

// A 16 × 16 picture of a panel presentation, painted as a few bars: two columns of names,
// a grid, full rows, three tall strips.
AnyElement presentation_glyph(std::size_t presentation, gui::Hsla color)
{
    // The index and colour are captured by value, since painting happens after this function has
    // returned.
    auto glyph = gui::canvas([presentation, color](gui::Bounds<gui::Pixels> b, gui::Window& window, gui::App&) {
        // Takes coordinates inside the 16 px square and adds the origin of the canvas, because
        // quads are painted in window coordinates.
        auto bar = [&](float x, float y, float w, float h) {
            window.paint_quad(gui::Quad { .bounds = { { b.origin.x + px(x), b.origin.y + px(y) }, { px(w), px(h) } },
                                          .background = gui::Fill(color),
                                          .corner_radii = gui::Corners<gui::Pixels>::all(px(1)) });
        };
        switch (presentation) {
        // Columns start at 2 and 8.5 and are 5.5 wide, so the second ends at 14. Rows start at 2,
        // 5.2, 8.4 and 11.6 and are 2 high, ending at 13.6, which leaves a margin of about 2 px
        // all round.
        case 0:
            for (int c = 0; c < 2; ++c)
                for (int r = 0; r < 4; ++r)
                    bar(2 + c * 6.5f, 2 + r * 3.2f, 5.5f, 2);
            break;
        case 1:
            // The remainder picks the column and the integer quotient the row: 0 and 1 are the top
            // pair, 2 and 3 the bottom one. Bar 3 starts at 8.5, 8.5 and ends at 14, 14.
            for (int i = 0; i < 4; ++i)
                bar(2 + (i % 2) * 6.5f, 2 + (i / 2) * 6.5f, 5.5f, 5.5f);
            break;
        case 2:
            for (int r = 0; r < 4; ++r)
                bar(2, 2 + r * 3.2f, 12, 2);
            break;
        // Index 3 and anything above it come here. The bars start at 2, 6.3 and 10.6 and are 3.3
        // wide, so the last ends at 13.9.
        default:
            for (int c = 0; c < 3; ++c)
                bar(2 + c * 4.3f, 2, 3.3f, 12);
            break;
        }
    });
    return AnyElement(std::move(glyph).w(px(16)).h(px(16)).flex_shrink_0());
}

AnyElement presentation_switch(const ToolbarViewInput& input, const ToolbarMetrics& metrics, const Look& look,
                               const ToolbarHandlers& handlers)
{
    // The position in both arrays is the presentation number. The same number selects the glyph
    // and is passed to the handler, so a reordering has to be made in all of these places
    // together.
    static constexpr std::array<std::string_view, 4> labels { "Brief", "Icons", "Details", "Columns" };
    static constexpr std::array<std::string_view, 4> tooltips { "Brief", "Large icons", "Details", "Columns" };
    gui::Div row = gui::h_flex();
    row.id("toolbar-presentation")
        .flex_shrink_0()
        .w(px(metrics.switch_width))
        .h(px(metrics.switch_height))
        .items_center()
        .padding(px(2))
        .rounded(px(14))
        .border(px(1))
        .border_color(look.text.opacity(0.19f));
    if (input.overlay_open)
        row.opacity(0.38f);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // Labels below stacks glyph over text; the other modes set them side by side.
        gui::Div segment = input.display == Display::LabelsBelow ? gui::v_flex() : gui::h_flex();
        segment.id(gui::ElementId("toolbar-view", static_cast<std::int64_t>(i)))
            .flex_1()
            .h_full()
            .items_center()
            .justify_center()
            .gap(px(4))
            .rounded(px(11));
        // These builder calls give back a new div instead of changing the segment in place, so the
        // result is moved out and then back into the variable.
        gui::Div labelled = std::move(segment).role(gui::AccessibleRole::Button).aria_label(std::string(tooltips[i]));
        segment = std::move(labelled);
        // The current presentation keeps its stronger fill and gets no hover colour. A number past
        // the last label would highlight no segment.
        if (i == input.presentation)
            segment.bg(look.text.opacity(0.17f));
        else if (!input.overlay_open)
            segment.hover(gui::div().bg(look.text.opacity(0.09f)).style());
        if (input.display != Display::Text)
            segment.child(presentation_glyph(i, look.text));
        // In the mode with labels beside icons the switch still shows only glyphs; text appears
        // for labels below and for text only.
        if (input.display == Display::LabelsBelow || input.display == Display::Text)
            segment.child(AnyElement(gui::div().text_size(px(11)).line_height(px(14)).child(labels[i])));
        // With an overlay open no click handler is attached at all, so the dimmed switch cannot
        // change the presentation.
        if (!input.overlay_open) {
            segment.cursor_pointer();
            auto set = handlers.set_presentation;
            gui::Div clickable = std::move(segment).on_click([set, i](const gui::MouseUpEvent&, gui::Window& w, gui::App& a) {
                if (set)
                    set(i, w, a);
            });
            segment = std::move(clickable);
        }
        row.child(AnyElement(std::move(segment)));
    }
    return AnyElement(std::move(row));
}

// "Customize Toolbar…" and the five display modes, the current one checked.
std::function<PopupMenu(PopupMenu)> settings_entries(Display current, const ToolbarHandlers& handlers,
                                                     gui::WindowId window_id)
{
    // The handlers are copied out because the returned function is called when a menu opens, after
    // the caller's reference may have ended. It appends to whatever menu it is given, which lets
    // the overflow menu and the right-click menu share it.
    auto run = handlers.run;
    auto set_display = handlers.set_display;
    return [current, run, set_display, window_id](PopupMenu menu) {
        menu = PopupMenu(std::move(menu).item(PopupMenuItem::item("Customize Toolbar\u2026")
                                        .on_click([run, window_id](const MenuClick&, MenuHost&, gui::App& app) {
                                            // Customising goes through the same run handler as
                                            // every other action, under its own id.
                                            if (gui::Window* window = app.window(window_id); window && run)
                                                run("customize-toolbar", *window, app);
                                        })));
        for (const DisplayChoice& choice : toolbar_display_choices()) {
            // Copied by value for the click handler, which runs long after this loop.
            Display display = choice.display;
            menu = PopupMenu(std::move(menu).item(PopupMenuItem::item(std::string(choice.label))
                                            .set_checked(display == current)
                                            .on_click([set_display, display, window_id](const MenuClick&, MenuHost&, gui::App& app) {
                                                if (gui::Window* window = app.window(window_id); window && set_display)
                                                    set_display(display, *window, app);
                                            })));
        }
        return menu;
    };
}

// ---- the row's items as views of their own ----

// What an item of the row is drawn from. The pointer moving from one button to the next
// redraws those two items; the others keep their last output until what they show changes
// (a cursor step that disables one action redraws that one).
struct ItemFacts {
    PlacedItem item;
    // The glyph and the height are filled in only for menu triggers. An action's icon follows from
    // its id and its height from the display mode, and both of those are already compared.
    std::string glyph;
    float height { 0 };
    // Stands in for the tail function, which cannot be compared, so a trigger with extra entries
    // never equals one without.
    bool menu_tail { false };
    Display display { Display::Icons };
    bool alt_held { false };
    bool overlay_open { false };
    // Used by the presentation switch alone; other items leave it at 0.
    std::size_t presentation { 0 };
    Look look;
    bool operator==(const ItemFacts&) const = default;
};

// The items that rendered in a frame (the frame count while it was drawn).
struct ItemRenders {
    std::uint64_t frame { 0 };
    std::vector<std::string> names;
};

// One item. The row's render hands it what to build on every render of the row (closures
// are not compared: they do the same for the same facts) and marks it for this frame only
// when its facts changed.
class ToolbarItemView {
public:
    using Build = std::function<AnyElement(gui::Window&, gui::App&)>;
    // The text of the element's id, which is what the render record lists.
    std::string name;
    ItemFacts facts;
    // Empty until the first update, which is how a new view is told from one already set up.
    Build build;
    AnyElement render(gui::Window& window, gui::Context<ToolbarItemView>& cx)
    {
        ItemRenders& renders = window.window_state<ItemRenders>();
        // The first item to render in a frame clears the names of the frame before. If no item
        // renders, nothing is cleared and the old frame number stays, which a reader of the record
        // must check.
        if (renders.frame != window.frame_count()) {
            renders.frame = window.frame_count();
            renders.names.clear();
        }
        renders.names.push_back(name);
        return build ? build(window, cx.app()) : AnyElement(gui::div());
    }
};

// What the window keeps for one item between frames. Holding the entity handle keeps the view, and
// the facts it was last drawn from, alive.
struct KeptItem {
    gui::Entity<ToolbarItemView> view;
};

// The common path for everything kept in the row: find or create the view for this id, store the
// new facts and build function, and mark the view only if the facts differ. Whatever a build
// function draws from must therefore be covered by the facts, or a change to it will not show.
AnyElement item_view(const gui::ElementId& id, ItemFacts facts, ToolbarItemView::Build build, gui::Window& window,
                     gui::App& app)
{
    // The inner function runs only when the window has no state for this id yet; later frames get
    // the same view back.
    gui::Entity<ToolbarItemView> view = ui_base::render_state<KeptItem>(window, id, "toolbar-item", [&] {
        return KeptItem { app.new_entity<ToolbarItemView>([&](auto&) { return ToolbarItemView { id.text(), {}, {} }; }) };
    })->view;
    bool changed = view.update(app, [&](ToolbarItemView& v, gui::Context<ToolbarItemView>&) {
        // The comparison has to come before the moves below, which overwrite the old facts. The
        // test for an empty build function makes a new view draw even if its facts happen to equal
        // the defaults.
        bool differs = !v.build || !(v.facts == facts);
        v.facts = std::move(facts);
        // Replaced even when the facts are equal, so the next draw, whatever causes it, uses the
        // latest closures.
        v.build = std::move(build);
        return differs;
    });
    if (changed)
        window.render_view_in_frame(view.id());
    return gui::child_element(gui::AnyView(view));
}

// Wraps an action button as a kept view. The id uses the place in the list, not the action, so
// when another action moves into that place the same view is reused and redraws because its facts
// differ.
AnyElement action_item(const PlacedItem& item, const ToolbarViewInput& input, const ToolbarMetrics& metrics,
                       const Look& look, const RunFn& run, gui::Window& window, gui::App& app)
{
    ItemFacts facts;
    facts.item = item;
    facts.display = input.display;
    // Alt shows a badge only where there is a binding.
    facts.alt_held = input.alt_held && !item.action.binding.empty();
    facts.look = look;
    // The closure is kept beyond this call, so it gets a small input of its own with just the two
    // fields the button reads, leaving the caller's pointers out. If the button comes to read
    // another field, that field must be copied here and added to the facts.
    ToolbarViewInput shown;
    shown.display = input.display;
    shown.alt_held = input.alt_held;
    return item_view(gui::ElementId("toolbar-action", static_cast<std::int64_t>(item.index)), std::move(facts),
                     [item, shown, metrics, look, run](gui::Window& w, gui::App& a) {
                         return action_button(item, shown, metrics, look, item.action.binding, run, w, a);
                     },
                     window, app);
}

// Wraps a drop-down trigger as a kept view. It has no placed item of its own, so its id, tooltip,
// width and entries are stored in the item part of the facts, where the existing comparison covers
// them.
AnyElement trigger_item(gui::ElementId id, std::string_view glyph, std::string tooltip, float width, float height,
                        bool enabled, std::vector<ToolbarEntry> entries, std::function<PopupMenu(PopupMenu)> tail,
                        bool menu_tail, Display display, const RunFn& run, gui::Window& window, gui::App& app)
{
    ItemFacts facts;
    // The tooltip and the entries are copied into the facts first, because the build function
    // below takes the originals by move.
    facts.item.action = { id.text(), tooltip, enabled, false };
    facts.item.width = width;
    facts.item.alternatives = entries;
    facts.glyph = std::string(glyph);
    facts.height = height;
    facts.menu_tail = menu_tail;
    facts.display = display;
    // The button and its glyph take the theme's colours when they are built.
    facts.look = look_of(app);
    // Everything is captured by value and the glyph becomes a string, since the view may be drawn
    // again in a later frame without a new call here.
    ToolbarItemView::Build build = [id, glyph = std::string(glyph), tooltip = std::move(tooltip), width, height, enabled,
                                    entries = std::move(entries), tail = std::move(tail), run](gui::Window& w, gui::App& a) {
        return menu_trigger(id, glyph, tooltip, width, height, enabled, entries, tail, run, w, a);
    };
    return item_view(id, std::move(facts), std::move(build), window, app);
}

AnyElement switch_item(const ToolbarViewInput& input, const ToolbarMetrics& metrics, const Look& look,
                       const ToolbarHandlers& handlers, gui::Window& window, gui::App& app)
{
    ItemFacts facts;
    facts.display = input.display;
    facts.overlay_open = input.overlay_open;
    facts.presentation = input.presentation;
    facts.look = look;
    // As with the action button, only the fields that the switch reads are copied, and the same
    // three are in the facts. The handlers are captured but not compared.
    ToolbarViewInput shown;
    shown.display = input.display;
    shown.overlay_open = input.overlay_open;
    shown.presentation = input.presentation;
    return item_view(gui::ElementId("toolbar-presentation"), std::move(facts),
                     [shown, metrics, look, handlers](gui::Window&, gui::App&) {
                         return presentation_switch(shown, metrics, look, handlers);
                     },
                     window, app);
}

} // namespace

std::vector<std::string> toolbar_items_rendered(gui::Window& window)
{
    // If the items rendered while the count was 41, the count is 42 once that frame is done, and
    // the names are returned. After one more frame in which no item rendered it is 43, and the
    // answer is empty, although the old names are still stored.
    const ItemRenders& renders = window.window_state<ItemRenders>();
    // A frame counts itself once it is drawn.
    if (renders.frame + 1 != window.frame_count())
        return {};
    return renders.names;
}

// Builds the whole row: the packed items in order, then the presentation switch where the context
// has one, then the overflow trigger, all inside a right-click menu. It runs on every render of
// the row; the kept item views decide what is really drawn again.
AnyElement render_context_toolbar(const ToolbarViewInput& input, const ToolbarActionSource& source,
                                  const ToolbarHandlers& handlers, gui::Window& window, gui::App& app)
{
    // A hidden toolbar still gives an element, empty and with an id of its own, so the caller has
    // something to place.
    if (input.display == Display::Hidden)
        return AnyElement(gui::div().id("context-toolbar-hidden"));
    const ToolbarMetrics metrics = toolbar_metrics(input.display);
    const Look look = look_of(app);
    // Declared outside the conditional so that the reference below stays valid for the whole
    // function. A packing supplied by the caller is used without copying, and only without one is
    // it worked out here.
    PackedToolbar computed;
    const PackedToolbar& packed = input.packed ? *input.packed : (computed = packed_toolbar(input, source));
    gui::Div row = gui::h_flex();
    row.id("context-toolbar")
        .w_full()
        .min_w(px(0))
        .flex_shrink_0()
        .h(px(metrics.row_height))
        .items_center()
        .gap(px(2))
        .padding_x(px(8))
        .text_color(look.text)
        .text_size(px(12))
        .font_weight(gui::FontWeight::normal());
    for (const PlacedItem& item : packed.row) {
        switch (item.kind) {
        case PlacedItem::Kind::FlexibleSpace:
            // Takes up the free width, pushing the items after it to the right, but keeps at least
            // 8 px when the row is full.
            row.child(AnyElement(gui::div().flex_grow().min_w(px(8))));
            break;
        case PlacedItem::Kind::Separator:
            row.child(AnyElement(gui::div().w(px(1)).h(px(metrics.separator_height)).margin_x(px(5)).flex_shrink_0().bg(look.hint)));
            break;
        case PlacedItem::Kind::Button: {
            // This item is a menu in itself, not a button with a menu beside it. Its entries come
            // straight from the catalogue's alternatives and are looked up here, so ids the source
            // does not know are left out, and an open overlay disables the entries as well.
            if (item.action.id == "presentation") {
                std::vector<ToolbarEntry> views;
                for (std::string_view alt : action_alternatives("presentation"))
                    if (auto info = source.action ? source.action(alt) : std::nullopt)
                        views.push_back({ std::string(alt), toolbar_tooltip(info->title, info->binding),
                                          info->enabled && !input.overlay_open, false });
                std::string_view glyph = input.display == Display::LabelsBelow ? "layout" : "layout-dashboard";
                row.child(trigger_item(gui::ElementId("presentation", static_cast<std::int64_t>(item.index)), glyph,
                                       "Switch presentation", item.width, metrics.button_height, item.action.enabled,
                                       std::move(views), {}, false, input.display, handlers.run, window, app));
                break;
            }
            row.child(action_item(item, input, metrics, look, handlers.run, window, app));
            // The narrow arrow beside the button takes the button's enabled state, so the group
            // cannot be opened while its first action is disabled.
            if (!item.alternatives.empty())
                row.child(trigger_item(gui::ElementId("toolbar-more", static_cast<std::int64_t>(item.index)), "chevron-down",
                                       "More actions", 17, 25, item.action.enabled, item.alternatives, {}, false,
                                       input.display, handlers.run, window, app));
            break;
        }
        }
    }
    // The available width is worked out from the same context and already leaves room for the
    // switch, so this condition and that calculation have to stay in step.
    if (shows_presentation_switch(input.context))
        row.child(switch_item(input, metrics, look, handlers, window, app));
    // Taken as a plain flag because the menu is built later. The separator is added only when
    // overflowing actions stand above the settings.
    bool overflow = !packed.overflow.empty();
    // Shown and enabled even when nothing overflows or an overlay is open, because it also leads
    // to the toolbar settings. The check mark on the current mode stays right because the display
    // mode is among the facts compared.
    row.child(trigger_item(gui::ElementId("toolbar-overflow"), "ellipsis-vertical", "More actions and toolbar settings",
                           28, metrics.button_height, true, packed.overflow,
                           [overflow, tail = settings_entries(input.display, handlers, window.id())](PopupMenu menu) {
                               if (overflow)
                                   menu = PopupMenu(std::move(menu).separator());
                               return tail(std::move(menu));
                           },
                           true, input.display, handlers.run, window, app));
    // A right click anywhere on the row: "Customize Toolbar…" and the display modes.
    auto entries = settings_entries(input.display, handlers, window.id());
    return AnyElement(ui_components::menu::ContextMenu("toolbar-context-menu", AnyElement(std::move(row)))
                          .menu([entries](PopupMenu menu, gui::Window&, gui::Context<PopupMenu>&) { return entries(std::move(menu)); }));
}

namespace {

// A chip of the customiser: a bordered, rounded button whose label is a mnemonic label.
// What follows the pointer while a chip or a choice is dragged: a chip with its glyph.
struct ToolbarChipPreview {
    std::string label;
    std::string glyph;
    AnyElement render(gui::Window& window, gui::Context<ToolbarChipPreview>& cx)
    {
        // The theme is read at render time, not when the drag starts.
        const Theme& theme = Theme::global(cx.app());
        return AnyElement(gui::h_flex()
                              .items_center()
                              .gap(px(4))
                              .padding_x(px(8))
                              .padding_y(px(4))
                              .rounded(px(6))
                              .border(px(1))
                              .border_color(theme.color(ColorSlot::PrimaryBackground))
                              .bg(theme.color(ColorSlot::PopoverBackground))
                              .text_color(theme.color(ColorSlot::PopoverForeground))
                              .text_size(px(13))
                              .child(ui_components::codicon_icon(glyph, window, cx.app()))
                              .child(std::string_view(label)));
    }
};

// Returns the function that creates the preview entity once a drag begins. The label and the glyph
// name are stored as strings, because the drag can start long after the id passed in has gone; the
// payload and the position are not needed.
auto chip_preview(std::string label, std::string_view id)
{
    return [label = std::move(label), glyph = std::string(toolbar_icon_name(id))](const ToolbarDrag&, gui::Point<gui::Pixels>,
                                                                                   gui::Window&, gui::App& app) {
        return app.new_entity<ToolbarChipPreview>([&](auto&) { return ToolbarChipPreview { label, glyph }; });
    };
}

gui::Div chip(gui::ElementId id, const std::string& label, bool selected, ui_components::MnemonicRegistry* mnemonics,
                std::function<void(gui::Window&, gui::App&)> click, const gui::App& app,
                std::optional<AnyElement> icon = std::nullopt, bool removable = false, bool cursor = false)
{
    const Theme& theme = Theme::global(app);
    // The mnemonic and the click on the box both run this one function, so the keyboard and the
    // pointer do the same thing.
    auto shared = std::make_shared<std::function<void(gui::Window&, gui::App&)>>(std::move(click));
    gui::Div box = gui::h_flex();
    // With an icon the plain chip has 8 px of padding and a 1 px border, and the cursor chip has 7
    // and 2, so both take 9 px on each side. Without an icon the sums are 12 + 1 and 11 + 2, both
    // 13. A change to one number needs its partner changed too.
    box.id(std::move(id))
        .items_center()
        .gap(px(4))
        .flex_shrink_0()
        // The cursor's thicker border takes its place from the padding, so chips stay put.
        .padding_x(px((icon ? 8 : 12) - (cursor ? 1 : 0)))
        .padding_y(px((icon ? 4 : 3) - (cursor ? 1 : 0)))
        .rounded(px(icon ? 6 : 3))
        .border(px(cursor ? 2 : 1))
        .border_color(selected || cursor ? theme.color(ColorSlot::PrimaryBackground)
                                         : ui_components::mnemonic_hint_color(theme.color(ColorSlot::Background), theme.is_dark()))
        .cursor_pointer();
    if (selected)
        box.bg(theme.color(ColorSlot::SelectionBackground));
    box.hover(gui::div().bg(theme.color(ColorSlot::SelectionBackground)).style());
    if (icon)
        box.child(std::move(*icon));
    box.child(ui_components::mnemonic_label(mnemonics, label, [shared](gui::Window& w, gui::App& a) { (*shared)(w, a); }));
    // The cross is only a sign. It has no handler of its own, as a click anywhere on the chip does
    // the same.
    if (removable)
        box.child(AnyElement(gui::div().text_color(theme.color(ColorSlot::MutedForeground)).child(std::string_view("\u00D7"))));
    gui::Div clickable = std::move(box).role(gui::AccessibleRole::Button).aria_label(label);
    return std::move(clickable).on_click([shared](const gui::MouseUpEvent&, gui::Window& w, gui::App& a) { (*shared)(w, a); });
}

} // namespace

// Returns the parts from top to bottom: modes, scope, help line, strip, filter field and choices.
// The caller lays them out, and the highlight follows the cursor passed in with the keys.
std::vector<AnyElement> render_toolbar_customiser(const ToolbarEditor& editor, const std::vector<ToolbarChoice>& choices,
                                                  const std::function<std::optional<std::string>(std::string_view)>& titles,
                                                  AnyElement filter_input, ui_components::MnemonicRegistry* mnemonics,
                                                  const ToolbarCustomiserHandlers& handlers, const ToolbarCustomiserKeys& keys,
                                                  gui::Window& window, gui::App& app)
{
    using Area = CustomiserCursor::Area;
    const Theme& theme = Theme::global(app);
    auto edit = handlers.edit;
    // Turns a change to the editor into a click handler. The change is applied to whichever editor
    // the edit handler supplies at that moment, not to the const one being drawn, and an empty
    // handler makes every control do nothing.
    auto on = [edit](std::function<void(ToolbarEditor&)> change) {
        return [edit, change](gui::Window& w, gui::App& a) {
            if (edit)
                edit(change, w, a);
        };
    };
    std::vector<AnyElement> out;

    gui::Div modes = gui::h_flex();
    modes.id("toolbar-modes").gap(px(4)).flex_wrap();
    std::int64_t mode_index = 0;
    for (const DisplayChoice& choice : toolbar_display_choices()) {
        Display display = choice.display;
        modes.child(AnyElement(chip(gui::ElementId("toolbar-mode", mode_index++), std::string(choice.label),
                                    display == editor.display, mnemonics,
                                    on([display](ToolbarEditor& e) { e.display = display; }), app)));
    }
    out.push_back(AnyElement(std::move(modes)));

    gui::Div scope = gui::h_flex();
    scope.id("toolbar-scope").gap(px(8)).items_center();
    // The label is the context word itself. This chip and the next switch which list is edited,
    // and everything below then shows that list.
    scope.child(AnyElement(chip("panel-tools", editor.context, !editor.everywhere, mnemonics,
                                on([](ToolbarEditor& e) { e.everywhere = false; }), app)));
    scope.child(AnyElement(chip("global-tools", "Everywhere", editor.everywhere, mnemonics,
                                on([](ToolbarEditor& e) { e.everywhere = true; }), app)));
    // Fills the space between, so that restoring the defaults stands at the far right, away from
    // the two scope chips.
    scope.child(AnyElement(gui::div().flex_grow()));
    scope.child(AnyElement(chip("reset-tools", "Restore Defaults", false, mnemonics,
                                on([](ToolbarEditor& e) { e.restore_defaults(); }), app)));
    out.push_back(AnyElement(std::move(scope)));

    out.push_back(AnyElement(gui::div().id("toolbar-help").text_size(px(13)).text_color(theme.color(ColorSlot::MutedForeground))
                                 .child(std::string_view("Click to add or remove an action. Drag to reorder."))));

    // Chips wrap onto further lines up to a height of 114 px; beyond that the strip scrolls, so
    // the choices below keep their room.
    gui::Div strip = gui::h_flex();
    strip.id("toolbar-strip")
        .flex_wrap()
        .gap(px(4))
        .max_h(px(114))
        .overflow_y_scroll()
        .padding(px(8))
        .rounded(px(6))
        .border(px(1))
        .border_color(theme.color(ColorSlot::Border))
        .track_scroll(keys.strip_scroll);
    if (keys.strip)
        strip.track_focus(*keys.strip);
    // A copy of the list being edited. The indexes captured by the chips below refer to places in
    // this copy.
    std::vector<std::string> items = editor.items();
    // Any payload dropped on a chip goes to that chip's place; on the end zone, to the end.
    const gui::StyleRefinement drop_look = gui::div().border_color(theme.color(ColorSlot::PrimaryBackground)).style();
    // Makes the drop handler for one place. The payload is copied into the edit, because the
    // reference belongs to the drop event.
    auto dropped_at = [edit](std::size_t index) {
        return [edit, index](const ToolbarDrag& drag, const gui::DropEvent&, gui::Window& w, gui::App& a) {
            if (edit)
                edit([drag, index](ToolbarEditor& e) { e.insert(drag, index); }, w, a);
        };
    };
    // The test for an empty list also protects the subtraction below: with no items, the size
    // minus one would wrap round to a huge number.
    const bool strip_keys = keys.cursor.area == Area::Strip && !items.empty();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string& id = items[i];
        auto title = titles ? titles(id) : std::nullopt;
        // An id without a known title is shown as it is, so an entry from a stored layout that
        // nothing recognises can still be seen and removed.
        std::string label = title ? short_label(id, *title) : id;
        bool marker = id == "@panel";
        // The cursor may point past the end after chips have been removed. With 3 items and a
        // stored place of 5, chip 2 is highlighted.
        bool cursor = strip_keys && i == std::min(keys.cursor.chip, items.size() - 1);
        strip.child(AnyElement(chip(gui::ElementId("tool-chip", static_cast<std::int64_t>(i)), label, false, mnemonics,
                                    on([i](ToolbarEditor& e) { e.remove(i); }), app,
                                    ui_components::codicon_icon(toolbar_icon_name(id), window, app), !marker, cursor)
                                   .drag_over<ToolbarDrag>(drop_look)
                                   .on_drag(ToolbarDrag { i, id }, chip_preview(label, id))
                                   .on_drop<ToolbarDrag>(dropped_at(i))));
    }
    // The largest possible index stands for the end of the list, so this handler needs no count
    // that could be out of date by the time of the drop. The transparent border takes the same
    // room as the coloured one shown during a drag, so nothing shifts.
    strip.child(AnyElement(gui::div()
                               .id("tools-end")
                               .padding_x(px(8))
                               .padding_y(px(4))
                               .rounded(px(6))
                               .border(px(1))
                               .border_color(gui::transparent_black())
                               .text_color(theme.color(ColorSlot::MutedForeground))
                               .child(std::string_view("Drop here"))
                               .drag_over<ToolbarDrag>(drop_look)
                               .on_drop<ToolbarDrag>(dropped_at(std::numeric_limits<std::size_t>::max()))));
    out.push_back(AnyElement(std::move(strip)));

    // Placed between the strip and the choices, which is the order the Up and Down keys assume
    // when they leave the filter.
    out.push_back(std::move(filter_input));

    gui::Div list = gui::v_flex();
    list.id("tool-choices").flex_1().min_h(px(70)).overflow_y_scroll().track_scroll(keys.choices_scroll);
    // A chip dropped on the choices leaves the layout; a choice dropped back does nothing.
    gui::Div removing = std::move(list).on_drop<ToolbarDrag>([edit](const ToolbarDrag& drag, const gui::DropEvent&, gui::Window& w, gui::App& a) {
        // Only a chip from the strip carries an index; a payload without one came from this list
        // and has nothing to remove.
        if (!drag.strip_index || !edit)
            return;
        // The place and the id are both checked when the edit is applied. If the list has changed
        // since the drag began and another action now holds that place, nothing is removed.
        edit([drag](ToolbarEditor& e) {
            auto items = e.items();
            if (*drag.strip_index < items.size() && items[*drag.strip_index] == drag.id)
                e.remove(*drag.strip_index);
        }, w, a);
    });
    list = std::move(removing);
    if (keys.choices)
        list.track_focus(*keys.choices);
    // Guards the subtraction in the loop below in the same way as for the strip, since a filter
    // may leave no choices.
    const bool choice_keys = keys.cursor.area == Area::Choices && !choices.empty();
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const ToolbarChoice& choice = choices[i];
        std::string id = choice.id;
        // The size is read from the editor when the click is applied, so the action goes to the
        // end as it is then. An empty strip index marks it as an addition, not a move.
        auto add = on([id](ToolbarEditor& e) { e.insert({ std::nullopt, id }, e.items().size()); });
        auto shared = std::make_shared<std::function<void(gui::Window&, gui::App&)>>(add);
        gui::Div row = gui::h_flex();
        row.id(gui::ElementId("tool-choice", static_cast<std::int64_t>(i)))
            .gap(px(8))
            .items_center()
            .padding_x(px(8))
            .padding_y(px(4))
            .cursor_pointer()
            .hover(gui::div().bg(theme.color(ColorSlot::SelectionBackground)).style());
        // The stored place is limited to the last row, because typing in the filter can shorten
        // the list under the cursor.
        if (choice_keys && i == std::min(keys.cursor.choice, choices.size() - 1))
            row.bg(theme.color(ColorSlot::SelectionBackground));
        row.child(ui_components::codicon_icon(toolbar_icon_name(choice.id), window, app));
        row.child(AnyElement(gui::v_flex()
                                 .min_w(px(0))
                                 .child(gui::div().truncate().child(std::string_view(choice.title)))
                                 .child(gui::div().max_w(px(210)).truncate().text_size(px(11))
                                            .text_color(theme.color(ColorSlot::MutedForeground)).child(std::string_view(choice.id)))));
        // A row can be clicked or dragged. Its payload has no strip index, which is how the drop
        // handlers tell a new action from a chip that is being moved.
        list.child(AnyElement(std::move(row)
                                  .on_click([shared](const gui::MouseUpEvent&, gui::Window& w, gui::App& a) { (*shared)(w, a); })
                                  .on_drag(ToolbarDrag { std::nullopt, choice.id }, chip_preview(choice.title, choice.id))));
    }
    out.push_back(AnyElement(std::move(list)));
    return out;
}

} // namespace app::chrome
