// The window's state as the extension hosts mirror it, without UI: when the next push may
// run (at most every 40 ms), the window state's "active" rule (focused, and the last input
// less than a minute old, a focus gain counting as input), and the messages built from
// plain values. The window compares each message with what a host was last sent.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/time.hpp"

namespace app::hosts {

struct HostExtension;

inline constexpr std::chrono::milliseconds host_push_interval { 40 };
inline constexpr std::chrono::seconds host_active_input { 60 };

class HostPushClock {
public:
    // Whether a push runs now (none within 40 ms of the previous one); `focused` is the
    // window's keyboard focus, whose gain counts as input.
    bool begin(base::Instant now, bool focused);
    // The later of the window's own last input and the last focus gain.
    std::optional<base::Instant> last_input(std::optional<base::Instant> window_input) const;
    // The earliest time of the next push; none before the first.
    std::optional<base::Instant> next() const { return m_next; }

private:
    std::optional<base::Instant> m_next;
    std::optional<base::Instant> m_focus_gained;
    bool m_was_focused { false };
};

// {"kind": "environment", "values": {"ostrel.shell", "ostrel.extensionLogLevel"}}: each the
// key's value in the user's settings, or null.
base::json::Value environment_message(const base::json::Value& settings);

// 1 light, 2 dark, 3 high-contrast dark, 4 high-contrast light.
int theme_kind(bool dark, bool high_contrast);

base::json::Value window_state_message(bool focused, std::optional<base::Instant> last_input, base::Instant now,
                                       bool dark, bool high_contrast, const std::string& theme);

// {"kind": "folders", "root", "folders" (the stored list or null), "grants"}.
base::json::Value folders_message(const std::filesystem::path& root, base::json::Value folders,
                                  std::span<const std::filesystem::path> grants);

// `set` grown by every extension whose dependencies (lower case, by extension) name a member,
// until it stops growing.
std::set<std::string> with_dependents(std::set<std::string> set, const std::map<std::string, std::vector<std::string>>& dependencies);

// The extensions an untrusted workspace may not run: those with code that do not declare
// untrusted support, and, transitively, every extension that depends on one of them.
std::set<std::string> untrusted_restricted(const std::vector<HostExtension>& extensions);

// One extension as the hosts' registry lists it, and whether it needs a trusted workspace.
struct RegistryEntry {
    base::json::Value entry; // {id, root, packageJSON}
    bool workspace { false };
};

// {"kind": "registry", "entries"}: the flagged entries only for a trusted host with a root.
base::json::Value registry_message(std::span<const RegistryEntry> entries, bool trusted, bool has_root);

// What decides which documents a host sees in full.
struct HostOutlook {
    bool trusted { false };
    std::optional<std::filesystem::path> root {};
    std::optional<std::string> bound_uri {}; // a language session bound to one document
};

struct HostDocumentFacts {
    std::optional<std::string> uri {};
    std::optional<std::filesystem::path> local_path {};
    bool own_identity { false }; // untitled, made by a host
    bool shown_by_host { false };
    // The editor's language set-up found a folder that must be trusted first (the file's
    // workspace folder, say, while only a folder inside it is trusted).
    bool untrusted_folder { false };
};

// A document counts as trusted when its editor has no untrusted folder and a host made it or
// its local file lies in a trusted folder. A trusted host sees trusted documents; an
// untrusted one sees the untrusted local files under its root; a bound session its own
// document; any host what it showed itself.
bool host_may_see(const HostOutlook& host, const HostDocumentFacts& document, std::span<const std::filesystem::path> trusted_folders);

} // namespace app::hosts
