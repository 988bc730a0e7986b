/*
 * Extends trust from the folder of the file a jump starts in to the workspace its target belongs
 * to. A run of early returns drops jumps that the grant does not cover or that need nothing. What
 * remains is tried on a copy of the settings, then written to the profile, and only after a
 * successful write applied to the window.
 */
#include "app/window/language/definition_trust.hpp"

#include "app/language/root_markers.hpp"
#include "app/settings/profile_mutations.hpp"
#include "app/settings/settings_json.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/workspace.hpp"
#include "app/window/core/window_settings.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/editor/textmate.hpp"
#include "app/window/language/language.hpp"

namespace app::window {

namespace fs = std::filesystem;

void trust_definition_workspace(Ostrel& ostrel, std::uint64_t source_editor, const fs::path& target, gui::Window& window)
{
    const editor::EditorDocument* source = ostrel.editors.documents.find(source_editor);
    if (!source || source->member || active_editor(ostrel) != source_editor)
        return;
    const settings::Settings& current = ostrel.settings.settings;
    const fs::path* from = settings::find_containing_folder(current.trusted_folders, source->path);
    // An untrusted source file and a trusted folder without a usage record both end up at `end()`,
    // so the next test handles both.
    auto usage = from ? current.trust_usage.find(from->native()) : current.trust_usage.end();
    if (usage == current.trust_usage.end() || !usage->second.follow_definitions)
        return;
    std::error_code error;
    // With the error code, a failing lookup counts as a missing target instead of throwing.
    if (!fs::exists(target, error))
        return;
    // The folder the target's server is started for, as its own editor will find it.
    fs::path folder = target.parent_path();
    // Without a workspace root, the target's own folder is the one trusted: /a/b for /a/b/c.h.
    fs::path root = language::find_workspace_root(ostrel.language.root_markers, detected_language_for_path(ostrel, target), folder)
                        .value_or(folder);
    if (settings::find_containing_folder(current.trusted_folders, root))
        return;
    std::uint64_t now = settings::unix_now();
    fs::path home = settings::default_home_folder();
    base::Result<void> written;
    {
        // The block ends this mutable borrow before `show_error` or `apply_settings` runs.
        auto workspace = ostrel.workspace.borrow_mut();
        auto& profile = workspace->settings();
        // Nothing is written for a jump that trusts nothing.
        settings::Settings probe = profile.settings;
        if (!settings::trust_followed_workspace(probe, source->path, root, now, home))
            return;
        // The change is made again on the settings handed in, with the same time and home as the
        // trial.
        written = settings::mutate_profile_settings(profile, now, [&](settings::Settings& s) {
            (void)settings::trust_followed_workspace(s, source->path, root, now, home);
        });
    }
    if (!written) {
        ostrel.show_error(std::string(definition_trust_title), written.error());
        return;
    }
    ostrel.apply_settings(window);
}

} // namespace app::window
