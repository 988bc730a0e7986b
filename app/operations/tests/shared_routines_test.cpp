// The small shared routines: Git status labels, semantic token rule layers, document
// snapshots with UTF-16 positions.
#include <gtest/gtest.h>

#include "app/operations/shared_routines.hpp"

namespace {

using namespace app::operations;
using base::json::Value;

TEST(SharedRoutines, GitStatusLabels)
{
    EXPECT_EQ(git_status_label(GitEntryStatus::Untracked), "Untracked");
    EXPECT_EQ(git_status_label(GitEntryStatus::Conflict), "Conflict");
    EXPECT_EQ(git_status_tooltip(GitEntryStatus::Mixed), "Git · Mixed");
}

TEST(SharedRoutines, InterfaceFontChoices)
{
    EXPECT_EQ(interface_font_choices({ "Noto Sans", ".SF NS", "", "CODICON", "DejaVu Sans Mono", "DejaVu Sans",
                                       "abyssinica SIL", "codicons" }),
              (std::vector<std::string> { "abyssinica SIL", "codicons", "DejaVu Sans", "Noto Sans" }));
}

TEST(SharedRoutines, SemanticTokenRulesAreLayered)
{
    SemanticTokenRules rules;
    // A theme file: highlighting off, two rules.
    Value theme_rules = Value::parse(R"({"variable.readonly:rust": {"foreground": "#ff0000"}, "function": "#00ff00"})");
    rules.merge(false, &theme_rules);
    // The user setting says nothing about the switch; its per-theme block adds a rule,
    // and a "rules" of the wrong type adds nothing.
    Value setting = Value::parse(R"({"enabled": "yes", "rules": [1], "[Dark Modern]": {"rules": {"function": {"bold": true}}}})");
    rules.merge_customizations(setting, "Dark Modern");
    EXPECT_EQ(rules.enabled, false);
    ASSERT_EQ(rules.rules.size(), 3u);
    EXPECT_EQ(rules.rules[0].selector.token_type, "variable");
    EXPECT_EQ(rules.rules[0].selector.modifiers, std::vector<std::string> { "readonly" });
    EXPECT_EQ(rules.rules[0].selector.language, "rust");
    EXPECT_EQ(rules.rules[1].selector.language, std::nullopt);
    // An equal selector later stays behind the earlier one.
    EXPECT_EQ(rules.rules[2].selector, rules.rules[1].selector);
    EXPECT_EQ(rules.rules[2].style, Value::parse(R"({"bold": true})"));
    rules.merge_customizations(Value::parse(R"({"enabled": true})"), "Other");
    EXPECT_EQ(rules.enabled, true);
}

TEST(SharedRoutines, SnapshotPositionsCountUtf16)
{
    std::string text = "ab\nc\U0001F600d\nlast";
    // A reversed selection from byte 4 to byte 9: the anchor at 9, the cursor at 4.
    auto s = DocumentSnapshot::make("/w/x.rs", "rust", 7, text, 4, 9, true);
    EXPECT_EQ(s.anchor, (TextPosition { 1, 4 })); // "c", the emoji as two units, "d"
    EXPECT_EQ(s.active, (TextPosition { 1, 1 }));
    auto collapsed = DocumentSnapshot::make("/w/x.rs", "rust", 7, text, 0, 0, false);
    EXPECT_EQ(collapsed.anchor, collapsed.active);
    EXPECT_EQ(utf16_position(text, 999), (TextPosition { 2, 4 }));
    EXPECT_EQ(base::json::write(s.to_json(), base::json::Style::Compact).value(),
              R"({"fileName":"/w/x.rs","languageId":"rust","version":7,"text":"ab\nc😀d\nlast",)"
              R"("anchor":{"line":1,"character":4},"active":{"line":1,"character":1}})");
}

} // namespace
