/*
 * Turns the JSON arguments of key bindings into typed action values and describes the accepted
 * shapes as JSON schemas. A `from_json` of a record hands its field names and members to
 * `read_struct`, which picks a `read` overload by each member's type; `Target` and `FilterAction`
 * are tagged values and inspect the JSON themselves. The first failure stops the reading and comes
 * back as an error whose text names both what was found and what was expected. Results are built
 * in local objects, so a half-filled action never reaches the caller.
 */
#include "app/commands/actions.hpp"

#include <array>
#include <span>

#include <fmt/format.h>

#include "gui/action.hpp"

namespace app::commands {

namespace {

using json = nlohmann::json;

// Words the found value for error texts: the JSON number -3 gives "integer `-3`". Containers are
// named by kind without their contents, and kinds not listed, such as binary, come out as "value".
std::string describe(const json& value)
{
    switch (value.type()) {
    case json::value_t::null:
        return "null";
    case json::value_t::boolean:
        return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::number_unsigned:
        return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case json::value_t::number_integer:
        return fmt::format("integer `{}`", value.get<std::int64_t>());
    case json::value_t::number_float:
        return fmt::format("floating point `{}`", value.get<double>());
    case json::value_t::string:
        return fmt::format("string \"{}\"", value.get<std::string>());
    case json::value_t::array:
        return "sequence";
    case json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

base::Error invalid_type(const json& value, std::string_view expected)
{
    return base::Error(fmt::format("invalid type: {}, expected {}", describe(value), expected));
}

// As in the other overloads for plain values, `out` is written only after the type check, so a
// failed read leaves it as it was. Nothing is converted: the number 5 is refused with "invalid
// type: integer `5`, expected a string".
base::Result<void> read(const json& value, std::string& out)
{
    if (!value.is_string())
        return tl::unexpected(invalid_type(value, "a string"));
    out = value.get<std::string>();
    return {};
}

// `bool` also satisfies `std::is_unsigned_v`, so the template below would accept it; this
// non-template overload wins for a `bool` field and keeps 0 and 1 from passing as booleans.
base::Result<void> read(const json& value, bool& out)
{
    if (!value.is_boolean())
        return tl::unexpected(invalid_type(value, "a boolean"));
    out = value.get<bool>();
    return {};
}

// Serves the unsigned widths in use here, with the width in the message taken from the field.
// Negative numbers and floats such as 2.0 fail as a wrong type, while a number too large fails as
// a wrong value.
template <typename U>
    requires std::is_unsigned_v<U>
base::Result<void> read(const json& value, U& out)
{
    // Values built in code hold non-negative integers as signed ones.
    if (value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
        auto v = value.get<std::uint64_t>();
        // Compared at 64 bits before narrowing, so nothing wraps: 5000000000 for a 32-bit field
        // ends in "invalid value: integer `5000000000`, expected u32".
        if (v <= std::numeric_limits<U>::max()) {
            out = static_cast<U>(v);
            return {};
        }
        return tl::unexpected(base::Error(fmt::format("invalid value: integer `{}`, expected u{}", v, sizeof(U) * 8)));
    }
    return tl::unexpected(invalid_type(value, fmt::format("u{}", sizeof(U) * 8)));
}

// Lets a `Target` be a field of a record like any plain value, which `ResourceCommand` relies on.
base::Result<void> read(const json& value, Target& out)
{
    auto target = Target::from_json(value);
    if (!target)
        return tl::unexpected(std::move(target).error());
    out = std::move(*target);
    return {};
}

// A record read from an object (by field name; unknown keys ignored) or an array of the
// fields in order, as key-binding arguments are written.
template <typename... Fields>
base::Result<void> read_struct(const json& value, std::string_view name, std::span<const std::string_view> names,
                               Fields&... fields)
{
    // `names` must hold one entry per field, in the same order as `fields`; nothing here checks
    // it.
    constexpr std::size_t count = sizeof...(Fields);
    const std::string expectation
        = fmt::format("struct {} with {} element{}", name, count, count == 1 ? "" : "s");
    if (value.is_array()) {
        if (value.size() != count)
            return tl::unexpected(base::Error(fmt::format("invalid length {}, expected {}", value.size(), expectation)));
        std::size_t i = 0;
        // The comma fold runs left to right, so element 0 goes to the first field. After a failure
        // the remaining reads are skipped and the first error is kept; the `, 0` only gives both
        // branches of the conditional the same type.
        base::Result<void> result {};
        ((result ? (result = read(value[i++], fields), 0) : 0), ...);
        return result;
    }
    if (!value.is_object())
        return tl::unexpected(invalid_type(value, fmt::format("struct {}", name)));
    std::size_t i = 0;
    base::Result<void> result {};
    // Each call takes the next name, pairing it with its field by position. The early return keeps
    // a later field from overwriting the first error.
    auto one = [&](auto& field) {
        if (!result)
            return;
        std::string_view key = names[i++];
        auto found = value.find(std::string(key));
        if (found == value.end())
            result = tl::unexpected(base::Error(fmt::format("missing field `{}`", key)));
        else
            result = read(*found, field);
    };
    (one(fields), ...);
    return result;
}

// Every property given is also listed as required, matching `read_struct`, which reports an absent
// key as an error.
json object_schema(std::initializer_list<std::pair<const char*, json>> properties)
{
    json props = json::object();
    json required = json::array();
    for (const auto& [name, schema] : properties) {
        props[name] = schema;
        required.push_back(name);
    }
    return json { { "type", "object" }, { "properties", props }, { "required", required } };
}

json uint_schema(const char* format)
{
    return json { { "type", "integer" }, { "format", format }, { "minimum", 0 } };
}

} // namespace

base::Result<RunCommand> RunCommand::from_json(const json& value)
{
    static constexpr std::array<std::string_view, 1> names { "id" };
    RunCommand out;
    TRY(read_struct(value, "RunCommand", names, out.id));
    return out;
}

json RunCommand::json_schema() { return object_schema({ { "id", json { { "type", "string" } } } }); }

// `{"offset": 120, "declaration": true}` and `[120, true]` give the same value; the order of
// `names` fixes the array form.
base::Result<FindAt> FindAt::from_json(const json& value)
{
    static constexpr std::array<std::string_view, 2> names { "offset", "declaration" };
    FindAt out;
    TRY(read_struct(value, "FindAt", names, out.offset, out.declaration));
    return out;
}

json FindAt::json_schema()
{
    return object_schema({ { "offset", uint_schema("uint64") }, { "declaration", json { { "type", "boolean" } } } });
}

// The single key picks the alternative: `{"Editor": 7}` or `{"Explorer": [4, 2, 10]}`, the latter
// read as folder view 4, load generation 2, row 10. An object with no key or several is refused,
// since its alternative would be ambiguous.
base::Result<Target> Target::from_json(const json& value)
{
    if (value.is_string() || !value.is_object() || value.size() != 1)
        return tl::unexpected(
            base::Error(fmt::format("invalid type: {}, expected enum Target", describe(value))));
    // Both references point into `value`, which outlives them here.
    const std::string& tag = value.begin().key();
    const json& body = value.begin().value();
    if (tag == "Editor") {
        Editor editor;
        TRY(read(body, editor.editor_id));
        return Target { editor };
    }
    if (tag == "Explorer") {
        const std::string expectation = "tuple variant Target::Explorer with 3 elements";
        if (!body.is_array())
            return tl::unexpected(invalid_type(body, expectation));
        if (body.size() != 3)
            return tl::unexpected(base::Error(fmt::format("invalid length {}, expected {}", body.size(), expectation)));
        Explorer explorer;
        TRY(read(body[0], explorer.folder_view_id));
        TRY(read(body[1], explorer.load_generation));
        TRY(read(body[2], explorer.row));
        return Target { explorer };
    }
    return tl::unexpected(base::Error(fmt::format("unknown variant `{}`, expected `Editor` or `Explorer`", tag)));
}

json Target::json_schema()
{
    json editor = object_schema({ { "Editor", uint_schema("uint64") } });
    json explorer = object_schema({ { "Explorer",
                                      json { { "type", "array" },
                                             { "prefixItems", { uint_schema("uint64"), uint_schema("uint64"), uint_schema("uint") } },
                                             { "minItems", 3 },
                                             { "maxItems", 3 } } } });
    // The inner braces become a JSON array because their elements are objects, not pairs led by a
    // string key.
    return json { { "oneOf", { editor, explorer } } };
}

base::Result<ResourceCommand> ResourceCommand::from_json(const json& value)
{
    static constexpr std::array<std::string_view, 3> names { "pane", "target", "command" };
    ResourceCommand out;
    TRY(read_struct(value, "ResourceCommand", names, out.pane, out.target, out.command));
    return out;
}

json ResourceCommand::json_schema()
{
    // The `$ref` path and the `$defs` key below both come from `Target::schema_name`; they must
    // stay equal for the reference to resolve.
    json schema = object_schema({ { "pane", uint_schema("uint") },
                                  { "target", json { { "$ref", fmt::format("#/$defs/{}", Target::schema_name) } } },
                                  { "command", json { { "type", "string" } } } });
    schema["$defs"] = json { { std::string(Target::schema_name), Target::json_schema() } };
    return schema;
}

// The member's value in the object form is not looked at. Input of another shape leaves `name`
// empty, matches no step and ends in the same error as a misspelt one; matching is case-sensitive,
// so "next" fails.
base::Result<FilterAction> FilterAction::from_json(const json& value)
{
    std::string name;
    if (value.is_string())
        name = value.get<std::string>();
    else if (value.is_object() && value.size() == 1)
        name = value.begin().key();
    for (auto [text, step] : { std::pair { "Previous", Step::Previous }, std::pair { "Next", Step::Next },
                               std::pair { "Close", Step::Close } })
        if (name == text)
            return FilterAction { step };
    return tl::unexpected(base::Error(
        fmt::format("unknown variant `{}`, expected one of `Previous`, `Next`, `Close`", name)));
}

json FilterAction::json_schema() { return json { { "type", "string" }, { "enum", { "Previous", "Next", "Close" } } }; }

base::Result<ExtensionShortcut> ExtensionShortcut::from_json(const json& value)
{
    static constexpr std::array<std::string_view, 2> names { "command", "marker" };
    ExtensionShortcut out;
    TRY(read_struct(value, "ExtensionShortcut", names, out.command, out.marker));
    return out;
}

json ExtensionShortcut::json_schema()
{
    return object_schema({ { "command", json { { "type", "string" } } }, { "marker", json { { "type", "string" } } } });
}

// `Target` is absent from the list because it is a field of `ResourceCommand`, with a schema name
// but no action name.
void register_command_actions(gui::ActionRegistry& registry)
{
    gui::register_actions<RunCommand, FindAt, ResourceCommand, FilterAction, ExtensionShortcut>(registry);
}

} // namespace app::commands
