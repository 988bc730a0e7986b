#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

#include "app/startup/program.hpp"
#include "app/startup/typescript_launcher.hpp"
#include "base/fs.hpp"
#include "base/testing/process.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using base::testing::ProcessOptions;
using base::testing::run_process;
using base::testing::TempDir;

const fs::path ostrel_exe = OSTREL_EXE;

// Without a display the file manager stops where it would open its window (the e2e
// tests start it on a real one).
ProcessOptions with_config(const fs::path& config)
{
    ProcessOptions options;
    options.env["OSTREL_CONFIG_DIR"] = config.string();
    options.env["DISPLAY"] = "";
    options.env["WAYLAND_DISPLAY"] = "";
    return options;
}

const std::string no_display = "Ostrel: cannot open the display\n";

TEST(ProgramModes, ArgumentsGiveExitCodeAndOutput)
{
    TempDir dir;
    std::string notices(app::startup::typescript_notice_text());
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out;
        std::string err;
    } cases[] = {
        { { "--language-server" }, 2, "", "Expected typescript or typescript-notices\n" },
        { { "--language-server", "TypeScript" }, 2, "", "Expected typescript or typescript-notices\n" },
        { { "--language-server", "\xff" }, 2, "", "Expected typescript or typescript-notices\n" },
        { { "--language-server", "typescript-notices" }, 0, notices, "" },
        { { "--language-server", "typescript-notices", "more" }, 0, notices, "" },
        // The built server beside the program ends at once with its input.
        { { "--language-server", "typescript" }, 0, "", "" },
        { { "--language-server", "typescript", "/some/root" }, 0, "", "" },
        { { "--extension-webview", "ignored" }, 1, "", "Missing panel\n" },
        { { "ostrel:plainword" }, 0, "", "" },
        { { "--version" }, 1, "", no_display },
        { { "/some/folder", "second" }, 1, "", no_display },
        { {}, 1, "", no_display },
    };
    for (const auto& c : cases) {
        auto r = run_process(ostrel_exe, c.args, with_config(dir / "config"));
        std::string label = c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(r.exit_code, c.code) << label;
        EXPECT_EQ(r.out, c.out) << label;
        EXPECT_EQ(r.err, c.err) << label;
    }
}

TEST(ProgramModes, LauncherReportsAMissingServer)
{
    TempDir dir;
    std::error_code linked;
    fs::create_hard_link(ostrel_exe, dir / "ostrel", linked);
    if (linked) {
        fs::copy_file(ostrel_exe, dir / "ostrel");
    }
    std::string missing_server = "Could not start the TypeScript server: TypeScript server missing at "
        + (fs::canonical(dir.path()) / "ostrel-typescript").string() + ". Reinstall Ostrel or build ostrel-typescript alongside the app.\n";
    for (std::vector<std::string> args : { std::vector<std::string> { "--language-server", "typescript" },
             std::vector<std::string> { "--language-server", "typescript", "/some/root" } }) {
        auto r = run_process(dir / "ostrel", args, with_config(dir / "config"));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, missing_server);
    }
}

TEST(ProgramModes, NoticeTextIsTheBundledServiceNotice)
{
    auto text = app::startup::typescript_notice_text();
    EXPECT_GT(text.size(), 10000u);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_TRUE(text.starts_with("NOTICES AND INFORMATION"));
}

TEST(ProgramModes, LauncherExecsServerBesideTheExecutableWithItsArguments)
{
    TempDir dir;
    // A hard link where the folders share a file system: the sanitized program is large.
    std::error_code linked;
    fs::create_hard_link(ostrel_exe, dir / "ostrel", linked);
    if (linked) {
        fs::copy_file(ostrel_exe, dir / "ostrel");
    }
    // Stands in for the server program: prints the arguments it was started with.
    dir.write("ostrel-typescript", "#!/bin/sh\necho \"$@\"\n");
    fs::permissions(dir / "ostrel-typescript", fs::perms::owner_all);
    // A server of the same name on PATH must never be the one started.
    dir.write("path/ostrel-typescript", "#!/bin/sh\necho wrong\n");
    fs::permissions(dir / "path" / "ostrel-typescript", fs::perms::owner_all);
    // The profile of the run is the test's own: the provider's folder is made there.
    ProcessOptions options = with_config(dir / "config");
    options.env["PATH"] = (dir / "path").string() + ":/usr/bin:/bin";

    auto with_root = run_process(dir / "ostrel", { "--language-server", "typescript", "/a root" }, options);
    EXPECT_EQ(with_root.exit_code, 0);
    EXPECT_EQ(with_root.out, "--ostrel-v1 serve /a root\n");
    auto without_root = run_process(dir / "ostrel", { "--language-server", "typescript" }, options);
    EXPECT_EQ(without_root.out, "--ostrel-v1 serve\n");
    EXPECT_TRUE(fs::exists(dir / "config/extensions/ostrelfm.typescript-1.0.0-builtin/extension/package.json"));
    // Disabled in the profile: nothing starts.
    dir.write("config/extensions/.typescript-disabled", "");
    auto disabled = run_process(dir / "ostrel", { "--language-server", "typescript" }, options);
    EXPECT_EQ(disabled.exit_code, 1);
    EXPECT_EQ(disabled.err, "Could not start the TypeScript server: TypeScript is disabled. Enable it in Extensions.\n");
}

TEST(ProgramModes, InvalidUrlStartsNoEndpointAndPrimaryInstanceWritesOne)
{
    TempDir dir;
    auto config = dir / "a" / "config";
    auto invalid = run_process(ostrel_exe, { "OSTREL://nohost" }, with_config(config));
    EXPECT_EQ(invalid.exit_code, 0);
    EXPECT_FALSE(fs::exists(config));

    auto primary = run_process(ostrel_exe, {}, with_config(config));
    EXPECT_EQ(primary.err, no_display);
    struct stat st {};
    ASSERT_EQ(::stat(config.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((config / "callback.endpoint").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto text = base::read_file(config / "callback.endpoint").value();
    EXPECT_TRUE(std::regex_match(text, std::regex("[0-9]{1,5}\n[0-9a-f]{64}\n[0-9a-f]{64}\n"))) << text;
    // Nothing but the endpoint file is left in the folder (no temporary file).
    EXPECT_EQ(std::distance(fs::directory_iterator(config), fs::directory_iterator()), 1);
}

TEST(ProfileFolders, RulesOverTheEnvironment)
{
    TempDir tmp;
    const unsigned me = ::getuid();
    const std::string shared = (tmp / "io.ostrel.native").string();
    const std::string own = (tmp / ("io.ostrel.native-" + std::to_string(me))).string();
    using Env = app::startup::FolderEnvironment;
    using app::startup::FolderKind;
    auto env = [&](auto setup) {
        Env e;
        e.uid = me;
        e.tmpdir = tmp.path().string();
        setup(e);
        return e;
    };
    struct Case {
        const char* name;
        Env env;
        FolderKind kind;
        std::string expected;
    } cases[] = {
        { "override used as it is", env([](Env& e) { e.ostrel_config_dir = "/x/y"; e.xdg_config_home = "/xdg"; }),
          FolderKind::Config, "/x/y" },
        { "empty override is the empty path", env([](Env& e) { e.ostrel_config_dir = ""; }), FolderKind::Config, "" },
        { "absolute XDG folder", env([](Env& e) { e.xdg_config_home = "/xdg"; e.home = "/h"; }), FolderKind::Config,
          "/xdg/io.ostrel.native" },
        { "relative XDG folder is ignored", env([](Env& e) { e.xdg_config_home = "rel"; e.home = "/h"; }),
          FolderKind::Config, "/h/.config/io.ostrel.native" },
        { "empty HOME falls to the account", env([](Env& e) { e.home = ""; e.account_home = "/acct"; }),
          FolderKind::Config, "/acct/.config/io.ostrel.native" },
        { "no home at all: temporary folder", env([](Env&) {}), FolderKind::Config, shared },
        { "cache has no override", env([](Env& e) { e.ostrel_config_dir = "/x"; e.home = "/h"; }), FolderKind::Cache,
          "/h/.cache/io.ostrel.native" },
        { "cache XDG folder", env([](Env& e) { e.xdg_cache_home = "/c"; }), FolderKind::Cache, "/c/io.ostrel.native" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::startup::profile_folder(c.kind, c.env).string(), c.expected) << c.name;

    // A shared-temporary folder that others can write, or that someone else owns, is not used.
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::all);
    EXPECT_EQ(app::startup::profile_folder(FolderKind::Config, env([](Env&) {})).string(), own);
    fs::permissions(shared, fs::perms::owner_all);
    EXPECT_EQ(app::startup::profile_folder(FolderKind::Config, env([](Env&) {})).string(), shared);
    EXPECT_EQ(app::startup::profile_folder(FolderKind::Config, env([&](Env& e) { e.uid = me + 4242; })).string(),
              (tmp / ("io.ostrel.native-" + std::to_string(me + 4242))).string());
}

} // namespace
