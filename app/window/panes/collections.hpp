// The dialogs of saved collections: Save As (a name for the active Temporary Panel's
// references), Open (a pick of the saved collections, shown as a linked Temporary Panel) and
// Forget (the collection's name typed to confirm; its panels keep their references).
#pragma once

#include <optional>
#include <string_view>

#include "app/prompts/prompt_action.hpp"
#include "base/result.hpp"
#include "gui/context.hpp"

namespace gui {
class Window;
}

namespace app::window {

class Ostrel;

void open_save_collection_prompt(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
// The pick "Open Saved Collection"; without saved collections only the status line says so.
void open_collection_pick(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
// Asks for the name of the collection the active Temporary Panel is linked to.
void open_forget_collection_prompt(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

// Enter in the collection pick: the chosen collection opens; false when the surface shows
// something else.
bool accept_collection_pick(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

// The accept of the Save As and Forget prompts; none for the other kinds.
std::optional<base::Result<void>> accept_collection_prompt(Ostrel& ostrel, const prompts::PromptAction& action,
                                                           std::string_view text, gui::Context<Ostrel>& cx);

} // namespace app::window
