// A window hosting one input state, with the input actions and their key bindings,
// and a notation for text with carets: "|" is a caret, "[" and "]" bound a selection whose
// head is the "|" inside it (at "]" when there is none). Several carets may be written;
// the first is the primary.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/elements/div.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-base/input/actions.hpp"
#include "ui-base/input/state.hpp"

namespace input_test {

using ::text::Selection;
using ::text::ByteCount;

struct Marked {
    std::string text;
    std::vector<Selection> selections;
};

inline Marked parse_marked(std::string_view marked)
{
    Marked out;
    std::optional<std::size_t> open;
    std::optional<std::size_t> head;
    for (char c : marked) {
        std::size_t at = out.text.size();
        if (c == '[') {
            open = at;
            head.reset();
        } else if (c == ']') {
            Selection s { std::nullopt, 0, ByteCount(*open), ByteCount(at), head && *head == *open && *open != at };
            out.selections.push_back(s);
            open.reset();
        } else if (c == '|') {
            if (open)
                head = at;
            else
                out.selections.push_back(Selection::caret(ByteCount(at)));
        } else {
            out.text += c;
        }
    }
    for (std::size_t i = 0; i < out.selections.size(); ++i)
        out.selections[i].id = i;
    return out;
}

// The text with its selections written back in the notation, in text order.
inline std::string show_marked(const std::string& text, std::vector<Selection> selections)
{
    std::vector<std::pair<std::size_t, std::string>> marks;
    for (const auto& s : selections) {
        if (s.empty()) {
            marks.push_back({ s.start.value, "|" });
            continue;
        }
        marks.push_back({ s.start.value, s.reversed ? "[|" : "[" });
        marks.push_back({ s.end.value, s.reversed ? "]" : "|]" });
    }
    std::stable_sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    std::size_t from = 0;
    for (const auto& [at, mark] : marks) {
        out += text.substr(from, at - from);
        out += mark;
        from = at;
    }
    out += text.substr(from);
    return out;
}

// Hosts the input as a component does: in a container whose height follows its content, so a
// text area (which takes the whole height of its parent) is as tall as its rows; or in one of
// a given height.
template <typename S>
struct InputHost {
    gui::Entity<S> input;
    std::optional<gui::Pixels> height {};
    // The text's family, as a component that styles the input gives it.
    std::optional<std::string> font_family {};
    gui::AnyElement render(gui::Window&, gui::Context<InputHost>&)
    {
        gui::Div host = gui::div().w_full().flex().flex_col();
        if (height)
            host.h(*height);
        if (font_family)
            host.style().text.font_family = *font_family;
        return gui::AnyElement(std::move(host.child(input)));
    }
};

template <typename S>
class InputWindow {
public:
    using Cx = gui::Context<S>;

    explicit InputWindow(std::string_view marked = "")
    {
        ui_base::input::init(m_cx.app());
        std::optional<gui::Entity<S>> made;
        m_window.emplace(m_cx.open_window([&](gui::Window& w, gui::App& app) {
            made = app.new_entity<S>([&](Cx& c) { return S(w, c); });
            m_host.emplace(app.new_entity<InputHost<S>>([&](gui::Context<InputHost<S>>&) { return InputHost<S> { *made }; }));
            return *m_host;
        }));
        m_state.emplace(*made);
        focus();
        if (!marked.empty())
            set(marked);
    }

    gui::TestAppContext& cx() { return m_cx; }
    gui::TestWindow& window() { return *m_window; }
    const gui::Entity<S>& entity() const { return *m_state; }
    const S& state() { return m_state->read(m_cx.app()); }

    template <typename F>
    auto update(F&& fn)
    {
        return m_window->update([&](gui::Window& w, gui::App& app) {
            return m_state->update(app, [&](S& s, Cx& c) { return fn(s, w, c); });
        });
    }

    void focus()
    {
        update([](S& s, gui::Window& w, Cx& c) { s.focus(w, c); });
        m_cx.run_until_parked();
    }

    // Sets the text as a program would, then the carets.
    void set(std::string_view marked)
    {
        auto m = parse_marked(marked);
        update([&](S& s, gui::Window& w, Cx& c) {
            s.set_value(m.text, w, c);
            s.set_selections(m.selections, c);
        });
        m_cx.run_until_parked();
    }

    // The family the text is shown in (none: the default one).
    void set_font_family(std::optional<std::string> family)
    {
        m_host->update(m_cx.app(), [&](InputHost<S>& h, gui::Context<InputHost<S>>& c) {
            h.font_family = std::move(family);
            c.notify();
        });
        m_cx.run_until_parked();
    }

    // Gives the host a fixed height, or lets it follow the input (none).
    void set_host_height(std::optional<gui::Pixels> height)
    {
        m_host->update(m_cx.app(), [&](InputHost<S>& h, gui::Context<InputHost<S>>& c) {
            h.height = height;
            c.notify();
        });
        m_cx.run_until_parked();
    }

    std::string marked() { return show_marked(state().value(), state().selections().all()); }
    void keys(std::string_view keystrokes) { m_window->simulate_keystrokes(keystrokes); }

private:
    gui::TestAppContext m_cx;
    std::optional<gui::TestWindow> m_window;
    std::optional<gui::Entity<S>> m_state;
    std::optional<gui::Entity<InputHost<S>>> m_host;
};

} // namespace input_test
