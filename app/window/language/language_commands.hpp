// Whole-document language commands of the editor: the commands a language host carries out
// and answers with a `LanguageCommandResult` (Change Color Format, the call and type
// hierarchies, VS Code extension commands of language-activated extensions), the import
// clean-ups run as source actions, and the TypeScript project status. Each answer is applied
// only while it still fits the editor it was asked for; failures of language commands go to
// the "VS Code commands" log and the notice "VS Code Extension".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/language/documents.hpp"
#include "base/result.hpp"
#include "gui/context.hpp"

namespace app::commands {
class EntryPoints;
struct CommandStateSnapshot;
}

namespace app::window {

class Ostrel;

// The one language command whose answer the window still awaits; a newer one replaces it.
struct ActiveLanguageCommand {
    std::uint64_t sequence { 0 };
    std::uint64_t connection { 0 };
};
struct LanguageCommandState {
    std::optional<ActiveLanguageCommand> active;
    std::uint64_t next_sequence { 0 };
};

inline constexpr std::string_view running_language_command = "Running VS Code extension\u2026";

void fill_language_command_entry_points(commands::EntryPoints& entries);

// The command facts of the active editor's server document: document colours, the two
// hierarchies, the bundled TypeScript server and the three import clean-ups.
void describe_language_command_capabilities(const Ostrel& ostrel, std::uint64_t editor, commands::CommandStateSnapshot& snapshot);

// Sends "ostrel/executeCommand" for the editor's primary selection to its server document and
// awaits the answer (the running status shows meanwhile). False when the editor has no
// server document; a command its connection no longer offers is reported as a failure
// ("Command is no longer available") and sends nothing.
bool send_language_command(Ostrel& ostrel, std::uint64_t editor, std::string command, std::string reported_name,
    gui::Context<Ostrel>& cx);

// A VS Code extension command that the active editor's language host offers runs there, with
// the editor's selection (also while a command-host command runs); false when no such host
// offers it. The editor must show a local file it may change.
bool language_host_offers_command(const Ostrel& ostrel, std::string_view command);
bool run_language_host_command(Ostrel& ostrel, std::string_view command, gui::Context<Ostrel>& cx);

// A language command's or extension command's failure: one line "{command}: {error chain}"
// in the source's "VS Code commands" log, and the notice "VS Code Extension" with the error's
// own message.
void report_extension_command_failure(Ostrel& ostrel, const std::string& source, std::string_view command,
    const base::Error& error);

// The editor's language status line: its server's name, "Starting {name}…" until it is
// ready, with its diagnostic count; or why no service serves it. None for an editor that
// nothing serves and nothing refused.
std::optional<std::string> editor_language_status(const Ostrel& ostrel, std::uint64_t editor);

} // namespace app::window
