// The content side of a rich text view's state: the source text, the document shown, the
// parse error, the generation counters that decide which parse result may be shown, the
// background parse task and the stream fade. Short replaces are parsed at once; longer
// ones and every append go to the task, whose results `poll` applies on the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui-base/text/content_parse.hpp"
#include "ui-base/text/stream_fade.hpp"

namespace ui_base::text {

class ViewContent {
public:
    explicit ViewContent(ContentFormat format, std::shared_ptr<const RichImportOptions> options = nullptr);

    // The view's text: Markdown that extends the current source (without a stored error)
    // is appended, anything else replaces it; equal text does nothing.
    void set_text(std::string_view text, gui::Instant now);
    void push_content(std::string text, bool append, gui::Instant now);
    // Applies the results that arrived; true when the document or the error changed.
    bool poll(gui::Instant now);
    // Waits up to `timeout` for a result and applies what arrived (for callers without a
    // main loop, and tests).
    bool wait_and_poll(std::chrono::milliseconds timeout, gui::Instant now);
    // Called from the task's thread when a result arrives, so the UI can schedule `poll`.
    void set_wake(std::function<void()> wake) { m_results->set_wake(std::move(wake)); }

    const RichDocument& document() const { return m_document; }
    const std::string& source() const { return m_source; }
    const std::optional<std::string>& error() const { return m_error; }
    uint64_t shown_generation() const { return m_shown; }
    uint64_t replace_count() const { return m_replace_count; }
    StreamFade& fade() { return m_fade; }

private:
    void apply(ParseResult result, gui::Instant now);

    ContentFormat m_format;
    std::shared_ptr<const RichImportOptions> m_options;
    std::string m_source;
    RichDocument m_document;
    std::optional<std::string> m_error;
    StreamFade m_fade;
    uint64_t m_requests { 0 };
    uint64_t m_shown { 0 };
    uint64_t m_last_replace { 0 };
    uint64_t m_replace_count { 0 };
    std::optional<base::Receiver<ParseResult>> m_results;
    std::unique_ptr<ContentParseTask> m_task;
};

} // namespace ui_base::text
