/*
 * Reads records, variant names and fixed-size arrays out of a parsed JSON tree, and words the
 * errors when the shape is wrong. RecordReader::open settles whether the node is an array or an
 * object; the header's field templates then go through find, which looks a member up by position
 * or by name and returns a pointer into the tree, or null when the member may be left out. The
 * variant decoders return an index into the caller's list of names, so the order of that list is
 * part of the result.
 */
#include "base/json_record.hpp"

namespace base::json {

// The reader keeps a pointer to `node`, so the tree must outlive it. A short array passes here,
// because find decides member by member which slots may be missing.
Result<RecordReader> RecordReader::open(const Node& node, std::string_view type_name, std::size_t field_count, Surplus surplus)
{
    if (node.kind == Node::Kind::Array) {
        if (node.items.size() > field_count) {
            std::string expected = surplus == Surplus::FewerElements ? std::string("fewer elements in array")
                : surplus == Surplus::InSequence ? fmt::format("{} element{} in sequence", field_count, field_count == 1 ? "" : "s")
                                                 : fmt::format("struct {} with {} elements", type_name, field_count);
            return fail(invalid_length(node, node.items.size(), expected));
        }
        return RecordReader(node, type_name, field_count);
    }
    if (node.kind != Node::Kind::Object)
        return fail(invalid_type(node, fmt::format("struct {}", type_name)));
    return RecordReader(node, type_name, field_count);
}

Result<const Node*> RecordReader::find(
    std::size_t index, std::string_view key, Presence presence, std::string_view alias) const
{
    // The array form goes by `index` alone; `key` and `alias` play no part in it.
    if (m_node->kind == Node::Kind::Array) {
        if (index < m_node->items.size())
            return &m_node->items[index];
        if (presence == Presence::MayBeAbsent)
            return nullptr;
        // Named by the position of the missing value, which members left out before it move.
        return fail(invalid_length(*m_node, index, fmt::format("struct {} with {} elements", m_type_name, m_field_count)));
    }
    auto object = TRY(ObjectReader::open(*m_node, m_type_name));
    const Node* found = TRY(object.find(key, alias));
    if (!found && presence != Presence::MayBeAbsent && presence != Presence::Optional)
        return fail(error_at(m_node->at, fmt::format("missing field `{}`", key)));
    return found;
}

Error invalid_length(const Node& node, std::size_t found, std::string_view expected)
{
    return error_at(node.at, fmt::format("invalid length {}, expected {}", found, expected));
}

Result<void> expect_tuple(const Node& node, std::size_t size)
{
    std::string expected = fmt::format("a tuple of size {}", size);
    if (node.kind != Node::Kind::Array)
        return fail(invalid_type(node, expected));
    if (node.items.size() != size)
        return fail(invalid_length(node, node.items.size(), expected));
    return {};
}

Result<std::size_t> decode_tag(const Node& node, std::span<const std::string_view> names)
{
    if (node.kind == Node::Kind::Unsigned) {
        // Compared at full width before the cast, so a huge index cannot wrap into range.
        if (node.unsigned_value < names.size())
            return std::size_t(node.unsigned_value);
        return fail(error_at(node.at,
            fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < {}", node.unsigned_value, names.size())));
    }
    return decode_variant(node, names);
}

std::string variant_expectation(std::span<const std::string_view> names)
{
    if (names.size() == 2)
        return fmt::format("`{}` or `{}`", names[0], names[1]);
    std::string out = names.size() > 2 ? "one of " : "";
    for (std::size_t i = 0; i < names.size(); ++i)
        out += fmt::format("{}`{}`", i ? ", " : "", names[i]);
    return out;
}

Result<std::size_t> decode_external_unit(const Node& node, std::span<const std::string_view> names, UnitContent content)
{
    const std::string* name = nullptr;
    Location at = node.at;
    if (node.kind == Node::Kind::String) {
        name = &node.string;
    } else if (node.kind == Node::Kind::Object) {
        if (node.members.size() != 1)
            return fail(error_at(node.at, "invalid value: map, expected map with a single key"));
        const Member& member = node.members.front();
        bool empty_object = member.value.kind == Node::Kind::Object && member.value.members.empty();
        // The value is checked before the name, so {"x": 1} with an unknown x reports the wrong
        // type of 1, not the variant.
        if (!member.value.is_null() && !(content == UnitContent::NullOrEmptyObject && empty_object))
            return fail(invalid_type(member.value, "unit"));
        name = &member.key;
        // An unknown name is then reported at the member, not at the opening brace.
        at = member.at;
    } else {
        return fail(invalid_type(node, "string or map"));
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == *name)
            return i;
    return fail(error_at(at, fmt::format("unknown variant `{}`, expected {}", *name, variant_expectation(names))));
}

} // namespace base::json
