/*
 * Keeps an editor's syntax tree in step with its edits and derives fold candidates from that tree.
 * An update converts the edits, tries the parse at once for small texts, and passes the outcome to
 * schedule, which either drops the outstanding job or starts a new one. A job works in the
 * background on its own input. The foreground coroutine await_job then installs the result in the
 * state it shares with the adapter, or discards it when the highlighter's version has moved on.
 * Dropping that coroutine's task raises the job's cancel flag.
 */
#include "ui-components/highlighter/input_adapter.hpp"

#include <algorithm>
#include <atomic>

#include "ui-components/highlighter/registry.hpp"

namespace ui_components::highlighter {

using ui_base::input::syntax::EditorContext;
using ui_base::input::syntax::FoldCandidate;

// A null tree gives an empty list. The root itself is never a candidate, because the walk starts
// at its named children.
std::vector<FoldCandidate> fold_candidates(const TSTree* tree, std::uint32_t start, std::uint32_t end)
{
    std::vector<FoldCandidate> found;
    if (!tree)
        return found;
    // Depth-first over named nodes, skipping whole subtrees that miss the range or are short.
    std::vector<TSNode> stack;
    TSNode root = ts_tree_root_node(tree);
    // Children are pushed last first, so they come off the stack in source order and a parent is
    // recorded before its descendants. The removal of duplicates below relies on this.
    for (std::uint32_t i = ts_node_named_child_count(root); i > 0; --i)
        stack.push_back(ts_node_named_child(root, i - 1));
    while (!stack.empty()) {
        TSNode node = stack.back();
        stack.pop_back();
        // The range is half open: with start 10, a node ending at byte 10 is skipped. Children lie
        // within their parent, so the whole subtree can go with it.
        if (ts_node_end_byte(node) <= start || ts_node_start_byte(node) >= end)
            continue;
        std::uint32_t first = ts_node_start_point(node).row;
        std::uint32_t last = ts_node_end_point(node).row;
        // A node on rows 4 to 6 gives 2 and is kept; one on rows 4 to 5 gives 1 and is dropped. No
        // descendant spans more rows than its parent, so no candidate is lost with the subtree.
        if (last - first < AdapterLimits::min_fold_rows)
            continue;
        found.push_back({ first, last });
        for (std::uint32_t i = ts_node_named_child_count(node); i > 0; --i)
            stack.push_back(ts_node_named_child(node, i - 1));
    }
    // Stability keeps parents ahead of descendants that start on the same row, so the loop below
    // retains the outermost: of 3 to 9 followed by 3 to 7, only 3 to 9 remains.
    std::stable_sort(found.begin(), found.end(),
        [](const FoldCandidate& a, const FoldCandidate& b) { return a.start_row < b.start_row; });
    std::vector<FoldCandidate> out;
    for (const auto& candidate : found)
        if (out.empty() || out.back().start_row != candidate.start_row)
            out.push_back(candidate);
    return out;
}

namespace {

TSInputEdit to_ts(const ui_base::input::mode::InputEdit& edit)
{
    // Clamps instead of wrapping: 4294967300 becomes 4294967295, where a plain cast would give 4.
    auto u32 = [](std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX)); };
    return TSInputEdit { u32(edit.start_byte), u32(edit.old_end_byte), u32(edit.new_end_byte),
        ts::to_point(edit.start_point), ts::to_point(edit.old_end_point), ts::to_point(edit.new_end_point) };
}

struct JobResult {
    SyntaxHighlighter::BackgroundResult parse;
    std::vector<FoldCandidate> folds;
    bool has_folds { false };
};

struct JobInput {
    SyntaxHighlighter::BackgroundParse parse;
    std::shared_ptr<std::atomic<bool>> cancelled;
    bool want_folds { false };
};

// Runs off the UI thread and touches only its own input, never the shared highlighter. None means
// that the parse gave no result or that the job was cancelled, even if the flag was raised just
// after parsing ended.
std::optional<JobResult> run_job(JobInput& input)
{
    ts::StopWhen stop;
    stop.cancelled = input.cancelled.get();
    auto parsed = SyntaxHighlighter::run(input.parse, stop);
    if (!parsed || input.cancelled->load())
        return std::nullopt;
    JobResult result;
    if (input.want_folds) {
        // Must come before the move below, which takes the tree out of the parse result.
        result.folds = fold_candidates(parsed->tree.get(), 0, UINT32_MAX);
        result.has_folds = true;
    }
    result.parse = std::move(*parsed);
    return result;
}

struct Shared {
    SyntaxHighlighter highlighter;
    AdapterCounters counters;
};

// Sets the job's flag when the task that waits for it is dropped.
struct CancelOnDrop {
    std::shared_ptr<std::atomic<bool>> flag;
    ~CancelOnDrop()
    {
        if (flag)
            flag->store(true);
    }
};

// The parameters are taken by value because they live on in the coroutine across the suspension;
// the shared pointer keeps the highlighter alive even if the adapter is destroyed.
gui::Task<void> await_job(std::shared_ptr<Shared> shared, gui::Task<std::optional<JobResult>> job,
    std::shared_ptr<std::atomic<bool>> cancelled, std::uint64_t version,
    std::function<bool(std::optional<std::vector<FoldCandidate>>)> deliver)
{
    CancelOnDrop guard { cancelled };
    std::optional<JobResult> result = co_await std::move(job);
    guard.flag.reset(); // finished: nothing left to cancel
    if (!result)
        co_return;
    // The version was recorded when the job was started, so a result for an older text is not
    // installed over a newer one.
    if (shared->highlighter.version() == version) {
        shared->highlighter.install(std::move(result->parse));
        ++shared->counters.installed;
    } else {
        ++shared->counters.discarded;
        drop_in_background(std::move(result->parse.tree), std::move(result->parse.layers));
    }
    // Answers false when the editor is gone: the folds go with it.
    if (deliver)
        deliver(result->has_folds ? std::optional(std::move(result->folds)) : std::nullopt);
}

class TreeSitterAdapter final : public ui_base::input::syntax::SyntaxInputAdapter {
public:
    explicit TreeSitterAdapter(SyntaxHighlighter highlighter)
        : m_shared(std::make_shared<Shared>(Shared { std::move(highlighter), {} }))
    {
    }

    std::string language_name() const override { return m_shared->highlighter.language_name(); }

    void update(const std::optional<ui_base::input::mode::InputEdit>& edit, const ::text::Rope& text,
        std::uint64_t version, bool want_folds, EditorContext& cx) override
    {
        auto& h = m_shared->highlighter;
        bool done = false;
        std::optional<TSInputEdit> ts_edit;
        if (edit)
            ts_edit = to_ts(*edit);
        if (text.len().value <= AdapterLimits::sync_bytes) {
            std::vector<TSInputEdit> edits;
            if (ts_edit)
                edits.push_back(*ts_edit);
            done = h.update(edits, text, AdapterLimits::sync_budget_ns, version);
        } else {
            h.apply_edit_only(ts_edit, text, version);
        }
        schedule(done, want_folds, cx);
    }

    void update_many(const std::vector<ui_base::input::mode::InputEdit>& edits, std::uint64_t version, bool want_folds,
        EditorContext& cx) override
    {
        // An empty batch has no last edit to take the text from, and back() on it would be
        // undefined.
        if (edits.empty())
            return;
        auto& h = m_shared->highlighter;
        // The whole batch is parsed against the last edit's text; the earlier edits contribute
        // only their positions, in order.
        const ::text::Rope& text = edits.back().text;
        bool done = false;
        if (text.len().value <= AdapterLimits::sync_bytes) {
            std::vector<TSInputEdit> converted;
            for (const auto& edit : edits)
                converted.push_back(to_ts(edit));
            done = h.update(converted, text, AdapterLimits::sync_budget_ns, version);
        } else {
            for (const auto& edit : edits)
                h.apply_edit_only(to_ts(edit), text, version);
        }
        schedule(done, want_folds, cx);
    }

    std::vector<gui::Highlight> styles(::text::ByteRange range, const ui_base::input::syntax::StyleResolver& resolver) const override
    {
        return m_shared->highlighter.styles(range, resolver);
    }

    std::vector<FoldCandidate> fold_ranges() const override
    {
        return fold_candidates(m_shared->highlighter.tree(), 0, UINT32_MAX);
    }

    std::vector<FoldCandidate> fold_ranges_in(::text::ByteCount start, ::text::ByteCount end) const override
    {
        auto u32 = [](std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX)); };
        return fold_candidates(m_shared->highlighter.tree(), u32(start.value), u32(end.value));
    }

    ui_base::input::language::SyntaxContextKind context_at(::text::ByteCount offset) const override
    {
        return classify_syntax_context(m_shared->highlighter.tree(), m_shared->highlighter.text(), offset.value);
    }

    bool pending() const override { return m_pending.valid() && !m_pending.is_ready(); }

    const AdapterCounters& counters() const { return m_shared->counters; }

private:
    void schedule(bool done, bool want_folds, EditorContext& cx)
    {
        if (done) {
            m_pending = {}; // cancels a running background parse
            return;
        }
        auto& h = m_shared->highlighter;
        // A fresh flag for each job: cancelling the previous one must not stop its successor.
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        // Held by shared pointer so that the input, and the flag the parse polls through a raw
        // pointer, last until the job ends.
        auto input = std::make_shared<JobInput>(JobInput { h.background_parse(), cancelled, want_folds });
        ++m_shared->counters.started;
        auto job = cx.background.spawn([input]() { return run_job(*input); });
        // Assigning here drops the previous waiting task, which cancels its job, so at most one
        // result is awaited at a time.
        m_pending = cx.foreground.spawn(
            await_job(m_shared, std::move(job), std::move(cancelled), h.version().value_or(0), cx.deliver));
    }

    std::shared_ptr<Shared> m_shared;
    gui::Task<void> m_pending;
};

} // namespace

// Returns null for a language without a grammar, so callers must check.
std::unique_ptr<ui_base::input::syntax::SyntaxInputAdapter> make_syntax_adapter(std::string_view language)
{
    if (!LanguageRegistry::global().has_grammar(language))
        return nullptr;
    return std::make_unique<TreeSitterAdapter>(SyntaxHighlighter::create_or_plain(language));
}

std::shared_ptr<const ui_base::input::syntax::AdapterFactory> syntax_adapter_factory()
{
    // Built on the first call and shared by all later callers.
    static const auto factory = std::make_shared<const ui_base::input::syntax::AdapterFactory>(
        [](std::string_view language) { return make_syntax_adapter(language); });
    return factory;
}

AdapterCounters adapter_counters(const ui_base::input::syntax::SyntaxInputAdapter& adapter)
{
    // An adapter of another class yields zero counters.
    if (auto* ours = dynamic_cast<const TreeSitterAdapter*>(&adapter))
        return ours->counters();
    return {};
}

} // namespace ui_components::highlighter
