/*
 * Decides for each editor view whether a TextMate highlighter colours it, and keeps the extension
 * data that this choice rests on. The language data is built on first use and cached with the
 * revision of the extensions it came from. A periodic or repeated call to
 * follow_highlighting_sources compares that revision and the token theme with the current ones,
 * and renews the data or the highlighters when they differ. The rest detects a path's language
 * from the same data and reports what a highlighter produces.
 */
#include "app/window/editor/editor.hpp"
#include "app/window/editor/textmate.hpp"

#include <set>

#include "app/editor/grammar_registry.hpp"
#include "app/hosts/command_host.hpp"
#include "app/themes/appearance.hpp"
#include "app/window/core/room_hooks.hpp"
#include "app/window/editor/hooks.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/workspace.hpp"
#include "app/hosts/host_connections.hpp"
#include "app/operations/opening.hpp"
#include "text/case_mapping.hpp"

namespace app::window {

namespace fs = std::filesystem;

namespace {

void choose_for(const editor::LanguageContributions& contributions, const editor::EditorDocument& document,
    const std::optional<std::string>& language, const gui::Entity<editor::EditorState>& view, gui::App& app)
{
    auto choice = editor::choose_highlighting(contributions, document.path, language);
    // Stays null when the TextMate grammar does not win. The scope is dereferenced as soon as
    // textmate_over_tree_sitter says yes, so that function must say no to a choice without a
    // scope.
    std::unique_ptr<editor::TextMateHighlighter> highlighter;
    // Tree-sitter keeps the documents it has a language for, unless an extension's grammar
    // or a special file's says otherwise.
    if (editor::textmate_over_tree_sitter(contributions, choice, document.path, language))
        highlighter = editor::TextMateHighlighter::create(choice.language.value_or(choice.builtin_name), *choice.scope,
            contributions.registry, themes::current_textmate_theme(app));
    // A null highlighter is handed over only to remove one that is set, for instance after a
    // change to a language that tree-sitter keeps. A view that has none and gets none is left
    // alone.
    view.update(app, [&](editor::EditorState& state, gui::Context<editor::EditorState>& cx) {
        if (highlighter || state.has_line_highlighter())
            state.set_line_highlighter(std::move(highlighter), cx);
    });
}

} // namespace

const editor::LanguageContributions& language_contributions(Ostrel& ostrel)
{
    // The cached data is used until the optional is emptied; the revision is not compared here but
    // in follow_highlighting_sources.
    if (!ostrel.editors.language_contributions) {
        auto manifests = room_hooks<EditorHooks>().installed_manifests(ostrel);
        std::vector<editor::ContributingExtension> extensions;
        // Each entry points at the `package_json` inside `manifests`, which lives only to the end
        // of this block, so these pointers must not be kept in the built data.
        for (const auto& manifest : manifests)
            extensions.push_back({ manifest.identifier, manifest.folder, &manifest.package_json });
        // Taken before the build and stored after it: should the extensions change in between, the
        // stamp is the older one and the next comparison still sees a difference.
        std::uint64_t revision = ostrel.workspace.borrow()->extensions_revision;
        auto logs = ostrel.workspace.borrow()->logs();
        ostrel.editors.language_contributions = editor::build_language_contributions(
            std::move(extensions), [&](const std::string& identifier, const std::string& line) {
                state::log_channel_line(
                    state::open_log_channel(logs, identifier, std::string(hosts::commands_channel)), line);
            });
        ostrel.editors.language_contributions->extensions_revision = revision;
    }
    return *ostrel.editors.language_contributions;
}

std::string detected_language_for_path(const Ostrel& ostrel, const std::filesystem::path& path)
{
    // The built-in answer wins unless it is "text". As `ostrel` is const, the contributions are
    // not built here; until something else has built them, such a file stays "text".
    std::string builtin(operations::editor_language_for_path(path));
    if (builtin != "text" || !ostrel.editors.language_contributions)
        return builtin;
    const auto& contributions = *ostrel.editors.language_contributions;
    std::string name = ::text::unicode_lower(path.filename().string());
    if (auto it = contributions.file_names.find(name); it != contributions.file_names.end())
        return it->second;
    // Starts at the first dot and moves right, so the longest extension is tried first:
    // "page.blade.php" is looked up as ".blade.php" and then as ".php". A name such as ".env"
    // counts as an extension too.
    for (auto dot = name.find('.'); dot != std::string::npos; dot = name.find('.', dot + 1))
        if (auto it = contributions.file_extensions.find(std::string_view(name).substr(dot));
            it != contributions.file_extensions.end())
            return it->second;
    return builtin;
}

bool follow_highlighting_sources(Ostrel& ostrel, gui::App& app)
{
    // An extension installed, updated or removed, in this window or another of the profile.
    if (const auto& contributions = ostrel.editors.language_contributions;
        contributions && contributions->extensions_revision != ostrel.workspace.borrow()->extensions_revision) {
        // Returns without looking at the theme; a theme that changed at the same time still
        // differs from the stored one and is picked up by the next call.
        room_hooks<EditorHooks>().refresh_editor_languages(ostrel, app);
        return true;
    }
    auto theme = themes::current_textmate_theme(app);
    if (theme == ostrel.editors.textmate_theme)
        return false;
    // The stored theme serves this comparison only; choose_for asks for the current one itself.
    ostrel.editors.textmate_theme = theme;
    for (auto& [id, document] : ostrel.editors.documents) {
        choose_editor_highlighting(ostrel, document, room_hooks<EditorHooks>().language_override(ostrel, id), app);
    }
    return true;
}

void choose_editor_highlighting(
    Ostrel& ostrel, editor::EditorDocument& document, const std::optional<std::string>& language, gui::App& app)
{
    const auto& contributions = language_contributions(ostrel);
    choose_for(contributions, document, language, document.view, app);
    // The second pane's copy is a view of its own and needs its own highlighter, since each is
    // moved into one view.
    if (document.secondary)
        choose_for(contributions, document, language, *document.secondary, app);
}

std::optional<base::json::Value> textmate_inspection(const editor::EditorDocument& document, gui::App& app)
{
    const auto& state = document.view.read(app);
    // The cast gives null for a view without an adapter as well as for one with another kind of
    // highlighter.
    const auto* highlighter = dynamic_cast<const editor::TextMateHighlighter*>(state.syntax_adapter());
    if (!highlighter)
        return std::nullopt;
    base::json::Value names = base::json::Value::array();
    auto text = state.text();
    auto end = text.row_start(::text::RowCount(40));
    std::set<std::string> seen;
    // The style callback is used as a probe: it notes each name and returns no style. The set
    // removes repeated names and sorts them.
    highlighter->styles({ ::text::ByteCount(0), end }, [&](std::string_view name) -> std::optional<gui::HighlightStyle> {
        seen.emplace(name);
        return std::nullopt;
    });
    for (const auto& name : seen)
        names.push_back(name);
    return base::json::Value { { "scope", highlighter->scope() }, { "language", highlighter->language_name() },
        { "styles", std::move(names) }, { "themed", highlighter->theme() != nullptr } };
}

} // namespace app::window
