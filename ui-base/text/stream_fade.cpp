/*
 * Works out which bytes of the text leaves are new after a parse and keeps a timed range for each
 * stretch still fading in. Pushes and resets only leave a pending mark; `update` consumes it,
 * compares old and new leaves by key, trims ranges whose text changed and adds ranges for the new
 * tail. `cover` turns a range and an instant into a degree of covering, and `prune` drops what has
 * finished. A duration of zero turns fading off: marks are ignored and records cleared.
 */
#include "ui-base/text/stream_fade.hpp"

#include <algorithm>

#include "base/utf8.hpp"

namespace ui_base::text {

namespace {

void leaves_into(const RichNode& node, std::vector<Leaf>& out)
{
    visit_leaves(node, [&](LeafKey key, const InlineContent* content, const CodeBlockNode* code) {
        // Relies on `visit_leaves` passing exactly one of the two pointers, so `code` is set
        // whenever `content` is null.
        out.push_back({ key, content ? content->plain_text() : code->code });
    });
}

// Leaves of the blocks from the last one backwards until a block ends at or before
// (`inclusive`) or before `limit`.
std::vector<Leaf> tail_leaves(const RichNodes& blocks, size_t limit, bool stop_at_equal)
{
    std::vector<Leaf> out;
    for (size_t i = blocks.size(); i-- > 0;) {
        auto span = blocks[i].span();
        // A block without a source range cannot end the walk; it is collected and the walk goes on
        // to the block before it.
        if (span && (stop_at_equal ? span->end <= limit : span->end < limit))
            break;
        std::vector<Leaf> leaves = collect_leaves(blocks[i]);
        // Blocks are visited from the back, so each one's leaves go in front to keep document
        // order.
        out.insert(out.begin(), leaves.begin(), leaves.end());
    }
    return out;
}

bool is_white_space(char32_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Kana and Hangul syllables count as well as Han characters, so Korean text is split by syllable
// and not at its spaces alone.
bool is_cjk(char32_t c)
{
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2FA1F);
}

// Decodes one UTF-8 character and moves `i` past it: E4 B8 AD gives 4, then 0x138, then 0x4E2D. On
// a sequence cut off at the end of the text `i` may land beyond the size, so callers must loop on
// `i < size`.
char32_t decode(const std::string& s, size_t& i)
{
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    char32_t cp = len == 1 ? c : c & (len == 4 ? 0x07 : len == 3 ? 0x0F : 0x1F);
    for (size_t k = 1; k < len && i + k < s.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    return cp;
}

// Starts of the word segments of [from, end): whitespace stays with the word before it,
// every CJK character is a word of its own.
std::vector<size_t> word_starts(const std::string& text, size_t from)
{
    std::vector<size_t> starts { from };
    char32_t prev = 0;
    if (from > 0) {
        size_t p = from - 1;
        while (p > 0 && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80)
            --p;
        size_t q = p;
        prev = decode(text, q);
    }
    bool first = true;
    for (size_t i = from; i < text.size();) {
        size_t at = i;
        char32_t c = decode(text, i);
        if (!is_white_space(c)) {
            // The first word never adds a start, because `from` already stands for it and takes in
            // any leading white space. For "Hello big world" from 5 the starts are 5 and 10: " big
            // " and "world".
            if (!first && (is_cjk(c) || is_white_space(prev) || is_cjk(prev)))
                starts.push_back(at);
            first = false;
        }
        prev = c;
    }
    return starts;
}

} // namespace

// Container nodes are walked through even without a source range of their own, since only the
// leaves need one for their key. Kinds not listed here yield nothing.
void visit_leaves(const RichNode& node, const LeafVisitor& visit)
{
    auto span = node.span();
    if (const auto* p = node.as<ParagraphNode>()) {
        if (span)
            visit({ span->start, 0 }, &p->content, nullptr);
    } else if (const auto* h = node.as<HeadingNode>()) {
        if (span)
            visit({ span->start, 0 }, &h->content, nullptr);
    } else if (const auto* c = node.as<CodeBlockNode>()) {
        if (span)
            visit({ span->start, 0 }, nullptr, c);
    } else if (const auto* t = node.as<TableNode>()) {
        if (span) {
            // Counted across rows and raised before use: with rows of three cells, the second row
            // begins at 4, and 0 stays free for leaves that are not cells.
            uint64_t n = 0;
            for (const auto& row : t->rows)
                for (const auto& cell : row)
                    visit({ span->start, ++n }, &cell.content, nullptr);
        }
    } else if (const auto* f = node.as<FragmentNode>()) {
        for (const auto& c : f->children)
            visit_leaves(c, visit);
    } else if (const auto* q = node.as<BlockQuoteNode>()) {
        for (const auto& c : q->children)
            visit_leaves(c, visit);
    } else if (const auto* a = node.as<AlertNode>()) {
        for (const auto& c : a->children)
            visit_leaves(c, visit);
    } else if (const auto* l = node.as<ListNode>()) {
        for (const auto& c : l->items)
            visit_leaves(c, visit);
    } else if (const auto* i = node.as<ListItemNode>()) {
        for (const auto& c : i->children)
            visit_leaves(c, visit);
    }
}

std::vector<Leaf> collect_leaves(const RichNode& block)
{
    std::vector<Leaf> out;
    leaves_into(block, out);
    return out;
}

void StreamFade::set(FadeSetting setting)
{
    m_setting = std::move(setting);
    if (m_setting.duration <= gui::Duration::zero()) {
        m_pending = None {};
        m_records.clear();
    }
}

void StreamFade::mark_pushed(size_t offset)
{
    if (m_setting.duration <= gui::Duration::zero())
        return;
    // Several pushes before one parse merge into the lowest offset: 50 and then 30 leave 30. A
    // pending reset is kept, as it already covers whatever is pushed after it.
    if (std::holds_alternative<None>(m_pending))
        m_pending = Pushed { offset };
    else if (auto* p = std::get_if<Pushed>(&m_pending))
        p->offset = std::min(p->offset, offset);
}

void StreamFade::request_reset()
{
    // Replaces a pending push as well, so the next update adds no ranges.
    if (m_setting.duration > gui::Duration::zero())
        m_pending = Reset {};
}

void StreamFade::update(const RichNodes& old_blocks, const RichNodes& new_blocks, gui::Instant now)
{
    // Taken and cleared before any check, so a mark serves one update at most, even one that
    // returns early.
    auto pending = m_pending;
    m_pending = None {};
    if (m_setting.duration <= gui::Duration::zero()) {
        m_records.clear();
        return;
    }
    if (std::holds_alternative<None>(pending))
        return;
    // Text that arrives with a reset is shown at once, because no range is recorded for it.
    if (std::holds_alternative<Reset>(pending)) {
        m_records.clear();
        return;
    }
    size_t p = std::get<Pushed>(pending).offset;
    // With a push at 40, a block ending at 40 stops the walk, while one spanning 30 to 55 is
    // compared.
    std::vector<Leaf> fresh = tail_leaves(new_blocks, p, true);
    if (fresh.empty())
        return;
    // The block that took in the push may begin before the offset, so the old leaves are gathered
    // from the earliest start among the new ones.
    uint64_t s = fresh.front().key.block_start;
    for (const auto& leaf : fresh)
        s = std::min(s, leaf.key.block_start);
    std::vector<Leaf> old = tail_leaves(old_blocks, s, false);
    for (const auto& leaf : fresh) {
        size_t common = 0;
        // A leaf whose key is absent from the old document keeps `common` at 0 and fades in whole.
        for (const auto& o : old) {
            if (o.key != leaf.key)
                continue;
            size_t n = std::min(o.text.size(), leaf.text.size());
            while (common < n && o.text[common] == leaf.text[common])
                ++common;
            // Steps back to the start of a character. If C3 A8 becomes C3 A9, one byte matches,
            // but the range must begin at 0 so as not to split the character.
            while (common > 0 && common < leaf.text.size() &&
                   (static_cast<unsigned char>(leaf.text[common]) & 0xC0) == 0x80)
                --common;
            break;
        }
        auto it = std::find_if(m_records.begin(), m_records.end(), [&](const FadeRecord& r) { return r.key == leaf.key; });
        if (it == m_records.end()) {
            m_records.push_back({ leaf.key, {} });
            // Fetched again because `push_back` may have moved the vector's storage.
            it = std::prev(m_records.end());
        }
        // Ranges over unchanged text keep their start time, so a running fade continues smoothly;
        // what lies past the common prefix is cut off and gets a new range below.
        std::vector<FadeRange> kept;
        for (auto r : it->ranges) {
            r.end = std::min(r.end, common);
            if (r.end > r.start)
                kept.push_back(r);
        }
        it->ranges = std::move(kept);
        if (common < leaf.text.size()) {
            if (m_setting.stagger <= gui::Duration::zero()) {
                it->ranges.push_back({ common, leaf.text.size(), now });
            } else {
                auto starts = word_starts(leaf.text, common);
                size_t k = starts.size();
                // Staggering applies only if the last word starts within one duration. With 50 ms
                // and 200 ms, five words start at 0 to 200 ms; six would need 250 ms, so all of
                // them start together.
                gui::Duration stagger = (k >= 2 && m_setting.stagger * static_cast<int64_t>(k - 1) <= m_setting.duration)
                                            ? m_setting.stagger
                                            : gui::Duration::zero();
                for (size_t i = 0; i < k; ++i) {
                    size_t end = i + 1 < k ? starts[i + 1] : leaf.text.size();
                    it->ranges.push_back({ starts[i], end, now + stagger * static_cast<int64_t>(i) });
                }
            }
        }
    }
    // Leaves no record empty, so the records list only leaves that still have ranges.
    m_records.erase(std::remove_if(m_records.begin(), m_records.end(), [](const FadeRecord& r) { return r.ranges.empty(); }),
                    m_records.end());
}

float StreamFade::cover(const FadeRange& range, gui::Instant now) const
{
    // Also keeps the division below from having a zero divisor.
    if (m_setting.duration <= gui::Duration::zero())
        return 0;
    // A staggered range whose start is still ahead counts as zero elapsed and is treated as at the
    // beginning of its fade.
    gui::Duration elapsed = now > range.start_at ? now - range.start_at : gui::Duration::zero();
    float progress = std::clamp(static_cast<float>(elapsed.count()) / static_cast<float>(m_setting.duration.count()), 0.0f, 1.0f);
    // Clamped again because an easing curve may run outside 0 to 1.
    return std::clamp(1.0f - m_setting.curve.evaluate(progress), 0.0f, 1.0f);
}

bool StreamFade::prune(gui::Instant now)
{
    for (auto& record : m_records) {
        record.ranges.erase(std::remove_if(record.ranges.begin(), record.ranges.end(),
                                           [&](const FadeRange& r) {
                                               // A range whose start is still ahead must stay; it
                                               // goes once a full duration has passed since its own
                                               // start.
                                               return now - r.start_at >= m_setting.duration && now >= r.start_at;
                                           }),
                            record.ranges.end());
    }
    m_records.erase(std::remove_if(m_records.begin(), m_records.end(), [](const FadeRecord& r) { return r.ranges.empty(); }),
                    m_records.end());
    return !m_records.empty();
}

} // namespace ui_base::text
