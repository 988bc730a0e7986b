/*
 * Runs the dialogs that save, open and forget named collections of references. Saving and
 * forgetting use a text prompt whose accept comes back through accept_collection_prompt, while
 * opening uses a pick list whose accept comes back through accept_collection_pick. The pick holds
 * only labels, so the ids wait in ostrel.modal.collection_ids, and a chosen row becomes a
 * collection by its position in that list.
 */
#include "app/window/panes/collections.hpp"

#include "app/dialogs/lists.hpp"
#include "app/state/collection_store.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/state/workspace.hpp"
#include "app/notices/notices.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/operations/prompts.hpp"
#include "app/window/panes/temporary_panels.hpp"
#include "gui/window.hpp"

namespace app::window {

namespace {

// open_collection_pick puts this string on its dialog and collection_pick looks for the same one,
// so both must use this constant.
constexpr std::string_view pick_purpose = "open-collection";

const dialogs::OptionPickModal* collection_pick(const Ostrel& ostrel)
{
    return dialogs::open_option_pick(ostrel.modal.surface, pick_purpose);
}

} // namespace

void open_save_collection_prompt(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    open_window_prompt(ostrel, prompts::PromptAction::of(prompts::PromptKind::SaveCollection), "Save collection as",
                       "Only references are saved. Changes to this collection are saved automatically.", {}, window, cx);
}

void open_collection_pick(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    base::Result<std::vector<state::CollectionName>> listed = base::fail("The state database is not available");
    {
        // The mutable borrow of the workspace ends with this block, so it is not held while an
        // error or the dialog is shown.
        auto workspace = ostrel.workspace.borrow_mut();
        listed = state::list_collections(workspace->state_db().db());
    }
    if (!listed) {
        ostrel.show_error("Error", listed.error());
        cx.notify();
        return;
    }
    if (listed->empty()) {
        ostrel.notices.set_status_text(std::string(state::no_collections_message));
        cx.notify();
        return;
    }
    dialogs::OptionPickModal pick;
    pick.title = "Open Saved Collection";
    pick.purpose = std::string(pick_purpose);
    // Option n must belong to collection_ids[n], so ids of an earlier pick go first and the loop
    // adds to both lists together. With ids 7 and 9, the second row is index 1 and opens 9.
    ostrel.modal.collection_ids.clear();
    for (const auto& collection : *listed) {
        dialogs::PickOption option;
        option.label = collection.name;
        pick.options.push_back(std::move(option));
        ostrel.modal.collection_ids.push_back(collection.id);
    }
    open_modal_with_input(ostrel, std::move(pick), window, cx);
    cx.notify();
}

void open_forget_collection_prompt(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    panels::ListingState* listing = active_temporary_tab(ostrel, ostrel.panes.layout.active_pane);
    // An unlinked Temporary Panel has no saved collection to forget, so no prompt opens.
    if (!listing || !listing->collection)
        return;
    prompts::CollectionRef ref { *listing->collection, listing->title };
    std::string message = state::forget_collection_prompt_text(listing->title);
    open_window_prompt(ostrel, prompts::PromptAction::of(prompts::PromptKind::ForgetCollection, std::move(ref)),
                       "Forget saved collection", std::move(message), {}, window, cx);
}

bool accept_collection_pick(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    const dialogs::OptionPickModal* pick = collection_pick(ostrel);
    if (!pick)
        return false;
    auto chosen = dialogs::accept_option_pick(*pick, ostrel.modal.surface.input_text, ostrel.modal.surface.selection);
    // True even without a usable choice: Enter belongs to this pick, which then stays open.
    if (!chosen || *chosen >= ostrel.modal.collection_ids.size())
        return true;
    // The id is read before the dismissal and the clearing, which take away the list it comes from
    // and the surface that pick points into.
    std::int64_t id = ostrel.modal.collection_ids[*chosen];
    ostrel.modal.surface.dismiss();
    ostrel.modal.collection_ids.clear();
    if (auto opened = open_collection_panel(ostrel, id, cx); !opened)
        ostrel.show_error("Error", opened.error());
    focus_active_pane(ostrel, window);
    cx.notify();
    return true;
}

// The outer optional says whether the action was one of these two kinds; the inner result says
// whether carrying it out succeeded.
std::optional<base::Result<void>> accept_collection_prompt(Ostrel& ostrel, const prompts::PromptAction& action,
                                                           std::string_view text, gui::Context<Ostrel>& cx)
{
    if (action.kind == prompts::PromptKind::SaveCollection)
        return save_temporary_collection_as(ostrel, text, cx);
    if (action.kind == prompts::PromptKind::ForgetCollection)
        return forget_collection(ostrel, ostrel.panes.layout.active_pane, text, cx);
    return std::nullopt;
}

} // namespace app::window
