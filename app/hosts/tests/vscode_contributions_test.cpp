// What a manifest contributes: key texts in the program's notation, titles with their
// categories and default-language titles, conditions that never hold when they do not read,
// the synthesised palette commands, key-binding-only commands, menus with their groups and
// the compiled "workspaceContains:" triggers.
#include <gtest/gtest.h>

#include "app/hosts/vscode_contributions.hpp"

namespace {

using namespace app::hosts;
using base::json::Value;

// Reads one manifest under the fixed identity "acme.tool", whose hexadecimal form appears in the
// action names expected below. The bundle is empty unless a test is about translated titles.
ExtensionContributions read(const char* manifest, app::packages::NlsBundle nls = {})
{
    Value raw = base::json::parse(manifest).value();
    std::vector<std::string> problems;
    return read_contributions(raw, raw, "acme.tool", nls, problems);
}

TEST(VSCodeContributions, KeyTextsTranslateOrTheBindingIsSkipped)
{
    struct Case {
        const char* key;
        std::optional<std::string> keystrokes;
    };
    // Several names map to one key: cmd, meta and win become cmd, and option becomes alt. One
    // unreadable part refuses the whole text, as in "ctrl+fn+a" or the empty key after "ctrl+".
    // Extra spaces between two strokes do not count.
    const Case cases[] = {
        { "Ctrl+Shift+P", "ctrl-shift-p" }, { "cmd+k cmd+s", "cmd-k cmd-s" }, { "meta+x", "cmd-x" }, { "win+x", "cmd-x" },
        { "option+Return", "alt-enter" }, { "esc", "escape" }, { "ctrl+fn+a", std::nullopt }, { "ctrl+", std::nullopt },
        { "   ", std::nullopt }, { "shift++", std::nullopt }, { "ctrl+k  f1", "ctrl-k f1" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(translate_vscode_key_sequence(c.key), c.keystrokes) << c.key;
    // Two hexadecimal digits for each byte: "a" is 61 and "." is 2e. That leaves only letters and
    // digits, so the identity can be part of an action name.
    EXPECT_EQ(hexadecimal_identity("acme.tool"), "61636d652e746f6f6c");
}

TEST(VSCodeContributions, BindingsPreferLinuxKeysCountEveryReadableOneAndFallBackToBareCommands)
{
    auto read_out = read(R"({"contributes": {
        "commands": [{ "command": "tool.run", "title": "Run" }],
        "keybindings": [
          { "command": "tool.run", "key": "ctrl+a", "linux": "ctrl+b", "when": "editorFocus", "args": { "n": 1 } },
          { "command": "tool.run", "mac": "cmd+r" },
          { "key": "f3" },
          { "command": "tool.hidden", "key": "f4" },
          { "command": "tool.hidden", "key": "f5" }
        ]}})");
    ASSERT_EQ(read_out.commands.size(), 2u);
    const auto& run = read_out.commands[0];
    ASSERT_EQ(run.key_bindings.size(), 1u);
    EXPECT_EQ(run.key_bindings[0].keystrokes, "ctrl-b");
    // The name is a prefix, the hexadecimal identity and n, so two bindings of one command still
    // get different names.
    EXPECT_EQ(run.key_bindings[0].action_name, "VSKey61636d652e746f6f6c_0");
    EXPECT_EQ(run.key_bindings[0].args, (Value { { "n", 1 } }));
    EXPECT_FALSE(run.key_bindings[0].when.evaluate(Value::object()));
    EXPECT_TRUE(run.key_bindings[0].when.evaluate(Value { { "editorFocus", true } }));
    // The mac-only binding is skipped but still uses up n = 1; the one without a command does not count.
    const auto& hidden = read_out.commands[1];
    // tool.hidden is not among the declared commands. Its bindings still need something to run, so
    // a command is made up with the id as its title, kept out of the palette but enabled.
    EXPECT_EQ(hidden.action_id, "vscode:acme.tool:tool.hidden");
    EXPECT_EQ(hidden.title, "tool.hidden");
    ASSERT_EQ(hidden.key_bindings.size(), 2u);
    EXPECT_EQ(hidden.key_bindings[0].action_name, "VSKey61636d652e746f6f6c_2");
    EXPECT_EQ(hidden.key_bindings[1].n, 3u);
    EXPECT_FALSE(hidden.shown_in_palette(Value::object()));
    EXPECT_TRUE(hidden.enablement.evaluate(Value::object()));
    EXPECT_EQ(read_out.context_keys, (std::set<std::string> { "editorFocus" }));
}

TEST(VSCodeContributions, ConditionsThatDoNotReadNeverHoldAndBlankOnesAlwaysDo)
{
    auto out = read(R"({"contributes": {
        "commands": [
          { "command": "a", "title": "A", "enablement": "a &&" },
          { "command": "b", "title": "B", "enablement": "a b" },
          { "command": "c", "title": "C", "enablement": "   " },
          { "command": "d", "title": "D", "enablement": "resourceLangId == js" }
        ],
        "menus": { "commandPalette": [{ "command": "d", "when": "editorIsOpen" }, { "command": "d" }, { "command": "c", "when": "(" }] }
      }})");
    ASSERT_EQ(out.commands.size(), 4u);
    // a and b are true here, so the two broken conditions fail because they do not read and not
    // because a key is missing.
    Value context { { "a", true }, { "b", true }, { "resourceLangId", "js" }, { "editorIsOpen", true } };
    EXPECT_FALSE(out.commands[0].enablement.evaluate(context));
    EXPECT_FALSE(out.commands[1].enablement.evaluate(context));
    EXPECT_TRUE(out.commands[2].enablement.evaluate(Value::object()));
    EXPECT_TRUE(out.commands[3].enablement.evaluate(context));
    EXPECT_FALSE(out.commands[2].shown_in_palette(context));
    // d has two palette items and both conditions have to hold. Without editorIsOpen the first
    // fails, and the second, which has no condition, does not make up for it.
    EXPECT_EQ(out.commands[3].palette_conditions.size(), 2u);
    EXPECT_TRUE(out.commands[3].shown_in_palette(context));
    EXPECT_FALSE(out.commands[3].shown_in_palette(Value::object()));
    EXPECT_TRUE(out.commands[0].shown_in_palette(Value::object())); // no palette item: always offered
    // The a and b of the broken conditions are not collected, only keys from conditions that read.
    EXPECT_EQ(out.context_keys, (std::set<std::string> { "editorIsOpen", "resourceLangId" }));
}

TEST(VSCodeContributions, TitlesAreLocalisedWithTheirCategoryAndKeepTheDefaultLanguageTitle)
{
    app::packages::NlsBundle nls;
    nls.defaults = { { "cat", "Git" }, { "t", "Pull" } };
    nls.localised = { { "t", "Holen" } };
    // A title is translated only when the whole text is one %key%: "Run %t%" stays as it is, and
    // so does %empty%, which the bundle lacks. Entries without a usable id are dropped, as is a
    // view or custom editor without a name, whereas chat participant d falls back to its id.
    auto out = read(R"({"contributes": {
        "commands": [{ "command": "git.pull", "title": "%t%", "category": "%cat%" }, { "command": "x", "title": "%empty%" },
                     { "command": "y", "title": "Run %t%" }, { "command": "", "title": "Nothing" }],
        "views": { "explorer": [{ "id": "tree", "name": "%cat%" }, { "id": "nameless" }], "bad": {} },
        "chatParticipants": [{ "id": "c", "name": "N" }, { "id": "d" }, { "name": "no id" }],
        "mcpServerDefinitionProviders": [{ "id": "m", "label": "Servers" }],
        "taskDefinitions": [{ "type": "make" }],
        "customEditors": [{ "viewType": "hex.view", "displayName": "Hex" }, { "viewType": "no.name" }]
      }})",
                    nls);
    std::vector<std::pair<std::string, std::string>> titles;
    for (const auto& command : out.commands)
        titles.emplace_back(command.command_id, command.title);
    const std::vector<std::pair<std::string, std::string>> expected {
        { "git.pull", "Git: Holen" }, { "x", "%empty%" }, { "y", "Run %t%" }, { "ostrel.view.tree", "View: Git" },
        { "ostrel.chat.c", "Chat: Chat with N\u2026" }, { "ostrel.chat.d", "Chat: Chat with d\u2026" },
        { "ostrel.mcp.m", "MCP: Inspect Servers Definitions\u2026" }, { "ostrel.task.make", "Tasks: Run make Task\u2026" },
        { "ostrel.custom.hex.view", "Open With: Hex" },
    };
    EXPECT_EQ(titles, expected);
    // The category has no translation, so its default "Git" serves both titles: "Git: Holen" to
    // show and "Git: Pull" as the default-language one.
    EXPECT_EQ(out.commands[0].default_title, "Git: Pull");
    EXPECT_FALSE(out.commands[1].default_title.has_value());
}

TEST(VSCodeContributions, MenusSplitTheirGroupOrderAndSubmenusKeepTheLastLabel)
{
    struct Case {
        const char* group;
        std::string name;
        double order;
    };
    const Case cases[] = { { "navigation@2", "navigation", 2 }, { "navigation@x", "navigation@x", 0 }, { "1_run@-3", "1_run", -3 },
                           { "a@b@1.5", "a@b", 1.5 }, { "", "", 0 }, { "g@", "g@", 0 } };
    for (const auto& c : cases) {
        auto [name, order] = split_menu_group(c.group);
        EXPECT_EQ(name, c.name) << c.group;
        EXPECT_EQ(order, c.order) << c.group;
    }
    auto out = read(R"({"contributes": {
        "submenus": [{ "id": "s", "label": "First" }, { "id": "s", "label": "Second" }, { "id": "t" }],
        "menus": { "editor/context": [{ "command": "a", "group": "nav@1", "when": "editorHasSelection" }, { "submenu": "s", "when": 3 }],
                   "view/title": "not a list" }
      }})");
    // The later label of s replaces the first, and t is left out since it has no label.
    EXPECT_EQ(out.submenus, (std::map<std::string, std::string> { { "s", "Second" } }));
    ASSERT_EQ(out.menus.size(), 1u);
    const auto& items = out.menus.at("editor/context");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].command, "a");
    EXPECT_EQ(items[0].group, "nav");
    EXPECT_EQ(items[0].order, 1);
    EXPECT_FALSE(items[0].when.evaluate(Value::object()));
    EXPECT_EQ(items[1].submenu, "s");
    EXPECT_TRUE(items[1].when.evaluate(Value::object())); // a when that is no text holds
    EXPECT_EQ(out.context_keys, (std::set<std::string> { "editorHasSelection" }));
}

TEST(VSCodeContributions, WorkspaceContainsTriggersCarryTheirShortcuts)
{
    // A folder of "" is a shortcut at the workspace root, while no value means that there is no
    // shortcut.
    struct Case {
        const char* event;
        std::optional<std::string> literal;
        std::optional<std::string> folder; // of the shortcut, when there is one
        std::optional<std::size_t> depth;
    };
    const Case cases[] = {
        { "workspaceContains:package.json", "package.json", "", 1 },
        { "workspaceContains:**/tsconfig.json", std::nullopt, "", std::nullopt },
        { "workspaceContains:./src/*.ts", std::nullopt, "src", 2 },
        { "workspaceContains:*/build/*.gradle", std::nullopt, std::nullopt, 3 },
        { "workspaceContains:a//b/", "a/b", "a", 2 },
    };
    for (const auto& c : cases) {
        auto triggers = compile_workspace_contains({ c.event });
        ASSERT_EQ(triggers.size(), 1u) << c.event;
        EXPECT_EQ(triggers[0].literal_path, c.literal) << c.event;
        EXPECT_EQ(triggers[0].folder_shortcut.has_value(), c.folder.has_value()) << c.event;
        // The check above does not end the test, so both sides are tested again before they are
        // read.
        if (triggers[0].folder_shortcut && c.folder) {
            EXPECT_EQ(triggers[0].folder_shortcut->folder, *c.folder) << c.event;
        }
        EXPECT_EQ(triggers[0].depth, c.depth) << c.event;
    }
    EXPECT_TRUE(compile_workspace_contains({ "workspaceContains:./src/*.ts" })[0].folder_shortcut->name.matches("a.ts"));
    // No trigger comes from paths that are absolute, climb with .., use a backslash or name
    // nothing. The prefix has to match in case too, hence "WorkspaceContains:x".
    EXPECT_TRUE(compile_workspace_contains({ "workspaceContains:../x", "workspaceContains:/etc/x", "workspaceContains:a\\b",
                                             "workspaceContains:", "WorkspaceContains:x", "workspaceContains:a/../b",
                                             "workspaceContains:." })
                    .empty());
}

} // namespace
