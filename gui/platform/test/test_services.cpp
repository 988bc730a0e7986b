// The test platform's recorded services: cursor, window-manager requests, appearance,
// clipboard and URL opening, each kept for assertions and listed in `calls()`.
#include <utility>

#include <fmt/format.h>

#include "gui/platform/test/test_platform.hpp"

namespace gui {

void TestPlatformWindow::set_cursor_style(CursorStyle style)
{
    m_cursor = style;
    m_platform.m_calls.push_back(fmt::format("set_cursor_style {} {}", m_id.value, to_string(style)));
}

// Only the request is recorded, as for resizing, minimizing and zooming below. Bounds and state
// stay as they are until the test plays the window manager's part with simulate_bounds or
// simulate_window_state.
void TestPlatformWindow::start_window_move() { m_platform.m_calls.push_back(fmt::format("start_window_move {}", m_id.value)); }

void TestPlatformWindow::start_window_resize(ResizeEdge edge)
{
    m_platform.m_calls.push_back(fmt::format("start_window_resize {} {}", m_id.value, to_string(edge)));
}

void TestPlatformWindow::set_client_inset(Pixels inset)
{
    m_client_inset = inset;
    m_platform.m_calls.push_back(fmt::format("set_client_inset {} {}", m_id.value, inset.value));
}

void TestPlatformWindow::minimize() { m_platform.m_calls.push_back(fmt::format("minimize {}", m_id.value)); }

void TestPlatformWindow::zoom() { m_platform.m_calls.push_back(fmt::format("zoom {}", m_id.value)); }

void TestPlatformWindow::show_window_menu(Point<Pixels> position)
{
    m_platform.m_calls.push_back(fmt::format("show_window_menu {} {} {}", m_id.value, position.x.value, position.y.value));
}

void TestPlatformWindow::set_appearance(Appearance appearance)
{
    m_appearance = appearance;
    m_platform.m_calls.push_back(
        fmt::format("set_appearance {} {}", m_id.value, appearance == Appearance::Dark ? "dark" : "light"));
}

// Nothing is answered here: the callback waits with its request until `answer_prompt` takes it, so
// code after the call runs with the prompt still open.
void TestPlatformWindow::prompt(const PromptRequest& request, std::function<void(std::optional<std::size_t>)> answer)
{
    m_platform.m_calls.push_back(fmt::format("prompt {} {}", m_id.value, request.message));
    m_prompts.emplace_back(request, std::move(answer));
}

std::vector<PromptRequest> TestPlatformWindow::open_prompts() const
{
    std::vector<PromptRequest> out;
    for (const auto& [request, answer] : m_prompts)
        out.push_back(request);
    return out;
}

bool TestPlatformWindow::answer_prompt(std::optional<std::size_t> button)
{
    if (m_prompts.empty())
        return false;
    // The answer is moved out and its entry removed before the call, because the callback may open
    // another prompt and so change m_prompts. That new prompt then waits its turn at the back.
    auto answer = std::move(m_prompts.front().second);
    m_prompts.erase(m_prompts.begin());
    answer(button);
    m_platform.run_until_parked();
    return true;
}

// Unlike `prompt`, this leaves no entry in `calls()`; a test sees the request through
// `open_path_prompts`.
void TestPlatformWindow::prompt_for_paths(const PathPromptRequest& request, PathPromptAnswer answer)
{
    m_path_prompts.emplace_back(request, std::move(answer));
}

std::vector<PathPromptRequest> TestPlatformWindow::open_path_prompts() const
{
    std::vector<PathPromptRequest> out;
    for (const auto& [request, answer] : m_path_prompts)
        out.push_back(request);
    return out;
}

bool TestPlatformWindow::answer_path_prompt(base::Result<std::optional<std::vector<std::filesystem::path>>> answer)
{
    if (m_path_prompts.empty())
        return false;
    // Taken off the list before it is called, for the same reason as in `answer_prompt`. The
    // result passed in may be an error, or hold no paths at all.
    auto reply = std::move(m_path_prompts.front().second);
    m_path_prompts.erase(m_path_prompts.begin());
    reply(std::move(answer));
    m_platform.run_until_parked();
    return true;
}

bool TestPlatformWindow::simulate_input(const PlatformInput& event)
{
    // Without an input callback the event counts as unhandled, and the input method step below is
    // skipped as well.
    if (!m_callbacks.input)
        return false;
    // The input method commits what a plain press types (no command modifier) straight to the
    // text field, as GTK's simple context does.
    if (auto* key = std::get_if<KeyDownEvent>(&event); key && m_input_method && !m_presses_wait && key->keystroke.key_char
        && !key->keystroke.key_char->empty() && !key->keystroke.modifiers.any_command())
        if (InputHandler* handler = input_handler(); handler && handler->accepts_text_input()) {
            // The press ends here and the window's input callback does not get it, so a binding on
            // a plain character cannot fire while a field accepts text. It needs the input method
            // on, presses not waiting, and a non-empty key_char without a command modifier.
            handler->replace_text_in_range(std::nullopt, *key->keystroke.key_char);
            return true;
        }
    // The copy keeps the function alive if handling the event replaces the callbacks or destroys
    // the window.
    auto input = m_callbacks.input;
    return input(event);
}

// Asked anew on each call, since the handler can change with the focus; null when no callback is
// set or it has no handler to give.
InputHandler* TestPlatformWindow::input_handler() const
{
    return m_callbacks.input_handler ? m_callbacks.input_handler() : nullptr;
}

void TestPlatform::write_to_clipboard(const ClipboardItem& item)
{
    m_clipboard = item;
    m_calls.push_back("write_to_clipboard");
}

std::optional<ClipboardItem> TestPlatform::read_from_clipboard()
{
    // A held clipboard looks empty to this read even when an item is set; only the asynchronous
    // read can wait for it.
    if (m_clipboard_held)
        return std::nullopt;
    return m_clipboard;
}

void TestPlatform::read_from_clipboard_async(std::function<void(base::Result<std::optional<ClipboardItem>>)> done)
{
    m_calls.push_back("read_from_clipboard_async");
    if (!m_clipboard_held) {
        // When the clipboard is not held, `done` runs before this function returns, so callers
        // must be ready for an immediate answer.
        done(m_clipboard);
        return;
    }
    m_clipboard_reads.push_back(std::move(done));
}

void TestPlatform::answer_clipboard_reads(std::optional<std::string> error)
{
    // The list is emptied before the callbacks run. One that reads again while the clipboard is
    // still held joins the new list and waits for the next answer, because answering does not end
    // the hold. Each waiting read gets the same item or the same error.
    for (auto& done : std::exchange(m_clipboard_reads, {})) {
        if (error)
            done(base::fail(*error));
        else
            done(m_clipboard);
    }
    run_until_parked();
}

void TestPlatform::open_url(const std::string& url)
{
    m_opened_urls.push_back(url);
    m_calls.push_back("open_url " + url);
}

void TestPlatform::show_notification(const DesktopNotification& notification)
{
    m_calls.push_back("show_notification " + notification.id);
    for (auto& shown : m_notifications)
        if (shown.id == notification.id) {
            // A notification with a known id is replaced in its place: showing a, b and then a
            // again leaves the order a, b.
            shown = notification;
            return;
        }
    m_notifications.push_back(notification);
}

// The request is recorded even when no notification has the id, in which case nothing is removed.
void TestPlatform::withdraw_notification(const std::string& id)
{
    m_calls.push_back("withdraw_notification " + id);
    std::erase_if(m_notifications, [&](const DesktopNotification& n) { return n.id == id; });
}

void TestPlatform::simulate_notification_activation(const std::string& id, const std::string& action)
{
    // The id is not looked up among the shown notifications, and activating one does not withdraw
    // it. The handler is copied so that it may set a new handler while it runs.
    if (auto handler = m_notification_handler)
        handler(id, action);
    run_until_parked();
}

} // namespace gui
