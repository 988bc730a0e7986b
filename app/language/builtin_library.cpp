/*
 * Answers listings and reads of a small read-only tree by starting the TypeScript server program
 * for each request that needs it. Both provider methods check the path first, then go through
 * run_typescript_library_query, which asks the stored resolver for the command, runs it and hands
 * back what it printed. A listing is then parsed into entries, while a read returns the bytes as
 * they came. Failures travel up as base::Result errors through TRY.
 */
#include "app/language/builtin_library.hpp"

#include <filesystem>
#include <limits>

#include "base/json.hpp"
#include "base/spawn.hpp"
#include "base/utf8.hpp"

namespace app::language {

namespace {

using base::json::Node;

// The value is read as unsigned but stored as signed, so the upper half of the unsigned range is
// refused before the cast: 9223372036854775807 passes, while 9223372036854775808 is an error
// placed at the node.
base::Result<std::optional<std::int64_t>> decode_time(const Node& node)
{
    std::optional<std::uint64_t> value;
    TRY(base::json::decode(node, value));
    if (value && *value > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return base::fail(base::json::error_at(node.at, "modification time out of range"));
    return value ? std::optional<std::int64_t>(std::int64_t(*value)) : std::nullopt;
}

base::Result<panels::ProviderEntry> decode_entry(const Node& node)
{
    panels::ProviderEntry entry;
    if (node.kind == Node::Kind::Array) {
        // The length is checked first because items[0] is read without a further test. Given
        // ["lib.d.ts", false], name and directory are set, and size and time keep what a fresh
        // entry holds.
        if (node.items.empty() || node.items.size() > 4)
            return base::fail(base::json::error_at(
                node.at, fmt::format("invalid length {}, expected an entry of 1 to 4 values", node.items.size())));
        TRY(base::json::decode(node.items[0], entry.name));
        if (node.items.size() > 1)
            TRY(base::json::decode(node.items[1], entry.directory));
        if (node.items.size() > 2)
            TRY(base::json::decode(node.items[2], entry.size));
        if (node.items.size() > 3)
            entry.modified_ms = TRY(decode_time(node.items[3]));
        return entry;
    }
    auto reader = TRY(base::json::ObjectReader::open(node, "ProviderEntry"));
    TRY(reader.required("name", entry.name));
    TRY(reader.field("directory", entry.directory));
    TRY(reader.field("size", entry.size));
    // The time is looked up apart from the other fields so that it passes the same range check as
    // in the array form.
    if (const Node* modified = TRY(reader.find("modifiedMs")))
        entry.modified_ms = TRY(decode_time(*modified));
    return entry;
}

} // namespace

base::Result<TypeScriptServerCommand> typescript_server_beside_program()
{
    std::error_code error;
    // The link names the running program whatever the working directory is. The error_code
    // overload reports a failed read as a result instead of throwing. For /opt/x/bin/app the
    // server is /opt/x/bin/ostrel-typescript.
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return base::fail("Could not find the running executable: " + error.message());
    return TypeScriptServerCommand { (exe.parent_path() / "ostrel-typescript").string(), { "--ostrel-v1" } };
}

base::Result<std::string> run_typescript_library_query(const TypeScriptServerResolver& resolve, const std::vector<std::string>& args)
{
    auto command = TRY(resolve());
    base::SpawnOptions options;
    options.program = command.program;
    options.args = command.args;
    // The command's own arguments must stay in front, giving for example "--ostrel-v1 read-library
    // NAME".
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.in = base::Stdio::null();
    // The server is ours and ends on its own; no deadline cuts a large declaration short.
    auto output = TRY(base::run_captured(std::move(options), {}, std::chrono::hours(24)));
    if (!output.status.success())
        return base::fail("TypeScript library request failed: " + std::string(base::utf8::trim_ascii_space(base::utf8::lossy(output.err))));
    return std::move(output.out);
}

base::Result<std::vector<panels::ProviderEntry>> parse_provider_entries(std::string_view bytes)
{
    auto node = TRY(base::json::parse_document(bytes));
    if (node.kind != Node::Kind::Array)
        return base::fail(base::json::invalid_type(node, "a sequence"));
    std::vector<panels::ProviderEntry> entries;
    entries.reserve(node.items.size());
    for (const auto& item : node.items)
        entries.push_back(TRY(decode_entry(item)));
    return entries;
}

base::Result<std::vector<panels::ProviderEntry>> BuiltinLibraryProvider::list_directory(const locations::ProviderPath& path) const
{
    if (path.components.empty())
        return std::vector<panels::ProviderEntry> { { "libs", true, std::nullopt, std::nullopt } };
    if (path.components.size() == 1 && path.components[0] == "libs")
        return parse_provider_entries(TRY(run_typescript_library_query(m_resolve, { "list-libraries" })));
    return base::fail("Unknown bundled directory " + path.to_uri());
}

base::Result<std::string> BuiltinLibraryProvider::read_file(const locations::ProviderPath& path, std::uint64_t limit) const
{
    // Exactly two components are required before either is indexed. The limit below is inclusive:
    // output of exactly `limit` bytes is returned.
    if (path.components.size() != 2)
        return base::fail("Expected a bundled library file");
    if (path.components[0] != "libs")
        return base::fail("Unknown bundled directory " + path.components[0]);
    std::string bytes = TRY(run_typescript_library_query(m_resolve, { "read-library", path.components[1] }));
    if (bytes.size() > limit)
        return base::fail("Library exceeds read limit");
    return bytes;
}

} // namespace app::language
