// The window's native viewers: registrations read from the installed extensions' manifests
// ("<profile>/extensions/<name>/extension/package.json"), the provider of each found in its
// signed native package, and the tab that shows a file through one.
#include "app/window/archives.hpp"
#include "app/window/ostrel.hpp"
#include "app/window/viewers.hpp"
#include "base/fs.hpp"
#include "app/settings/model.hpp"

namespace app::window {

namespace fs = std::filesystem;

namespace {

// Reads one extension's identity from its manifest. A file that is missing, does not parse or
// holds no object gives no record, whereas a missing field still gives one, with that field empty.
std::optional<projection::InstalledExtensionRecord> installed_record(const fs::path& extension_folder)
{
    fs::path package = extension_folder / "extension";
    auto text = base::read_file(package / "package.json");
    auto manifest = text ? base::json::parse(*text) : base::fail("");
    if (!manifest || !manifest->is_object())
        return std::nullopt;
    // A field of another type counts as missing: `"version": 2` reads as an empty string, where
    // `get` on a number would fail.
    auto field = [&](const char* name) {
        auto found = manifest->find(name);
        return found != manifest->end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    return projection::InstalledExtensionRecord { package, field("publisher"), field("name"), field("version") };
}

void scan(NativeViewers& native, const fs::path& extensions)
{
    // Set before anything is read, so a missing or empty folder is not searched again at each
    // lookup. Extensions installed after this pass are not seen through the same `NativeViewers`.
    native.scanned = true;
    native.extensions_folder = extensions;
    std::vector<fs::path> folders;
    std::error_code error;
    // The error code form does not throw: a missing folder leaves the list empty, and an error
    // midway ends the loop with the folders found so far.
    for (fs::directory_iterator it(extensions, error); !error && it != fs::directory_iterator(); it.increment(error))
        folders.push_back(it->path());
    // In name order, so which extension keeps a file extension does not depend on the disk.
    std::sort(folders.begin(), folders.end());
    std::vector<viewers::InstalledManifest> manifests;
    // One manifest that cannot be read or parsed drops out alone, and the other extensions keep
    // their viewers.
    for (const fs::path& folder : folders)
        if (auto text = base::read_file(folder / "extension/package.json"))
            if (auto manifest = base::json::parse(*text))
                manifests.push_back({ folder / "extension", std::move(*manifest) });
    native.registrations = viewers::native_viewer_registrations(manifests);
}

} // namespace

std::optional<viewers::NativeViewerRegistration> native_viewer_for(Ostrel& ostrel, const fs::path& path)
{
    NativeViewers& native = *ostrel.viewers.native;
    // The first lookup pays for the scan. The folder sits beside the settings file:
    // `/p/settings.json` leads to `/p/extensions`.
    if (!native.scanned)
        scan(native, ostrel.workspace.borrow()->settings_path().parent_path() / "extensions");
    return viewers::native_viewer_for_name(native.registrations, path.filename().string(), {});
}

void open_native_viewer(Ostrel& ostrel, std::size_t pane, fs::path path, viewers::NativeViewerRegistration registration,
                        gui::Window& window, gui::Context<Ostrel>& cx, std::optional<std::uint64_t> replace)
{
    // The callbacks below outlive this call, so each holds the shared state through its own
    // pointer rather than through `ostrel`.
    std::shared_ptr<NativeViewers> native = ostrel.viewers.native;
    // Refreshed at each opening. The callbacks read the list from the shared object, so viewers
    // that are already open go by the new list as well.
    native->trusted_folders = ostrel.settings.settings.trusted_folders;
    viewers::NativeViewerHost host;
    // A location without a file name is looked up under an empty name, so the callback needs no
    // case of its own for it.
    host.registration_for = [native](const panels::PanelLocation& location) {
        return viewers::native_viewer_for_name(native->registrations, location.file_name().value_or(""), {});
    };
    host.trusted = [native](const fs::path& file) { return settings::path_in_folder_list(native->trusted_folders, file); };
    // The provider lookup is put together anew on each call from `installed_record`, which reads
    // the manifest from disk, and not from the manifests kept by the scan.
    host.provider = [native](const viewers::NativeViewerRegistration& r) {
        projection::InstalledExtensions installed { installed_record, {} };
        return viewers::signed_native_provider(installed, native->trust)(r);
    };
    // A plain pointer is enough here, because the context is a function's static object and lives
    // until the program ends.
    host.context = &window_archive_context();
    auto view = cx.app().new_entity<viewers::NativeView>([&](gui::Context<viewers::NativeView>& c) {
        // `path` is copied here because it is still needed for the tab, which takes it by move
        // below.
        return viewers::NativeView(std::move(registration), panels::PanelLocation::local(path), std::move(host), c);
    });
    open_viewer_entity(ostrel, pane, std::move(path), ViewerTab { std::move(view), viewers::Presentation::Extension }, window, cx, replace);
}

} // namespace app::window
