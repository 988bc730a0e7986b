#include "ui-base/text/view_content.hpp"

namespace ui_base::text {

ViewContent::ViewContent(ContentFormat format, std::shared_ptr<const RichImportOptions> options)
    : m_format(format)
    , m_options(options ? std::move(options) : default_import_options())
    , m_document(new_empty_document())
{
    auto [sender, receiver] = base::channel<ParseResult>();
    m_results.emplace(std::move(receiver));
    m_task = std::make_unique<ContentParseTask>(format, std::move(sender));
}

void ViewContent::set_text(std::string_view text, gui::Instant now)
{
    if (text == m_source)
        return;
    if (m_format == ContentFormat::Markdown && !m_source.empty() && !m_error && text.starts_with(m_source)) {
        std::string rest(text.substr(m_source.size()));
        m_fade.mark_pushed(m_source.size());
        m_source += rest;
        push_content(std::move(rest), true, now);
        return;
    }
    m_fade.request_reset();
    m_source = std::string(text);
    m_error.reset();
    push_content(m_source, false, now);
}

void ViewContent::push_content(std::string text, bool append, gui::Instant now)
{
    uint64_t generation = ++m_requests;
    ContentUpdate update { std::move(text), append, m_options, generation };
    if (!append) {
        m_last_replace = generation;
        ++m_replace_count;
        if (update.text.size() <= immediate_parse_limit) {
            auto parsed = parse_content(m_format, new_empty_document(), update);
            if (!parsed) {
                m_fade.drop_pending();
                m_error = parsed.error().message();
            } else {
                m_shown = generation;
                m_fade.update(m_document.blocks(), parsed->blocks(), now);
                m_document = std::move(*parsed);
                m_error.reset();
            }
            update.already_applied = true;
        }
    }
    m_task->send(std::move(update));
}

void ViewContent::apply(ParseResult result, gui::Instant now)
{
    // Stale: older than the last replace, not newer than what is shown, or shown already.
    if (result.sequence < m_last_replace || result.sequence <= m_shown || result.already_applied)
        return;
    if (!result.document) {
        m_fade.drop_pending();
        m_error = result.document.error().message();
        return;
    }
    m_shown = result.sequence;
    m_fade.update(m_document.blocks(), result.document->blocks(), now);
    if (result.sequence < m_requests)
        m_fade.mark_pushed(result.document->source().size());
    m_document = std::move(*result.document);
    m_error.reset();
}

bool ViewContent::poll(gui::Instant now)
{
    uint64_t shown = m_shown;
    std::optional<std::string> error = m_error;
    while (auto r = m_results->try_recv())
        apply(std::move(*r), now);
    return shown != m_shown || error != m_error;
}

bool ViewContent::wait_and_poll(std::chrono::milliseconds timeout, gui::Instant now)
{
    uint64_t shown = m_shown;
    std::optional<std::string> error = m_error;
    if (auto r = m_results->recv_for(timeout))
        apply(std::move(*r), now);
    poll(now);
    return shown != m_shown || error != m_error;
}

} // namespace ui_base::text
