/*
 * Carries out a text edit that a language host asks for in an open editor and answers the host
 * with a boolean. All checks come before the change, so a refused edit leaves the editor's text as
 * it was.
 */
#include "app/window/language/language_host_events.hpp"

#include "app/language/results.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/language/language.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"

namespace app::window {

namespace {

bool apply_edit(Ostrel& ostrel, const language::event::EditorEdit& event, gui::Window& window, gui::App& app)
{
    if (active_editor(ostrel) != event.key)
        return false;
    editor::EditorDocument* document = ostrel.editors.documents.find(event.key);
    auto served = ostrel.language.documents.find(event.key);
    if (!document || document->read_only || document->saving || served == ostrel.language.documents.end()
        || served->second->connection().generation() != event.generation)
        return false;
    // Typed since the host read the text: its positions may name other characters now.
    served->second->sync_text(document->view.read(app).document());
    if (served->second->version() != event.version)
        return false;
    // The same checks as a formatter's edits: inside the text, in order, not overlapping.
    language::Json edits = language::Json::array();
    // Put into the JSON shape of a formatter's answer, a range and newText for each edit, because
    // that is what the check below takes.
    for (const auto& edit : event.edits)
        edits.push_back({ { "range", { { "start", language::to_json(edit.start) }, { "end", language::to_json(edit.end) } } },
            { "newText", edit.text } });
    auto resolved = language::check_formatting_edits(base::Result<language::Json>(std::move(edits)), document->view.read(app).text());
    if (!resolved)
        return false;
    // Edits that pass the check but leave nothing to change count as applied, so the host hears
    // true.
    if (!*resolved)
        return true;
    std::vector<ui_base::input::state::Edit> changes;
    for (const auto& edit : (*resolved)->edits)
        changes.push_back({ edit.range, edit.new_text });
    // The ranges were all resolved against the text before the first change, so they go in as one
    // batch; applied one by one, an earlier edit would shift the later ones.
    document->view.update(app, [&](editor::EditorState& s, gui::Context<editor::EditorState>& c) { s.apply_edits(std::move(changes), window, c); });
    served->second->sync_text(document->view.read(app).document());
    return true;
}

} // namespace

void apply_host_editor_edit(Ostrel& ostrel, const language::event::EditorEdit& event, gui::Window& window, gui::App& app)
{
    event.answer.send(language::Json(apply_edit(ostrel, event, window, app)));
}

} // namespace app::window
