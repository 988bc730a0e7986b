// Parsing a rich text view's content: a whole new text, or a streamed piece appended to
// the current document, of which only the last block and the new text are parsed again.
// The view numbers its updates and shows no result older than its document; a background
// task folds waiting updates and parses them off the UI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/channel.hpp"
#include "base/result.hpp"
#include "ui-base/text/rich_document.hpp"

namespace ui_base::text {

enum class ContentFormat : uint8_t { Markdown, Html };

struct ContentUpdate {
    std::string text;
    bool append { false };
    std::shared_ptr<const RichImportOptions> options;
    uint64_t sequence { 0 };
    // The view parsed and showed this replace itself; the task parses it only to keep its
    // own document in step.
    bool already_applied { false };
    // Set by folding: some append was folded in (after the last replace), and that replace
    // was one the view had already shown.
    bool folded_append { false };
    bool already_applied_replace { false };
};

// An empty document with fresh per-document state.
RichDocument new_empty_document();

// A replacing update parses its text alone; an append re-opens the current document's last
// block (when it has a source range) and parses it with the appended text.
base::Result<RichDocument> parse_content(ContentFormat format, const RichDocument& current, const ContentUpdate& update);
// The same for a current document the caller gives up: an append then extends it in place
// instead of copying its block list and source. On an error `current` is left as it was.
base::Result<RichDocument> parse_content(ContentFormat format, RichDocument&& current, const ContentUpdate& update);

// Replacing updates up to this size are parsed at once on the UI thread as well.
inline constexpr size_t immediate_parse_limit = 4096;

// Folds the first update with up to 63 more: appends add to the pending text, a replacing
// update discards it. The result carries the last folded update's sequence number.
ContentUpdate fold_updates(std::vector<ContentUpdate>& queue);

struct ParseResult {
    uint64_t sequence { 0 };
    base::Result<RichDocument> document;
    bool replaced { false };         // the folded updates start from a replace
    bool appended { false };         // appends were folded in after any replace
    bool already_applied { false };  // the newest folded update was shown by the view
};

// Shows results in sequence: a result older than the document shown is dropped.
class ResultOrder {
public:
    uint64_t number_update() { return ++m_issued; }
    // True when a result of `sequence` may replace what is shown (and then it is shown).
    bool accept(uint64_t sequence)
    {
        if (sequence < m_shown)
            return false;
        m_shown = sequence;
        return true;
    }
    uint64_t shown() const { return m_shown; }

private:
    uint64_t m_issued { 0 };
    uint64_t m_shown { 0 };
};

// A streamed HTML document is minified and parsed whole on every pass; while it streams,
// passes are at most this far apart, and one more runs when the stream ends.
inline constexpr std::chrono::milliseconds html_stream_interval { 100 };

// The background parse task: a thread that receives updates, folds what waits, parses and
// sends results back. For HTML, appends that arrive within the interval wait for the next
// pass (or for `finish_stream`).
class ContentParseTask {
public:
    ContentParseTask(ContentFormat format, base::Sender<ParseResult> results);
    ~ContentParseTask();
    ContentParseTask(const ContentParseTask&) = delete;
    ContentParseTask& operator=(const ContentParseTask&) = delete;

    void send(ContentUpdate update);
    // The stream has ended: parse what waits now.
    void finish_stream();

private:
    struct Message {
        std::optional<ContentUpdate> update;
        bool finish { false };
    };
    void run(base::Receiver<Message> inbox);

    ContentFormat m_format;
    base::Sender<ParseResult> m_results;
    std::optional<base::Sender<Message>> m_inbox;
    std::thread m_thread;
};

} // namespace ui_base::text
