#include "app/panels/encoding_tables.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

extern const std::string_view encoding_indexes_js;

namespace app::panels::encoding_tables {

namespace {

// GB18030-2022, adopted by the Encoding Standard in 2024, maps ten vertical punctuation forms
// and eight ideograph components to their own code points instead of the Private Use Area.
// The package's index predates that change; these are the Standard's current rows.
constexpr Gb18030Change gb18030_changes[] = {
    { 7182, 0xFE10, 0xE78D },  // A6 D9
    { 7183, 0xFE12, 0xE78E },  // A6 DA
    { 7184, 0xFE11, 0xE78F },  // A6 DB
    { 7185, 0xFE13, 0xE790 },  // A6 DC
    { 7186, 0xFE14, 0xE791 },  // A6 DD
    { 7187, 0xFE15, 0xE792 },  // A6 DE
    { 7188, 0xFE16, 0xE793 },  // A6 DF
    { 7201, 0xFE17, 0xE794 },  // A6 EC
    { 7202, 0xFE18, 0xE795 },  // A6 ED
    { 7208, 0xFE19, 0xE796 },  // A6 F3
    { 23775, 0x9FB4, 0xE81E }, // FE 59
    { 23783, 0x9FB5, 0xE826 }, // FE 61
    { 23788, 0x9FB6, 0xE82B }, // FE 66
    { 23789, 0x9FB7, 0xE82C }, // FE 67
    { 23795, 0x9FB8, 0xE832 }, // FE 6D
    { 23812, 0x9FB9, 0xE843 }, // FE 7E
    { 23829, 0x9FBA, 0xE854 }, // FE 90
    { 23845, 0x9FBB, 0xE864 }, // FE A0
};

// The Standard's index ISO-2022-JP katakana: the full-width form of each half-width
// katakana U+FF61 to U+FF9F, which the ISO-2022-JP encoder writes in their place.
constexpr char32_t iso_2022_jp_katakana[] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5,
    0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,
    0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC,
    0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4,
    0x30E6, 0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C,
};

struct Tables {
    std::map<std::string, Index, std::less<>> indexes;
    // Code point -> its pointers in ascending order, per index.
    std::map<std::string, std::unordered_map<char32_t, std::vector<std::size_t>>, std::less<>> pointers;
    // (pointer, code point) pairs of the gb18030 ranges, ascending in both.
    std::vector<std::pair<std::uint32_t, char32_t>> ranges;
};

const Tables& tables()
{
    static const Tables loaded = [] {
        Tables t;
        // The file is a script that assigns one object literal: take the literal.
        std::string_view js = encoding_indexes_js;
        std::size_t start = js.find('{', js.find("\"encoding-indexes\"]"));
        std::size_t end = js.find("\n};", start) + 1;
        auto data = nlohmann::json::parse(js.substr(start, end - start + 1));
        for (const auto& [name, values] : data.items()) {
            if (name == "gb18030-ranges") {
                for (const auto& pair : values)
                    t.ranges.emplace_back(pair[0].get<std::uint32_t>(), pair[1].get<char32_t>());
                continue;
            }
            Index index;
            index.code_points.reserve(values.size());
            auto& reverse = t.pointers[name];
            for (const auto& value : values) {
                std::int32_t cp = value.is_null() ? -1 : value.get<std::int32_t>();
                if (cp >= 0)
                    reverse[static_cast<char32_t>(cp)].push_back(index.code_points.size());
                index.code_points.push_back(cp);
            }
            t.indexes.emplace(name, std::move(index));
        }
        auto& gb18030 = t.indexes["gb18030"].code_points;
        auto& gb18030_pointers = t.pointers["gb18030"];
        for (const auto& change : gb18030_changes) {
            auto& former = gb18030_pointers[change.former];
            std::erase(former, std::size_t { change.pointer });
            if (former.empty())
                gb18030_pointers.erase(change.former);
            auto& now = gb18030_pointers[change.code_point];
            now.insert(std::lower_bound(now.begin(), now.end(), change.pointer), change.pointer);
            gb18030.at(change.pointer) = static_cast<std::int32_t>(change.code_point);
        }
        Index katakana;
        katakana.code_points.assign(std::begin(iso_2022_jp_katakana), std::end(iso_2022_jp_katakana));
        t.indexes.emplace("iso-2022-jp-katakana", std::move(katakana));
        return t;
    }();
    return loaded;
}

} // namespace

const Index& index(std::string_view name)
{
    static const Index empty;
    const auto& all = tables().indexes;
    auto it = all.find(name);
    return it == all.end() ? empty : it->second;
}

std::optional<std::size_t> pointer(std::string_view name, char32_t code_point, bool last, std::size_t from,
                                   std::size_t skip_from, std::size_t skip_to)
{
    const auto& all = tables().pointers;
    auto it = all.find(name);
    if (it == all.end())
        return std::nullopt;
    auto found = it->second.find(code_point);
    if (found == it->second.end())
        return std::nullopt;
    std::optional<std::size_t> out;
    for (std::size_t p : found->second) {
        if (p < from || (p >= skip_from && p <= skip_to))
            continue;
        out = p;
        if (!last)
            break;
    }
    return out;
}

std::span<const Gb18030Change> gb18030_2022_changes() { return gb18030_changes; }

std::optional<std::size_t> gb18030_former_pointer(char32_t code_point)
{
    for (const auto& change : gb18030_changes)
        if (change.former == code_point)
            return change.pointer;
    return std::nullopt;
}

std::optional<char32_t> gb18030_range_code_point(std::uint32_t pointer)
{
    if ((pointer > 39419 && pointer < 189000) || pointer > 1237575)
        return std::nullopt;
    if (pointer == 7457)
        return 0xE7C7;
    const auto& ranges = tables().ranges;
    auto it = std::upper_bound(ranges.begin(), ranges.end(), pointer,
                               [](std::uint32_t p, const auto& range) { return p < range.first; });
    if (it == ranges.begin())
        return std::nullopt;
    --it;
    return static_cast<char32_t>(it->second + (pointer - it->first));
}

std::uint32_t gb18030_range_pointer(char32_t code_point)
{
    if (code_point == 0xE7C7)
        return 7457;
    const auto& ranges = tables().ranges;
    auto it = std::upper_bound(ranges.begin(), ranges.end(), code_point,
                               [](char32_t cp, const auto& range) { return cp < range.second; });
    --it; // the first range starts at pointer 0, code point U+0080
    return it->first + static_cast<std::uint32_t>(code_point - it->second);
}

} // namespace app::panels::encoding_tables
