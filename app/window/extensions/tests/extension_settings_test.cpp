// The settings installed VS Code extensions contribute, read when the window scans them: they
// join the program's settings schema (the settings page and every effective value read it),
// and their defaults, with other extensions' configuration defaults over them, are what
// extension conditions and the command host see.
#include <gtest/gtest.h>

#include <fstream>

#include "app/window/language/language_services.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "app/window/extensions/vscode_extensions.hpp"

namespace {

using namespace app::window;
using namespace app::window::fixtures;
namespace fs = std::filesystem;

void write_extension(const fs::path& folder, const char* manifest)
{
    fs::create_directories(folder);
    std::ofstream(folder / "package.json") << manifest;
    std::ofstream(folder / "extension.js") << "exports.activate = () => {};\n";
}

TEST(ExtensionSettings, ContributedSettingsJoinTheSchemaWithTheirDefaults)
{
    // The window reads its extensions as it opens: they and their enabling are there before.
    KeyedWindow f;
    fs::path extensions = f.dir.path() / "extensions";
    write_extension(extensions / "acme.greeter-1.0.0", R"({
      "name": "greeter", "publisher": "acme", "version": "1.0.0", "main": "extension.js", "displayName": "Greeter",
      "contributes": {
        "commands": [{ "command": "greeter.hello", "title": "Hello", "enablement": "config.greeter.loud" }],
        "configuration": { "properties": {
          "greeter.loud": { "type": "boolean", "default": false, "description": "Greet loudly" },
          "greeter.name": { "type": "string", "default": "world" }
        } }
      }})");
    write_extension(extensions / "zed.loud-1.0.0", R"({
      "name": "loud", "publisher": "zed", "version": "1.0.0", "main": "extension.js",
      "contributes": { "configurationDefaults": { "greeter.loud": true } }})");
    std::ofstream(f.settings_path()) << R"({ "vscode": { "enabled": ["acme.greeter", "zed.loud"] } })";
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    ostrel.update(f.cx.app(), [&](Ostrel& o, gui::Context<Ostrel>& c) {
        scan_vscode_extensions(o, c.app());
        const auto& registry = configuration_registry(o);
        ASSERT_TRUE(registry.properties.contains("greeter.name"));
        EXPECT_EQ(registry.properties.at("greeter.name").source_title, "Greeter");
        EXPECT_TRUE(registry.properties.contains("editor.tabSize")) << "the program's own settings stay";
        EXPECT_EQ(registry.defaults.at("greeter.loud"), true);
        EXPECT_EQ(vscode_context(o, c.app())["config.greeter.loud"], true);
        ASSERT_TRUE(o.vscode->catalog);
        EXPECT_EQ(o.vscode->catalog->default_values["greeter.name"], "world");
    });
}

} // namespace
