/*
 * Carries replies from a sender to a receiver, reads server capabilities, escapes text for the log
 * and answers host requests. A reply travels through one slot shared by both halves and guarded by
 * its mutex: the sender stores an outcome, marks itself gone and calls the wake, and the receiver
 * polls with take(). Each half leaves a flag in the slot that tells the other it is gone. The
 * capability readers treat members of the wrong shape as features switched off instead of failing.
 */
#include "app/language/messages.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace app::language {

Clock steady_clock()
{
    return [] { return base::Instant::steady_now(); };
}

// ---- Reply slots ---------------------------------------------------------------------

std::pair<ReplySender, PendingReply> reply_slot()
{
    auto slot = std::make_shared<detail::ReplySlot>();
    return { ReplySender(slot), PendingReply(slot) };
}

ReplySender& ReplySender::operator=(ReplySender&& other) noexcept
{
    if (this != &other) {
        // Closing first wakes the old slot's receiver with a disconnect; otherwise it would wait
        // for a sender that no longer exists.
        close();
        m_slot = std::move(other.m_slot);
    }
    return *this;
}

void ReplySender::send(ReplyOutcome outcome)
{
    if (!m_slot)
        return;
    // The wake is copied under the lock and called after its release, because a wake that calls
    // take() would lock the same mutex again on this thread.
    std::function<void()> wake;
    {
        std::lock_guard lock(m_slot->mutex);
        if (!m_slot->outcome)
            m_slot->outcome = std::move(outcome);
        // Set even though a reply was stored: take() looks at the outcome first, so the reply is
        // seen before the disconnect.
        m_slot->sender_alive = false;
        wake = m_slot->wake;
    }
    // With the slot let go, a second send does nothing and abandoned() says true from here on.
    m_slot.reset();
    if (wake)
        wake();
}

bool ReplySender::abandoned() const
{
    if (!m_slot)
        return true;
    std::lock_guard lock(m_slot->mutex);
    return !m_slot->receiver_alive;
}

void ReplySender::close()
{
    if (!m_slot)
        return;
    std::function<void()> wake;
    {
        std::lock_guard lock(m_slot->mutex);
        m_slot->sender_alive = false;
        // The receiver is woken without an outcome too, so that it can find the disconnect.
        wake = m_slot->wake;
    }
    m_slot.reset();
    if (wake)
        wake();
}

PendingReply& PendingReply::operator=(PendingReply&& other) noexcept
{
    if (this != &other) {
        abandon();
        m_slot = std::move(other.m_slot);
    }
    return *this;
}

std::optional<ReplyOutcome> PendingReply::take()
{
    // A receiver with no slot answers as disconnected, so its caller does not wait; nullopt is
    // kept for a reply that may still come.
    if (!m_slot)
        return ReplyOutcome(ReplyDisconnected {});
    std::lock_guard lock(m_slot->mutex);
    if (m_slot->outcome) {
        ReplyOutcome out = std::move(*m_slot->outcome);
        m_slot->outcome.reset();
        // Taken once; a second look finds the sender gone.
        return out;
    }
    if (!m_slot->sender_alive)
        return ReplyOutcome(ReplyDisconnected {});
    return std::nullopt;
}

void PendingReply::set_wake(std::function<void()> wake)
{
    if (!m_slot)
        return;
    std::lock_guard lock(m_slot->mutex);
    // Setting a wake calls nothing, even when the reply is already stored, so take() must be tried
    // after this call or an earlier reply can go unnoticed.
    m_slot->wake = std::move(wake);
}

void PendingReply::abandon()
{
    if (!m_slot)
        return;
    std::lock_guard lock(m_slot->mutex);
    m_slot->receiver_alive = false;
    m_slot->wake = nullptr;
    m_slot.reset();
}

// ---- Capabilities --------------------------------------------------------------------

bool is_capability_enabled(const Json& capabilities, std::string_view member)
{
    if (!capabilities.is_object())
        return false;
    auto found = capabilities.find(member);
    // An options object enables the feature even when empty, and so does `true`; false, null,
    // numbers, strings and arrays do not.
    return found != capabilities.end() && (found->is_object() || (found->is_boolean() && found->get<bool>()));
}

namespace {

// The pointer reaches into `object` and is valid only while that lives unchanged. A member that is
// present but null gives a pointer to a null value, not nullptr.
const Json* member(const Json& object, std::string_view name)
{
    if (!object.is_object())
        return nullptr;
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// Empty when missing, not an array, or holding anything but strings.
std::vector<std::string> string_list(const Json* value)
{
    std::vector<std::string> out;
    if (!value || !value->is_array())
        return out;
    for (const auto& item : *value) {
        if (!item.is_string())
            return {};
        out.push_back(item.get<std::string>());
    }
    return out;
}

bool is_true(const Json* value) { return value && value->is_boolean() && value->get<bool>(); }

} // namespace

EditorProviders providers_from_capabilities(const Json& capabilities)
{
    EditorProviders out;
    out.hover = is_capability_enabled(capabilities, "hoverProvider");
    out.definition = is_capability_enabled(capabilities, "definitionProvider");
    out.completion = is_capability_enabled(capabilities, "completionProvider");
    // When the provider is just `true`, member() finds nothing in it, so resolve stays off and the
    // trigger list empty.
    if (const Json* completion = member(capabilities, "completionProvider")) {
        out.completion_resolve = is_true(member(*completion, "resolveProvider"));
        out.completion_triggers = string_list(member(*completion, "triggerCharacters"));
    }
    if (const Json* actions = member(capabilities, "codeActionProvider")) {
        for (const auto& kind : string_list(member(*actions, "codeActionKinds"))) {
            // Kinds are joined by single spaces: ["quickfix", "refactor"] becomes "quickfix
            // refactor".
            if (!out.supported_code_action.empty())
                out.supported_code_action += ' ';
            out.supported_code_action += kind;
        }
    }
    if (const Json* tokens = member(capabilities, "semanticTokensProvider")) {
        // Range requests are preferred when a server offers both.
        SemanticTokensMode mode = is_capability_enabled(*tokens, "range") ? SemanticTokensMode::Range
            : is_capability_enabled(*tokens, "full")                       ? SemanticTokensMode::Full
                                                                           : SemanticTokensMode::None;
        const Json* legend = member(*tokens, "legend");
        const Json* types = legend ? member(*legend, "tokenTypes") : nullptr;
        // A non-empty type list proves that `legend` is not null, so this order of tests lets it
        // be dereferenced. Without token types or a tokenModifiers member, semantic tokens stay
        // off.
        if (mode != SemanticTokensMode::None && !string_list(types).empty() && legend->contains("tokenModifiers")) {
            out.semantic_tokens = mode;
            out.semantic_legend = *legend;
        }
    }
    out.inlay_hints = is_capability_enabled(capabilities, "inlayHintProvider");
    // Here `true` is not enough, unlike for hover or definition: only an options object counts.
    if (const Json* signature = member(capabilities, "signatureHelpProvider"); signature && signature->is_object()) {
        out.signature_help = true;
        out.signature_triggers = string_list(member(*signature, "triggerCharacters"));
        out.signature_retriggers = string_list(member(*signature, "retriggerCharacters"));
    }
    out.document_symbols = is_capability_enabled(capabilities, "documentSymbolProvider");
    out.workspace_symbols = is_capability_enabled(capabilities, "workspaceSymbolProvider");
    out.references = is_capability_enabled(capabilities, "referencesProvider");
    out.implementation = is_capability_enabled(capabilities, "implementationProvider");
    out.declaration = is_capability_enabled(capabilities, "declarationProvider");
    out.type_definition = is_capability_enabled(capabilities, "typeDefinitionProvider");
    out.rename = is_capability_enabled(capabilities, "renameProvider");
    if (const Json* on_type = member(capabilities, "documentOnTypeFormattingProvider")) {
        if (const Json* first = member(*on_type, "firstTriggerCharacter"); first && first->is_string())
            out.on_type_triggers.push_back(first->get<std::string>());
        for (auto& more : string_list(member(*on_type, "moreTriggerCharacter")))
            out.on_type_triggers.push_back(std::move(more));
    }
    out.linked_editing = is_capability_enabled(capabilities, "linkedEditingRangeProvider");
    out.selection_ranges = is_capability_enabled(capabilities, "selectionRangeProvider");
    out.formatting = is_capability_enabled(capabilities, "documentFormattingProvider");
    out.range_formatting = is_capability_enabled(capabilities, "documentRangeFormattingProvider");
    return out;
}

// ---- Logging -------------------------------------------------------------------------

std::string escape_log_text(std::string_view text)
{
    std::string valid = base::utf8::lossy(text);
    std::string out;
    out.reserve(valid.size());
    std::size_t offset = 0;
    while (offset < valid.size()) {
        auto decoded = base::utf8::decode(valid, offset);
        if (!decoded) {
            ++offset;
            continue;
        }
        char32_t cp = decoded->code_point;
        switch (cp) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        // Escaping the backslash itself keeps the result unambiguous: a line break is written \n,
        // a typed backslash and n \\n.
        case '\\':
            out += "\\\\";
            break;
        default:
            // Line and paragraph separators end lines in some viewers too.
            if (base::utf8::is_control(cp) || cp == 0x2028 || cp == 0x2029)
                out += fmt::format("\\u{{{:X}}}", std::uint32_t(cp));
            else
                out.append(valid, offset, decoded->length);
        }
        offset += decoded->length;
    }
    return out;
}

void event::HostAnswer::send(Json result) const
{
    if (!outlet)
        return;
    Json message = Json::object();
    message["jsonrpc"] = "2.0";
    // The host pairs the answer with its request by this id. With no outlet, or a closed one, the
    // answer is dropped silently.
    message["id"] = id;
    message["result"] = std::move(result);
    (void)outlet->send(std::move(message));
}

} // namespace app::language
