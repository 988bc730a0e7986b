/*
 * Draws the text decorations of extension hosts in the open editors and answers the hosts'
 * language requests. A decoration event is turned into a highlight style using the current theme's
 * colours, its ranges are converted to byte offsets in each editor showing the file, and the
 * result becomes a layer of that editor. A record in the window's extension state keeps each
 * layer's key, which is the only way a later event finds the layer to remove it. Language requests
 * use the same lookup from document URI to editors, and accept only ids known to the window.
 */
#include "app/window/editor/editor.hpp"
#include "app/window/extensions/host_decorations.hpp"

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "app/editor/documents.hpp"
#include "app/hosts/editor_decorations.hpp"
#include "app/hosts/manifest_values.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/hosts/host_connections.hpp"
#include "app/window/editor/textmate.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "base/file_uri.hpp"
#include "text/rope_ext.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::window {

namespace {

using base::json::Value;
using EditorState = ui_base::input::state::EditorState;
namespace decorations = ui_base::input::decorations;

// The member of the theme's own object when it holds it, else the top-level one.
const Value* option(const Value& options, const Value* themed, const char* name)
{
    // Being present decides, not being usable: if the dark object holds "color": "red" and the top
    // level "#ff0000", a dark theme gets "red", which then gives no colour. The returned pointer
    // lives inside the options.
    if (themed && themed->is_object())
        if (auto found = themed->find(name); found != themed->end())
            return &*found;
    if (auto found = options.find(name); found != options.end())
        return &*found;
    return nullptr;
}

// Takes either a hexadecimal text or an object with a theme colour id. Whatever it cannot resolve
// gives no colour, so the style leaves that property unset instead of failing the event.
std::optional<gui::Hsla> option_color(const Value* value, const DecorationThemeColors& colors)
{
    if (!value)
        return std::nullopt;
    if (value->is_string()) {
        const auto& text = value->get_ref<const std::string&>();
        // Only "#" and hexadecimal digits: names and functional notations give no colour.
        if (text.empty() || text[0] != '#' || text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
            return std::nullopt;
        auto parsed = gui::parse_hex_color(text);
        return parsed ? std::optional<gui::Hsla>(*parsed) : std::nullopt;
    }
    if (!value->is_object())
        return std::nullopt;
    auto id = value->find("id");
    if (id == value->end() || !id->is_string())
        return std::nullopt;
    const auto& name = id->get_ref<const std::string&>();
    // Several ids share one theme colour, for example "focusBorder" and "textLink.foreground" both
    // give the link colour.
    if (name == "editor.foreground" || name == "foreground")
        return colors.foreground;
    if (name == "editor.background")
        return colors.background;
    if (name == "editorError.foreground" || name == "errorForeground")
        return colors.error;
    if (name == "editor.selectionBackground")
        return colors.selection;
    if (name == "descriptionForeground")
        return colors.muted;
    if (name == "textLink.foreground" || name == "focusBorder")
        return colors.link;
    return std::nullopt;
}

std::string option_text(const Value* value)
{
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

// The decoration type's key as the host wrote it (a text, or a number).
std::optional<std::string> type_key(const Value& event)
{
    auto key = event.find("key");
    if (key == event.end())
        return std::nullopt;
    if (key->is_string())
        return key->get<std::string>();
    // A number becomes its decimal text, so 7 and "7" name the same type. A fraction or any other
    // kind gives no key, and the event is ignored.
    if (key->is_number_integer())
        return key->dump();
    return std::nullopt;
}

// The local file a host's document URI names; documents inside archives have no such URI.
std::optional<std::filesystem::path> uri_path(const Value& request)
{
    auto uri = request.find("uri");
    if (uri == request.end() || !uri->is_string())
        return std::nullopt;
    return base::file_uri_to_path(uri->get_ref<const std::string&>());
}

// Several editors may show the same file, and all of them are returned. Paths are compared as
// written, without resolving links or "..". The pointers lead into the window's document
// collection, so use them before documents are opened or closed.
std::vector<editor::EditorDocument*> editors_of(Ostrel& ostrel, const std::filesystem::path& path)
{
    std::vector<editor::EditorDocument*> out;
    for (auto& [id, document] : ostrel.editors.documents)
        if (!document.member && document.path == path)
            out.push_back(&document);
    return out;
}

// Converts each range on its own: one that is malformed or ends before it starts is left out and
// the others stay. An empty range, with start equal to end, is kept.
std::vector<decorations::HighlightDecoration> decoration_entries(const Value& ranges, const ::text::Rope& text, const gui::HighlightStyle& style)
{
    std::vector<decorations::HighlightDecoration> out;
    if (!ranges.is_array())
        return out;
    auto offset = [&](const Value& position) -> std::optional<::text::ByteCount> {
        // The unsigned check also turns away negative numbers, which would otherwise wrap to huge
        // positions in the conversion below.
        if (!position.is_object() || !position.contains("line") || !position.contains("character") || !position["line"].is_number_unsigned()
            || !position["character"].is_number_unsigned())
            return std::nullopt;
        // Hosts count characters in UTF-16 units, the editor in bytes. In a line "a😀b" character 3
        // lies before the "b", since the emoji takes two units; that is byte 5 of the line (1 +
        // 4). Positions past the text are clamped, not refused.
        return ::text::RopeExt::position_to_offset(text,
            ::text::Position { ::text::rows(position["line"].get<std::uint64_t>()), ::text::utf16(position["character"].get<std::uint64_t>()) },
            ::text::PositionRule::Clamp);
    };
    for (const Value& range : ranges) {
        if (!range.is_object())
            continue;
        auto start = offset(range.value("start", Value()));
        auto end = offset(range.value("end", Value()));
        if (!start || !end || *end < *start)
            continue;
        decorations::HighlightDecoration entry { { *start, *end }, style, nullptr };
        if (auto hover = range.find("hover"); hover != range.end() && hover->is_string() && !hover->get_ref<const std::string&>().empty())
            entry.hover_message = std::make_shared<const std::string>(hover->get<std::string>());
        out.push_back(std::move(entry));
    }
    return out;
}

} // namespace

DecorationThemeColors decoration_theme_colors(const gui::App& app)
{
    using ui_components::theme::ColorSlot;
    const auto& theme = ui_components::theme::Theme::global(app);
    return { theme.is_dark(), theme.color(ColorSlot::Foreground), theme.color(ColorSlot::Background),
        theme.color(ColorSlot::DangerForeground), theme.color(ColorSlot::SelectionBackground), theme.color(ColorSlot::MutedForeground),
        theme.color(ColorSlot::Link) };
}

// Options that are missing or unusable leave their part of the style unset, so the text keeps its
// own look there. Anything but an object gives an empty style.
gui::HighlightStyle decoration_highlight_style(const Value& options, const DecorationThemeColors& colors)
{
    gui::HighlightStyle style;
    if (!options.is_object())
        return style;
    const Value* themed = nullptr;
    if (auto found = options.find(colors.dark ? "dark" : "light"); found != options.end())
        themed = &*found;
    style.color = option_color(option(options, themed, "color"), colors);
    style.background_color = option_color(option(options, themed, "backgroundColor"), colors);
    // Only texts count here: "700" makes the text bold, the number 700 does not. Heavier weights
    // are all drawn as 700.
    std::string weight = option_text(option(options, themed, "fontWeight"));
    if (weight == "bold" || weight == "700" || weight == "800" || weight == "900")
        style.font_weight = gui::FontWeight { 700 };
    if (option_text(option(options, themed, "fontStyle")) == "italic")
        style.font_style = gui::FontStyle::Italic;
    // Searched by substring because the value may combine several words: "underline wavy" gives a
    // wavy line, "underline line-through" sets both lines, and "wavy" alone sets none.
    std::string decoration = option_text(option(options, themed, "textDecoration"));
    if (decoration.find("underline") != std::string::npos)
        style.underline = gui::UnderlineStyle { gui::Pixels(1), std::nullopt,
            decoration.find("wavy") != std::string::npos ? gui::UnderlineShape::Wavy : gui::UnderlineShape::Straight };
    if (decoration.find("line-through") != std::string::npos)
        style.strikethrough = gui::StrikethroughStyle { gui::Pixels(1), std::nullopt };
    return style;
}

// Handles both forms of the event: with a URI and data it replaces the type's ranges in the
// editors of that file, without them it removes the type everywhere. An event without a usable key
// changes nothing.
void apply_host_decorations(Ostrel& ostrel, std::uint64_t host, const Value& event, gui::App& app)
{
    if (!ostrel.vscode)
        return;
    auto& records = ostrel.vscode->decorations;
    auto type = type_key(event);
    if (!type)
        return;
    // Records of editors that closed went with their editors.
    std::erase_if(records, [&](const hosts::DecorationRecord& r) { return !ostrel.editors.documents.find(r.editor); });
    // Takes one record's layer off its editor, which is drawn again only if the layer was still
    // there. A closed editor is skipped.
    auto clear = [&](const hosts::DecorationRecord& record) {
        if (auto* document = ostrel.editors.documents.find(record.editor))
            document->view.update(app, [&](EditorState& s, gui::Context<EditorState>& c) {
                if (s.mode_data().decorations.remove_layer(decorations::DecorationSetKind::Highlight, record.key))
                    c.notify();
            });
    };
    auto uri = event.find("uri");
    auto data = event.find("data");
    if (uri == event.end() || !uri->is_string() || data == event.end() || !data->is_object()) {
        // The type was disposed: its ranges leave every document.
        std::set<std::string> documents;
        // The document names are collected first because retain_decorations gets the records
        // themselves to change; calling it from inside this loop could invalidate the iteration.
        // The set also gives one call per document, however many editors show it.
        for (const auto& r : records)
            if (r.host == host && r.type == *type)
                documents.insert(r.document);
        for (const auto& document : documents)
            hosts::retain_decorations(records, { host, document, std::nullopt, *type }, clear);
        return;
    }
    const std::string& document_uri = uri->get_ref<const std::string&>();
    auto path = uri_path(event);
    if (!path)
        return;
    gui::HighlightStyle style = decoration_highlight_style(data->value("style", Value::object()), decoration_theme_colors(app));
    const Value& ranges = data->value("ranges", Value::array());
    std::optional<std::uint64_t> version;
    // An event without a version is applied to whatever text the editor holds.
    if (auto v = data->find("version"); v != data->end() && v->is_number_unsigned())
        version = v->get<std::uint64_t>();
    for (editor::EditorDocument* document : editors_of(ostrel, *path)) {
        // Runs before the version check, so the earlier ranges are cleared even when the new ones
        // turn out to belong to another text. Limiting the scope to this editor's id leaves its
        // siblings to their own turn of the loop.
        hosts::retain_decorations(records, { host, document_uri, document->id, *type }, clear);
        // Ranges computed for another text would land in the wrong places.
        if (version && *version != document->view.read(app).text_version())
            continue;
        // Filled in by the update below. Offsets are computed and the layer is inserted within the
        // same update, so both refer to the same text.
        std::uint64_t key = 0;
        document->view.update(app, [&](EditorState& s, gui::Context<EditorState>& c) {
            auto entries = decoration_entries(ranges, s.text(), style);
            key = s.mode_data().decorations.insert_layer(std::move(entries), s.text());
            c.notify();
        });
        // Without this record the layer could not be found again when the host replaces or
        // disposes the type.
        records.push_back({ document_uri, *data, host, document->id, key, *type });
    }
}

// Collects the language ids declared by extensions that are both installed and enabled, then lets
// known_language_ids make the full set. Entries without a non-empty text id are passed over, and
// an id declared twice counts once.
std::set<std::string> window_language_ids(const Ostrel& ostrel)
{
    std::set<std::string> contributed;
    if (ostrel.vscode)
        for (const auto& extension : ostrel.vscode->installed) {
            if (std::find(ostrel.vscode->enabled.begin(), ostrel.vscode->enabled.end(), extension.identity) == ostrel.vscode->enabled.end())
                continue;
            const Value& languages = extension.package_json.value("contributes", Value::object()).value("languages", Value::array());
            if (!languages.is_array())
                continue;
            for (const Value& language : languages)
                if (language.is_object())
                    if (auto id = language.find("id"); id != language.end() && id->is_string() && !id->get_ref<const std::string&>().empty())
                        contributed.insert(id->get<std::string>());
        }
    return hosts::known_language_ids(contributed);
}

// An empty optional means the action is not a language request, leaving it to the caller; a
// request that is recognised but cannot be met comes back as a failed result inside the optional.
std::optional<base::Result<Value>> answer_language_request(Ostrel& ostrel, const Value& request, gui::App& app)
{
    auto action = request.value("action", std::string());
    if (action == "languages") {
        Value list = Value::array();
        for (const auto& id : window_language_ids(ostrel))
            list.push_back(id);
        return base::Result<Value>(std::move(list));
    }
    if (action != "setLanguage")
        return std::nullopt;
    auto language = request.value("language", Value());
    auto known = window_language_ids(ostrel);
    // The type test must come first, since reading a non-text value as a string would throw.
    if (!language.is_string() || !known.contains(language.get<std::string>()))
        return base::Result<Value>(base::fail("Unknown language identifier"));
    auto path = uri_path(request);
    auto documents = path ? editors_of(ostrel, *path) : std::vector<editor::EditorDocument*> {};
    if (documents.empty())
        return base::Result<Value>(base::fail("Document is no longer open"));
    std::string id = language.get<std::string>();
    // Editors already in that language keep their highlighting untouched, yet the request still
    // succeeds.
    for (editor::EditorDocument* document : documents)
        if (document->language != id) {
            document->language = id;
            choose_editor_highlighting(ostrel, *document, id, app);
        }
    // The list is not empty at this point, and after the loop all its editors have the same
    // language, so the first can answer for them; the version is that editor's own.
    const editor::EditorDocument& first = *documents.front();
    return base::Result<Value>(Value { { "fileName", first.path.string() }, { "languageId", first.language },
        { "version", first.view.read(app).text_version() } });
}

} // namespace app::window
