// What the operations room asks of the rooms above it (core/room_hooks.hpp): the editors, the
// language connections, the panes and the viewers each follow what a file operation did, and
// take their part of the window's prompts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/operations/jobs.hpp"
#include "app/prompts/prompt_action.hpp"
#include "app/viewers/hex_file.hpp"
#include "base/result.hpp"
#include "core/operations.hpp"
#include "gui/context.hpp"

namespace app::window {

class Ostrel;

struct OperationsHooks {
    using Moves = std::vector<std::pair<std::filesystem::path, std::filesystem::path>>;
    // Entries moved: the open editors follow their files (the editor room), and so do the
    // Temporary Panels and collections (the panes); true when one followed.
    bool (*follow_moved_editors)(Ostrel&, const Moves&, gui::Context<Ostrel>&) { nullptr };
    bool (*follow_moved_references)(Ostrel&, const Moves&, gui::Context<Ostrel>&) { nullptr };
    // The language connections' import updates around an operation (the language room):
    // whether any prepares for the job, the handlers that ask them, the edits of a moved
    // entry held until the operation ends and then applied, and the servers told of moves.
    bool (*prepares_for)(const Ostrel&, const operations::Job&) { nullptr };
    operations::QuestionHandlers (*preparation_handlers)(Ostrel&, gui::App&) { nullptr };
    void (*hold_moved_file_edits)(const Ostrel&, const core::RelocatedWithData&) { nullptr };
    bool (*apply_held_file_edits)(Ostrel&, gui::Window&, gui::Context<Ostrel>&) { nullptr };
    void (*tell_servers_of_moves)(const std::vector<core::RelocatedWithData>&, gui::App&) { nullptr };
    // The prompts' editors (the editor room): the open ones, an editor prompt's outcome
    // carried out (none for other prompts), an editor's text and version for a rename.
    std::vector<prompts::OpenEditor> (*prompt_editors)(const Ostrel&) { nullptr };
    std::optional<base::Result<void>> (*carry_out_editor_outcome)(
        Ostrel&, const prompts::PromptOutcome&, gui::Context<Ostrel>&) { nullptr };
    std::pair<std::string, std::int32_t> (*sync_editor_document)(Ostrel&, std::uint64_t editor, gui::App&) { nullptr };
    // A collection's prompt accepted (the panes); none for other prompts.
    std::optional<base::Result<void>> (*accept_collection_prompt)(
        Ostrel&, const prompts::PromptAction&, std::string_view text, gui::Context<Ostrel>&) { nullptr };
    // Whether an extension installation runs (the extensions room): the window waits for it.
    bool (*extension_install_running)(const Ostrel&) { nullptr };
    // The viewers: the process list is read again soon; a picture shown in a viewer tab.
    void (*mark_processes_due)(Ostrel&) { nullptr };
    void (*open_picture_viewer)(Ostrel&, std::size_t pane, std::filesystem::path, gui::Window&, gui::Context<Ostrel>&,
        std::optional<std::uint64_t> replace, viewers::Presentation) { nullptr };
};

} // namespace app::window
