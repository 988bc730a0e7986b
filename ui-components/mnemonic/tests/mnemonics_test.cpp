// Mnemonic letters, the key a letter sits on, and the layout probe (injected layouts and
// the real libxkbcommon probe).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "base/fatal.hpp"
#include "base/utf8.hpp"
#include "gui/cairo_renderer.hpp"
#include "gui/elements/div.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-base/root/root.hpp"
#include "ui-components/mnemonic/mnemonic_label.hpp"
#include "ui-components/mnemonic/mnemonics.hpp"
#include "ui-components/notification/tests/window_fixture.hpp"

namespace {

using namespace ui_components;

// Reports the letters of layouts given as (letter, US key) lists, first layout first.
class FixedLayouts final : public LayoutProbe {
public:
    explicit FixedLayouts(std::vector<std::vector<std::pair<char32_t, char>>> layouts) : m_layouts(std::move(layouts)) { }
    void probe(const std::function<void(char32_t, char)>& letter) const override
    {
        ++probes;
        for (const auto& layout : m_layouts)
            for (auto [c, key] : layout)
                letter(c, key);
    }
    mutable int probes { 0 };

private:
    std::vector<std::vector<std::pair<char32_t, char>>> m_layouts;
};

TEST(Mnemonics, ShorterLabelsChooseFirstAndLettersStayUnique)
{
    MnemonicRegistry registry;
    auto cancel = registry.register_label("Cancel");
    auto copy = registry.register_label("Copy");
    auto dots = registry.register_label("…");
    auto digits = registry.register_label("123");
    EXPECT_EQ(registry.register_label("Copy"), copy); // one entry per label
    registry.assign({});
    EXPECT_EQ(copy->letter, U'C');
    EXPECT_EQ(copy->offset, 0u);
    EXPECT_EQ(cancel->letter, U'a');
    EXPECT_EQ(cancel->offset, 1u);
    EXPECT_FALSE(dots->letter);
    EXPECT_FALSE(digits->letter);
    // A letter on the same key as a used one is skipped: "й" is the "q" key.
    MnemonicRegistry mixed;
    auto quit = mixed.register_label("Q");
    auto cyrillic = mixed.register_label("йк");
    mixed.assign({});
    EXPECT_EQ(quit->letter, U'Q');
    EXPECT_EQ(cyrillic->letter, U'к');
    EXPECT_EQ(cyrillic->offset, 2u);
}

// Rows registered before a dialog's own control, however many and however short, leave it
// the letter it has without them.
TEST(Mnemonics, FixedControlsKeepTheirLettersWhateverRowsThereAre)
{
    auto noop = [](gui::Window&, gui::App&) { };
    for (std::size_t rows : { 0u, 1u, 3u, 10u }) {
        MnemonicRegistry registry;
        std::vector<std::shared_ptr<MnemonicAssignment>> disables;
        for (std::size_t i = 0; i < rows; ++i)
            disables.push_back(registry.bind_handler("Disable", noop, MnemonicRank::Row));
        auto install = registry.bind_handler("Install from VSIX…", noop);
        auto browse = registry.bind_handler("Browse extensions…", noop);
        registry.assign({});
        EXPECT_EQ(install->letter, U'I') << rows << " rows";
        EXPECT_EQ(browse->letter, U'B') << rows << " rows";
        const MnemonicEntry* found = registry.find(U'i', {});
        ASSERT_TRUE(found);
        EXPECT_EQ(found->assignment, install) << rows << " rows";
        if (rows > 0) {
            EXPECT_EQ(disables[0]->letter, U'D');
        }
    }
}

TEST(Mnemonics, HandlersBindToTheFirstFreeEntryAndFindComparesKeys)
{
    MnemonicRegistry registry;
    auto noop = [](gui::Window&, gui::App&) { };
    auto reserved = registry.register_label("Quit");
    auto first = registry.bind_handler("Quit", noop);
    auto second = registry.bind_handler("Quit", noop); // the first has a handler: a second entry
    EXPECT_EQ(first, reserved);
    EXPECT_NE(second, first);
    ASSERT_EQ(registry.entries().size(), 2u);
    registry.assign({});
    const MnemonicEntry* found = registry.find(U'Й', {});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->assignment, first);
    EXPECT_TRUE(found->handler);
    EXPECT_FALSE(registry.find(U'z', {}));
}

TEST(Mnemonics, APassCollectsOnlyWhileOpenAndAssignsWhenItCloses)
{
    MnemonicRegistry registry;
    auto noop = [](gui::Window&, gui::App&) { };
    registry.open_pass(true);
    auto cancel = registry.bind_handler("Cancel", noop);
    auto close = registry.bind_handler("Close", noop);
    auto digits = registry.bind_handler("42 %", noop);
    // Nothing is handed out until the pass closes: the labels read their letter later.
    EXPECT_FALSE(cancel->letter);
    registry.close_pass({});
    EXPECT_FALSE(registry.collecting());
    EXPECT_EQ(close->letter, U'C'); // five characters: chosen before "Cancel"
    EXPECT_EQ(cancel->letter, U'a');
    EXPECT_FALSE(digits->letter);
    // "ф" sits on the "a" key when no layout says otherwise: it finds "Cancel".
    EXPECT_EQ(mnemonic_key(U'ф', {}), U'a');
    ASSERT_TRUE(registry.find(U'ф', {}));
    EXPECT_EQ(registry.find(U'ф', {})->assignment, cancel);
    // A frame without an overlay drops the last frame's entries and keeps none.
    registry.open_pass(false);
    EXPECT_TRUE(registry.entries().empty());
    EXPECT_FALSE(registry.bind_handler("Cancel", noop));
    EXPECT_FALSE(registry.register_label("Cancel"));
    EXPECT_TRUE(registry.entries().empty());
}

TEST(LayoutMap, ProbedLayoutsDecideTheKeyAndTheFixedTableIsTheFallback)
{
    EXPECT_EQ(mnemonic_key(U'й', {}), U'q');
    EXPECT_EQ(mnemonic_key(U'Ё', {}), U'`');
    EXPECT_EQ(mnemonic_key(U'ю', {}), U'.');
    EXPECT_EQ(mnemonic_key(U'Ω', {}), U'ω'); // not in any map: itself, lower-cased
    FixedLayouts layouts({ { { U'Ω', 'w' }, { U'ς', 'w' }, { U'1', '1' } }, { { U'ω', 'v' }, { U'ж', ';' } } });
    LayoutMap map = probe_layout_map(layouts);
    EXPECT_EQ(mnemonic_key(U'ω', map), U'w'); // the first layout that reports it
    EXPECT_EQ(mnemonic_key(U'ж', map), U';');
    EXPECT_FALSE(map.contains(U'1')); // not alphabetic
    layouts.probes = 0;
    MnemonicLayout layout;
    layout.update(true, "us,gr", layouts);
    layout.update(true, "us,gr", layouts);
    EXPECT_EQ(layouts.probes, 1);
    layout.update(false, "us,gr", layouts);
    EXPECT_FALSE(layout.layout_id);
    layout.update(true, "us,gr", layouts);
    EXPECT_EQ(layouts.probes, 2);
}

TEST(LayoutProbe, TheDefaultKeymapProbesWithoutADisplay)
{
    const char* display = std::getenv("DISPLAY");
    std::string saved = display ? display : "";
    ::unsetenv("DISPLAY");
    // The default keymap is US: nothing above ASCII, and no crash without a server.
    LayoutMap map = probe_layout_map(XkbLayoutProbe {});
    if (display)
        ::setenv("DISPLAY", saved.c_str(), 1);
    for (const auto& [letter, key] : map)
        EXPECT_LT(key, 128u);
}

// Under Xvfb with `setxkbmap us,ru` the real probe reports the Russian letters.
TEST(LayoutProbe, ReadsTheLayoutsOfTheXServer)
{
    // Some X servers (Xvfb without a writable keymap folder) accept the request and keep
    // their keymap: the test needs the layouts really in place.
    if (!std::getenv("DISPLAY") || std::system("setxkbmap -layout us,ru >/dev/null 2>&1") != 0
        || std::system("setxkbmap -query | grep -q 'layout: *us,ru'") != 0)
        GTEST_SKIP() << "no X server that takes setxkbmap layouts";
    LayoutMap map = probe_layout_map(XkbLayoutProbe {});
    std::system("setxkbmap -layout us >/dev/null 2>&1");
    EXPECT_EQ(map[U'й'], U'q');
    EXPECT_EQ(map[U'ж'], U';');
    EXPECT_EQ(map[U'ё'], U'`');
}

} // namespace

namespace {

struct Labels {
    gui::AnyElement render(gui::Window&, gui::Context<Labels>&)
    {
        auto marked = std::make_shared<MnemonicAssignment>(MnemonicAssignment { U'C', 0 });
        return gui::AnyElement(gui::div().flex().flex_row().items_start().gap(gui::px(8))
                                   .child(gui::div().id("plain").child(gui::AnyElement(MnemonicLabel("Cancel", nullptr))))
                                   .child(gui::div().id("marked").child(gui::AnyElement(MnemonicLabel("Cancel", marked)))));
    }
};

} // namespace

TEST(MnemonicLabel, AnAssignedLetterKeepsTheWholeLabel)
{
    gui::TestAppContext cx;
    ui_components::testing::init_app(cx);
    gui::WindowOptions options;
    options.bounds = gui::Bounds<gui::Pixels> { {}, { gui::px(400), gui::px(100) } };
    auto handle = ui_base::root::Root::open_window(cx.app(), options, [](gui::Window&, gui::App& app) {
        return app.new_entity<Labels>([](auto&) { return Labels {}; });
    });
    ASSERT_TRUE(handle.has_value());
    gui::TestWindow window(cx, *handle);
    cx.run_until_parked();
    window.draw();
    const auto* plain = window.try_find("plain");
    const auto* marked = window.try_find("marked");
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(marked, nullptr);
    EXPECT_GT(plain->bounds.size.width.value, 20);
    EXPECT_EQ(marked->bounds.size.width, plain->bounds.size.width);
    std::size_t shown = 0;
    for (const auto& e : window.elements())
        if (e.kind == "text" && e.text == "Cancel")
            ++shown;
    EXPECT_EQ(shown, 2u);
}

namespace {

// Each row: the label drawn plain, the same label with one letter marked, and the plain
// texts before and through the marked letter (their widths bound the letter).
struct UnderlineRows {
    struct Row {
        std::string label;
        std::size_t offset;
    };
    std::vector<Row> rows;

    gui::AnyElement render(gui::Window&, gui::Context<UnderlineRows>&)
    {
        auto column = gui::div().flex().flex_col().items_start().gap(gui::px(12)).padding(gui::px(10));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Row& row = rows[i];
            auto cell = std::make_shared<MnemonicAssignment>(MnemonicAssignment { U'x', row.offset });
            auto id = [i](const char* what) { return gui::ElementId(std::string(what) + std::to_string(i)); };
            auto decoded = base::utf8::decode(row.label, row.offset);
            std::size_t through = row.offset + (decoded ? decoded->length : 1);
            column.child(gui::div().id(id("plain")).child(gui::AnyElement(MnemonicLabel(row.label, nullptr))));
            column.child(gui::div().id(id("marked")).child(gui::AnyElement(MnemonicLabel(row.label, cell))));
            column.child(gui::div().flex().flex_row().gap(gui::px(40))
                             .child(gui::div().id(id("before")).child(row.label.substr(0, row.offset)))
                             .child(gui::div().id(id("through")).child(row.label.substr(0, through))));
        }
        return gui::AnyElement(std::move(column));
    }
};

} // namespace

// The underline itself, in the pixels of the rendered frame: the marked label differs from
// the plain one only in a line under the chosen letter, in the lower part of the label.
TEST(MnemonicLabel, TheUnderlineIsPaintedUnderTheChosenLetterOnly)
{
    gui::TestAppContext cx;
    ui_components::testing::init_app(cx);
    gui::WindowOptions options;
    options.bounds = gui::Bounds<gui::Pixels> { {}, { gui::px(400), gui::px(360) } };
    const std::vector<UnderlineRows::Row> rows { { "Cancel", 0 }, { "Cancel", 3 }, { "Отмена", 2 } };
    auto handle = ui_base::root::Root::open_window(cx.app(), options, [&](gui::Window&, gui::App& app) {
        return app.new_entity<UnderlineRows>([&](auto&) { return UnderlineRows { rows }; });
    });
    ASSERT_TRUE(handle.has_value());
    gui::TestWindow window(cx, *handle);
    cx.run_until_parked();
    window.draw();
    gui::Bitmap image = window.render(gui::white());
    ASSERT_TRUE(image.save_png(std::filesystem::path(OSTREL_TEST_ARTEFACT_DIR) / "mnemonic-underline.png"));

    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].label + " @" + std::to_string(rows[i].offset));
        auto bounds = [&](const char* what) { return window.find(std::string(what) + std::to_string(i)).bounds; };
        const auto plain = bounds("plain");
        const auto marked = bounds("marked");
        const float letter_from = bounds("before").size.width.value;
        const float letter_to = bounds("through").size.width.value;
        ASSERT_GT(letter_to, letter_from);
        int changed = 0;
        float min_x = 1e9f, max_x = -1, min_y = 1e9f;
        const int w = static_cast<int>(plain.size.width.value), h = static_cast<int>(plain.size.height.value);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                gui::Rgba a = image.pixel(static_cast<int>(plain.origin.x.value) + x, static_cast<int>(plain.origin.y.value) + y);
                gui::Rgba b = image.pixel(static_cast<int>(marked.origin.x.value) + x, static_cast<int>(marked.origin.y.value) + y);
                if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) < 0.2f)
                    continue;
                ++changed;
                min_x = std::min(min_x, float(x));
                max_x = std::max(max_x, float(x));
                min_y = std::min(min_y, float(y));
            }
        // A line about as wide as the letter, under it and nowhere else.
        EXPECT_GE(changed, static_cast<int>((letter_to - letter_from) * 0.6f));
        EXPECT_GE(min_x, letter_from - 1);
        EXPECT_LE(max_x, letter_to + 1);
        EXPECT_GE(min_y, h * 0.6f);
    }
}
