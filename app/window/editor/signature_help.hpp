// Signature help in the window: while the user types a call, the active editor's footer shows
// the signature with the current parameter in bold. Each frame compares the editor, its
// server, its text revision and its caret with what it last saw and asks the server again
// when a trigger character was typed or a hint is up; "Language: Signature Help"
// (Ctrl+Shift+Space) asks at once. Escape takes the hint away.
#pragma once

#include <optional>

#include "app/language/signature_help.hpp"
#include "gui/context.hpp"
#include "gui/element.hpp"
#include "gui/executor.hpp"

namespace app::commands {
class EntryPoints;
}

namespace app::window {

class Ostrel;

struct WindowSignature {
    std::optional<language::SignatureKey> key;
    std::optional<language::SignatureHint> hint;
    std::optional<gui::Task<void>> task;
    bool pending { false };
};

// The frame's check (explicit false) and the command's request (explicit true); true when a
// hint or a pending request went, so the caller redraws.
bool trigger_signature_help(Ostrel& ostrel, bool explicit_call, gui::Window& window, gui::Context<Ostrel>& cx);
// Cancels the request and removes the hint; true when either was there.
bool clear_signature_help(WindowSignature& signature);

// A dialog, prompt or notice stands over the window (the editor's pointer and caret
// features keep quiet then).
bool window_overlay_open(const Ostrel& ostrel);

void fill_signature_entry_points(commands::EntryPoints& entries);

// The hint for the footer of the editor `editor`, when it is the one the hint was asked for.
std::optional<gui::AnyElement> signature_hint_element(const Ostrel& ostrel, std::uint64_t editor, gui::App& app);

} // namespace app::window
