/*
 * Checks the toolbar's rules as plain data, without opening a window. A user's layouts, keyed by
 * context, are merged with the built-in ones into one list of ids, and that list is then packed
 * into a given width, with the rest going to an overflow list. The ids come back as one line of
 * text, so a whole layout is compared at once. The customiser is driven both by direct edits and
 * by key sequences. Its edits build on each other within one editor, so the order of the calls
 * matters there.
 */
#include <gtest/gtest.h>

#include "app/chrome/toolbar_model.hpp"

namespace {

using app::chrome::Display;
using app::chrome::ToolbarLayouts;
using Items = std::vector<std::string>;

// Puts one space between items and none at the ends, so an empty layout gives "" and the
// separators "|" and "*" read as words of their own.
std::string joined(const Items& items)
{
    std::string out;
    for (const auto& i : items)
        out += (out.empty() ? "" : " ") + i;
    return out;
}

TEST(ToolbarModel, ComposesTheGlobalAndTheContextLayout)
{
    struct Case {
        const char* what;
        ToolbarLayouts layouts;
        const char* context;
        const char* expected;
    };
    // The context's items replace the first "@panel" of the "Everywhere" layout, and a layout the
    // user did not give falls back to the built-in one. An entry that is present but empty counts
    // as given: "Files" with {} yields nothing, not the built-in items. Commands appear once, at
    // their first place, so the global "view" stays and the one from "Processes" is dropped.
    // Separators and spaces are exempt from that, hence "x | * |".
    const Case cases[] = {
        { "built-in files", {}, "Files",
          "navigate-back navigate-forward | parent | new-file view edit | copy move rename mkdir trash | create-archive refresh * "
          "find-in-files palette extensions terminal settings" },
        { "no @panel: appended", { { "Everywhere", { "palette", "|" } } }, "Processes", "palette | view refresh trash" },
        { "two @panel: the first wins", { { "Everywhere", { "a", "@panel", "b", "@panel" } } }, "Bytes", "a presentation b" },
        { "context repeats a global command", { { "Everywhere", { "view", "@panel" } } }, "Processes", "view refresh trash" },
        { "only separators and spaces", { { "Everywhere", { "x", "@panel" } }, { "Files", { "|", "*", "|" } } }, "Files", "x | * |" },
        { "empty user layout", { { "Everywhere", { "@panel" } }, { "Files", {} } }, "Files", "" },
        { "@panel in a context is an item", { { "Everywhere", { "@panel" } }, { "Files", { "@panel" } } }, "Files", "@panel" },
        { "misspelt key is never used", { { "files", { "x" } } }, "Other",
          "navigate-back navigate-forward | close-tab * find-in-files palette extensions terminal settings" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(joined(app::chrome::compose_toolbar_items(c.layouts, c.context)), c.expected) << c.what;
}

TEST(ToolbarModel, ContextWords)
{
    using F = app::chrome::ToolbarFacts;
    struct Case {
        F facts;
        const char* word;
    };
    // Set by field name to show that hidden panels decide before the tab does: the tab is a
    // folder, yet the word is "Terminal".
    F hidden;
    hidden.panels_hidden = true;
    hidden.tab = F::Tab::Folder;
    // The values are positional, so reordering the fields of ToolbarFacts changes what these rows
    // mean. A folder tab is named by its place, as in "Archive" or "Remote", while the default
    // facts fall through to "Other".
    const Case cases[] = {
        { hidden, "Terminal" },
        { F { false, true, F::Tab::Folder }, "Terminal" },
        { F {}, "Other" },
        { F { false, false, F::Tab::Folder, F::Place::Archive }, "Archive" },
        { F { false, false, F::Tab::Folder, F::Place::Provider }, "Remote" },
        { F { false, false, F::Tab::Editor, F::Place::Local, true }, "Viewer" },
        { F { false, false, F::Tab::Hex, F::Place::Local, false }, "Hex editor" },
        { F { false, false, F::Tab::Media, F::Place::Local, false, true }, "Video" },
        { F { false, false, F::Tab::Listing, F::Place::Local, false, false, F::Listing::FileLike }, "FileReferences" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::chrome::toolbar_context(c.facts), c.word);
}

TEST(ToolbarModel, CustomiserEdits)
{
    // The editor starts from the built-in "Files" layout, whose first items are "parent", "|" and
    // "new-file". A target index counts the items before the dragged one is taken out, so a move
    // to the right lands one place earlier than asked.
    app::chrome::ToolbarEditor editor { {}, "Files", false, Display::Icons };
    editor.insert({ 0, "parent" }, 3); // item 0 onto index 3 lands at index 2
    EXPECT_EQ(joined(editor.items()), "| new-file parent view edit | copy move rename mkdir trash | create-archive refresh");
    editor.insert({ 2, "parent" }, 2); // onto its own place
    EXPECT_EQ(editor.items()[2], "parent");
    // A drag carries both the index and the id it started with. Index 5 now holds "|" and not
    // "stale", so the edit is dropped instead of moving the wrong chip.
    editor.insert({ 5, "stale" }, 0); // the chip moved meanwhile
    editor.insert({ std::nullopt, "copy" }, 0); // already present
    // An index past the end is clamped, so 99 appends. The second call shows that separators may
    // repeat where a command such as "copy" may not.
    editor.insert({ std::nullopt, "|" }, 99);
    editor.insert({ std::nullopt, "|" }, 99);
    EXPECT_EQ(joined(editor.items()), "| new-file parent view edit | copy move rename mkdir trash | create-archive refresh | |");

    // The global layout keeps its own edits; "@panel" cannot be removed.
    editor.everywhere = true;
    editor.remove(3); // "@panel": refused
    EXPECT_EQ(editor.items(), app::chrome::builtin_toolbar_layout("Everywhere"));
    // Index 2 is the "|" of the built-in global layout, so an ordinary item goes where "@panel" at
    // index 3 did not.
    editor.remove(2);
    editor.insert({ 0, "navigate-back" }, 99);
    EXPECT_EQ(joined(editor.items()), "navigate-forward @panel * find-in-files palette extensions terminal settings navigate-back");
    // Resets only the layout being edited. The "|" still at the end of "Files" afterwards proves
    // it, since the built-in "Files" layout ends with "refresh".
    editor.restore_defaults();
    EXPECT_EQ(editor.items(), app::chrome::builtin_toolbar_layout("Everywhere"));
    editor.everywhere = false;
    EXPECT_EQ(editor.items().back(), "|"); // Files kept its edits

    // Here "@panel" is the only item and stands at index 0, so the refusal must depend on the item
    // and not on its position.
    app::chrome::ToolbarEditor panel { { { "Everywhere", { "@panel" } } }, "Files", true, Display::Icons };
    panel.remove(0);
    EXPECT_EQ(joined(panel.items()), "@panel");
}

TEST(ToolbarModel, LabelsIconsAndAlternatives)
{
    // The title can override the id: "copy" is labelled "Extract" when its current title says so.
    // An id without a short label, such as "vscode:x", keeps its full title.
    EXPECT_EQ(app::chrome::short_label("copy", "Extract Archive"), "Extract");
    EXPECT_EQ(app::chrome::short_label("copy", "Copy to Opposite Panel"), "Copy");
    EXPECT_EQ(app::chrome::short_label("trash", "Remove references"), "Remove");
    EXPECT_EQ(app::chrome::short_label("trash", "Terminate Process\u2026"), "Terminate");
    EXPECT_EQ(app::chrome::short_label("trash", "Delete Permanently"), "Delete");
    EXPECT_EQ(app::chrome::short_label("trash", "Move to Trash"), "Trash");
    EXPECT_EQ(app::chrome::short_label("vscode:x", "Run X"), "Run X");
    EXPECT_EQ(app::chrome::toolbar_icon_name("mkdir"), "new-folder");
    EXPECT_EQ(app::chrome::toolbar_icon_name("vscode:x"), "run");
    EXPECT_EQ(app::chrome::action_alternatives("copy").size(), 3u);
    EXPECT_TRUE(app::chrome::action_alternatives("mkdir").empty());
    // The answer depends on the context as well as the action: "copy" has alternatives, yet does
    // not use them in "Temporary".
    EXPECT_TRUE(app::chrome::uses_alternatives("Processes", "trash"));
    EXPECT_FALSE(app::chrome::uses_alternatives("Processes", "view"));
    EXPECT_FALSE(app::chrome::uses_alternatives("Temporary", "copy"));
    // Four spaces part the title from the key. Without a binding they are left out too, so the
    // tooltip has no trailing blanks.
    EXPECT_EQ(app::chrome::toolbar_tooltip("Copy to Opposite Panel", "F5"), "Copy to Opposite Panel    F5");
    EXPECT_EQ(app::chrome::toolbar_tooltip("Settings", ""), "Settings");
}

// Stands in for the window's command table: an id outside "known" gives no action, and one in
// "disabled" is found but not enabled. The sets are captured by value because the returned
// functions outlive this call's parameters.
app::chrome::ToolbarActionSource source_of(std::set<std::string> known, std::set<std::string> disabled = {})
{
    return { [known, disabled](std::string_view id) -> std::optional<app::chrome::ToolbarActionInfo> {
                if (!known.contains(std::string(id)))
                    return std::nullopt;
                return app::chrome::ToolbarActionInfo { "T " + std::string(id), "", !disabled.contains(std::string(id)) };
            },
             [](std::string_view) { return false; } };
}

// Writes the packed row in the same notation as the layouts, so input and result can be compared
// by eye. Overflowed actions are not part of it.
std::string row_of(const app::chrome::PackedToolbar& packed)
{
    std::string out;
    for (const auto& item : packed.row) {
        std::string part = item.kind == app::chrome::PlacedItem::Kind::Separator      ? "|"
            : item.kind == app::chrome::PlacedItem::Kind::FlexibleSpace ? "*"
                                                                           : item.action.id;
        out += (out.empty() ? "" : " ") + part;
    }
    return out;
}

TEST(ToolbarModel, PackingPlacesWhatFitsAndOverflowsTheRest)
{
    auto source = source_of({ "a", "b", "c", "copy", "copy-cursor", "copy-path", "format-document" }, { "copy-path" });
    // Leading, doubled and trailing separators are never drawn; a space cancels one.
    auto packed = app::chrome::pack_toolbar({ "|", "a", "|", "|", "b", "|", "*", "c", "|" }, "Files", false, Display::Icons,
                                            1000, source);
    EXPECT_EQ(row_of(packed), "a | b * c");

    // Icons: 34 px a button, 13 px a pending separator; no space given: one is appended.
    packed = app::chrome::pack_toolbar({ "a", "|", "b", "c" }, "Files", false, Display::Icons, 34 + 47 + 33, source);
    // The width is 114. "a" takes 34 and the separator with "b" takes 47, which leaves 33, one
    // pixel too few for "c".
    EXPECT_EQ(row_of(packed), "a | b *");
    ASSERT_EQ(packed.overflow.size(), 1u);
    EXPECT_EQ(packed.overflow[0].id, "c");

    // A wide item overflows with all its alternatives; a narrower later one is still placed.
    packed = app::chrome::pack_toolbar({ "a", "|", "copy", "b" }, "Files", false, Display::Icons, 34 + 47, source);
    // After "a", 47 px are left. "copy" needs more because of its drop-down, and the separator
    // stays pending when it overflows. That separator is then charged to "b": 13 + 34 = 47, an
    // exact fit, which still counts as fitting.
    EXPECT_EQ(row_of(packed), "a | b *");
    ASSERT_EQ(packed.overflow.size(), 3u);
    EXPECT_EQ(packed.overflow[0].id, "copy");
    // "copy-path" is the one disabled id in the source, so a disabled alternative is still listed
    // in the overflow, marked as such.
    EXPECT_FALSE(packed.overflow[2].enabled);

    // Unknown ids are not shown; language actions only with the user's own layout.
    EXPECT_EQ(row_of(app::chrome::pack_toolbar({ "x", "format-document" }, "Editor", false, Display::Icons, 500, source)), "*");
    // Only the flag after the context differs from the call above, so it alone brings the language
    // action into the row.
    EXPECT_EQ(row_of(app::chrome::pack_toolbar({ "format-document" }, "Editor", true, Display::Icons, 500, source)),
              "format-document *");
}

TEST(ToolbarModel, WidthsAndHeights)
{
    EXPECT_EQ(app::chrome::estimated_button_width(Display::Icons, "Anything"), 32);
    EXPECT_EQ(app::chrome::estimated_button_width(Display::LabelsBelow, "Up"), 40);
    EXPECT_EQ(app::chrome::estimated_button_width(Display::IconsAndText, "Copy"), 72);
    // Five Cyrillic letters take ten bytes in UTF-8, so this label tells apart an estimate that
    // counts letters from one that counts bytes. 57.5 is exact in binary, so plain equality works.
    EXPECT_EQ(app::chrome::estimated_button_width(Display::Text, "\u041A\u043E\u043F\u0438\u044F"), 57.5f);
    EXPECT_EQ(app::chrome::toolbar_height(Display::Hidden, false), 0);
    EXPECT_EQ(app::chrome::toolbar_height(Display::LabelsBelow, true), 16);
    // The presentation switch's room is kept only where the switch is shown.
    EXPECT_EQ(app::chrome::toolbar_available_width(1000, false, false, "Files", Display::Icons), 1000 - 112 - 140);
    // The two calls differ in both flags, the context and the display at once, so a failure here
    // does not tell which of them caused it.
    EXPECT_EQ(app::chrome::toolbar_available_width(1000, true, true, "Editor", Display::Text), 1000 - 156 - 36);
}

TEST(ToolbarModel, CustomiserChoicesFilterAndSort)
{
    // The order is mixed on purpose for the sort below, and "copy to opposite panel" starts in
    // lower case: comparing titles byte by byte would put it after "Zoom Out".
    std::vector<app::chrome::ToolbarChoice> choices = {
        { "zoom-in", "Zoom In" }, { "|", "Separator" }, { "copy", "copy to opposite panel" },
        { "zoom-out", "Zoom Out" }, { "*", "Flexible Space" }, { "about", "About Ostrel" },
        { "zoom-reset", "Zoom Reset", "hidden" },
    };
    auto all = app::chrome::filter_toolbar_choices(choices, "");
    std::vector<std::string> ids;
    for (const auto& c : all)
        ids.push_back(c.id);
    // "*" and "|" come ahead of the commands, although by title they would fall between "copy" and
    // "zoom-in". An empty filter lets everything through except the hidden choice.
    EXPECT_EQ(ids, (std::vector<std::string> { "*", "|", "about", "copy", "zoom-in", "zoom-out" }));
    // Case is ignored, but matching "zoom" alone is not enough: "zoom-out" is left out for want of
    // "in".
    auto zoomed = app::chrome::filter_toolbar_choices(choices, "ZOOM in");
    ASSERT_EQ(zoomed.size(), 1u);
    EXPECT_EQ(zoomed[0].id, "zoom-in");
    EXPECT_TRUE(app::chrome::filter_toolbar_choices(choices, "reset").empty()) << "a hidden choice is never offered";
}

} // namespace

// The customiser by keys: a sequence of keys from the filter field, then the layout of
// "Processes" ("view refresh trash") and where the keys and highlights are.
TEST(ToolbarModel, CustomiserKeysMoveBetweenTheListsAddRemoveAndReorder)
{
    using Area = app::chrome::CustomiserCursor::Area;
    using K = app::chrome::CustomiserKey;
    // The keys work on the list as it is shown, so the choice index in the cases counts from 0 to
    // 3 in this order.
    const std::vector<app::chrome::ToolbarChoice> listed { { "*", "Flexible Space" }, { "|", "Separator" }, { "copy", "Copy" },
                                                           { "view", "View" } };
    struct Case {
        const char* what;
        std::vector<K> keys;
        std::string layout;
        Area area;
        std::size_t chip;
        std::size_t choice;
    };
    // Each case starts in the filter with both highlights at 0. In the second, End reaches "view"
    // at index 3, which the layout already holds, so nothing is added. After a removal the chip
    // index stays and so points at the next item, unless the last one went: removing "trash" at 2
    // leaves 1. The third MoveRight finds "view" already at the end and changes nothing.
    const Case cases[] = {
        { "Down enters the choices, Enter adds", { K::Down, K::Down, K::Activate }, "view refresh trash |", Area::Choices, 0, 1 },
        { "a command already there is not added twice", { K::Down, K::End, K::Activate }, "view refresh trash", Area::Choices, 0, 3 },
        { "the highlight stops at both ends", { K::Down, K::PageDown, K::Down, K::PageUp }, "view refresh trash", Area::Choices, 0, 0 },
        { "Up on the first choice goes back to the filter", { K::Down, K::Up }, "view refresh trash", Area::Filter, 0, 0 },
        { "Up enters the strip, Delete removes", { K::Up, K::Right, K::Remove }, "view trash", Area::Strip, 1, 0 },
        { "removing the last chip highlights the new last", { K::Up, K::End, K::Activate }, "view refresh", Area::Strip, 1, 0 },
        { "Ctrl+Right moves the chip on and the highlight with it", { K::Up, K::MoveRight, K::MoveRight, K::MoveRight },
          "refresh trash view", Area::Strip, 2, 0 },
        { "Ctrl+Left moves it back", { K::Up, K::End, K::MoveLeft }, "view trash refresh", Area::Strip, 1, 0 },
        { "Down leaves the strip for the filter", { K::Up, K::Down }, "view refresh trash", Area::Filter, 0, 0 },
        { "Tab goes to the choices, then round to the strip", { K::Next, K::Next }, "view refresh trash", Area::Strip, 0, 0 },
    };
    for (const Case& c : cases) {
        app::chrome::ToolbarEditor editor { {}, "Processes", false, Display::Icons };
        app::chrome::CustomiserCursor cursor;
        // True means the key was consumed, which also holds for keys that change nothing, such as
        // Down on the last choice.
        for (K key : c.keys)
            EXPECT_TRUE(app::chrome::customiser_key(editor, cursor, key, listed)) << c.what;
        EXPECT_EQ(joined(editor.items()), c.layout) << c.what;
        EXPECT_EQ(cursor.area, c.area) << c.what;
        EXPECT_EQ(cursor.chip, c.chip) << c.what;
        EXPECT_EQ(cursor.choice, c.choice) << c.what;
    }

    // The filter keeps the keys it edits with; "@panel" stays when its chip is removed.
    app::chrome::ToolbarEditor global { {}, "Files", true, Display::Icons };
    app::chrome::CustomiserCursor cursor;
    EXPECT_FALSE(app::chrome::customiser_key(global, cursor, K::Left, listed));
    EXPECT_FALSE(app::chrome::customiser_key(global, cursor, K::Activate, listed));
    // With no choices listed there is nothing for Down to enter, so the key is left unhandled,
    // whereas Next below skips the empty list.
    EXPECT_FALSE(app::chrome::customiser_key(global, cursor, K::Down, {}));
    EXPECT_TRUE(app::chrome::customiser_key(global, cursor, K::Next, {})); // no choices listed: round to the strip
    EXPECT_EQ(cursor.area, Area::Strip);
    // Chip 3 is "@panel" in the built-in global layout. Remove is still consumed there, although
    // the layout stays as it was.
    cursor = { Area::Strip, 3, 0 };
    EXPECT_TRUE(app::chrome::customiser_key(global, cursor, K::Remove, listed));
    EXPECT_EQ(global.items(), app::chrome::builtin_toolbar_layout("Everywhere"));
}
