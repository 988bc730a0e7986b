/*
 * Keeps the comment threads that hosts report and draws them twice: in a window panel worked by
 * keys, and in a strip for one document. Host events are read, checked and stored in
 * `ostrel.reviews`; both faces draw from there, so they share each thread's expanded state and its
 * reply input. A thread is known to its host by sink and handle, and to the window by
 * `reply_input`, which also keys its reply box. Buttons come from extension menus, and a press
 * passes the command on through `git::run_review_command`. A sent reply stays in its box until the
 * host reports it sent. Whatever removes threads must erase their boxes and clamp the highlight.
 */
#include "app/window/git/review_threads.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/chrome/bottom_bar.hpp"
#include "app/window/git/host_bridge_sinks.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/core/notification_content.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/core/room_hooks.hpp"
#include "app/window/git/hooks.hpp"
#include "base/file_uri.hpp"
#include "base/json_members.hpp"
#include "base/utf8.hpp"
#include "gui/elements/div.hpp"
#include "gui/window.hpp"
#include "ui-components/input/input.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::window {

using base::json::Value;
using gui::px;
using ui_components::theme::ColorSlot;
using TextInput = ui_base::input::state::TextInputState;

namespace {

// Two weak pointers are the same sink when neither orders before the other, which compares
// ownership rather than addresses. Nothing is locked, so the test also holds for a sink that has
// already expired.
bool same_sink(const std::weak_ptr<git::WindowEventSink>& a, const std::weak_ptr<git::WindowEventSink>& b)
{
    return !a.owner_before(b) && !b.owner_before(a);
}

// Fails on a missing member or one of another type. An empty string is text and passes, so callers
// such as the author check while drawing still have to allow for it.
base::Result<std::string> required_text(const Value& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return base::fail(fmt::format("Expected text in `{}`", key));
    return found->get<std::string>();
}

base::Result<bool> required_flag(const Value& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_boolean())
        return base::fail(fmt::format("Expected true or false in `{}`", key));
    return found->get<bool>();
}

// A missing or null member reads as an empty string, so callers can't tell those from text that is
// really empty. A member of another type is still an error.
base::Result<std::string> optional_text(const Value& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::string();
    if (!found->is_string())
        return base::fail(fmt::format("Expected text in `{}`", key));
    return found->get<std::string>();
}

// Makes the panel's focus handle on first use and keeps it. Showing the panel, drawing it and
// leaving a reply box must all use this one handle, or the focus would not land on the element
// that listens for keys.
gui::FocusHandle& panel_focus(Ostrel& ostrel, gui::App& app)
{
    if (!ostrel.reviews.focus)
        ostrel.reviews.focus = app.focus_handle();
    return *ostrel.reviews.focus;
}

// Reads the draft as it stands now. A thread without a box gives an empty string, the same as an
// empty box.
std::string reply_text(const Ostrel& ostrel, std::uint64_t reply_input, const gui::App& app)
{
    auto box = ostrel.reviews.boxes.find(reply_input);
    return box == ostrel.reviews.boxes.end() ? std::string() : box->second.input.read(app).value();
}

// Enter in a reply box: the thread's first reply command takes the text.
void send_reply(Ostrel& ostrel, std::uint64_t reply_input, gui::App& app)
{
    // The thread is looked up by `reply_input` at the time of the key press, because its index
    // shifts when an earlier thread is erased. If it has gone since, nothing is sent.
    const auto& threads = ostrel.reviews.threads;
    auto at = std::find_if(threads.begin(), threads.end(), [&](const auto& t) { return t.reply_input == reply_input; });
    if (at == threads.end())
        return;
    // A row without a comment stands for the thread itself. Only such rows get buttons that take a
    // reply, and only while the thread accepts replies, so otherwise the loop ends without
    // pressing anything.
    ReviewRow row { static_cast<std::size_t>(at - threads.begin()), std::nullopt };
    for (const ReviewButton& button : review_buttons(ostrel, row, app))
        if (button.takes_reply) {
            press_review_button(ostrel, row, button, app);
            return;
        }
}

// Pulls the highlight back to the last row after rows have gone: with 3 rows left, a highlight of
// 5 becomes 2. An empty list gives 0, which avoids `rows - 1` wrapping around. The chosen button
// is left as it is.
void clamp_highlight(ReviewWindow& reviews)
{
    std::size_t rows = review_rows(reviews).size();
    reviews.highlighted = rows ? std::min(reviews.highlighted, rows - 1) : 0;
}

std::string place_of(const git::ReviewThreadValue& thread)
{
    auto path = base::file_uri_to_path(thread.uri);
    std::string name = path ? base::utf8::lossy(path->filename().native()) : thread.uri;
    if (thread.range.is_object() && thread.range.contains("start") && thread.range["start"].is_object()) {
        const Value& start = thread.range["start"];
        if (start.contains("line") && start["line"].is_number_integer() && start["line"].get<std::int64_t>() >= 0)
            return fmt::format("{}:{}", name, start["line"].get<std::int64_t>() + 1);
    }
    return name;
}

// Returns true when the key was used, which makes the panel's listener stop it from going further.
// False lets the key travel on, for instance to a focused reply box.
bool panel_key(Ostrel& ostrel, const gui::Keystroke& k, gui::Window& window, gui::Context<Ostrel>& cx)
{
    ReviewWindow& r = ostrel.reviews;
    const gui::Modifiers& m = k.modifiers;
    // In a reply box the box takes the keys; Escape comes back to the list.
    for (const auto& [input, box] : r.boxes)
        if (window.input().is_focused(box.input.read(cx.app()).focus_handle())) {
            // The panel sees keys before the box does, so every key but Escape has to be declined
            // here for typing to work. This test also comes before the one for modifiers, so that
            // shortcuts inside the box reach it.
            if (k.key != "escape")
                return false;
            window.focus(panel_focus(ostrel, cx.app()));
            cx.notify();
            return true;
        }
    if (m.control || m.alt || m.platform)
        return false;
    auto rows = review_rows(r);
    if (k.key == "escape") {
        r.shown = false;
        focus_active_pane(ostrel, window);
    } else if ((k.key == "down" || k.key == "up") && !rows.empty()) {
        // Both directions stop at the ends rather than wrapping, and the zero test keeps the
        // unsigned index from going below 0. Moving to another row drops back to button 0, since
        // rows differ in their buttons.
        r.highlighted = k.key == "down" ? std::min(r.highlighted + 1, rows.size() - 1) : (r.highlighted ? r.highlighted - 1 : 0);
        r.button = 0;
    } else if ((k.key == "right" || k.key == "left") && r.highlighted < rows.size()) {
        // Position 0 is the row itself and 1 to `n - 1` are its buttons, hence the extra one. Left
        // adds `n - 1` instead of subtracting, which keeps the unsigned sum from underflowing:
        // with two buttons `n` is 3, so left from 0 gives 2 and right from 2 gives 0.
        std::size_t n = review_buttons(ostrel, rows[r.highlighted], cx.app()).size() + 1;
        r.button = (r.button + (k.key == "right" ? 1 : n - 1)) % n;
    } else if (k.key == "enter" && r.highlighted < rows.size()) {
        const ReviewRow& row = rows[r.highlighted];
        auto buttons = review_buttons(ostrel, row, cx.app());
        // The buttons are read afresh and may be fewer than when the position was chosen. A
        // position past their end counts as the row itself: Enter then toggles a thread and does
        // nothing on a comment.
        if (r.button > 0 && r.button <= buttons.size())
            press_review_button(ostrel, row, buttons[r.button - 1], cx.app());
        else if (!row.comment) {
            const git::ReviewThread& thread = r.threads[row.thread];
            git::toggle_review_thread(r.threads, thread.reply_input, thread.thread.expanded);
        }
    } else if ((k.key == "r" || k.key == "tab") && !m.shift && r.highlighted < rows.size()) {
        // Works from any row of the thread, comments included. The reply box is drawn only for an
        // expanded thread that takes replies, so for others the key is used up without moving the
        // focus to an input that is not on screen.
        const git::ReviewThread& thread = r.threads[rows[r.highlighted].thread];
        auto box = r.boxes.find(thread.reply_input);
        if (!thread.thread.reply || !thread.thread.expanded || box == r.boxes.end())
            return true;
        window.focus(box->second.input.read(cx.app()).focus_handle());
    } else {
        return false;
    }
    cx.notify();
    return true;
}

} // namespace

// Flattens the threads into the list that the highlight counts through: each thread's own row,
// then its comments if it is expanded. An expanded thread with two comments followed by a
// collapsed one gives (0, none), (0, 0), (0, 1), (1, none). The rows hold indexes into `threads`,
// so build them again after threads are added, removed or toggled.
std::vector<ReviewRow> review_rows(const ReviewWindow& reviews)
{
    std::vector<ReviewRow> rows;
    for (std::size_t t = 0; t < reviews.threads.size(); ++t) {
        rows.push_back({ t, std::nullopt });
        const auto& thread = reviews.threads[t].thread;
        if (thread.expanded)
            for (std::size_t c = 0; c < thread.comments.size(); ++c)
                rows.push_back({ t, c });
    }
    return rows;
}

// Asks the extension menus for the entries that apply to a row, through a context describing its
// thread and comment. The order of the result matters: the panel numbers its buttons by it, and
// Enter in a reply box takes the first one that takes a reply. A row whose thread or comment is
// out of range gives no buttons.
std::vector<ReviewButton> review_buttons(const Ostrel& ostrel, const ReviewRow& row, const gui::App& app)
{
    std::vector<ReviewButton> out;
    const auto& threads = ostrel.reviews.threads;
    if (row.thread >= threads.size())
        return out;
    const git::ReviewThreadValue& thread = threads[row.thread].thread;
    Value context = room_hooks<GitHooks>().vscode_context(ostrel, app);
    context["commentController"] = thread.controller;
    context["commentThread"] = thread.context;
    context["commentThreadState"] = thread.resolved ? "resolved" : "unresolved";
    // The context is captured by reference, so a member set after this point, such as `comment`
    // below, counts as long as it is set before the call. Entries that are disabled or have no
    // command are left out.
    auto add = [&](const char* menu, bool takes_reply) {
        for (const auto& entry : room_hooks<GitHooks>().extension_menu_entries(ostrel, context, menu))
            if (entry.command && entry.enabled)
                out.push_back({ entry.label, *entry.command, row.comment, takes_reply, menu });
    };
    if (row.comment) {
        if (*row.comment >= thread.comments.size())
            return out;
        context["comment"] = thread.comments[*row.comment].context;
        add("comments/comment/title", false);
        add("comments/comment/context", false);
    } else {
        // Title entries run without text, while those of the context menu take the draft. They are
        // offered only when the thread accepts replies, which is also the condition for drawing
        // its reply box.
        add("comments/commentThread/title", false);
        if (thread.reply)
            add("comments/commentThread/context", true);
    }
    return out;
}

// Reads a thread whole or not at all: the first member that is missing or of the wrong type ends
// the reading with an error, and one bad comment fails the thread. The caller can therefore
// replace a stored thread without ending up with half of it.
base::Result<git::ReviewThreadValue> read_review_thread(const Value& value)
{
    if (!value.is_object())
        return base::fail("Expected a comment thread");
    git::ReviewThreadValue out;
    out.owner = TRY(required_text(value, "owner"));
    out.controller = TRY(required_text(value, "controller"));
    out.label = TRY(required_text(value, "label"));
    out.uri = TRY(required_text(value, "uri"));
    auto range = value.find("range");
    if (range != value.end() && !range->is_null() && !range->is_object())
        return base::fail("Expected a range in `range`");
    // A missing range and a null one both end up as a null value. What is inside an object is not
    // checked here; the code that shows the range does that.
    out.range = range == value.end() ? Value() : *range;
    out.context = TRY(optional_text(value, "context"));
    out.reply = TRY(required_flag(value, "reply"));
    out.resolved = TRY(required_flag(value, "resolved"));
    out.expanded = TRY(required_flag(value, "expanded"));
    auto comments = value.find("comments");
    if (comments == value.end() || !comments->is_array())
        return base::fail("Expected a list in `comments`");
    for (const Value& comment : *comments) {
        if (!comment.is_object())
            return base::fail("Expected a comment");
        git::ReviewComment c;
        c.author = TRY(required_text(comment, "author"));
        c.body = TRY(required_text(comment, "body"));
        c.markdown = TRY(required_flag(comment, "markdown"));
        c.context = TRY(optional_text(comment, "context"));
        out.comments.push_back(std::move(c));
    }
    return out;
}

// Adds, replaces or removes one thread. A missing or null `value` means removal, and removing an
// unknown thread does nothing. An event without an unsigned `handle` is ignored.
void apply_review_event(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& host, const Value& event, gui::Window& window,
                        gui::Context<Ostrel>& cx)
{
    ReviewWindow& r = ostrel.reviews;
    auto handle = base::json::unsigned_member(event, "handle");
    if (!handle)
        return;
    std::weak_ptr<git::WindowEventSink> sink = ostrel.bridge_sinks.of(host);
    // The handle is compared together with the sink, so two hosts may use the same number for
    // different threads.
    auto at = std::find_if(r.threads.begin(), r.threads.end(),
                           [&](const git::ReviewThread& t) { return t.handle == *handle && same_sink(t.host, sink); });
    auto value = event.find("value");
    if (value == event.end() || value->is_null()) {
        if (at != r.threads.end()) {
            // The box goes first because its key is read through `at`, which is no longer valid
            // once the thread is erased.
            r.boxes.erase(at->reply_input);
            r.threads.erase(at);
            clamp_highlight(r);
            cx.notify();
        }
        return;
    }
    auto thread = read_review_thread(*value);
    if (!thread)
        return; // a thread that does not read changes nothing
    if (at != r.threads.end()) {
        // Only the host's value is replaced. `reply_input` stays, and with it the box, so a draft
        // survives an update to its thread. The expanded state is part of the value and does
        // follow the host.
        at->thread = std::move(*thread);
    } else {
        // Taking the next number each time keeps a removed thread's key from passing to a new one,
        // so a click or Enter callback still holding the old key finds nothing.
        std::uint64_t reply_input = r.next_input++;
        auto input = cx.app().new_entity<TextInput>([&](auto& c) { return TextInput(window, c); });
        gui::Subscription enter = cx.template subscribe<ui_base::input::state::InputEvent>(
            input, [reply_input](Ostrel& self, const gui::Entity<TextInput>&, const ui_base::input::state::InputEvent& e,
                                 gui::Context<Ostrel>& c) {
                if (e.kind == ui_base::input::state::InputEvent::Kind::PressEnter)
                    send_reply(self, reply_input, c.app());
            });
        // The box holds the subscription beside its input, so erasing the box also gives up the
        // Enter listener. Box and thread are added together under the same key.
        r.boxes.emplace(reply_input, ReplyBox { input, std::move(enter) });
        r.threads.push_back({ std::move(*thread), sink, *handle, reply_input });
    }
    clamp_highlight(r);
    cx.notify();
}

// Empties the reply box once the host confirms what it sent; pressing the button leaves the text
// in place, so a reply that is never confirmed is not lost. If the box held "ok" and now holds
// "ok, thanks", the texts differ and the draft stays.
void apply_review_sent(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& host, const Value& event, gui::Window& window,
                       gui::Context<Ostrel>& cx)
{
    ReviewWindow& r = ostrel.reviews;
    auto handle = base::json::unsigned_member(event, "handle");
    auto text = base::json::string_member(event, "text");
    if (!handle || !text)
        return;
    std::weak_ptr<git::WindowEventSink> sink = ostrel.bridge_sinks.of(host);
    for (const auto& thread : r.threads) {
        if (thread.handle != *handle || !same_sink(thread.host, sink))
            continue;
        auto box = r.boxes.find(thread.reply_input);
        // Only the text that was sent: what the user typed since stays.
        if (box != r.boxes.end() && box->second.input.read(cx.app()).value() == *text) {
            box->second.input.update(cx.app(), [&](TextInput& s, auto& c) { s.set_value("", window, c); });
            cx.notify();
        }
        return;
    }
}

// Drops the threads whose host sink has expired, together with their reply boxes. There is no
// context here to ask for a redraw, so the result tells the caller whether any thread was removed.
bool prune_review_threads(Ostrel& ostrel)
{
    ReviewWindow& r = ostrel.reviews;
    ostrel.bridge_sinks.prune();
    std::size_t before = r.threads.size();
    std::erase_if(r.threads, [&](const git::ReviewThread& thread) {
        if (!thread.host.expired())
            return false;
        r.boxes.erase(thread.reply_input);
        return true;
    });
    if (r.threads.size() == before)
        return false;
    clamp_highlight(r);
    return true;
}

// Runs a button's command for the thread that `row` points at now; a row past the end is ignored.
// The draft is read at the press, so it includes what was typed after the button was drawn.
void press_review_button(Ostrel& ostrel, const ReviewRow& row, const ReviewButton& button, gui::App& app)
{
    const auto& threads = ostrel.reviews.threads;
    if (row.thread >= threads.size())
        return;
    std::uint64_t reply_input = threads[row.thread].reply_input;
    // Stays unset for commands that take no reply. For those that do it is always set, even when
    // the draft is empty, so the two cases remain distinct for the call below.
    std::optional<std::string> text;
    if (button.takes_reply)
        text = reply_text(ostrel, reply_input, app);
    git::run_review_command(threads, reply_input, button.command, button.comment, text);
}

void show_review_threads(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    // Showing the panel is not enough for its keys to work: they are heard on the element that
    // tracks this focus handle, so the focus moves there too.
    ostrel.reviews.shown = true;
    window.focus(panel_focus(ostrel, cx.app()));
    cx.notify();
}

void fill_review_entry_points(commands::EntryPoints& entries)
{
    entries.set("comment-threads", [](commands::CommandHost& h) {
        HostWindow host = host_window(h);
        show_review_threads(host.ostrel, host.window, host.cx);
    });
}

// Draws the panel, or returns nothing while it is hidden. The index `i` counts the same flattened
// rows as `panel_key`, so the highlight drawn here is the row the keys act on.
std::optional<gui::AnyElement> render_review_row(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    ReviewWindow& r = ostrel.reviews;
    if (!r.shown)
        return std::nullopt;
    const auto& theme = ui_components::theme::Theme::global(cx.app());
    const gui::Hsla muted = theme.color(ColorSlot::MutedForeground);
    const gui::Hsla highlight = theme.color(ColorSlot::AccentBackground);
    auto weak = cx.weak_entity();
    auto line = [](std::string text) { return gui::div().whitespace_nowrap().overflow_hidden().child(std::move(text)); };
    gui::Div list = gui::div();
    list.id("review-threads").flex_col().gap(px(2)).max_h(px(260)).overflow_hidden();
    auto rows = review_rows(r);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ReviewRow& row = rows[i];
        const git::ReviewThread& thread = r.threads[row.thread];
        gui::Div item = gui::div();
        item.id(gui::ElementId(row.comment ? "review-comment" : "review-thread", static_cast<std::int64_t>(i)))
            .flex_row().items_center().gap(px(8)).padding_x(px(8));
        if (i == r.highlighted)
            item.bg(highlight);
        if (row.comment) {
            const git::ReviewComment& comment = thread.thread.comments[*row.comment];
            item.padding_left(px(28));
            if (!comment.author.empty())
                item.child(gui::AnyElement(line(comment.author + ":").text_color(muted)));
            // A Markdown body reads as rich text (links under the window's rules); plain text stays as written.
            if (comment.markdown)
                item.child(gui::AnyElement(gui::div().id(gui::ElementId("review-comment-body", static_cast<std::int64_t>(i))).flex_1()
                    .min_w(px(0)).child(rich_message_text(gui::ElementId("review-comment-text", static_cast<std::int64_t>(i)), comment.body, cx.app()))));
            else
                item.child(gui::AnyElement(line(comment.body)));
        } else {
            const auto& value = thread.thread;
            std::string heading = fmt::format("{} {} · {}", value.expanded ? "▾" : "▸", value.label, place_of(value));
            std::uint64_t reply_input = thread.reply_input;
            bool expanded = value.expanded;
            gui::Div toggle = line(std::move(heading));
            toggle.id(gui::ElementId("review-toggle", static_cast<std::int64_t>(i)));
            // The click holds a weak reference and the thread's `reply_input`, not a pointer or
            // index into `threads`, which may have changed by the time it runs. `expanded` is the
            // state as drawn.
            item.child(gui::AnyElement(std::move(toggle).on_click([weak, reply_input, expanded](const gui::MouseUpEvent&, gui::Window&, gui::App& app) {
                if (auto strong = weak.upgrade())
                    strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>&) {
                        git::toggle_review_thread(self.reviews.threads, reply_input, expanded);
                    });
            })));
            std::size_t n = value.comments.size();
            std::string count = fmt::format("{} comment{}{}", n, n == 1 ? "" : "s", value.resolved ? " · Resolved" : "");
            item.child(gui::AnyElement(line(std::move(count)).text_color(muted)));
        }
        // An empty element that takes the spare width, pushing the buttons to the right edge.
        item.child(gui::AnyElement(gui::div().flex_1()));
        auto buttons = review_buttons(ostrel, row, cx.app());
        for (std::size_t b = 0; b < buttons.size(); ++b) {
            gui::Div press = line(buttons[b].label);
            press.id(gui::ElementId(fmt::format("review-button-{}", i), static_cast<std::int64_t>(b))).padding_x(px(6))
                .rounded(px(3)).border().border_color(theme.color(ColorSlot::Border));
            // Button positions start at 1 because 0 is the row itself, so the button at index 0
            // lights up when `r.button` is 1.
            if (i == r.highlighted && r.button == b + 1)
                press.bg(theme.color(ColorSlot::AccentForeground)).text_color(highlight);
            ReviewButton chosen = buttons[b];
            item.child(gui::AnyElement(std::move(press).on_click([weak, row, chosen](const gui::MouseUpEvent&, gui::Window&, gui::App& app) {
                if (auto strong = weak.upgrade())
                    strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) { press_review_button(self, row, chosen, c.app()); });
            })));
        }
        // The reply box follows the thread's last row, which is the one where the next row belongs
        // to another thread or the list ends. An expanded thread without comments has only its own
        // row, so the box comes right below that.
        list.child(gui::AnyElement(std::move(item)));
        // The reply box closes an expanded thread that takes replies.
        bool last_of_thread = i + 1 == rows.size() || rows[i + 1].thread != row.thread;
        auto box = r.boxes.find(thread.reply_input);
        if (last_of_thread && thread.thread.expanded && thread.thread.reply && box != r.boxes.end())
            list.child(gui::AnyElement(gui::div().padding_left(px(28)).padding_right(px(8)).child(
                ui_components::input::Input(box->second.input)
                    .id(gui::ElementId("review-reply", static_cast<std::int64_t>(row.thread)))
                    .placeholder("Reply…")
                    .render(window, cx.app()))));
    }
    if (rows.empty())
        list.child(gui::AnyElement(line("No comment threads.").text_color(muted).padding_x(px(8))));
    gui::Div title = gui::div();
    title.flex_row().items_center().padding_x(px(8)).child(gui::AnyElement(line("Comments").text_color(muted).text_size(px(11))));
    gui::Div panel = gui::div();
    panel.id("review-panel").key_context("CommentsPanel").track_focus(panel_focus(ostrel, cx.app())).flex_col().flex_shrink_0()
        .padding_y(px(4)).border_top().border_color(theme.color(ColorSlot::Border));
    panel.child(gui::AnyElement(std::move(title))).child(gui::AnyElement(std::move(list)));
    // Listening in the capture phase gives the panel each key before the focused input inside it,
    // which is how Escape can leave a reply box. `used` is set within the update and read after
    // it, so only keys the panel took are stopped.
    return gui::AnyElement(std::move(panel).on_key_down(
        [weak](const gui::KeyDownEvent& event, gui::DispatchContext& dc) {
            bool used = false;
            if (auto strong = weak.upgrade(); strong && dc.window() && dc.app())
                strong->update(*dc.app(), [&](Ostrel& self, gui::Context<Ostrel>& c) { used = panel_key(self, event.keystroke, *dc.window(), c); });
            if (used)
                dc.stop_propagation();
        },
        gui::DispatchPhase::Capture));
}

std::optional<std::string> review_range_label(const Value& range)
{
    auto at = [&](const char* end, const char* member) -> std::optional<std::int64_t> {
        if (!range.is_object() || !range.contains(end) || !range[end].is_object())
            return std::nullopt;
        const Value& place = range[end];
        if (!place.contains(member) || !place[member].is_number_integer() || place[member].get<std::int64_t>() < 0)
            return std::nullopt;
        return place[member].get<std::int64_t>() + 1;
    };
    auto start_line = at("start", "line"), start_column = at("start", "character");
    auto end_line = at("end", "line"), end_column = at("end", "character");
    if (!start_line || !start_column || !end_line || !end_column)
        return std::nullopt;
    return fmt::format("{}:{}\u2013{}:{}", *start_line, *start_column, *end_line, *end_column);
}

// Draws the threads of one document, or returns nothing when it has none to show, so no empty
// strip takes up space.
std::optional<gui::AnyElement> render_document_reviews(Ostrel& ostrel, std::uint64_t editor, const std::filesystem::path& path,
                                                       RevealInEditor reveal, gui::Window& window, gui::Context<Ostrel>& cx)
{
    const auto& threads = ostrel.reviews.threads;
    std::vector<std::size_t> shown;
    for (std::size_t t = 0; t < threads.size(); ++t) {
        auto resource = base::file_uri_to_path(threads[t].thread.uri);
        // Paths are compared by their text after `.` and `..` are folded, without touching the
        // disk, so a symbolic link does not match its target. Threads without comments are left
        // out here, though the panel lists them.
        if (resource && resource->lexically_normal() == path.lexically_normal() && !threads[t].thread.comments.empty())
            shown.push_back(t);
    }
    if (shown.empty())
        return std::nullopt;
    const auto& theme = ui_components::theme::Theme::global(cx.app());
    const gui::Hsla muted = theme.color(ColorSlot::MutedForeground);
    auto weak = cx.weak_entity();
    // Every button of the strip is made here. The click does nothing if the window's entity has
    // gone, and asks for a redraw after `run`, so the actions passed in need not do so themselves.
    auto button = [&](std::string id, std::string label, std::function<void(Ostrel&, gui::Window&, gui::Context<Ostrel>&)> run) {
        chrome::ChromeButton b;
        b.id = std::move(id);
        b.label = std::move(label);
        b.on_click = [weak, run = std::move(run)](gui::Window& w, gui::App& app) {
            if (auto strong = weak.upgrade())
                strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                    run(self, w, c);
                    c.notify();
                });
        };
        return chrome::render_chrome_button(std::move(b), &ostrel.commands.mnemonics, window, cx.app());
    };
    // The buttons of a row's menus; `context_menu` picks the thread's context menu (the reply
    // draft's) or the others.
    auto menu_buttons = [&](gui::Div& into, const ReviewRow& row, bool context_menu) {
        std::uint64_t handle = threads[row.thread].handle;
        for (const ReviewButton& found : review_buttons(ostrel, row, cx.app())) {
            // Splits one list of buttons between two places: those that need the draft go beside
            // the reply input, the others into the heading or comment row.
            if (found.takes_reply != context_menu)
                continue;
            std::uint64_t reply_input = threads[row.thread].reply_input;
            ReviewButton chosen = found;
            // Menu, command, handle and comment index together keep buttons apart when the same
            // command appears in several rows. A button of the thread itself ends in `thread`
            // where a comment's ends in its index.
            std::string id = fmt::format("{}-{}-{}-{}", found.menu, found.command, handle,
                                         found.comment ? std::to_string(*found.comment) : std::string("thread"));
            into.child(button(std::move(id), found.label, [reply_input, chosen](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) {
                // The thread by its reply input: the rows may have changed since the frame drew it.
                const auto& now = self.reviews.threads;
                auto at = std::find_if(now.begin(), now.end(), [&](const auto& t) { return t.reply_input == reply_input; });
                if (at != now.end())
                    press_review_button(self, { static_cast<std::size_t>(at - now.begin()), chosen.comment }, chosen, c.app());
            }));
        }
    };
    gui::Div strip = gui::div();
    strip.id(gui::ElementId("reviews", static_cast<std::int64_t>(editor)))
        .flex_shrink_0()
        .flex_col()
        .gap(px(4))
        .padding_x(px(12))
        .padding_y(px(4))
        .border_bottom()
        .border_color(theme.color(ColorSlot::Border))
        .text_size(px(12));
    for (std::size_t t : shown) {
        const git::ReviewThread& thread = threads[t];
        const git::ReviewThreadValue& value = thread.thread;
        gui::Div head = gui::div();
        head.flex_row().flex_wrap().items_center().gap(px(6));
        std::uint64_t reply_input = thread.reply_input;
        bool expanded = value.expanded;
        head.child(button(fmt::format("expand-{}", thread.handle),
                          fmt::format("{} {} · {}", expanded ? "\u2212" : "+", value.label, value.resolved ? "Resolved" : "Unresolved"),
                          [reply_input, expanded](Ostrel& self, gui::Window&, gui::Context<Ostrel>&) {
                              git::toggle_review_thread(self.reviews.threads, reply_input, expanded);
                          }));
        if (auto label = review_range_label(value.range)) {
            // Indexing without checks relies on the label: it exists only when the start line and
            // character are whole numbers of at least 0. They are passed to `reveal` as stored,
            // counting from zero, unlike the label on the button.
            auto line = static_cast<std::uint32_t>(value.range["start"]["line"].get<std::int64_t>());
            auto column = static_cast<std::uint32_t>(value.range["start"]["character"].get<std::int64_t>());
            head.child(button(fmt::format("range-{}", thread.handle), *label,
                              [reveal, editor, line, column](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
                                  reveal(self, editor, line, column, w, c);
                              }));
        }
        menu_buttons(head, { t, std::nullopt }, false);
        strip.child(gui::AnyElement(std::move(head)));
        // A collapsed thread keeps only its heading, whose menu buttons still work. The state is
        // the one the panel uses, so collapsing a thread in either place collapses it in both.
        if (!expanded)
            continue;
        for (std::size_t c = 0; c < value.comments.size(); ++c) {
            const git::ReviewComment& comment = value.comments[c];
            gui::Div row = gui::div();
            row.flex_row().flex_wrap().items_center().gap(px(6)).padding_left(px(16));
            if (!comment.author.empty())
                row.child(gui::AnyElement(gui::div().text_color(muted).child(comment.author + ":")));
            row.child(gui::AnyElement(gui::div().min_w(px(0)).child(comment.body)));
            menu_buttons(row, { t, c }, false);
            strip.child(gui::AnyElement(std::move(row)));
        }
        if (value.reply) {
            gui::Div reply = gui::div();
            reply.flex_row().flex_wrap().items_center().gap(px(6)).padding_left(px(16));
            // This is the same input entity the panel draws, so a draft begun in one place can be
            // finished in the other. Without a box the row still shows its buttons, and pressing
            // one then sends an empty text.
            if (auto box = ostrel.reviews.boxes.find(reply_input); box != ostrel.reviews.boxes.end())
                reply.child(gui::AnyElement(gui::div().min_w(px(160)).flex_1().child(
                    ui_components::input::Input(box->second.input)
                        .id(gui::ElementId("review-draft", static_cast<std::int64_t>(thread.handle)))
                        .placeholder("Reply…")
                        .render(window, cx.app()))));
            menu_buttons(reply, { t, std::nullopt }, true);
            strip.child(gui::AnyElement(std::move(reply)));
        }
    }
    return gui::AnyElement(std::move(strip));
}

} // namespace app::window
