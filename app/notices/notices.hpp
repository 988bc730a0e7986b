// The window's notices: a title and a text shown in the notification list and written to
// the application log, the rule that turns an error chain into a notice text, and the
// window's one-line status text. The window object owns one NoticeBoard; every subsystem
// reports through it. No UI here: the window shows what the board holds.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace app::notices {

struct Notice {
    std::string title;
    std::string text;
    bool operator==(const Notice&) const = default;
};

// The notice text is the whole cause chain, or only the outermost message when the chain
// is longer than this or holds a line break; the log always gets the chain.
inline constexpr std::size_t max_notice_chain_bytes = 400;

struct ErrorNotice {
    Notice notice;
    std::string long_form;
};

ErrorNotice build_error_notice(std::string title, const base::Error& error);

// Where log lines go (the application log channel: source "ostrel", channel "Ostrel").
using LogSink = std::function<void(std::string_view line)>;

class NoticeBoard {
public:
    explicit NoticeBoard(LogSink log = {})
        : m_log(std::move(log))
    {
    }

    // Logs `log_text`, clears the status text and queues the notice unless an equal one is
    // still queued; URL passwords and credential query values in either are replaced. True when the window has to redraw (always: the status text changed
    // or the queue did).
    bool push_notice(Notice notice, std::string_view log_text);
    // Title from the caller, text by the 400-byte rule, the whole chain to the log.
    bool show_error(std::string title, const base::Error& error);
    // Title "Error", the outermost message.
    bool show_error_titled_error(const base::Error& error);
    // Title "Error", the message as it is.
    bool show_error_string(std::string message);

    // The same notice for what a status line would say (a reply for an older text, an edit
    // refused, a file too large to open): it goes to the notification list as a card that
    // takes no keys, not to the queue the window holds until its OK. Logged alike.
    bool show_error_card(std::string title, const base::Error& error);
    // The cards not handed to the notification list yet, oldest first; taking them empties it.
    std::vector<Notice> take_cards();

    const std::deque<Notice>& queue() const { return m_queue; }
    bool empty() const { return m_queue.empty(); }
    // The queued notices not handed to the notification list yet, oldest first; they stay
    // queued (so a repeat is not queued again) until the user dismisses them.
    std::vector<Notice> take_unshown();
    // The notification of `notice` was closed.
    void dismiss(const Notice& notice);

    const std::string& status_text() const { return m_status; }
    void set_status_text(std::string text) { m_status = std::move(text); }
    // One line to the application log, without a notice (secrets replaced).
    void log_line(std::string_view line) const;

private:
    LogSink m_log;
    std::deque<Notice> m_queue;
    std::vector<Notice> m_cards;
    std::size_t m_shown { 0 }; // the first m_shown notices of the queue are on screen
    std::string m_status;
};

} // namespace app::notices
