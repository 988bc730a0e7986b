/*
 * Converts completion and hover replies into records whose edits are byte ranges in a given text
 * snapshot. Completion replies from several connections are merged, filtered against the text
 * before the cursor, ranked, and given an explicit edit. Items that carry data get it wrapped with
 * the session and revision they came from; completion_resolve_data unwraps that, and
 * convert_completion_item folds the later, fuller reply into the held item. The caller must pass
 * the snapshot that the reply's positions refer to, since line and column are turned into offsets
 * against it.
 */
#include "app/language/completions.hpp"

#include "app/language/hover_content.hpp"

#include <algorithm>
#include <map>
#include <unordered_set>

#include <unicode/uchar.h>

#include "app/language/feature_records.hpp"
#include "base/utf8.hpp"
#include "text/rope_ext.hpp"

namespace app::language {

namespace {

using text::RopeExt;

// Numbers beyond decimal digits count too, such as the Roman numeral U+2167 or the superscript
// U+00B2. A hyphen or a dot ends a word.
bool is_word_char(char32_t c)
{
    if (c == U'$' || c == U'_')
        return true;
    auto u = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC))
        return true;
    auto type = u_charType(u);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Lowercases one code point to one code point, without locale or context rules, so prefix and
// filter text are folded alike. A byte that does not decode is skipped singly, which keeps the
// loop moving forward.
std::u32string lower_chars(std::string_view text)
{
    std::u32string out;
    for (std::size_t at = 0; at < text.size();) {
        auto decoded = base::utf8::decode(text, at);
        if (!decoded) {
            ++at;
            continue;
        }
        out.push_back(static_cast<char32_t>(u_tolower(static_cast<UChar32>(decoded->code_point))));
        at += decoded->length;
    }
    return out;
}

// A protocol range as (line, UTF-16 column) pairs.
struct LineColumn {
    std::uint64_t line { 0 };
    std::uint64_t column { 0 };
};
std::optional<std::pair<LineColumn, LineColumn>> line_columns(const Json& range)
{
    auto read = [](const Json& p) -> std::optional<LineColumn> {
        // Only non-negative integers are accepted; a negative or fractional value makes the whole
        // range unreadable. The contains tests must come first, because operator[] on a const Json
        // requires the key to exist.
        if (!p.is_object() || !p.contains("line") || !p.contains("character") || !p["line"].is_number_unsigned()
            || !p["character"].is_number_unsigned())
            return std::nullopt;
        return LineColumn { p["line"].get<std::uint64_t>(), p["character"].get<std::uint64_t>() };
    };
    if (!range.is_object() || !range.contains("start") || !range.contains("end"))
        return std::nullopt;
    auto start = read(range["start"]);
    auto end = read(range["end"]);
    if (!start || !end)
        return std::nullopt;
    return std::pair { *start, *end };
}

// The byte offsets of a protocol range, clamped to the text.
std::optional<text::ByteRange> range_offsets(const Json& range, const text::Rope& snapshot)
{
    auto columns = line_columns(range);
    if (!columns)
        return std::nullopt;
    // Columns count UTF-16 units, so a character outside the basic plane takes two columns but
    // four UTF-8 bytes. If no offset can be found, the end of the text is used.
    auto offset = [&](LineColumn p) {
        return RopeExt::position_to_offset(snapshot, text::Position { text::RowCount(p.line), text::utf16(p.column) },
            text::PositionRule::Clamp)
            .value_or(snapshot.len());
    };
    text::ByteCount start = offset(columns->first);
    text::ByteCount end = offset(columns->second);
    // Ordering the ends gives a range with start no greater than end, even when the reply has them
    // reversed.
    return text::ByteRange { std::min(start, end), std::max(start, end) };
}

const Json* member(const Json& object, std::string_view name)
{
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

Json member_or_null(const Json& object, std::string_view name)
{
    const Json* value = member(object, name);
    return value ? *value : Json(nullptr);
}

// The items of one answer in their written form (members in declaration order, data always
// there), or the reader's error.
base::Result<std::vector<Json>> decode_items(const Json& value)
{
    // Both reply forms, a bare array and a list object, come out as the same vector. Only the
    // items of a list object are taken on; its other members are dropped here.
    auto response = TRY(read_record<CompletionResponse>(value));
    const auto& items = std::holds_alternative<CompletionList>(response) ? std::get<CompletionList>(response).items
                                                                         : std::get<std::vector<CompletionItem>>(response);
    std::vector<Json> out;
    out.reserve(items.size());
    for (const auto& item : items)
        out.push_back(to_json(item));
    return out;
}

// Lower is better, and 255 means no match. For the filter "foobar", the prefix "foobar" scores 0,
// "foo" 1, "bar" 2 and "fbr" 3, since its letters occur in that order; "rab" gets 255. An empty
// prefix gives every item 4, leaving the order to the later criteria.
std::uint8_t match_score(const std::u32string& prefix, const std::u32string& filter)
{
    if (prefix.empty())
        return 4;
    if (filter == prefix)
        return 0;
    if (filter.starts_with(prefix))
        return 1;
    if (filter.find(prefix) != std::u32string::npos)
        return 2;
    std::size_t at = 0;
    for (char32_t c : filter)
        if (at < prefix.size() && c == prefix[at])
            ++at;
    return at == prefix.size() ? 3 : 255;
}

// Edits whose range cannot be read are left out while the others are kept, so the result may be
// shorter than the JSON array.
std::vector<CompletionByteEdit> additional_edits_of(const Json& item, const text::Rope& snapshot)
{
    std::vector<CompletionByteEdit> out;
    if (const Json* edits = member(item, "additionalTextEdits"); edits && edits->is_array())
        for (const Json& edit : *edits)
            if (auto range = range_offsets(edit["range"], snapshot))
                out.push_back({ *range, edit["newText"].get<std::string>() });
    return out;
}

struct Scored {
    std::uint8_t score { 0 };
    Json item;
};

// Ties are broken by score, then preselect, then sortText with the label standing in for it, then
// label. Strings compare by bytes, so "Z" comes before "a". Each step returns only when the two
// sides differ, which keeps this a strict ordering as the sort requires.
bool completion_order(const Scored& a, const Scored& b)
{
    if (a.score != b.score)
        return a.score < b.score;
    auto preselect = [](const Json& item) {
        const Json* value = member(item, "preselect");
        return value && value->is_boolean() && value->get<bool>();
    };
    if (preselect(a.item) != preselect(b.item))
        return preselect(a.item);
    auto sort_text = [](const Json& item) {
        const Json* value = member(item, "sortText");
        return value && value->is_string() ? value->get<std::string>() : item["label"].get<std::string>();
    };
    if (auto sa = sort_text(a.item), sb = sort_text(b.item); sa != sb)
        return sa < sb;
    return a.item["label"].get<std::string>() < b.item["label"].get<std::string>();
}

} // namespace

base::Result<std::vector<ConvertedCompletion>> convert_completion_response(const std::vector<CompletionOutcome>& outcomes,
    const text::Rope& snapshot, text::ByteCount cursor)
{
    // Collecting: every connection in order, the first of equal items kept.
    std::vector<Json> collected;
    std::unordered_set<std::string> keys;
    std::optional<base::Error> last_error;
    // Set by a null reply as well as by decoded items. One such answer hides the errors of other
    // connections; if none answered, the last error is returned. With no outcomes at all the
    // result is an empty list.
    bool answered = false;
    for (const CompletionOutcome& outcome : outcomes) {
        if (!outcome.result) {
            last_error = outcome.result.error();
            continue;
        }
        const Json& value = *outcome.result;
        if (value.is_null()) {
            answered = true;
            continue;
        }
        auto items = decode_items(value);
        if (!items) {
            last_error = items.error();
            continue;
        }
        answered = true;
        for (Json& item : *items) {
            // Two items are equal when these members match, with an absent member counting as
            // null. Differences in sortText, documentation or data alone do not keep a second
            // item.
            Json key = Json::array();
            for (std::string_view name : { "label", "kind", "detail", "labelDetails", "insertText", "textEdit",
                     "additionalTextEdits", "command" })
                key.push_back(member_or_null(item, name));
            if (!keys.insert(key.dump()).second)
                continue;
            if (const Json* data = member(item, "data"); data && !data->is_null()) {
                Json resolve = Json::object();
                resolve["session"] = outcome.session;
                resolve["revision"] = outcome.revision;
                // The copy is taken before data is replaced and before the steps below fill in an
                // edit or drop the detail, so the original keeps the item's own data.
                resolve["original"] = item;
                item["data"] = std::move(resolve);
            }
            collected.push_back(std::move(item));
        }
    }
    if (!answered && last_error)
        return tl::unexpected<base::Error>(std::move(*last_error));

    // The word before the cursor: letters, numbers, "$" and "_".
    cursor = RopeExt::clip_offset(snapshot, cursor, text::Bias::Left);
    text::Position at = RopeExt::offset_to_position(snapshot, cursor);
    text::ByteCount line_start = RopeExt::line_start_offset(snapshot, at.row);
    std::string before = snapshot.to_string({ line_start, cursor });
    std::size_t word = before.size();
    // Walks back one whole character at a time. With "foo.ba" before the cursor, word goes from 6
    // to 5 to 4 and stops at the dot, so the word is "ba" and starts 4 bytes into the line.
    while (word > 0) {
        std::size_t start = base::utf8::floor_boundary(before, word - 1);
        auto decoded = base::utf8::decode(before, start);
        if (!decoded || !is_word_char(decoded->code_point))
            break;
        word = start;
    }
    text::ByteCount word_start = line_start + text::bytes(word);
    std::uint64_t cursor_column = at.column.value;
    std::uint64_t word_column = RopeExt::offset_to_position(snapshot, word_start).column.value;

    // Many items share a start column, so each lowered prefix is made once. References into a
    // std::map stay valid when more entries are added, which lets prefix_from return one.
    std::map<std::uint64_t, std::u32string> prefixes;
    auto prefix_from = [&](std::uint64_t column) -> const std::u32string& {
        auto found = prefixes.find(column);
        if (found != prefixes.end())
            return found->second;
        auto start = RopeExt::position_to_offset(snapshot, text::Position { at.row, text::utf16(column) }, text::PositionRule::Clamp);
        // A start past the cursor is pulled back to it, so the slice is never reversed and the
        // prefix is then empty.
        text::ByteCount from = std::min(start.value_or(word_start), cursor);
        return prefixes.emplace(column, lower_chars(snapshot.to_string({ from, cursor }))).first->second;
    };

    std::vector<Scored> kept;
    for (Json& item : collected) {
        const Json* edit = member(item, "textEdit");
        std::optional<std::pair<LineColumn, LineColumn>> range;
        // An edit without a single range has an insert and a replace range; the insert one is used
        // for matching.
        if (edit && edit->is_object())
            range = edit->contains("range") ? line_columns((*edit)["range"]) : line_columns((*edit)["insert"]);
        std::uint64_t prefix_column = word_column;
        if (range) {
            auto [start, end] = *range;
            // The edit's own start is used only if its range begins on the cursor's line and
            // encloses the cursor. In "foo.ba", an edit over columns 3 to 6 is matched with ".ba"
            // instead of "ba". A range starting on an earlier line falls back to the word.
            bool starts_before = start.line == at.row.value && start.column <= cursor_column;
            bool ends_after = end.line > at.row.value || (end.line == at.row.value && end.column >= cursor_column);
            if (starts_before && ends_after)
                prefix_column = start.column;
        }
        const std::u32string& prefix = prefix_from(prefix_column);
        const Json* filter = member(item, "filterText");
        std::u32string filter_text = lower_chars(filter && filter->is_string() ? filter->get<std::string>() : item["label"].get<std::string>());
        std::uint8_t score = match_score(prefix, filter_text);
        if (score == 255)
            continue;
        // From here on each kept item has a textEdit, which the final loop relies on. The one
        // built here replaces the word up to the cursor, not the characters after it.
        if (!edit || edit->is_null()) {
            const Json* insert = member(item, "insertText");
            item["textEdit"] = Json { { "range", { { "start", { { "line", at.row.value }, { "character", word_column } } },
                                                   { "end", { { "line", at.row.value }, { "character", cursor_column } } } } },
                { "newText", insert && insert->is_string() ? insert->get<std::string>() : item["label"].get<std::string>() } };
        }
        // A detail that only repeats the label adds nothing, so it is removed after matching.
        if (const Json* detail = member(item, "detail"); detail && detail->is_string() && *detail == item["label"])
            item.erase("detail");
        kept.push_back({ score, std::move(item) });
    }
    // A stable sort keeps items that compare equal in the order of their connections and replies.
    std::stable_sort(kept.begin(), kept.end(), completion_order);

    std::vector<ConvertedCompletion> out;
    out.reserve(kept.size());
    for (Scored& scored : kept) {
        ConvertedCompletion converted;
        const Json& edit = scored.item["textEdit"];
        const Json& insert_range = edit.contains("range") ? edit["range"] : edit["insert"];
        converted.edit = { range_offsets(insert_range, snapshot).value_or(text::ByteRange { word_start, cursor }),
            edit["newText"].get<std::string>() };
        if (edit.contains("replace"))
            converted.replace_range = range_offsets(edit["replace"], snapshot);
        // The JSON item is moved only after its edits have been read, because `edit` and
        // `insert_range` refer into it.
        converted.additional_edits = additional_edits_of(scored.item, snapshot);
        converted.item = std::move(scored.item);
        out.push_back(std::move(converted));
    }
    return out;
}

// Only detail, documentation and additional edits are taken from the reply; label, main edit and
// data stay as held. A null reply returns the held item unchanged, and a member missing from the
// resolved item leaves the held value in place.
base::Result<ConvertedCompletion> convert_completion_item(const base::Result<Json>& reply, ConvertedCompletion held,
    const text::Rope& snapshot)
{
    if (!reply)
        return tl::unexpected<base::Error>(reply.error());
    if (reply->is_null())
        return held;
    Json resolved = to_json(TRY(read_record<CompletionItem>(*reply)));
    if (const Json* detail = member(resolved, "detail"))
        held.item["detail"] = *detail;
    if (const Json* documentation = member(resolved, "documentation"))
        held.item["documentation"] = *documentation;
    if (const Json* edits = member(resolved, "additionalTextEdits")) {
        held.item["additionalTextEdits"] = *edits;
        // The byte edits are rebuilt together with the JSON so that the two describe the same
        // changes.
        held.additional_edits = additional_edits_of(resolved, snapshot);
    }
    return held;
}

// Reads the wrapper that convert_completion_response puts into data. An item that came without
// data was never wrapped and gives an empty result, as does data of another shape.
std::optional<CompletionResolveData> completion_resolve_data(const Json& item)
{
    const Json* data = item.is_object() ? member(item, "data") : nullptr;
    if (!data || !data->is_object() || !data->contains("session") || !data->contains("revision") || !data->contains("original")
        || !(*data)["session"].is_number_unsigned() || !(*data)["revision"].is_number_unsigned())
        return std::nullopt;
    return CompletionResolveData { (*data)["session"].get<std::uint64_t>(), (*data)["revision"].get<std::uint32_t>(),
        (*data)["original"] };
}

// Contents that cannot be read give an empty string, so a caller cannot tell them from contents
// without text.
std::string markup_text(const Json& contents)
{
    auto read = read_record<HoverContents>(contents);
    return read ? text_of(*read) : std::string();
}

base::Result<std::optional<HoverResult>> read_hover_response(const Json& value, const text::Rope& snapshot)
{
    if (value.is_null())
        return std::optional<HoverResult> {};
    auto hover = TRY(read_record<Hover>(value));
    auto shown = hover_text_of(hover.contents);
    // Contents with nothing to show count as no hover, the same as a null reply. A missing or
    // unreadable range still gives a result, only without a range.
    if (!shown)
        return std::optional<HoverResult> {};
    HoverResult out { std::move(shown->text), std::nullopt, shown->code_only, shown->is_markdown };
    if (hover.range)
        out.range = range_offsets(to_json(*hover.range), snapshot);
    return std::optional<HoverResult>(std::move(out));
}

} // namespace app::language
