// Mnemonic letters, the key a letter sits on, and the layout probe (injected layouts and
// the real libxkbcommon probe).
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "ui-components/mnemonic/mnemonics.hpp"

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
