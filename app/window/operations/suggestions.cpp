/*
 * Offers path suggestions under the text field of the copy or move, new folder and open file
 * prompts. A completion object is kept with the window's suggestion state and made again when the
 * prompt's kind or list mode changes; typing, a press in the field and the keys ask it for a new
 * list, and drain_path_suggestions picks up what it has found. Rows are numbered with the history
 * first and the candidates after it, and highlighting, accepting and drawing rely on that one
 * order. Text it wants to write goes through a shared slot and is put into the live field from
 * there. start_path_suggestions has to run first, because it supplies the wake callback without
 * which no completion is made.
 */
#include "app/window/operations/suggestions.hpp"

#include "app/dialogs/surface_view.hpp"
#include "app/panels/destinations.hpp"
#include "app/prompts/path_input.hpp"
#include "app/window/core/frame.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/core/window_records.hpp"
#include "gui/keymap.hpp"
#include "gui/window.hpp"

namespace app::window {

namespace {

using prompts::PromptKind;

// The open prompt when it has a path field with suggestions.
const dialogs::TextPromptModal* path_prompt(const Ostrel& ostrel)
{
    const auto& state = ostrel.modal.surface.state;
    if (!state)
        return nullptr;
    const auto* prompt = std::get_if<dialogs::TextPromptModal>(&*state);
    if (!prompt)
        return nullptr;
    switch (prompt->action.kind) {
    case PromptKind::Transfer:
    case PromptKind::NewFolder:
    case PromptKind::OpenOrCreateFile:
        return prompt;
    default:
        return nullptr;
    }
}

// Several paths in one field are possible for transfers and new folders, each with its own switch;
// opening a file takes one path.
bool list_mode_of(const Ostrel& ostrel, PromptKind kind)
{
    const auto& surface = ostrel.modal.surface;
    if (kind == PromptKind::Transfer)
        return surface.multiple_destinations;
    return kind == PromptKind::NewFolder && surface.process_multiple_names;
}

// Builds the completion for one prompt and starts its window state over. A transfer brings its own
// history, roots and base folder; the other prompts start from the active pane's folder and have
// no history key.
void make_completion(Ostrel& ostrel, PromptKind kind)
{
    SuggestionWindow& s = ostrel.modal.suggestions;
    const dialogs::ModalSurface& surface = ostrel.modal.surface;
    panels::PathCompletionConfig config;
    config.list_mode = list_mode_of(ostrel, kind);
    if (kind == PromptKind::Transfer && surface.transfer) {
        config.history_key = surface.transfer->history_key;
        config.known_roots = surface.transfer->candidates;
        config.base_folder = surface.transfer->source_folder;
        // A copy or move goes into a folder, while a rename may also name an existing file.
        config.folders_only = !surface.transfer->rename_mode;
    } else {
        const panels::FolderView* view = ostrel.pane_folder_view(ostrel.panes.layout.active_pane);
        if (view)
            config.base_folder = view->location;
        config.folders_only = kind == PromptKind::NewFolder;
    }

    // The callbacks keep this plain pointer. The completion lives inside the Ostrel's own state,
    // so the Ostrel must stay at its address as long as the completion does.
    Ostrel* self = &ostrel;
    panels::PathCompletionHost host;
    host.read_history = [self](const std::string& key) {
        std::vector<std::string> values;
        SuggestionWindow& window_state = self->modal.suggestions;
        // The full entries are kept beside the returned texts, because removing a row and choosing
        // its folder or file icon need more than the text. They are cleared first, so an empty key
        // leaves none behind.
        window_state.history.clear();
        if (key.empty())
            return values;
        auto workspace = self->workspace.borrow_mut();
        window_state.history = state::read_path_history(workspace->state_db().db(), key, workspace->log_channel());
        for (const auto& entry : window_state.history)
            values.push_back(entry.value);
        return values;
    };
    host.input_text = [self] { return self->modal.surface.input_text; };
    // Changing the live field needs the window, which this callback lacks, so the text waits in
    // the slot for hand_written_text.
    host.set_input_text = [written = s.written](const std::string& text) { *written = text; };
    host.show_hidden = [self] { return self->panes.layout.show_hidden; };
    host.home = prompts::home_folder();
    host.wake = s.wake;
    s.completion = std::make_unique<panels::PathCompletion>(std::move(config), std::move(host));
    s.kind = kind;
    s.list_mode = list_mode_of(ostrel, kind);
    s.highlighted.reset();
    s.keyboard_navigation = false;
    s.history.clear();
    // The text already in the field counts as seen, so a change report that brings the same text
    // does not start a lookup.
    s.text = surface.input_text;
}

// The completion of the open prompt, made again when the prompt or its list mode changed;
// none without a path prompt.
panels::PathCompletion* completion_for_prompt(Ostrel& ostrel)
{
    SuggestionWindow& s = ostrel.modal.suggestions;
    const auto* prompt = path_prompt(ostrel);
    if (!prompt) {
        s.completion.reset();
        return nullptr;
    }
    // Only kind and list mode are compared, so a second prompt of the same kind would pass as the
    // first; start_path_suggestions therefore makes the completion anew.
    if (s.completion && s.kind == prompt->action.kind && s.list_mode == list_mode_of(ostrel, s.kind))
        return s.completion.get();
    if (!s.wake)
        return nullptr;
    make_completion(ostrel, prompt->action.kind);
    return s.completion.get();
}

// The text the completion wrote goes into the live field, which keeps the keys.
void hand_written_text(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto& written = *ostrel.modal.suggestions.written;
    if (!written)
        return;
    // The slot is emptied before the field is touched, so one written text is delivered once.
    std::string text = std::move(*written);
    written.reset();
    open_modal_input(ostrel, window, cx, std::move(text));
}

state::SuggestionKey suggestion_key_of(std::string_view key)
{
    if (key == "up")
        return state::SuggestionKey::Up;
    if (key == "down")
        return state::SuggestionKey::Down;
    if (key == "escape")
        return state::SuggestionKey::Escape;
    if (key == "enter")
        return state::SuggestionKey::Enter;
    if (key == "tab")
        return state::SuggestionKey::Tab;
    if (key == "delete")
        return state::SuggestionKey::Delete;
    return state::SuggestionKey::Other;
}

// Folder entries of a path prompt are written relative to its folder: what was typed up to
// the last "/" and the entry's name.
std::string relative_suggestion_text(const std::string& typed, bool list_mode, const std::string& name)
{
    // With "docs/re" as the path part and an entry "report.txt", the folder is "docs/" and the
    // result "docs/report.txt". Without a slash the name alone replaces what was typed. The prefix
    // from the split goes back in front unchanged.
    auto split = panels::split_completion_text(typed, list_mode);
    std::size_t slash = split.path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : split.path.substr(0, slash + 1);
    std::string item = folder + name;
    // In a list, a comma or semicolon in a name would read as the end of the path, so such an item
    // is quoted with its folder part inside the quotes.
    if (list_mode && item.find_first_of(",;\"") != std::string::npos)
        item = panels::quote_destination(item);
    return split.prefix + item;
}

} // namespace

bool path_suggestions_open(const Ostrel& ostrel)
{
    const SuggestionWindow& s = ostrel.modal.suggestions;
    return s.completion && s.completion->is_open();
}

// Closes the list but keeps the completion for further typing.
void reset_path_suggestions(Ostrel& ostrel)
{
    SuggestionWindow& s = ostrel.modal.suggestions;
    if (!s.completion)
        return;
    s.completion->reset();
    s.highlighted.reset();
    s.keyboard_navigation = false;
}

void start_path_suggestions(Ostrel& ostrel, gui::Window& window)
{
    const auto* prompt = path_prompt(ostrel);
    if (!prompt) {
        ostrel.modal.suggestions.completion.reset();
        return;
    }
    SuggestionWindow& s = ostrel.modal.suggestions;
    s.wake = frame_waker(window, ostrel.wake_queued);
    make_completion(ostrel, prompt->action.kind);
}

void path_suggestions_text_changed(Ostrel& ostrel)
{
    SuggestionWindow& s = ostrel.modal.suggestions;
    auto* completion = completion_for_prompt(ostrel);
    // The same text again is no change. apply_path_suggestion records the text it wrote for this
    // reason, so its own edit does not count as typing.
    if (!completion || s.text == ostrel.modal.surface.input_text)
        return;
    s.text = ostrel.modal.surface.input_text;
    s.highlighted.reset();
    completion->update(panels::ShowAll::No, panels::AcceptFirst::No);
}

void path_field_pressed(Ostrel& ostrel)
{
    auto* completion = completion_for_prompt(ostrel);
    if (completion && !completion->is_showing()) {
        ostrel.modal.suggestions.highlighted.reset();
        completion->update(panels::ShowAll::Yes, panels::AcceptFirst::No);
    }
}

// Describes the list to state::suggestion_key, which decides what the key means, and then carries
// out the answer. False leaves the key to the prompt, as for ordinary typing or when the list has
// no use for it.
bool path_suggestion_key(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window,
                         gui::Context<Ostrel>& cx)
{
    if (ostrel.modal.surface.has_pending_prompt())
        return false;
    auto key = suggestion_key_of(keystroke.key);
    if (key == state::SuggestionKey::Other)
        return false;
    auto* completion = completion_for_prompt(ostrel);
    if (!completion)
        return false;
    SuggestionWindow& s = ostrel.modal.suggestions;
    const auto& m = keystroke.modifiers;
    state::SuggestionList list;
    list.open = completion->is_open();
    list.selected = s.highlighted;
    list.history = completion->history_matches().size();
    list.completions = completion->shown_candidates().size();
    auto act = state::suggestion_key(key, { m.control, m.alt, m.shift, m.platform }, list);
    if (!act.handled)
        return false;
    if (key == state::SuggestionKey::Up || key == state::SuggestionKey::Down)
        s.keyboard_navigation = true;
    if (act.open_list) {
        s.highlighted.reset();
        completion->update(panels::ShowAll::Yes, panels::AcceptFirst::No);
    }
    if (act.remove_history && *act.remove_history < completion->history_matches().size()) {
        const std::string& value = completion->history_matches()[*act.remove_history];
        // The row's text leads back to the stored entry. This has to come before the update below,
        // which reads the history again and would leave the reference to the text invalid.
        auto entry = std::find_if(s.history.begin(), s.history.end(), [&](const auto& e) { return e.value == value; });
        if (entry != s.history.end()) {
            auto workspace = ostrel.workspace.borrow_mut();
            state::remove_path_history_entry(workspace->state_db().db(), *entry, workspace->log_channel());
        }
        // The list is read again from the store, so the row is gone from both.
        completion->update(panels::ShowAll::Yes, panels::AcceptFirst::No);
    }
    if (act.select) {
        s.highlighted = act.select;
        // The list's children count its group headings.
        std::size_t history = completion->history_matches().size();
        // With 2 history rows, row 1 is child 1 + 1 + 0 = 2, and row 2, the first candidate, is
        // child 2 + 1 + 1 = 4, past both headings. Without history, row 0 is child 1.
        s.scroll.scroll_to_item(*act.select + (history > 0 ? 1 : 0) + (*act.select >= history ? 1 : 0));
    }
    if (act.clear_selection)
        s.highlighted.reset();
    // Returns at once, since apply_path_suggestion sets the highlight, updates the list and
    // redraws by itself.
    if (act.accept) {
        apply_path_suggestion(ostrel, *act.accept, window, cx);
        return true;
    }
    if (act.reset && !act.accept) {
        completion->reset();
        s.highlighted.reset();
    }
    cx.notify();
    return true;
}

// The row may come from a click on a list drawn earlier, so it is checked against the current
// count.
void apply_path_suggestion(Ostrel& ostrel, std::size_t row, gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto* completion = completion_for_prompt(ostrel);
    if (!completion || row >= completion->item_count())
        return;
    SuggestionWindow& s = ostrel.modal.suggestions;
    // Here the completion writes the full text itself through set_input_text; the other prompts
    // want a path relative to their folder and take the branch below.
    if (s.kind == PromptKind::Transfer || completion->is_history_item(row)) {
        completion->choose(row);
    } else {
        // Candidates follow the history: with 2 history rows, row 3 is candidate 3 - 2 = 1. The
        // name is used before reset(), which may drop the candidates.
        const auto& candidate = completion->shown_candidates()[row - completion->history_matches().size()];
        *s.written = relative_suggestion_text(ostrel.modal.surface.input_text, s.list_mode, candidate.name);
        completion->reset();
    }
    hand_written_text(ostrel, window, cx);
    s.text = ostrel.modal.surface.input_text;
    // The list follows the new text: a chosen folder lists its own entries.
    s.highlighted.reset();
    completion->update(panels::ShowAll::No, panels::AcceptFirst::No);
    cx.notify();
}

// True asks for a redraw: the list has new results, or its prompt is gone.
bool drain_path_suggestions(Ostrel& ostrel)
{
    SuggestionWindow& s = ostrel.modal.suggestions;
    if (!s.completion)
        return false;
    auto* completion = completion_for_prompt(ostrel);
    if (!completion)
        return true; // its prompt closed: the list goes with it
    if (!completion->poll())
        return false;
    // New results can be shorter than the list that was highlighted; a row past the end is let go
    // rather than moved.
    if (s.highlighted && *s.highlighted >= completion->item_count())
        s.highlighted.reset();
    return true;
}

void fill_suggestion_view_data(Ostrel& ostrel, dialogs::SurfaceViewData& data)
{
    // Cleared before the early return, so a closed list leaves no old rows in the view.
    data.suggestions.clear();
    data.highlighted_suggestion.reset();
    data.suggestion_heading.clear();
    auto* completion = completion_for_prompt(ostrel);
    if (!completion || !completion->is_showing())
        return;
    const SuggestionWindow& s = ostrel.modal.suggestions;
    // History first, then candidates: the row numbers used by the keys and by
    // apply_path_suggestion count in this order.
    for (const auto& value : completion->history_matches()) {
        auto stored = std::find_if(s.history.begin(), s.history.end(), [&](const auto& e) { return e.value == value; });
        // Without a recorded kind, a copy or move destination is a folder, a rename's a file.
        bool folder = stored != s.history.end() && stored->folder ? *stored->folder
            : stored != s.history.end()                          ? !stored->key.ends_with("rename")
                                                                 : true;
        data.suggestions.push_back({ value, true, folder });
    }
    for (const auto& candidate : completion->shown_candidates())
        data.suggestions.push_back({ candidate.name, false, candidate.folder });
    data.highlighted_suggestion = s.highlighted;
    data.suggestion_scroll = s.scroll;
    // Transfer prompts get no heading here and keep the empty one set above.
    if (s.kind == PromptKind::NewFolder)
        data.suggestion_heading = "Folders";
    else if (s.kind == PromptKind::OpenOrCreateFile)
        data.suggestion_heading = "Files and folders";
}

} // namespace app::window
