/*
 * Walks a text one grapheme cluster at a time, gathers a line's characters and turns each finished
 * line into runs. One counter runs through the flushes, so the runs number their characters
 * without gaps. The selection indices come from the same grapheme steps, which is why they match
 * the runs, and locate turns such an index back into a run and a place in it.
 */
#include "ui-base/input/a11y_text.hpp"

#include <algorithm>

#include <unicode/uchar.h>

#include "base/utf8.hpp"
#include "text/rope_ext.hpp"

namespace ui_base::input::a11y_text {

using ::text::Bias;
using ::text::RopeExt;

namespace {

struct Entry {
    std::string text;
    std::optional<CharBox> box {};
    bool word_start { false };
};

bool all_white_space(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        auto d = base::utf8::decode(s, i);
        if (!d)
            return false;
        if (!u_isUWhiteSpace(static_cast<UChar32>(d->code_point)))
            return false;
        i += d->length;
    }
    return true;
}

bool ends_with_break(std::string_view s) { return !s.empty() && (s.back() == '\n' || s.back() == '\r'); }

// The piece count rounds up: a line of 600 characters gives 3 runs of 255, 255 and 90. An empty
// line adds none.
void flush(std::vector<Entry>& line, std::vector<TextRun>& runs, std::uint64_t& counter, float scale)
{
    if (line.empty())
        return;
    // One character without a box drops the geometry of the whole line, so positions and widths,
    // where present, have one entry per character.
    bool use_boxes = std::all_of(line.begin(), line.end(), [](const Entry& e) { return e.box.has_value(); });
    std::size_t pieces = (line.size() + max_run_chars - 1) / max_run_chars;
    for (std::size_t p = 0; p < pieces; ++p) {
        std::size_t from = p * max_run_chars;
        std::size_t to = p + 1 == pieces ? line.size() : from + max_run_chars;
        TextRun run;
        for (std::size_t i = from; i < to; ++i) {
            run.text += line[i].text;
            // The cast loses nothing, because build_runs gives up on characters over 255 bytes.
            run.character_lengths.push_back(static_cast<std::uint8_t>(line[i].text.size()));
            if (line[i].word_start)
                run.word_starts.push_back(static_cast<std::uint8_t>(i - from));
        }
        if (use_boxes) {
            double l = 1e300, t = 1e300, r = -1e300, b = -1e300;
            for (std::size_t i = from; i < to; ++i) {
                const auto& bx = *line[i].box;
                l = std::min<double>(l, bx[0]);
                t = std::min<double>(t, bx[1]);
                r = std::max<double>(r, bx[0] + bx[2]);
                b = std::max<double>(b, bx[1] + bx[3]);
            }
            run.bounds = std::array<double, 4> { l * scale, t * scale, r * scale, b * scale };
            run.character_positions.emplace();
            run.character_widths.emplace();
            for (std::size_t i = from; i < to; ++i) {
                // Positions count from the run's left edge, after scaling: boxes at 10 and 18,
                // each 8 wide, at scale 2 give bounds from 20 to 52, positions 0 and 16, and
                // widths of 16.
                run.character_positions->push_back(static_cast<float>(line[i].box->at(0) * scale - l * scale));
                run.character_widths->push_back(line[i].box->at(2) * scale);
            }
        }
        run.first_character_index = counter;
        run.continues = p + 1 < pieces;
        counter += to - from;
        runs.push_back(std::move(run));
    }
    line.clear();
}

std::optional<std::vector<TextRun>> build_runs(const Rope& text, float scale, const CharBoxes& boxes)
{
    std::vector<TextRun> runs;
    std::vector<Entry> line;
    std::uint64_t counter = 0;
    bool previous_white = true;
    ByteCount at {};
    while (at < text.len()) {
        ByteCount next = RopeExt::next_grapheme_boundary(text, at);
        // Forces a step forward when no later boundary is reported; without it the loop would not
        // end.
        if (next <= at)
            next = RopeExt::clip_offset(text, at + ByteCount(1), Bias::Right);
        if ((next - at).value > 255)
            return std::nullopt;
        Entry entry { text.to_string({ at, next }) };
        bool white = all_white_space(entry.text);
        // The text's first character is not marked: "ab cd" marks only index 3. A line break is
        // white space, so a word that opens a later line is marked.
        entry.word_start = previous_white && !white && at > ByteCount();
        if (boxes)
            entry.box = boxes({ at, next });
        bool is_break = entry.text == "\n" || entry.text == "\r\n" || entry.text == "\r";
        line.push_back(std::move(entry));
        if (is_break)
            flush(line, runs, counter, scale);
        previous_white = white;
        at = next;
    }
    flush(line, runs, counter, scale);
    // An index after a final break needs a run to stand in: "a\n" gives a run of 2 characters,
    // then an empty one that starts at index 2.
    if (runs.empty() || ends_with_break(runs.back().text)) {
        TextRun empty;
        empty.first_character_index = counter;
        runs.push_back(std::move(empty));
    }
    return runs;
}

} // namespace

// An offset inside a character counts that character too, and one past the end gives the total.
std::uint64_t character_index(const Rope& text, ByteCount offset)
{
    offset = std::min(offset, text.len());
    std::uint64_t count = 0;
    ByteCount at {};
    while (at < offset) {
        ByteCount next = RopeExt::next_grapheme_boundary(text, at);
        if (next <= at)
            break;
        ++count;
        at = next;
    }
    return count;
}

std::optional<AccessibilityText> build(const Rope& text, ByteCount anchor, ByteCount focus, float scale, const CharBoxes& boxes)
{
    auto runs = build_runs(text, scale, boxes);
    if (!runs)
        return std::nullopt;
    return AccessibilityText { TextSelection { character_index(text, anchor), character_index(text, focus) }, std::move(*runs) };
}

std::optional<AccessibilityText> build_windowed(const Rope& text, ByteCount anchor, ByteCount focus, float scale)
{
    focus = std::min(focus, text.len());
    // Focus 5000 in a text of 10,000 bytes asks for 2952 to 7048; the biases then clip both ends
    // inward.
    ByteCount start = RopeExt::clip_offset(text, focus.value > window_bytes ? focus - ByteCount(window_bytes) : ByteCount(), Bias::Right);
    ByteCount end = RopeExt::clip_offset(text, std::min(text.len(), focus + ByteCount(window_bytes)), Bias::Left);
    Rope window = text.slice({ start, end });
    // A selection that reaches out of the window is cut at its edge, which keeps anchor - start
    // from going below zero.
    anchor = std::clamp(anchor, start, end);
    auto runs = build_runs(window, scale, {});
    if (!runs)
        return std::nullopt;
    return AccessibilityText {
        TextSelection { character_index(window, anchor - start), character_index(window, focus - start) },
        std::move(*runs),
    };
}

// Relies on runs in index order without gaps. With runs "ab\n" and "cd", index 3 gives run 1,
// place 0, and index 5 gives run 1, place 2.
std::pair<std::size_t, std::uint64_t> locate(const std::vector<TextRun>& runs, std::uint64_t index)
{
    for (std::size_t i = 0; i < runs.size(); ++i) {
        std::uint64_t count = runs[i].character_lengths.size();
        std::uint64_t end = runs[i].first_character_index + count;
        if (end > index || (end == index && !ends_with_break(runs[i].text)))
            return { i, std::min(index - runs[i].first_character_index, count) };
    }
    if (runs.empty())
        return { 0, 0 };
    const auto& last = runs.back();
    return { runs.size() - 1, std::min(index - std::min(index, last.first_character_index), std::uint64_t(last.character_lengths.size())) };
}

} // namespace ui_base::input::a11y_text
