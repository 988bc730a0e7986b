/*
 * Ties an editor state to its language, theme colours, overlays and element tree. setup_editor
 * stores callbacks in the state for syntax colours, scrollbar marks, fold boxes and search; they
 * run later and look up what they need then. Editor::render builds an Input around the same state
 * and puts the find panel above it and the popovers after it. Both paths take the find panel from
 * the app-wide InputOverlayRegistry, so a search request opens the very panel that render shows.
 */
#include "ui-components/input/editor.hpp"

#include "gui/elements/div.hpp"
#include "gui/window.hpp"
#include "ui-components/highlighter/capture_names.hpp"
#include "ui-components/highlighter/input_adapter.hpp"
#include "ui-components/theme/theme.hpp"

namespace ui_components::input {

namespace in = ui_base::input;

// Finds or makes the overlays of one editor. Render comes through here on each frame, so entries
// of released editors are cleared as a side effect of drawing another one. The returned reference
// points into a std::map and stays valid when further editors are added, until its own entry is
// erased.
InputOverlayRegistry::Overlays& InputOverlayRegistry::entry(const gui::Entity<EditorState>& state, gui::Window& window, gui::App& app)
{
    // Entries of released editors go first, so their panels go with them.
    std::erase_if(m_overlays, [](const auto& entry) { return !entry.second.state.upgrade(); });
    auto it = m_overlays.find(state.id());
    if (it != m_overlays.end())
        return it->second;
    // The registry and both overlays get a weak handle. A strong one would keep the editor alive
    // from here, and the clearing above would then find nothing to erase.
    auto weak = state.downgrade();
    auto panel = app.new_entity<EditorPanel>([&](gui::Context<EditorPanel>& cx) { return EditorPanel(weak, window, cx); });
    auto popovers = app.new_entity<EditorPopovers>([&](gui::Context<EditorPopovers>& cx) { return EditorPopovers(weak, cx); });
    return m_overlays.emplace(state.id(), Overlays { weak, panel, popovers }).first->second;
}

gui::Entity<EditorPanel> InputOverlayRegistry::search_panel(const gui::Entity<EditorState>& state, gui::Window& window, gui::App& app)
{
    return entry(state, window, app).search;
}

gui::Entity<EditorPopovers> InputOverlayRegistry::popovers(const gui::Entity<EditorState>& state, gui::Window& window, gui::App& app)
{
    return entry(state, window, app).popovers;
}

// Unlike search_panel, this lookup makes nothing and needs no window: an editor that has not been
// rendered or searched yet gives nullopt.
std::optional<gui::Entity<EditorPanel>> InputOverlayRegistry::find(const gui::Entity<EditorState>& state) const
{
    auto it = m_overlays.find(state.id());
    if (it == m_overlays.end())
        return std::nullopt;
    return it->second.search;
}

void setup_editor(EditorState& state, std::optional<std::string> language, gui::Window&, gui::Context<EditorState>& cx)
{
    // A state already in code editor mode keeps its other settings and has just the language
    // replaced; a state in another mode starts from the defaults.
    in::mode::CodeEditorSetting setting;
    if (const auto* now = std::get_if<in::mode::CodeEditorSetting>(&state.mode()))
        setting = *now;
    setting.language = std::move(language);
    state.set_mode(setting);
    state.set_searchable(true);
    const auto& theme = theme::Theme::global(cx.app());
    // The colours follow the theme: a new highlight theme (a colour theme switched or
    // previewed) gets its resolver on the next frame.
    struct Followed {
        std::shared_ptr<const theme::HighlightTheme> theme;
        highlighter::SharedStyleResolver resolver;
    };
    // Held by a shared pointer so that copies of the callback share one cached resolver instead of
    // each building its own.
    auto followed = std::make_shared<Followed>();
    state.mode_data().style_resolver = [followed, app = &cx.app()](std::string_view name) {
        const auto& now = theme::Theme::global(*app).highlight_theme;
        auto highlight = now ? now : theme::default_highlight_theme();
        // Themes are compared by pointer, which is cheap enough for each capture name. The cache
        // holds the old theme alive, so a new one cannot turn up at the same address and be
        // missed. On the first call the cached theme is null, so the resolver is made before it is
        // used.
        if (highlight != followed->theme) {
            followed->theme = highlight;
            followed->resolver = highlighter::make_style_resolver(*highlight);
        }
        return (*followed->resolver)(name);
    };
    state.set_syntax_adapter_factory(highlighter::syntax_adapter_factory(), cx);
    // The scrollbar's lanes: the decorations' markers and a mark for every diagnostic.
    state.set_marker_source([danger = theme.colors[theme::ColorSlot::DangerBackground]](const EditorState& s) {
        namespace bar = ui_base::input::editor_scrollbar;
        std::vector<bar::Marker> out;
        const auto& data = s.mode_data();
        for (const auto& m : data.decorations.scrollbar_markers) {
            // Byte ranges are turned into rows through the display map, because the scrollbar
            // works in displayed rows and not in text offsets.
            auto rows = bar::marker_rows(s.text(), s.display_map(), m.range.start, m.range.end);
            out.push_back({ m.color, m.lane, rows.start, rows.end });
        }
        // The marker set's layers (diagnostics and the like) in the middle lane.
        for (const auto& [key, layer] : data.decorations.markers.layers)
            for (const auto& m : layer.entries()) {
                auto rows = bar::marker_rows(s.text(), s.display_map(), m.range.start, m.range.end);
                out.push_back({ m.color, 1, rows.start, rows.end });
            }
        for (const auto& d : data.diagnostics.all()) {
            auto rows = bar::marker_rows(s.text(), s.display_map(), d.range.start, d.range.end);
            // Without the owner's colours an error gets the theme's danger colour and other
            // severities pass no colour. With them, 1, 2 and 3 pick error, warning and
            // information, and any other number falls to hint.
            std::optional<gui::Hsla> color = d.severity == 1 ? std::optional(danger) : std::nullopt;
            // The owner's severity colours, when it gave them.
            if (const auto& colors = data.diagnostic_colors)
                color = d.severity == 1 ? colors->error : d.severity == 2 ? colors->warning : d.severity == 3 ? colors->information : colors->hint;
            out.push_back({ color, 2, rows.start, rows.end });
        }
        return out;
    });
    // A folded row ends in a small box with an ellipsis; a press on it opens the row.
    if (!state.mode_data().fold_placeholder)
        state.mode_data().fold_placeholder = std::make_shared<const in::kind::EditorMode::FoldPlaceholder>(
            [](std::uint64_t, gui::Window&, gui::App& app) {
                // The theme is looked up when the box is built, so a fold drawn after a theme
                // switch has the new colours.
                const auto& t = theme::Theme::global(app);
                return gui::AnyElement(gui::div()
                        .flex()
                        .items_center()
                        .flex_none()
                        .margin_left(gui::px(4))
                        .padding_x(gui::px(4))
                        .line_height(gui::px(t.mono_font_size * 1.1f))
                        .rounded(gui::px(t.radius))
                        .border(gui::px(1))
                        .border_color(t.color(theme::ColorSlot::Border))
                        .bg(t.color(theme::ColorSlot::MutedBackground))
                        .text_color(t.color(theme::ColorSlot::MutedForeground))
                        .whitespace_nowrap()
                        .child(std::string_view("\u2026")));
            });
    // Search and Replace open the editor's find panel once the key's update is over.
    auto weak = cx.weak_entity();
    state.on_search([weak](in::state::SearchMode mode, std::string query, gui::Window& window, gui::Context<EditorState>&) {
        // The request arrives while the editor state is being updated, and opening the panel may
        // need that state again, so the work waits. By then the editor may be gone, hence the weak
        // handle; mode and query are copied because the arguments do not outlive this call.
        window.defer([weak, mode, query](gui::Window& w, gui::App& app) {
            auto strong = weak.upgrade();
            if (!strong)
                return;
            auto panel = app.get_or_default<InputOverlayRegistry>().search_panel(*strong, w, app);
            panel.update(app, [&](EditorPanel& p, gui::Context<EditorPanel>& pcx) { p.open(mode, query, w, pcx); });
        });
    });
    cx.notify();
}

Editor::Editor(gui::Entity<EditorState> state)
    : m_state(std::move(state))
{
}

// The setters are for temporaries only and return the same object as an rvalue, so that calls
// chain straight into render. An Editor held in a variable needs std::move to use them.
#define EDITOR_SETTER(name, type, member)                                                                               \
    Editor&& Editor::name(type value) &&                                                                                \
    {                                                                                                                   \
        member = std::move(value);                                                                                      \
        return std::move(*this);                                                                                        \
    }
EDITOR_SETTER(size, ComponentSize, m_size)
EDITOR_SETTER(appearance, bool, m_appearance)
EDITOR_SETTER(bordered, bool, m_bordered)
EDITOR_SETTER(disabled, bool, m_disabled)
EDITOR_SETTER(read_only, bool, m_read_only)
EDITOR_SETTER(placeholder, std::string, m_placeholder)
EDITOR_SETTER(context_menu_items, Input::MenuItems, m_context_menu_items)
EDITOR_SETTER(gutter_style, gutter_style::GutterStyle, m_gutter_style)
#undef EDITOR_SETTER

gui::AnyElement Editor::render(gui::Window& window, gui::App& app) &&
{
    const auto& theme = theme::Theme::global(app);
    auto& registry = app.get_or_default<InputOverlayRegistry>();
    // Asking for both overlays before the layout makes them on an editor's first frame; later
    // frames get the same entities back, with their scroll and search state.
    auto panel = registry.search_panel(m_state, window, app);
    auto popovers = registry.popovers(m_state, window, app);
    Input input(m_state);
    // std::move just selects the && setters here; input stays in use below until its own render
    // consumes it.
    std::move(input).size(m_size).appearance(m_appearance).bordered(m_bordered).disabled(m_disabled).read_only(m_read_only).gutter_style(m_gutter_style);
    if (m_placeholder)
        std::move(input).placeholder(*m_placeholder);
    if (m_context_menu_items)
        std::move(input).context_menu_items(m_context_menu_items);
    float size = theme.mono_font_size;
    input.style().text.font_family = theme.mono_font_family;
    input.style().text.font_size = gui::px(size);
    // A 14 px font gives lines of 21 px.
    input.style().text.line_height = gui::px(size * 1.5f);
    input.style().size.height = gui::full();
    // The caller's style is laid on after the defaults, so a font, size or height given on the
    // Editor wins over the theme's.
    input.style().refine(m_style);
    // The text takes the height that the find panel leaves. Its wrapper needs the zero minimum
    // height: without it a long text could refuse to shrink and push past the column.
    return gui::AnyElement(gui::div()
            .flex()
            .flex_col()
            .w_full()
            .h_full()
            .child(panel)
            .child(gui::AnyElement(gui::div().flex_grow().min_h(gui::px(0)).flex().flex_col().child(std::move(input).render(window, app))))
            .child(popovers)
            .child(quick_button(m_state, window, app)));
}

} // namespace ui_components::input
