/*
 * Edits a Settings object in memory and leaves saving to the caller. Saved connections, trusted
 * folders with their usage records, and the enabled-extension list each have their own notion of
 * equality, and the helpers at the top define these. Folder trust spans two containers, the
 * trusted list and the usage map, so the trust functions keep them in step. folder_to_trust and
 * node_distribution_source change nothing: they check input and return the value to store, or an
 * error text.
 */
#include "app/settings/profile_mutations.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "base/fs.hpp"
#include "base/utf8.hpp"

namespace app::settings {

namespace fs = std::filesystem;
using base::Result;

namespace {

// Identity is protocol plus exact, case-sensitive name. Profiles that differ in other fields still
// count as the same connection, which is how saving an edited profile replaces the old one.
bool same_connection(const remote::Profile& a, const remote::Profile& b)
{
    return a.protocol == b.protocol && a.name == b.name;
}

// Path equality by components, so "/a/b/" and "/a//b" name one folder.
bool same_folder(const fs::path& a, const fs::path& b)
{
    // Iterating "/a/b/" yields an empty last component, which is dropped along with "." parts.
    // ".." stays and links are not resolved, because the comparison never touches the disk.
    auto parts = [](const fs::path& p) {
        std::vector<std::string> out;
        for (const fs::path& part : p)
            if (!part.empty() && part != ".")
                out.push_back(part.native());
        return out;
    };
    return parts(a) == parts(b);
}

// The four-iterator std::equal returns false when the lengths differ. Just A to Z are folded, so
// the result does not depend on the locale and other bytes must match exactly.
bool ascii_iequal(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

constexpr std::string_view changed_folder = "This folder changed. Reopen Workspace Trust to review its location.";

} // namespace

void save_connection(Settings& settings, const remote::Profile& profile)
{
    // The old entry goes first, so a connection is not listed twice. The profile must not refer to
    // an element of this list, since the erase shifts or destroys elements before the copy is
    // made.
    remove_connection(settings, profile);
    settings.remote_connections.push_back(profile);
}

void remove_connection(Settings& settings, const remote::Profile& profile)
{
    std::erase_if(settings.remote_connections, [&](const remote::Profile& p) { return same_connection(p, profile); });
}

void set_follow_definitions(Settings& settings, const fs::path& folder, bool follow)
{
    // The usage map is keyed by the path's exact text, so the folder has to be spelled as it was
    // recorded. A missing record is left missing rather than created.
    if (auto it = settings.trust_usage.find(folder.native()); it != settings.trust_usage.end())
        it->second.follow_definitions = follow;
}

Result<fs::path> folder_to_trust(const fs::path& shown, bool parent)
{
    std::error_code ec;
    // With an error code the call does not throw, so a missing folder, a plain file and a failed
    // lookup all end in the same message.
    if (!fs::is_directory(shown, ec))
        return base::fail(std::string(changed_folder));
    fs::path canonical = fs::canonical(shown, ec);
    if (ec)
        return base::fail(base::Error(base::os_error(ec.value())).context("Could not resolve " + shown.string()));
    // If a part of the shown path has become a link, the canonical form differs. Trusting it then
    // would cover another place than the one the user saw.
    if (canonical != shown)
        return base::fail(std::string(changed_folder));
    fs::path folder = canonical;
    if (parent) {
        // "/" has no relative part and is refused here, while "/a" passes and gives "/".
        if (!folder.has_relative_path())
            return base::fail("This folder has no parent");
        folder = folder.parent_path();
    }
    // Tested after the parent step, so it judges the folder that will be stored, not the child
    // that was shown.
    if (!base::utf8::is_valid(folder.native()))
        return base::fail(std::string(changed_folder));
    return folder;
}

void trust_folder(Settings& settings, const fs::path& folder)
{
    // Trusted folders lying below the new one are not pruned: trusting "/a" after "/a/b" keeps
    // both entries.
    if (!find_containing_folder(settings.trusted_folders, folder))
        settings.trusted_folders.push_back(folder);
}

bool trust_followed_workspace(Settings& settings, const fs::path& source, const fs::path& root, std::uint64_t now,
                              const fs::path& home)
{
    const fs::path used[] = { source };
    // Normalizing comes before the lookups, so the pointer and iterator taken below refer to the
    // containers as it leaves them.
    settings.normalize_trust(now, used);
    const fs::path* from = find_containing_folder(settings.trusted_folders, source);
    if (!from)
        return false;
    auto usage = settings.trust_usage.find(from->native());
    const fs::path one[] = { root };
    // The last tests stop a jump from widening trust too far. With source "/w/src/a.c", root "/w"
    // is refused because it holds the source; with home "/home/u", root "/home" is refused because
    // it holds the home folder.
    if (usage == settings.trust_usage.end() || !usage->second.follow_definitions || find_containing_folder(settings.trusted_folders, root)
        || find_containing_folder(one, source) || !root.has_relative_path() || find_containing_folder(one, home))
        return false;
    // Copied because the push_back below may reallocate the list and leave `from` dangling.
    fs::path source_folder = *from;
    usage->second.last_used = now;
    settings.trusted_folders.push_back(root);
    // The new root starts with following off, so trust does not chain: a jump from it into a third
    // workspace adds nothing until following is switched on for it.
    settings.trust_usage.insert_or_assign(root.native(), TrustUsage { now, false, source_folder });
    settings.normalize_trust(now);
    return true;
}

void remove_trusted_folder(Settings& settings, const fs::path& folder)
{
    std::erase_if(settings.trusted_folders, [&](const fs::path& f) { return same_folder(f, folder); });
    auto it = std::find_if(settings.trust_usage.begin(), settings.trust_usage.end(),
                           [&](const auto& entry) { return same_folder(entry.first, folder); });
    if (it == settings.trust_usage.end())
        return;
    // Copied out before the erase destroys the record that holds it.
    std::optional<fs::path> source = it->second.added_from;
    settings.trust_usage.erase(it);
    // Without this, the next jump from the source folder would add the removed one again. If
    // "/lib" was added from "/app", removing "/lib" turns following off for "/app", while other
    // folders added from "/app" stay trusted.
    if (source)
        for (auto& [name, usage] : settings.trust_usage)
            if (same_folder(name, *source))
                usage.follow_definitions = false;
}

Result<std::optional<std::string>> node_distribution_source(std::string_view text)
{
    constexpr std::string_view refused = "Enter an HTTPS distribution URL without credentials, query or fragment.";
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);

    constexpr std::string_view scheme = "https://";
    if (text.size() < scheme.size() || !ascii_iequal(text.substr(0, scheme.size()), scheme))
        return base::fail(std::string(refused));
    // Looks at the whole address, path included. A backslash is refused because some URL parsers
    // read it as "/", which would move the end of the host.
    if (text.find_first_of("?# \t\\") != std::string_view::npos)
        return base::fail(std::string(refused));
    std::string_view rest = text.substr(scheme.size());
    // Without a "/", find gives npos and the authority is all of the rest. An "@" later in the
    // path is therefore allowed.
    std::string_view authority = rest.substr(0, rest.find('/'));
    if (authority.find('@') != std::string_view::npos)
        return base::fail(std::string(refused));
    std::string_view host = authority;
    // A bracketed IPv6 address contains colons itself, so it is not split. An empty authority has
    // no colon, so front() is not reached for it.
    if (auto colon = authority.rfind(':'); colon != std::string_view::npos && authority.front() != '[') {
        std::string_view port = authority.substr(colon + 1);
        if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return base::fail(std::string(refused));
        host = authority.substr(0, colon);
    }
    if (host.empty())
        return base::fail(std::string(refused));
    std::string accepted(text);
    if (accepted == official_node_distribution)
        return std::optional<std::string>();
    return std::optional<std::string>(std::move(accepted));
}

bool any_pattern_matches(std::span<const std::string> patterns, std::string_view id)
{
    // Entries are compared as whole names; a wildcard character in one has no special meaning.
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) { return ascii_iequal(p, id); });
}

void toggle_enabled_extension(Settings& settings, std::string_view id)
{
    auto& enabled = settings.vscode.enabled;
    // The test and the erase use the same comparison, so entries differing in case go together.
    // Toggling twice leaves one entry, at the end, spelled like `id`.
    if (any_pattern_matches(enabled, id))
        std::erase_if(enabled, [&](const std::string& p) { return ascii_iequal(p, id); });
    else
        enabled.emplace_back(id);
}

updates::Policy& extension_update_policy(Settings& settings, const std::string& id)
{
    // try_emplace leaves an existing policy untouched. The reference points into the settings, so
    // changes made through it take effect there directly.
    return settings.vscode.updates.extensions.try_emplace(id, updates::Policy {}).first->second;
}

} // namespace app::settings
