// The Extensions dialog by keys in a real window on the test platform, listing more installed
// extensions than it has room for: Tab walks its controls and brings each one's row into view,
// Space and Enter press the focused control, the page keys and the wheel scroll the list, a
// row's letter shows the row it switches, and a click on a switch scrolled into view switches it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <fstream>
#include <set>

#include <fmt/format.h>

#include "app/packages/tests/vsix_fixture.hpp"
#include "app/settings/policy_store.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/extensions/marketplace.hpp"
#include "base/fs.hpp"

namespace {

using namespace app::window;
using namespace app::window::fixtures;
namespace fs = std::filesystem;

const std::string typescript_switch = std::string("vscode-extension-") + std::string(builtin_typescript_id);

// `count` enabled extensions (acme.tool0 …) in the profile, under a machine policy of no rules;
// with the built-in TypeScript package (listed after them) each has a row with its switch.
struct ListedProfile : KeyedWindow {
    explicit ListedProfile(std::size_t count)
    {
        fs::create_directories(dir.path() / "policy");
        EXPECT_TRUE(base::write_file_atomic(dir.path() / "policy" / "policy.json", "{}", 0644));
        app::settings::set_machine_policy_file(dir.path() / "policy" / "policy.json", ::getuid());
        (void)app::settings::recheck_machine_policy();
        std::string enabled;
        for (std::size_t i = 0; i < count; ++i) {
            std::string name = fmt::format("tool{}", i);
            fs::path root = dir.path() / "extensions" / ("acme." + name + "-1.0.0") / "extension";
            fs::create_directories(root);
            std::ofstream(root / "package.json")
                << R"({"publisher":"acme","name":")" << name
                << R"(","version":"1.0.0","main":"./main.js","engines":{"vscode":"^1.90.0"}})";
            std::ofstream(root / "main.js") << "exports.activate = () => {};\n";
            enabled += (enabled.empty() ? "\"acme." : ",\"acme.") + name + "\"";
        }
        std::ofstream(settings_path()) << R"({"vscode": {"enabled": [)" << enabled
                                       << R"(], "updates": {"check": false}}})";
    }
    ~ListedProfile()
    {
        app::settings::set_machine_policy_file(std::string(app::settings::default_machine_policy_path));
        (void)app::settings::recheck_machine_policy();
    }
};

// The dialog open over the window after its first frame, with every row listed.
struct ListedDialog {
    ListedProfile f;
    gui::WindowHandle handle { f.open() };
    gui::Entity<Ostrel> view { f.ostrel(handle) };
    gui::TestWindow window { f.cx, handle };

    explicit ListedDialog(std::size_t count)
        : f(count)
    {
        EXPECT_TRUE(settle([&] { return now().frames_run > 0; }));
        window.simulate_keystrokes("f11");
        EXPECT_TRUE(settle([&] { return window.try_find(typescript_switch) != nullptr; }))
            << "the dialog lists every row";
    }

    const Ostrel& now() const { return view.read(f.cx.app()); }

    // Frames go by with real time for the workers until `done` holds.
    template <typename F> bool settle(F done)
    {
        for (int i = 0; i < 600 && !done(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            f.cx.advance_clock(std::chrono::milliseconds(100));
            (void)handle.update(f.cx.app(), [&](gui::Window& w, gui::App&) { w.refresh(); });
            f.cx.run_until_parked();
            window.draw();
        }
        return done();
    }
    void keys(std::string_view keystrokes)
    {
        window.simulate_keystrokes(keystrokes);
        f.cx.run_until_parked();
        window.draw();
        // A scroll that the keys asked for is laid out in the frame after theirs.
        window.draw();
    }

    // The element id of the focused button, empty when no button has the focus.
    std::string focused() const
    {
        const auto& tree = window.window().input().rendered_accessibility_tree();
        for (std::size_t node : tree.find(gui::AccessibleRole::Button))
            if (tree.node(node).focused)
                return tree.node(node).author_id;
        return {};
    }
    // Wholly inside the dialog's scrolled list as drawn.
    bool in_view(const std::string& id) const
    {
        const auto* element = window.try_find(id);
        if (!element)
            return false;
        gui::Bounds<gui::Pixels> list = window.find("modal-content").bounds;
        return element->bounds.top().value >= list.top().value && element->bounds.bottom().value <= list.bottom().value;
    }
    double scrolled() const { return -now().modal.data.content_scroll.offset_y(); }
    bool typescript_disabled() const { return fs::exists(f.dir.path() / "extensions" / ".typescript-disabled"); }
};

TEST(ExtensionsDialogKeys, TabBringsEveryRowIntoViewAndSpaceOrEnterSwitchesTheFocusedRow)
{
    ListedDialog d(10);
    ASSERT_FALSE(d.in_view(typescript_switch)) << "the last row starts below the list's end";

    // Forward through every control: each one Tab reaches is shown, down to the last row's.
    std::vector<std::string> reached;
    while (d.focused() != typescript_switch && reached.size() < 60) {
        d.keys("tab");
        reached.push_back(d.focused());
        if (!reached.back().empty()) {
            EXPECT_TRUE(d.in_view(reached.back())) << reached.back() << " is out of view";
        }
    }
    ASSERT_EQ(d.focused(), typescript_switch) << "Tab never reached the last row";
    (void)d.window.save_png(std::string(OSTREL_TEST_ARTEFACT_DIR) + "/extensions-dialog-last-row.png");
    EXPECT_GT(d.scrolled(), 0);
    for (const char* id :
        { "install-vsix", "browse-open-vsx", "vscode-extension-acme.tool0", "vscode-extension-acme.tool9" })
        EXPECT_EQ(std::count(reached.begin(), reached.end(), id), 1) << id;

    // Space switches the focused row; it stays focused and in view.
    d.keys("space");
    EXPECT_TRUE(d.settle([&] { return d.typescript_disabled(); })) << "Space did not switch the TypeScript package off";
    EXPECT_TRUE(d.settle([&] { return d.window.text_in(typescript_switch) == "Enable"; }))
        << d.window.text_in(typescript_switch);
    EXPECT_EQ(d.focused(), typescript_switch);
    EXPECT_TRUE(d.in_view(typescript_switch));

    // Back to the row above by Shift+Tab, and Enter switches that one.
    d.keys("shift-tab");
    ASSERT_EQ(d.focused(), "vscode-extension-acme.tool9");
    EXPECT_TRUE(d.in_view("vscode-extension-acme.tool9"));
    d.keys("enter");
    EXPECT_TRUE(d.settle([&] { return !enabled_in_profile(d.now(), "acme.tool9"); }))
        << "Enter did not disable acme.tool9";
    EXPECT_TRUE(enabled_in_profile(d.now(), "acme.tool8")) << "only the focused row switches";
    EXPECT_TRUE(d.typescript_disabled());

    // Shift+Tab from the first control goes to the dialog itself, then round to the footer's
    // control and the last row's, never to a view behind.
    while (d.focused() != "install-vsix" && !d.focused().empty())
        d.keys("shift-tab");
    ASSERT_EQ(d.focused(), "install-vsix");
    EXPECT_EQ(d.scrolled(), 0);
    d.keys("shift-tab");
    EXPECT_TRUE(d.focused().empty());
    EXPECT_TRUE(d.now().modal.focus && d.window.window().input().is_focused(*d.now().modal.focus));
    d.keys("shift-tab");
    EXPECT_EQ(d.focused(), "reload-extensions");
    d.keys("shift-tab");
    EXPECT_EQ(d.focused(), typescript_switch);
    EXPECT_TRUE(d.in_view(typescript_switch));
    d.keys("escape");
    EXPECT_FALSE(d.now().modal.surface.state.has_value()) << "Escape closes the dialog from a focused control";
}

TEST(ExtensionsDialogKeys, PageKeysAndTheWheelScrollTheListAndALetterShowsItsRow)
{
    ListedDialog d(10);
    const float list = d.window.find("modal-content").bounds.size.height.value;

    // Page Down moves by less than the list's height, so the rows at its end stay in view;
    // End reaches the last row and Home the first control, the focus staying where it was.
    d.keys("pagedown");
    const double page = d.scrolled();
    EXPECT_GT(page, 0);
    EXPECT_LT(page, list);
    d.keys("pagedown pageup");
    EXPECT_DOUBLE_EQ(d.scrolled(), page);
    d.keys("end");
    EXPECT_TRUE(d.in_view(typescript_switch));
    d.keys("home");
    EXPECT_EQ(d.scrolled(), 0);
    EXPECT_TRUE(d.in_view("install-vsix"));
    EXPECT_TRUE(d.focused().empty());

    // The letter of a row's switch below the list's end shows the row as it switches it.
    std::optional<std::pair<char32_t, std::string>> below;
    for (const auto& e : d.now().commands.shown_mnemonics.entries())
        if (e.label && *e.label == "Disable" && e.rank == ui_components::MnemonicRank::Row && e.assignment
            && e.assignment->letter)
            below = { *e.assignment->letter, "" };
    ASSERT_TRUE(below) << "no row switch has a letter";
    d.keys(std::string("alt-") + static_cast<char>(std::tolower(static_cast<int>(below->first))));
    below->second = d.focused();
    ASSERT_FALSE(below->second.empty()) << "the letter left no control focused";
    EXPECT_TRUE(d.in_view(below->second)) << below->second;
    EXPECT_GT(d.scrolled(), 0) << below->second << " was in view already: the fixture shows nothing";
    const std::string id = below->second.substr(std::string("vscode-extension-").size());
    EXPECT_TRUE(d.settle([&] {
        return id == builtin_typescript_id ? d.typescript_disabled() : !enabled_in_profile(d.now(), id);
    })) << id
        << " was not switched";

    // The wheel scrolls the list back up, and a click on a switch shown there switches it.
    gui::Point<gui::Pixels> over = d.window.find("modal-content").bounds.center();
    for (int i = 0; i < 40 && !d.in_view("vscode-extension-acme.tool0"); ++i) {
        d.window.simulate_scroll(over, gui::ScrollDelta::lines(0, 3));
        d.window.draw();
    }
    ASSERT_TRUE(d.in_view("vscode-extension-acme.tool0")) << "the wheel did not scroll the list";
    d.window.simulate_click(d.window.find("vscode-extension-acme.tool0").bounds.center());
    EXPECT_TRUE(d.settle([&] { return !enabled_in_profile(d.now(), "acme.tool0"); }))
        << "the click did not switch acme.tool0";
}

// A VSIX of acme.`name` 1.0.0 at `file`.
void write_vsix(const fs::path& file, const std::string& name)
{
    std::ofstream(file, std::ios::binary) << app::packages::tests::make_vsix({
        { "extension.vsixmanifest",
          "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<PackageManifest Version=\"2.0.0\"><Metadata><Identity Id=\"" + name
              + "\" Version=\"1.0.0\" Publisher=\"acme\"/></Metadata></PackageManifest>" },
        { "extension/package.json",
          R"({"publisher":"acme","name":")" + name + R"(","version":"1.0.0","engines":{"vscode":"^1.90.0"}})" },
    });
}

TEST(ExtensionsDialogKeys, InstallFromVsixAsksWithTheDesktopsFileDialogAndTakesATypedPathWhereThereIsNone)
{
    ListedDialog d(1);
    auto& platform = d.window.platform_window();
    const fs::path extensions = d.f.dir.path() / "extensions";
    using Answer = base::Result<std::optional<std::vector<fs::path>>>;
    auto idle = [&] {
        d.f.cx.run_until_parked();
        d.window.draw();
    };
    auto ask = [&] {
        d.keys("alt-i");
        auto asked = platform.open_path_prompts();
        EXPECT_EQ(asked.size(), 1u) << "Alt+I opened no file dialog";
        if (asked.size() == 1) {
            EXPECT_EQ(asked[0].title.value_or(""), "Select a .vsix file");
            EXPECT_EQ(asked[0].kind, gui::PathPromptRequest::Kind::OpenFiles);
            EXPECT_FALSE(asked[0].multiple);
        }
        EXPECT_TRUE(d.now().marketplace.page.activity.has_value()) << "the install holds the page while the dialog asks";
    };

    // Cancelled: no activity, no notice, nothing installed; the button is there again.
    ask();
    ASSERT_TRUE(platform.answer_path_prompt(Answer(std::nullopt)));
    idle();
    EXPECT_FALSE(d.now().marketplace.page.activity.has_value());
    EXPECT_FALSE(d.now().marketplace.page.install_notice.has_value());
    EXPECT_TRUE(d.window.try_find("install-vsix") != nullptr);

    // A chosen file is installed into the extensions folder.
    write_vsix(d.f.dir.path() / "chosen.vsix", "chosen");
    ask();
    ASSERT_TRUE(platform.answer_path_prompt(Answer(std::vector<fs::path> { d.f.dir.path() / "chosen.vsix" })));
    EXPECT_TRUE(d.settle([&] { return fs::exists(extensions / "acme.chosen-1.0.0" / "extension" / "package.json"); }))
        << "the chosen VSIX was not installed";
    EXPECT_TRUE(d.settle([&] { return !d.now().marketplace.page.activity.has_value(); }));
    ASSERT_TRUE(d.now().marketplace.page.install_notice.has_value());
    EXPECT_TRUE(d.now().marketplace.page.install_notice->succeeded) << d.now().marketplace.page.install_notice->text;

    // Without a file dialog the field takes the path, and Enter installs it.
    write_vsix(d.f.dir.path() / "typed.vsix", "typed");
    ask();
    ASSERT_TRUE(platform.answer_path_prompt(Answer(base::fail("File dialogs are unavailable"))));
    idle();
    ASSERT_TRUE(d.now().marketplace.choosing_vsix) << "no field asks for the path";
    d.window.simulate_input((d.f.dir.path() / "typed.vsix").string());
    d.keys("enter");
    EXPECT_TRUE(d.settle([&] { return fs::exists(extensions / "acme.typed-1.0.0" / "extension" / "package.json"); }))
        << "the typed VSIX was not installed";
}

} // namespace
