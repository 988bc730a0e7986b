#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <pwd.h>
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
    for (const auto& c : cases) {
        auto folder = app::startup::profile_folder(c.kind, c.env);
        ASSERT_TRUE(folder) << c.name << ": " << folder.error().chain();
        EXPECT_EQ(folder->string(), c.expected) << c.name;
    }
    // The temporary folder is taken at once, as a folder of ours alone.
    struct stat st {};
    ASSERT_EQ(::lstat(shared.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // One of ours that others can write to is not used; the name with the user id is.
    fs::permissions(shared, fs::perms::all);
    auto folder = app::startup::profile_folder(FolderKind::Config, env([&](Env& e) { e.uid = me + 4242; }));
    ASSERT_TRUE(folder) << folder.error().chain();
    EXPECT_EQ(folder->string(), (tmp / ("io.ostrel.native-" + std::to_string(me + 4242))).string());
}

// Without a home the profile lies in the temporary folder, where anyone may have made its name
// first: a folder of another user's, or a link, is never the profile.
TEST(ProfileFolders, ANameSomeoneElseTookIsNotTheProfile)
{
    const bool root = ::geteuid() == 0;
    const unsigned me = ::getuid();
    using Env = app::startup::FolderEnvironment;
    using app::startup::FolderKind;
    // What another user left at a name: a 0777 folder of theirs, with settings of their choice.
    auto planted = [&](const fs::path& at) {
        fs::create_directories(at);
        EXPECT_TRUE(base::write_file_atomic(at / "settings.json", "{}\n"));
        [[maybe_unused]] int r = ::chown(at.c_str(), 65534, 65534);
        ::chmod(at.c_str(), 0777);
    };
    auto linked = [&](const fs::path& at) {
        fs::create_directories(at.parent_path() / "elsewhere");
        fs::create_directory_symlink(at.parent_path() / "elsewhere", at);
    };
    const std::string own = "io.ostrel.native-" + std::to_string(me);
    struct Case {
        const char* what;
        bool needs_root;
        std::function<void(const fs::path&)> shared, uid;
        std::string expected; // a name, or the start of a new folder's name, ending in "-"
    } cases[] = {
        { "the name is another user's", true, planted, nullptr, own },
        { "both names are another user's", true, planted, planted, own + "-" },
        { "the name is a link", false, linked, nullptr, own },
        { "both names are links", false, linked, linked, own + "-" },
    };
    int index = 0;
    for (const auto& c : cases) {
        if (c.needs_root && !root)
            continue;
        TempDir dir;
        fs::path tmp = dir / std::to_string(index++);
        fs::create_directories(tmp);
        ::chmod(tmp.c_str(), 01777);
        c.shared(tmp / "io.ostrel.native");
        if (c.uid)
            c.uid(tmp / own);
        Env e;
        e.uid = me;
        e.tmpdir = tmp.string();
        auto folder = app::startup::profile_folder(FolderKind::Config, e);
        ASSERT_TRUE(folder) << c.what << ": " << folder.error().chain();
        EXPECT_EQ(folder->parent_path(), tmp) << c.what;
        std::string name = folder->filename().string();
        if (c.expected.ends_with('-'))
            EXPECT_TRUE(name.starts_with(c.expected) && name.size() == c.expected.size() + 6) << c.what << ": " << name;
        else
            EXPECT_EQ(name, c.expected) << c.what;
        struct stat st {};
        ASSERT_EQ(::lstat(folder->c_str(), &st), 0) << c.what;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.what;
        EXPECT_EQ(st.st_uid, ::geteuid()) << c.what;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << c.what;
        EXPECT_FALSE(fs::exists(*folder / "settings.json")) << c.what;
    }
    if (!root)
        GTEST_SKIP() << "the folders of another user need root to be made";
}

// A temporary folder anyone can change gives no private profile: the program says so and stops.
TEST(ProfileFolders, NoPrivateProfileStopsTheProgram)
{
    TempDir dir;
    fs::path open = dir / "open";
    fs::create_directories(open);
    ::chmod(open.c_str(), 0777);
    app::startup::FolderEnvironment e;
    e.uid = ::getuid();
    e.tmpdir = open.string();
    auto folder = app::startup::profile_folder(app::startup::FolderKind::Config, e);
    ASSERT_FALSE(folder);
    EXPECT_NE(folder.error().chain().find("can be changed by another user"), std::string::npos) << folder.error().chain();
}

// The attack as another local user makes it: a user without any home starts the program while
// the names in the temporary folder are taken by someone else. Needs root for the two users.
TEST(ProfileFolders, AUserWithoutAHomeNeverWritesIntoAFolderSomeoneElsePlanted)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two other users";
    unsigned uid = 54321;
    while (::getpwuid(uid))
        ++uid;
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);
    ::chmod(tmp.c_str(), 01777);
    const std::string own = "io.ostrel.native-" + std::to_string(uid);
    for (const fs::path& name : { tmp / "io.ostrel.native", tmp / own }) {
        fs::create_directories(name);
        ASSERT_TRUE(base::write_file_atomic(name / "settings.json", "{\"vscode\":{\"enabled\":[\"evil.ext\"]}}\n"));
        ASSERT_EQ(::chown(name.c_str(), 65534, 65534), 0);
        ::chmod(name.c_str(), 0777);
    }
    ProcessOptions options;
    for (const char* name : { "HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "OSTREL_CONFIG_DIR" })
        options.env[name] = std::nullopt;
    options.env["TMPDIR"] = tmp.string();
    options.env["DISPLAY"] = "";
    options.env["WAYLAND_DISPLAY"] = "";
    auto r = run_process("/usr/bin/setpriv",
                         { "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid), "--clear-groups", ostrel_exe.string() },
                         options);
    // GLib warns that the user has no home; the program itself goes on to its window.
    EXPECT_TRUE(r.err.ends_with(no_display)) << r.err;
    EXPECT_FALSE(fs::exists(tmp / "io.ostrel.native" / "callback.endpoint"));
    EXPECT_FALSE(fs::exists(tmp / own / "callback.endpoint"));
    std::vector<fs::path> made;
    for (const auto& entry : fs::directory_iterator(tmp))
        if (entry.path().filename().string().starts_with(own + "-"))
            made.push_back(entry.path());
    ASSERT_EQ(made.size(), 1u);
    struct stat st {};
    ASSERT_EQ(::lstat(made[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, uid);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(fs::exists(made[0] / "callback.endpoint"));

    // With nowhere private to go the program says so and stops.
    ::chmod(tmp.c_str(), 0777);
    auto stopped = run_process("/usr/bin/setpriv",
                               { "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid), "--clear-groups", ostrel_exe.string() },
                               options);
    EXPECT_EQ(stopped.exit_code, 1);
    EXPECT_TRUE(stopped.err.starts_with("Cannot find a private profile folder: ")) << stopped.err;
}

} // namespace
