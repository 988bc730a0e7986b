/*
 * Converts ProviderEntry and TextEncoding between their structs and JSON. A ProviderEntry is read
 * from either a four-element array or a keyed object, but written only as an object. Both decoders
 * leave at the first error, which TRY passes up.
 */
#include "app/panels/location_json.hpp"

namespace app::panels {

using base::json::Node;
using base::json::ObjectReader;

base::Result<void> decode(const Node& node, ProviderEntry& out)
{
    // The elements are positional: name, directory, size, modified time, and all four must be
    // there although the last two are optional members. An error part way leaves the earlier
    // members of out already overwritten.
    if (node.kind == Node::Kind::Array) {
        if (node.items.size() != 4)
            return base::fail(base::json::error_at(
                node.at, fmt::format("invalid length {}, expected struct ProviderEntry with 4 elements", node.items.size())));
        TRY(base::json::decode(node.items[0], out.name));
        TRY(base::json::decode(node.items[1], out.directory));
        TRY(base::json::decode(node.items[2], out.size));
        TRY(base::json::decode(node.items[3], out.modified_ms));
        return {};
    }
    auto reader = TRY(ObjectReader::open(node, "ProviderEntry"));
    TRY(reader.required("name", out.name));
    TRY(reader.required("directory", out.directory));
    TRY(reader.field("size", out.size));
    TRY(reader.field("modifiedMs", out.modified_ms));
    return {};
}

base::json::Value encode(const ProviderEntry& entry)
{
    base::json::Value out = base::json::Value::object();
    out["name"] = entry.name;
    out["directory"] = entry.directory;
    out["size"] = base::json::encode_optional(entry.size);
    out["modifiedMs"] = base::json::encode_optional(entry.modified_ms);
    return out;
}

base::Result<void> decode(const Node& node, TextEncoding& out)
{
    if (node.kind != Node::Kind::Array || node.items.size() != 2)
        return base::fail(base::json::invalid_type(node, "a tuple of size 2"));
    // Locals hold the pair until the label is accepted, so a failure leaves out unchanged.
    std::string label;
    bool bom = false;
    TRY(base::json::decode(node.items[0], label));
    TRY(base::json::decode(node.items[1], bom));
    out = TRY(read_draft_encoding(label, bom));
    return {};
}

base::json::Value encode(const TextEncoding& encoding)
{
    return base::json::Value::array({ std::string(encoding_name(encoding.encoding)), encoding.bom });
}

} // namespace app::panels
