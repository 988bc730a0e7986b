// The code editor's completion list and code-action list: the records the language client
// answers with, the provider interfaces it implements (fakes in tests), and the list state
// the editor keeps while a menu is open. The editor neither filters nor sorts what a
// provider answers; the label matcher only says which characters to mark.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "gui/executor.hpp"
#include "text/rope.hpp"
#include "text/units.hpp"

namespace gui {
class App;
}

namespace ui_base::input::completions {

using ::text::ByteCount;
using ::text::ByteRange;
using ::text::Rope;

struct TextEdit {
    ByteRange range;
    std::string new_text;
    bool operator==(const TextEdit&) const = default;
};

struct CompletionItem {
    std::string label;
    // The server's label details: a text meant right after the label (a signature), and a
    // description the list shows after it, muted (a module path).
    std::optional<std::string> label_detail {};
    std::optional<std::string> label_description {};
    std::optional<std::string> detail {};
    std::optional<std::string> documentation {};
    // Inserted at the end of the replaced range when the item has no edit of its own.
    std::optional<std::string> insert_text {};
    std::optional<TextEdit> text_edit {};
    std::vector<TextEdit> additional_edits {};
    bool snippet { false };
    bool deprecated { false };
    // The provider's own data; an item that carries some can be resolved for details.
    std::optional<std::string> data {};
    bool operator==(const CompletionItem&) const = default;
};

enum class TriggerKind : std::uint8_t { Invoked = 1, Typed = 2 };
struct CompletionTrigger {
    TriggerKind kind { TriggerKind::Invoked };
    std::optional<std::string> text {}; // the typed word, for a typed trigger
};

using CompletionList = base::Result<std::vector<CompletionItem>>;

// One inline suggestion (ghost text) as the language client answers it; the range, when
// given, is what accepting replaces.
struct InlineCompletionItem {
    std::string insert_text;
    std::optional<std::string> filter_text {};
    std::optional<ByteRange> range {};
    bool snippet { false };
    // Told to the provider when the suggestion is accepted.
    std::optional<std::string> command {};
    bool operator==(const InlineCompletionItem&) const = default;
};
// Invoked by a command (1) or asked for after typing (2).
enum class InlineTriggerKind : std::uint8_t { Invoked = 1, Automatic = 2 };
using InlineCompletionList = base::Result<std::vector<InlineCompletionItem>>;

class CompletionProvider {
public:
    virtual ~CompletionProvider() = default;
    virtual gui::Task<CompletionList> completions_at(const Rope& text, ByteCount offset, const CompletionTrigger& trigger, gui::App& app) = 0;
    // None: the provider does not resolve items.
    virtual std::optional<gui::Task<base::Result<CompletionItem>>> resolve_completion(const Rope&, const CompletionItem&, gui::App&)
    {
        return std::nullopt;
    }
    // Whether text inserted at `offset` opens the list (an identifier character, a trigger
    // character of the language).
    virtual bool is_completion_trigger(ByteCount offset, std::string_view inserted, gui::App& app) = 0;
    // Inline suggestions at `offset`; none by default.
    virtual gui::Task<InlineCompletionList> inline_completions(const Rope&, ByteCount, InlineTriggerKind, gui::App&)
    {
        return gui::Task<InlineCompletionList>::ready(std::vector<InlineCompletionItem> {});
    }
    // How long typing waits before asking for inline suggestions.
    virtual std::chrono::milliseconds inline_completion_debounce() const { return std::chrono::milliseconds(300); }
    virtual void accept_inline_completion(const std::string& /*command*/, gui::App&) { }
};

// The inline suggestions while the editor shows one: the usable ones of the last answer with
// the text each still adds after the caret, the one shown and the request in flight.
struct InlineSuggestion {
    InlineCompletionItem item;
    std::string remaining;
};
struct InlineCompletionState {
    gui::Task<void> task;
    std::vector<InlineSuggestion> suggestions;
    std::size_t index { 0 };
    std::optional<std::string> current_text;
    std::optional<InlineCompletionItem> current_item;
    // Where the shown text is painted (the caret when the answer came).
    ByteCount at {};
};

// The usable suggestions of an answer for a caret at `caret`: an item applies from its
// range's start (else the caret), not when that lies after the caret or the range ends before
// it; its filter (else its text, a snippet's plain text) must start with what was typed since,
// and the text it still adds must not be empty.
std::vector<InlineSuggestion> usable_inline_suggestions(const Rope& text, ByteCount caret, const std::vector<InlineCompletionItem>& items);

// The characters of `label` that `query` matches as a case-insensitive subsequence, as
// maximal byte ranges in increasing order; empty when a query character finds no match.
std::vector<ByteRange> match_positions(std::string_view query, std::string_view label);
using LabelMatcher = std::function<std::vector<ByteRange>(std::string_view query, std::string_view label)>;

// What a label row marks of a matcher's answer: empty, reversed, too long or split
// characters dropped, the rest sorted and merged where they touch or overlap.
std::vector<ByteRange> clean_highlights(std::vector<ByteRange> ranges, std::string_view label);

// The start of the identifier that ends at `offset` (letters, digits and "_").
ByteCount word_start_before(const Rope& text, ByteCount offset);

// The row of the list that is measured for the menu's width: the greatest label plus
// detail length in bytes, the last one among equals.
std::size_t widest_item(const std::vector<CompletionItem>& items);

// The completion list while the editor shows it.
struct CompletionState {
    bool word_recorded { false };
    ByteCount word_start {};
    std::string query;
    std::vector<CompletionItem> items;
    std::size_t selected { 0 };
    std::uint64_t generation { 0 };
    bool open { false };
    // Set while an accepted item is being inserted, so that its text triggers nothing.
    bool applying { false };
};

// ---- code actions ----

struct CodeAction {
    std::string title;
    std::optional<std::string> kind {};
    std::vector<TextEdit> edit {};
    std::optional<std::string> command {};
    bool preferred { false };
    std::optional<std::string> disabled_reason {};
    std::optional<std::string> data {};
    bool operator==(const CodeAction&) const = default;
};

using CodeActionList = base::Result<std::vector<CodeAction>>;

class CodeActionProvider {
public:
    virtual ~CodeActionProvider() = default;
    // Equal ids mean the same provider.
    virtual std::string id() const = 0;
    virtual gui::Task<CodeActionList> code_actions(const Rope& text, ByteRange range, gui::App& app) = 0;
    virtual gui::Task<base::Result<void>> perform_code_action(const CodeAction& action, gui::App& app) = 0;
    // From the last answer only: whether it was for exactly `range` and not empty.
    virtual bool holds_actions(ByteRange range) const = 0;
};

struct CodeActionEntry {
    std::string provider_id;
    CodeAction action;
    bool operator==(const CodeActionEntry&) const = default;
};

struct CodeActionState {
    std::vector<CodeActionEntry> items;
    std::size_t selected { 0 };
    ByteCount offset {};
    bool open { false };
};

// The keys an open menu answers before the editor sees them.
enum class MenuKey : std::uint8_t { Confirm, Dismiss, Up, Down };

} // namespace ui_base::input::completions
