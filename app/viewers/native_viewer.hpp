// Native viewers: views of a file drawn by a provider program that an installed extension
// ships in its signed native package. The extension's manifest registers a label and file
// extensions under "contributes" → "ostrelViewer"; every page, table, sample or cell edit of a
// view is one run of the provider: "--ostrel-view-v1" and the file's path on its command line,
// the request as JSON on its standard input, the reply as JSON on its standard output, both
// outputs captured in files and bounded in time and size.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/archives/unlock.hpp"
#include "app/panels/model.hpp"
#include "app/projection/native_package.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace app::viewers {

struct NativeViewerRegistration {
    std::string extension_id;            // "publisher.name"
    std::filesystem::path extension_folder; // the installed extension's files (its package.json)
    std::string label;
    bool operator==(const NativeViewerRegistration&) const = default;
};

// One installed extension as the registrations read it.
struct InstalledManifest {
    std::filesystem::path folder;
    base::json::Value manifest;
};

// Lower-case file extension → registration; the first extension to name a file extension keeps it.
std::map<std::string, NativeViewerRegistration> native_viewer_registrations(const std::vector<InstalledManifest>& installed);
// The registration for a file name (its extension, lower-cased), when one is there and
// `allowed` lets the extension run.
std::optional<NativeViewerRegistration> native_viewer_for_name(const std::map<std::string, NativeViewerRegistration>& registrations,
                                                               std::string_view file_name,
                                                               const std::function<bool(const std::string& extension_id)>& allowed);

// Finds the verified provider executable of a registration.
using NativeProviderLookup = std::function<base::Result<std::filesystem::path>(const NativeViewerRegistration&)>;
// The installed extension's signed native package, verified and installed in the native cache.
NativeProviderLookup signed_native_provider(projection::InstalledExtensions installed, projection::NativeTrust trust);

struct NativeViewerLimits {
    std::chrono::seconds time { 45 };           // whole seconds, checked every poll
    std::uint64_t output_bytes { 64ull << 20 };
    std::uint64_t error_bytes { 64 * 1024 };
    std::uint64_t copy_bytes { 256ull << 20 };  // a file that is not local is copied for the provider
    std::chrono::milliseconds poll { 20 };
};

struct NativeViewerJob {
    NativeViewerRegistration registration;
    panels::PanelLocation location;
    base::json::Value request; // {"page", "table", "sample", "edit"}
    const archives::FileSystemContext* context { nullptr }; // lives as long as the program
    NativeProviderLookup provider;
    NativeViewerLimits limits {};
};

struct NativeViewerResult {
    base::json::Value reply;        // with "png" set to null
    std::optional<std::string> png; // the decoded image bytes, when the reply carried them
};

// One run of the provider, on a background thread; it blocks until the provider has ended or
// a limit has stopped it.
base::Result<NativeViewerResult> run_native_viewer(const NativeViewerJob& job);

// The environment a provider runs with: only these variables of ours (PATH, HOME, LANG,
// DISPLAY, WAYLAND_DISPLAY, XDG_*), every other one removed.
std::map<std::string, std::optional<std::string>> provider_environment();

// "exit status: 2", "signal: 9 (SIGKILL)".
std::string exit_status_text(int code, int signal);

} // namespace app::viewers
