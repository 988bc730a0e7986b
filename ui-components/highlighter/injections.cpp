#include "ui-components/highlighter/injections.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include <pthread.h>

#include "ui-components/highlighter/highlighter.hpp"
#include "ui-components/highlighter/registry.hpp"

namespace ui_components::highlighter {

InjectionLayer InjectionLayer::copy() const
{
    return InjectionLayer { ranges, language, config, ts::copy_tree(tree), start, end, combined };
}

namespace {

using RangeKey = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

RangeKey key_of(const std::vector<TSRange>& ranges)
{
    RangeKey key;
    key.reserve(ranges.size());
    for (const auto& r : ranges)
        key.emplace_back(r.start_byte, r.end_byte);
    return key;
}

std::uint64_t byte_total(const std::vector<TSRange>& ranges)
{
    std::uint64_t total = 0;
    for (const auto& r : ranges)
        total += r.end_byte - r.start_byte;
    return total;
}

TSRange range_of(TSNode node)
{
    return TSRange { ts_node_start_point(node), ts_node_end_point(node), ts_node_start_byte(node), ts_node_end_byte(node) };
}

bool range_less(const TSRange& a, const TSRange& b)
{
    return a.start_byte != b.start_byte ? a.start_byte < b.start_byte : a.end_byte < b.end_byte;
}

bool is_inline_special(char c)
{
    switch (c) {
    case '!': case '$': case '(': case ')': case '*': case '<': case '>': case '[': case ']': case '_': case '`':
    case '~':
        return true;
    default:
        return false;
    }
}

// Inline Markdown without any of its special characters needs no parse.
bool accepts(std::string_view language, const TSRange& range, const ::text::Rope& text)
{
    if (language != "markdown_inline")
        return true;
    ::text::ByteCount start = text.floor_char_boundary(::text::ByteCount(range.start_byte));
    ::text::ByteCount end = text.ceil_char_boundary(::text::ByteCount(range.end_byte));
    for (std::string_view chunk : text.chunks({ start, std::max(start, end) }))
        if (std::any_of(chunk.begin(), chunk.end(), is_inline_special))
            return true;
    return false;
}

// One parser per thread for layer parses, set to each layer's grammar in turn.
TSParser* layer_parser()
{
    thread_local ts::Parser parser = ts::new_parser();
    return parser.get();
}

std::optional<InjectionLayer> build_layer(std::string_view language, std::shared_ptr<const InjectionConfig> config,
    std::vector<TSRange> ranges, const TSTree* previous, bool combined, const ::text::Rope& text,
    std::optional<std::uint32_t> budget)
{
    if (ranges.empty())
        return std::nullopt;
    auto grammar = LanguageRegistry::global().grammar_for(language);
    if (!grammar)
        return std::nullopt;
    TSParser* parser = layer_parser();
    if (!set_language(parser, *grammar))
        return std::nullopt;
    // The core finds the included range of every token by a walk from the first range, so
    // pieces that touch (inline text joined across paragraphs) go to it as one range: the same
    // bytes in the same order, so the same tree.
    std::vector<TSRange> included;
    included.reserve(ranges.size());
    for (const auto& r : ranges) {
        if (!included.empty() && included.back().end_byte == r.start_byte) {
            included.back().end_byte = r.end_byte;
            included.back().end_point = r.end_point;
        } else {
            included.push_back(r);
        }
    }
    if (!ts_parser_set_included_ranges(parser, included.data(), static_cast<std::uint32_t>(included.size())))
        return std::nullopt;
    ts::Tree old(previous ? ts_tree_copy(previous) : nullptr);
    ts::Tree tree = ts::parse(parser, text, old.get(), ts::StopWhen::budget(budget.value_or(ts::no_budget)));
    ts_parser_set_included_ranges(parser, nullptr, 0);
    if (!tree)
        return std::nullopt;
    InjectionLayer layer;
    layer.start = ranges.front().start_byte;
    layer.end = 0;
    for (const auto& r : ranges) {
        layer.start = std::min(layer.start, r.start_byte);
        layer.end = std::max(layer.end, r.end_byte);
    }
    layer.ranges = std::move(ranges);
    layer.language = std::string(language);
    layer.config = std::move(config);
    layer.tree = std::move(tree);
    layer.combined = combined;
    return layer;
}

// The config of an injected language, compiled once per registry generation and shared
// read-only by every pass (and highlighter) that injects it; none when it does not compile.
std::shared_ptr<const InjectionConfig> shared_config(const LanguageConfig& config)
{
    struct Entry {
        std::uint64_t generation;
        std::shared_ptr<const InjectionConfig> config;
    };
    static std::mutex lock;
    static auto* cache = new std::map<std::string, Entry, std::less<>>(); // outlives every layer
    const std::uint64_t generation = LanguageRegistry::global().generation();
    {
        std::lock_guard guard(lock);
        if (auto it = cache->find(config.name); it != cache->end() && it->second.generation == generation)
            return it->second.config;
    }
    auto grammar = LanguageRegistry::global().grammar_for(config.name);
    if (!grammar)
        return nullptr;
    auto query = CompiledQuery::compile(*grammar, *config.highlights);
    if (!query)
        return nullptr;
    auto made = std::make_shared<const InjectionConfig>(InjectionConfig { config.name, std::move(*query) });
    std::lock_guard guard(lock);
    (*cache)[config.name] = Entry { generation, made };
    return made;
}

struct Resolver {
    std::map<std::string, std::shared_ptr<const InjectionConfig>, std::less<>> configs;
    std::map<std::string, std::shared_ptr<const InjectionConfig>, std::less<>> written; // null: a miss

    std::shared_ptr<const InjectionConfig> resolve(std::string_view name)
    {
        if (auto it = written.find(name); it != written.end())
            return it->second;
        std::shared_ptr<const InjectionConfig> found = lookup(name);
        written.emplace(std::string(name), found);
        return found;
    }

    std::shared_ptr<const InjectionConfig> lookup(std::string_view name)
    {
        auto& registry = LanguageRegistry::global();
        auto config = registry.language(name);
        if (!config)
            return nullptr;
        if (auto it = configs.find(config->name); it != configs.end())
            return it->second;
        auto made = shared_config(*config);
        if (made)
            configs.emplace(config->name, made);
        return made;
    }
};

std::string trim(std::string text)
{
    auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && space(text.back()))
        text.pop_back();
    std::size_t lead = 0;
    while (lead < text.size() && space(text[lead]))
        ++lead;
    return text.substr(lead);
}

} // namespace

namespace {

std::atomic<std::uint64_t> near_pass_count { 0 };
std::atomic<std::uint64_t> spread_walk_count { 0 };
std::atomic<std::uint64_t> start_node_walk_count { 0 };

// Adds a match of the injection query to `out` with its language resolved and its content
// ranges filtered and sorted; nothing when it injects nothing.
void add_match(const InjectionContext& context, const TSQueryMatch& match, const ::text::Rope& text, Resolver& resolver,
    std::optional<std::uint32_t> root_capture, std::vector<InjectionMatch>& out)
{
    const CompiledQuery& query = *context.query;
    std::optional<std::string> language;
    bool combined = false;
    for (const auto& property : query.properties(match.pattern_index)) {
        if (property.key == "injection.language")
            language = property.value;
        else if (property.key == "injection.combined")
            combined = true;
    }
    if (!language) {
        if (!context.language_capture)
            return;
        for (std::uint16_t i = 0; i < match.capture_count; ++i) {
            if (match.captures[i].index != *context.language_capture)
                continue;
            TSNode node = match.captures[i].node;
            std::uint32_t start = ts_node_start_byte(node);
            std::uint32_t end = ts_node_end_byte(node);
            if (start < end && end - start <= InjectionLimits::language_name_bytes && end <= text.len().value
                && text.is_char_boundary(::text::ByteCount(start)) && text.is_char_boundary(::text::ByteCount(end))) {
                std::string name = trim(text.to_string({ ::text::ByteCount(start), ::text::ByteCount(end) }));
                if (!name.empty())
                    language = std::move(name);
            }
            break;
        }
        if (!language)
            return;
    }
    auto config = resolver.resolve(*language);
    if (!config)
        return;
    const std::string& canonical = config->language;
    if (!context.content_capture)
        return;
    InjectionMatch found;
    found.pattern = match.pattern_index;
    found.combined = combined;
    for (std::uint16_t i = 0; i < match.capture_count; ++i) {
        if (match.captures[i].index == *context.content_capture)
            found.ranges.push_back(range_of(match.captures[i].node));
        if (root_capture && match.captures[i].index == *root_capture) {
            found.root_start = ts_node_start_byte(match.captures[i].node);
            found.root_end = ts_node_end_byte(match.captures[i].node);
        }
    }
    if (found.ranges.empty())
        return;
    std::erase_if(found.ranges, [&](const TSRange& r) { return !accepts(canonical, r, text); });
    std::sort(found.ranges.begin(), found.ranges.end(), range_less);
    found.config = std::move(config);
    out.push_back(std::move(found));
}

// The matches of the injection query over `root` (restricted to `range` when given), in the
// cursor's order.
std::vector<InjectionMatch> collect_matches(const InjectionContext& context, TSNode root, const ::text::Rope& text,
    Resolver& resolver, std::optional<::text::ByteRange> range, std::optional<std::uint32_t> root_capture)
{
    std::vector<InjectionMatch> out;
    QueryMatches matches(*context.query, root, text, range);
    TSQueryMatch match;
    while (matches.next(match))
        add_match(context, match, text, resolver, root_capture, out);
    return out;
}

// One layer to parse: what `build_layer` takes.
struct LayerJob {
    std::string language;
    std::shared_ptr<const InjectionConfig> config;
    std::vector<TSRange> ranges;
    const TSTree* previous;
    bool combined;
};

// Helpers besides the calling thread: half the cores at most, the rest left to the UI and the
// other work of the machine.
constexpr unsigned most_extra_threads = 5;

unsigned extra_threads()
{
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::min(most_extra_threads, std::max(cores / 2, 1u) - 1);
}

// The threads that help a pass, started on first use and kept for the rest of the process: a
// thread made per pass would set up its allocator heap, layer parser and cursors every time.
// One pass at a time has them; a pass that finds them taken works alone.
class PassHelpers {
public:
    static PassHelpers& get()
    {
        static auto* helpers = new PassHelpers(); // the threads outlive every static
        return *helpers;
    }

    // Runs `work` here and on up to `wanted` helpers at once; returns when every run ended.
    void run(unsigned wanted, const std::function<void()>& work)
    {
        std::unique_lock taken(m_taken, std::try_to_lock);
        if (wanted == 0 || !taken.owns_lock()) {
            work();
            return;
        }
        {
            std::lock_guard guard(m_lock);
            while (m_threads < wanted && start_one())
                ++m_threads;
            m_work = &work;
            m_slots = std::min(wanted, m_threads);
            ++m_round;
        }
        m_wake.notify_all();
        work();
        std::unique_lock guard(m_lock);
        m_slots = 0; // a helper that has not started yet stays out: the tasks are taken
        m_done.wait(guard, [&] { return m_running == 0; });
        m_work = nullptr;
    }

private:
    bool start_one()
    {
        try {
            std::thread([this] { loop(); }).detach();
            return true;
        } catch (const std::system_error&) {
            return false; // fewer helpers: the rest is done by the others
        }
    }

    void loop()
    {
        pthread_setname_np(pthread_self(), "syntax-layers");
        std::uint64_t seen = 0;
        std::unique_lock guard(m_lock);
        while (true) {
            m_wake.wait(guard, [&] { return m_round != seen && m_slots > 0; });
            seen = m_round;
            --m_slots;
            ++m_running;
            const std::function<void()>* work = m_work;
            guard.unlock();
            (*work)();
            guard.lock();
            if (--m_running == 0)
                m_done.notify_all();
        }
    }

    std::mutex m_taken;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void()>* m_work { nullptr };
    unsigned m_threads { 0 };
    unsigned m_slots { 0 };
    unsigned m_running { 0 };
    std::uint64_t m_round { 0 };
};

// Runs `work` on the calling thread and on up to `extra_threads()` helpers, one for each
// `per_thread` of `tasks` beyond the first; `work` takes tasks until none are left.
void run_spread(std::size_t tasks, std::size_t per_thread, const std::function<void()>& work)
{
    const auto extra = static_cast<unsigned>(std::min<std::size_t>(tasks / per_thread, extra_threads()));
    PassHelpers::get().run(extra, work);
}

// Parses the jobs' layers, each under its own budget, on the calling thread and, for many
// small layers (macro bodies, code blocks), a few more: the parses share nothing but the
// read-only text, grammars and previous trees. The result is by job, as a serial pass gives it.
std::vector<std::optional<InjectionLayer>> parse_layers(
    std::vector<LayerJob>& jobs, const ::text::Rope& text, std::optional<std::uint32_t> budget)
{
    std::vector<std::optional<InjectionLayer>> built(jobs.size());
    std::atomic<std::size_t> next { 0 };
    // Below this many layers a thread costs more than it saves.
    constexpr std::size_t layers_per_thread = 32;
    run_spread(jobs.size(), layers_per_thread, [&] {
        for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < jobs.size();
             i = next.fetch_add(1, std::memory_order_relaxed)) {
            // From the last: the combined layers (the largest parses) start first.
            const std::size_t at = jobs.size() - 1 - i;
            LayerJob& job = jobs[at];
            built[at] = build_layer(
                job.language, std::move(job.config), std::move(job.ranges), job.previous, job.combined, text, budget);
        }
    });
    return built;
}

// Whether a match of the query can start at the root node itself.
bool matches_at_root(const CompiledQuery& query, TSNode root)
{
    ts::Cursor cursor(ts_query_cursor_new());
    ts_query_cursor_set_max_start_depth(cursor.get(), 0);
    ts_query_cursor_exec(cursor.get(), query.raw(), root);
    TSQueryMatch match;
    return ts_query_cursor_next_match(cursor.get(), &match);
}

// Below this much text one walk is as quick as the threads.
constexpr std::uint32_t spread_bytes = 64 * 1024;
constexpr std::uint32_t bytes_per_piece = 16 * 1024;
constexpr std::size_t pieces_per_thread = 2; // evens out pieces of unequal work

// The matches of the injection query over the whole tree, in the order a cursor over it gives
// them, from the nodes its patterns can start at alone: a cursor over the whole tree steps
// through every node with the state of every pattern, for the few nodes a pattern starts at.
// A match is finished while the cursor is inside its root (or leaving it), so where no match
// starts inside another's root, the matches come root by root in the order the walk meets
// them, and at one root in the order of a cursor that starts there. None otherwise (a pattern
// starting elsewhere, or matches nested): the cursor must walk.
std::optional<std::vector<InjectionMatch>> collect_from_start_nodes(const InjectionContext& context, TSNode root,
    const ::text::Rope& text, const Resolver& resolver, std::optional<std::uint32_t> root_capture)
{
    const CompiledQuery& query = *context.query;
    if (!query.starts_at_types())
        return std::nullopt;
    // The matches starting under `top` (itself included), in the walk's order; false when one
    // lies inside another's root.
    auto from = [&](TSNode top, Resolver& own, std::vector<InjectionMatch>& out) {
        auto starts = query.start_nodes(top);
        if (!starts)
            return false;
        // By start node: whether a match starts at it or at one above it.
        std::vector<std::uint8_t> under_match(starts->size());
        for (std::size_t i = 0; i < starts->size(); ++i) {
            const auto& start = (*starts)[i];
            const bool below_match = start.above != UINT32_MAX && under_match[start.above];
            QueryMatches matches(query, start.node, text, std::nullopt, true);
            TSQueryMatch match;
            bool matched = false;
            while (matches.next(match)) {
                if (below_match)
                    return false;
                matched = true;
                add_match(context, match, text, own, root_capture, out);
            }
            under_match[i] = matched || below_match;
        }
        return true;
    };
    // A large tree is walked in pieces side by side, each a run of the root's children (those
    // a cursor meets: every other node lies under one), when no pattern can start at the root.
    const std::uint32_t size = ts_node_end_byte(root);
    std::vector<TSNode> tops;
    if (size >= spread_bytes && !query.may_start_at(root)) {
        TSTreeCursor walk = ts_tree_cursor_new(root);
        for (bool more = ts_tree_cursor_goto_first_child(&walk); more; more = ts_tree_cursor_goto_next_sibling(&walk))
            tops.push_back(ts_tree_cursor_current_node(&walk));
        ts_tree_cursor_delete(&walk);
    }
    const std::size_t pieces = std::min<std::size_t>(
        std::min<std::size_t>(size / bytes_per_piece, (extra_threads() + 1) * pieces_per_thread), tops.size());
    if (pieces < 2) {
        Resolver own = resolver;
        std::vector<InjectionMatch> out;
        if (!from(root, own, out))
            return std::nullopt;
        start_node_walk_count.fetch_add(1, std::memory_order_relaxed);
        return out;
    }
    // By piece, the first of its children: the one that starts at or after its share of bytes.
    std::vector<std::size_t> firsts { 0 };
    for (std::size_t i = 0; i < tops.size() && firsts.size() < pieces; ++i)
        if (ts_node_start_byte(tops[i]) >= firsts.size() * (size / pieces) && i > firsts.back())
            firsts.push_back(i);
    firsts.push_back(tops.size());
    std::vector<std::vector<InjectionMatch>> found(firsts.size() - 1);
    std::atomic<std::size_t> next { 0 };
    std::atomic<bool> nested { false };
    run_spread(found.size(), pieces_per_thread, [&] {
        Resolver own = resolver;
        for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < found.size() && !nested.load();
             i = next.fetch_add(1, std::memory_order_relaxed))
            for (std::size_t k = firsts[i]; k < firsts[i + 1]; ++k)
                if (!from(tops[k], own, found[i])) {
                    nested.store(true);
                    break;
                }
    });
    if (nested.load())
        return std::nullopt;
    std::vector<InjectionMatch> all;
    for (auto& piece : found)
        std::move(piece.begin(), piece.end(), std::back_inserter(all));
    start_node_walk_count.fetch_add(1, std::memory_order_relaxed);
    return all;
}

// The matches of the injection query over the whole tree, in the cursor's order. A large tree
// is cut at the starts of the root's children into pieces walked side by side: when every
// pattern has a single root node and none matches at the tree's root, a cursor restricted to
// a piece starts exactly the matches whose root lies in it, and finishes them in the order
// the whole walk does (every node of a match lies under its root, so in the same piece).
std::vector<InjectionMatch> collect_all_matches(const InjectionContext& context, TSNode root, const ::text::Rope& text,
    const Resolver& resolver, std::optional<std::uint32_t> root_capture)
{
    if (auto found = collect_from_start_nodes(context, root, text, resolver, root_capture))
        return std::move(*found);
    const CompiledQuery& query = *context.query;
    const std::uint32_t size = ts_node_end_byte(root);
    std::vector<std::uint32_t> cuts { 0 };
    auto rooted = [&] {
        for (std::uint32_t i = 0; i < query.pattern_count(); ++i)
            if (!ts_query_is_pattern_rooted(query.raw(), i))
                return false;
        return true;
    };
    if (size >= spread_bytes && rooted() && !matches_at_root(query, root)) {
        const std::size_t pieces
            = std::min<std::size_t>(size / bytes_per_piece, (extra_threads() + 1) * pieces_per_thread);
        const std::uint32_t step = static_cast<std::uint32_t>(size / pieces);
        // The child of the root that holds (or follows) each step's byte starts a piece, or
        // the next one after it that does not touch the child before: an empty node where two
        // children touch would lie in neither piece's range.
        TSTreeCursor walk = ts_tree_cursor_new(root);
        auto touches_previous = [&](std::uint32_t start) {
            TSTreeCursor back = ts_tree_cursor_new(root);
            const bool touching = start > 0 && ts_tree_cursor_goto_first_child_for_byte(&back, start - 1) >= 0
                && ts_node_start_byte(ts_tree_cursor_current_node(&back)) < start;
            ts_tree_cursor_delete(&back);
            return touching;
        };
        for (std::size_t i = 1; i < pieces; ++i) {
            const auto target = static_cast<std::uint32_t>(i * step);
            ts_tree_cursor_reset(&walk, root);
            if (ts_tree_cursor_goto_first_child_for_byte(&walk, target) < 0)
                break;
            std::uint32_t start = ts_node_start_byte(ts_tree_cursor_current_node(&walk));
            while (touches_previous(start) && start < target + step && ts_tree_cursor_goto_next_sibling(&walk))
                start = ts_node_start_byte(ts_tree_cursor_current_node(&walk));
            if (start > cuts.back() && start < target + step && !touches_previous(start))
                cuts.push_back(start);
        }
        ts_tree_cursor_delete(&walk);
    }
    if (cuts.size() < 2) {
        Resolver own = resolver;
        return collect_matches(context, root, text, own, std::nullopt, root_capture);
    }
    cuts.push_back(UINT32_MAX);
    spread_walk_count.fetch_add(1, std::memory_order_relaxed);
    std::vector<std::vector<InjectionMatch>> found(cuts.size() - 1);
    std::atomic<std::size_t> next { 0 };
    run_spread(found.size(), pieces_per_thread, [&] {
        Resolver own = resolver;
        for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < found.size();
             i = next.fetch_add(1, std::memory_order_relaxed))
            found[i] = collect_matches(context, root, text, own,
                ::text::ByteRange { ::text::ByteCount(cuts[i]), ::text::ByteCount(cuts[i + 1]) }, root_capture);
    });
    std::vector<InjectionMatch> all;
    for (auto& piece : found)
        std::move(piece.begin(), piece.end(), std::back_inserter(all));
    return all;
}

// The layers of the matches, in their order (which only the limits and equal starts can tell).
std::vector<InjectionLayer> build_layers(const std::vector<InjectionLayer>& previous_layers,
    const std::vector<InjectionMatch>& matches, const ::text::Rope& text, std::optional<std::uint32_t> budget)
{
    std::vector<LayerJob> jobs;
    std::map<std::pair<std::string, RangeKey>, const InjectionLayer*> previous_separate;
    std::map<std::string, const InjectionLayer*, std::less<>> previous_combined;
    for (const auto& layer : previous_layers) {
        if (layer.combined)
            previous_combined[layer.language] = &layer;
        else
            previous_separate[{ layer.language, key_of(layer.ranges) }] = &layer;
    }

    struct Pending {
        std::shared_ptr<const InjectionConfig> config;
        std::vector<TSRange> ranges;
        std::uint64_t bytes { 0 };
    };
    std::map<std::string, Pending, std::less<>> pending;
    std::size_t attempts = 0;
    for (const auto& match : matches) {
        if (attempts >= InjectionLimits::separate_layers && !match.combined)
            continue;
        const std::string& canonical = match.config->language;
        if (match.combined) {
            auto& layer = pending[canonical];
            if (!layer.config)
                layer.config = match.config;
            for (const auto& r : match.ranges) {
                std::uint64_t size = r.end_byte - r.start_byte;
                if (layer.ranges.size() >= InjectionLimits::ranges || layer.bytes + size > InjectionLimits::bytes)
                    break;
                layer.ranges.push_back(r);
                layer.bytes += size;
            }
            continue;
        }
        if (match.ranges.size() > InjectionLimits::ranges || byte_total(match.ranges) > InjectionLimits::bytes)
            continue;
        const TSTree* previous = nullptr;
        if (auto it = previous_separate.find({ canonical, key_of(match.ranges) }); it != previous_separate.end())
            previous = it->second->tree.get();
        ++attempts;
        jobs.push_back({ canonical, match.config, match.ranges, previous, false });
    }

    for (auto& [language, layer] : pending) {
        if (layer.ranges.empty())
            continue;
        std::sort(layer.ranges.begin(), layer.ranges.end(), range_less);
        std::vector<TSRange> ranges;
        if (language == "markdown_inline" && layer.ranges.size() >= 2) {
            // Inline text spread over paragraphs parses as one piece with the text between them.
            std::uint64_t bytes = 0;
            for (std::size_t i = 0; i < layer.ranges.size(); ++i) {
                std::vector<TSRange> step;
                if (i > 0 && ranges.back().end_byte < layer.ranges[i].start_byte)
                    step.push_back(TSRange { ranges.back().end_point, layer.ranges[i].start_point,
                        ranges.back().end_byte, layer.ranges[i].start_byte });
                step.push_back(layer.ranges[i]);
                std::uint64_t step_bytes = byte_total(step);
                if (ranges.size() + step.size() > InjectionLimits::ranges || bytes + step_bytes > InjectionLimits::bytes)
                    break;
                ranges.insert(ranges.end(), step.begin(), step.end());
                bytes += step_bytes;
            }
            if (ranges.empty())
                continue;
        } else {
            ranges = std::move(layer.ranges);
        }
        const TSTree* previous = nullptr;
        if (auto it = previous_combined.find(language); it != previous_combined.end())
            previous = it->second->tree.get();
        jobs.push_back({ language, layer.config, std::move(ranges), previous, true });
    }

    std::vector<InjectionLayer> result;
    for (auto& built : parse_layers(jobs, text, budget))
        if (built)
            result.push_back(std::move(*built));
    std::stable_sort(result.begin(), result.end(),
        [](const InjectionLayer& a, const InjectionLayer& b) { return a.start < b.start; });
    return result;
}

Resolver resolver_of(const InjectionContext& context)
{
    Resolver resolver;
    for (const auto& layer : context.previous)
        resolver.configs[layer.language] = layer.config;
    return resolver;
}

// The "_root" capture when every pattern has exactly one.
std::optional<std::uint32_t> root_capture_of(const CompiledQuery& query)
{
    auto index = query.capture_index("_root");
    if (!index)
        return std::nullopt;
    for (std::uint32_t i = 0; i < query.pattern_count(); ++i)
        if (ts_query_capture_quantifier_for_id(query.raw(), i, *index) != TSQuantifierOne)
            return std::nullopt;
    return index;
}

// Whether the order of the matches cannot change the layers: no limit in reach and no two
// separate layers that would start at one byte (their stable sort keeps the match order).
bool order_free(const std::vector<InjectionMatch>& matches)
{
    std::size_t separate = 0;
    std::vector<std::uint32_t> starts;
    std::map<std::string, std::pair<std::size_t, std::uint64_t>, std::less<>> combined; // ranges, span
    std::map<std::string, std::pair<std::uint32_t, std::uint32_t>, std::less<>> spans;
    for (const auto& match : matches) {
        if (match.combined) {
            auto& [count, bytes] = combined[match.config->language];
            count += match.ranges.size();
            bytes += byte_total(match.ranges);
            for (const auto& r : match.ranges) {
                auto [it, fresh] = spans.try_emplace(match.config->language, r.start_byte, r.end_byte);
                if (!fresh) {
                    it->second.first = std::min(it->second.first, r.start_byte);
                    it->second.second = std::max(it->second.second, r.end_byte);
                }
            }
            continue;
        }
        if (match.ranges.size() > InjectionLimits::ranges || byte_total(match.ranges) > InjectionLimits::bytes)
            continue;
        ++separate;
        if (!match.ranges.empty())
            starts.push_back(match.ranges.front().start_byte);
    }
    if (separate >= InjectionLimits::separate_layers)
        return false;
    for (const auto& [language, totals] : combined) {
        // With the gaps between them (inline text) a layer has up to twice the ranges and its span.
        auto span = spans.find(language);
        std::uint64_t width = span == spans.end() ? 0 : span->second.second - span->second.first;
        if (2 * totals.first + 1 > InjectionLimits::ranges || std::max<std::uint64_t>(totals.second, width) > InjectionLimits::bytes)
            return false;
    }
    std::sort(starts.begin(), starts.end());
    return std::adjacent_find(starts.begin(), starts.end()) == starts.end();
}

} // namespace

std::vector<InjectionLayer> InjectionLayers::compute(
    InjectionContext context, const TSTree* tree, const ::text::Rope& text, std::optional<std::uint32_t> budget)
{
    InjectionMatches matches;
    return compute(std::move(context), tree, text, budget, matches);
}

std::vector<InjectionLayer> InjectionLayers::compute(InjectionContext context, const TSTree* tree, const ::text::Rope& text,
    std::optional<std::uint32_t> budget, InjectionMatches& matches)
{
    matches = {};
    if (!context.query || !tree)
        return {};
    Resolver resolver = resolver_of(context);
    auto root_capture = root_capture_of(*context.query);
    matches.generation = LanguageRegistry::global().generation();
    matches.list = collect_all_matches(context, ts_tree_root_node(tree), text, resolver, root_capture);
    matches.valid = root_capture.has_value();
    return build_layers(context.previous, matches.list, text, budget);
}

std::optional<std::vector<InjectionLayer>> InjectionLayers::compute_near(const InjectionContext& context, const TSTree* tree,
    const ::text::Rope& text, std::optional<std::uint32_t> budget, InjectionMatches& matches, std::uint32_t start,
    std::uint32_t end)
{
    if (!context.query || !tree || !matches.valid || matches.generation != LanguageRegistry::global().generation())
        return std::nullopt;
    auto root_capture = root_capture_of(*context.query);
    if (!root_capture)
        return std::nullopt;
    // A byte more on each side: a root that only touches the change may have grown into it.
    const std::uint32_t from = start > 0 ? start - 1 : 0;
    const std::uint32_t to = end < UINT32_MAX ? end + 1 : end;
    // The cursor starts a pattern only at a root node that meets its range, so the matches it
    // finds there are exactly those whose root meets it; the others are unchanged.
    auto meets = [&](const InjectionMatch& m) {
        return m.root_start == m.root_end ? (m.root_start >= from && m.root_start < to) : (m.root_end > from && m.root_start < to);
    };
    std::vector<InjectionMatch> list;
    list.reserve(matches.list.size());
    for (auto& m : matches.list)
        if (!meets(m))
            list.push_back(std::move(m));
    Resolver resolver = resolver_of(context);
    auto found = collect_matches(context, ts_tree_root_node(tree), text, resolver,
        ::text::ByteRange { ::text::ByteCount(from), ::text::ByteCount(to) }, root_capture);
    for (auto& m : found)
        list.push_back(std::move(m));
    std::stable_sort(list.begin(), list.end(), [](const InjectionMatch& a, const InjectionMatch& b) {
        return a.root_start != b.root_start ? a.root_start < b.root_start : a.pattern < b.pattern;
    });
    const bool free = order_free(list);
    matches.list = std::move(list);
    if (!free) {
        matches.valid = false;
        return std::nullopt;
    }
    near_pass_count.fetch_add(1, std::memory_order_relaxed);
    return build_layers(context.previous, matches.list, text, budget);
}

std::uint64_t InjectionLayers::near_passes() { return near_pass_count.load(std::memory_order_relaxed); }

std::uint64_t InjectionLayers::spread_walks() { return spread_walk_count.load(std::memory_order_relaxed); }

std::uint64_t InjectionLayers::start_node_walks() { return start_node_walk_count.load(std::memory_order_relaxed); }

void EditedSpan::add(std::optional<EditedSpan>& span, const TSInputEdit& edit)
{
    if (span) {
        TSRange moved { {}, {}, span->start, span->end };
        edit_range(moved, edit);
        span->start = std::min(moved.start_byte, edit.start_byte);
        span->end = std::max(moved.end_byte, edit.new_end_byte);
    } else {
        span = EditedSpan { edit.start_byte, edit.new_end_byte };
    }
}

std::vector<InjectionLayer> InjectionLayers::after_parse(InjectionContext context, const TSTree* edited_old,
    const TSTree* tree, const ::text::Rope& text, std::optional<std::uint32_t> budget, InjectionMatches& matches,
    std::optional<EditedSpan> edited)
{
    if (edited && edited_old && tree && matches.valid) {
        // Where the new tree differs from the edited old one, and the edited bytes.
        std::uint32_t start = edited->start;
        std::uint32_t end = edited->end;
        std::uint32_t count = 0;
        TSRange* changed = ts_tree_get_changed_ranges(edited_old, tree, &count);
        for (std::uint32_t i = 0; i < count; ++i) {
            start = std::min(start, changed[i].start_byte);
            end = std::max(end, changed[i].end_byte);
        }
        std::free(changed);
        if (auto layers = compute_near(context, tree, text, budget, matches, start, end))
            return std::move(*layers);
    }
    return compute(std::move(context), tree, text, budget, matches);
}

void InjectionLayers::edit(InjectionMatches& matches, const TSInputEdit& edit)
{
    for (auto& match : matches.list) {
        for (auto& range : match.ranges)
            edit_range(range, edit);
        TSRange root { {}, {}, match.root_start, match.root_end };
        edit_range(root, edit);
        match.root_start = root.start_byte;
        match.root_end = root.end_byte;
    }
}

void InjectionLayers::edit(std::vector<InjectionLayer>& layers, const TSInputEdit& edit)
{
    for (auto& layer : layers) {
        if (layer.tree)
            ts_tree_edit(layer.tree.get(), &edit);
        for (auto& range : layer.ranges)
            edit_range(range, edit);
        if (!layer.ranges.empty()) {
            layer.start = layer.ranges.front().start_byte;
            layer.end = 0;
            for (const auto& r : layer.ranges) {
                layer.start = std::min(layer.start, r.start_byte);
                layer.end = std::max(layer.end, r.end_byte);
            }
        }
    }
}

} // namespace ui_components::highlighter
