// Context-menu entries of extensions: when-clauses, submenus with their labels, cycles, and
// VS Code's order of groups and positions.
#include <gtest/gtest.h>

#include "app/hosts/menu_contributions.hpp"
#include "app/hosts/vscode_contributions.hpp"

namespace {

using namespace app::hosts;
using base::json::Value;

// Runs the manifest through read_contributions, so the menu tests start from groups and conditions
// that are already parsed. Only menus and submenus are carried over; problems the reader reports
// are dropped here and do not fail a test by themselves.
HostExtension extension(const char* identity, const char* manifest)
{
    Value raw = base::json::parse(manifest).value();
    std::vector<std::string> problems;
    auto read = read_contributions(raw, raw, identity, {}, problems);
    HostExtension out;
    out.identity = identity;
    out.menus = std::move(read.menus);
    out.submenus = std::move(read.submenus);
    return out;
}

// "label" for commands, "label[child child]" for submenus, "-" when disabled.
std::string shape(const std::vector<MenuEntry>& entries)
{
    std::string out;
    for (const auto& entry : entries) {
        if (!out.empty())
            out += " ";
        out += entry.label + (entry.enabled ? "" : "-");
        // An entry without a command is a submenu, so its children are written by the same
        // function, brackets and all.
        if (!entry.command)
            out += "[" + shape(entry.children) + "]";
    }
    return out;
}

TEST(MenuContributions, EntriesFollowGroupsOrderAndWhenClausesAcrossExtensions)
{
    // one.hidden needs .md while the context says .txt, and one.unknown has no entry in commands,
    // so neither appears.
    HostExtension first = extension("acme.one", R"({"contributes": {"menus": {"explorer/context": [
        { "command": "one.plain", "group": "" },
        { "command": "one.late", "group": "z_tools@2" },
        { "command": "one.early", "group": "z_tools@1" },
        { "command": "one.nav", "group": "navigation@9" },
        { "command": "one.hidden", "group": "navigation", "when": "resourceExtname == .md" },
        { "command": "one.unknown", "group": "navigation" },
        { "submenu": "one.more", "group": "a_more" }
    ], "one.more": [{ "command": "one.inner" }], "editor/context": [{ "command": "one.editor" }]},
    "submenus": [{ "id": "one.more", "label": "More" }]}})");
    // Neither submenu survives: two.empty has only a command whose condition is false, and
    // nobody.defines has no label in either manifest.
    HostExtension second = extension("acme.two", R"({"contributes": {"menus": {"explorer/context": [
        { "command": "two.nav", "group": "navigation@1" },
        { "command": "two.off", "group": "z_tools@2" },
        { "submenu": "two.empty" },
        { "submenu": "nobody.defines" }
    ], "two.empty": [{ "command": "two.hidden", "when": "false" }]},
    "submenus": [{ "id": "two.empty", "label": "Empty" }]}})");
    // The false of two.off is its enabled flag: the entry stays in the menu but is disabled, which
    // shape writes as "Off-".
    std::map<std::string, MenuCommand> commands {
        { "one.plain", { "Plain" } }, { "one.late", { "Late" } }, { "one.early", { "Early" } }, { "one.nav", { "Nav One" } },
        { "one.hidden", { "Hidden" } }, { "one.inner", { "Inner" } }, { "one.editor", { "Editor" } },
        { "two.nav", { "Nav Two" } }, { "two.off", { "Off", false } }, { "two.hidden", { "Never" } },
    };
    Value context = Value { { "resourceExtname", ".txt" } };
    std::vector<std::string> stack;
    auto entries = collect_menu_entries({ &first, &second }, commands, context, "explorer/context", stack);
    // navigation comes first with position 1 before 9, then a_more, then z_tools with 1 before 2,
    // and the empty group last. Late and Off share position 2 and keep the order of their
    // extensions.
    EXPECT_EQ(shape(entries), "Nav Two Nav One More[Inner] Early Late Off- Plain");
    // The same stack serves the calls below, so a menu id left on it could be taken for a cycle.
    EXPECT_TRUE(stack.empty());
    EXPECT_EQ(entries[1].group, "navigation");
    EXPECT_EQ(entries[1].order, 9);
    context["resourceExtname"] = ".md";
    // With .md the hidden command joins; it has no position and lands before the one at 9.
    EXPECT_EQ(shape(collect_menu_entries({ &first }, commands, context, "explorer/context", stack)),
        "Hidden Nav One More[Inner] Early Late Plain");
    EXPECT_EQ(shape(collect_menu_entries({ &first }, commands, context, "editor/context", stack)), "Editor");
}

TEST(MenuContributions, SubmenuCyclesAndDeepNestingCollectNothing)
{
    HostExtension looping = extension("acme.loop", R"({"contributes": {"menus": {
        "explorer/context": [{ "submenu": "a" }, { "command": "x.run" }],
        "a": [{ "submenu": "b" }, { "command": "x.run" }],
        "b": [{ "submenu": "a" }]
    }, "submenus": [{ "id": "a", "label": "A" }, { "id": "b", "label": "B" }]}})");
    std::map<std::string, MenuCommand> commands { { "x.run", { "Run" } } };
    std::vector<std::string> stack;
    // b's way back into a is cut, so b is empty and dropped; a keeps its command.
    EXPECT_EQ(shape(collect_menu_entries({ &looping }, commands, Value::object(), "explorer/context", stack)), "A[Run] Run");

    // None of the twelve names is a menu of this manifest, so it is the depth that stops the walk
    // and not a cycle.
    std::vector<std::string> deep(12, "other");
    EXPECT_TRUE(collect_menu_entries({ &looping }, commands, Value::object(), "explorer/context", deep).empty());
}

} // namespace
