#include "app/notices/notices.hpp"

#include <algorithm>
#include <utility>

#include "base/redact.hpp"

namespace app::notices {

ErrorNotice build_error_notice(std::string title, const base::Error& error)
{
    std::string long_form = error.chain();
    bool short_form = long_form.size() > max_notice_chain_bytes || long_form.find('\n') != std::string::npos;
    Notice notice { std::move(title), short_form ? error.message() : long_form };
    return { std::move(notice), std::move(long_form) };
}

bool NoticeBoard::push_notice(Notice notice, std::string_view log_text)
{
    // Errors quote the addresses they failed on; a password or a signed query in one is
    // neither shown nor logged.
    notice.title = base::redact_secrets(notice.title);
    notice.text = base::redact_secrets(notice.text);
    log_line(log_text);
    m_status.clear();
    for (const Notice& queued : m_queue)
        if (queued == notice)
            return true;
    m_queue.push_back(std::move(notice));
    return true;
}

bool NoticeBoard::show_error(std::string title, const base::Error& error)
{
    auto built = build_error_notice(std::move(title), error);
    return push_notice(std::move(built.notice), built.long_form);
}

bool NoticeBoard::show_error_card(std::string title, const base::Error& error)
{
    auto built = build_error_notice(std::move(title), error);
    Notice notice { base::redact_secrets(built.notice.title), base::redact_secrets(built.notice.text) };
    log_line(built.long_form);
    m_status.clear();
    if (std::find(m_cards.begin(), m_cards.end(), notice) == m_cards.end())
        m_cards.push_back(std::move(notice));
    return true;
}

std::vector<Notice> NoticeBoard::take_cards() { return std::exchange(m_cards, {}); }

bool NoticeBoard::show_error_titled_error(const base::Error& error)
{
    return push_notice({ "Error", error.message() }, error.message());
}

bool NoticeBoard::show_error_string(std::string message)
{
    std::string log = message;
    return push_notice({ "Error", std::move(message) }, log);
}

void NoticeBoard::log_line(std::string_view line) const
{
    if (m_log)
        m_log(base::redact_secrets(line));
}

std::vector<Notice> NoticeBoard::take_unshown()
{
    std::vector<Notice> out(m_queue.begin() + std::ptrdiff_t(m_shown), m_queue.end());
    m_shown = m_queue.size();
    return out;
}

void NoticeBoard::dismiss(const Notice& notice)
{
    for (std::size_t i = 0; i < m_queue.size(); ++i) {
        if (m_queue[i] == notice) {
            m_queue.erase(m_queue.begin() + std::ptrdiff_t(i));
            if (i < m_shown)
                --m_shown;
            return;
        }
    }
}

} // namespace app::notices
