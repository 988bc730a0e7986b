// The records of the editor's language features as servers answer them: completions and
// inline completions, hovers, documentation, signature help, semantic tokens, the answer to
// prepare-rename and inlay-hint labels. Read by the protocol's record rules (records.hpp); a
// completion item is written back, in declaration order, when it is kept for resolving.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/language/edit_records.hpp"

namespace app::language {

enum class MarkupKind : std::uint8_t { PlainText, Markdown };

struct MarkupContent {
    MarkupKind kind { MarkupKind::PlainText };
    std::string value;
    bool operator==(const MarkupContent&) const = default;
};

// Plain text or markup.
using Documentation = std::variant<std::string, MarkupContent>;

struct CompletionItemLabelDetails {
    std::optional<std::string> detail;
    std::optional<std::string> description;
    bool operator==(const CompletionItemLabelDetails&) const = default;
};

struct CompletionItem {
    std::string label;
    std::optional<CompletionItemLabelDetails> label_details;
    std::optional<std::int32_t> kind;
    std::optional<std::string> detail;
    std::optional<Documentation> documentation;
    std::optional<bool> deprecated;
    std::optional<bool> preselect;
    std::optional<std::string> sort_text;
    std::optional<std::string> filter_text;
    std::optional<std::string> insert_text;
    std::optional<std::int32_t> insert_text_format;
    std::optional<std::int32_t> insert_text_mode;
    std::optional<CompletionTextEdit> text_edit;
    std::optional<std::vector<TextEdit>> additional_text_edits;
    std::optional<Command> command;
    std::optional<std::vector<std::string>> commit_characters;
    std::optional<Json> data;
    std::optional<std::vector<std::int32_t>> tags;
    bool operator==(const CompletionItem&) const = default;
};

struct CompletionList {
    bool is_incomplete { false };
    std::vector<CompletionItem> items;
};

// A bare item array, or a list.
using CompletionResponse = std::variant<std::vector<CompletionItem>, CompletionList>;

struct InlineCompletionItem {
    std::string insert_text;
    std::optional<std::string> filter_text;
    std::optional<ProtocolRange> range;
    std::optional<Command> command;
    std::optional<std::int32_t> insert_text_format;
};

// A code snippet with its language.
struct LanguageString {
    std::string language;
    std::string value;
    bool operator==(const LanguageString&) const = default;
};

using MarkedString = std::variant<std::string, LanguageString>;

using HoverContents = std::variant<MarkedString, std::vector<MarkedString>, MarkupContent>;

struct Hover {
    HoverContents contents;
    std::optional<ProtocolRange> range;
};

// A parameter's text in the signature label, or its start and end offsets there.
struct LabelOffsets {
    std::uint32_t start { 0 };
    std::uint32_t end { 0 };
    bool operator==(const LabelOffsets&) const = default;
};
using ParameterLabel = std::variant<std::string, LabelOffsets>;

struct ParameterInformation {
    ParameterLabel label;
    std::optional<Documentation> documentation;
};

struct SignatureInformation {
    std::string label;
    std::optional<Documentation> documentation;
    std::optional<std::vector<ParameterInformation>> parameters;
    std::optional<std::uint32_t> active_parameter;
};

struct SignatureHelp {
    std::vector<SignatureInformation> signatures;
    std::optional<std::uint32_t> active_signature;
    std::optional<std::uint32_t> active_parameter;
};

struct SemanticTokensLegend {
    std::vector<std::string> token_types;
    std::vector<std::string> token_modifiers;
    bool operator==(const SemanticTokensLegend&) const = default;
};

// data stays the flat array it came in; grouping by five is the highlighter's.
struct SemanticTokens {
    std::optional<std::string> result_id;
    std::vector<std::uint32_t> data;
};

struct RangeWithPlaceholder {
    ProtocolRange range;
    std::string placeholder;
};
struct DefaultBehavior {
    bool default_behavior { false };
};
using PrepareRenameResponse = std::variant<ProtocolRange, RangeWithPlaceholder, DefaultBehavior>;

struct CodeActionDisabled {
    std::string reason;
};

// A fix or refactoring a server offers; command is a `Command` object, never a bare name.
struct CodeAction {
    std::string title;
    std::optional<std::string> kind;
    std::optional<std::vector<Diagnostic>> diagnostics;
    std::optional<WorkspaceEdit> edit;
    std::optional<Command> command;
    std::optional<bool> is_preferred;
    std::optional<CodeActionDisabled> disabled;
    std::optional<Json> data;
};

base::Result<void> decode(const base::json::Node& node, CodeActionDisabled& out);
base::Result<void> decode(const base::json::Node& node, CodeAction& out);
base::Result<void> decode(const base::json::Node& node, MarkupContent& out);
base::Result<void> decode(const base::json::Node& node, Documentation& out);
base::Result<void> decode(const base::json::Node& node, CompletionItemLabelDetails& out);
base::Result<void> decode(const base::json::Node& node, CompletionItem& out);
base::Result<void> decode(const base::json::Node& node, CompletionList& out);
base::Result<void> decode(const base::json::Node& node, CompletionResponse& out);
base::Result<void> decode(const base::json::Node& node, InlineCompletionItem& out);
base::Result<void> decode(const base::json::Node& node, LanguageString& out);
base::Result<void> decode(const base::json::Node& node, MarkedString& out);
base::Result<void> decode(const base::json::Node& node, HoverContents& out);
base::Result<void> decode(const base::json::Node& node, Hover& out);
base::Result<void> decode(const base::json::Node& node, LabelOffsets& out);
base::Result<void> decode(const base::json::Node& node, ParameterLabel& out);
base::Result<void> decode(const base::json::Node& node, ParameterInformation& out);
base::Result<void> decode(const base::json::Node& node, SignatureInformation& out);
base::Result<void> decode(const base::json::Node& node, SignatureHelp& out);
base::Result<void> decode(const base::json::Node& node, SemanticTokensLegend& out);
base::Result<void> decode(const base::json::Node& node, SemanticTokens& out);
base::Result<void> decode(const base::json::Node& node, RangeWithPlaceholder& out);
base::Result<void> decode(const base::json::Node& node, DefaultBehavior& out);
base::Result<void> decode(const base::json::Node& node, PrepareRenameResponse& out);

// An inlay hint's label as one string: the text, or its parts' values joined.
base::Result<std::string> read_inlay_label(const Json& value);

// The form kept for resolving: members in declaration order, nones left out except data,
// which is always there (null when the item has none).
Json to_json(const CompletionItem& item);
Json to_json(const MarkupContent& markup);
Json to_json(const Documentation& documentation);

// Documentation or hover contents as the text shown: marked strings joined by blank lines.
std::string text_of(const Documentation& documentation);
std::string text_of(const HoverContents& contents);

} // namespace app::language
