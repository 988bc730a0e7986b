/*
 * Finds "$(name)" references in text and swaps the known ones for icon glyphs, in two independent
 * ways. For plain labels the text is cut into runs, which are then drawn as a row with the icon
 * font on the glyph runs only. For Markdown the source is parsed just to learn which bytes are
 * ordinary text, and the glyphs are spliced into the original source, so the other markup stays
 * byte for byte as it was. Both ways share one name lookup.
 */
#include "app/chrome/codicon_text.hpp"

#include <algorithm>
#include <tuple>

#include "app/panels/display.hpp"
#include "gui/elements/div.hpp"
#include "text/markdown/parser.hpp"
#include "ui-components/codicons.hpp"

namespace app::chrome {

std::optional<std::string_view> codicon_glyph(std::string_view reference)
{
    // Without a "~" the search gives npos and the whole reference is the name. "~spin" leaves an
    // empty name and so no glyph.
    std::string_view name = reference.substr(0, reference.find('~'));
    if (name.empty())
        return std::nullopt;
    return ui_components::codicon(name);
}

std::vector<CodiconRun> codicon_runs(std::string_view text)
{
    std::vector<CodiconRun> runs;
    // Text runs pass through the display sanitiser here; glyph runs are pushed directly and skip
    // it.
    auto run = [&](std::string literal) { runs.push_back({ panels::display_safe_name(literal), false }); };
    std::size_t at = 0;
    while (true) {
        std::size_t open = text.find("$(", at);
        if (open == std::string_view::npos) {
            run(std::string(text.substr(at)));
            return runs;
        }
        std::size_t close = text.find(')', open + 2);
        if (close == std::string_view::npos) {
            run(std::string(text.substr(at)));
            return runs;
        }
        // For "a $(sync) b" this pass yields "a " and the glyph, and the next one finds no further
        // "$(" and ends with " b". The list therefore closes with a text run, even an empty one.
        std::string_view before = text.substr(at, open - at);
        std::string_view name = text.substr(open + 2, close - open - 2);
        std::string reference = "$(" + std::string(name) + ")";
        // The backslash is dropped and the reference joins the text before it in one run, so the
        // escape itself is not shown.
        if (before.ends_with('\\')) {
            before.remove_suffix(1);
            run(std::string(before) + reference);
        } else {
            run(std::string(before));
            if (auto glyph = codicon_glyph(name))
                runs.push_back({ std::string(*glyph), true });
            else
                run(reference);
        }
        at = close + 1;
    }
}

gui::AnyElement render_markdown_codicons(std::string_view text, gui::Window& window, gui::App& app)
{
    gui::Div row = gui::div().flex_row().items_center().min_w(gui::px(0)).overflow_hidden();
    for (CodiconRun& piece : codicon_runs(text)) {
        if (piece.icon) {
            // Requested only when a row really holds an icon, and before the element that names
            // the font family is added.
            ui_components::ensure_codicon_font(window, app);
            row.child(gui::AnyElement(
                gui::div().flex_shrink_0().font_family(std::string(ui_components::codicon_font_family)).child(piece.text)));
        } else {
            row.child(gui::AnyElement(gui::div().min_w(gui::px(0)).whitespace_nowrap().truncate().child(piece.text)));
        }
    }
    return gui::AnyElement(std::move(row));
}

namespace {

bool reference_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '~';
}

// A span of the Markdown source, in bytes, and the glyph that takes its place. The glyph is a
// view, so the text behind it must outlive the list.
struct Replacement {
    std::size_t offset;
    std::size_t length;
    std::string_view glyph;
};

// The references inside source bytes [begin, end) of plain text.
void replace_in_text(std::string_view source, std::size_t begin, std::size_t end, std::vector<Replacement>& out)
{
    std::size_t at = begin;
    while (at < end) {
        std::size_t open = source.find("$(", at);
        // The search runs over the whole source, so a hit may lie beyond this text node; both the
        // "$(" and its ")" must fall inside [begin, end).
        if (open == std::string_view::npos || open + 2 > end)
            break;
        // Moving past "$(" first means a rejected reference costs only those two bytes: in
        // "$($(sync)" the outer name fails the character test and the inner reference is still
        // found.
        at = open + 2;
        if (open > 0 && source[open - 1] == '\\')
            continue;
        std::size_t close = source.find(')', open + 2);
        if (close == std::string_view::npos || close >= end)
            continue;
        std::string_view name = source.substr(open + 2, close - open - 2);
        if (!std::all_of(name.begin(), name.end(), reference_name_char))
            continue;
        if (auto glyph = codicon_glyph(name)) {
            out.push_back({ open, close + 1 - open, *glyph });
            at = close + 1;
        }
    }
}

// Walks the tree and gathers replacements as source offsets. Other nodes are searched through
// their children, so text held in no text node, such as a code span's, is never scanned.
void collect_replacements(const text::markdown::Node& node, std::string_view source, std::vector<Replacement>& out)
{
    // Neighbouring text nodes form one text: the parser splits text at characters such as
    // "~" that may open other syntax.
    const auto& children = node.children;
    for (std::size_t i = 0; i < children.size();) {
        if (children[i].type != text::markdown::NodeType::Text || !children[i].position) {
            collect_replacements(children[i], source, out);
            ++i;
            continue;
        }
        std::size_t begin = children[i].position->start.offset;
        std::size_t end = children[i].position->end.offset;
        // "$(sync~spin)" may arrive as several text nodes; joining those whose offsets touch lets
        // the reference be seen whole. A gap between nodes ends the join.
        for (++i; i < children.size() && children[i].type == text::markdown::NodeType::Text && children[i].position &&
                  children[i].position->start.offset == end;
             ++i)
            end = children[i].position->end.offset;
        replace_in_text(source, begin, std::min(end, source.size()), out);
    }
}

} // namespace

std::string markdown_with_codicons(std::string_view markdown, bool icons)
{
    if (!icons || markdown.find("$(") == std::string_view::npos)
        return std::string(markdown);
    // Tooltips have no math: "$(a) and $(b)" would otherwise read as a formula.
    auto tree = text::markdown::parse(markdown, { .math = false });
    // A source that cannot be parsed is returned as it came, references included.
    if (!tree)
        return std::string(markdown);
    std::vector<Replacement> replacements;
    collect_replacements(*tree, markdown, replacements);
    std::sort(replacements.begin(), replacements.end(),
              [](const Replacement& a, const Replacement& b) { return a.offset < b.offset; });
    std::string out;
    std::size_t at = 0;
    for (const Replacement& r : replacements) {
        // `at` is the first source byte not yet copied. An overlapping replacement must be
        // skipped, as the unsigned `r.offset - at` would wrap. In "a $(sync) b" the replacement is
        // offset 2, length 7: "a " and the glyph are written, and copying resumes at byte 9.
        if (r.offset < at)
            continue;
        out.append(markdown.substr(at, r.offset - at));
        out.append(r.glyph);
        at = r.offset + r.length;
    }
    out.append(markdown.substr(at));
    return out;
}

} // namespace app::chrome
