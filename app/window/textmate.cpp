/*
 * Gives an editor a TextMate highlighter when the built-in highlighting has no language for its
 * document. The grammars come from one contributions record held by the window and made on first
 * use. The choice is applied to each view of a document, and the inspection reads back what the
 * primary view ended up with.
 */
#include "app/window/textmate.hpp"

#include <set>

#include "app/window/ostrel.hpp"

namespace app::window {

namespace {

// Each view gets a highlighter of its own, because set_line_highlighter takes ownership of it.
void choose_for(const editor::LanguageContributions& contributions, const editor::EditorDocument& document,
    const std::optional<std::string>& language, const gui::Entity<editor::EditorState>& view, gui::App& app)
{
    auto choice = editor::choose_highlighting(contributions, document.path, language);
    std::unique_ptr<editor::TextMateHighlighter> highlighter;
    // Tree-sitter keeps the documents it has a language for.
    if (choice.scope && choice.builtin_name == "text")
        highlighter = editor::TextMateHighlighter::create(
            choice.language.value_or(choice.builtin_name), *choice.scope, contributions.registry);
    view.update(app, [&](editor::EditorState& state, gui::Context<editor::EditorState>& cx) {
        // A null highlighter is passed on when one is set, which clears it: after a change from a
        // TextMate language to a Tree-sitter one the old colours would otherwise stay. With
        // neither old nor new, the state is left alone.
        if (highlighter || state.has_line_highlighter())
            state.set_line_highlighter(std::move(highlighter), cx);
    });
}

} // namespace

// The reference points into a record that the window shares; it must not be kept across a
// replacement of that record.
const editor::LanguageContributions& language_contributions(Ostrel& ostrel)
{
    if (!ostrel.editors.language_contributions) {
        auto contributions = std::make_shared<editor::LanguageContributions>();
        contributions->registry = editor::builtin_grammar_registry();
        ostrel.editors.language_contributions = std::move(contributions);
    }
    return *ostrel.editors.language_contributions;
}

void choose_editor_highlighting(
    Ostrel& ostrel, editor::EditorDocument& document, const std::optional<std::string>& language, gui::App& app)
{
    const auto& contributions = language_contributions(ostrel);
    choose_for(contributions, document, language, document.view, app);
    if (document.secondary)
        choose_for(contributions, document, language, *document.secondary, app);
}

std::optional<base::json::Value> textmate_inspection(const editor::EditorDocument& document, gui::App& app)
{
    const auto& state = document.view.read(app);
    // The cast gives null for another kind of adapter and also for no adapter, so both end in an
    // empty result.
    const auto* highlighter = dynamic_cast<const editor::TextMateHighlighter*>(state.syntax_adapter());
    if (!highlighter)
        return std::nullopt;
    base::json::Value names = base::json::Value::array();
    auto text = state.text();
    // The start of row 40 as an exclusive end: rows 0 to 39 are inspected, which bounds the work
    // on a long file.
    auto end = text.row_start(::text::RowCount(40));
    std::set<std::string> seen;
    // The styles call is used for its callback alone: each name asked for is recorded, and no
    // style is returned. The set drops repeats and sorts the names.
    highlighter->styles({ ::text::ByteCount(0), end }, [&](std::string_view name) -> std::optional<gui::HighlightStyle> {
        seen.emplace(name);
        return std::nullopt;
    });
    for (const auto& name : seen)
        names.push_back(name);
    return base::json::Value { { "scope", highlighter->scope() }, { "language", highlighter->language_name() },
        { "styles", std::move(names) } };
}

} // namespace app::window
