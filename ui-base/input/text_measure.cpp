/*
 * Measures text widths by shaping, from a cache of shaped widths, and by adding up known character
 * advances. measure() shapes a text and moves what follows each tab to its stop. probe() finds out
 * by trial shaping whether a font is monospace; a MonospaceState built on its result classifies a
 * line, measures characters it has no width for and checks its sums against measure(). accept()
 * has to return true for a line before fast_width() is asked about it, because fast_width() reads
 * the positions the last classification left. The probe registry is guarded by a mutex, while the
 * cache and the state have no lock of their own.
 */
#include "ui-base/input/text_measure.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include "base/siphash.hpp"
#include "base/utf8.hpp"
#include "ui-base/input/tab_stops.hpp"

namespace ui_base::input::text_measure {

namespace {

std::shared_ptr<const gui::ShapedLine> shape(gui::TextSystem& text_system, const MeasureFont& font, std::string_view text)
{
    gui::TextRun run { ::text::ByteCount(text.size()), font.font };
    return text_system.shape_line(text, gui::px(font.size), std::span<const gui::TextRun>(&run, 1));
}

// (byte index, x) of every glyph, in byte order.
std::vector<std::pair<std::size_t, double>> glyph_xs(const gui::ShapedLine& line)
{
    std::vector<std::pair<std::size_t, double>> out;
    for (const auto& run : line.runs)
        for (const auto& glyph : run.glyphs)
            out.emplace_back(glyph.index.value, glyph.position.x.value);
    // The binary searches in measure() need this order. The stable sort keeps glyphs that share a
    // byte index in the order the shaper gave them.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

// The characters whose widths a monospace font may give consistently (CJK, Cyrillic, Greek,
// Latin supplements, general punctuation, kana, hangul, full-width forms).
bool listed(char32_t c)
{
    if (c == 0x0401 || c == 0x0451 || c == 0x30FC)
        return true;
    // Both ends of a range are included. The gap at 0x00AD leaves out the soft hyphen, and 0x03A2
    // is an unassigned code point.
    static constexpr std::pair<char32_t, char32_t> ranges[] = {
        { 0x00A1, 0x00AC }, { 0x00AE, 0x00FF }, { 0x0100, 0x017F }, { 0x0391, 0x03A1 }, { 0x03A3, 0x03C9 },
        { 0x0410, 0x044F }, { 0x2010, 0x2027 }, { 0x2030, 0x203A }, { 0x3000, 0x3029 }, { 0x3030, 0x303F },
        { 0x3041, 0x3096 }, { 0x30A1, 0x30FA }, { 0x3400, 0x4DBF }, { 0x4E00, 0x9FFF }, { 0xAC00, 0xD7A3 },
        { 0xFF01, 0xFF60 }, { 0xFFE0, 0xFFE6 },
    };
    for (auto [a, b] : ranges)
        if (c >= a && c <= b)
            return true;
    return false;
}

void append_utf8(std::string& out, char32_t c) { base::utf8::append(out, c); }

// The tab width is no part of the key, because the probe shapes without tab stops and its samples
// hold no tab. Weight and size are kept as bit patterns, so the map has a strict order even if one
// of them is NaN.
struct ProbeKey {
    std::string family;
    std::uint32_t weight;
    int style;
    std::vector<std::string> features;
    std::vector<std::string> fallbacks;
    std::uint32_t size_bits;
    bool operator<(const ProbeKey& o) const
    {
        return std::tie(family, weight, style, features, fallbacks, size_bits)
            < std::tie(o.family, o.weight, o.style, o.features, o.fallbacks, o.size_bits);
    }
};

} // namespace

std::vector<float> glyph_positions(gui::TextSystem& text_system, const MeasureFont& font, std::string_view text)
{
    auto line = shape(text_system, font, text);
    std::vector<float> out;
    for (const auto& run : line->runs)
        for (const auto& glyph : run.glyphs)
            out.push_back(glyph.position.x.value);
    // With the width as the last entry, n glyphs give n + 1 values, and the entry after a glyph in
    // a left-to-right run tells where it ends. probe() and measure_pending() rely on both.
    out.push_back(line->width.value);
    return out;
}

double measure(gui::TextSystem& text_system, const MeasureFont& font, std::string_view text, double x0)
{
    auto line = shape(text_system, font, text);
    double width = line->width.value;
    // Written as a negation so that a NaN tab width leaves here too.
    if (!(font.tab_width > 0) || text.find('\t') == std::string_view::npos)
        return width;
    auto glyphs = glyph_xs(*line);
    double shift = 0;
    // b is where the shaper put the tab and d where it put the text after it, both without earlier
    // shifts. With x0 0, stops every 40 and "a\tb" shaped at 0, 8, 16 with width 24, b is 8, d is
    // 16 and the stop is 40, so shift becomes 24 and the result 48.
    for (std::size_t i = text.find('\t'); i != std::string_view::npos; i = text.find('\t', i + 1)) {
        auto at = std::lower_bound(glyphs.begin(), glyphs.end(), i, [](const auto& g, std::size_t b) { return g.first < b; });
        double b = at != glyphs.end() ? at->second : width;
        // Steps past every glyph at the tab's index, so a tab shaped as several glyphs still gives
        // the start of the following text.
        auto after = std::upper_bound(glyphs.begin(), glyphs.end(), i, [](std::size_t b, const auto& g) { return b < g.first; });
        double d = after != glyphs.end() ? after->second : width;
        double stop = tab_stops::next_tab_stop(b + shift + x0, font.tab_width);
        // Assigned rather than added: d is an unshifted position, so the difference already holds
        // what earlier tabs contributed. Subtracting x0 turns the stop from a row position into
        // one relative to the text.
        shift = stop - x0 - d;
    }
    return width + shift;
}

// ---- TextWidthCache ----

double TextWidthCache::width(gui::TextSystem& text_system, const MeasureFont& font, std::string_view text)
{
    // The text alone is the key, so the entries hold for one font, size and tab width; clear() has
    // to run before the cache is used with another.
    if (auto it = m_widths.find(text); it != m_widths.end())
        return it->second;
    ++m_misses;
    double w = measure(text_system, font, text);
    // Leaves before the eviction loop, which would otherwise empty the cache for a text that can't
    // fit. Such a text counts as a miss on each call.
    if (text.size() > max_bytes)
        return w;
    while (!m_order.empty() && (m_order.size() >= max_entries || m_bytes + text.size() > max_bytes)) {
        // The map's key views the string at the front of the queue, so the entry has to go before
        // that string is destroyed.
        m_widths.erase(std::string_view(m_order.front()));
        m_bytes -= m_order.front().size();
        m_order.pop_front();
    }
    m_order.emplace_back(text);
    m_bytes += text.size();
    // The key views the queue's copy, not the argument, whose bytes may not outlive the call.
    m_widths.emplace(std::string_view(m_order.back()), w);
    return w;
}

void TextWidthCache::clear()
{
    // The map goes first because its keys view strings in the queue. m_misses keeps counting
    // across clears.
    m_widths.clear();
    m_order.clear();
    m_bytes = 0;
}

// ---- the probe ----

MonospaceProbe probe(gui::TextSystem& text_system, const MeasureFont& font, std::uint64_t* shapes)
{
    static std::mutex mutex;
    static std::map<ProbeKey, MonospaceProbe> registry;
    // Keyed by the family the name resolves to, so two text systems that install other
    // faces under one name never share a verdict.
    ProbeKey key { text_system.resolve_family(font.font.family), std::bit_cast<std::uint32_t>(font.font.weight.value),
        static_cast<int>(font.font.style), font.font.features, font.font.fallbacks, std::bit_cast<std::uint32_t>(font.size) };
    {
        // The lock covers the lookup but not the shaping, so two threads may probe the same font
        // at once; the emplace at the end keeps the first verdict and returns it to both. A hit
        // leaves `shapes` unwritten.
        std::lock_guard lock(mutex);
        if (auto it = registry.find(key); it != registry.end())
            return it->second;
    }
    std::uint64_t count = 0;
    auto width_of = [&](std::string_view text) {
        ++count;
        return static_cast<float>(shape(text_system, font, text)->width.value);
    };
    auto run = [&]() -> MonospaceProbe {
        ++count;
        auto p0 = glyph_positions(text_system, font, std::string(4096, '0'));
        // 4096 glyphs and the width make 4097 entries; another count means the shaper joined or
        // split characters.
        if (p0.size() != 4097 || p0[0] != 0)
            return nullptr;
        // Each zero has to advance; the negated test also turns down NaN positions.
        for (std::size_t i = 1; i < p0.size(); ++i)
            if (!(p0[i] > p0[i - 1]))
                return nullptr;
        std::string ascii;
        for (char c = 0x20; c <= 0x7E; ++c)
            ascii.push_back(c);
        ++count;
        auto positions = glyph_positions(text_system, font, ascii);
        // The 95 printable characters and the width make 96 entries, each of which has to equal
        // the position after as many zeros. The comparison is exact, without a tolerance.
        if (positions.size() != 96 || !std::equal(positions.begin(), positions.end(), p0.begin()))
            return nullptr;
        // Shapes texts of these lengths on their own, since a short text need not come out as wide
        // as the same stretch of a long one.
        for (std::size_t n : { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 31, 64, 100, 255, 256, 1000, 1023, 4096 }) {
            std::string cyclic;
            for (std::size_t i = 0; i < n; ++i)
                cyclic.push_back(ascii[i % ascii.size()]);
            if (width_of(std::string(n, '0')) != p0[n] || width_of(cyclic) != p0[n])
                return nullptr;
        }
        for (char c : ascii)
            if (width_of(std::string(1, c)) != p0[1])
                return nullptr;
        // Each text alternates one character with all 95, giving 95 * 2 = 190 characters. Over the
        // whole loop every ordered pair stands side by side once or more, so kerning that changes
        // a total shows up.
        for (char a : ascii) {
            std::string text;
            for (char x : ascii) {
                text.push_back(a);
                text.push_back(x);
            }
            if (width_of(text) != p0[190])
                return nullptr;
        }
        // Ligatures that change a width show up in these.
        static constexpr std::string_view samples[] = {
            "-> => <- <= >= != == === !== <> :: ::: ... .. // /* */ /// <!-- --> && || ++ -- ** |> <|",
            "fi fl ffi ffl www 0x 0o 0b 1x #{ ${ #[ ]# ;; ?? ?. .= := =: =~ !~ ~> <~ ~~ ## ### __ <<= >>=",
            R"({"key": [1, -2.5e-3, true, null], 'url': "https://a.example/p/q?x=1&y=2#f"})",
        };
        for (auto sample : samples)
            if (width_of(sample) != p0[sample.size()])
                return nullptr;
        return std::make_shared<const std::vector<float>>(std::move(p0));
    };
    MonospaceProbe outcome = run();
    if (shapes)
        *shapes = count;
    std::lock_guard lock(mutex);
    return registry.emplace(std::move(key), outcome).first->second;
}

// ---- MonospaceState ----

LineClass MonospaceState::classify(std::string_view line)
{
    double x = 0;
    // m_positions[b] is the x at byte b with tabs counted as zero wide, and a full list has
    // line.size() + 1 entries. The bytes inside a character hold its end: a 3-byte character 16
    // wide at the start gives 0, 16, 16, 16.
    m_positions.clear();
    m_positions.push_back(0);
    m_tabs.clear();
    m_pending.clear();
    auto result = LineClass::AsciiAndTabs;
    for (std::size_t o = 0; o < line.size();) {
        auto c8 = static_cast<unsigned char>(line[o]);
        std::size_t len = 1;
        if (c8 == '\t') {
            // A tab's width depends on where the measured range starts, so only its offset is kept
            // and fast_width() works out the rest.
            m_tabs.push_back(static_cast<std::uint32_t>(o));
        } else if (c8 >= 0x20 && c8 <= 0x7E) {
            x += m_advance;
        } else {
            // Control characters end up here as well and are refused, because listed() contains
            // none of them.
            auto decoded = base::utf8::decode(line, o);
            if (!decoded || !listed(decoded->code_point))
                return LineClass::Refused;
            len = decoded->length;
            result = LineClass::CachedWide;
            auto it = m_char_widths.find(decoded->code_point);
            if (it == m_char_widths.end()) {
                m_pending.push_back(decoded->code_point);
            } else if (!it->second.consistent) {
                return LineClass::Refused;
            } else {
                x += it->second.width;
            }
        }
        // From the first unknown character on, x is no longer right, so no more positions are
        // stored. The scan still goes on, to collect the line's other unknown characters for the
        // same batches.
        if (m_pending.empty())
            for (std::size_t b = 0; b < len; ++b)
                m_positions.push_back(x);
        o += len;
    }
    return m_pending.empty() ? result : LineClass::Pending;
}

void MonospaceState::measure_pending(gui::TextSystem& text_system, const MeasureFont& font)
{
    std::sort(m_pending.begin(), m_pending.end());
    m_pending.erase(std::unique(m_pending.begin(), m_pending.end()), m_pending.end());
    // A character is consistent if eight copies are eight times as wide as one, within 0.01.
    // Inconsistent ones are stored too, so later lines are refused without measuring them again.
    auto store = [&](char32_t c, double one, double eight) {
        m_char_widths[c] = CharWidth { one > 0 && std::abs(eight - 8 * one) <= 0.01, eight / 8 };
    };
    for (std::size_t first = 0; first < m_pending.size(); first += 16) {
        std::size_t count = std::min<std::size_t>(16, m_pending.size() - first);
        ++m_batches;
        std::string text;
        for (std::size_t j = 0; j < count; ++j) {
            if (j > 0)
                text.push_back(' ');
            for (int k = 0; k < 8; ++k)
                append_utf8(text, m_pending[first + j]);
        }
        auto p = glyph_positions(text_system, font, text);
        // Each character takes eight glyphs and a separating space, except that the last has the
        // width in place of the space: 2 characters give 17 glyphs and 18 entries. So p[9 * j]
        // starts group j and p[9 * j + 8] ends it.
        bool usable = p.size() == 9 * count && std::is_sorted(p.begin(), p.end());
        for (std::size_t j = 0; j < count; ++j) {
            char32_t c = m_pending[first + j];
            if (usable) {
                store(c, p[9 * j + 8] - p[9 * j + 7], p[9 * j + 8] - p[9 * j]);
                continue;
            }
            // When the batch can't be split into groups, each character is shaped by itself, once
            // alone and once eightfold.
            std::string one;
            append_utf8(one, c);
            std::string eight;
            for (int k = 0; k < 8; ++k)
                eight += one;
            store(c, measure(text_system, font, one), measure(text_system, font, eight));
        }
    }
    m_pending.clear();
}

// Goes from tab to tab, with d the width up to byte i. For "a\tb" with advance 8 and stops every
// 32, the positions are 0, 8, 8, 16: the tab takes d from 8 to 32, and the rest adds 16 - 8,
// giving 40. Both offsets must lie within the line, with `from` not above `to`.
double MonospaceState::fast_width(std::uint32_t from, std::uint32_t to) const
{
    double d = 0;
    std::uint32_t i = from;
    for (auto tab = std::lower_bound(m_tabs.begin(), m_tabs.end(), from); tab != m_tabs.end() && *tab < to; ++tab) {
        d = tab_stops::next_tab_stop(d + m_positions[*tab] - m_positions[i], m_tab_width);
        i = *tab + 1;
    }
    return d + m_positions[to] - m_positions[i];
}

bool MonospaceState::line_check(gui::TextSystem& text_system, const MeasureFont& font, std::string_view line)
{
    double predicted = fast_width(0, static_cast<std::uint32_t>(line.size()));
    double actual = measure(text_system, font, line);
    // The allowance is 0.01 up to a width of 1000 and grows with the line after that, so a width
    // of 5000 may differ by 0.05.
    return std::abs(predicted - actual) <= std::max(actual * 0.00001, 0.01);
}

bool MonospaceState::accept(gui::TextSystem& text_system, const MeasureFont& font, std::string_view line)
{
    // Without a tab width, measure() keeps the shaper's tab size, which the stored advances can't
    // reproduce.
    if (!(font.tab_width > 0) && line.find('\t') != std::string_view::npos)
        return false;
    if (!m_active) {
        if (!m_probe || m_probe->size() < 4097)
            return false;
        m_active = true;
        // Averaging over 4096 zeros keeps the rounding of a single float position out of the
        // advance.
        m_advance = static_cast<double>((*m_probe)[4096]) * (1.0 / 4096);
    }
    // Set before classifying, because line_check() calls fast_width(), which reads it.
    // Classification runs even when a verdict is already remembered, since fast_width() needs this
    // line's positions.
    m_tab_width = font.tab_width;
    LineClass c = classify(line);
    if (c == LineClass::Pending) {
        measure_pending(text_system, font);
        // The first pass stopped storing positions at the unknown character, so the line is gone
        // through again now that each one has an entry.
        c = classify(line);
        if (c == LineClass::Pending)
            c = LineClass::Refused;
    }
    switch (c) {
    case LineClass::Refused:
    case LineClass::Pending:
        return false;
    case LineClass::AsciiAndTabs:
        // The first line of this class is checked by shaping, and its verdict then stands for all
        // later ones in this state.
        if (m_tab_lines == 2)
            m_tab_lines = line_check(text_system, font, line) ? 1 : 0;
        return m_tab_lines == 1;
    case LineClass::CachedWide: {
        std::string keyed(line);
        keyed.push_back('\xFF');
        std::uint64_t hash = base::siphash13(keyed);
        if (auto it = m_verified_lines.find(hash); it != m_verified_lines.end())
            return it->second;
        bool ok = line_check(text_system, font, line);
        // Bounds the memory for verdicts by dropping all of them at once; a dropped line is simply
        // checked again.
        if (m_verified_lines.size() >= 1048576)
            m_verified_lines.clear();
        m_verified_lines.emplace(hash, ok);
        return ok;
    }
    }
    return false;
}

} // namespace ui_base::input::text_measure
