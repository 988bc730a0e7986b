// Native viewers with a real provider: a shell script shipped in a package signed at test
// time by a key pair made for the test, verified and installed as the program does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "app/projection/tests/native_signing.hpp"
#include "app/viewers/native_view.hpp"
#include "app/viewers/native_viewer.hpp"
#include "base/fs.hpp"
#include "base/sha256.hpp"
#include "base/testing/temp_dir.hpp"
#include "gui/assets.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-components/icon.hpp"
#include "ui-components/init.hpp"

namespace {

namespace fs = std::filesystem;
using namespace app::viewers;
using base::json::Value;

// What the provider does depends on the viewed file's extension.
const std::string provider_script = R"SH(#!/bin/sh
request=$(cat)
case "$2" in
  *.err) printf 'bad table' >&2; exit 2 ;;
  *.bytes) printf '\377\376' >&2; exit 3 ;;
  *.noisy) head -c 65537 /dev/zero >&2; printf '{}' ;;
  *.quiet) head -c 65536 /dev/zero >&2; printf '{"title":"quiet"}' ;;
  *.slow) exec sleep 100 ;;
  *.pic) printf '{"title":"picture","png":"%s"}' "$(cat "$2")" ;;
  *.num) printf '{"png":5,"title":"n"}' ;;
  *.list) printf '[1]' ;;
  *.flaky) case "$request" in *'"page":1'*) printf 'no such page' >&2; exit 4 ;; esac; printf '{"title":"flaky","more":true,"rows":[]}' ;;
  *) printf '{"title":"%s","args":"%s","secret":"%s","more":true,"table":"main","tables":["main","other"],"columns":["a","b"],"rows":[{"id":1,"cells":["x",{"label":"L"},"extra"]},{"id":"2","cells":["y","z"]}],"request":%s}' \
       "$(basename "$2")" "$1" "${OSTREL_TEST_SECRET:-}" "$request" ;;
esac
)SH";

// Builds a manifest that offers a viewer for nine extensions and ties the linux-x64 executable to
// `digest`, the SHA-256 of its bytes in hex. "TBL" is in capitals on purpose: the registrations
// must find it as "tbl". The .flaky files are not listed, since the window tests get their
// registration straight from the host and not by extension.
Value viewer_manifest(const std::string& digest)
{
    return {
        { "publisher", "ostrelfm" },
        { "name", "fontview" },
        { "version", "1.0.0" },
        { "contributes", { { "ostrelViewer", { { "label", "Font" }, { "extensions", { "TBL", "err", "bytes", "noisy", "quiet", "slow", "pic", "num", "list" } } } } } },
        { "ostrelNative", { { "protocol", 1 }, { "capabilities", { "viewer" } }, { "platforms", { { "linux-x64", digest } } } } },
    };
}

// A package on disk, signed by a fresh key pair, and the lookup that trusts that key. The order of
// the members matters: `package` is built from `dir`, and `registration` from `package`, so each
// must be declared after what it uses.
struct SignedProvider {
    base::testing::TempDir dir;
    // The package sits in an "extension" folder inside the installed one; lookup() steps back up
    // to the parent for the installed record.
    fs::path package = dir / "profile/extensions/fontview/extension";
    app::projection::testing::TestPublisher publisher;
    NativeViewerRegistration registration { "ostrelfm.fontview", package, "Font" };

    SignedProvider()
    {
        // The text is dumped once and the same string is both written and signed. The signature
        // covers these exact bytes, so a second dump with another indent would no longer match it.
        // The digest inside carries the signature's protection on to the script.
        std::string text = viewer_manifest(base::sha256_hex(provider_script)).dump(2);
        app::projection::testing::write_package(package, text, publisher.sign(text), "ostrel-fontview", provider_script);
    }
    // Makes the lookup the program would use, with this one package as the whole set of installed
    // extensions and this publisher's key as the trust.
    NativeProviderLookup lookup() const
    {
        app::projection::InstalledExtensionRecord record { package, "ostrelfm", "fontview", "1.0.0" };
        fs::path folder = package.parent_path();
        // The record and folder are captured by value, because the lookup outlives this call and
        // its locals.
        app::projection::InstalledExtensions installed { [record, folder](const fs::path& f) -> std::optional<app::projection::InstalledExtensionRecord> {
                                                            // Only the package's own folder has a record;
                                                            // another path is treated as not installed.
                                                            if (f == folder)
                                                                return record;
                                                            return std::nullopt;
                                                        },
                                                         {} };
        return signed_native_provider(installed, publisher.trust());
    }
    // Writes a file to view and runs the provider on it once, without a window. The name's
    // extension picks the branch of the script; the contents count only for .pic, where the script
    // puts them into its reply as "png". The default request asks for page 0 of no particular
    // table, with no edit.
    base::Result<NativeViewerResult> run(const std::string& name, std::string contents = "", NativeViewerLimits limits = {},
                                         Value request = { { "page", 0 }, { "table", nullptr }, { "sample", "" }, { "edit", nullptr } })
    {
        fs::path file = dir.write("files/" + name, contents);
        return run_native_viewer({ registration, app::panels::PanelLocation::local(file), std::move(request), nullptr, lookup(), limits });
    }
};

// The digest "00" matches no program, yet the registrations are made: building the map reads
// manifests only and leaves the check of the executable to the run.
TEST(NativeViewerRegistrations, TheFirstExtensionKeepsAFileExtensionAndTheAllowedListDecides)
{
    Value other = viewer_manifest("00");
    other["name"] = "second";
    // "tbl" collides with the first manifest's "TBL" once the case is folded, "csv" is new, and 7
    // is not a string and is skipped.
    other["contributes"]["ostrelViewer"]["extensions"] = { "tbl", "csv", 7 };
    Value broken = viewer_manifest("00");
    // A label that is no string makes the contribution invalid, and the other manifests must still
    // register.
    broken["contributes"]["ostrelViewer"]["label"] = 3;
    auto map = native_viewer_registrations({ { "/e/first", viewer_manifest("00") }, { "/e/second", other }, { "/e/broken", broken } });
    ASSERT_TRUE(map.contains("tbl"));
    EXPECT_EQ(map["tbl"], (NativeViewerRegistration { "ostrelfm.fontview", "/e/first", "Font" }));
    EXPECT_EQ(map["csv"].extension_id, "ostrelfm.second");
    // Nine extensions from the first manifest and "csv" from the second make 10; the second's
    // "tbl" adds no entry because the first one keeps it.
    EXPECT_EQ(map.size(), 10u);

    auto all = [](const std::string&) { return true; };
    // The file name's extension is folded to lower case too, so "Report.TBL" finds the key "tbl".
    EXPECT_TRUE(native_viewer_for_name(map, "Report.TBL", all));
    EXPECT_FALSE(native_viewer_for_name(map, "notes.txt", all));
    EXPECT_FALSE(native_viewer_for_name(map, ".tbl", all)) << "a dot-file has no extension";
    // The predicate is asked about the extension's id, and a refusal leaves the file with no
    // native viewer at all.
    EXPECT_FALSE(native_viewer_for_name(map, "Report.TBL", [](const std::string& id) { return id != "ostrelfm.fontview"; }));
}

// The variable is set in the test's own process, so a child that inherited the whole environment
// would echo it under "secret". The script prints an empty string when it is not set.
TEST(NativeViewerRun, ASignedProviderGetsTheRequestAndAMinimalEnvironment)
{
    SignedProvider p;
    ::setenv("OSTREL_TEST_SECRET", "should-not-pass", 1);
    // The script pastes its standard input unquoted after "request":, so the reply holds the
    // request as parsed JSON and can be compared as a value.
    Value request = { { "page", 2 }, { "table", "main" }, { "sample", "Aa" }, { "edit", nullptr } };
    auto result = p.run("data.tbl", "", {}, request);
    ::unsetenv("OSTREL_TEST_SECRET");
    ASSERT_TRUE(result) << result.error().chain();
    const Value& reply = result->reply;
    EXPECT_EQ(reply["title"], "data.tbl");
    // The option comes first and the file's path second: the script takes "$1" for "args" and the
    // base name of "$2" for "title".
    EXPECT_EQ(reply["args"], "--ostrel-view-v1");
    EXPECT_EQ(reply["secret"], "") << "only PATH, HOME, LANG, the display and XDG_* reach the provider";
    EXPECT_EQ(reply["request"], request);
    EXPECT_FALSE(result->png);
    // The script's own last key is "request". With sorted keys "title" would be last, so finding
    // "png" here also shows that the reply keeps its keys in order.
    EXPECT_EQ(reply.back(), nullptr) << "a reply without \"png\" gets a null one at its end";
    EXPECT_EQ(std::prev(reply.end()).key(), "png");
}

// Runs the script's special branches one by one, each case being a file name, its contents and the
// full error text expected.
TEST(NativeViewerRun, FailuresLimitsAndPicturesGiveTheirResults)
{
    SignedProvider p;
    NativeViewerLimits quick;
    // One second cuts the 100 second sleep of .slow short, while the other branches have time to
    // finish.
    quick.time = std::chrono::seconds(1);
    struct Case {
        std::string file;
        std::string contents;
        std::string error; // empty: success
    };
    // The .bytes branch writes two bytes that are not UTF-8, and each becomes one U+FFFD (EF BF
    // BD). The .noisy and .quiet branches sit on both sides of the limit for error output: 65537
    // bytes fail, 65536 pass. A "png" that is the number 5 counts as no picture, while a string
    // that is not base64 fails the run.
    const Case cases[] = {
        { "t.err", "", "Viewer failed (exit status: 2) bad table" },
        { "t.bytes", "", "Viewer failed (exit status: 3) \xEF\xBF\xBD\xEF\xBF\xBD" },
        { "t.noisy", "", "Viewer exceeded time or output limit" },
        { "t.quiet", "", "" },
        { "t.slow", "", "Viewer exceeded time or output limit" },
        { "t.pic", "!!not base64", "Invalid base64 text" },
        { "t.pic", "iVBORw0KGgo=", "" },
        { "t.num", "", "" },
        { "t.list", "", "Viewer reply is not a JSON object" },
    };
    for (const Case& c : cases) {
        auto started = std::chrono::steady_clock::now();
        auto result = p.run(c.file, c.contents, quick);
        if (c.error.empty()) {
            // The message after << is built only when the assertion fails, so error() is not asked
            // of a successful result.
            ASSERT_TRUE(result) << c.file << ": " << result.error().chain();
            // The reply's "png" is null in each good case, even for .pic: the decoded bytes travel
            // in result->png and the text is not kept twice.
            EXPECT_TRUE(result->reply["png"].is_null()) << c.file;
        } else {
            ASSERT_FALSE(result) << c.file;
            EXPECT_EQ(result.error().chain(), c.error) << c.file;
        }
        // Ten seconds is far below the sleep of 100, so passing shows that the provider was
        // stopped at its limit and not waited for.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.file;
    }
    auto picture = p.run("u.pic", "iVBORw0KGgo=");
    ASSERT_TRUE(picture && picture->png);
    // Only the eight bytes of the PNG signature, with no image after them. The run decodes the
    // base64 and leaves the reading of the picture to the view.
    EXPECT_EQ(*picture->png, "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(p.run("u.num")->png, std::nullopt);
}

TEST(NativeViewerRun, AChangedProgramIsRefusedBeforeItRuns)
{
    SignedProvider p;
    fs::path marker = p.dir / "ran";
    // The manifest and its signature stay as they were, so only the digest can tell the change.
    // The new script is executable and would create the marker if it were started, which makes the
    // marker's absence proof that the check comes first.
    ASSERT_TRUE(base::write_file_atomic(p.package / "bin/linux-x64/ostrel-fontview", "#!/bin/sh\ntouch " + marker.string() + "\n", 0700));
    auto result = p.run("data.tbl");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().chain(), "provider executable does not match the signed package");
    EXPECT_FALSE(fs::exists(marker));
}

// A NativeView in a test window, running the real provider. The host's callbacks capture `this`
// and read `enabled` and `trusted` at each call, so a test can flip them midway, and the object
// must stay where it was built. Members are destroyed in reverse order: the window and view go
// before the app context, and the package files last.
struct NativeViewWindow {
    SignedProvider provider;
    gui::TestAppContext cx;
    bool enabled { true };
    bool trusted { true };
    std::optional<gui::Entity<NativeView>> view;
    std::optional<gui::TestWindow> window;

    explicit NativeViewWindow(const std::string& name = "data.tbl", const std::string& contents = "")
    {
        // The icons and the component library are set up before the view exists, which is why
        // `view` and `window` are optionals filled in below.
        cx.app().set_asset_source(std::make_shared<gui::EmbeddedAssets>(ui_components::icon_assets()));
        ui_components::init(cx.app());
        fs::path file = provider.dir.write("files/" + name, contents);
        NativeViewerHost host;
        host.registration_for = [this](const app::panels::PanelLocation&) {
            return enabled ? std::optional(provider.registration) : std::nullopt;
        };
        host.trusted = [this](const fs::path&) { return trusted; };
        host.provider = provider.lookup();
        view = cx.app().new_entity<NativeView>([&](gui::Context<NativeView>& c) {
            return NativeView(provider.registration, app::panels::PanelLocation::local(file), host, c);
        });
        auto shown = *view;
        window.emplace(cx.open_window([shown](gui::Window&, gui::App&) { return shown; }));
        // Waits for the first page, so a test starts with a reply or an error already in place.
        settle();
    }
    const NativeView& v() { return view->read(cx.app()); }
    // The provider is a real process, so its answer needs real time as well as the test's task
    // queue. The loop sleeps at most 400 times 10 ms, about 4 s, and then returns even if the view
    // still loads; the test's own checks then fail.
    void settle()
    {
        for (int i = 0; i < 400; ++i) {
            cx.run_until_parked();
            window->draw();
            if (!v().loading())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Draws once more after the loading ended, so that the elements the test looks up show the
        // final state.
        window->draw();
    }
    // Calls `fn` with the view, its window and its context, as an event handler would get them,
    // then settles. A request made inside `fn` has been answered by the time act() returns.
    template <typename F>
    void act(F fn)
    {
        (void)window->update([&](gui::Window& w, gui::App& app) { view->update(app, [&](NativeView& n, gui::Context<NativeView>& c) { fn(n, w, c); }); });
        settle();
    }
};

TEST(NativeViewWindow, PagesTablesAndTheButtonsThatApply)
{
    NativeViewWindow f;
    ASSERT_EQ(f.v().error(), "");
    EXPECT_EQ(f.window->text_in("native-title"), "data.tbl");
    // Page 0 has no previous page, and "next" is there because the reply says "more": true.
    EXPECT_FALSE(f.window->try_find("prev"));
    EXPECT_TRUE(f.window->try_find("next"));
    EXPECT_TRUE(f.window->try_find("refresh"));
    EXPECT_EQ(f.window->text_in("native-footer"), "Select a writable cell to edit it.");
    // Two columns, a first row of three cells: the ids stay apart from the second row's.
    for (const char* id : { "cell:0", "cell:1", "cell:2", "cell:3", "cell:4" })
        EXPECT_TRUE(f.window->try_find(id)) << id;
    // This cell is the object {"label":"L"}, which is drawn as its label.
    EXPECT_EQ(f.window->text_in("cell:1"), "L");

    f.window->simulate_mouse_down(f.window->find("next").bounds.center());
    f.window->simulate_mouse_up(f.window->find("next").bounds.center());
    f.settle();
    EXPECT_EQ(f.v().page(), 1u);
    EXPECT_EQ(f.v().reply()["request"]["table"], "main") << "the reply's table goes back with the next page";
    EXPECT_TRUE(f.window->try_find("prev"));
    // T takes the next table, from its page 0.
    f.act([](NativeView& n, gui::Window& w, gui::Context<NativeView>& c) { EXPECT_TRUE(n.key(gui::Keystroke::parse("t").value(), w, c)); });
    EXPECT_EQ(f.v().page(), 0u);
    // The tables are "main" and "other", and the reply named "main", so the next one is "other".
    EXPECT_EQ(f.v().reply()["request"]["table"], "other");
}

// An edit needs three things: a cell holding a string, a row whose id is a number, and a trusted
// folder. Each is taken away in turn.
TEST(NativeViewWindow, ACellOfANumberedRowIsEditedAndSavedWhileTrusted)
{
    NativeViewWindow f;
    f.act([](NativeView& n, gui::Window& w, gui::Context<NativeView>& c) {
        EXPECT_FALSE(n.start_edit(0, 1, w, c)) << "an object cell";
        EXPECT_FALSE(n.start_edit(1, 0, w, c)) << "a row whose id is a string";
        EXPECT_TRUE(n.start_edit(0, 0, w, c));
    });
    EXPECT_TRUE(f.window->try_find("save-cell"));
    EXPECT_EQ(f.v().input_text(f.cx.app()), "x");
    f.act([](NativeView& n, gui::Window& w, gui::Context<NativeView>& c) {
        n.set_input_text("new", w, c);
        // With true as its third argument the request carries the pending edit; the plain page
        // request further down passes false.
        n.request(n.page(), n.reply()["table"], true, c);
    });
    // The edit names the column by its title and the row by its id, not by their positions, and
    // sends the old text beside the new one.
    EXPECT_EQ(f.v().reply()["request"]["edit"], (Value { { "column", "a" }, { "id", 1 }, { "old", "x" }, { "value", "new" } }));
    EXPECT_TRUE(f.v().pending_edit().is_null());

    // Outside the trusted folders nothing is editable and a save is refused.
    f.trusted = false;
    // Changing the flag tells the view nothing, so notify() asks for the redraw in which the host
    // is asked again.
    f.act([](NativeView&, gui::Window&, gui::Context<NativeView>& c) { c.notify(); });
    EXPECT_EQ(f.window->text_in("native-footer"), "Read-only");
    f.act([](NativeView& n, gui::Window& w, gui::Context<NativeView>& c) { EXPECT_FALSE(n.start_edit(0, 0, w, c)); });
    // A disabled extension answers no request; the last page stays.
    f.enabled = false;
    f.act([](NativeView& n, gui::Window&, gui::Context<NativeView>& c) { n.request(0, nullptr, false, c); });
    EXPECT_EQ(f.v().error(), native_viewer_denied);
    EXPECT_EQ(f.window->text_in("native-title"), "data.tbl");
}

TEST(NativeViewWindow, AFailedRunKeepsTheLastPageUnderItsErrorAndAPictureShowsAlone)
{
    NativeViewWindow failing("broken.err");
    EXPECT_EQ(failing.window->text_in("native-error"), "Viewer failed (exit status: 2) bad table");
    EXPECT_TRUE(failing.v().reply().is_null());

    // The script answers page 0 with "more": true and exits with 4 on page 1. It looks for the
    // text "page":1 with no space, so it relies on the request being written compactly.
    NativeViewWindow flaky("pages.flaky");
    flaky.act([](NativeView& n, gui::Window& w, gui::Context<NativeView>& c) { EXPECT_TRUE(n.key(gui::Keystroke::parse("pagedown").value(), w, c)); });
    EXPECT_EQ(flaky.v().error(), "Viewer failed (exit status: 4) no such page");
    // The page number moves only when a run succeeds, so it still matches the rows on show.
    EXPECT_EQ(flaky.v().page(), 0u);
    EXPECT_EQ(flaky.window->text_in("native-title"), "flaky") << "the last good page stays";

    NativeViewWindow picture("one.pic", "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==");
    ASSERT_EQ(picture.v().error(), "");
    EXPECT_TRUE(picture.v().has_image());
    EXPECT_TRUE(picture.window->try_find("native-image"));
    EXPECT_FALSE(picture.window->try_find("tables"));
    EXPECT_FALSE(picture.window->try_find("native-footer"));
}

} // namespace
