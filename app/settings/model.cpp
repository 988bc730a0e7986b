/*
 * Converts the application's settings between JSON text and the Settings structure, and keeps the
 * values and the list of trusted folders in order. Reading starts from full defaults and decodes
 * the document over them; writing builds a JSON value with the same keys. The name tables serve
 * both directions, which keeps enum spellings in step. Neither reading nor writing calls repair or
 * normalize_trust, so clamping values and ageing trust are separate steps for the caller. The
 * remaining functions answer questions about update policy, folder containment and pane
 * presentation.
 */
#include "app/settings/model.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include "app/locations/saved_location.hpp"
#include "base/fatal.hpp"
#include "base/utf8.hpp"

namespace app::settings {

namespace fs = std::filesystem;
using base::Result;
using json::Node;
using json::ObjectReader;
using json::Value;

namespace {

// In this table and the ones below, a name's position is its enumerator's value, because name_of
// indexes by it. Keep the order equal to the enum's, and keep the spellings, since they are what a
// saved file contains.
constexpr std::string_view display_names[] = { "icons", "icons-and-text", "labels-below", "text", "hidden" };
constexpr std::string_view presentation_names[] = { "brief", "icons", "details", "columns" };
constexpr std::string_view viewer_names[] = { "auto", "text", "hex", "dump", "media", "extension", "archive" };
constexpr std::string_view protocol_names[] = { "ftp", "webdav", "smb", "s3" };
constexpr std::string_view decision_names[] = { "ask", "allow", "keep" };

// There is no range check, so an enumerator added without a name would read past the end of the
// table.
template <typename E, std::size_t N>
Value name_of(E value, const std::string_view (&names)[N])
{
    return std::string(names[static_cast<std::size_t>(value)]);
}

// Map keys become member names unchanged, and `convert` sees only the value. An empty map gives
// {}, so callers that want the member left out test for that first.
template <typename M, typename F>
Value map_to_json(const M& map, F&& convert)
{
    Value out = Value::object();
    for (const auto& [key, value] : map)
        out[key] = convert(value);
    return out;
}

} // namespace

namespace toolbar {
Result<void> decode(const Node& node, Display& out) { return json::decode_enum(node, out, display_names); }
Result<void> decode(const Node& node, Settings& out)
{
    auto r = TRY(ObjectReader::open(node, "Settings"));
    TRY(r.field("display", out.display));
    TRY(r.field("layouts", out.layouts));
    return {};
}
} // namespace toolbar

namespace viewer_presentation {
Result<void> decode(const Node& node, Presentation& out) { return json::decode_enum(node, out, viewer_names); }
} // namespace viewer_presentation

namespace vscode_theme {
// path and root are mandatory, so a theme entry without either one is an error; to_json
// accordingly writes both whenever a theme is set.
Result<void> decode(const Node& node, ThemeSource& out)
{
    auto r = TRY(ObjectReader::open(node, "ThemeSource"));
    TRY(r.required("path", out.path));
    TRY(r.required("root", out.root));
    TRY(r.field("label", out.label));
    TRY(r.field("mode", out.mode));
    return {};
}
} // namespace vscode_theme

namespace remote {
Result<void> decode(const Node& node, Protocol& out) { return json::decode_enum(node, out, protocol_names); }

// The switch has no default, which lets the compiler warn about a protocol added without a title.
// The empty string is returned only for a value outside the enum.
const char* protocol_title(Protocol protocol)
{
    switch (protocol) {
    case Protocol::Ftp:
        return "FTP / FTPS";
    case Protocol::Webdav:
        return "WebDAV";
    case Protocol::Smb:
        return "SMB";
    case Protocol::S3:
        return "S3";
    }
    return "";
}
// The keys mix styles, with awsProfile and credentialId in camel case, and must stay the same as
// those to_json writes for each connection.
Result<void> decode(const Node& node, Profile& out)
{
    auto r = TRY(ObjectReader::open(node, "Profile"));
    TRY(r.required("protocol", out.protocol));
    TRY(r.required("name", out.name));
    TRY(r.field("endpoint", out.endpoint));
    TRY(r.field("root", out.root));
    TRY(r.field("user", out.user));
    TRY(r.field("share", out.share));
    TRY(r.field("region", out.region));
    TRY(r.field("awsProfile", out.aws_profile));
    TRY(r.field("credentialId", out.credential_id));
    return {};
}
} // namespace remote

namespace updates {
Result<void> decode(const Node& node, Decision& out) { return json::decode_enum(node, out, decision_names); }
Result<void> decode(const Node& node, Policy& out)
{
    auto r = TRY(ObjectReader::open(node, "Policy"));
    TRY(r.field("automatic", out.automatic));
    TRY(r.field("runtime", out.runtime));
    return {};
}
Result<void> decode(const Node& node, Preferences& out)
{
    auto r = TRY(ObjectReader::open(node, "Preferences"));
    TRY(r.field("check", out.check));
    TRY(r.field("automatic", out.automatic));
    TRY(r.field("interval_hours", out.interval_hours));
    TRY(r.field("extensions", out.extensions));
    return {};
}
// An id without an entry gets a default Policy, so callers need no separate case for extensions
// nobody has configured.
Policy extension_update_policy(const Preferences& preferences, const std::string& id)
{
    auto found = preferences.extensions.find(id);
    return found == preferences.extensions.end() ? Policy {} : found->second;
}

// The general switch wins when it is off, even over an extension's own "on". Next comes the
// extension's own choice, and only without one does the origin decide: with the switch on and no
// choice, an extension from a VSIX file gives false and any other gives true.
bool automatic_updates_enabled(const Preferences& preferences, const std::string& id, bool from_vsix_file)
{
    if (!preferences.automatic)
        return false;
    if (auto own = extension_update_policy(preferences, id).automatic)
        return *own;
    return !from_vsix_file;
}

} // namespace updates

Result<void> decode(const Node& node, Presentation& out) { return json::decode_enum(node, out, presentation_names); }
json::Value to_json(Presentation presentation) { return name_of(presentation, presentation_names); }

Result<void> decode(const Node& node, TrustUsage& out)
{
    auto r = TRY(ObjectReader::open(node, "TrustUsage"));
    TRY(r.field("last_used", out.last_used));
    TRY(r.field("follow_definitions", out.follow_definitions));
    TRY(r.field("added_from", out.added_from));
    return {};
}

Result<void> decode(const Node& node, VSCodeSettings& out)
{
    auto r = TRY(ObjectReader::open(node, "VSCodeSettings"));
    TRY(r.field("node", out.node));
    TRY(r.field("updates", out.updates));
    TRY(r.field("node_mirror", out.node_mirror));
    TRY(r.field("locale", out.locale));
    TRY(r.field("enabled", out.enabled));
    // Free-form content: only the outer shape is checked, and the members are kept as JSON because
    // their keys are not known here.
    if (const Node* configuration = TRY(r.find("configuration"))) {
        if (!configuration->is_object())
            return base::fail(json::invalid_type(*configuration, "a map"));
        out.configuration = json::to_value(*configuration);
    }
    if (const Node* workspaces = TRY(r.find("workspaces"))) {
        if (!workspaces->is_object())
            return base::fail(json::invalid_type(*workspaces, "a map"));
        // Collected separately and moved in at the end, so a bad entry leaves out.workspaces as it
        // was, and a good document replaces the whole map instead of adding to it.
        std::map<std::string, Value> entries;
        for (const json::Member& member : workspaces->members) {
            if (!member.value.is_object())
                return base::fail(json::invalid_type(member.value, "a map"));
            // If a key occurs twice, the later one replaces the earlier.
            entries.insert_or_assign(member.key, json::to_value(member.value));
        }
        out.workspaces = std::move(entries);
    }
    return {};
}

namespace {

// Null is accepted because to_json writes null while no pair is set; the two together let an unset
// value survive a save and a load.
Result<void> decode_presentations(const Node& node, std::optional<std::array<Presentation, 2>>& out)
{
    if (node.is_null()) {
        out.reset();
        return {};
    }
    if (node.kind != Node::Kind::Array)
        return base::fail(json::invalid_type(node, "a tuple of size 2"));
    if (node.items.size() != 2)
        return base::fail(
            json::error_at(node.at, fmt::format("invalid length {}, expected a tuple of size 2", node.items.size())));
    // Both halves are decoded into a local pair first, so `out` does not end up with one new and
    // one old presentation when the second is invalid.
    std::array<Presentation, 2> pair {};
    TRY(decode(node.items[0], pair[0]));
    TRY(decode(node.items[1], pair[1]));
    out = pair;
    return {};
}

// Stops at the first field that fails, leaving the earlier ones already written to `out`.
// deserialize drops that half-filled value and returns the error.
Result<void> decode_settings(const Node& node, Settings& out)
{
    auto r = TRY(ObjectReader::open(node, "Settings"));
    TRY(r.field("toolbar", out.toolbar));
    TRY(r.field("theme", out.theme));
    TRY(r.field("color_theme", out.color_theme));
    TRY(r.field("icon_theme", out.icon_theme));
    TRY(r.field("icon_theme_id", out.icon_theme_id));
    TRY(r.field("show_hidden", out.show_hidden));
    TRY(r.field("brief", out.brief));
    if (const Node* presentations = TRY(r.find("presentations")))
        TRY(decode_presentations(*presentations, out.presentations));
    TRY(r.field("viewer_presentations", out.viewer_presentations));
    TRY(r.field("ui_font_family", out.ui_font_family));
    TRY(r.field("font_size", out.font_size));
    TRY(r.field("left", out.left));
    TRY(r.field("right", out.right));
    TRY(r.field("left_active", out.left_active));
    TRY(r.field("right_active", out.right_active));
    TRY(r.field("active_pane", out.active_pane));
    TRY(r.field("panel_split", out.panel_split));
    TRY(r.field("terminal_height", out.terminal_height));
    TRY(r.field("archive_password_cache_minutes", out.archive_password_cache_minutes));
    TRY(r.field("confirm_run_programs", out.confirm_run_programs));
    TRY(r.field("trusted_folders", out.trusted_folders));
    TRY(r.field("trust_usage", out.trust_usage));
    // Two spellings of the key are passed here, while to_json writes only pathAliases.
    TRY(r.field("pathAliases", out.path_aliases, "path_aliases"));
    TRY(r.field("remote_connections", out.remote_connections));
    TRY(r.field("vscode", out.vscode));
    return {};
}

Value trust_usage_json(const TrustUsage& usage)
{
    Value v = Value::object();
    v["last_used"] = usage.last_used;
    v["follow_definitions"] = usage.follow_definitions;
    if (usage.added_from)
        v["added_from"] = json::encode_path(*usage.added_from);
    return v;
}

// Unset optionals are not all written alike: node and node_mirror go through encode_optional and
// keep their key, while an unset locale and an empty workspace map are left out.
Value vscode_json(const VSCodeSettings& vs)
{
    Value v = Value::object();
    v["node"] = json::encode_optional(vs.node);
    Value updates = Value::object();
    updates["check"] = vs.updates.check;
    updates["automatic"] = vs.updates.automatic;
    updates["interval_hours"] = vs.updates.interval_hours;
    updates["extensions"] = map_to_json(vs.updates.extensions, [](const updates::Policy& p) {
        Value policy = Value::object();
        policy["automatic"] = json::encode_optional(p.automatic);
        policy["runtime"] = name_of(p.runtime, decision_names);
        return policy;
    });
    v["updates"] = std::move(updates);
    v["node_mirror"] = json::encode_optional(vs.node_mirror);
    if (vs.locale)
        v["locale"] = *vs.locale;
    v["enabled"] = vs.enabled;
    v["configuration"] = vs.configuration;
    if (!vs.workspaces.empty())
        v["workspaces"] = map_to_json(vs.workspaces, [](const Value& c) { return c; });
    return v;
}

} // namespace

// Compares the cheap members first. The JSON values go through json::equal, both for the
// configuration and for each workspace.
bool VSCodeSettings::operator==(const VSCodeSettings& other) const
{
    if (!(node == other.node && updates == other.updates && node_mirror == other.node_mirror
          && locale == other.locale && enabled == other.enabled && json::equal(configuration, other.configuration)
          && workspaces.size() == other.workspaces.size()))
        return false;
    // Looking only from this map into the other is enough because the sizes were found equal
    // above; without that test, extra entries in `other` would go unnoticed.
    for (const auto& [key, value] : workspaces) {
        auto it = other.workspaces.find(key);
        if (it == other.workspaces.end() || !json::equal(value, it->second))
            return false;
    }
    return true;
}

// Tries HOME, then the user's entry in the password database, then "/". An empty HOME counts as
// unset, so the result is not an empty path. getpwuid returns storage that a later call may
// overwrite, which is why the folder is copied into a path before returning.
fs::path default_home_folder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

Settings Settings::defaults() { return defaults(default_home_folder()); }

// Each pane starts with one location, the home folder. Passing `home` in gives a result that does
// not depend on the environment.
Settings Settings::defaults(const fs::path& home)
{
    Settings s;
    s.left.push_back(locations::SavedLocation::local_path(home.native()));
    s.right.push_back(locations::SavedLocation::local_path(home.native()));
    return s;
}

Result<Settings> Settings::deserialize(std::string_view text) { return deserialize(text, default_home_folder()); }

Result<Settings> Settings::deserialize(std::string_view text, const fs::path& home)
{
    auto node = TRY(json::parse_document(text));
    // The document is decoded over complete defaults, which is why both panes have a location
    // before the first field is read.
    Settings s = defaults(home);
    TRY(decode_settings(node, s));
    return s;
}

// Every key written here needs its counterpart in decode_settings or in the decoder of the nested
// type. Some unset or empty members are left out entirely, others are written as null, and both
// forms have to stay readable.
Value Settings::to_json() const
{
    Value v = Value::object();
    Value tb = Value::object();
    tb["display"] = name_of(toolbar.display, display_names);
    tb["layouts"] = map_to_json(toolbar.layouts, [](const std::vector<std::string>& items) { return Value(items); });
    v["toolbar"] = std::move(tb);
    v["theme"] = theme;
    if (color_theme) {
        Value t = Value::object();
        t["path"] = json::encode_path(color_theme->path);
        t["root"] = json::encode_path(color_theme->root);
        t["label"] = json::encode_optional(color_theme->label);
        t["mode"] = json::encode_optional(color_theme->mode);
        v["color_theme"] = std::move(t);
    }
    v["icon_theme"] = json::encode_optional(icon_theme);
    if (icon_theme_id)
        v["icon_theme_id"] = *icon_theme_id;
    v["show_hidden"] = show_hidden;
    v["brief"] = brief;
    // The settings:: qualifier is needed: inside this member function a plain to_json would find
    // the member itself and hide the free function for Presentation.
    if (presentations)
        v["presentations"] = Value::array({ settings::to_json((*presentations)[0]), settings::to_json((*presentations)[1]) });
    else
        v["presentations"] = nullptr;
    if (!viewer_presentations.empty())
        v["viewer_presentations"] = map_to_json(
            viewer_presentations, [](viewer_presentation::Presentation p) { return name_of(p, viewer_names); });
    if (ui_font_family)
        v["ui_font_family"] = *ui_font_family;
    v["font_size"] = json::from_f32(font_size);
    // The lambda has the same name as the namespace used in it. That works because a name before
    // :: is looked up only among namespaces, classes and enums, so locations::encode still finds
    // the namespace.
    auto locations = [](const std::vector<locations::SavedLocation>& list) {
        Value out = Value::array();
        for (const locations::SavedLocation& l : list)
            out.push_back(locations::encode(l));
        return out;
    };
    v["left"] = locations(left);
    v["right"] = locations(right);
    v["left_active"] = left_active;
    v["right_active"] = right_active;
    v["active_pane"] = active_pane;
    v["panel_split"] = json::from_f32(panel_split);
    v["terminal_height"] = json::from_f32(terminal_height);
    v["archive_password_cache_minutes"] = archive_password_cache_minutes;
    v["confirm_run_programs"] = confirm_run_programs;
    // The order of the folders is part of the data: normalize_trust keeps the most recently used
    // one last, so the list must be written as it stands.
    if (!trusted_folders.empty()) {
        Value folders = Value::array();
        for (const fs::path& f : trusted_folders)
            folders.push_back(json::encode_path(f));
        v["trusted_folders"] = std::move(folders);
    }
    if (!trust_usage.empty())
        v["trust_usage"] = map_to_json(trust_usage, trust_usage_json);
    if (!path_aliases.empty())
        v["pathAliases"] = map_to_json(path_aliases, [](const std::string& s) { return Value(s); });
    if (!remote_connections.empty()) {
        Value list = Value::array();
        for (const remote::Profile& p : remote_connections) {
            Value c = Value::object();
            c["protocol"] = name_of(p.protocol, protocol_names);
            c["name"] = p.name;
            c["endpoint"] = p.endpoint;
            c["root"] = p.root;
            c["user"] = p.user;
            c["share"] = p.share;
            c["region"] = p.region;
            c["awsProfile"] = p.aws_profile;
            // Written only when set, so a connection without a stored credential has no such key.
            if (p.credential_id)
                c["credentialId"] = *p.credential_id;
            list.push_back(std::move(c));
        }
        v["remote_connections"] = std::move(list);
    }
    v["vscode"] = vscode_json(vscode);
    return v;
}

Result<std::string> Settings::serialize() const { return json::write(to_json()); }

// Brings values read from a file back into their allowed ranges: a font size of 40 becomes 24, one
// of 3 becomes 10. deserialize accepts such numbers as they are, so call this before using them
// for layout.
void Settings::repair()
{
    font_size = std::min(std::max(font_size, 10.0f), 24.0f);
    panel_split = std::min(std::max(panel_split, 0.0f), 1.0f);
    terminal_height = std::min(std::max(terminal_height, 100.0f), 700.0f);
    // There are two panes, so any index other than 0 means the second.
    if (active_pane != 0)
        active_pane = 1;
    // Fills the pair by the same rule pane_presentation falls back on, so the panes look the same
    // before and after. Once this has run, `presentations` is set.
    if (!presentations) {
        Presentation p = brief ? Presentation::Brief : Presentation::Details;
        presentations = std::array { p, p };
    }
}

namespace {

// Whether `folder` (absolute) holds `path`, comparing whole components.
std::optional<std::size_t> containing_depth(const fs::path& folder, const fs::path& path)
{
    const std::string& f = folder.native();
    // An empty folder has no components, so without this test the loop would end at once and
    // report that it contains every path. Relative folders contain nothing.
    if (f.empty() || f.front() != '/')
        return std::nullopt;
    // Compares text components without resolving links or "..". Folder "/home/a" holds "/home/a/x"
    // at depth 3, counting "/", "home" and "a", but not "/home/ab", which a plain prefix test
    // would accept.
    auto fi = folder.begin();
    auto pi = path.begin();
    std::size_t depth = 0;
    for (; fi != folder.end(); ++fi) {
        if (fi->empty())
            continue; // a trailing separator
        // Empty components in the path are skipped too, so a trailing separator on either side
        // does not affect the match.
        while (pi != path.end() && pi->empty())
            ++pi;
        if (pi == path.end() || *fi != *pi)
            return std::nullopt;
        ++pi;
        ++depth;
    }
    return depth;
}

} // namespace

// Returns the first match in list order, not the deepest one. The pointer leads into the caller's
// folders and is valid only as long as they are.
const fs::path* find_containing_folder(std::span<const fs::path> folders, const fs::path& path)
{
    for (const fs::path& folder : folders)
        if (containing_depth(folder, path))
            return &folder;
    return nullptr;
}

bool path_in_folder_list(std::span<const fs::path> folders, const fs::path& path)
{
    // Trust goes by where the path really leads: a link inside a trusted folder to a folder
    // someone else controls is not trusted, and a link to a trusted folder is.
    std::error_code ec;
    // canonical fails for a path that does not exist, which therefore counts as not trusted. Only
    // `path` is resolved here: the folders are compared as stored, so they need to be in canonical
    // form already.
    fs::path canonical = fs::canonical(path, ec);
    if (ec)
        return false;
    return base::utf8::is_valid(canonical.native()) && find_containing_folder(folders, canonical) != nullptr;
}

// Gives a folder in the form path_in_folder_list compares against. A missing path, one that is not
// a directory and one whose name is not valid UTF-8 all give none. The error code is passed to
// both file system calls so that they report failure instead of throwing.
std::optional<fs::path> canonical_folder(const fs::path& path)
{
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    if (ec || !base::utf8::is_valid(canonical.native()) || !fs::is_directory(canonical, ec))
        return std::nullopt;
    return canonical;
}

// Removes duplicates, expires old entries, records the folders just used, enforces the maximum and
// returns whether anything changed, so that a caller can tell if saving is needed. The list runs
// from least to most recently used. Expiry comes before `used_paths` is looked at, so using an
// expired folder does not bring it back.
bool Settings::normalize_trust(std::uint64_t now, std::span<const fs::path> used_paths)
{
    const auto folders_before = trusted_folders;
    const auto usage_before = trust_usage;

    // Compares the raw text because trust_usage is keyed by it; fs::path's own equality would
    // treat "/a//b" and "/a/b" as one. The first occurrence keeps its place.
    std::vector<fs::path> unique;
    for (const fs::path& f : trusted_folders)
        if (std::find_if(unique.begin(), unique.end(), [&](const fs::path& u) { return u.native() == f.native(); })
            == unique.end())
            unique.push_back(f);
    trusted_folders = std::move(unique);

    // A folder without a usage record starts its period now; with a last use of 0 it would look
    // long unused and be dropped right below. try_emplace leaves existing records alone.
    for (const fs::path& f : trusted_folders)
        trust_usage.try_emplace(f.native(), TrustUsage { now, false, std::nullopt });

    std::erase_if(trusted_folders, [&](const fs::path& f) {
        std::uint64_t last = trust_usage[f.native()].last_used;
        // If the clock was set back, `last` lies in the future and the unsigned subtraction would
        // wrap to a huge age, expiring the folder. It counts as just used instead.
        std::uint64_t elapsed = last > now ? 0 : now - last;
        return elapsed >= trust_expiry_seconds;
    });

    // Only the deepest folder holding a used path is credited: for "/a/b/c", the entry "/a/b" at
    // depth 3 beats "/a" at depth 2, and "/a" goes on ageing. On equal depth the later entry wins.
    for (const fs::path& used : used_paths) {
        std::optional<std::size_t> winner;
        std::size_t best = 0;
        for (std::size_t i = 0; i < trusted_folders.size(); ++i) {
            auto depth = containing_depth(trusted_folders[i], used);
            if (depth && (!winner || *depth >= best)) {
                winner = i;
                best = *depth;
            }
        }
        if (!winner)
            continue;
        // A copy, because erase_if below shifts the elements and a reference into the list would
        // then name another folder or none.
        fs::path folder = trusted_folders[*winner];
        TrustUsage& usage = trust_usage[folder.native()];
        // A folder that is not yet last moves to the end and always gets a new time, since the
        // list changes anyway.
        if (*winner + 1 != trusted_folders.size()) {
            std::erase_if(trusted_folders, [&](const fs::path& f) { return f.native() == folder.native(); });
            trusted_folders.push_back(folder);
            usage.last_used = now;
        } else if (now > usage.last_used && now - usage.last_used > trust_refresh_seconds) {
            // Here the folder is already last, so its time is renewed only after
            // trust_refresh_seconds. Repeated use of one folder then does not report a change on
            // each call.
            usage.last_used = now;
        }
    }

    // Drops from the front, where the least recently used folders are: with two too many, the
    // first two go.
    if (trusted_folders.size() > max_trusted_folders)
        trusted_folders.erase(trusted_folders.begin(),
                              trusted_folders.begin() + static_cast<std::ptrdiff_t>(trusted_folders.size() - max_trusted_folders));

    // Runs after the maximum is applied, so folders dropped by any step above lose their record
    // too. If such a folder is added again later, it starts with a new one.
    std::erase_if(trust_usage, [&](const auto& entry) {
        return std::none_of(trusted_folders.begin(), trusted_folders.end(),
                            [&](const fs::path& f) { return f.native() == entry.first; });
    });

    // Compares text for text and in order, so merely moving a folder to the end counts as a
    // change.
    auto same_texts = [](const std::vector<fs::path>& a, const std::vector<fs::path>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [](const fs::path& x, const fs::path& y) { return x.native() == y.native(); });
    };
    return !same_texts(trusted_folders, folders_before) || trust_usage != usage_before;
}

Presentation pane_presentation(const std::optional<std::array<Presentation, 2>>& presentations, bool brief,
                               std::size_t pane)
{
    // Stops the program, because indexing the array of two with a larger number would be undefined
    // behaviour.
    if (pane > 1)
        base::fatal("pane_presentation takes pane 0 or 1");
    if (presentations)
        return (*presentations)[pane];
    return brief ? Presentation::Brief : Presentation::Details;
}

// A clock set before 1970 gives 0, since a negative count converted to unsigned would become an
// enormous time.
std::uint64_t unix_now()
{
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

} // namespace app::settings
