/*
 * Picks a TextMate grammar and a tree-sitter language for a file, then turns grammar tokens into
 * styled byte spans. The choice is made once per call from plain data, while the highlighter keeps
 * one cache entry per line and an index, `m_valid`, below which the entries match the text. Edits
 * only lower that index and shift the entries; the tokenizing happens in the const readers, which
 * is why the cache is mutable. A grammar's state at one line depends on all the lines before it,
 * so work runs strictly from top to bottom, and a request far down starts a background task that
 * advances the same index.
 */
#include "app/editor/textmate.hpp"

#include <algorithm>

#include "app/language/extension_match.hpp"
#include "app/operations/opening.hpp"
#include "app/themes/icon_theme.hpp"
#include "app/themes/vscode_theme.hpp"
#include "base/fatal.hpp"
#include "base/utf8.hpp"
#include "text/case_mapping.hpp"

namespace app::editor {

namespace fs = std::filesystem;

// The literals are raw, so the backslashes are JSON escapes: the third pattern reaches the regex
// engine as a backslash followed by one character. `\*` is therefore taken as one escape, because
// that match starts before the star the wildcard rule would find. The `scopeName` here has to
// agree with the scope under which `builtin_grammar_registry` adds the grammar.
std::string_view git_ignore_grammar_json()
{
    return R"json({"name":"Git Ignore","scopeName":"source.ignore","patterns":[)json"
           R"json({"match":"^#.*$","name":"comment.line.number-sign.ignore"},)json"
           R"json({"match":"^!","name":"keyword.operator.negation.ignore"},)json"
           R"json({"match":"\\\\.","name":"constant.character.escape.ignore"},)json"
           R"json({"match":"\\[[^\\]]+\\]","name":"constant.other.character-class.ignore"},)json"
           R"json({"match":"[*?]+","name":"keyword.operator.wildcard.ignore"},)json"
           R"json({"match":"/","name":"punctuation.separator.directory.ignore"}]})json";
}

std::shared_ptr<textmate::Registry> builtin_grammar_registry()
{
    auto registry = textmate::Registry::from_store();
    if (!registry)
        base::fatal("bundled TextMate grammar index", registry.error().message());
    if (auto added = (*registry)->add_grammar("source.ignore", git_ignore_grammar_json()); !added)
        base::fatal("bundled Git ignore grammar", added.error().message());
    return *registry;
}

namespace {

// Gives nothing for a name that is not valid UTF-8, so `choose_highlighting` skips its name
// lookups, whose Unicode lower-casing works on UTF-8 text.
std::optional<std::string> utf8_file_name(const fs::path& path)
{
    std::string name = path.filename().string();
    if (!base::utf8::is_valid(name))
        return std::nullopt;
    return name;
}

// The tree-sitter language of an explicit language id.
std::string builtin_name_for(std::string_view id)
{
    if (id == "javascriptreact")
        return "javascript";
    if (id == "typescriptreact")
        return "typescript";
    if (id == "jsonc")
        return "json";
    if (id == "shellscript")
        return "bash";
    // An id outside this list becomes "text", which later code reads as "tree-sitter has nothing":
    // "c" stays "c", but "cpp" gives "text" and so leaves the file to a TextMate grammar.
    for (std::string_view kept : { "rust", "javascript", "typescript", "json", "toml", "yaml", "css", "markdown", "bash",
             "c", "go", "python", "perl" })
        if (id == kept)
            return std::string(id);
    return "text";
}

// The built-in grammar that goes by a language id; VS Code's ids for React files name the
// grammars "jsx" and "tsx".
std::optional<std::string> builtin_scope_for(const textmate::Registry& registry, std::string_view id)
{
    if (id == "javascriptreact")
        id = "jsx";
    else if (id == "typescriptreact")
        id = "tsx";
    return registry.builtin_scope(id);
}

} // namespace


// Fills both answers independently: the tree-sitter name is set in every case, and a scope may be
// found beside it. `textmate_over_tree_sitter` then settles which of the two wins. Without a
// registry only the tree-sitter name is filled.
HighlightChoice choose_highlighting(
    const LanguageContributions& contributions, const fs::path& path, const std::optional<std::string>& language_id)
{
    HighlightChoice choice;
    choice.builtin_name
        = language_id ? builtin_name_for(*language_id) : std::string(operations::editor_language_for_path(path));
    if (!contributions.registry)
        return choice;
    const auto& registry = *contributions.registry;
    // A language that an extension names without giving it a grammar yields nothing here, so the
    // search below goes on instead of stopping at that language.
    auto scope_of = [&](const std::string& language) -> std::optional<std::string> {
        if (auto it = contributions.language_scopes.find(language); it != contributions.language_scopes.end())
            return it->second;
        return std::nullopt;
    };
    // An explicit id rules out every lookup by file name, even when no grammar is found for it;
    // the language is then set while the scope stays empty.
    if (language_id) {
        choice.language = *language_id;
        choice.scope = scope_of(*language_id);
        if (!choice.scope)
            choice.scope = builtin_scope_for(registry, *language_id);
    } else if (auto name = utf8_file_name(path)) {
        std::string lower = ::text::unicode_lower(*name);
        if (auto it = contributions.file_names.find(lower); it != contributions.file_names.end())
            if (auto scope = scope_of(it->second)) {
                choice.language = it->second;
                choice.scope = scope;
            }
        // Tries the longest suffix first and stops at the first one with a scope: "a.tar.gz" is
        // looked up as ".tar.gz", then as ".gz". A leading dot counts, so ".foo" is itself a
        // possible extension.
        for (std::size_t dot = lower.find('.'); !choice.scope && dot != std::string::npos; dot = lower.find('.', dot + 1))
            if (auto it = contributions.file_extensions.find(std::string_view(lower).substr(dot));
                it != contributions.file_extensions.end())
                if (auto scope = scope_of(it->second)) {
                    choice.language = it->second;
                    choice.scope = scope;
                }
        if (!choice.scope)
            if (auto git = language::git_file_language(path)) {
                choice.language = git->first;
                // A scope contributed for the Git language comes before the one
                // `git_file_language` supplies.
                choice.scope = scope_of(git->first).value_or(git->second);
            }
        // The file's usual language id names a built-in grammar: a .cpp file is "cpp".
        if (!choice.scope && choice.builtin_name == "text") {
            auto dot = lower.rfind('.');
            // A dot at position 0 marks a hidden file such as ".cpp", not an extension, so this
            // step passes it over.
            if (dot != std::string::npos && dot > 0)
                if (auto id = themes::language_for_extension(std::string_view(lower).substr(dot + 1)))
                    if (auto scope = builtin_scope_for(registry, *id)) {
                        choice.language = std::string(*id);
                        choice.scope = scope;
                    }
        }
    }
    // Contributions may name a scope the registry does not have. Clearing it here means a scope in
    // the result is one the registry knows; the language stays set.
    if (choice.scope && !registry.has_scope(*choice.scope))
        choice.scope.reset();
    return choice;
}

bool textmate_over_tree_sitter(const LanguageContributions& contributions, const HighlightChoice& choice,
    const fs::path& path, const std::optional<std::string>& language_id)
{
    if (!choice.scope || !choice.language)
        return false;
    if (choice.builtin_name == "text")
        return true;
    // Comparing the scopes tells a contributed grammar from a built-in one found by name. With
    // "typescriptreact" and no contribution, the tree-sitter name is "typescript", the id is not
    // in the map, and tree-sitter keeps the slot.
    if (auto it = contributions.language_scopes.find(*choice.language);
        it != contributions.language_scopes.end() && it->second == *choice.scope)
        return true;
    return !language_id && language::git_file_language(path).has_value();
}

gui::HighlightStyle textmate_theme_style(const textmate::Theme& theme, const std::vector<std::string_view>& scopes)
{
    auto found = theme.style(scopes);
    gui::HighlightStyle style;
    if (found.foreground)
        style.color = themes::parse_theme_color(*found.foreground);
    if (found.background)
        style.background_color = themes::parse_theme_color(*found.background);
    // The font style is a set of bits tested one by one, so bold and italic can both apply; a
    // value with none of these bits leaves the style as if no rule had set it.
    if (found.font_style) {
        if (*found.font_style & textmate::font_italic)
            style.font_style = gui::FontStyle::Italic;
        if (*found.font_style & textmate::font_bold)
            style.font_weight = gui::FontWeight { 700 };
        if (*found.font_style & textmate::font_underline)
            style.underline = gui::UnderlineStyle { gui::Pixels(1.0f), std::nullopt, gui::UnderlineShape::Straight };
        if (*found.font_style & textmate::font_strikethrough)
            style.strikethrough = gui::StrikethroughStyle { gui::Pixels(1.0f), std::nullopt };
    }
    return style;
}

// Returns null when there is no registry or the registry gives no grammar for the scope, so
// callers must check the result. A theme without token rules is dropped here, which makes
// `cached_style` take its path through the editor theme.
std::unique_ptr<TextMateHighlighter> TextMateHighlighter::create(std::string language, const std::string& scope,
    const std::shared_ptr<const textmate::Registry>& registry, std::shared_ptr<const textmate::Theme> theme)
{
    if (!registry)
        return nullptr;
    auto grammar = registry->grammar(scope);
    if (!grammar)
        return nullptr;
    if (theme && !theme->has_rules())
        theme.reset();
    return std::unique_ptr<TextMateHighlighter>(
        new TextMateHighlighter(std::move(language), scope, std::move(grammar), std::move(theme)));
}

TextMateHighlighter::TextMateHighlighter(std::string language, std::string scope,
    std::unique_ptr<textmate::Grammar> grammar, std::shared_ptr<const textmate::Theme> theme)
    : m_language(std::move(language))
    , m_scope(std::move(scope))
    , m_grammar(std::move(grammar))
    , m_theme(std::move(theme))
{
}

// The entry at `line` itself stays in place, since the edit starts inside that row; only the
// entries after it shift. If an edit at row 5 removes two rows, entries 6 and 7 go and the old
// entry 8 becomes entry 6, where `tokenize_to` can match it against its text. Shifted entries
// count as candidates only, because `m_valid` has already been lowered to `line`.
void TextMateHighlighter::invalidate_from(const ::text::Rope& text, std::uint64_t line, std::int64_t row_delta)
{
    m_valid = std::min<std::size_t>(m_valid, line);
    // The dropped lines after the edit move with the rows it added or removed.
    std::size_t after = std::min<std::size_t>(line + 1, m_lines.size());
    // Inserted entries are unfilled, so they can't be mistaken for reusable lines.
    if (row_delta > 0)
        m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(after), static_cast<std::size_t>(row_delta), Line {});
    else if (row_delta < 0) {
        std::size_t gone = std::min<std::size_t>(static_cast<std::size_t>(-row_delta), m_lines.size() - after);
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(after),
            m_lines.begin() + static_cast<std::ptrdiff_t>(after + gone));
    }
    m_text = text;
}

namespace {

std::int64_t rows_added(const ui_base::input::mode::InputEdit& edit)
{
    // Both rows become signed before the subtraction, so an edit whose end moves from row 7 to row
    // 5 gives -2 rather than a huge unsigned number.
    return static_cast<std::int64_t>(edit.new_end_point.row.value) - static_cast<std::int64_t>(edit.old_end_point.row.value);
}

} // namespace

void TextMateHighlighter::take_context(const ui_base::input::syntax::EditorContext& cx)
{
    // A context without a way to deliver can't ask for a redraw, so an earlier usable one is kept.
    if (cx.deliver)
        m_context = cx;
}

void TextMateHighlighter::update(const std::optional<ui_base::input::mode::InputEdit>& edit, const ::text::Rope& text,
    std::uint64_t, bool, ui_base::input::syntax::EditorContext& cx)
{
    take_context(cx);
    // Without an edit every line is put in doubt, but the old entries stay at their rows, so lines
    // that come back the same are still reused.
    if (edit)
        invalidate_from(text, edit->start_point.row.value, rows_added(*edit));
    else
        invalidate_from(text, 0);
}

void TextMateHighlighter::update_many(const std::vector<ui_base::input::mode::InputEdit>& edits, std::uint64_t, bool,
    ui_base::input::syntax::EditorContext& cx)
{
    take_context(cx);
    // The edits are applied in the order given, each with its own text, because each shift works
    // on the entries as the previous one left them. The last edit's text is the one kept.
    for (const auto& edit : edits)
        invalidate_from(edit.text, edit.start_point.row.value, rows_added(edit));
}

// Advances `m_valid` until it is past `last`, one row at a time. Each row needs the end state of
// the row above, so none can be skipped. `last` must be a row of the current text.
void TextMateHighlighter::tokenize_to(std::uint64_t last) const
{
    while (m_valid <= last) {
        std::uint64_t row = m_valid;
        auto start = m_text.row_start(::text::RowCount(row));
        auto end = m_text.row_end(::text::RowCount(row));
        // The state is copied before the resize below, which may move the entries.
        textmate::StateStack before = row == 0 ? m_grammar->initial_state() : m_lines[row - 1].state;
        if (m_lines.size() <= row)
            m_lines.resize(row + 1);
        Line& entry = m_lines[row];
        if (end.value - start.value > max_line_bytes) {
            // The end state equals the start state, so the next line goes on as if this one were
            // not there. The stored text is empty and can't equal the scratch line, which ends in
            // a line feed, so this entry is not reused if the line later becomes short.
            entry = { before, before, {}, {}, true };
            ++m_valid;
            continue;
        }
        m_scratch = m_text.to_string({ start, end });
        if (!m_scratch.empty() && m_scratch.back() == '\r')
            m_scratch.pop_back();
        // The grammar gets each line with a single line feed, whether the text uses CRLF or LF;
        // the last row gets one too.
        m_scratch.push_back('\n');
        // A line dropped by an edit that reads as before, after the same state, keeps its tokens.
        if (entry.filled && entry.text == m_scratch && textmate::Grammar::same_state(entry.before, before)) {
            // The tokens and end state are kept, so the next row is compared with an unchanged
            // state and an edit's effect stops where the states meet again.
            entry.before = before;
            ++m_valid;
            continue;
        }
        auto result = m_grammar->tokenize_line(m_scratch, before, row == 0);
        ++m_tokenized;
        // Called to fill the style cache, so `styles` finds these scopes already worked out.
        for (const auto& token : result.tokens)
            cached_style(token.scopes);
        entry = { before, std::move(result.state), std::move(result.tokens), m_scratch, true };
        ++m_valid;
    }
}

bool TextMateHighlighter::tokenize_toward(std::uint64_t first, std::uint64_t last) const
{
    if (m_valid > last)
        return true;
    // The first test also keeps the unsigned subtraction from wrapping. With 100 lines done and a
    // slice of 250, a request from row 350 is tokenized in full; one from row 351 does rows 100 to
    // 349 and reports false.
    if (first <= m_valid || first - m_valid <= m_slice_lines) {
        tokenize_to(last);
        return true;
    }
    tokenize_to(m_valid + m_slice_lines - 1);
    return false;
}

gui::Task<void> TextMateHighlighter::catch_up() const
{
    while (m_wanted) {
        // A short wait rather than an idle turn: drawing and input, which the main loop ranks
        // below ready work, get their turn between slices.
        co_await gui::timer(std::chrono::milliseconds(1));
        // Read again on each turn, since edits between slices can shorten the text or lower
        // `m_valid`. The number of line feeds is also the index of the last row, so the wanted row
        // is held within the text.
        std::uint64_t rows = m_text.line_feeds().value;
        std::uint64_t last = std::min(*m_wanted, rows);
        if (m_valid > last)
            break;
        tokenize_to(std::min<std::uint64_t>(last, m_valid + m_slice_lines - 1));
    }
    m_wanted.reset();
    // The editor asks for the rows in view again and finds them tokenized. A copy: the call
    // may drop this highlighter.
    if (m_context) {
        auto deliver = m_context->deliver;
        deliver(std::nullopt);
    }
}

const TextMateHighlighter::CachedStyle& TextMateHighlighter::cached_style(textmate::ScopeStackId id) const
{
    // Entries are never cleared: the theme is fixed for the highlighter's life and scope ids
    // belong to its own grammar. References into the map stay valid while others are added.
    auto [it, inserted] = m_styles.try_emplace(id);
    if (!inserted)
        return it->second;
    if (m_theme) {
        it->second.style = textmate_theme_style(*m_theme, m_grammar->scope_names(id));
        return it->second;
    }
    // Walks from the innermost scope outwards and stops at the first with an editor style. If none
    // has one, the empty entry is remembered too, and the walk isn't repeated.
    for (auto s = id; s != textmate::no_scope_stack; s = m_grammar->parent_scope(s))
        if (auto name = themes::style_for_scope(m_grammar->innermost_scope(s))) {
            it->second.name = std::string(*name);
            break;
        }
    return it->second;
}

// Returns spans that cover the range in order without gaps, with an empty style where nothing
// applies. For range 10 to 30 with one styled token at 12 to 18, the result is 10 to 12 plain, 12
// to 18 styled, and 18 to 30 plain.
std::vector<gui::Highlight> TextMateHighlighter::styles(
    ::text::ByteRange range, const ui_base::input::syntax::StyleResolver& resolver) const
{
    std::vector<gui::Highlight> out;
    if (!(range.start < range.end))
        return out;
    auto length = m_text.len();
    auto first = m_text.offset_to_point(std::min(range.start, length)).row.value;
    auto last = m_text.offset_to_point(std::min(range.end, length)).row.value;
    if (!tokenize_toward(first, last)) {
        // Set before the task starts, since `catch_up` ends at once without a wanted row. A task
        // already running picks up the larger row on its next turn. Without a context, each
        // request still moves one slice forward.
        m_wanted = std::max(m_wanted.value_or(0), last);
        if (m_context && !catching_up())
            m_catch_up = m_context->foreground.spawn(catch_up());
    }
    std::size_t cursor = range.start.value;
    const std::size_t end = range.end.value;
    // Rows not tokenized yet draw plain.
    for (std::uint64_t row = first; row <= last && row < m_valid; ++row) {
        std::size_t line_start = m_text.row_start(::text::RowCount(row)).value;
        for (const auto& token : m_lines[row].tokens) {
            // Clipping to the cursor keeps spans from overlapping and cuts off what lies before
            // the range.
            std::size_t s = std::max(line_start + token.start, cursor);
            std::size_t e = std::min(line_start + token.end, end);
            if (s >= e)
                continue;
            const auto& cached = cached_style(token.scopes);
            std::optional<gui::HighlightStyle> style = cached.style;
            // The name is resolved on each call rather than cached, because the resolver comes
            // with the request.
            if (!style && cached.name)
                style = resolver(*cached.name);
            if (!style)
                continue;
            if (cursor < s)
                out.push_back({ cursor, s, {} });
            out.push_back({ s, e, *style });
            cursor = e;
        }
    }
    if (cursor < end)
        out.push_back({ cursor, end, {} });
    return out;
}

std::vector<std::string> TextMateHighlighter::scopes_at(::text::ByteCount offset) const
{
    std::vector<std::string> out;
    auto point = m_text.offset_to_point(std::min(offset, m_text.len()));
    // Not limited to a slice: an offset near the end of a long file tokenizes everything before it
    // at once.
    tokenize_to(point.row.value);
    for (const auto& token : m_lines[point.row.value].tokens)
        if (token.start <= point.column.value && point.column.value < token.end) {
            for (auto name : m_grammar->scope_names(token.scopes))
                out.emplace_back(name);
            break;
        }
    return out;
}

ui_base::input::language::SyntaxContextKind TextMateHighlighter::context_at(::text::ByteCount offset) const
{
    using Kind = ui_base::input::language::SyntaxContextKind;
    auto scopes = scopes_at(offset);
    // The innermost scope that decides wins. Other scopes are passed over, so punctuation inside a
    // string still counts as string through its outer scope; no scopes at all means code.
    for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
        if (it->starts_with("comment"))
            return Kind::Comment;
        if (it->starts_with("string"))
            return Kind::String;
    }
    return Kind::Code;
}

} // namespace app::editor
