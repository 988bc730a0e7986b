#include "app/state/record_reader.hpp"

#include "base/utf8.hpp"

namespace app::state {

using base::json::Node;

base::Result<RecordReader> RecordReader::open(const Node& node, std::string_view type_name, std::size_t field_count)
{
    if (node.kind == Node::Kind::Array) {
        if (node.items.size() > field_count)
            return base::fail(invalid_length(
                node, node.items.size(), fmt::format("struct {} with {} elements", type_name, field_count)));
        return RecordReader(node, type_name, field_count);
    }
    if (node.kind != Node::Kind::Object)
        return base::fail(base::json::invalid_type(node, fmt::format("struct {}", type_name)));
    return RecordReader(node, type_name, field_count);
}

base::Result<const Node*> RecordReader::find(
    std::size_t index, std::string_view key, Presence presence, std::string_view alias) const
{
    if (m_node->kind == Node::Kind::Array) {
        if (index < m_node->items.size())
            return &m_node->items[index];
        if (presence == Presence::MayBeAbsent)
            return nullptr;
        return base::fail(invalid_length(
            *m_node, m_node->items.size(), fmt::format("struct {} with {} elements", m_type_name, m_field_count)));
    }
    const Node* found = nullptr;
    for (const base::json::Member& member : m_node->members) {
        if (member.key != key && (alias.empty() || member.key != alias))
            continue;
        if (found)
            return base::fail(base::json::error_at(member.at, fmt::format("duplicate field `{}`", key)));
        found = &member.value;
    }
    if (!found && presence == Presence::Required)
        return base::fail(base::json::error_at(m_node->at, fmt::format("missing field `{}`", key)));
    return found;
}

base::Error invalid_length(const Node& node, std::size_t found, std::string_view expected)
{
    return base::json::error_at(node.at, fmt::format("invalid length {}, expected {}", found, expected));
}

base::Result<void> expect_tuple(const Node& node, std::size_t size)
{
    std::string expected = fmt::format("a tuple of size {}", size);
    if (node.kind != Node::Kind::Array)
        return base::fail(base::json::invalid_type(node, expected));
    if (node.items.size() != size)
        return base::fail(invalid_length(node, node.items.size(), expected));
    return {};
}

base::Result<std::string> compact_json(const base::json::Value& value)
{
    return base::json::write(value, base::json::Style::Compact);
}

base::Result<base::json::Value> encode_path_text(std::string_view path)
{
    if (!base::utf8::is_valid(path))
        return base::fail(std::string(invalid_utf8_path_message));
    return base::json::Value(std::string(path));
}

} // namespace app::state
