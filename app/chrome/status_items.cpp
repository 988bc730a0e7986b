/*
 * Chooses which status items belong on one side of the bar and turns them into elements. Selection
 * works on indices into the caller's list and keeps its order, and those same indices go back to
 * the click and link handlers. Repository scope, side and document selector are separate filters,
 * and an item must pass all three. Tooltips are built later from copied data, and a link followed
 * in a Markdown tooltip is checked against its item's own command list before it runs.
 */
#include "app/chrome/status_items.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <iterator>

#include "app/chrome/codicon_text.hpp"
#include "base/fs.hpp"
#include "gui/app.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/interactive.hpp"
#include "search/glob.hpp"
#include "ui-base/text/links.hpp"
#include "ui-base/text/text_view.hpp"
#include "ui-components/theme/theme.hpp"
#include "ui-components/tooltip/tooltip.hpp"

namespace app::chrome {

bool status_item_before(const StatusItem& a, const StatusItem& b)
{
    // The operands are swapped so that a higher priority sorts first; equal priorities fall back
    // to the smaller handle, which keeps the order stable from one sort to the next.
    auto order = std::strong_order(b.priority, a.priority);
    if (order != 0)
        return order < 0;
    return a.handle < b.handle;
}

std::vector<std::size_t> shown_status_items(const std::vector<StatusItem>& items, int side,
                                            const std::filesystem::path& current_folder,
                                            const std::function<bool(const nlohmann::json&)>& selector_matches)
{
    // The first pass finds the innermost repository root holding the current folder. With roots /a
    // and /a/b and the folder /a/b/c, the depths are 2 and 3, so /a/b wins.
    std::optional<std::filesystem::path> best;
    std::ptrdiff_t best_depth = -1;
    for (const StatusItem& item : items) {
        if (!item.repository_root || !base::path_lies_within(current_folder, *item.repository_root))
            continue;
        auto depth = std::distance(item.repository_root->begin(), item.repository_root->end());
        if (depth >= best_depth) {
            best = item.repository_root;
            best_depth = depth;
        }
    }
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const StatusItem& item = items[i];
        // Items sharing the winning root all stay. When no root holds the folder, best is empty
        // and every item bound to a repository is dropped, while items without a root pass.
        if (item.repository_root && item.repository_root != best)
            continue;
        // Alignment 1 is the left group; any other value the right one.
        if ((item.alignment == 1) != (side == 1))
            continue;
        // An item with a selector stays hidden when no matcher is supplied; one without a selector
        // needs none.
        if (item.selector && !(selector_matches && selector_matches(*item.selector)))
            continue;
        shown.push_back(i);
    }
    return shown;
}

namespace {

bool glob_matches(const std::string& pattern, std::string_view path)
{
    auto glob = search::Glob::compile(pattern, search::GlobCase::Sensitive, search::GlobSyntax::Path);
    // A pattern that compiles to no glob matches nothing instead of failing.
    return glob && glob->matches(path);
}

bool pattern_matches(const nlohmann::json& pattern, const std::string& path)
{
    if (pattern.is_string()) {
        const auto& text = pattern.get_ref<const std::string&>();
        return glob_matches(text, path) || glob_matches("**/" + text, path);
    }
    if (!pattern.is_object() || !pattern.contains("pattern") || !pattern["pattern"].is_string())
        return false;
    // A string "base" takes precedence over the path in "baseUri". With neither, the base stays
    // empty and the pattern applies below the leading slash.
    std::string base;
    if (auto found = pattern.find("base"); found != pattern.end() && found->is_string())
        base = found->get<std::string>();
    else if (auto uri = pattern.find("baseUri"); uri != pattern.end() && uri->is_object() && uri->contains("path") && (*uri)["path"].is_string())
        base = (*uri)["path"].get<std::string>();
    // Trailing slashes go so that exactly one can be added below; a base of "/" becomes empty and
    // still covers absolute paths.
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    // The added slash keeps /repo from matching /repository/a.py. For /repo/src/a.py the glob then
    // sees only src/a.py.
    if (!path.starts_with(base + "/"))
        return false;
    return glob_matches(pattern["pattern"].get<std::string>(), std::string_view(path).substr(base.size() + 1));
}

} // namespace

bool document_selector_matches(const nlohmann::json& selector, const SelectedDocument& document)
{
    // Alternatives in an array are joined by "or", recursively, so an empty array matches nothing.
    // The filters within one object are joined by "and".
    if (selector.is_array())
        return std::any_of(selector.begin(), selector.end(), [&](const nlohmann::json& one) { return document_selector_matches(one, document); });
    if (selector.is_string())
        return selector == document.language || selector == "*";
    if (!selector.is_object())
        return false;
    // Records whether a language or scheme filter took part, so an object with no usable filter,
    // such as {}, matches nothing rather than everything.
    bool given = false;
    for (auto [filter, value] : { std::pair { "language", &document.language }, std::pair { "scheme", &document.scheme } }) {
        auto wanted = selector.find(filter);
        if (wanted == selector.end() || wanted->is_null())
            continue;
        if (*wanted != *value && *wanted != "*")
            return false;
        given = true;
    }
    // Reached only when the filters above did not reject the document, so the pattern alone
    // settles the result.
    if (auto pattern = selector.find("pattern"); pattern != selector.end() && !pattern->is_null())
        return pattern_matches(*pattern, document.path);
    return given;
}

bool status_command_link_allowed(std::string_view link, const nlohmann::json& commands)
{
    constexpr std::string_view scheme = "command:";
    if (!link.starts_with(scheme))
        return false;
    std::string_view id = link.substr(scheme.size());
    // Arguments after the question mark are not part of the id: "command:git.sync?1" is checked as
    // "git.sync". Without a question mark the whole rest is the id.
    id = id.substr(0, id.find('?'));
    auto id_char = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_';
    };
    if (id.empty() || !std::all_of(id.begin(), id.end(), id_char))
        return false;
    // A boolean decides for every well-formed id at once; an array allows only the ids it lists,
    // and any other value allows none.
    if (commands.is_boolean())
        return commands.get<bool>();
    if (!commands.is_array())
        return false;
    return std::any_of(commands.begin(), commands.end(),
                       [&](const nlohmann::json& c) { return c.is_string() && c.get_ref<const std::string&>() == id; });
}

gui::AnyElement render_status_tooltip(const std::string& markdown, const nlohmann::json& commands, const StatusLinkRun& run,
                                      gui::Window& window, gui::App& app)
{
    gui::Size<gui::Pixels> viewport = window.viewport_size();
    ui_base::text::TextView view(gui::ElementId("status-tooltip"), markdown);
    if (const auto& style = ui_components::theme::Theme::global(app).rich_text_style)
        view.rich_text_style() = *style;
    // Holds copies of the command list and the runner, because links are followed after this
    // function has returned.
    auto follow = [commands, run](const ui_base::text::LinkTarget& target, gui::Window& w, gui::App& a) {
        if (status_command_link_allowed(target.url, commands)) {
            if (run)
                run(target.url, w, a);
        } else if (!target.url.starts_with("command:")
                   && ui_base::text::link_action(target.url, ui_base::text::HasLinkHook::No) == ui_base::text::LinkAction::PlatformOpener) {
            a.platform().open_url(target.url);
        }
    };
    return gui::AnyElement(gui::div()
                               .id("status-tooltip-scroll")
                               .w(gui::px(std::min(0.8f * viewport.width.value, 360.0f)))
                               .max_h(gui::px(0.55f * viewport.height.value))
                               .overflow_y_scroll()
                               .child(gui::AnyElement(std::move(view).on_link(std::move(follow)))));
}

namespace {

// A Markdown tooltip: its text, glyphs included, as rich text in a box at most 360 px wide
// that scrolls when taller than about half the window. Its "command:" links run when the
// item allows them, web and mail links open outside; any other link does nothing.
gui::AnyView status_tooltip_view(std::string markdown, nlohmann::json commands, StatusLinkRun run, gui::App& app)
{
    return ui_components::tooltip::Tooltip(std::string())
        .custom_label([markdown, commands, run](gui::Window& window, gui::App& a) {
            return render_status_tooltip(markdown, commands, run, window, a);
        })
        .build_view(app);
}

} // namespace

std::vector<gui::AnyElement> render_status_items(const std::vector<StatusItem>& items, int side,
                                                 const std::filesystem::path& current_folder,
                                                 const std::function<bool(const nlohmann::json&)>& selector_matches,
                                                 const StatusItemHandlers& handlers, gui::Window& window,
                                                 gui::App& app)
{
    using ui_components::theme::ColorSlot;
    using ui_components::theme::Theme;
    std::vector<gui::AnyElement> elements;
    elements.reserve(4);
    const Theme& theme = Theme::global(app);
    // Information, warning and error, read again at every render so a theme change shows.
    const gui::Hsla colours[3] = { theme.color(ColorSlot::MutedForeground), theme.color(ColorSlot::WarningBackground),
                                   theme.color(ColorSlot::DangerBackground) };
    // Two numberings are in play: n is the place among the shown items and makes the element id,
    // while index is the place in items and is what the handlers receive.
    auto shown = shown_status_items(items, side, current_folder, selector_matches);
    for (std::size_t n = 0; n < shown.size(); ++n) {
        std::size_t index = shown[n];
        const StatusItem& item = items[index];
        gui::Div element =
            gui::div()
                .id(gui::ElementId(side == 2 ? "right-status" : "left-status", static_cast<std::int64_t>(n)))
                .flex_row()
                .items_center()
                .flex_shrink()
                .min_w(gui::px(0))
                .max_w(gui::px(220))
                .overflow_hidden()
                .text_size(gui::px(11))
                .text_color(colours[item.severity == 1 ? 1 : item.severity == 2 ? 2 : 0]);
        if (item.busy)
            element.child("\u25CC ");
        element.child(render_markdown_codicons(item.text, window, app));
        if (!item.tooltip.empty()) {
            if (item.markdown)
                std::move(element).tooltip([text = markdown_with_codicons(item.tooltip, item.icons), commands = item.commands,
                                            link = handlers.link, index](gui::Window&, gui::App& a) {
                    // Stays empty without a link handler, so an allowed command link then does
                    // nothing. Otherwise it binds the item's index, which the tooltip itself does
                    // not know.
                    StatusLinkRun run;
                    if (link)
                        run = [link, index](const std::string& url, gui::Window& w, gui::App& app2) { link(index, url, w, app2); };
                    return status_tooltip_view(text, commands, run, a);
                });
            else
                std::move(element).tooltip([text = item.tooltip](gui::Window&, gui::App& a) {
                    return ui_components::tooltip::Tooltip(text).build_view(a);
                });
        }
        // The pointer cursor appears only when a click would have an effect: the item must be
        // clickable and a handler must exist.
        if (item.clickable && handlers.click)
            std::move(element).cursor_pointer().on_click([click = handlers.click, index](const gui::MouseUpEvent&, gui::Window& w,
                                                                              gui::App& a) { click(index, w, a); });
        elements.push_back(gui::AnyElement(std::move(element)));
    }
    return elements;
}

} // namespace app::chrome
