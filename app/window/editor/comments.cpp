/*
 * Runs the line and block comment commands on the active editor, and installs a server's language
 * configuration as the editing rules of an open document. A command looks the document up, settles
 * on one set of comment tokens, has the toggle computed on the unchanged text and then applies it
 * to the document's main view. The configuration path reads the same server document record but
 * writes to the second view as well, when there is one. Both find the document by id in the
 * window's store and do nothing when it is not there.
 */
#include "app/window/editor/comments.hpp"

#include "app/editor/comments.hpp"
#include "app/editor/textmate.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/window/core/window_settings.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/core/room_hooks.hpp"
#include "app/window/editor/hooks.hpp"
#include "app/window/editor/server_documents.hpp"
#include "ui-base/input/language.hpp"

namespace app::window {

namespace {

void toggle_in_active_editor(Ostrel& ostrel, bool block, gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto id = active_editor(ostrel);
    editor::EditorDocument* document = id ? ostrel.editors.documents.find(*id) : nullptr;
    if (!document || document->read_only)
        return;
    // Everything taken from `state` (selection, direction, toggle) is worked out before the update
    // further down changes the text it describes.
    const editor::EditorState& state = document->view.read(cx.app());
    // The language a TextMate grammar was chosen for knows more files than the tree-sitter name.
    std::string language = document->language;
    if (const auto* textmate = dynamic_cast<const editor::TextMateHighlighter*>(state.syntax_adapter()))
        language = textmate->language_name();
    // The server document's configuration names the comments of what it serves; the
    // program's own table stands in for documents without one.
    std::optional<base::json::Value> comments;
    // A document that is not served, or whose features have not arrived, skips this block. So does
    // a configuration without a "comments" object, and then the built-in table gets its turn.
    if (auto served = server_documents(ostrel).find(*id); served != server_documents(ostrel).end() && served->second->features) {
        const auto& configuration = served->second->features->language_configuration;
        if (configuration.is_object())
            if (auto found = configuration.find("comments"); found != configuration.end() && found->is_object())
                comments = *found;
    }
    if (!comments)
        comments = editor::builtin_comments(language);
    // Extensions' language configurations come last and win.
    if (auto tokens = room_hooks<EditorHooks>().host_comment_tokens(ostrel, document->language.empty() ? "plaintext" : document->language))
        comments = std::move(tokens);
    if (!comments)
        return;
    const auto& primary = state.selections().primary();
    // The toggle gives back only two offsets, so the direction is kept here: a selection with
    // start 20 and end 5 is reversed, and its caret goes to the start again after the edit.
    bool reversed = primary.end < primary.start;
    auto toggle = editor::toggle_comment(state.text(), primary.start, primary.end, *comments, block);
    if (!toggle)
        return;
    document->view.update(cx.app(), [&](editor::EditorState& s, gui::Context<editor::EditorState>& c) {
        std::vector<ui_base::input::state::Edit> edits;
        for (const auto& edit : toggle->edits)
            edits.push_back({ edit.range, edit.text });
        // The edits go in first, so that the toggle's selection offsets are applied to the text
        // they were worked out for.
        s.apply_edits(std::move(edits), window, c);
        s.select_range_directed(toggle->selection_start, toggle->selection_end,
            reversed ? ui_base::input::state::CaretAt::Start : ui_base::input::state::CaretAt::End, c);
    });
}

} // namespace

void fill_comment_entry_points(commands::EntryPoints& entries)
{
    entries.set("editor.action.commentLine", [](commands::CommandHost& h) {
        HostWindow host = host_window(h);
        toggle_in_active_editor(host.ostrel, false, host.window, host.cx);
    });
    entries.set("editor.action.blockComment", [](commands::CommandHost& h) {
        HostWindow host = host_window(h);
        toggle_in_active_editor(host.ostrel, true, host.window, host.cx);
    });
}

void apply_language_configuration(Ostrel& ostrel, std::uint64_t id, gui::App& app)
{
    editor::EditorDocument* document = ostrel.editors.documents.find(id);
    if (!document)
        return;
    // Stays empty without a server configuration and is installed all the same, so rules from an
    // earlier configuration do not linger in the views.
    ui_base::input::language::SharedSettings settings;
    if (auto served = server_documents(ostrel).find(id); served != server_documents(ostrel).end() && served->second->features) {
        const auto& configuration = served->second->features->language_configuration;
        if (configuration.is_object())
            settings = ui_base::input::language::settings_from_configuration(nlohmann::json::parse(configuration.dump()));
    }
    auto install = [&](gui::Entity<editor::EditorState>& view) {
        view.update(app, [&](editor::EditorState& s, gui::Context<editor::EditorState>&) { s.set_language_settings(settings); });
    };
    install(document->view);
    if (document->secondary)
        install(*document->secondary);
}

} // namespace app::window
