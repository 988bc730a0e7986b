// Import updates around the panels' file operations: before an entry is renamed, moved,
// created or deleted, the window's language connections that asked for it are asked which
// text edits should go with the change (a server's "workspace/willRenameFiles", a language
// host's will-participants); the operation's worker waits for their answers (at most 15 s),
// carries them with the finished entry, and the window applies them all or nothing once the
// entry has changed on disk.
#pragma once

#include <cstdint>
#include <optional>

#include <filesystem>
#include <vector>

#include "app/language/framing.hpp"
#include "app/operations/jobs.hpp"
#include "core/operations.hpp"
#include "gui/context.hpp"

namespace app::window {

class Ostrel;

// One connection's answer, as it travels with the entry: the folder the server works in and
// its {uri, digest, edits} items for the files as they were before the change.
struct PreparedFileEdits {
    std::filesystem::path root;
    language::Json items;
    // The extension session (a language host's connection, by its generation) that prepared
    // them: its edits count only while it still runs. None for a language server.
    std::optional<std::uint64_t> session {};
};

// Whether any connection of the window prepares for changes of the job's kind; without one
// the worker asks nothing.
bool window_prepares_for(const Ostrel& ostrel, const operations::Job& job);

// The handlers that hand each preparation question to the connections that serve the paths.
operations::QuestionHandlers file_preparation_handlers(Ostrel& ostrel, gui::App& app);

// One finished entry and what the connections prepared for it (`from` and `to` the same path
// for a create or a delete).
struct PreparedEntry {
    std::vector<core::ReplyItem> items;
    std::filesystem::path from;
    std::filesystem::path to;
};

// Applies what was prepared for the entries of one operation, in their order, as one batch: all
// answers were made against the files as they were before the operation, so an edit is carried
// through its own entry's move and every later one. An error is shown titled `title`. True
// when any edit was applied.
bool apply_prepared_file_edits(Ostrel& ostrel, const std::vector<PreparedEntry>& entries, const char* title,
    gui::Window& window, gui::Context<Ostrel>& cx);

// The running operation's entries are held until it ends: applied after the first entry, the
// edits would change files that the answers for the next entries describe as they were.
void hold_prepared_file_edits(const Ostrel& ostrel, PreparedEntry entry, const char* title);
bool apply_held_file_edits(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

inline constexpr const char* could_not_update_imports = "Could Not Update Imports";
inline constexpr const char* could_not_apply_file_edits = "Could Not Apply File Edits";

} // namespace app::window
