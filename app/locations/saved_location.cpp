/*
 * Reads and writes saved locations as JSON that carries no type tag, so `decode` recognises a form
 * by its members and the order of its attempts matters. An archive form that does not fit lets the
 * next one try, whereas a string "uri" settles the matter, good or bad. Archives hold their source
 * as another location, so `decode` (through `nested`) and `encode` both recurse along the chain.
 * Equality follows that chain by content as well.
 */
#include "app/locations/saved_location.hpp"

#include "app/locations/provider_path.hpp"

namespace app::locations {

// A defaulted comparison would compare the pointers, and two equal locations decoded separately
// would differ. The same pointer, or null on both sides, is equal at once; null on one side is
// unequal.
bool SavedLocation::Archive::operator==(const Archive& o) const
{
    return format == o.format && member == o.member && (source == o.source || (source && o.source && *source == *o.source));
}

// The source is compared by content, as for `Archive`.
bool SavedLocation::LegacyNestedZip::operator==(const LegacyNestedZip& o) const
{
    return member == o.member && (source == o.source || (source && o.source && *source == *o.source));
}

namespace {

using base::json::Node;
using base::json::ObjectReader;

const char* const no_variant = "data did not match any variant of untagged enum SavedLocation";

// Whether an object has every one of `keys`.
bool has_members(const Node& node, std::initializer_list<std::string_view> keys)
{
    // Extra members are not looked at, so an object can satisfy the key lists of several forms.
    for (auto key : keys) {
        bool found = false;
        for (const auto& m : node.members)
            found = found || m.key == key;
        if (!found)
            return false;
    }
    return true;
}

// Decodes the source completely before sharing it as immutable. An error goes to the caller, and
// the archive variants treat it as "does not fit".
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
    // False means that the object is not of this form; the reason is dropped and `decode` goes on.
    if (!has_members(node, keys))
        return false;
    auto reader = ObjectReader::open(node, "SavedLocation");
    return reader && body(*reader);
}

} // namespace

base::Result<void> decode(const Node& node, SavedLocation& out)
{
    // A string is taken as a local path whatever it contains, even text that looks like a provider
    // URI.
    if (node.kind == Node::Kind::String) {
        out = SavedLocation { SavedLocation::Local { node.string } };
        return {};
    }
    if (!node.is_object())
        return base::fail(base::json::error_at(node.at, no_variant));

    // Must come before the "source" and "member" form, whose keys this one includes: tried later,
    // an object with a "format" would be read as the legacy form and lose it.
    if (try_variant(node, { "format", "source", "member" }, [&](const ObjectReader& r) {
            SavedLocation::Archive archive;
            // A lookup that fails ends as null, the same as an absent member.
            const Node* source = r.find("source").value_or(nullptr);
            if (!r.required("format", archive.format) || !r.required("member", archive.member) || !source)
                return false;
            auto inner = nested(*source);
            if (!inner)
                return false;
            archive.source = std::move(*inner);
            // Assigned last, so an attempt that fails part way leaves `out` untouched.
            out = SavedLocation { std::move(archive) };
            return true;
        }))
        return {};

    if (has_members(node, { "uri" })) {
        auto reader = TRY(ObjectReader::open(node, "SavedLocation"));
        std::string uri;
        // Once "uri" reads as a string there is no way back to the other forms: a malformed one is
        // reported with the parser's own message. If it does not read as a string, the forms below
        // are still tried.
        if (reader.required("uri", uri)) {
            // Looked up again for its position, so that the error points at the member and not at
            // the whole object.
            const Node* at = TRY(reader.find("uri"));
            auto parsed = read_provider_uri_field(std::move(uri));
            if (!parsed)
                return base::fail(base::json::error_at(at->at, parsed.error().message()));
            out = SavedLocation { SavedLocation::Provider { parsed->to_uri() } };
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

    // The last attempt: a nested archive without "format".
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

    // Reached when no form fitted; the position is that of the object, not of the field that
    // failed.
    return base::fail(base::json::error_at(node.at, no_variant));
}

base::json::Value encode(const SavedLocation& saved)
{
    using base::json::Value;
    // The branch is picked at compile time by the alternative's type. The legacy forms are written
    // in their own shape, not turned into `Archive`.
    return std::visit(
        [](const auto& v) -> Value {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, SavedLocation::Local>) {
                return Value(v.path);
            } else if constexpr (std::is_same_v<T, SavedLocation::Archive>) {
                Value out = Value::object();
                out["format"] = v.format;
                // The source must not be null here; `decode` stores one only after `nested`
                // succeeded.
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
                // What remains is `LegacyNestedZip`. An alternative added to the variant would
                // land in this branch too, so it needs a branch of its own above.
                Value out = Value::object();
                out["source"] = encode(*v.source);
                out["member"] = v.member;
                return out;
            }
        },
        saved.value);
}

} // namespace app::locations
