#include "app/state/saved_location.hpp"

#include "app/state/record_reader.hpp"
#include "base/utf8.hpp"

namespace app::state {

using base::json::Node;

namespace {

const Node* member(const Node& node, std::string_view key)
{
    const Node* found = nullptr;
    for (const auto& m : node.members) {
        if (m.key == key) {
            if (found)
                return nullptr; // a repeated member fits no form
            found = &m.value;
        }
    }
    return found;
}

bool is_string(const Node* node) { return node && node->kind == Node::Kind::String; }

bool fits(const Node& node, int depth);

bool fits_location(const Node* node, int depth) { return node && fits(*node, depth + 1); }

// The forms in reading order: path string, {format, source, member}, {uri},
// {archive, member}, {source, member}.
bool fits(const Node& node, int depth)
{
    if (depth > base::json::max_depth)
        return false;
    if (node.kind == Node::Kind::String)
        return true;
    if (node.kind != Node::Kind::Object)
        return false;
    if (is_string(member(node, "format")) && fits_location(member(node, "source"), depth)
        && is_string(member(node, "member")))
        return true;
    if (is_string(member(node, "uri")))
        return true;
    if (is_string(member(node, "archive")) && is_string(member(node, "member")))
        return true;
    if (fits_location(member(node, "source"), depth) && is_string(member(node, "member")))
        return true;
    return false;
}

bool all_text_valid(const base::json::Value& value)
{
    if (value.is_string())
        return base::utf8::is_valid(value.get_ref<const std::string&>());
    if (value.is_object()) {
        for (const auto& [key, item] : value.items()) {
            if (!base::utf8::is_valid(key) || !all_text_valid(item))
                return false;
        }
    }
    return true;
}

} // namespace

base::Result<void> decode(const Node& node, SavedLocation& out)
{
    if (!fits(node, 0))
        return base::fail("data did not match any variant of untagged enum SavedLocation");
    out.value = base::json::to_value(node);
    return {};
}

base::Result<base::json::Value> encode(const SavedLocation& location)
{
    if (!all_text_valid(location.value))
        return base::fail(std::string(invalid_utf8_path_message));
    return location.value;
}

base::Result<std::string> saved_location_json(const SavedLocation& location)
{
    return compact_json(TRY(encode(location)));
}

} // namespace app::state
