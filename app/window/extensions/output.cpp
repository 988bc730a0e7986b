/*
 * Feeds host output events and key presses into the channel list kept in `ostrel.output`, and
 * draws the shown channel as a panel. An event goes through `apply_output_event`, whose outcome
 * decides on focus and redraw; a click or key comes back through the handlers `render_output_row`
 * builds, which call the functions above it. Whether the panel holds the focus is asked before the
 * channels change, so that the active pane is focused only when the focus was in this panel.
 */
#include "app/window/extensions/output.hpp"

#include "app/chrome/bottom_bar.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/hosts/host_connections.hpp"
#include "gui/window.hpp"

namespace app::window {

namespace {

// The panel draws the end of a long channel: its last lines up to this many bytes, so
// that a chatty channel does not cost every frame the shaping of megabytes.
constexpr std::size_t shown_tail_bytes = 65'536;

// Cuts after a newline, so the first line drawn is a whole one. With 70,000 bytes the search
// starts at 4,464 and the text after the next newline is kept; up to 65,536 bytes the text comes
// back whole.
std::string shown_tail(const std::string& text)
{
    if (text.size() <= shown_tail_bytes)
        return text;
    std::size_t from = text.find('\n', text.size() - shown_tail_bytes);
    return from == std::string::npos ? std::string() : text.substr(from + 1);
}

// Makes the handle on first use and keeps it, so that the handle given the focus is the one the
// panel is drawn with. Until then the optional is empty, hence the checks before it is read
// elsewhere.
gui::FocusHandle& output_focus(Ostrel& ostrel, gui::Context<Ostrel>& cx)
{
    if (!ostrel.output.focus)
        ostrel.output.focus = cx.app().focus_handle();
    return *ostrel.output.focus;
}

} // namespace

bool output_key(Ostrel& ostrel, const gui::Keystroke& k, gui::Window& window, gui::Context<Ostrel>& cx)
{
    const gui::Modifiers& m = k.modifiers;
    if (m.control || m.alt || m.shift || m.platform)
        return false;
    if (k.key == "escape") {
        restore_pane_focus(ostrel, window, cx);
        return true;
    }
    auto at = ostrel.output.channels.shown_index();
    if (!at || (k.key != "left" && k.key != "right"))
        return false;
    // At either end the key changes nothing but still counts as used: with 3 channels, Right at
    // index 2 stays there and returns true.
    std::size_t count = ostrel.output.channels.channels().size();
    if (k.key == "left" && *at > 0)
        show_output_channel(ostrel, *at - 1, window, cx);
    else if (k.key == "right" && *at + 1 < count)
        show_output_channel(ostrel, *at + 1, window, cx);
    return true;
}

void restore_pane_focus(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    // Asked before `hide` changes the panel. The pane is focused only when `hide` returns true and
    // the focus was inside, so a focus held elsewhere stays put.
    bool had_focus = ostrel.output.focus && window.input().contains_focused(*ostrel.output.focus);
    if (ostrel.output.channels.hide() && had_focus)
        focus_active_pane(ostrel, window);
    cx.notify();
}

void show_output_channel(Ostrel& ostrel, std::size_t index, gui::Window&, gui::Context<Ostrel>& cx)
{
    ostrel.output.channels.show_index(index);
    cx.notify();
}

void apply_output_event(Ostrel& ostrel, std::uint64_t host, const hosts::OutputEvent& event, gui::Window& window,
                        gui::Context<Ostrel>& cx)
{
    bool had_focus = ostrel.output.focus && window.input().contains_focused(*ostrel.output.focus);
    hosts::OutputOutcome outcome = ostrel.output.channels.apply(host, event);
    if (outcome.take_focus)
        window.focus(output_focus(ostrel, cx));
    if (outcome.shown_closed && had_focus)
        focus_active_pane(ostrel, window);
    if (outcome.redraw)
        cx.notify();
}

std::optional<gui::AnyElement> render_output_row(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    const hosts::OutputChannel* shown = ostrel.output.channels.shown();
    if (!shown)
        return std::nullopt;
    chrome::OutputPanelInput input;
    for (const hosts::OutputChannel& channel : ostrel.output.channels.channels())
        input.channels.push_back(channel.name);
    input.selected = *ostrel.output.channels.shown_index();
    input.text = shown_tail(shown->text);
    input.focus = output_focus(ostrel, cx);
    // The handlers run after this call, so they hold the window object weakly and do nothing once
    // it is gone; a key then counts as unused.
    auto weak = cx.weak_entity();
    chrome::OutputPanelHandlers handlers;
    handlers.show_channel = [weak](std::size_t index, gui::Window& w, gui::App& app) {
        if (auto strong = weak.upgrade())
            strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) { show_output_channel(self, index, w, c); });
    };
    handlers.hide = [weak](gui::Window& w, gui::App& app) {
        if (auto strong = weak.upgrade())
            strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) { restore_pane_focus(self, w, c); });
    };
    handlers.key = [weak](const gui::Keystroke& k, gui::Window& w, gui::App& app) {
        bool used = false;
        if (auto strong = weak.upgrade())
            strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) { used = output_key(self, k, w, c); });
        return used;
    };
    return chrome::render_output_panel(input, handlers, window, cx.app());
}

} // namespace app::window
