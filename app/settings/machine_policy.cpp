/*
 * Reads an organization's JSON policy from disk and turns it into the single value that extension
 * decisions are based on. Loading checks the folder and the file, reads a bounded amount of text
 * and hands it to the parser, which decodes the approval rules and the distribution section.
 * Either outcome then goes through policy_from_load_result, where a failure becomes a policy that
 * refuses. Approval rules held outside the policy file enter through parse_approval_rules and
 * share the same decoder. The describing functions at the end only format a finished policy.
 */
#include "app/settings/machine_policy.hpp"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <regex>
#include <set>
#include <sys/stat.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/io.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"

namespace app::settings {

namespace fs = std::filesystem;
namespace json = base::json;
using base::Result;

namespace {

// Names accepted after the @ of a version entry, compared exactly and with case. The array size
// has to equal the number of names: a spare slot would hold an empty name, and "1.2.3@" would then
// pass.
constexpr std::array<std::string_view, 12> platforms { "universal",  "win32-x64",   "win32-arm64",  "win32-ia32",
                                                       "darwin-x64", "darwin-arm64", "linux-x64",    "linux-arm64",
                                                       "linux-armhf", "alpine-x64", "alpine-arm64", "web" };
// decode_distribution stores the name found here and not its index, so the order carries no
// meaning.
constexpr std::array<std::string_view, 4> update_modes { "default", "start", "manual", "none" };

// A dot fails this test, which is how is_valid_rule_key limits a key to one dot.
bool is_id_part(std::string_view part)
{
    if (part.empty())
        return false;
    // isalnum is undefined for negative values, so each char is cast before the call; bytes of
    // multi-byte UTF-8 characters can be negative.
    for (char c : part)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'))
            return false;
    return true;
}

// The split is at the first dot, so "a.b.c" becomes "a" and "b.c" and fails on the second part.
// ".name" and "publisher." fail because one part is empty.
bool is_valid_rule_key(std::string_view key)
{
    if (key == "*")
        return true;
    auto dot = key.find('.');
    if (dot == std::string_view::npos)
        return is_id_part(key);
    return is_id_part(key.substr(0, dot)) && is_id_part(key.substr(dot + 1));
}

// A semantic version as npm reads one strictly: three numbers without leading zeros, an
// optional pre-release and build part.
bool is_semver(std::string_view text)
{
    // Checked before matching, because std::regex may need time and stack in proportion to the
    // text.
    if (text.size() > 256)
        return false;
    // Compiled once, on the first call, since building a regex costs far more than using it. The
    // ban on leading zeros also covers numeric pre-release parts: "1.0.0-01" is refused while
    // "1.0.0-0a" passes.
    static const std::regex pattern(
        R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*))"
        R"((?:-((?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*)(?:\.(?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*))*))?)"
        R"((?:\+([0-9a-zA-Z-]+(?:\.[0-9a-zA-Z-]+)*))?$)");
    return std::regex_match(text.begin(), text.end(), pattern);
}

// "1.2.3@linux-x64" is split into a version and a platform, and a plain "1.2.3" counts as
// "universal". A second @ stays in the platform part, which then matches no name.
bool is_version_entry(std::string_view entry)
{
    auto at = entry.find('@');
    // Without an @, `at` is npos and substr returns the whole entry.
    std::string_view version = entry.substr(0, at);
    std::string_view platform = at == std::string_view::npos ? "universal" : entry.substr(at + 1);
    return is_semver(version) && std::find(platforms.begin(), platforms.end(), platform) != platforms.end();
}

// The JSON type of each value selects the rule kind: true or false, the string "stable", or an
// array of versions. One bad member fails the whole list, so a list understood only in part is not
// applied.
Result<ApprovalRules> decode_rules(const json::Node& node)
{
    if (!node.is_object())
        return base::fail(json::invalid_type(node, "a map"));
    ApprovalRules rules;
    for (const json::Member& m : node.members) {
        // Duplicates are looked for under the lower-cased key, so "Pub.Tool" next to "pub.tool" is
        // an error and neither silently wins. The message shows the key as it was written.
        std::string key = base::utf8::to_ascii_lower(m.key);
        if (!is_valid_rule_key(m.key) || rules.count(key))
            return base::fail(fmt::format("invalid or duplicate extension policy key {}", m.key));
        ExtensionRule rule;
        const json::Node& v = m.value;
        if (v.kind == json::Node::Kind::Bool) {
            rule.kind = v.boolean ? ExtensionRule::Kind::All : ExtensionRule::Kind::Blocked;
        } else if (v.kind == json::Node::Kind::String) {
            if (v.string != "stable")
                return base::fail("expected stable");
            rule.kind = ExtensionRule::Kind::Stable;
        } else if (v.kind == json::Node::Kind::Array
                   && std::all_of(v.items.begin(), v.items.end(),
                                  [](const json::Node& i) { return i.kind == json::Node::Kind::String; })) {
            // Versions belong to one extension, so "*" and a bare publisher cannot carry an array.
            // An empty array gets this far because all_of is true for no elements; it is refused
            // here and not read as a rule that matches nothing.
            bool exact_key = key.find('.') != std::string::npos;
            if (!exact_key || v.items.empty())
                return base::fail("expected exact extension versions with optional @platform");
            for (const json::Node& item : v.items) {
                if (!is_version_entry(item.string))
                    return base::fail("expected exact extension versions with optional @platform");
                rule.versions.push_back(item.string);
            }
            rule.kind = ExtensionRule::Kind::Versions;
        } else {
            // Reached by null, numbers, objects and arrays holding anything but strings.
            return base::fail("data did not match any variant of untagged enum Rule");
        }
        rules.emplace(std::move(key), std::move(rule));
    }
    return rules;
}

// Each key has the form "publisher.name@version@platform" and each value is 64 hex digits. One
// malformed entry rejects the whole map.
Result<std::map<std::string, std::string>> decode_hashes(const json::Node& node)
{
    if (!node.is_object())
        return base::fail(json::invalid_type(node, "a map"));
    std::map<std::string, std::string> hashes;
    for (const json::Member& m : node.members) {
        std::string_view key = m.key;
        auto first = key.find('@');
        auto second = first == std::string_view::npos ? first : key.find('@', first + 1);
        bool shaped = second != std::string_view::npos && key.find('@', second + 1) == std::string_view::npos
            && first > 0 && second > first + 1 && second + 1 < key.size()
            && key.substr(0, first).find('.') != std::string_view::npos;
        bool digest = m.value.kind == json::Node::Kind::String && m.value.string.size() == 64
            && std::all_of(m.value.string.begin(), m.value.string.end(),
                           [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
        if (!shaped || !digest)
            return base::fail("Invalid package identity or SHA-256 digest");
        std::string normal = base::utf8::to_ascii_lower(key.substr(0, first)) + std::string(key.substr(first));
        if (!hashes.emplace(std::move(normal), m.value.string).second)
            return base::fail("Duplicate package hash");
    }
    return hashes;
}

// Every member once and known; null is absent where the file format says so.
Result<void> check_members(const json::Node& node, std::initializer_list<std::string_view> known)
{
    // The views point into the node's own keys, so the set must not outlive `node`.
    std::set<std::string_view> seen;
    for (const json::Member& m : node.members) {
        // A misspelt restriction is reported here; ignoring it would leave the administrator
        // believing that it applies.
        if (std::find(known.begin(), known.end(), m.key) == known.end()) {
            std::string expected;
            for (std::string_view k : known)
                expected += (expected.empty() ? "`" : ", `") + std::string(k) + "`";
            return base::fail(json::error_at(m.at, fmt::format("unknown field `{}`, expected one of {}", m.key, expected)));
        }
        if (!seen.insert(m.key).second)
            return base::fail(json::error_at(m.at, fmt::format("duplicate field `{}`", m.key)));
    }
    return {};
}

// Absent and null both leave `out` unset, which stays distinct from an explicit false:
// restricts_packages and the descriptions treat the two differently.
Result<void> optional_bool(const json::Node* node, std::optional<bool>& out)
{
    if (node && !node->is_null()) {
        if (node->kind != json::Node::Kind::Bool)
            return base::fail(json::invalid_type(*node, "a boolean"));
        out = node->boolean;
    }
    return {};
}

Result<PolicyDistribution> decode_distribution(const json::Node& node)
{
    if (!node.is_object())
        return base::fail(json::invalid_type(node, "struct Distribution"));
    // Every name read below has to be listed here as well, or a policy that uses it fails as
    // having an unknown field.
    TRY(check_members(node, { "AllowExtensionUpdates", "AllowNodeDownloads", "UpdateMode", "AllowedMarketplaces",
                              "Marketplace", "AllowLocalVSIX", "ExtensionPackageHashes" }));
    auto r = TRY(json::ObjectReader::open(node, "Distribution"));
    PolicyDistribution d;
    TRY(optional_bool(TRY(r.find("AllowExtensionUpdates")), d.allow_extension_updates));
    TRY(optional_bool(TRY(r.find("AllowNodeDownloads")), d.allow_node_downloads));
    TRY(optional_bool(TRY(r.find("AllowLocalVSIX")), d.allow_local_vsix));
    if (const json::Node* mode = TRY(r.find("UpdateMode")); mode && !mode->is_null()) {
        std::size_t index = TRY(json::decode_variant(*mode, update_modes));
        d.update_mode = std::string(update_modes[index]);
    }
    TRY(r.field("AllowedMarketplaces", d.allowed_marketplaces));
    TRY(r.field("Marketplace", d.marketplace));
    // There is no null test as there is for the flags: a null that reaches decode_hashes fails
    // because it is not an object. An empty object gives a present but empty map, which still
    // counts as a restriction in restricts_packages.
    if (const json::Node* hashes = TRY(r.find("ExtensionPackageHashes")))
        d.package_hashes = TRY(decode_hashes(*hashes));
    return d;
}

// The folder or file entry, not followed through a link: none when it does not exist.
Result<std::optional<struct stat>> entry_status(const fs::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        // Only a missing entry counts as "no policy". Other errors, such as denied access, stay
        // errors, so a policy that cannot be looked at is not taken for an absent one.
        if (errno == ENOENT)
            return std::optional<struct stat> {};
        return base::fail(base::Error(base::OsError { errno }));
    }
    return std::optional<struct stat> { st };
}

// 022 covers the write bits of group and others: 0644 passes, while 0664 leaves 020 and fails. The
// folder needs the same test as the file, because whoever can write to a folder can replace what
// is in it.
bool safe_owner_and_mode(const struct stat& st, uid_t owner) { return st.st_uid == owner && (st.st_mode & 022) == 0; }

// Never destroyed: the policy watcher's thread reads it until the process is gone, also
// while the exit handlers run.
fs::path& policy_file_slot()
{
    static fs::path* file = new fs::path(std::string(default_machine_policy_path));
    return *file;
}

uid_t& policy_owner_slot()
{
    static uid_t owner = 0;
    return owner;
}

} // namespace

// Returns a reference to the slot itself, so a later set_machine_policy_file changes what the
// holder sees.
const fs::path& machine_policy_file() { return policy_file_slot(); }
uid_t machine_policy_owner() { return policy_owner_slot(); }
// Writes the two slots one after the other without a lock, so call it before another thread starts
// reading them.
void set_machine_policy_file(fs::path file, uid_t owner)
{
    policy_file_slot() = std::move(file);
    policy_owner_slot() = owner;
}

// Errors carry no "invalid policy.json" prefix here, since the text may come from the user's
// settings.
Result<ApprovalRules> parse_approval_rules(std::string_view json_text)
{
    auto node = TRY(json::parse_document(json_text));
    return decode_rules(node);
}

Result<MachinePolicy> parse_machine_policy(std::string_view text)
{
    // TRY returns from the lambda and not from the function, so every failure inside ends up at
    // the one place below that adds the context.
    auto parsed = [&]() -> Result<MachinePolicy> {
        auto node = TRY(json::parse_document(text));
        if (!node.is_object())
            return base::fail(json::invalid_type(node, "struct MachinePolicy"));
        TRY(check_members(node, { "AllowedExtensions", "Distribution" }));
        auto r = TRY(json::ObjectReader::open(node, "MachinePolicy"));
        MachinePolicy policy;
        // A present but empty object yields an empty rule list, which differs from no list: it
        // matches no extension, while an absent member leaves extensions without an approval list.
        if (const json::Node* rules = TRY(r.find("AllowedExtensions")))
            policy.allowed_extensions = TRY(decode_rules(*rules));
        if (const json::Node* distribution = TRY(r.find("Distribution")); distribution && !distribution->is_null())
            policy.distribution = TRY(decode_distribution(*distribution));
        return policy;
    }();
    if (!parsed)
        return base::fail(std::move(parsed).error().context("invalid policy.json"));
    return parsed;
}

// A missing folder or file gives the unrestricted default; every other problem is an error, which
// policy_from_load_result turns into a refusing policy.
Result<MachinePolicy> load_machine_policy(const fs::path& file, uid_t owner)
{
    const fs::path folder = file.parent_path();
    auto folder_status = TRY(entry_status(folder));
    if (!folder_status)
        return MachinePolicy {};
    // The status came from lstat, so a link to a directory shows up as a link and is refused.
    if (!S_ISDIR(folder_status->st_mode))
        return base::fail("expected a real policy directory");
    if (!safe_owner_and_mode(*folder_status, owner))
        return base::fail("unsafe policy owner or permissions");
    auto file_status = TRY(entry_status(file));
    if (!file_status)
        return MachinePolicy {};
    // Besides links this keeps out pipes, on which the open below could block.
    if (!S_ISREG(file_status->st_mode))
        return base::fail("expected a regular policy file");
    if (!safe_owner_and_mode(*file_status, owner))
        return base::fail("unsafe policy owner or permissions");
    // O_NOFOLLOW: a link put in place after the check is refused too.
    base::Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd)
        return base::fail(base::Error(base::OsError { errno }));
    // One byte more than the limit tells a file of exactly 1048576 bytes, which passes, from a
    // longer one, which fills the buffer and is refused.
    std::string text(machine_policy_limit + 1, '\0');
    std::size_t got = TRY(base::read_full(fd.get(), text.data(), text.size()));
    if (got > machine_policy_limit)
        return base::fail("policy exceeds 1 MiB");
    // Without this the unused zero bytes would reach the JSON parser as part of the text.
    text.resize(got);
    return parse_machine_policy(text);
}

ExtensionPolicy policy_from_load_result(const Result<MachinePolicy>& loaded)
{
    if (loaded)
        return ExtensionPolicy { loaded->allowed_extensions, loaded->distribution, std::nullopt };
    ExtensionPolicy closed;
    // Present but empty, not unset: an unset list would mean that no approval is needed. The empty
    // marketplace list likewise means offline and not the default marketplaces.
    closed.approval_rules = ApprovalRules {};
    closed.distribution.allowed_marketplaces = std::vector<std::string> {};
    closed.distribution.allow_extension_updates = false;
    closed.distribution.allow_node_downloads = false;
    closed.distribution.allow_local_vsix = false;
    closed.distribution.update_mode = "none";
    closed.error = loaded.error().chain();
    return closed;
}

// Rules and digests count by being present, even when empty. Comparing the optional with false
// holds only for an explicit false, so an unset flag does not restrict.
bool restricts_packages(const ExtensionPolicy& policy)
{
    return policy.approval_rules || policy.distribution.package_hashes || policy.distribution.allow_local_vsix == false;
}

std::optional<std::string> policy_update_mode(const ExtensionPolicy& policy) { return policy.distribution.update_mode; }

std::string describe_extension_policy(const ExtensionPolicy& policy, bool managed)
{
    if (!policy.approval_rules)
        return "No extension approval list is configured. Workspace Trust still applies.";
    std::string text = managed ? "Managed by your organization. Machine rules override User settings."
                               : "No machine approval list. Using extensions.allowed in User settings.";
    // A closed policy has an empty rule list, which would otherwise print like one somebody had
    // chosen. It passes the first test above only because that list is present.
    if (policy.error)
        return text + "\n\nExtensions are blocked because the approval list could not be read. Check permissions and JSON syntax at the source.";
    text += "\n\nAllowed Extensions";
    // The map is sorted by key, and "*" sorts before every character a key may contain, so the
    // catch-all rule comes first.
    for (const auto& [key, rule] : *policy.approval_rules) {
        std::string value;
        switch (rule.kind) {
        case ExtensionRule::Kind::All: value = "all versions"; break;
        case ExtensionRule::Kind::Blocked: value = "blocked"; break;
        case ExtensionRule::Kind::Stable: value = "stable releases"; break;
        case ExtensionRule::Kind::Versions:
            for (const std::string& v : rule.versions)
                value += (value.empty() ? "" : ", ") + v;
            break;
        }
        text += "\n" + key + " \u2014 " + value;
    }
    if (!policy.approval_rules->count("*"))
        text += "\nUnmatched extensions are blocked.";
    return text;
}

std::string organization_policies_detail(const ExtensionPolicy& policy, const std::filesystem::path& source,
                                         std::int64_t seconds_ago, const std::vector<std::string>& blocked_dependencies,
                                         const ExtensionPolicy* machine)
{
    // Without a separate machine value the shown policy also answers for the heading and the
    // status of the last check; the limits themselves are read from `policy` in either case.
    if (!machine)
        machine = &policy;
    const PolicyDistribution& d = policy.distribution;
    // An unset flag reads as allowed.
    auto allowed = [](const std::optional<bool>& flag) { return flag.value_or(true) ? "allowed" : "blocked"; };
    // A configured registry hides the list in this line. A present but empty list reads "offline",
    // an absent one "default".
    std::string marketplaces = d.marketplace ? "organization registry"
        : d.allowed_marketplaces               ? (d.allowed_marketplaces->empty() ? "offline" : "restricted")
                                               : "default";
    // Digests take precedence. Without them, refusing local packages reads "no approved archives".
    std::string integrity = d.package_hashes ? fmt::format("{} approved archives", d.package_hashes->size())
        : !d.allow_local_vsix.value_or(true) ? "no approved archives"
                                             : "not configured";
    // The 15 seconds are literal text, so a change to the checking interval has to be repeated
    // here.
    return fmt::format("{}\n\nLocal VSIX installation: {}\nMarketplaces: {}\nPackage integrity: {}\nExtension updates: {}\n"
                       "Node.js downloads: {}\nApplication updates: {}\nMachine source: {}\n"
                       "Last machine check {}, {}s ago. Rechecked every 15 seconds. Reopen to refresh.",
                       describe_extension_policy(policy, machine->approval_rules.has_value()), allowed(d.allow_local_vsix),
                       marketplaces, integrity, allowed(d.allow_extension_updates), allowed(d.allow_node_downloads),
                       d.update_mode.value_or("user preference"), base::utf8::lossy(source.native()),
                       machine->error ? "failed" : "successful", seconds_ago)
        + (blocked_dependencies.empty() ? std::string() : fmt::format("\n\nBlocked dependencies\n{}", fmt::join(blocked_dependencies, "\n")));
}

} // namespace app::settings
