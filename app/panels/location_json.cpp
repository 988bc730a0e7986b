#include "app/panels/location_json.hpp"

namespace panels {

namespace {

using base::json::Node;
using base::json::ObjectReader;

const char* const no_variant = "data did not match any variant of untagged enum SavedLocation";

// Whether an object has every one of `keys`.
bool has_members(const Node& node, std::initializer_list<std::string_view> keys)
{
    for (auto key : keys) {
        bool found = false;
        for (const auto& m : node.members)
            found = found || m.key == key;
        if (!found)
            return false;
    }
    return true;
}

base::Result<std::shared_ptr<const SavedLocation>> nested(const Node& node)
{
    SavedLocation inner;
    TRY(decode(node, inner));
    return std::make_shared<const SavedLocation>(std::move(inner));
}

// Tries one object variant: a variant whose fields do not decode does not fit.
template <typename Body>
bool try_variant(const Node& node, std::initializer_list<std::string_view> keys, Body&& body)
{
    if (!has_members(node, keys))
        return false;
    auto reader = ObjectReader::open(node, "SavedLocation");
    return reader && body(*reader);
}

} // namespace

base::Result<void> decode(const Node& node, SavedLocation& out)
{
    if (node.kind == Node::Kind::String) {
        out = SavedLocation { SavedLocation::Local { node.string } };
        return {};
    }
    if (!node.is_object())
        return base::fail(base::json::error_at(node.at, no_variant));

    if (try_variant(node, { "format", "source", "member" }, [&](const ObjectReader& r) {
            SavedLocation::Archive archive;
            const Node* source = r.find("source").value_or(nullptr);
            if (!r.required("format", archive.format) || !r.required("member", archive.member) || !source)
                return false;
            auto inner = nested(*source);
            if (!inner)
                return false;
            archive.source = std::move(*inner);
            out = SavedLocation { std::move(archive) };
            return true;
        }))
        return {};

    if (has_members(node, { "uri" })) {
        auto reader = TRY(ObjectReader::open(node, "SavedLocation"));
        std::string uri;
        if (reader.required("uri", uri)) {
            auto parsed = ProviderPath::parse(uri);
            const Node* at = TRY(reader.find("uri"));
            if (!parsed)
                return base::fail(base::json::error_at(at->at, parsed.error().message()));
            if (!*parsed)
                return base::fail(base::json::error_at(at->at, "Expected a filesystem protocol URI"));
            out = SavedLocation { SavedLocation::Provider { (*parsed)->to_uri() } };
            return {};
        }
    }

    if (try_variant(node, { "archive", "member" }, [&](const ObjectReader& r) {
            SavedLocation::LegacyZip zip;
            if (!r.required("archive", zip.archive) || !r.required("member", zip.member))
                return false;
            out = SavedLocation { std::move(zip) };
            return true;
        }))
        return {};

    if (try_variant(node, { "source", "member" }, [&](const ObjectReader& r) {
            SavedLocation::LegacyNestedZip zip;
            const Node* source = r.find("source").value_or(nullptr);
            if (!r.required("member", zip.member) || !source)
                return false;
            auto inner = nested(*source);
            if (!inner)
                return false;
            zip.source = std::move(*inner);
            out = SavedLocation { std::move(zip) };
            return true;
        }))
        return {};

    return base::fail(base::json::error_at(node.at, no_variant));
}

base::json::Value encode(const SavedLocation& saved)
{
    using base::json::Value;
    return std::visit(
        [](const auto& v) -> Value {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, SavedLocation::Local>) {
                return Value(v.path);
            } else if constexpr (std::is_same_v<T, SavedLocation::Archive>) {
                Value out = Value::object();
                out["format"] = v.format;
                out["source"] = encode(*v.source);
                out["member"] = v.member;
                return out;
            } else if constexpr (std::is_same_v<T, SavedLocation::Provider>) {
                Value out = Value::object();
                out["uri"] = v.uri;
                return out;
            } else if constexpr (std::is_same_v<T, SavedLocation::LegacyZip>) {
                Value out = Value::object();
                out["archive"] = v.archive;
                out["member"] = v.member;
                return out;
            } else {
                Value out = Value::object();
                out["source"] = encode(*v.source);
                out["member"] = v.member;
                return out;
            }
        },
        saved.value);
}

base::Result<void> decode(const Node& node, ProviderEntry& out)
{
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

} // namespace panels
