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

#include <map>
#include <vector>

#include "ui-base/text/content_parse.hpp"
#include "ui-base/text/range_highlights.hpp"
#include "ui-base/text/stream_fade.hpp"

namespace ui_base::text {

// Where positions of the old source text stand in the new one after a document update. An
// append keeps every position; a replace keeps those before the longest common prefix,
// shifts those in the longest common suffix and loses the ones between.
struct PositionMap {
    bool append { false };
    size_t prefix { 0 };
    size_t suffix { 0 };
    size_t old_length { 0 };
    size_t new_length { 0 };

    static PositionMap between(std::string_view old_text, std::string_view new_text);
    std::optional<size_t> map(size_t position) const;
};

// A text leaf's flow (the object a view's selection names it by) and its key.
struct LeafFlow {
    LeafKey key;
    const void* flow { nullptr };
    size_t length { 0 };
};
std::vector<LeafFlow> leaf_flows(const RichNodes& blocks);

using RangeHighlightMap = std::map<LeafKey, std::vector<HighlightRange>>;
// The highlights of leaves that map into the new document, clipped to their new text.
std::shared_ptr<const RangeHighlightMap> carry_highlights(const RangeHighlightMap& highlights, const PositionMap& map,
    const std::vector<LeafFlow>& new_leaves);

// Called before a new document replaces the shown one, so that what names places of the old
// document can follow.
using DocumentChangeHook = std::function<void(const RichDocument& old_document, const RichDocument& new_document,
    const PositionMap& map)>;

class ViewContent {
public:
    explicit ViewContent(ContentFormat format, std::shared_ptr<const RichImportOptions> options = nullptr);

    // The view's text: Markdown that extends the current source (without a stored error)
    // is appended, anything else replaces it; equal text does nothing.
    // True when the text was appended.
    bool set_text(std::string_view text, gui::Instant now);
    void push_content(std::string text, bool append, gui::Instant now);
    // Coloured ranges over leaves and a source offset to bring into view: both follow
    // document updates (dropped where their place is lost).
    void set_range_highlights(std::shared_ptr<const RangeHighlightMap> highlights) { m_highlights = std::move(highlights); }
    const std::shared_ptr<const RangeHighlightMap>& range_highlights() const { return m_highlights; }
    // The offset is one of the newest text given, shown or still being parsed.
    void set_reveal_offset(std::optional<size_t> offset)
    {
        m_reveal_offset = offset;
        m_reveal_generation = m_requests;
    }
    const std::optional<size_t>& reveal_offset() const { return m_reveal_offset; }
    void set_on_document_change(DocumentChangeHook hook) { m_on_change = std::move(hook); }
    // Whether the document shown came from an append (its leading blocks are the old ones).
    bool last_update_appended() const { return m_last_appended; }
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
    // Carries highlights, the reveal offset and the owner's places over to `next`.
    void carry_over(const RichDocument& next, bool append, uint64_t generation);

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
    std::shared_ptr<const RangeHighlightMap> m_highlights;
    std::optional<size_t> m_reveal_offset;
    uint64_t m_reveal_generation { 0 };
    DocumentChangeHook m_on_change;
    bool m_last_appended { false };
    std::optional<base::Receiver<ParseResult>> m_results;
    std::unique_ptr<ContentParseTask> m_task;
};

} // namespace ui_base::text
