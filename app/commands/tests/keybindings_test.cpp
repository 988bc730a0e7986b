// The keymap of the start-up: built-in bindings, the command table's defaults and the
// user's keybindings.json with its strict reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/commands/actions.hpp"
#include "app/commands/command_table.hpp"
#include "app/commands/keybindings.hpp"
#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

using namespace app::commands;

// The stream was just written to, so its position is at the end. Rewinding goes back to the start
// and is also required between writing and reading on the same stream.
std::string read_stream(std::FILE* f)
{
    std::rewind(f);
    std::string out;
    char buffer[256];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, f))
        out.append(buffer, n);
    return out;
}

// Builds the keymap in the order in which the calls are returned, with an optional copy of the
// messages. `printed` is overwritten rather than appended to, so a test may reuse one string for
// several files.
gui::Keymap keymap_with(const std::filesystem::path& file, std::string* printed = nullptr)
{
    std::FILE* errors = std::tmpfile();
    gui::Keymap keymap;
    for (auto& call : key_binding_calls(file, errors))
        keymap.add_bindings(std::move(call));
    // The messages must be read before the stream is closed, since a temporary file disappears on
    // closing.
    if (printed)
        *printed = read_stream(errors);
    std::fclose(errors);
    return keymap;
}

// Returns the id of the command that wins for the keys, or an empty string when nothing is bound
// or the winner is some other action. The contexts run from the outermost inwards:
// "Ostrel/FilePane" becomes two levels, with FilePane the deeper one.
std::string command_for(const gui::Keymap& keymap, std::string_view keys, std::string_view contexts)
{
    std::vector<gui::KeyContext> path;
    std::size_t at = 0;
    while (at <= contexts.size()) {
        std::size_t end = contexts.find('/', at);
        // For the last part `end` is npos, and the very large count is cut off at the end of the
        // text, so the rest is taken whole.
        path.push_back(gui::KeyContext::parse(contexts.substr(at, end - at)).value());
        if (end == std::string_view::npos)
            break;
        at = end + 1;
    }
    auto typed = gui::Keystroke::parse_sequence(keys).value();
    auto actions = keymap.actions_for(typed, path);
    // Only the first action counts, because it is the one with the highest precedence.
    if (actions.empty() || !actions.front().is<RunCommand>())
        return "";
    return actions.front().get<RunCommand>().id;
}

TEST(DefaultBindings, EveryTableKeyIsBoundAndTheContextDecides)
{
    base::testing::TempDir dir;
    // The file does not exist, so just the built-in bindings and the defaults of the command table
    // take part.
    auto keymap = keymap_with(dir.path() / "missing.json");
    std::size_t keyed = 0;
    // Adds 1 for each row that has a default key. Comparing the sum with the number of bindings
    // shows a key that was dropped, for example because it could not be parsed.
    for (const CommandSpec& row : command_table())
        keyed += !row.default_key.empty();
    EXPECT_EQ(command_table_bindings().size(), keyed);
    struct Case {
        const char* keys;
        const char* path;
        const char* command;
    };
    // The same key is tried in different contexts: ctrl-r refreshes the folder in FilePane and the
    // media in MediaViewer. The last row shows that f5 does nothing outside a pane, because its
    // binding needs FilePane.
    const Case cases[] = {
        { "f5", "Ostrel/FilePane", "copy" },
        { "shift-f6", "Ostrel/FilePane", "rename-move" },
        { "shift-f6", "Ostrel/TextEditor", "rename-symbol" },
        { "ctrl-r", "Ostrel/FilePane", "refresh" },
        { "ctrl-r", "Ostrel/MediaViewer", "media-refresh" },
        { "space", "Ostrel/MediaViewer", "media-play-pause" },
        { "cmd-f3", "Ostrel/TextEditor", "toggle-line-numbers" },
        { "cmd-f3", "Ostrel/FilePane", "quick-view" },
        { "ctrl-f3", "Ostrel/TextEditor", "toggle-line-numbers" },
        { "ctrl-f3", "Ostrel/FilePane", "sort-name" },
        { "ctrl-tab", "Ostrel", "switch" },
        { "tab", "Ostrel/PreviewTab/Input", "switch" },
        { "alt-left", "Ostrel/NavigationBack/Input", "navigate-back" },
        { "ctrl-space", "Ostrel/TextEditor/Input", "completions" },
        { "delete", "Ostrel/FilePane", "trash" },
        { "ctrl-shift-p", "Ostrel", "palette" },
        { "ctrl-equal", "Ostrel/FilePane", "sync" },
        { "f5", "Ostrel", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(command_for(keymap, c.keys, c.path), c.command) << c.keys << " in " << c.path;
}

TEST(UserBindings, ApplyLastAndDefaultToTheFilePane)
{
    base::testing::TempDir dir;
    struct Case {
        const char* file;
        const char* keys;
        const char* path;
        const char* command;
    };
    // A binding without a context, or with null in the array form, belongs to FilePane and
    // replaces the built-in one there. With the context Ostrel it sits one level higher, so in a
    // pane the deeper built-in f5 still wins although the user's was added later. An unreadable
    // key or context drops only its own entry, while an unknown command id is accepted as it
    // stands.
    const Case cases[] = {
        { R"([{"key": "f5", "command": "move"}])", "f5", "Ostrel/FilePane", "move" },
        { R"([{"key": "f5", "command": "move", "context": "Ostrel"}])", "f5", "Ostrel/FilePane", "copy" },
        { R"([{"key": "f5", "command": "move", "context": "Ostrel"}])", "f5", "Ostrel", "move" },
        { R"([["f5", "move", null]])", "f5", "Ostrel/FilePane", "move" },
        { R"([{"key": "ctrl-", "command": "broken"}, {"key": "f2", "command": "mine"}])", "f2", "Ostrel/FilePane", "mine" },
        { R"([{"key": "f2", "command": "no-such-command"}])", "f2", "Ostrel/FilePane", "no-such-command" },
        { R"([{"key": "f2", "command": "x", "context": "FilePane &&"}])", "f2", "Ostrel/FilePane", "rename" },
    };
    for (const Case& c : cases) {
        auto file = dir.write("keybindings.json", c.file);
        std::string printed;
        auto keymap = keymap_with(file, &printed);
        // Dropped entries leave no message either; messages are reserved for files that are
        // rejected as a whole.
        EXPECT_EQ(printed, "") << c.file;
        EXPECT_EQ(command_for(keymap, c.keys, c.path), c.command) << c.file;
    }
}

TEST(UserBindings, AnInvalidFileIsRejectedWholeWithOneLine)
{
    base::testing::TempDir dir;
    struct Case {
        const char* text;
        const char* error;
    };
    // Where an error text is given, it must appear in the message; nullptr means that only the
    // common beginning is checked. The reader takes no trailing comma, comment, outer object,
    // repeated field or value of the wrong type.
    const Case cases[] = {
        { R"([{"key": "f5", "command": "move"},])", nullptr },
        { "[ // comment\n]", nullptr },
        { R"({"key": "f5", "command": "a"})", nullptr },
        { R"([{"key": "f5"}])", "missing field `command`" },
        { R"([{"key": "f5", "command": "a", "command": "b"}])", "duplicate field `command`" },
        { R"([["f5", "move"]])", "invalid length 2, expected struct UserBinding with 3 elements" },
        { R"([{"key": 5, "command": "a"}])", nullptr },
        { R"([{"key": "f5", "command": "a", "context": 1}])", nullptr },
    };
    for (const Case& c : cases) {
        auto file = dir.write("keybindings.json", c.text);
        std::string printed;
        auto keymap = keymap_with(file, &printed);
        EXPECT_EQ(printed.rfind("Cannot read keybindings: ", 0), 0u) << c.text;
        // Exactly one line break means one message per file, however many entries it has.
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << c.text;
        if (c.error) {
            EXPECT_NE(printed.find(c.error), std::string::npos) << printed;
        }
        // The f5 binding to copy has to survive. In the first case the entry before the stray
        // comma is valid by itself, and it must not be applied.
        EXPECT_EQ(command_for(keymap, "f5", "Ostrel/FilePane"), "copy") << c.text;
    }
    // Nesting deeper than 128 levels is refused too.
    auto deep = dir.write("keybindings.json", std::string(200, '[') + std::string(200, ']'));
    std::string printed;
    keymap_with(deep, &printed);
    EXPECT_EQ(printed.rfind("Cannot read keybindings: ", 0), 0u);
    // An empty array prints nothing.
    auto empty = dir.write("keybindings.json", "[]");
    keymap_with(empty, &printed);
    EXPECT_EQ(printed, "");
}

TEST(UserBindings, RebuildKeepsUserBindingsAboveExtensionOnes)
{
    base::testing::TempDir dir;
    // The context Ostrel is given on purpose, so that this binding can match at the same level as
    // the generated ones below.
    auto file = dir.write("keybindings.json", R"([{"key": "f7", "command": "mine", "context": "Ostrel"}])");
    auto keymap = keymap_with(file);
    std::vector<gui::KeyBinding> generated {
        gui::KeyBinding::make("f7", ExtensionShortcut { "ext.cmd", "ext_key_0" }, "ext_key_0"),
        gui::KeyBinding::make("f9", ExtensionShortcut { "ext.settings", "ext_key_1" }, "ext_key_1"),
    };
    rebuild_keymap(keymap, generated);
    rebuild_keymap(keymap, generated); // the old generated bindings are dropped, not doubled
    // All three names are on a single level, so depth cannot decide between the bindings and their
    // order does: built-in first, then generated, then the user's. Hence f7 runs "mine", while on
    // f9 the extension wins.
    std::vector<gui::KeyContext> path { gui::KeyContext::parse("Ostrel ext_key_0 ext_key_1").value() };
    auto f7 = keymap.actions_for(gui::Keystroke::parse_sequence("f7").value(), path);
    ASSERT_FALSE(f7.empty());
    EXPECT_EQ(f7.front().get<RunCommand>().id, "mine");
    auto f9 = keymap.actions_for(gui::Keystroke::parse_sequence("f9").value(), path);
    ASSERT_FALSE(f9.empty());
    EXPECT_TRUE(f9.front().is<ExtensionShortcut>()); // wins over the built-in settings key in Ostrel
    // Two generated bindings were passed in twice. A count of 2 rather than 4 shows that the
    // second rebuild removed the earlier ones.
    std::size_t shortcuts = 0;
    for (const auto& binding : keymap.bindings())
        shortcuts += binding.action.is<ExtensionShortcut>();
    EXPECT_EQ(shortcuts, 2u);
}

TEST(KeybindingsFile, IsCreatedWithTheDefaultTextOnlyWhenMissing)
{
    base::testing::TempDir dir;
    // Fixes the length of the default text, so an edit to that text has to change this number too.
    EXPECT_EQ(default_keybindings_text.size(), 80u);
    // The folder "config" is not there yet in the fresh temporary directory, so the call has to
    // create it before it can write the file.
    auto path = ensure_keybindings_file(dir.path() / "config");
    ASSERT_TRUE(path) << path.error().message();
    EXPECT_EQ(base::read_file(*path).value(), default_keybindings_text);
    // The text offered to a new user must itself pass the strict reader, or the first start after
    // creating the file would report an error.
    EXPECT_TRUE(parse_keybindings(default_keybindings_text));
    // Replaces the contents as a user's edit would. The second call must still succeed and return
    // without touching them.
    ASSERT_TRUE(base::write_file_atomic(*path, "[]"));
    ASSERT_TRUE(ensure_keybindings_file(dir.path() / "config"));
    EXPECT_EQ(base::read_file(*path).value(), "[]");
}

} // namespace
