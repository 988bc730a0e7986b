#include "ui-components/highlighter/highlighter.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <pthread.h>

#include "ui-components/highlighter/registry.hpp"

namespace ui_components::highlighter {

// ---- the tree-drop thread --------------------------------------------------------------

namespace {

struct DropBox {
    ts::Tree tree;
    std::vector<InjectionLayer> layers;
};

struct DropChannel {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::unique_ptr<DropBox>> boxes;
    std::atomic<std::uint64_t> sent { 0 };
    std::atomic<std::uint64_t> dropped { 0 };
    bool running { false };
    bool failed { false };
};

DropChannel& drop_channel()
{
    static DropChannel* channel = new DropChannel(); // the thread outlives every static
    return *channel;
}

void drop_loop(DropChannel* channel)
{
    // The kernel keeps 15 bytes of a thread name.
    pthread_setname_np(pthread_self(), std::string("syntax-tree-drop").substr(0, 15).c_str());
    while (true) {
        std::unique_ptr<DropBox> box;
        {
            std::unique_lock lock(channel->lock);
            channel->ready.wait(lock, [&] { return !channel->boxes.empty(); });
            box = std::move(channel->boxes.front());
            channel->boxes.pop_front();
        }
        box.reset();
        channel->dropped.fetch_add(1, std::memory_order_acq_rel);
    }
}

} // namespace

void drop_in_background(ts::Tree tree, std::vector<InjectionLayer> layers)
{
    if (!tree && layers.empty())
        return;
    auto box = std::make_unique<DropBox>(DropBox { std::move(tree), std::move(layers) });
    DropChannel& channel = drop_channel();
    {
        std::lock_guard lock(channel.lock);
        if (!channel.running && !channel.failed) {
            try {
                std::thread(drop_loop, &channel).detach();
                channel.running = true;
            } catch (const std::system_error&) {
                channel.failed = true;
            }
        }
        if (channel.running) {
            channel.boxes.push_back(std::move(box));
            channel.sent.fetch_add(1, std::memory_order_acq_rel);
            channel.ready.notify_one();
            return;
        }
    }
    box.reset(); // no thread: freed here
}

std::uint64_t sent_tree_boxes() { return drop_channel().sent.load(std::memory_order_acquire); }

std::uint64_t dropped_tree_boxes() { return drop_channel().dropped.load(std::memory_order_acquire); }

// ---- edits -----------------------------------------------------------------------------

void edit_range(TSRange& range, const TSInputEdit& edit)
{
    auto shift = [&](std::uint32_t& byte, TSPoint& point, bool is_end) {
        if (byte >= edit.old_end_byte) {
            std::uint64_t moved = std::uint64_t(byte) + edit.new_end_byte - edit.old_end_byte;
            if (is_end && moved > UINT32_MAX) {
                byte = UINT32_MAX;
                point = { UINT32_MAX, UINT32_MAX };
                return;
            }
            byte = static_cast<std::uint32_t>(moved);
            if (point.row == edit.old_end_point.row)
                point = { edit.new_end_point.row, edit.new_end_point.column + (point.column - edit.old_end_point.column) };
            else
                point.row = point.row - edit.old_end_point.row + edit.new_end_point.row;
        } else if (byte > edit.start_byte) {
            byte = edit.start_byte;
            point = edit.start_point;
        }
    };
    if (range.end_byte != UINT32_MAX)
        shift(range.end_byte, range.end_point, true);
    shift(range.start_byte, range.start_point, false);
}

// ---- construction ----------------------------------------------------------------------

namespace {

// What a highlighter of a language needs compiled: made once per registry generation (a
// registration can change the texts and which injected languages exist) and shared read-only
// by every highlighter of the language, so opening another file compiles nothing.
struct CompiledLanguage {
    SharedQuery highlights; // injections, locals and highlights, the injection patterns disabled
    std::vector<bool> styling;
    SharedQuery injections;
    std::optional<std::uint32_t> content_capture;
    std::optional<std::uint32_t> language_capture;
    bool gap_layers { false }; // a combined pattern may inject inline text, joined with what lies between
};

base::Result<std::shared_ptr<const CompiledLanguage>> compile_language(const LanguageConfig& config, const ts::Language& grammar)
{
    auto& registry = LanguageRegistry::global();
    CompiledLanguage made;
    const std::string& injections = *config.injections;
    std::string combined = injections + *config.locals + *config.highlights;
    auto query = TRY(CompiledQuery::compile(grammar, combined));
    std::uint32_t injection_patterns = 0;
    for (std::uint32_t i = 0; i < query.pattern_count(); ++i)
        if (query.pattern_start_byte(i) < injections.size())
            ++injection_patterns;
    if (!injections.empty()) {
        if (auto injection = CompiledQuery::compile(grammar, injections)) {
            // A pattern naming a language the registry does not know can never inject; leaving
            // it out spares every pass its matches and predicates.
            for (std::uint32_t i = 0; i < injection->pattern_count(); ++i)
                for (const auto& property : injection->properties(i))
                    if (property.key == "injection.language" && property.value && !registry.language(*property.value))
                        injection->disable_pattern(i);
            for (std::uint32_t i = 0; i < injection->pattern_count(); ++i) {
                bool combined = false;
                std::optional<std::string> language;
                for (const auto& property : injection->properties(i)) {
                    if (property.key == "injection.combined")
                        combined = true;
                    else if (property.key == "injection.language")
                        language = property.value;
                }
                auto config = language ? registry.language(*language) : std::nullopt;
                if (combined && (!language || (config && config->name == "markdown_inline")))
                    made.gap_layers = true;
            }
            made.content_capture = injection->capture_index("injection.content");
            made.language_capture = injection->capture_index("injection.language");
            made.injections = std::make_shared<const CompiledQuery>(std::move(*injection));
        }
    }
    for (std::uint32_t i = 0; i < injection_patterns; ++i)
        query.disable_pattern(i);
    // Scope bookkeeping captures ("local.*") style nothing; letting them name a node would
    // leave every identifier unstyled, as the locals patterns come first.
    const auto& names = query.capture_names();
    made.styling.resize(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        made.styling[i] = !names[i].starts_with("local.") && !names[i].starts_with('_');
    // A pattern all of whose captures style nothing (the locals patterns: every identifier a
    // reference) only costs the cursor its matches.
    for (std::uint32_t pattern = injection_patterns; pattern < query.pattern_count(); ++pattern) {
        bool styles = false;
        for (std::uint32_t capture = 0; capture < names.size() && !styles; ++capture)
            styles = made.styling[capture]
                && ts_query_capture_quantifier_for_id(query.raw(), pattern, capture) != TSQuantifierZero;
        if (!styles)
            query.disable_pattern(pattern);
    }
    made.highlights = std::make_shared<const CompiledQuery>(std::move(query));
    return std::make_shared<const CompiledLanguage>(std::move(made));
}

base::Result<std::shared_ptr<const CompiledLanguage>> compiled_language(const LanguageConfig& config, const ts::Language& grammar)
{
    struct Entry {
        std::uint64_t generation;
        std::shared_ptr<const CompiledLanguage> compiled;
    };
    static std::mutex lock;
    static auto* cache = new std::map<std::string, Entry, std::less<>>(); // outlives every highlighter
    const std::uint64_t generation = LanguageRegistry::global().generation();
    {
        std::lock_guard guard(lock);
        if (auto it = cache->find(config.name); it != cache->end() && it->second.generation == generation)
            return it->second.compiled;
    }
    // Compiled outside the lock: two threads may both compile a language once, nothing worse.
    auto compiled = TRY(compile_language(config, grammar));
    std::lock_guard guard(lock);
    (*cache)[config.name] = Entry { generation, compiled };
    return compiled;
}

} // namespace

SyntaxHighlighter::SyntaxHighlighter(SyntaxHighlighter&&) noexcept = default;
SyntaxHighlighter& SyntaxHighlighter::operator=(SyntaxHighlighter&& other) noexcept
{
    if (this != &other) {
        drop_in_background(std::move(m_tree), std::move(m_layers));
        drop_in_background(std::move(m_layers_tree), {});
        m_language = std::move(other.m_language);
        m_text = std::move(other.m_text);
        m_version = other.m_version;
        m_layers = std::move(other.m_layers);
        m_matches = std::move(other.m_matches);
        m_edited = other.m_edited;
        m_layers_waiting = other.m_layers_waiting;
        m_parse_stopped = other.m_parse_stopped;
        m_stopped_ns = other.m_stopped_ns;
        m_layers_tree = std::move(other.m_layers_tree);
        m_waiting_budget = other.m_waiting_budget;
        m_waiting_combined = other.m_waiting_combined;
        m_clear_of_matches = other.m_clear_of_matches;
        m_gap_layers = other.m_gap_layers;
        m_reparse_ns = other.m_reparse_ns;
        m_parses_skipped = other.m_parses_skipped;
        m_content_capture = other.m_content_capture;
        m_language_capture = other.m_language_capture;
        m_parser = std::move(other.m_parser);
        m_highlight_query = std::move(other.m_highlight_query);
        m_styling = std::move(other.m_styling);
        m_layer_reach = std::move(other.m_layer_reach);
        m_combined_layers = std::move(other.m_combined_layers);
        m_injection_query = std::move(other.m_injection_query);
        m_tree = std::move(other.m_tree);
    }
    return *this;
}

SyntaxHighlighter::~SyntaxHighlighter()
{
    drop_in_background(std::move(m_tree), std::move(m_layers));
    drop_in_background(std::move(m_layers_tree), {});
}

base::Result<SyntaxHighlighter> SyntaxHighlighter::create(std::string_view name)
{
    auto& registry = LanguageRegistry::global();
    auto config = registry.language(name);
    if (!config)
        return base::fail(fmt::format("language {} is not registered in `LanguageRegistry`", name));
    SyntaxHighlighter highlighter;
    highlighter.m_language = config->name;
    highlighter.m_parser = ts::new_parser();
    if (!config->grammar)
        return highlighter;

    auto [parser, grammar] = TRY(registry.parser_for(name));
    TRY(set_language(parser.get(), grammar));
    highlighter.m_parser = std::move(parser);

    auto compiled = TRY(compiled_language(*config, grammar));
    highlighter.m_highlight_query = compiled->highlights;
    highlighter.m_styling = compiled->styling;
    highlighter.m_injection_query = compiled->injections;
    highlighter.m_content_capture = compiled->content_capture;
    highlighter.m_language_capture = compiled->language_capture;
    highlighter.m_gap_layers = compiled->gap_layers;
    return highlighter;
}

SyntaxHighlighter SyntaxHighlighter::create_or_plain(std::string_view name)
{
    if (auto highlighter = create(name))
        return std::move(*highlighter);
    auto plain = create("text");
    return std::move(*plain);
}

// ---- updates ---------------------------------------------------------------------------

namespace {

std::uint64_t elapsed_ns(std::chrono::steady_clock::time_point since)
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - since).count());
}

} // namespace

bool SyntaxHighlighter::update(const std::vector<TSInputEdit>& edits, const ::text::Rope& text, std::uint32_t budget,
    std::optional<std::uint64_t> version)
{
    bool done = parse_update(edits, text, budget, version);
    index_layers();
    return done;
}

void SyntaxHighlighter::index_layers() const
{
    m_layer_reach.resize(m_layers.size());
    m_combined_layers.clear();
    std::uint32_t reach = 0;
    for (std::size_t i = 0; i < m_layers.size(); ++i) {
        if (m_layers[i].combined)
            m_combined_layers.push_back(static_cast<std::uint32_t>(i));
        else
            reach = std::max(reach, m_layers[i].end);
        m_layer_reach[i] = reach;
    }
}

bool SyntaxHighlighter::parse_update(const std::vector<TSInputEdit>& edits, const ::text::Rope& text,
    std::uint32_t budget, std::optional<std::uint64_t> version)
{
    // The same version, or the same snapshot: nothing changed. Without a version and without
    // edits the texts are compared (a whole-text replace parses everything anyway).
    if (version && m_version == version && text.len() == m_text.len())
        return true;
    if (!version && edits.empty() && text == m_text)
        return true;
    if (!m_parser || !ts_parser_language(m_parser.get())) {
        m_text = text;
        m_version = version;
        return true;
    }
    forget_stopped_parse();

    m_clear_of_matches.reset();
    if (edits.empty()) {
        InjectionLayers::clear(m_layers);
        m_matches = {};
        m_edited.reset();
        m_reparse_ns.reset();
        drop_layers_tree();
    } else {
        for (const auto& edit : edits) {
            if (m_layers_tree)
                ts_tree_edit(m_layers_tree.get(), &edit);
            InjectionLayers::edit(m_layers, edit);
            InjectionLayers::edit(m_matches, edit);
            EditedSpan::add(m_edited, edit);
        }
    }
    const bool near = !edits.empty() && m_tree;
    if (near && budget != ts::no_budget && m_reparse_ns && *m_reparse_ns > budget) {
        for (const auto& edit : edits)
            ts_tree_edit(m_tree.get(), &edit);
        m_text = text;
        m_version = version;
        ++m_parses_skipped;
        return false;
    }

    const auto parse_start = std::chrono::steady_clock::now();
    ts::Tree old = std::move(m_tree);
    // Without edits nothing of the old tree can be reused, and handing it to the core anyway
    // makes a whole parse markedly slower than parsing afresh.
    if (old && near)
        for (const auto& edit : edits)
            ts_tree_edit(old.get(), &edit);

    // Out of time, the parse stays in the parser for the background parse to go on with.
    ts::Tree tree = ts::parse(
        m_parser.get(), text, near ? old.get() : nullptr, ts::StopWhen::budget(budget), budget != ts::no_budget);
    m_text = text;
    m_version = version;
    if (!tree) {
        m_parse_stopped = budget != ts::no_budget;
        m_stopped_ns = elapsed_ns(parse_start);
        if (near) {
            m_tree = std::move(old); // the edits stay noted for the pass after the next parse
            m_reparse_ns = elapsed_ns(parse_start);
        } else {
            drop_in_background(std::move(old), {});
        }
        return false;
    }
    m_tree = std::move(tree);
    if (near)
        m_reparse_ns = elapsed_ns(parse_start);
    if (m_injection_query) {
        const auto layer_budget = budget == ts::no_budget ? std::nullopt : std::optional<std::uint32_t>(layer_budget_ns);
        if (near) {
            // After edits the pass waits until a style needs the layers: finding where the
            // trees differ walks both of them whole, which costs a large text more than the
            // reparse did, while most styles asked for lie where no layer can reach.
            const bool nothing_kept = m_matches.valid && m_matches.list.empty() && m_layers.empty();
            if (!m_layers_waiting && !nothing_kept) {
                m_layers_tree = std::move(old);
                m_waiting_combined = std::any_of(m_matches.list.begin(), m_matches.list.end(),
                                         [](const InjectionMatch& m) { return m.combined; })
                    || std::any_of(
                        m_layers.begin(), m_layers.end(), [](const InjectionLayer& l) { return l.combined; });
            }
            m_layers_waiting = true;
            m_waiting_budget = layer_budget;
            old.reset();
            return true;
        }
        InjectionContext context { m_injection_query, m_content_capture, m_language_capture, std::move(m_layers) };
        m_layers = InjectionLayers::after_parse(
            std::move(context), nullptr, m_tree.get(), m_text, layer_budget, m_matches, m_edited);
    } else {
        InjectionLayers::clear(m_layers);
        m_matches = {};
    }
    m_edited.reset();
    if (near)
        old.reset(); // what it holds alone the parse just rebuilt: a small part of what it cost
    else
        drop_in_background(std::move(old), {});
    return true;
}

void SyntaxHighlighter::apply_edit_only(
    const std::optional<TSInputEdit>& edit, const ::text::Rope& text, std::optional<std::uint64_t> version)
{
    m_clear_of_matches.reset();
    forget_stopped_parse();
    if (m_tree && edit)
        ts_tree_edit(m_tree.get(), &*edit);
    if (m_layers_tree && edit)
        ts_tree_edit(m_layers_tree.get(), &*edit);
    if (edit) {
        InjectionLayers::edit(m_layers, *edit);
        InjectionLayers::edit(m_matches, *edit);
        EditedSpan::add(m_edited, *edit);
    } else {
        // Without the edit nothing of the old tree matches the new text: the next parse
        // starts afresh instead of taking the old nodes for unchanged ones.
        drop_in_background(std::move(m_tree), {});
        drop_layers_tree();
        InjectionLayers::clear(m_layers);
        m_matches = {};
        m_edited.reset();
        m_reparse_ns.reset();
    }
    m_text = text;
    m_version = version;
    index_layers();
}

std::optional<InjectionContext> SyntaxHighlighter::injection_context() const
{
    settle_layers();
    return context_of_layers();
}

std::optional<InjectionContext> SyntaxHighlighter::context_of_layers() const
{
    if (!m_injection_query)
        return std::nullopt;
    InjectionContext context { m_injection_query, m_content_capture, m_language_capture, {} };
    for (const auto& layer : m_layers)
        context.previous.push_back(layer.copy());
    return context;
}

SyntaxHighlighter::BackgroundParse SyntaxHighlighter::background_parse() const
{
    BackgroundParse input { m_language, copy_tree(), m_layers_waiting, ts::copy_tree(m_layers_tree), {}, 0, m_text,
        context_of_layers(), m_matches, m_edited };
    // The parser that ran out of time goes with it, to go on where it stopped; this one gets
    // a new parser.
    if (m_parse_stopped) {
        auto fresh = LanguageRegistry::global().parser_for(m_language);
        if (fresh && set_language(fresh->first.get(), fresh->second)) {
            input.stopped = std::move(m_parser);
            input.stopped_ns = m_stopped_ns;
            m_parser = std::move(fresh->first);
            m_parse_stopped = false;
        }
    }
    return input;
}

void SyntaxHighlighter::forget_stopped_parse()
{
    if (m_parse_stopped)
        ts_parser_reset(m_parser.get());
    m_parse_stopped = false;
}

std::optional<SyntaxHighlighter::BackgroundResult> SyntaxHighlighter::run(BackgroundParse& input, const ts::StopWhen& stop)
{
    ts::Parser parser = std::move(input.stopped);
    const std::uint64_t before_ns = parser ? input.stopped_ns : 0;
    if (!parser) {
        auto found = LanguageRegistry::global().parser_for(input.language);
        if (!found || !set_language(found->first.get(), found->second))
            return std::nullopt;
        parser = std::move(found->first);
    }
    const auto parse_start = std::chrono::steady_clock::now();
    ts::Tree tree = ts::parse(parser.get(), input.text, input.tree.get(), stop);
    if (!tree || (stop.cancelled && stop.cancelled->load()))
        return std::nullopt;
    BackgroundResult result;
    if (input.tree && input.edited)
        result.reparse_ns = before_ns + elapsed_ns(parse_start);
    // A text without any injection leaves the pass to wait, as an update does: most often no
    // style asked for needs it, and it walks both trees whole.
    const bool wait = input.injections && input.tree && input.edited && input.matches.valid
        && input.matches.list.empty() && input.injections->previous.empty();
    if (wait) {
        result.layers_waiting = true;
        result.edited = input.edited;
        result.layer_budget = input.layer_budget;
    } else if (input.injections) {
        // After a pass that waited without a tree to compare with, the whole pass.
        const TSTree* before = input.layers_waiting ? input.layers_tree.get() : input.tree.get();
        result.layers = InjectionLayers::after_parse(std::move(*input.injections), before, tree.get(), input.text,
            input.layer_budget, input.matches, input.edited);
    }
    result.matches = std::move(input.matches);
    result.tree = std::move(tree);
    return result;
}

void SyntaxHighlighter::install(BackgroundResult result)
{
    forget_stopped_parse();
    // After a short reparse from it the old tree holds alone only the nodes that parse rebuilt:
    // freed here, they cost a small part of that parse, and this thread's next parse finds the
    // memory where it allocates (freed on another thread, it makes that parse markedly slower).
    if (result.reparse_ns && *result.reparse_ns <= inline_release_parse_ns) {
        m_tree.reset();
        m_layers_tree.reset();
    }
    drop_in_background(std::move(m_tree), std::move(m_layers));
    drop_layers_tree();
    m_tree = std::move(result.tree);
    m_layers = std::move(result.layers);
    m_matches = m_injection_query ? std::move(result.matches) : InjectionMatches {};
    m_edited.reset();
    if (result.layers_waiting && m_injection_query) {
        m_layers_waiting = true;
        m_edited = result.edited;
        m_waiting_budget = result.layer_budget;
    }
    if (result.reparse_ns)
        m_reparse_ns = result.reparse_ns;
    index_layers();
}

void SyntaxHighlighter::drop_layers_tree()
{
    drop_in_background(std::move(m_layers_tree), {});
    m_layers_waiting = false;
    m_waiting_budget.reset();
    m_waiting_combined = false;
    m_clear_of_matches.reset();
}

const std::vector<InjectionLayer>& SyntaxHighlighter::layers() const
{
    settle_layers();
    return m_layers;
}

void SyntaxHighlighter::settle_layers() const
{
    if (!m_layers_waiting)
        return;
    m_layers_waiting = false;
    ts::Tree before = std::move(m_layers_tree);
    InjectionContext context { m_injection_query, m_content_capture, m_language_capture, std::move(m_layers) };
    m_layers = InjectionLayers::after_parse(
        std::move(context), before.get(), m_tree.get(), m_text, m_waiting_budget, m_matches, m_edited);
    m_edited.reset();
    m_clear_of_matches.reset();
    index_layers();
    drop_in_background(std::move(before), {});
}

bool SyntaxHighlighter::layers_can_wait(::text::ByteRange range) const
{
    // A layer of the pass reaches the range only when it comes from a match meeting the range,
    // or when it joins pieces from before and after it: the text between them (inline text),
    // or the tree of a combined language parsed across them. With no combined layer or match
    // kept, every combined match is new, so it lies where the tree changed: after the edits,
    // or inside what holds them (the text before them keeps its tokens). So no match may meet
    // the range nor the bytes between the edits and it.
    if (m_gap_layers || m_waiting_combined || !m_edited)
        return false;
    constexpr std::uint32_t most_bytes = 64 * 1024; // further, the pass is the quicker answer
    const auto start = static_cast<std::uint32_t>(std::min<std::uint64_t>(range.start.value, m_edited->start));
    const auto end = static_cast<std::uint32_t>(std::min<std::uint64_t>(range.end.value, UINT32_MAX));
    if (end - start > most_bytes)
        return false;
    auto meets_no_match = [&](std::uint32_t from, std::uint32_t to) {
        if (from >= to)
            return true;
        return !m_injection_query->has_match_in(ts_tree_root_node(m_tree.get()), m_text, from, to);
    };
    // Rows are asked for one after the other: only what is not known yet is looked at.
    auto& clear = m_clear_of_matches;
    if (clear && start <= clear->end && end >= clear->start) {
        if (!meets_no_match(start, clear->start) || !meets_no_match(clear->end, end))
            return false;
        clear->start = std::min(clear->start, start);
        clear->end = std::max(clear->end, end);
        return true;
    }
    if (!meets_no_match(start, end))
        return false;
    clear = EditedSpan { start, end };
    return true;
}

// ---- styles ----------------------------------------------------------------------------

namespace {

struct Entry {
    std::uint32_t start;
    std::uint32_t end;
    std::string_view name;
};

} // namespace

namespace {

struct Styled {
    std::size_t start;
    std::size_t end;
    std::uint32_t style; // index into the call's resolved styles
};

// An edge of a styled entry, or of the requested range. `order` says which and keeps the
// order of the list they came from: 0 and 1 the range's start and end, 2 + 2i and 3 + 2i the
// start and end of styled entry i (odd: an end).
struct Point {
    std::size_t offset;
    std::uint32_t order;
};

// The working lists of one `styles` call, kept by the thread between calls: the editor asks
// once per row it paints, and the lists would otherwise be allocated anew every time.
struct StyleScratch {
    std::vector<Entry> layer_entries;
    std::vector<Entry> entries;
    std::vector<const char*> resolved_names;
    std::vector<gui::HighlightStyle> resolved;
    std::vector<Styled> styled;
    std::vector<Point> points;
    std::vector<std::uint32_t> active;
    bool busy { false };

    void clear()
    {
        layer_entries.clear();
        entries.clear();
        resolved_names.clear();
        resolved.clear();
        styled.clear();
        points.clear();
        active.clear();
    }
    // Lists grown by one long range are not held on to.
    void trim()
    {
        constexpr std::size_t keep = 4096;
        if (entries.capacity() > keep || layer_entries.capacity() > keep || points.capacity() > 2 * keep)
            *this = StyleScratch {};
    }
};

} // namespace

std::vector<gui::Highlight> SyntaxHighlighter::styles(::text::ByteRange range, const StyleResolver& resolver) const
{
    thread_local StyleScratch kept;
    StyleScratch own;
    // A resolver that asks for styles again gets lists of its own.
    StyleScratch& scratch = kept.busy ? own : kept;
    scratch.clear();
    scratch.busy = true;
    struct Release {
        StyleScratch& scratch;
        ~Release()
        {
            scratch.busy = false;
            scratch.trim();
        }
    } release { scratch };
    const std::size_t range_start = range.start.value;
    const std::size_t range_end = std::max(range.end.value, range.start.value);
    std::vector<Entry>& layer_entries = scratch.layer_entries;
    std::vector<Entry>& entries = scratch.entries;
    if (m_tree && m_highlight_query && range_end > range_start) {
        ::text::ByteRange cut { ::text::ByteCount(range_start), ::text::ByteCount(range_end) };
        auto clamp = [](std::size_t v) { return static_cast<std::uint32_t>(std::min<std::size_t>(v, UINT32_MAX)); };
        const std::uint32_t cut_start = clamp(range_start);
        const std::uint32_t cut_end = clamp(range_end);
        std::array<TSNode, 8> starts_room; // where each cursor over the range starts
        // While their pass waits, the layers are left out where none can reach.
        const bool without_layers = m_layers_waiting && layers_can_wait(cut);
        if (m_layers_waiting && !without_layers)
            settle_layers();
        // Layers are sorted by start; the separate ones before the first whose reach (the
        // furthest end so far) passes the range start all end before it. The combined ones
        // before it are looked at first, keeping the layers' order.
        std::size_t first = 0;
        std::size_t combined_before = 0;
        if (m_layer_reach.size() == m_layers.size()) {
            first = static_cast<std::size_t>(std::partition_point(m_layer_reach.begin(), m_layer_reach.end(),
                                                  [&](std::uint32_t reach) { return reach <= range_start; })
                - m_layer_reach.begin());
            combined_before = static_cast<std::size_t>(
                std::lower_bound(m_combined_layers.begin(), m_combined_layers.end(), first) - m_combined_layers.begin());
        }
        if (without_layers) {
            first = m_layers.size();
            combined_before = 0;
        }
        for (std::size_t step = 0; step < combined_before + (m_layers.size() - first); ++step) {
            const std::size_t li = step < combined_before ? m_combined_layers[step] : first + (step - combined_before);
            const InjectionLayer& layer = m_layers[li];
            if (layer.end <= range_start)
                continue;
            if (layer.start >= range_end)
                break;
            const CompiledQuery& query = layer.config->query;
            const TSNode layer_root = ts_tree_root_node(layer.tree.get());
            std::uint32_t last_end = 0;
            for (TSNode start_node : query.cursor_starts(layer_root, cut_start, cut_end, starts_room)) {
                QueryMatches matches(query, start_node, m_text, cut);
                TSQueryMatch match;
                while (matches.next(match)) {
                    bool overlap = query.has_property(match.pattern_index, "highlight.allow-overlap");
                    for (std::uint16_t i = 0; i < match.capture_count; ++i) {
                        const auto& capture = match.captures[i];
                        std::uint32_t start = ts_node_start_byte(capture.node);
                        std::uint32_t end = ts_node_end_byte(capture.node);
                        if ((overlap || start >= last_end) && capture.index < query.capture_names().size()) {
                            layer_entries.push_back({ start, end, query.capture_names()[capture.index] });
                            if (!overlap)
                                last_end = end;
                        }
                    }
                }
            }
        }
        const TSNode root = ts_tree_root_node(m_tree.get());
        const auto& names = m_highlight_query->capture_names();
        const auto& styling = m_styling;
        for (TSNode start_node : m_highlight_query->cursor_starts(root, cut_start, cut_end, starts_room)) {
            QueryMatches matches(*m_highlight_query, start_node, m_text, cut);
            TSQueryMatch match;
            while (matches.next(match)) {
                for (std::uint16_t i = 0; i < match.capture_count; ++i) {
                    const auto& capture = match.captures[i];
                    if (capture.index >= names.size() || !styling[capture.index])
                        continue;
                    std::uint32_t start = ts_node_start_byte(capture.node);
                    std::uint32_t end = ts_node_end_byte(capture.node);
                    if (!entries.empty() && entries.back().start == start && entries.back().end == end)
                        entries.push_back(entries.back()); // the capture that came first names the node
                    else
                        entries.push_back({ start, end, names[capture.index] });
                }
            }
        }
        entries.insert(entries.end(), layer_entries.begin(), layer_entries.end());
    }

    // Node edges almost always fall on character boundaries: the chunk last looked at answers
    // that without a walk down the rope, and the rope is asked only about the rest.
    ::text::Chunk chunk;
    auto on_boundary = [&](std::size_t offset) {
        if (offset >= m_text.len().value || offset == 0)
            return true;
        auto inside = [&] { return offset >= chunk.start.value && offset < chunk.start.value + chunk.text.size(); };
        if (!inside()) {
            chunk = m_text.chunk_at(::text::ByteCount(offset), ::text::ChunkSide::After);
            if (!inside())
                return m_text.is_char_boundary(::text::ByteCount(offset));
        }
        return (static_cast<unsigned char>(chunk.text[offset - chunk.start.value]) & 0xC0) != 0x80;
    };
    // Each capture name is resolved once per call (the names are views into the queries);
    // entries refer to their style by its index among the resolved ones.
    auto& resolved_names = scratch.resolved_names;
    auto& resolved = scratch.resolved;
    auto style_of = [&](std::string_view name) -> std::uint32_t {
        for (std::size_t i = 0; i < resolved_names.size(); ++i)
            if (resolved_names[i] == name.data())
                return static_cast<std::uint32_t>(i);
        resolved_names.push_back(name.data());
        resolved.push_back(resolver(name).value_or(gui::HighlightStyle {}));
        return static_cast<std::uint32_t>(resolved.size() - 1);
    };
    std::vector<Styled>& styled = scratch.styled;
    styled.reserve(entries.size());
    for (const auto& entry : entries) {
        std::size_t start = std::max<std::size_t>(entry.start, range_start);
        std::size_t end = std::max(std::min<std::size_t>(entry.end, range_end), start);
        if (!on_boundary(start))
            start = m_text.floor_char_boundary(::text::ByteCount(start)).value;
        if (end < m_text.len().value && !on_boundary(end))
            end = m_text.ceil_char_boundary(::text::ByteCount(end)).value;
        if (start >= end)
            continue;
        styled.push_back({ start, end, style_of(entry.name) });
    }
    if (styled.empty())
        return { gui::Highlight { range_start, range_end, {} } };

    std::vector<Point>& points = scratch.points;
    points.reserve(styled.size() * 2 + 2);
    points.push_back({ range_start, 0 });
    points.push_back({ range_end, 1 });
    for (std::size_t i = 0; i < styled.size(); ++i) {
        auto order = static_cast<std::uint32_t>(2 + 2 * i);
        points.push_back({ styled[i].start, order });
        points.push_back({ styled[i].end, order + 1 });
    }
    // Ends before starts at the same offset, and otherwise the order of the list above (which
    // a stable sort keeps; this one needs no buffer of its own).
    std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) {
        if (a.offset != b.offset)
            return a.offset < b.offset;
        if ((a.order & 1) != (b.order & 1))
            return (a.order & 1) != 0; // ends before starts
        return a.order < b.order;
    });

    std::vector<gui::Highlight> out;
    out.reserve(points.size());
    std::vector<std::uint32_t>& active = scratch.active;
    std::size_t current = range_start;
    // Whether a styled entry ends at `current`: such a boundary stays even between equal
    // styles. All points at one offset are taken before the range after it is emitted.
    bool entry_ends_here = false;
    gui::HighlightStyle merged; // of the active entries, in their order
    bool merged_stale = false;
    for (const auto& point : points) {
        if (point.offset > current) {
            if (merged_stale) {
                merged = {};
                for (std::uint32_t index : active)
                    merged.refine(resolved[styled[index].style]);
                merged_stale = false;
            }
            if (!out.empty() && out.back().end == current && !entry_ends_here && out.back().style == merged)
                out.back().end = point.offset;
            else
                out.push_back({ current, point.offset, merged });
            current = point.offset;
            entry_ends_here = false;
        }
        if (point.order < 2)
            continue;
        const std::uint32_t entry = point.order / 2 - 1;
        if ((point.order & 1) == 0) {
            active.push_back(entry);
        } else {
            std::erase(active, entry);
            entry_ends_here = true;
        }
        merged_stale = true;
    }
    return out;
}

// ---- code blocks -----------------------------------------------------------------------

namespace {

// Per thread, the highlighters of the code-block languages seen last; the least recently used
// goes when more than this many are kept.
constexpr std::size_t code_block_cache_size = 32;

struct CodeBlockCache {
    std::list<std::pair<std::string, SyntaxHighlighter>> entries; // most recent first

    SyntaxHighlighter& take(std::string_view language)
    {
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (it->first == language) {
                entries.splice(entries.begin(), entries, it);
                return entries.front().second;
            }
        }
        entries.emplace_front(std::string(language), SyntaxHighlighter::create_or_plain(language));
        while (entries.size() > code_block_cache_size)
            entries.pop_back();
        return entries.front().second;
    }
};

thread_local CodeBlockCache code_block_cache;

} // namespace

std::size_t code_block_cache_entries() { return code_block_cache.entries.size(); }

std::optional<std::vector<gui::Highlight>> code_block_highlight(
    const theme::HighlightTheme& theme, std::string_view code, std::string_view language)
{
    if (language.empty())
        return std::vector<gui::Highlight> {};
    auto config = LanguageRegistry::global().language(language);
    if (!config || !config->grammar)
        return std::nullopt;
    SyntaxHighlighter* highlighter = &code_block_cache.take(language);
    if (config->name != highlighter->language_name()) {
        *highlighter = SyntaxHighlighter::create_or_plain(language);
    }
    // A new block shares nothing with the last one: parsed afresh, not as one big edit.
    ::text::Rope rope(code);
    highlighter->update({}, rope, ts::no_budget);
    SharedStyleResolver resolver = make_style_resolver(theme);
    return highlighter->styles({ ::text::ByteCount(0), rope.len() }, *resolver);
}

// ---- the registry-backed settings provider ---------------------------------------------

namespace {

struct NameRule {
    std::string_view from;
    std::string_view to;
};

constexpr NameRule name_rules[] = {
    { "plain", "text" }, { "plaintext", "text" }, { "jsonc", "json" }, { "sh", "bash" }, { "c++", "cpp" },
    { "cs", "csharp" }, { "scss", "css" }, { "ex", "elixir" }, { "js", "javascript" }, { "jsx", "javascript" },
    { "javascriptreact", "javascript" }, { "kt", "kotlin" }, { "kts", "kotlin" }, { "ktm", "kotlin" },
    { "makefile", "make" }, { "md", "markdown" }, { "mdx", "markdown" }, { "markdown-inline", "markdown_inline" },
    { "php3", "php" }, { "php4", "php" }, { "php5", "php" }, { "phtml", "php" }, { "protobuf", "proto" },
    { "py", "python" }, { "pyi", "python" }, { "rb", "ruby" }, { "rs", "rust" }, { "ts", "typescript" },
    { "typescriptreact", "tsx" }, { "yml", "yaml" },
};

// Code, string or comment by a node's type; none when the type says nothing.
std::optional<ui_base::input::language::SyntaxContextKind> syntax_node_class(std::string_view type)
{
    using Kind = ui_base::input::language::SyntaxContextKind;
    std::string lower(type);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "interpolation" || lower == "template_substitution")
        return Kind::Code;
    if (lower.find("comment") != std::string::npos)
        return Kind::Comment;
    if (lower.find("string") != std::string::npos)
        return Kind::String;
    return std::nullopt;
}

ui_base::input::language::SyntaxContextKind classify(TSNode root, const ::text::Rope& text, std::size_t offset)
{
    using Kind = ui_base::input::language::SyntaxContextKind;
    auto p = static_cast<std::uint32_t>(std::min<std::uint64_t>(offset, text.len().value));
    TSNode node = ts_node_descendant_for_byte_range(root, p, p);
    if (ts_node_is_null(node) && p > 0)
        node = ts_node_descendant_for_byte_range(root, p - 1, p - 1);
    for (; !ts_node_is_null(node); node = ts_node_parent(node)) {
        if (!ts_node_is_named(node))
            continue;
        std::string_view type = ts_node_type(node);
        auto kind = syntax_node_class(type);
        if (!kind)
            continue;
        if (*kind != Kind::String)
            return *kind;
        // In front of the opening quote is outside the string.
        bool opening = type == "string" || type == "string_literal" || type == "raw_string_literal"
            || type == "template_string" || type == "string_start";
        return opening && p == ts_node_start_byte(node) ? Kind::Code : Kind::String;
    }
    if (p == 0)
        return Kind::Code;
    auto before = text.char_before(::text::ByteCount(p));
    if (before == U'\n' || before == U'\r')
        return Kind::Code;
    // The end of a line comment is still inside it.
    for (TSNode n = ts_node_descendant_for_byte_range(root, p - 1, p); !ts_node_is_null(n); n = ts_node_parent(n)) {
        if (ts_node_end_byte(n) != p || syntax_node_class(ts_node_type(n)) != Kind::Comment)
            continue;
        std::string_view type = ts_node_type(n);
        std::string head = text.to_string(
            { ::text::ByteCount(ts_node_start_byte(n)), ::text::ByteCount(std::min<std::uint32_t>(ts_node_start_byte(n) + 2, p)) });
        if (type == "line_comment" || (type == "comment" && (head.starts_with("//") || head.starts_with("#"))))
            return Kind::Comment;
    }
    return Kind::Code;
}

// The registry provider's syntax context: parses the text it is asked about under 5 ms, and
// keeps that parse while the text stays the same.
class TreeSyntaxContext final : public ui_base::input::language::SyntaxContext {
public:
    explicit TreeSyntaxContext(ts::Parser parser) : m_parser(std::move(parser)) {}

    ui_base::input::language::SyntaxContextKind kind_at(std::string_view source, std::size_t offset) const override
    {
        std::lock_guard lock(m_lock);
        if (!m_cached || m_cached->to_string() != source) {
            m_cached = ::text::Rope(source);
            m_tree = ts::parse(m_parser.get(), *m_cached, nullptr, ts::StopWhen::budget(5'000'000));
        }
        if (!m_tree)
            return ui_base::input::language::SyntaxContextKind::Code;
        return classify(ts_tree_root_node(m_tree.get()), *m_cached, offset);
    }

private:
    mutable std::mutex m_lock;
    ts::Parser m_parser;
    mutable std::optional<::text::Rope> m_cached;
    mutable ts::Tree m_tree;
};

} // namespace

ui_base::input::language::SyntaxContextKind classify_syntax_context(
    const TSTree* tree, const ::text::Rope& text, std::size_t offset)
{
    if (!tree)
        return ui_base::input::language::SyntaxContextKind::Code;
    return classify(ts_tree_root_node(tree), text, offset);
}

RegistrySettingsProvider::RegistrySettingsProvider(
    std::map<std::string, SharedSettings, std::less<>> table, SharedSettings fallback)
    : m_table(std::move(table))
    , m_fallback(std::move(fallback))
{
}

std::string RegistrySettingsProvider::normalize_name(std::string_view name) const
{
    auto exact = LanguageRegistry::global().language(name);
    if (exact && exact->name == name)
        return std::string(name);
    std::string lower = ui_base::input::language::lowercase_name(name);
    for (const auto& rule : name_rules)
        if (rule.from == lower)
            return std::string(rule.to);
    return lower;
}

RegistrySettingsProvider::SharedSettings RegistrySettingsProvider::settings_for(std::string_view canonical) const
{
    auto it = m_table.find(canonical);
    return it != m_table.end() ? it->second : m_fallback;
}

std::shared_ptr<const ui_base::input::language::SyntaxContext> RegistrySettingsProvider::syntax_context_for(
    std::string_view canonical) const
{
    auto grammar = LanguageRegistry::global().grammar_for(canonical);
    if (!grammar)
        return nullptr;
    ts::Parser parser = ts::new_parser();
    if (!set_language(parser.get(), *grammar))
        return nullptr;
    return std::make_shared<const TreeSyntaxContext>(std::move(parser));
}

} // namespace ui_components::highlighter
