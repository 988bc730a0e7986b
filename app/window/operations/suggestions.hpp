// The suggestion list under the path fields of the window's prompts: the destination of
// the copy and move options (destination history, then the folders of the typed folder)
// and the New Folder and Open / Create File prompts (the entries of the typed folder below
// the active pane's folder). The completion engine lists folders on a thread; the frame
// applies its results. Up/Down show the list and move its highlight, Enter or Tab apply
// the highlighted row (Tab the first row without one), Escape hides the list first, and
// Shift+Delete forgets a highlighted history row.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/panels/path_completion.hpp"
#include "app/prompts/prompt_action.hpp"
#include "app/state/path_history.hpp"
#include "gui/context.hpp"
#include "gui/scroll.hpp"

namespace gui {
class Window;
struct Keystroke;
} // namespace gui

namespace app::dialogs {
struct SurfaceViewData;
} // namespace app::dialogs

namespace app::window {

class Ostrel;

struct SuggestionWindow {
    std::unique_ptr<panels::PathCompletion> completion;
    // The prompt the completion belongs to, and the list mode it was made with.
    prompts::PromptKind kind { prompts::PromptKind::Transfer };
    bool list_mode { false };
    // Text the completion wrote into the field, handed to the live field by the window.
    std::shared_ptr<std::optional<std::string>> written { std::make_shared<std::optional<std::string>>() };
    std::optional<std::size_t> highlighted;
    bool keyboard_navigation { false };
    // The field's text the list was last computed for; an event that changes nothing
    // leaves the list as it is.
    std::string text;
    // The history rows as stored (their folder flag picks the icon; removal needs the key).
    std::vector<state::HistoryEntry> history;
    gui::ScrollHandle scroll;
    // Wakes the frame when a folder listing is ready.
    std::function<void()> wake;
};

// A prompt with a path field opened (or came back refused): its completion is made; the
// list stays hidden until a key, a click or typing asks for it.
void start_path_suggestions(Ostrel& ostrel, gui::Window& window);
// The field's text changed by typing: the list follows the text.
void path_suggestions_text_changed(Ostrel& ostrel);
// A press in the field while the list is hidden shows it.
void path_field_pressed(Ostrel& ostrel);
// A key of the open prompt; true when the suggestion list took it.
bool path_suggestion_key(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window,
                         gui::Context<Ostrel>& cx);
// A click on row `row`: applied to the field, which keeps the keys.
void apply_path_suggestion(Ostrel& ostrel, std::size_t row, gui::Window& window, gui::Context<Ostrel>& cx);
// The frame's drain of finished folder listings; true when the list changed. Drops the
// completion once its prompt is gone.
bool drain_path_suggestions(Ostrel& ostrel);
// Whether the open prompt's suggestion list shows, and hiding it (the field keeps its text).
bool path_suggestions_open(const Ostrel& ostrel);
void reset_path_suggestions(Ostrel& ostrel);
// The rows the dialog draws this frame (none while the list is hidden).
void fill_suggestion_view_data(Ostrel& ostrel, dialogs::SurfaceViewData& data);

} // namespace app::window
