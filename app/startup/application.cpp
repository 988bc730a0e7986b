#include "app/startup/application.hpp"

#include <cstdio>
#include <cstdlib>

#include "app/startup/bootstrap.hpp"
#include "gui/context.hpp"
#include "gui/platform/gtk/gtk_platform.hpp"

namespace app::startup {

int run_application(const std::filesystem::path& config_dir, const std::optional<std::string>& location)
{
    // GtkPlatform has no GApplication, so no D-Bus uniqueness: the callback endpoint is
    // what keeps this process the single instance.
    // Fonts and the profile are read on other threads while GTK connects to the display. A
    // run that has no display to connect to leaves the profile alone.
    auto named = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    PreparedStart prepared;
    if (named("DISPLAY") || named("WAYLAND_DISPLAY")) {
        prepared.text_system = prepare_text_system();
        prepared.workspace = prepare_workspace(config_dir);
        prepared.themes = prepare_themes();
        prepare_first_frame_icons();
    }
    auto platform = gui::GtkPlatform::create();
    if (!platform) {
        std::fprintf(stderr, "Ostrel: %s\n", platform.error().message().c_str());
        return 1;
    }
    if (!prepared.workspace.valid()) {
        prepared.text_system = prepare_text_system();
        prepared.workspace = prepare_workspace(config_dir);
    }
    gui::App app(std::move(*platform));
    app.run([&](gui::App& a) { bootstrap_application(config_dir, location, a, &prepared); });
    return 0;
}

} // namespace app::startup
