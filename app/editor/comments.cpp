/*
 * Switches comment markers on or off for a selection, giving back edits and the moved selection
 * instead of changing the text. The markers come as a JSON object, which builtin_comments can
 * supply for a known language. toggle_comment works row by row with a line marker, and uses a pair
 * of block markers when asked to or when no line marker is usable. Both ways list their edits in
 * ascending order against the old text, and map_offset relies on that order to carry the selection
 * through them.
 */
#include "app/editor/comments.hpp"

#include <algorithm>


namespace app::editor {

using ::text::ByteCount;

namespace {

std::string line_text(const ::text::Rope& text, std::uint64_t row)
{
    return text.to_string({ text.row_start(::text::RowCount(row)), text.row_end(::text::RowCount(row)) });
}

// True for an empty string. It looks at one row, so '\n' is not in the set, unlike in is_space,
// which trims spans of several rows.
bool is_blank(std::string_view s)
{
    for (unsigned char c : s)
        if (!(c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'))
            return false;
    return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::optional<std::string> string_member(const base::json::Value& v, const char* key)
{
    if (!v.is_object())
        return std::nullopt;
    auto it = v.find(key);
    if (it == v.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// An offset moved through the edits: past an edit by its change of length; inside a replaced
// span to the same distance into the new text, at most its end.
std::size_t map_offset(std::size_t offset, const std::vector<CommentEdit>& edits)
{
    // Sum of the length changes of the edits already passed. Edits have to be sorted and must not
    // overlap, as the loop stops at the first one beyond the offset.
    std::ptrdiff_t shift = 0;
    for (const auto& e : edits) {
        std::size_t s = e.range.start.value, t = e.range.end.value;
        if (offset < s)
            break;
        // An insertion has s == t, so an offset right at it counts as past it: with "// " inserted
        // at 0, offset 0 becomes 3.
        if (offset >= t) {
            shift += static_cast<std::ptrdiff_t>(e.text.size()) - static_cast<std::ptrdiff_t>(t - s);
            continue;
        }
        std::size_t into = std::min(offset - s, e.text.size());
        return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(s) + shift) + into;
    }
    return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(offset) + shift);
}

} // namespace

std::optional<CommentToggle> toggle_comment(
    const ::text::Rope& text, ByteCount start, ByteCount end, const base::json::Value& comments, bool block)
{
    if (!comments.is_object())
        return std::nullopt;
    std::size_t s = std::min(start, end).value, e = std::max(start, end).value;
    auto first = text.offset_to_point(ByteCount(s)).row.value;
    auto last_point = text.offset_to_point(ByteCount(e));
    auto last = last_point.row.value;
    // A selection that ends at column 0 holds nothing of that row, so the row is left out.
    if (last > first && last_point.column.value == 0)
        --last;

    std::optional<std::string> line_token = string_member(comments, "lineComment");
    bool no_indent = false;
    // lineComment may also be an object, with the marker in "comment" and an optional noIndent.
    if (!line_token)
        if (auto it = comments.find("lineComment"); it != comments.end() && it->is_object()) {
            line_token = string_member(*it, "comment");
            if (auto n = it->find("noIndent"); n != it->end() && n->is_boolean())
                no_indent = n->get<bool>();
        }
    bool has_line_comment = comments.contains("lineComment");

    std::vector<CommentEdit> edits;
    bool block_toggle = block || !line_token || line_token->empty();
    if (!block_toggle) {
        struct Row {
            std::size_t start;
            std::size_t indent;
            std::string text;
        };
        std::vector<Row> rows;
        for (auto row = first; row <= last; ++row) {
            std::string line = line_text(text, row);
            // In CRLF text the row still ends in '\r', which must not count as content.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::size_t lead = 0;
            while (lead < line.size() && (line[lead] == ' ' || line[lead] == '\t'))
                ++lead;
            // Blank rows among several are skipped, but a single blank row is kept so that a
            // comment can be started on it.
            if (first != last && is_blank(std::string_view(line).substr(lead)))
                continue;
            rows.push_back({ text.row_start(::text::RowCount(row)).value, no_indent ? 0 : lead, line });
        }
        if (rows.empty())
            return std::nullopt;
        // New markers share one column: with indents of 4 and 8, both rows get theirs at 4.
        std::size_t min_indent = SIZE_MAX;
        for (const auto& r : rows)
            min_indent = std::min(min_indent, r.indent);
        // One row without the marker makes all rows gain one, even those that have it, so a second
        // toggle takes away just what the first added.
        bool commented = std::all_of(rows.begin(), rows.end(),
            [&](const Row& r) { return std::string_view(r.text).substr(r.indent).starts_with(*line_token); });
        for (const auto& r : rows) {
            if (commented) {
                std::size_t at = r.start + r.indent;
                std::size_t len = line_token->size();
                // One space goes with the marker: "// x" loses 3 bytes and "//x" loses 2.
                if (r.indent + len < r.text.size() && r.text[r.indent + len] == ' ')
                    ++len;
                edits.push_back({ { ByteCount(at), ByteCount(at + len) }, "" });
            } else {
                std::size_t at = r.start + min_indent;
                edits.push_back({ { ByteCount(at), ByteCount(at) }, *line_token + " " });
            }
        }
    } else {
        auto it = comments.find("blockComment");
        if (it == comments.end() || !it->is_array() || it->size() < 2 || !(*it)[0].is_string() || !(*it)[1].is_string())
            return std::nullopt;
        std::string open = (*it)[0].get<std::string>(), close = (*it)[1].get<std::string>();
        if (open.empty() || close.empty())
            return std::nullopt;
        std::size_t a, b;
        // An explicit block toggle keeps to the selected bytes; without a selection, or as a
        // fallback, whole rows are used.
        if (block && s != e) {
            a = s;
            b = e;
        } else {
            a = text.row_start(::text::RowCount(first)).value;
            b = text.row_end(::text::RowCount(last)).value;
        }
        std::string all = text.to_string();
        while (a < b && is_space(all[a]))
            ++a;
        while (b > a && is_space(all[b - 1]))
            --b;
        std::string_view span(all.data() + a, b - a);
        if (span.size() >= open.size() + close.size() && span.starts_with(open) && span.ends_with(close)) {
            std::string_view inner = span.substr(open.size(), span.size() - open.size() - close.size());
            // A lone space between the markers cannot be the padding of both sides, hence more
            // than one byte.
            std::size_t pad = inner.size() > 1 && inner.front() == ' ' && inner.back() == ' ' ? 1 : 0;
            edits.push_back({ { ByteCount(a), ByteCount(a + open.size() + pad) }, "" });
            edits.push_back({ { ByteCount(b - close.size() - pad), ByteCount(b) }, "" });
        } else if (a >= open.size() + 1 && b + close.size() + 1 <= all.size()
            && std::string_view(all).substr(a - open.size() - 1, open.size() + 1) == open + " "
            && std::string_view(all).substr(b, close.size() + 1) == " " + close) {
            // The markers lie just outside the span, so selecting the commented text alone also
            // uncomments it.
            edits.push_back({ { ByteCount(a - open.size() - 1), ByteCount(a) }, "" });
            edits.push_back({ { ByteCount(b), ByteCount(b + close.size() + 1) }, "" });
        } else {
            edits.push_back({ { ByteCount(a), ByteCount(a) }, open + " " });
            edits.push_back({ { ByteCount(b), ByteCount(b) }, " " + close });
        }
        std::size_t grew = 0, shrank = 0;
        for (const auto& edit : edits) {
            grew += edit.text.size();
            shrank += edit.range.end.value - edit.range.start.value;
        }
        CommentToggle out { edits, ByteCount(map_offset(s, edits)), ByteCount(map_offset(e, edits)) };
        bool block_kind = block || !has_line_comment;
        if (block_kind && grew > shrank) {
            if (s != e)
                out.selection_start = ByteCount(s);
            else if (e == b)
                out.selection_end = ByteCount(out.selection_end.value >= close.size() + 1 ? out.selection_end.value - close.size() - 1 : 0);
            if (s == e)
                out.selection_start = out.selection_end;
        }
        return out;
    }
    return CommentToggle { edits, ByteCount(map_offset(s, edits)), ByteCount(map_offset(e, edits)) };
}

// Gives the JSON shape that toggle_comment reads. Languages with just a line marker get no result
// from a block toggle, and those with just a block pair use it for line toggles too.
std::optional<base::json::Value> builtin_comments(std::string_view language)
{
    using Json = base::json::Value;
    auto c_like = [] { return Json { { "lineComment", "//" }, { "blockComment", Json::array({ "/*", "*/" }) } }; };
    auto hash = [] { return Json { { "lineComment", "#" } }; };
    static const std::vector<std::string_view> slashes { "c", "cpp", "csharp", "java", "javascript", "javascriptreact",
        "typescript", "typescriptreact", "rust", "go", "swift", "kotlin", "scala", "dart", "php", "jsonc", "less", "scss",
        "groovy", "zig", "d" };
    static const std::vector<std::string_view> hashes { "python", "ruby", "bash", "shellscript", "perl", "yaml", "toml",
        "r", "julia", "makefile", "dockerfile", "powershell", "elixir", "nim", "crystal", "ignore", "properties" };
    if (std::find(slashes.begin(), slashes.end(), language) != slashes.end())
        return c_like();
    if (std::find(hashes.begin(), hashes.end(), language) != hashes.end())
        return hash();
    if (language == "css")
        return Json { { "blockComment", Json::array({ "/*", "*/" }) } };
    if (language == "html" || language == "xml" || language == "markdown" || language == "vue")
        return Json { { "blockComment", Json::array({ "<!--", "-->" }) } };
    if (language == "lua" || language == "sql" || language == "haskell")
        return Json { { "lineComment", "--" } };
    return std::nullopt;
}

} // namespace app::editor
