// Signature help as the editor shows it: the one-line hint (the signature with its current
// parameter) read from a server's "textDocument/signatureHelp" answer, standard or the
// program's compact form, and the per-frame decision whether a caret move or an edit asks
// again, and with which trigger.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/language/records.hpp"

namespace app::language {

// What the footer shows: the signature and the byte range of its current parameter.
struct SignatureHint {
    std::string label;
    std::optional<std::pair<std::size_t, std::size_t>> highlight;
    bool operator==(const SignatureHint&) const = default;
};

// One server's answer: none for null or no signatures; a standard reply gives its active
// signature with the active parameter found in its label; any other value is read as the
// compact hint {label, highlight: [start, end] byte offsets or null}. A malformed answer
// fails with the reader's message.
base::Result<std::optional<SignatureHint>> read_signature_reply(const Json& reply);

// The situation a request was made for: the editor's document, the server that answers,
// the text's revision and the caret's byte offset.
struct SignatureKey {
    std::uint64_t document { 0 };
    std::uint64_t server { 0 };
    std::uint64_t revision { 0 };
    std::uint64_t caret { 0 };
    bool operator==(const SignatureKey&) const = default;
};

enum class SignatureTriggerKind : std::uint8_t { Invoked = 1, TriggerCharacter = 2, ContentChange = 3 };

struct SignatureTrigger {
    SignatureTriggerKind kind { SignatureTriggerKind::Invoked };
    std::optional<std::string> character;
    bool is_retrigger { false };
    bool operator==(const SignatureTrigger&) const = default;
};

// What the frame does with a new key.
struct SignaturePlan {
    bool clear_first { false }; // another document or server: what is shown goes first
    std::optional<SignatureTrigger> send; // none: nothing is asked
};

struct SignatureSituation {
    std::optional<SignatureKey> previous;
    SignatureKey now;
    bool explicit_call { false };
    bool shown_or_pending { false }; // a hint is up or a request is out
    std::optional<std::string> before_caret; // the character just before the caret
    std::vector<std::string> triggers; // of every server document of the editor
    std::vector<std::string> retriggers;
};
SignaturePlan plan_signature_request(const SignatureSituation& situation);

// The `context` member of the request's params.
Json signature_help_context(const SignatureTrigger& trigger);

} // namespace app::language
