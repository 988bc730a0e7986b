#include "app/panels/encoding_tables.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

extern const std::string_view encoding_indexes_js;

namespace app::panels::encoding_tables {

namespace {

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
