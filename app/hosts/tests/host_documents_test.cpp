// The window's records for hosts' documents: leases given and released (also by a host that
// ends), callback routes, option overrides over the settings, transcoding, workspace folders,
// path prompts and the change records of comparisons.
#include <gtest/gtest.h>

#include <fstream>

#include "app/hosts/host_documents.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using app::hosts::HostSink;
using base::json::Value;

// The sink drops whatever it is sent, since the tests need only its identity and lifetime. The
// `shared_ptr` stands for the running host: resetting the last reference is how a test makes that
// host end.
std::shared_ptr<HostSink> make_host() { return std::make_shared<HostSink>([](Value) {}); }

TEST(HostLeases, OneLeasePerHostNumberedByItsLatestRequestAndGoneWithTheHost)
{
    app::hosts::HostLeases leases;
    auto first = make_host(), second = make_host();
    EXPECT_EQ(leases.grant(7, first, 3), std::nullopt) << "a document the user opened gets no lease";
    // The entry is what makes a document eligible for leases. The same grant that gave null a line
    // earlier now succeeds and returns the request number.
    leases.add_entry(7);
    EXPECT_EQ(leases.grant(7, first, 3), 3u);
    // A repeated request from one host replaces its number instead of adding a lease: 3 becomes 9.
    // That is why the count below is 2 after three successful grants, one for each host.
    EXPECT_EQ(leases.grant(7, first, 9), 9u);
    EXPECT_EQ(leases.grant(7, second, 4), 4u);
    EXPECT_EQ(leases.leases(7), 2u);
    leases.release(first, 3); // an older number the host no longer holds
    EXPECT_EQ(leases.leases(7), 2u);
    // Only the latest number, 9, gives the lease back. Releasing 3 changed nothing, so a late
    // release of an old request cannot drop a lease that a newer request renewed.
    leases.release(first, 9);
    EXPECT_EQ(leases.leases(7), 1u);
    // The second host still has its lease, so there is nothing to close and the entry stays.
    EXPECT_FALSE(leases.prune());
    // The host exits without releasing: its lease goes and the document can close.
    second.reset();
    // `held` turns false as soon as the host is gone, before `prune` runs. The entry itself lasts
    // until `prune` removes it and reports true.
    EXPECT_FALSE(leases.held(7));
    EXPECT_TRUE(leases.prune());
    EXPECT_FALSE(leases.has_entry(7));
}

TEST(CallbackRoutes, OneRoutePerExtensionAndHost)
{
    app::hosts::CallbackRoutes routes;
    int drawn = 0;
    // The counter makes each drawn token different, so a reused route can be told from a new one
    // by comparing strings.
    auto token = [&] { return std::string(63, '0') + std::to_string(++drawn); };
    auto first = make_host(), second = make_host();
    std::string route = routes.route_for(first, "pub.ext", 12, token);
    // A route is the number passed in, a dot and the drawn token.
    EXPECT_EQ(route, "12." + std::string(63, '0') + "1");
    // The same host and extension get their stored route back. If a fresh token were used, the
    // counter would have moved on and the strings would differ.
    EXPECT_EQ(routes.route_for(first, "pub.ext", 12, token), route);
    EXPECT_NE(routes.route_for(second, "pub.ext", 12, token), route);
    EXPECT_NE(routes.route_for(first, "pub.Ext", 12, token), route) << "extension ids compare byte for byte";
    ASSERT_NE(routes.find(route), nullptr);
    EXPECT_EQ(routes.find(route)->extension, "pub.ext");
    first.reset();
    // This request is for another host and extension. It comes between the reset and the lookup,
    // so the test requires the old route to be gone by the next request, not at the very moment
    // the host ends.
    routes.route_for(second, "other", 12, token);
    EXPECT_EQ(routes.find(route), nullptr) << "routes of gone hosts are pruned";
}

// Each option is settled on its own: a valid host override first, then the setting, then the
// default of tab size 2, spaces on and line numbers off. The two sources treat a bad tab size
// differently. A setting is clamped to 1 to 32, so 0 gives 1 and 100 gives 32, while a host's 0 or
// 33 is dropped and the setting of 4 stands.
TEST(HostEditorOptions, OverridesWinOverSettingsAndBadValuesChangeNothing)
{
    using app::hosts::EffectiveEditorOptions;
    struct Case {
        const char* what;
        const char* values;
        const char* tab, *spaces, *numbers; // settings, "" for unset
        // The members are, in order, tab size, insert spaces and show line numbers.
        EffectiveEditorOptions expected;
    } cases[] = {
        { "no settings at all", "{}", "", "", "", { 2, true, false } },
        { "settings clamp", "{}", "0", "false", "\"on\"", { 1, false, true } },
        { "settings clamp above", "{}", "100", "\"x\"", "\"relative\"", { 32, true, false } },
        { "host sizes", R"({"tabSize":8,"insertSpaces":false,"lineNumbers":1})", "4", "true", "\"off\"", { 8, false, true } },
        { "out of range ignored", R"({"tabSize":0,"lineNumbers":2})", "4", "", "\"on\"", { 4, true, true } },
        { "33 ignored", R"({"tabSize":33,"insertSpaces":"yes"})", "4", "", "", { 4, true, false } },
    };
    // The returned pointer refers to `holder`, so the caller must keep that value alive until the
    // options are computed. A null pointer stands for a setting that is not set.
    auto setting = [](const char* text, Value& holder) -> const Value* {
        if (!*text)
            return nullptr;
        holder = Value::parse(text);
        return &holder;
    };
    for (const Case& c : cases) {
        app::hosts::HostEditorOptions options;
        app::hosts::apply_host_option_values(options, Value::parse(c.values));
        // There is one holder for each setting, because all three pointers are in use during the
        // same call.
        Value t, s, n;
        EXPECT_EQ(app::hosts::effective_editor_options(options, setting(c.tab, t), setting(c.spaces, s), setting(c.numbers, n)), c.expected)
            << c.what;
    }
    app::hosts::HostEditorOptions options;
    app::hosts::apply_host_option_values(options, Value::parse(R"({"insertSpaces":false,"tabSize":3})"));
    // "auto" withdraws an override instead of setting one. After 3 and false were stored, both
    // members go back to unset, and the options equal a freshly constructed object.
    app::hosts::apply_host_option_values(options, Value::parse(R"({"insertSpaces":"auto","tabSize":"auto"})"));
    EXPECT_EQ(options, app::hosts::HostEditorOptions {});
    // One tab size fills both `tabSize` and `indentSize`, and the line number flag goes out as a
    // number, with true as 1.
    EXPECT_EQ(app::hosts::editor_options_value({ 3, false, true }).dump(),
              R"({"tabSize":3,"indentSize":3,"insertSpaces":false,"lineNumbers":1,"cursorStyle":1})");
}

// Encoding turns UTF-8 text into base64 of its bytes in the chosen encoding, and decoding goes the
// other way. The é is the two bytes C3 A9 in UTF-8 but the single byte E9 in latin1, so the same
// text gives two different results. The refused text holds a euro sign, which windows-1252 has,
// and a Chinese character, which it lacks.
TEST(Transcode, EncodesToBase64AndDecodesWithMarksAndErrors)
{
    using app::hosts::transcode_for_host;
    struct Case {
        const char* what;
        bool encode;
        std::string content;
        // A missing name gives UTF-8 here, the encoding passed as the last argument below. An
        // unknown name is not an error either.
        std::optional<std::string> encoding;
        std::string expected; // "!" + error text for a failure
    } cases[] = {
        { "empty content", true, "", std::nullopt, "" },
        { "utf-8 by default", true, "h\xC3\xA9", std::nullopt, "aMOp" },
        { "latin1", true, "h\xC3\xA9", "latin1", "aOk=" },
        { "not representable", true, "\xE2\x82\xAC\xE4\xB8\x80", "latin1", "!Some characters cannot be saved as windows1252" },
        { "unknown encoding falls back", true, "a", "klingon", "YQ==" },
        { "utf-16le mark wins over latin1", false, "//5oAOkA", "latin1", "h\xC3\xA9" },
        { "latin1 bytes", false, "aOk=", "latin1", "h\xC3\xA9" },
        { "bad base64", false, "a", std::nullopt, "!Invalid base64 text" },
        { "binary", false, "YQBi", std::nullopt, "!Binary content" },
    };
    for (const Case& c : cases) {
        auto result = transcode_for_host(c.encode, c.content, c.encoding, "utf8");
        // "!" is not in the base64 alphabet and no expected text in the table starts with it, so
        // it can mark failures without clashing with a real result.
        if (c.expected.starts_with("!")) {
            ASSERT_FALSE(result) << c.what;
            EXPECT_EQ(result.error().message(), c.expected.substr(1)) << c.what;
        } else {
            // The streamed message is evaluated only when the assertion fails, so `error()` is not
            // called on a successful result.
            ASSERT_TRUE(result) << c.what << ": " << result.error().message();
            EXPECT_EQ(*result, c.expected) << c.what;
        }
    }
}

TEST(HostFolders, CanonicalFoldersOnceInsideTheTrustedOnes)
{
    base::testing::TempDir dir;
    // The temporary directory may itself be reached through a symbolic link. Resolving it first
    // lets the path comparison at the end hold on such systems.
    fs::path root = fs::canonical(dir.path());
    fs::create_directories(root / "trusted" / "a");
    fs::create_directories(root / "other");
    // The link lies outside `trusted` but leads into it. It can pass for a trusted host only if
    // the check follows links before comparing, and listing it next to its target must count as a
    // duplicate.
    fs::create_directory_symlink(root / "trusted" / "a", root / "link");
    std::ofstream(root / "file.txt") << "x";
    std::vector<fs::path> trusted { root / "trusted" };
    // Builds the list as a host sends it, one object per folder, with the last path component as
    // its name.
    auto folders = [&](std::initializer_list<fs::path> paths) {
        Value list = Value::array();
        for (const fs::path& p : paths)
            list.push_back(Value { { "path", p.string() }, { "name", p.filename().string() } });
        return list;
    };
    struct Case {
        const char* what;
        Value request;
        // The flag decides whether the trusted list limits the request: the folder `other` is
        // refused for a trusted host but open to an untrusted one. Being an existing directory is
        // required either way.
        bool trusted_host;
        std::string error;
    } cases[] = {
        { "one folder through a link", folders({ root / "link" }), true, "" },
        { "the same folder twice", folders({ root / "trusted" / "a", root / "link" }), true, "Duplicate or unavailable workspace folder" },
        { "outside the trusted folders", folders({ root / "other" }), true, "Duplicate or unavailable workspace folder" },
        { "untrusted host anywhere", folders({ root / "other" }), false, "" },
        { "a file", folders({ root / "file.txt" }), false, "Duplicate or unavailable workspace folder" },
        { "missing", folders({ root / "missing" }), false, "Folder unavailable" },
    };
    for (const Case& c : cases) {
        auto checked = app::hosts::check_host_folders(c.request, c.trusted_host, trusted);
        EXPECT_EQ(checked ? std::string() : checked.error().message(), c.error) << c.what;
    }
    auto link = app::hosts::check_host_folders(folders({ root / "link" }), true, trusted);
    ASSERT_TRUE(link);
    // The result carries the resolved folder, not the link the host named, so later comparisons
    // work on real locations.
    EXPECT_EQ((*link)[0].path, (root / "trusted" / "a").string());

    // A change applies only over the list the host saw.
    app::hosts::FolderOverrides overrides;
    // `apply` takes a key, the list the caller believes is stored and the new list, and stores
    // only when the belief is right. Here `/w` gets `one` from the first call, keeps it through
    // the two refused calls, and changes to `two` when the caller names `one`.
    std::vector<app::hosts::HostFolder> one { { "/a", "a" } }, two { { "/b", "b" } };
    EXPECT_TRUE(overrides.apply("/w", std::nullopt, one));
    EXPECT_FALSE(overrides.apply("/w", std::nullopt, two)) << "another host stored folders first";
    EXPECT_FALSE(overrides.apply("/w", two, two));
    EXPECT_TRUE(overrides.apply("/w", one, two));
    EXPECT_EQ(app::hosts::FolderOverrides::to_json(overrides.find("/w")).dump(), R"([{"path":"/b","name":"b"}])");
    // A key with nothing stored gives JSON null, which keeps "no override" apart from a list.
    EXPECT_TRUE(app::hosts::FolderOverrides::to_json(overrides.find("/x")).is_null());
}

TEST(HostPathPrompt, DirectoryFiltersAndKind)
{
    base::testing::TempDir dir;
    // The doubled braces are fmt escapes for literal JSON braces; the single `{}` takes the
    // directory.
    auto prompt = app::hosts::read_path_prompt(Value::parse(fmt::format(
        R"({{"save":false,"folders":true,"files":true,"multiple":true,"title":"Pick","directory":"{}","filters":{{"Images":["png","jpg"],"All":["*"]}}}})",
        dir.path().string())));
    EXPECT_EQ(prompt.kind, app::hosts::HostPathPrompt::Kind::Folders) << "files and folders asks for folders";
    EXPECT_TRUE(prompt.multiple);
    EXPECT_EQ(prompt.title, "Pick");
    // `directory` names an existing folder, so it is used whole and no file name is suggested.
    EXPECT_EQ(prompt.folder, dir.path());
    EXPECT_EQ(prompt.suggested_name, std::nullopt);
    ASSERT_EQ(prompt.filters.size(), 2u);
    // "Images" stays first although "All" sorts before it, so the order the host wrote has to
    // survive the JSON parsing.
    EXPECT_EQ(prompt.filters[0].first, "Images");
    EXPECT_EQ(prompt.filters[1].second, std::vector<std::string> { "*" });
    // In this save prompt the path ends in a file that does not exist. It is split: the parent
    // becomes the starting folder and `new.txt` the suggested name.
    auto save = app::hosts::read_path_prompt(Value::parse(fmt::format(R"({{"save":true,"directory":"{}/new.txt"}})", dir.path().string())));
    EXPECT_EQ(save.kind, app::hosts::HostPathPrompt::Kind::Save);
    EXPECT_EQ(save.folder, dir.path());
    EXPECT_EQ(save.suggested_name, "new.txt");
}

TEST(DocumentDiff, ChangeRecordsOfTheUsualEdits)
{
    // Ten seconds is ample for inputs of three or four lines, so the expected records do not
    // depend on the speed of the machine.
    auto far = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    struct Case {
        const char* what;
        const char* original, *modified;
        // Lines count from 1 and the end is exclusive, so equal start and end mark an empty range,
        // a position between lines. Appending `d` to three lines gives 4 to 4 in the original and
        // 4 to 5 in the modified text. Kind 1 is an insertion, 2 a deletion and 3 a replacement. A
        // change from CRLF to LF gives no record.
        const char* expected;
    } cases[] = {
        { "itself", "a\nb\nc", "a\nb\nc", "[]" },
        { "line ends only", "a\r\nb\r\n", "a\nb\n", "[]" },
        { "append a line", "a\nb\nc", "a\nb\nc\nd",
            R"([{"kind":1,"original":{"startLineNumber":4,"endLineNumberExclusive":4},"modified":{"startLineNumber":4,"endLineNumberExclusive":5}}])" },
        { "delete the first", "a\nb\nc", "b\nc",
            R"([{"kind":2,"original":{"startLineNumber":1,"endLineNumberExclusive":2},"modified":{"startLineNumber":1,"endLineNumberExclusive":1}}])" },
        { "replace", "a\nb", "a\nc",
            R"([{"kind":3,"original":{"startLineNumber":2,"endLineNumberExclusive":3},"modified":{"startLineNumber":2,"endLineNumberExclusive":3}}])" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::hosts::compute_document_diff(c.original, c.modified, far).dump(), c.expected) << c.what;
}

} // namespace

TEST(HostReveals, EachAlignmentScrollsAsTheHostAsks)
{
    // Rows of 20 px, a view 100 px high scrolled to 200: rows 10 to 14 are on screen.
    auto rows = [](double first, double last) { return app::hosts::RevealGeometry { first * 20, (last + 1) * 20, 200, 100 }; };
    struct Case {
        const char* what;
        app::hosts::RevealGeometry geometry;
        // 0 scrolls as little as needed, 1 centres, 2 centres only when the rows are off screen,
        // and 3 puts the first row at the top. Other numbers act as 0.
        std::int64_t alignment;
        // No value means that the view stays put. Row 11 spans 220 to 240, so centring gives 230 -
        // 50 = 180. Rows 30 to 31 end at 640, so the default gives 640 - 100 = 540. Rows 30 to 40
        // are 220 px high and cannot fit, so their start at 600 wins. Centring row 0 would give 10
        // - 50 = -40, which is held at 0.
        std::optional<double> target;
    } cases[] = {
        { "on screen, default", rows(11, 12), 0, std::nullopt },
        { "on screen, at top", rows(11, 12), 3, 220 },
        { "on screen, in centre", rows(11, 11), 1, 180 },
        { "on screen, centre when outside", rows(11, 11), 2, std::nullopt },
        { "above, default", rows(2, 3), 0, 40 },
        { "below, default: its end at the bottom", rows(30, 31), 0, 540 },
        { "below, taller than the view: its start at the top", rows(30, 40), 0, 600 },
        { "below, centre when outside", rows(30, 30), 2, 560 },
        { "the first row in centre never above the text", rows(0, 0), 1, 0 },
        { "an unknown alignment as the default", rows(2, 3), 7, 40 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::hosts::reveal_scroll_target(c.geometry, c.alignment), c.target) << c.what;
}
