// Reading of the state database's records, which may be stored as a JSON object
// (members by name, in any order) or as an array (members by position). Shared by
// every record module of app/state; builds on base/json's strict reader.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/json.hpp"

namespace app::state {

enum class Presence { Required, MayBeAbsent };

class RecordReader {
public:
    // `field_count` is the number of members the record declares; an array form with
    // more values, or with fewer values than its required members need, fails with
    // "invalid length N, expected struct Name with M elements".
    static base::Result<RecordReader> open(
        const base::json::Node& node, std::string_view type_name, std::size_t field_count);

    // Member `index` of the array form or `key` of the object form, decoded into `out`.
    // An absent required member fails with "missing field `key`" (or the length error);
    // an absent optional one leaves `out` as it is.
    template <typename T>
    base::Result<void> field(std::size_t index, std::string_view key, T& out, Presence presence = Presence::Required,
        std::string_view alias = {}) const
    {
        const base::json::Node* member = TRY(find(index, key, presence, alias));
        if (member)
            TRY(decode(*member, out));
        return {};
    }

    // As field, with a reading function of the caller's.
    template <typename F>
    base::Result<void> field_with(
        std::size_t index, std::string_view key, F&& read, Presence presence = Presence::Required) const
    {
        const base::json::Node* member = TRY(find(index, key, presence, {}));
        if (member)
            TRY(read(*member));
        return {};
    }

    const base::json::Node& node() const { return *m_node; }

private:
    RecordReader(const base::json::Node& node, std::string_view type_name, std::size_t field_count)
        : m_node(&node)
        , m_type_name(type_name)
        , m_field_count(field_count)
    { }
    base::Result<const base::json::Node*> find(
        std::size_t index, std::string_view key, Presence presence, std::string_view alias) const;

    const base::json::Node* m_node;
    std::string m_type_name;
    std::size_t m_field_count;
};

// "invalid length N, expected …" for fixed-size arrays.
base::Error invalid_length(const base::json::Node& node, std::size_t found, std::string_view expected);

// Checks that `node` is an array of exactly `size` values ("a tuple of size N").
base::Result<void> expect_tuple(const base::json::Node& node, std::size_t size);

// Compact JSON text of a value; fails only for text that is not valid UTF-8.
base::Result<std::string> compact_json(const base::json::Value& value);

// A path as a JSON string; "path contains invalid UTF-8 characters" when it cannot be.
base::Result<base::json::Value> encode_path_text(std::string_view path);

inline constexpr std::string_view invalid_utf8_path_message = "path contains invalid UTF-8 characters";

} // namespace app::state
