// Import updates around the panels' file operations: before an entry is renamed, moved,
// created or deleted, the window's language connections that asked for it are asked which
// text edits should go with the change (a server's "workspace/willRenameFiles", a language
// host's will-participants); the operation's worker waits for their answers (at most 15 s),
// carries them with the finished entry, and the window applies them all or nothing once the
// entry has changed on disk.
#pragma once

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
};

// Whether any connection of the window prepares for changes of the job's kind; without one
// the worker asks nothing.
bool window_prepares_for(const Ostrel& ostrel, const operations::Job& job);

// The handlers that hand each preparation question to the connections that serve the paths.
operations::QuestionHandlers file_preparation_handlers(Ostrel& ostrel, gui::App& app);

// Applies what the connections prepared for one finished entry (`from` and `to` the same
// path for a create or a delete); an error is shown titled `title`. True when any edit was
// applied.
bool apply_prepared_file_edits(Ostrel& ostrel, const std::vector<core::ReplyItem>& items, const std::filesystem::path& from,
    const std::filesystem::path& to, const char* title, gui::Window& window, gui::Context<Ostrel>& cx);

inline constexpr const char* could_not_update_imports = "Could Not Update Imports";
inline constexpr const char* could_not_apply_file_edits = "Could Not Apply File Edits";

} // namespace app::window
