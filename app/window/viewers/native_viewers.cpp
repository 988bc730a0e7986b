// The window's native viewers: registrations read from the installed extensions' manifests
// ("<profile>/extensions/<name>/extension/package.json"), the provider of each found in its
// signed native package, and the tab that shows a file through one.
#include <cstdlib>

#include "app/settings/model.hpp"
#include "app/settings/policy_checks.hpp"
#include "app/settings/policy_store.hpp"
#include "app/window/operations/archives.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/state/workspace.hpp"
#include "app/window/core/window_settings.hpp"
#include "app/window/viewers/viewers.hpp"
#include "base/fs.hpp"

namespace app::window {

namespace fs = std::filesystem;

namespace {

std::optional<projection::InstalledExtensionRecord> installed_record(const fs::path& extension_folder)
{
    fs::path package = extension_folder / "extension";
    auto text = base::read_file(package / "package.json");
    auto manifest = text ? base::json::parse(*text) : base::fail("");
    if (!manifest || !manifest->is_object())
        return std::nullopt;
    auto field = [&](const char* name) {
        auto found = manifest->find(name);
        return found != manifest->end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    return projection::InstalledExtensionRecord { package, field("publisher"), field("name"), field("version") };
}

void scan(NativeViewers& native, const fs::path& extensions)
{
    native.scanned = true;
    native.extensions_folder = extensions;
    std::vector<fs::path> folders;
    std::error_code error;
    for (fs::directory_iterator it(extensions, error); !error && it != fs::directory_iterator(); it.increment(error))
        folders.push_back(it->path());
    // In name order, so which extension keeps a file extension does not depend on the disk.
    std::sort(folders.begin(), folders.end());
    std::vector<viewers::InstalledManifest> manifests;
    for (const fs::path& folder : folders)
        if (auto text = base::read_file(folder / "extension/package.json"))
            if (auto manifest = base::json::parse(*text))
                manifests.push_back({ folder / "extension", std::move(*manifest) });
    native.registrations = viewers::native_viewer_registrations(manifests);
    native.versions.clear();
    for (const auto& [key, registration] : native.registrations)
        if (auto record = installed_record(registration.extension_folder.parent_path()))
            native.versions[registration.extension_id] = record->version;
}

// Whether the extension policy (the machine's rules, else `extensions.allowed`) lets the
// extension's installed version run.
std::function<bool(const std::string&)> policy_allows(std::shared_ptr<NativeViewers> native)
{
    return [native](const std::string& id) {
        auto dot = id.find('.');
        auto version = native->versions.find(id);
        settings::PolicySubject subject { id.substr(0, dot), dot == std::string::npos ? std::string() : id.substr(dot + 1),
            version == native->versions.end() ? std::string() : version->second };
        return settings::check_extension(*settings::current_extension_policy(), subject).has_value();
    };
}

NativeViewers& scanned(Ostrel& ostrel)
{
    NativeViewers& native = *ostrel.viewers.native;
    if (!native.scanned)
        scan(native, ostrel.workspace.borrow()->settings_path().parent_path() / "extensions");
    return native;
}

} // namespace

projection::NativeTrust native_package_trust()
{
    if (const char* key = std::getenv("OSTREL_TEST_PUBLISHER_KEY"); key && *key)
        if (auto pem = base::read_file(key))
            return projection::NativeTrust { *pem, projection::built_in_trust().context };
    return projection::built_in_trust();
}

std::optional<viewers::NativeViewerRegistration> native_viewer_for(Ostrel& ostrel, const fs::path& path)
{
    NativeViewers& native = scanned(ostrel);
    return viewers::native_viewer_for_name(native.registrations, path.filename().string(), policy_allows(ostrel.viewers.native));
}

std::optional<viewers::NativeViewerRegistration> native_viewer_for_member(Ostrel& ostrel, const panels::PanelLocation& member)
{
    NativeViewers& native = scanned(ostrel);
    return viewers::native_viewer_for_name(native.registrations, member.file_name().value_or(""), policy_allows(ostrel.viewers.native));
}

void open_native_viewer(Ostrel& ostrel, std::size_t pane, panels::PanelLocation location, viewers::NativeViewerRegistration registration,
                        gui::Window& window, gui::Context<Ostrel>& cx, std::optional<std::uint64_t> replace)
{
    std::shared_ptr<NativeViewers> native = ostrel.viewers.native;
    native->trusted_folders = ostrel.settings.settings.trusted_folders;
    viewers::NativeViewerHost host;
    // Asked again at every run: a viewer whose extension the policy stops allowing stops answering.
    host.registration_for = [native, allowed = policy_allows(native)](const panels::PanelLocation& location) {
        return viewers::native_viewer_for_name(native->registrations, location.file_name().value_or(""), allowed);
    };
    host.trusted = [native](const fs::path& file) { return settings::path_in_folder_list(native->trusted_folders, file); };
    host.provider = [native](const viewers::NativeViewerRegistration& r) {
        projection::InstalledExtensions installed { installed_record, {} };
        return viewers::signed_native_provider(installed, native->trust)(r);
    };
    host.context = &window_archive_context();
    auto local = location.local_path();
    fs::path shown = local ? *local : fs::path(location.to_display_string());
    std::optional<panels::PanelLocation> member;
    if (!local)
        member = location;
    auto view = cx.app().new_entity<viewers::NativeView>([&](gui::Context<viewers::NativeView>& c) {
        return viewers::NativeView(std::move(registration), std::move(location), std::move(host), c);
    });
    std::uint64_t tab = open_viewer_entity(ostrel, pane, std::move(shown), ViewerTab { std::move(view), viewers::Presentation::Extension },
                                           window, cx, replace);
    // A member's tab is saved as the member, which opens again read-only.
    if (member)
        if (auto index = ostrel.panes.panes[pane].index_of(tab))
            ostrel.panes.panes[pane].tabs[*index].saved = state::FileTab { panels::to_saved(*member), true, std::nullopt };
}

} // namespace app::window
