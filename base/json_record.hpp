// The record reader of every JSON record the program reads: a record stored as an
// object (members by name, in any order, unknown ones skipped) or as an array (members by
// position), with the shared error texts ("missing field `x`", "duplicate field `x`",
// "invalid length N, expected struct Name with M elements"). The state database, the
// theme files and the language protocol records read through it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/json.hpp"

namespace base::json {

// MayBeAbsent: none when left out, of an object or of the array form's end. Optional: none
// when left out of an object, but its slot in the array form must be there (null gives none).
enum class Presence { Required, MayBeAbsent, Optional };

// How an array form with more values than members is reported: by the record's own length
// ("struct Name with M elements"), as the language protocol's records read from a message
// ("fewer elements in array"), or as read from a buffered copy ("M elements in sequence").
enum class Surplus { StructLength, FewerElements, InSequence };

class RecordReader {
public:
    // `field_count` is the number of members the record declares; an array form with
    // more values, or with fewer values than its required members need, fails with
    // "invalid length N, expected struct Name with M elements".
    static Result<RecordReader> open(
        const Node& node, std::string_view type_name, std::size_t field_count, Surplus surplus = Surplus::StructLength);

    // Member `index` of the array form or `key` of the object form, decoded into `out`.
    // An absent required member fails with "missing field `key`" (or the length error);
    // an absent optional one leaves `out` as it is.
    template <typename T>
    Result<void> field(std::size_t index, std::string_view key, T& out, Presence presence = Presence::Required,
        std::string_view alias = {}) const
    {
        const Node* member = TRY(find(index, key, presence, alias));
        if (member)
            TRY(decode(*member, out));
        return {};
    }

    // As field, with a reading function of the caller's.
    template <typename F>
    Result<void> field_with(
        std::size_t index, std::string_view key, F&& read, Presence presence = Presence::Required) const
    {
        const Node* member = TRY(find(index, key, presence, {}));
        if (member)
            TRY(read(*member));
        return {};
    }

    const Node& node() const { return *m_node; }

private:
    RecordReader(const Node& node, std::string_view type_name, std::size_t field_count)
        : m_node(&node)
        , m_type_name(type_name)
        , m_field_count(field_count)
    { }
    Result<const Node*> find(
        std::size_t index, std::string_view key, Presence presence, std::string_view alias) const;

    const Node* m_node;
    std::string m_type_name;
    std::size_t m_field_count;
};

// What the value of the single key of an externally tagged unit value may be.
enum class UnitContent { Null, NullOrEmptyObject };

// An externally tagged unit value: its name as a string, or an object of exactly one key
// (the name) whose value is null (or, where allowed, an empty object). The texts:
// "unknown variant `x`, expected `a` or `b`" ("one of `a`, `b`, `c`" for more), "invalid
// type: …, expected unit", "invalid value: map, expected map with a single key", "invalid
// type: …, expected string or map".
Result<std::size_t> decode_external_unit(
    const Node& node, std::span<const std::string_view> names, UnitContent content = UnitContent::Null);

// The tag of an internally tagged value: a variant name, or the variant's index in `names`
// ("unknown variant `x`, expected one of …", "invalid value: integer `5`, expected variant
// index 0 <= i < 3", "invalid type: …, expected variant identifier").
Result<std::size_t> decode_tag(const Node& node, std::span<const std::string_view> names);

// How an unknown-variant error names the variants: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string variant_expectation(std::span<const std::string_view> names);

// "invalid length N, expected …" for fixed-size arrays.
Error invalid_length(const Node& node, std::size_t found, std::string_view expected);

// Checks that `node` is an array of exactly `size` values ("a tuple of size N").
Result<void> expect_tuple(const Node& node, std::size_t size);

} // namespace base::json
