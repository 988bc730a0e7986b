/*
 * Brings symbol answers into one row shape. read_symbol_rows decodes rows already in that shape,
 * while document_symbol_rows and workspace_symbol_rows pick fields out of protocol JSON, fill a
 * SymbolRow and write it with to_json, using the field names that decode reads. The first symbol
 * that cannot be read fails the whole list, and no partial rows are returned.
 */
#include "app/language/symbol_rows.hpp"

#include <fmt/format.h>

#include "base/json_record.hpp"
#include "base/uri_syntax.hpp"

namespace app::language {

using base::json::Node;
using base::json::Presence;

// Each field is given by index and by name because a row may arrive as an array or as an object;
// the indexes therefore fix the array order.
base::Result<void> decode(const Node& node, SymbolRow& out)
{
    auto reader = TRY(base::json::RecordReader::open(node, "SymbolRow", 5));
    TRY(reader.field(0, "name", out.name));
    TRY(reader.field(1, "container", out.container, Presence::Optional));
    // The URI is checked inside the field's own reader, where its node is at hand, so the error
    // can point to the place of the value.
    TRY(reader.field_with(2, "uri", [&](const Node& uri) -> base::Result<void> {
        TRY(base::json::decode(uri, out.uri));
        if (!base::is_uri(out.uri) || !base::check_uri_reference(out.uri))
            return base::fail(base::json::error_at(uri.at, fmt::format("invalid URI `{}`: not an absolute URI", out.uri)));
        return {};
    }));
    TRY(reader.field(3, "position", out.position, Presence::Optional));
    TRY(reader.field(4, "resolve", out.resolve, Presence::Optional));
    return {};
}

Json to_json(const SymbolRow& row)
{
    Json out { { "name", row.name }, { "uri", row.uri } };
    // Absent optionals are written as null rather than left out, so each row carries all five
    // keys.
    out["container"] = row.container ? Json(*row.container) : Json(nullptr);
    out["position"] = row.position ? to_json(*row.position) : Json(nullptr);
    out["resolve"] = row.resolve ? Json(*row.resolve) : Json(nullptr);
    return out;
}

base::Result<std::vector<SymbolRow>> read_symbol_rows(const Json& reply)
{
    if (!reply.is_array())
        return base::fail(base::json::invalid_type(base::json::to_node(reply), "a sequence"));
    return read_record<std::vector<SymbolRow>>(reply);
}

namespace {

// Treats null like a missing member, and a value that is not an object as having none. The pointer
// refers into the given value and must not outlive it.
const Json* member(const Json& value, const char* name)
{
    if (!value.is_object())
        return nullptr;
    auto it = value.find(name);
    return it == value.end() || it->is_null() ? nullptr : &*it;
}

base::Result<std::string> name_of(const Json& symbol)
{
    const Json* name = member(symbol, "name");
    if (!name || !name->is_string())
        return base::fail("missing field `name`");
    return name->get<std::string>();
}

// Unlike the name, a container that is missing, empty or not a string is no error; the row simply
// has none.
std::optional<std::string> container_name(const Json& symbol)
{
    const Json* container = member(symbol, "containerName");
    if (!container || !container->is_string() || container->get_ref<const std::string&>().empty())
        return std::nullopt;
    return container->get<std::string>();
}

// A DocumentSymbol and its children, parents first.
base::Result<void> add_nested(const Json& symbol, std::string_view uri, const std::string& path, Json& rows, int depth)
{
    // Bounds the recursion, since the nesting comes from the reply. Top-level symbols have depth
    // 0, so 257 levels are accepted.
    if (depth > 256)
        return base::fail("document symbols nest too deeply");
    std::string name = TRY(name_of(symbol));
    // The selection range is preferred, and the full range stands in when it is absent or null.
    const Json* at = member(symbol, "selectionRange");
    if (!at)
        at = member(symbol, "range");
    if (!at)
        return base::fail("missing field `range`");
    auto range = TRY(read_record<ProtocolRange>(*at));
    // The path holds only the parents' names, so a top-level symbol gets no container. The row is
    // pushed before the children are visited, which puts parents first.
    SymbolRow row { name, path.empty() ? std::nullopt : std::optional<std::string>(path), std::string(uri), range.start, std::nullopt };
    rows.push_back(to_json(row));
    if (const Json* children = member(symbol, "children"); children && children->is_array()) {
        // For run inside A inside N, the container of run is "N.A".
        std::string inner = path.empty() ? name : path + "." + name;
        for (const auto& child : *children)
            TRY(add_nested(child, uri, inner, rows, depth + 1));
    }
    return {};
}

// A null answer has no symbols; anything but a list is refused.
base::Result<void> check_symbol_list(const Json& result)
{
    if (!result.is_null() && !result.is_array())
        return base::fail(base::json::invalid_type(base::json::to_node(result), "a sequence"));
    return {};
}

} // namespace

base::Result<Json> document_symbol_rows(const Json& result, std::string_view uri)
{
    TRY(check_symbol_list(result));
    Json rows = Json::array();
    if (result.is_null())
        return rows;
    for (const auto& symbol : result) {
        // The form is chosen for each symbol by its location member. A flat symbol carries its own
        // URI, while a nested one has none and takes the uri argument.
        if (const Json* location = member(symbol, "location")) {
            // A flat SymbolInformation list names its containers itself.
            auto place = TRY(read_record<ProtocolLocation>(*location));
            rows.push_back(to_json(SymbolRow { TRY(name_of(symbol)), container_name(symbol), place.uri, place.range.start, std::nullopt }));
            continue;
        }
        TRY(add_nested(symbol, uri, std::string(), rows, 0));
    }
    return rows;
}

base::Result<Json> workspace_symbol_rows(const Json& result)
{
    TRY(check_symbol_list(result));
    Json rows = Json::array();
    if (result.is_null())
        return rows;
    for (const auto& symbol : result) {
        // The location is taken apart by hand because its range may be missing here, whereas
        // document_symbol_rows reads it as a whole ProtocolLocation. A missing URI is reported as
        // a missing location.
        const Json* location = member(symbol, "location");
        const Json* uri = location ? member(*location, "uri") : nullptr;
        if (!uri || !uri->is_string())
            return base::fail("missing field `location`");
        SymbolRow row { TRY(name_of(symbol)), container_name(symbol), uri->get<std::string>(), std::nullopt, std::nullopt };
        // Without a range the row keeps an empty position; with one, only its start is used.
        if (const Json* range = member(*location, "range"))
            row.position = TRY(read_record<ProtocolRange>(*range)).start;
        rows.push_back(to_json(row));
    }
    return rows;
}

} // namespace app::language
