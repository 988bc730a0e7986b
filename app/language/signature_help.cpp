/*
 * Turns a server's signature answer into one label with a byte range to highlight, and decides
 * when the next request goes out. A reply with a "signatures" member passes through hint_of, and
 * any other non-null reply is decoded as a CompactHint. Planning keeps no state of its own: the
 * caller passes in the previous key and sends what the plan holds, with signature_help_context
 * writing the trigger as JSON.
 */
#include "app/language/signature_help.hpp"

#include <algorithm>

#include "app/language/feature_records.hpp"
#include "text/rope.hpp"
#include "text/rope_ext.hpp"

namespace app::language {

namespace {

using base::json::Node;

// The highlight here holds byte offsets, while the same LabelOffsets type inside a standard reply
// counts UTF-16 units and has to be converted first.
struct CompactHint {
    std::string label;
    std::optional<LabelOffsets> highlight;
};

base::Result<void> decode(const Node& node, CompactHint& out)
{
    auto reader = TRY(open_record(node, "SignatureHint", 2));
    TRY(reader.field(0, "label", out.label));
    TRY(reader.field(1, "highlight", out.highlight, base::json::Presence::Optional));
    return {};
}

// A UTF-16 offset into the label as a byte offset; none inside a surrogate pair or past the
// end (the end itself is a boundary).
std::optional<std::size_t> label_byte_offset(const text::Rope& label, std::uint32_t units)
{
    // The label is treated as a single row 0. In "é(x)" the x is at unit 2 but at byte 3, because
    // é is one UTF-16 unit and two bytes.
    auto offset = text::RopeExt::position_to_offset(label, text::Position { text::RowCount(0), text::Utf16Count(units) },
        text::PositionRule::Exact);
    if (!offset)
        return std::nullopt;
    return static_cast<std::size_t>(offset->value);
}

SignatureHint hint_of(const SignatureHelp& help)
{
    std::size_t chosen = 0;
    // A missing or out-of-range active signature falls back to the first one, so the list must not
    // be empty; read_signature_reply returns before calling here when it is.
    if (help.active_signature && *help.active_signature < help.signatures.size())
        chosen = *help.active_signature;
    const SignatureInformation& signature = help.signatures[chosen];
    SignatureHint out { signature.label, std::nullopt };
    // The signature's own active parameter wins over the reply-wide one, and 0 is used when
    // neither is given. An index past the parameter list keeps the label without a highlight.
    std::uint32_t index = signature.active_parameter.value_or(help.active_parameter.value_or(0));
    if (!signature.parameters || index >= signature.parameters->size())
        return out;
    const ParameterLabel& parameter = (*signature.parameters)[index].label;
    if (const auto* text = std::get_if<std::string>(&parameter)) {
        // Searched after the name, so that a parameter named as its function is not found there.
        std::size_t open = out.label.find('(');
        // For "f(int f)" with parameter "f" the search starts at 2 and finds 6, giving 6..7
        // instead of the function's name at 0.
        std::size_t from = open == std::string::npos ? 0 : open + 1;
        std::size_t at = out.label.find(*text, from);
        if (at != std::string::npos)
            out.highlight = std::pair { at, at + text->size() };
        return out;
    }
    const auto& offsets = std::get<LabelOffsets>(parameter);
    text::Rope label(out.label);
    auto start = label_byte_offset(label, offsets.start);
    auto end = label_byte_offset(label, offsets.end);
    if (start && end && *start <= *end)
        out.highlight = std::pair { *start, *end };
    return out;
}

bool listed(const std::vector<std::string>& characters, const std::string& character)
{
    return std::find(characters.begin(), characters.end(), character) != characters.end();
}

} // namespace

base::Result<std::optional<SignatureHint>> read_signature_reply(const Json& reply)
{
    if (reply.is_null())
        return std::optional<SignatureHint> {};
    if (reply.is_object() && reply.contains("signatures")) {
        auto help = TRY(read_record<SignatureHelp>(reply));
        if (help.signatures.empty())
            return std::optional<SignatureHint> {};
        return std::optional<SignatureHint>(hint_of(help));
    }
    auto compact = TRY(read_record<CompactHint>(reply));
    SignatureHint out { std::move(compact.label), std::nullopt };
    if (compact.highlight)
        out.highlight = std::pair<std::size_t, std::size_t> { compact.highlight->start, compact.highlight->end };
    return std::optional<SignatureHint>(std::move(out));
}

SignaturePlan plan_signature_request(const SignatureSituation& s)
{
    SignaturePlan plan;
    // An unchanged key asks for nothing, so this can run every frame; an explicit call goes on
    // regardless.
    if (!s.explicit_call && s.previous == s.now)
        return plan;
    bool text_changed = false;
    bool retrigger = s.shown_or_pending;
    // Revisions are compared only within one document and server. On a switch, or with no previous
    // key, text_changed stays false and the old hint no longer counts as a retrigger.
    if (s.previous && s.previous->document == s.now.document && s.previous->server == s.now.server) {
        text_changed = s.previous->revision != s.now.revision;
    } else {
        plan.clear_first = true;
        retrigger = false;
    }
    std::optional<std::string> character;
    // Retrigger characters count only while a hint is shown or pending. If "," is listed only
    // there, typing it with no hint sends nothing.
    if (text_changed && s.before_caret
        && (listed(s.triggers, *s.before_caret) || (retrigger && listed(s.retriggers, *s.before_caret))))
        character = s.before_caret;
    // Order matters: an explicit call outranks a typed character, which outranks the plain
    // refresh. The last branch also covers caret moves without an edit, and with no hint up it
    // leaves send empty.
    if (s.explicit_call)
        plan.send = SignatureTrigger { SignatureTriggerKind::Invoked, std::nullopt, retrigger };
    else if (character)
        plan.send = SignatureTrigger { SignatureTriggerKind::TriggerCharacter, character, retrigger };
    else if (retrigger)
        plan.send = SignatureTrigger { SignatureTriggerKind::ContentChange, std::nullopt, true };
    return plan;
}

Json signature_help_context(const SignatureTrigger& trigger)
{
    // The enumerators' numeric values are what the server receives, so they must not be
    // renumbered.
    Json context { { "triggerKind", static_cast<int>(trigger.kind) }, { "isRetrigger", trigger.is_retrigger } };
    if (trigger.kind == SignatureTriggerKind::TriggerCharacter && trigger.character)
        context["triggerCharacter"] = *trigger.character;
    return context;
}

} // namespace app::language
