// Edits made by another program while a save is on its way to the disk.
#include <gtest/gtest.h>

#include <cerrno>
#include <dlfcn.h>
#include <functional>
#include <sys/stat.h>

#include "app/settings/project_settings.hpp"
#include "app/settings/settings_json.hpp"
#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

// Runs once at the next sync of a regular file: the moment the new text is complete in
// its temporary file and the save has already checked the target.
std::function<void()> g_at_next_file_sync;

} // namespace

// Injected for this test binary; every other fsync is the real call.
extern "C" int fsync(int fd)
{
    using Real = int (*)(int);
    static Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "fsync"));
    struct stat st {};
    if (g_at_next_file_sync && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        auto hook = std::move(g_at_next_file_sync);
        g_at_next_file_sync = nullptr;
        hook();
    }
    return real(fd);
}

namespace {

namespace fs = std::filesystem;
namespace json = base::json;

TEST(OutsideEdit, AnEditDuringTheSaveStopsIt)
{
    base::testing::TempDir dir;
    const std::string theirs = R"({"theme": "theirs"})";

    auto workspace_file = dir.write("ws/.vscode/settings.json", "{\n  \"a\": 1\n}\n");
    g_at_next_file_sync = [&] { base::write_file_atomic(workspace_file, theirs); };
    auto workspace = app::settings::write_setting_value(app::settings::SettingEdit { "b", std::nullopt, json::Value(2), false }, dir / "ws");
    ASSERT_FALSE(workspace);
    EXPECT_NE(workspace.error().chain().find("changed since it was read"), std::string::npos) << workspace.error().chain();
    EXPECT_EQ(base::read_file(workspace_file).value(), theirs);

    auto profile_file = dir.write("config/settings.json", R"({"theme": "light"})");
    app::settings::ProfileSettings profile { profile_file, app::settings::load_settings_file(profile_file, {}, 1000).settings, 0,
                                   std::nullopt };
    g_at_next_file_sync = [&] { base::write_file_atomic(profile_file, theirs); };
    auto mutated = app::settings::mutate_profile_settings(profile, 1000, [](app::settings::Settings& s) { s.font_size = 20; });
    ASSERT_FALSE(mutated);
    EXPECT_EQ(mutated.error().chain(), "Could not write '" + profile_file.string() + "': Kept '" + profile_file.string()
                                           + "' unchanged because it changed while it was being saved");
    EXPECT_EQ(base::read_file(profile_file).value(), theirs);
    EXPECT_EQ(profile.revision, 0u);
    EXPECT_EQ(profile.settings.font_size, 13.0f);

    // Without an outside edit both saves go through.
    ASSERT_TRUE(app::settings::write_setting_value(app::settings::SettingEdit { "b", std::nullopt, json::Value(2), false }, dir / "ws"));
    ASSERT_TRUE(app::settings::mutate_profile_settings(profile, 1000, [](app::settings::Settings& s) { s.font_size = 20; }));
    EXPECT_EQ(app::settings::Settings::deserialize(base::read_file(profile_file).value()).value().theme, "theirs");
    for (const fs::path& folder : { dir / "ws" / ".vscode", dir / "config" })
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << folder;
}

} // namespace
