#include "ui-base/text/content_parse.hpp"

#include <algorithm>
#include <exception>

#include "ui-base/text/format/html.hpp"
#include "ui-base/text/format/markdown.hpp"

namespace ui_base::text {

namespace {

namespace md = ::text::markdown;

// When the parser itself breaks down, the text is shown line by line.
RichNodes line_fallback(std::string_view text, size_t base)
{
    md::Node root;
    root.type = md::NodeType::Root;
    md::Node para;
    para.type = md::NodeType::Paragraph;
    size_t pos = 0;
    uint32_t line = 1;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string_view::npos ? text.size() : nl;
        if (line > 1) {
            md::Node br;
            br.type = md::NodeType::Break;
            br.position = md::Position { { line - 1, 0, pos - 1 }, { line, 1, pos } };
            para.children.push_back(br);
        }
        if (end > pos) {
            md::Node t;
            t.type = md::NodeType::Text;
            t.value = std::string(text.substr(pos, end - pos));
            t.position = md::Position { { line, 1, pos }, { line, static_cast<uint32_t>(end - pos + 1), end } };
            para.children.push_back(t);
        }
        if (nl == std::string_view::npos)
            break;
        pos = nl + 1;
        ++line;
    }
    root.children.push_back(para);
    format::MarkdownContext context;
    context.source = text;
    context.base_offset = base;
    context.options = default_import_options();
    return format::convert_markdown_root(root, context);
}

// Where an append may parse again from when the last block is a list: the start of its last
// item, when that starts its line. Earlier items are closed: lines that follow either continue the last
// item, start another item or end the list. Not when a link reference definition in the
// list could give the last item's links their targets, and not for a list of one item.
std::optional<size_t> open_list_item(std::string_view source, const RichNode& last)
{
    const auto* list = last.as<ListNode>();
    if (!list || list->items.size() < 2 || !list->span)
        return std::nullopt;
    auto item = list->items.back().span();
    if (!item || item->start < list->span->start || item->start > source.size())
        return std::nullopt;
    // Only an item at the start of its line: lines after an indented one are measured
    // against the list's first item.
    if (item->start != 0 && source[item->start - 1] != '\n')
        return std::nullopt;
    const size_t line = item->start;
    if (source.substr(list->span->start, line - list->span->start).find("]:") != std::string_view::npos)
        return std::nullopt;
    return line;
}

base::Result<RichNodes> parse_markdown(std::string_view text, const std::shared_ptr<const RichImportOptions>& options,
                                       size_t base, std::shared_ptr<const md::EarlierDefinitions> earlier = nullptr,
                                       SourceDefinitions* found = nullptr)
{
    try {
        return format::import_markdown(text, options, base, std::move(earlier), found);
    } catch (const std::exception&) {
        if (found)
            found->clear();
        return line_fallback(text, base);
    }
}

// The definitions made before `base`, as the parser takes them (the first of a label wins).
std::shared_ptr<const md::EarlierDefinitions> definitions_before(const SourceDefinitions& all, size_t base)
{
    if (all.empty() || all.front().offset >= base)
        return nullptr;
    auto earlier = std::make_shared<md::EarlierDefinitions>();
    for (const auto& d : all) {
        if (d.offset >= base)
            break;
        if (d.footnote)
            earlier->footnotes.insert(d.identifier);
        else
            earlier->links.emplace(d.identifier, md::DefinitionInfo { d.url, d.title });
    }
    return earlier;
}

// Whether the definitions from `base` on are still the ones `fresh` has.
bool same_definitions_from(const SourceDefinitions& all, size_t base, const SourceDefinitions& fresh)
{
    auto from = std::find_if(all.begin(), all.end(), [&](const SourceDefinition& d) { return d.offset >= base; });
    return std::equal(from, all.end(), fresh.begin(), fresh.end());
}

} // namespace

RichDocument new_empty_document()
{
    return RichDocument();
}

base::Result<RichDocument> parse_content(ContentFormat format, const RichDocument& current, const ContentUpdate& update)
{
    RichDocument copy = current;
    return parse_content(format, std::move(copy), update);
}

base::Result<RichDocument> parse_content(ContentFormat format, RichDocument&& current, const ContentUpdate& update)
{
    auto options = update.options ? update.options : default_import_options();
    if (!update.append) {
        if (format == ContentFormat::Html)
            return format::parse_html_document(update.text);
        SourceDefinitions found;
        auto blocks = parse_markdown(update.text, options, 0, nullptr, &found);
        if (!blocks)
            return tl::unexpected(blocks.error());
        RichDocument doc(update.text, std::move(*blocks));
        doc.set_source_definitions(std::move(found));
        return doc;
    }
    // Parse first: an error leaves the current document untouched.
    std::string tail;
    SourceDefinitions found;
    size_t base = current.source().size();
    bool reopen = false;
    bool reopen_item = false;
    if (current.blocks().empty() && format == ContentFormat::Markdown) {
        // Only blank text came before: it still counts (spaces that indent a code block),
        // so it is parsed again with what follows.
        base = 0;
        tail = current.source();
    } else if (!current.blocks().empty()) {
        const RichNode& last = current.blocks().back();
        if (auto range = last.span(); range && range->start <= current.source().size()) {
            base = range->start;
            reopen = true;
            // A block's span leaves out the spaces that indent its first line; parsed again
            // without them, the lines after it would be measured from another column.
            if (format == ContentFormat::Markdown) {
                size_t line = base;
                while (line > 0 && current.source()[line - 1] == ' ')
                    --line;
                if (line == 0 || current.source()[line - 1] == '\n')
                    base = line;
            }
            if (format == ContentFormat::Markdown)
                if (auto item = open_list_item(current.source(), last)) {
                    base = *item;
                    reopen_item = true;
                }
            tail = current.source().substr(base);
        }
    }
    tail += update.text;
    RichNodes fresh;
    if (format == ContentFormat::Html) {
        auto parsed = format::parse_html_document(tail, base);
        if (!parsed)
            return tl::unexpected(parsed.error());
        fresh = parsed->blocks();
    } else {
        // The tail is parsed knowing the definitions before it.
        const SourceDefinitions& known = current.source_definitions();
        auto blocks = parse_markdown(tail, options, base, definitions_before(known, base), &found);
        if (!blocks)
            return tl::unexpected(blocks.error());
        // The last item's lines begin a list of the same marker again; anything else (never
        // seen) takes the whole list through the parser.
        if (reopen_item && (blocks->empty() || !blocks->front().as<ListNode>())) {
            reopen_item = false;
            base = current.blocks().back().span()->start;
            tail = current.source().substr(base);
            tail += update.text;
            found.clear();
            blocks = parse_markdown(tail, options, base, definitions_before(known, base), &found);
            if (!blocks)
                return tl::unexpected(blocks.error());
        }
        // A definition that came, went or changed can change any block that refers to its
        // label, also those before the tail: then the whole source is parsed again.
        if (!same_definitions_from(known, base, found)) {
            std::string whole = current.source() + update.text;
            found.clear();
            auto all = parse_markdown(whole, options, 0, nullptr, &found);
            if (!all)
                return tl::unexpected(all.error());
            RichDocument doc = std::move(current);
            doc.mutable_blocks() = std::move(*all);
            doc.append_source(update.text);
            doc.set_source_definitions(std::move(found));
            return doc;
        }
        fresh = std::move(*blocks);
    }
    RichDocument doc = std::move(current);
    RichNodes& blocks = doc.mutable_blocks();
    size_t first_fresh = 0;
    if (reopen_item) {
        auto* list = blocks.back().as<ListNode>();
        auto& again = *fresh.front().as<ListNode>();
        list->items.pop_back();
        for (auto& item : again.items)
            list->items.push_back(std::move(item));
        if (list->span && again.span)
            list->span->end = again.span->end;
        first_fresh = 1;
    } else if (reopen) {
        blocks.pop_back();
    }
    for (size_t i = first_fresh; i < fresh.size(); ++i)
        blocks.push_back(std::move(fresh[i]));
    doc.append_source(update.text);
    if (format == ContentFormat::Markdown && (!found.empty() || !doc.source_definitions().empty())) {
        SourceDefinitions kept;
        for (const auto& d : doc.source_definitions())
            if (d.offset < base)
                kept.push_back(d);
        for (auto& d : found)
            kept.push_back(std::move(d));
        doc.set_source_definitions(std::move(kept));
    }
    return doc;
}

ContentUpdate fold_updates(std::vector<ContentUpdate>& queue)
{
    ContentUpdate folded = std::move(queue.front());
    folded.folded_append = folded.append;
    folded.already_applied_replace = !folded.append && folded.already_applied;
    size_t taken = 1;
    while (taken < queue.size() && taken < 64) {
        ContentUpdate& next = queue[taken++];
        if (next.append) {
            folded.text += next.text;
            folded.sequence = next.sequence;
            folded.already_applied = false;
            folded.folded_append = true;
            if (next.options)
                folded.options = next.options;
        } else {
            folded = std::move(next);
            folded.folded_append = false;
            folded.already_applied_replace = folded.already_applied;
        }
    }
    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(taken));
    return folded;
}

ContentParseTask::ContentParseTask(ContentFormat format, base::Sender<ParseResult> results)
    : m_format(format)
    , m_results(std::move(results))
{
    auto [sender, receiver] = base::channel<Message>();
    m_inbox.emplace(std::move(sender));
    m_thread = std::thread([this, inbox = std::move(receiver)]() mutable { run(std::move(inbox)); });
}

ContentParseTask::~ContentParseTask()
{
    m_inbox.reset();  // the worker ends when its inbox has no sender left
    if (m_thread.joinable())
        m_thread.join();
}

void ContentParseTask::send(ContentUpdate update)
{
    m_inbox->send(Message { std::move(update), false });
}

void ContentParseTask::finish_stream()
{
    m_inbox->send(Message { std::nullopt, true });
}

void ContentParseTask::run(base::Receiver<Message> inbox)
{
    RichDocument current = new_empty_document();
    std::vector<ContentUpdate> queue;
    auto last_pass = std::chrono::steady_clock::now() - html_stream_interval;
    bool open = true;
    while (open || !queue.empty()) {
        bool finish = false;
        if (queue.empty()) {
            auto m = inbox.recv();
            if (!m) {
                open = false;
                continue;
            }
            if (m->update)
                queue.push_back(std::move(*m->update));
            finish = m->finish;
        }
        while (auto m = inbox.try_recv()) {
            if (m->update)
                queue.push_back(std::move(*m->update));
            finish = finish || m->finish;
        }
        if (queue.empty())
            continue;
        if (m_format == ContentFormat::Html && queue.back().append && !finish && open) {
            // Each HTML pass works on the whole document: while appends stream in, wait out
            // the interval since the last pass (or the stream's end) before the next.
            auto due = last_pass + html_stream_interval;
            while (std::chrono::steady_clock::now() < due) {
                auto m = inbox.recv_for(due - std::chrono::steady_clock::now());
                if (!m) {
                    if (inbox.disconnected())
                        open = false;
                    break;
                }
                if (m->update)
                    queue.push_back(std::move(*m->update));
                if (m->finish)
                    break;
            }
        }
        while (!queue.empty()) {
            ContentUpdate update = fold_updates(queue);
            // HTML parses the whole document anyway: one pass takes everything that waits.
            while (m_format == ContentFormat::Html && !queue.empty()) {
                queue.insert(queue.begin(), std::move(update));
                update = fold_updates(queue);
            }
            // The view gets a copy that shares blocks and source; the next append copies the
            // block list (not the blocks) once before changing it.
            bool replaced = !update.append;
            bool appended = update.folded_append && !(replaced && !update.already_applied_replace);
            auto result = parse_content(m_format, std::move(current), update);
            last_pass = std::chrono::steady_clock::now();
            if (result)
                current = *result;
            m_results.send(
                ParseResult { update.sequence, std::move(result), replaced, appended, update.already_applied });
        }
    }
}

} // namespace ui_base::text
