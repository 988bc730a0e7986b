/*
 * Turns a JSON manifest into a table from language id to marker file names, then climbs from a
 * starting folder until one holds a marker. Parsing decodes the JSON into private records, checks
 * the rules, and only then writes to the caller's table. The built-in table goes through that same
 * parser, so the bundled text is held to the same checks. The lookup reads the table and asks the
 * file system about each candidate.
 */
#include "app/language/root_markers.hpp"

#include <system_error>

#include "base/fatal.hpp"
#include "base/json_record.hpp"

namespace app::language {

using base::json::Node;
using base::json::RecordReader;

namespace {

struct Rule {
    std::vector<std::string> languages;
    std::vector<std::string> files;
};

struct Manifest {
    std::uint32_t api_version { 0 };
    std::vector<Rule> rules;
};

base::Result<void> decode(const Node& node, Rule& out)
{
    auto reader = TRY(RecordReader::open(node, "Rule", 2));
    TRY(reader.field(0, "languages", out.languages));
    TRY(reader.field(1, "files", out.files));
    return {};
}

// Fills `out` field by field and returns at the first failure, which can leave it half filled; the
// caller therefore decodes into a local of its own.
base::Result<void> decode(const Node& node, Manifest& out)
{
    auto reader = TRY(RecordReader::open(node, "Manifest", 2));
    TRY(reader.field(0, "api_version", out.api_version));
    TRY(reader.field_with(1, "workspaceRootMarkers", [&](const Node& rules) -> base::Result<void> {
        if (rules.kind != Node::Kind::Array)
            return base::fail(base::json::invalid_type(rules, "a sequence"));
        for (const Node& rule : rules.items) {
            Rule read;
            TRY(decode(rule, read));
            out.rules.push_back(std::move(read));
        }
        return {};
    }));
    return {};
}

// Its own final path component, and none of "/", "\", ":" or NUL.
bool literal_file_name(const std::string& name)
{
    // The explicit length 4 keeps the NUL in the search set; a view made from the bare literal
    // would end before it. Backslash and colon are refused on every platform, so "a\b" fails even
    // where a path would take it for one plain name.
    if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string_view("/\\:\0", 4)) != std::string::npos)
        return false;
    return std::filesystem::path(name).filename().native() == name;
}

constexpr const char* builtin_manifest_text = R"({
  "id": "ostrel.javascript-workspace",
  "name": "JavaScript Workspace Roots",
  "version": "1.0.0",
  "api_version": 1,
  "runtime": "declarative",
  "workspaceRootMarkers": [
    { "languages": ["astro"], "files": ["astro.config.mjs", "astro.config.ts", "astro.config.js", "tsconfig.json", "package.json"] },
    { "languages": ["javascript", "javascriptreact", "typescript", "typescriptreact", "svelte"], "files": ["tsconfig.json", "package.json"] }
  ]
})";

} // namespace

const std::vector<std::string>& WorkspaceRootMarkers::markers_for(const std::string& language_id) const
{
    static const std::vector<std::string> none;
    // The lookup must not insert, and an unknown language gets one shared empty list, so the
    // reference stays valid after the call. A reference to a found list lives only as long as the
    // table's entry.
    auto found = by_language.find(language_id);
    return found == by_language.end() ? none : found->second;
}

base::Result<void> parse_workspace_manifest(WorkspaceRootMarkers& markers, const Json& value)
{
    Manifest manifest;
    TRY(decode(base::json::to_node(value), manifest));
    if (manifest.api_version != 1)
        return base::fail("Unsupported extension API version");
    // All rules are checked before the first write below; otherwise a bad second rule would leave
    // the first one's markers in the table.
    for (const Rule& rule : manifest.rules) {
        if (rule.languages.empty() || std::any_of(rule.languages.begin(), rule.languages.end(), [](const auto& id) { return id.empty(); }))
            return base::fail("Expected language IDs for workspace markers");
        // all_of holds for an empty list, so emptiness needs its own test.
        if (rule.files.empty() || !std::all_of(rule.files.begin(), rule.files.end(), literal_file_name))
            return base::fail("Workspace markers must be literal file names");
    }
    for (const Rule& rule : manifest.rules) {
        for (const auto& language : rule.languages) {
            // Rules for one language add up, within a manifest and across calls: a list of
            // tsconfig.json, package.json given package.json, x.json gains only x.json, at the
            // end.
            auto& list = markers.by_language[language];
            for (const auto& file : rule.files) {
                if (std::find(list.begin(), list.end(), file) == list.end())
                    list.push_back(file);
            }
        }
    }
    return {};
}

WorkspaceRootMarkers builtin_workspace_manifest()
{
    // Read once: each window, its language registry and every extension scan start from it.
    static const WorkspaceRootMarkers builtin = [] {
        // With exceptions turned off, a syntax error comes back as a discarded value.
        Json manifest = Json::parse(builtin_manifest_text, nullptr, false);
        if (manifest.is_discarded())
            base::fatal("bundled workspace manifest");
        WorkspaceRootMarkers markers;
        if (!parse_workspace_manifest(markers, manifest))
            base::fatal("valid bundled workspace markers");
        return markers;
    }();
    // Returned by value, so a caller can add its own manifests without changing the shared table.
    return builtin;
}

std::optional<std::filesystem::path> find_workspace_root(const WorkspaceRootMarkers& markers, const std::string& language_id,
    const std::filesystem::path& start)
{
    const auto& names = markers.markers_for(language_id);
    if (names.empty())
        return std::nullopt;
    std::filesystem::path folder = start;
    for (;;) {
        // The nearest folder wins over the order of names: with /w/tsconfig.json and
        // /w/app/package.json, a start in /w/app gives /w/app even if tsconfig.json is listed
        // first.
        for (const auto& name : names) {
            // Taking the error code keeps an unreadable folder from throwing; it counts as holding
            // no marker and the climb goes on.
            std::error_code error;
            if (std::filesystem::is_regular_file(folder / name, error))
                return folder;
        }
        // The root is its own parent, and a relative path such as "a" has none; without both tests
        // the loop would not end properly.
        if (!folder.has_parent_path() || folder.parent_path() == folder)
            return std::nullopt;
        folder = folder.parent_path();
    }
}

} // namespace app::language
