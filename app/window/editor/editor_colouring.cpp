/*
 * Asks language servers for semantic colours and inlay hints for the editors that the two panes
 * show, and puts their diagnostics into the editor views. The two refresh functions run on the UI
 * thread: they compare what an editor shows now with the entry kept for its last request, start a
 * task when the two differ, and afterwards clear the editors they did not visit. The task waits
 * for the reply, checks that document version and feature generation are still the ones asked for,
 * and only then changes the views. Diagnostics need no request here, since they are built from the
 * sets the served documents already hold.
 */
#include "app/window/editor/editor.hpp"
#include "app/window/editor/editor_colouring.hpp"

#include <chrono>
#include <set>

#include "app/editor/inlay_hints.hpp"
#include "app/editor/semantic_tokens.hpp"
#include "app/editor/textmate.hpp"
#include "app/operations/shared_routines.hpp"
#include "app/themes/appearance.hpp"
#include "app/settings/settings_json.hpp"
#include "app/state/log_store.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/editor/textmate.hpp"
#include "app/window/core/room_hooks.hpp"
#include "app/window/editor/hooks.hpp"
#include "app/window/editor/server_documents.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/state/workspace.hpp"
#include "app/window/core/window_settings.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/modal.hpp"
#include "gui/async_context.hpp"
#include "text/rope_ext.hpp"
#include "ui-components/theme/registry.hpp"
#include "ui-components/theme/theme.hpp"
#include "ui-base/root/root.hpp"
#include "app/editor/diagnostics_presentation.hpp"
#include "ui-base/input/editor_scrollbar.hpp"

namespace app::window {

namespace {

namespace fs = std::filesystem;
using editor::EditorDocument;
using editor::EditorState;
using language::Json;
using language::SyncedDocument;
using namespace std::chrono_literals;

// Names of the log channels: a failed request ends as a line there and opens no dialog.
constexpr std::string_view semantic_channel = "Semantic highlighting";
constexpr std::string_view inlay_channel = "Inlay hints";
constexpr std::string_view inlay_preference_title = "Could Not Save Inlay Hint Preference";

// One pane's active editor with its server document, when it has both.
struct PaneEditor {
    // Good for the current pass only: `document` is a plain pointer into the open documents, so
    // tasks take the id and look the document up again.
    std::uint64_t id { 0 };
    EditorDocument* document { nullptr };
    std::shared_ptr<SyncedDocument> synced;
};

// Indexes the panes without a check, so `pane` has to be 0 or 1. A closed server document counts
// as none, which makes the refresh functions skip the editor and then clear what it still shows.
std::optional<PaneEditor> pane_editor(Ostrel& ostrel, std::size_t pane)
{
    const state::PaneTab* tab = ostrel.panes.panes[pane].active_tab();
    auto id = tab ? tab->editor_id() : std::nullopt;
    if (!id)
        return std::nullopt;
    EditorDocument* document = ostrel.editors.documents.find(*id);
    auto served = server_documents(ostrel).find(*id);
    if (!document || served == server_documents(ostrel).end() || served->second->closed())
        return std::nullopt;
    return PaneEditor { *id, document, served->second };
}

// A setting as it applies to the editor's file: the user's value, the workspace settings the
// window holds for the nearest folder above the file, and the language's blocks. Nothing here
// touches the disk, so the frame can ask every time.
std::optional<Json> editor_setting(const Ostrel& ostrel, const EditorDocument& document, std::string_view key)
{
    // Stays null when no folder above the file has settings; the call below is then told that
    // there is no workspace layer.
    const Json* workspace = nullptr;
    const auto& layers = room_hooks<EditorHooks>().folder_settings(ostrel);
    if (!layers.empty())
        for (fs::path dir = document.path.parent_path(); !dir.empty(); dir = dir.parent_path()) {
            // The nearest folder wins and layers are not merged: for /w/a/b.cpp the folders tried
            // are /w/a, /w and /, and a hit at /w/a hides one at /w.
            if (auto found = layers.find(dir); found != layers.end()) {
                workspace = &found->second;
                break;
            }
            // The parent of a root directory is that root again, so without this stop the loop
            // would never end for an absolute path.
            if (dir == dir.root_path())
                break;
        }
    return settings::effective_configuration(room_hooks<EditorHooks>().configuration_registry(ostrel), key, ostrel.settings.settings.vscode.configuration,
        workspace, workspace != nullptr, document.language);
}

// Falls back to the default theme, so callers use the result without a null check.
std::shared_ptr<const ui_components::theme::HighlightTheme> highlight_theme(const gui::App& app)
{
    const auto& now = ui_components::theme::Theme::global(app).highlight_theme;
    return now ? now : ui_components::theme::default_highlight_theme();
}

// The user's colour rules for semantic tokens, with the switch they set.
operations::SemanticTokenRules semantic_color_rules(const Ostrel& ostrel, const EditorDocument& document, const gui::App& app)
{
    // `enabled` stays empty unless the customizations set it, and semantic_enabled reads that as
    // on. The theme's name is passed along because customizations can hold rules for single
    // themes.
    operations::SemanticTokenRules rules;
    if (auto customizations = editor_setting(ostrel, document, "editor.semanticTokenColorCustomizations"))
        rules.merge_customizations(*customizations, highlight_theme(app)->name);
    return rules;
}

// A boolean in the setting decides alone. With another kind of value, such as a string, or with
// none, the switch in the colour customizations decides, and without that the colours are on.
bool semantic_enabled(const Ostrel& ostrel, const EditorDocument& document, const gui::App& app)
{
    auto value = editor_setting(ostrel, document, "editor.semanticHighlighting.enabled");
    if (value && value->is_boolean())
        return value->get<bool>();
    // Left to the theme: only an explicit false turns the colours off.
    return semantic_color_rules(ostrel, document, app).enabled.value_or(true);
}

// Only false and the string "off" turn the hints off; a missing value, another string or a value
// of another type leaves them on.
bool inlays_enabled(const Ostrel& ostrel, const EditorDocument& document)
{
    auto value = editor_setting(ostrel, document, "editor.inlayHints.enabled");
    if (!value)
        return true;
    if (value->is_boolean())
        return value->get<bool>();
    return !(value->is_string() && value->get<std::string>() == "off");
}

// The visible buffer rows [first, last) of the editor's last layout; none before it has one.
std::optional<std::pair<std::uint64_t, std::uint64_t>> visible_rows(const EditorState& state)
{
    const auto& layout = state.last_layout();
    if (!layout || layout->lines.empty())
        return std::nullopt;
    std::uint64_t first = layout->lines.front().row.value;
    // One past the last row, as the range is half open: a layout showing rows 10 to 14 gives [10,
    // 15).
    std::uint64_t last = layout->lines.back().row.value + 1;
    // asked_rows subtracts these unsigned numbers, so an empty or reversed range must not get that
    // far.
    if (first >= last)
        return std::nullopt;
    return std::pair { first, last };
}

// The visible rows with a margin of as many rows (at most 100) on each side, and the range
// they make: to the start of the row after them, or to the end of the text.
struct AskedRows {
    // The rows with their margin, not the visible ones. They go into the request entry, so that
    // scrolling inside the margin needs no new request.
    std::uint64_t first { 0 };
    std::uint64_t last { 0 };
    Json range;
};

// With rows [40, 70) visible in a long file the margin is 30 and [10, 100) is asked for; with 300
// visible rows the margin stops at 100.
AskedRows asked_rows(const ::text::Rope& text, std::uint64_t first, std::uint64_t last)
{
    std::uint64_t rows = ::text::RopeExt::lines_len(text).value;
    std::uint64_t margin = std::min<std::uint64_t>(last - first, 100);
    AskedRows out;
    // The comparison comes before the subtraction because the numbers are unsigned: first 5 with
    // margin 30 has to give 0 and not wrap to a huge row.
    out.first = first > margin ? first - margin : 0;
    out.last = std::min(last + margin, rows);
    Json end;
    // The end of a range is exclusive, and "start of the next row" names a row that does not exist
    // once the last row is included. The end of the text is sent instead, so the last line is
    // still covered.
    if (out.last >= rows) {
        auto position = ::text::RopeExt::offset_to_position(text, text.len());
        end = { { "line", position.row.value }, { "character", position.column.value } };
    } else {
        end = { { "line", out.last }, { "character", 0 } };
    }
    out.range = { { "start", { { "line", out.first }, { "character", 0 } } }, { "end", std::move(end) } };
    return out;
}

// `fn` runs twice when the document has a second view, so it must not move out of what it
// captured: the second view would get nothing.
template <typename F>
void update_views(EditorDocument& document, gui::App& app, F&& fn)
{
    document.view.update(app, [&](EditorState& s, gui::Context<EditorState>& c) { fn(s, c); });
    if (document.secondary)
        document.secondary->update(app, [&](EditorState& s, gui::Context<EditorState>& c) { fn(s, c); });
}

// Does nothing when the document is gone, so the sweep can call it for editors that have closed.
void clear_semantic(Ostrel& ostrel, std::uint64_t id, gui::App& app)
{
    if (EditorDocument* document = ostrel.editors.documents.find(id))
        update_views(*document, app, [](EditorState& s, gui::Context<EditorState>& c) { s.set_semantic_highlights({}, {}, c); });
}

void log_line(Ostrel& ostrel, std::string_view channel, std::string_view text)
{
    state::log_channel_line(state::open_log_channel(ostrel.workspace.borrow()->logs(), "ostrel", std::string(channel)), text);
}

// The request of one editor: the reply waited for, decoded off the UI thread, dropped when the
// document moved on meanwhile, else handed to the editor.
gui::Task<void> semantic_tokens_task(gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async, std::uint64_t id,
                                     std::weak_ptr<SyncedDocument> document, std::int32_t version, std::uint64_t generation,
                                     std::string method, Json params, editor::SemanticDecoderInput input)
{
    // True while the reply still fits: the document is open, its text is at the version asked
    // about and the server's token generation is unchanged. It locks the weak pointer anew each
    // time, as the document may go during a wait.
    auto current = [&]() -> bool {
        auto synced = document.lock();
        return synced && !synced->closed() && synced->version() == version && synced->features
            && synced->features->semantic_generation == generation;
    };
    // Stands only if the document went before the task began. `current` is false then too, so the
    // task ends below and this text is not logged.
    base::Result<std::optional<editor::DecodedSemanticTokens>> outcome = base::fail("Editor is closed");
    if (auto synced = document.lock()) {
        auto sent = language::send_document_request(*synced, method, std::move(params));
        if (!sent) {
            outcome = base::fail(sent.error().message());
        } else {
            auto waiting = await_gate(language::RequestGate(std::move(*sent), document, version));
            auto reply = co_await waiting;
            if (!reply) {
                outcome = base::fail(reply.error().message());
            } else {
                // Decoding works on the copies in `input` and on the reply alone, so it can run
                // beside the UI thread without touching editor state.
                auto work = async.background_spawn([input = std::move(input), reply = std::move(*reply)] {
                    return editor::decode_semantic_tokens(input, reply);
                });
                outcome = co_await work;
            }
        }
    }
    // Comes before the outcome is looked at, so an outdated request leaves no log line either. The
    // changed version or generation makes the next refresh ask again.
    if (!current())
        co_return;
    (void)async.update_in_window(weak, [&](Ostrel& self, gui::Window&, gui::Context<Ostrel>& cx) {
        // The colours on show stay after a failure. The request entry stays as well, so the same
        // request is not repeated on every refresh, only once something it was compared by
        // changes.
        if (!outcome) {
            log_line(self, semantic_channel, outcome.error().message());
            return;
        }
        EditorDocument* editor = self.editors.documents.find(id);
        if (!editor)
            return;
        // A successful outcome without tokens clears the colours, unlike a failed one.
        update_views(*editor, cx.app(), [&](EditorState& s, gui::Context<EditorState>& c) {
            if (*outcome)
                s.set_semantic_highlights((*outcome)->highlights, (*outcome)->styles, c);
            else
                s.set_semantic_highlights({}, {}, c);
        });
    });
}

} // namespace

// Returns whether colours were cleared in this pass; a reply that arrives later updates the views
// by itself.
bool refresh_semantic_tokens(Ostrel& ostrel, gui::Window&, gui::Context<Ostrel>& cx)
{
    auto& states = ostrel.colouring.semantic;
    // Both have to be empty: with no server documents left, old entries still need the sweep at
    // the end to take their colours away.
    if (states.empty() && server_documents(ostrel).empty())
        return false;
    bool changed = false;
    // Does two jobs: an editor shown in both panes is asked about once, and entries of editors
    // missing from this set are swept at the end. Each `continue` ahead of the insert therefore
    // also means "drop its colours".
    std::set<std::uint64_t> visited;
    // The addresses serve only as identity marks for theme and grammar set; they are compared with
    // the stored ones and not followed.
    const void* theme = highlight_theme(cx.app()).get();
    const void* grammars = ostrel.editors.language_contributions.get();
    // With the panels hidden the loop does not run at all, so the sweep clears every entry.
    for (std::size_t pane = 0; pane < 2 && ostrel.panes.layout.panels_visible; ++pane) {
        auto editor = pane_editor(ostrel, pane);
        if (!editor || visited.contains(editor->id))
            continue;
        const auto& features = editor->synced->features;
        if (!features || features->semantic_tokens == language::SemanticTokensMode::None)
            continue;
        if (!semantic_enabled(ostrel, *editor->document, cx.app()))
            continue;
        const EditorState& state = editor->document->view.read(cx.app());
        const ::text::Rope& text = state.text();
        bool full = features->semantic_tokens == language::SemanticTokensMode::Full;
        std::uint64_t first = 0;
        std::uint64_t last = ::text::RopeExt::lines_len(text).value;
        if (!full) {
            auto rows = visible_rows(state);
            // Before its first layout an editor has no rows to ask for; it stays unvisited and is
            // tried again on a later refresh.
            if (!rows)
                continue;
            std::tie(first, last) = *rows;
        }
        visited.insert(editor->id);
        // The server's copy follows the editor before the revision is compared (O(1) when it
        // is already there).
        editor->synced->sync_text(state.document());
        // Read after the sync, which may have moved the version on; the request and its later
        // check must both use the new number.
        std::int32_t version = editor->synced->version();
        // The colours stay while the text changes (the editor moves them with each edit, so
        // typing does not make them flicker) and while the view scrolls; a new theme or
        // grammar set makes their styles wrong, so they go at once.
        bool keep_shown = false;
        // An entry still answers for the view if all its marks match and its rows enclose the
        // wanted ones. After asking for [10, 100), scrolling to [25, 55) sends nothing, while [80,
        // 110) asks again. Without an entry `keep_shown` stays false, so a first request clears
        // the view too.
        if (auto known = states.find(editor->id); known != states.end()) {
            const auto& s = known->second;
            keep_shown = s.theme == theme && s.grammar_registry == grammars;
            if (keep_shown && s.content_revision == state.text_version() && s.generation == features->semantic_generation
                && s.version == version && s.first_row <= first && s.last_row >= last)
                continue;
        }
        // A language host is asked in its own terms, always for a range and at the version and
        // generation it announced; its answer carries the legend and the language.
        bool host = editor->synced->connection().host_state != nullptr;
        // A plain full request carries no range, so the whole text is only noted as its rows. A
        // host gets a range even in full mode, and with all rows as input that range covers the
        // whole text.
        AskedRows asked = full && !host ? AskedRows { first, last, nullptr } : asked_rows(text, first, last);
        Json document_id { { "uri", editor->synced->uri() } };
        std::string method = host ? "ostrel/semanticTokens" : full ? "textDocument/semanticTokens/full" : "textDocument/semanticTokens/range";
        Json params { { "textDocument", document_id } };
        if (!full || host)
            params["range"] = asked.range;
        if (host) {
            params["version"] = version;
            params["generation"] = features->semantic_generation;
        }

        // Everything the decoder needs is gathered here on the UI thread, because settings, theme
        // and contributions must not be read from the background job.
        editor::SemanticDecoderInput input;
        input.text = text;
        if (!host) {
            input.language = editor->synced->language_id();
            language::SemanticTokensLegend legend;
            // A legend that does not decode is replaced by an empty one instead of stopping the
            // request.
            if (language::decode(base::json::to_node(features->semantic_legend), legend))
                input.legend = std::move(legend);
            else
                input.legend = language::SemanticTokensLegend {};
        }
        for (auto& rule : semantic_color_rules(ostrel, *editor->document, cx.app()).rules)
            input.color_rules.push_back(std::move(rule));
        input.syntax = highlight_theme(cx.app())->style.syntax;
        // The contributions are made on first use, so they may still be null; the scope rules and
        // super types then stay empty.
        if (const auto& contributions = ostrel.editors.language_contributions) {
            input.scope_rules = contributions->semantic_scope_rules;
            input.super_types = contributions->semantic_super_types;
        }
        input.textmate_theme = themes::current_textmate_theme(cx.app());

        if (!keep_shown) {
            clear_semantic(ostrel, editor->id, cx.app());
            changed = true;
        }
        // Stores the rows asked for, margin included, and the text version the request was made
        // at. The entry also owns the task, so replacing or erasing it lets go of the task of the
        // earlier request.
        SemanticRequestState next { state.text_version(), features->semantic_generation, theme, grammars, asked.first, asked.last,
            version, std::nullopt };
        // This lambda is not a coroutine itself. It hands its captures by value to
        // semantic_tokens_task, whose frame keeps them through the waits even after the lambda is
        // gone.
        next.task = cx.spawn([id = editor->id, document = std::weak_ptr(editor->synced), version, generation = features->semantic_generation,
                                 method, params, input](gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) mutable -> gui::Task<void> {
            return semantic_tokens_task(weak, async, id, document, version, generation, method, params, input);
        });
        ++ostrel.colouring.semantic_requests;
        states.insert_or_assign(editor->id, std::move(next));
    }
    // Entries left over belong to editors that are hidden, closed, switched off or no longer
    // served. The colours are cleared before the erase, which ends the use of `it->first`.
    for (auto it = states.begin(); it != states.end();) {
        if (visited.contains(it->first)) {
            ++it;
            continue;
        }
        clear_semantic(ostrel, it->first, cx.app());
        changed = true;
        it = states.erase(it);
    }
    return changed;
}

namespace {

// `hints` is passed on as a copy on purpose, since a second view of the document needs the same
// list.
void set_inlays(Ostrel& ostrel, std::uint64_t id, std::vector<ui_base::input::display_map::Inlay> hints, gui::Window& window, gui::App& app)
{
    if (EditorDocument* document = ostrel.editors.documents.find(id))
        update_views(*document, app, [&](EditorState& s, gui::Context<EditorState>& c) { s.set_inlay_hints(hints, std::nullopt, window, c); });
}

// Waits out fast typing, then asks up to three times: servers answer empty or fail while
// they are still loading. The third outcome stands (an error logged, counting as no hints).
gui::Task<void> inlay_hints_task(gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async, std::uint64_t id,
                                 std::weak_ptr<SyncedDocument> document, std::int32_t version, std::uint64_t generation, Json params,
                                 ::text::Rope text)
{
    auto current = [&]() -> bool {
        auto synced = document.lock();
        return synced && !synced->closed() && synced->version() == version && synced->features
            && synced->features->inlay_generation == generation;
    };
    // Each edit changes the version, so during fast typing the older tasks wake up, find
    // themselves outdated and end without sending. With instant replies the three attempts go out
    // at about 120, 620 and 1620 ms.
    co_await async.timer(120ms);
    base::Result<std::vector<ui_base::input::display_map::Inlay>> outcome = std::vector<ui_base::input::display_map::Inlay> {};
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt == 1)
            co_await async.timer(500ms);
        if (attempt == 2)
            co_await async.timer(1000ms);
        // Checked after every wait, so no request leaves for an outdated text. Nothing suspends
        // between this check and the lock below, which therefore yields a document.
        if (!current())
            co_return;
        auto synced = document.lock();
        // `params` is copied and not moved, because another attempt may need it.
        auto sent = language::send_document_request(*synced, "textDocument/inlayHint", params);
        // The strong reference is dropped before the wait, so a slow reply does not keep the
        // document alive.
        synced.reset();
        if (!sent) {
            outcome = base::fail(sent.error().message());
        } else {
            auto waiting = await_gate(language::RequestGate(std::move(*sent), document, version));
            auto reply = co_await waiting;
            // Positions are converted against the text captured with the request, the one the
            // server was asked about.
            outcome = reply ? editor::convert_inlay_hints(text, *reply) : base::Result<std::vector<ui_base::input::display_map::Inlay>>(base::fail(reply.error().message()));
        }
        // Only a non-empty list ends the attempts early. An error followed by two empty replies
        // ends as an empty list, and nothing is logged.
        if (outcome && !outcome->empty())
            break;
    }
    if (!current())
        co_return;
    (void)async.update_in_window(weak, [&](Ostrel& self, gui::Window& window, gui::Context<Ostrel>& cx) {
        // Unlike the semantic colours, old hints do not survive a failure: the error is logged and
        // the views get an empty list.
        if (!outcome) {
            log_line(self, inlay_channel, outcome.error().message());
            outcome = std::vector<ui_base::input::display_map::Inlay> {};
        }
        set_inlays(self, id, std::move(*outcome), window, cx.app());
    });
}

} // namespace

// Works like refresh_semantic_tokens, but always for the visible rows and without theme or grammar
// marks, as the hints do not depend on them here. The result again tells only of hints that were
// removed.
bool refresh_inlay_hints(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto& states = ostrel.colouring.inlays;
    if (states.empty() && server_documents(ostrel).empty())
        return false;
    bool changed = false;
    std::set<std::uint64_t> visited;
    for (std::size_t pane = 0; pane < 2 && ostrel.panes.layout.panels_visible; ++pane) {
        auto editor = pane_editor(ostrel, pane);
        if (!editor || visited.contains(editor->id))
            continue;
        const auto& features = editor->synced->features;
        if (!features || !features->inlay_hints || !inlays_enabled(ostrel, *editor->document))
            continue;
        const EditorState& state = editor->document->view.read(cx.app());
        auto rows = visible_rows(state);
        if (!rows)
            continue;
        visited.insert(editor->id);
        editor->synced->sync_text(state.document());
        std::int32_t version = editor->synced->version();
        if (auto known = states.find(editor->id); known != states.end()) {
            const auto& s = known->second;
            if (s.content_revision == state.text_version() && s.version == version && s.generation == features->inlay_generation
                && s.first_row <= rows->first && s.last_row >= rows->second)
                continue;
        }
        AskedRows asked = asked_rows(state.text(), rows->first, rows->second);
        Json params { { "textDocument", { { "uri", editor->synced->uri() } } }, { "range", asked.range } };
        // Holds the rows with their margin, so small scrolls are covered by the hints already
        // asked for.
        InlayRequestState next { state.text_version(), version, features->inlay_generation, asked.first, asked.last, std::nullopt };
        // The editor keeps its hints until the new ones come.
        next.task = cx.spawn([id = editor->id, document = std::weak_ptr(editor->synced), version, generation = features->inlay_generation,
                                 params, text = state.text()](gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) mutable -> gui::Task<void> {
            return inlay_hints_task(weak, async, id, document, version, generation, params, text);
        });
        ++ostrel.colouring.inlay_requests;
        states.insert_or_assign(editor->id, std::move(next));
    }
    for (auto it = states.begin(); it != states.end();) {
        if (visited.contains(it->first)) {
            ++it;
            continue;
        }
        set_inlays(ostrel, it->first, {}, window, cx.app());
        changed = true;
        it = states.erase(it);
    }
    return changed;
}

void fill_colouring_entry_points(commands::EntryPoints& entries)
{
    entries.set("toggle-inlay-hints", [](commands::CommandHost& h) {
        HostWindow host = host_window(h);
        Ostrel& ostrel = host.ostrel;
        const Json& configuration = ostrel.settings.settings.vscode.configuration;
        // Looks only at the user's own value, not at workspace folders or language blocks. A
        // missing key counts as on, so the first toggle writes "off"; so does a toggle from a
        // string other than "off".
        bool on = true;
        if (auto found = configuration.is_object() ? configuration.find("editor.inlayHints.enabled") : configuration.end();
            configuration.is_object() && found != configuration.end()) {
            if (found->is_boolean())
                on = found->get<bool>();
            else if (found->is_string())
                on = found->get<std::string>() != "off";
        }
        auto written = settings::mutate_profile_settings(ostrel.workspace.borrow_mut()->settings(), settings::unix_now(),
            [&](settings::Settings& s) {
                // Setting a key needs an object, so a configuration of another kind is replaced by
                // an empty one first.
                if (!s.vscode.configuration.is_object())
                    s.vscode.configuration = Json::object();
                s.vscode.configuration["editor.inlayHints.enabled"] = on ? "off" : "on";
            });
        // Nothing was stored, so the window keeps its settings and hints, and the user sees the
        // error.
        if (!written) {
            ostrel.show_error(std::string(inlay_preference_title), written.error());
            return;
        }
        // Has to come before the refresh, which reads the window's settings: with "off" applied,
        // the sweep removes the hints at once.
        ostrel.apply_settings(host.window);
        refresh_inlay_hints(ostrel, host.window, host.cx);
        host.cx.notify();
    });
}

} // namespace app::window

namespace app::window {

namespace {

namespace in = ui_base::input;

// The highlight theme's colour of each severity, else the interface theme's status colour.
in::diagnostics::SeverityColors severity_colors(const gui::App& app)
{
    const auto& theme = ui_components::theme::Theme::global(app);
    const auto& style = highlight_theme(app)->style;
    using ui_components::theme::ColorSlot;
    // Each colour falls back alone: a theme that sets only the error colour still gets the other
    // three from the interface theme.
    return { style.error.value_or(theme.color(ColorSlot::DangerBackground)), style.warning.value_or(theme.color(ColorSlot::WarningBackground)),
        style.info.value_or(theme.color(ColorSlot::InfoBackground)), style.hint.value_or(theme.color(ColorSlot::MutedForeground)) };
}

// The display rows of a buffer row in the editor's display map, as the marker hit test asks.
language::DisplayRowsOf display_rows_of(const EditorState& state)
{
    // Holds `state` by reference, so the function must not outlive it; the overview handler uses
    // it only within its own call.
    return [&state](::text::RowCount row) {
        const ::text::Rope& text = state.text();
        auto start = ::text::RopeExt::line_start_offset(text, row);
        auto rows = in::editor_scrollbar::marker_rows(text, state.display_map(), start, start);
        language::RowDisplay out;
        if (rows.start_unfolded)
            out.rows = std::pair { static_cast<std::uint32_t>(rows.start), static_cast<std::uint32_t>(rows.end) };
        else
            out.fold_row = static_cast<std::uint32_t>(rows.start);
        return out;
    };
}

// The handler is stored in the view's own mode data, so it holds that view weakly; a strong handle
// would make the view keep itself alive.
std::shared_ptr<const in::kind::EditorMode::OverviewPressHandler> overview_handler(std::uint64_t id,
    std::shared_ptr<const std::vector<editor::DiagnosticOverviewEntry>> entries, gui::WeakEntity<EditorState> view)
{
    return std::make_shared<const in::kind::EditorMode::OverviewPressHandler>(
        [id, entries, view](const in::kind::EditorMode::OverviewPress& press, gui::Window& window, gui::App& app) {
            auto strong = view.upgrade();
            if (!strong)
                return false;
            const EditorState& state = strong->read(app);
            language::MarkerTrack track { press.track.origin.y.value, press.track.size.height.value, press.line_height, press.content_offset,
                press.content_height };
            auto target = editor::overview_hit(*entries, state.text(), display_rows_of(state), track, press.pointer_y);
            if (!target)
                return false;
            // The jump changes the view whose press is being handled, so it is put off. By then
            // tabs may have changed, hence only the id and the offset are kept and the pane is
            // searched anew.
            window.defer([id, offset = *target](gui::Window& w, gui::App& a) {
                auto root = w.root<ui_base::root::Root>();
                auto ostrel = root ? root->read(a).view().downcast<Ostrel>() : std::nullopt;
                if (!ostrel)
                    return;
                ostrel->update(a, [&](Ostrel& self, gui::Context<Ostrel>& cx) {
                    // The left-hand index wins when both panes show the editor, and no jump
                    // happens when neither has it active any more.
                    for (std::size_t pane = 0; pane < 2; ++pane) {
                        const state::PaneTab* tab = self.panes.panes[pane].active_tab();
                        if (tab && tab->editor_id() == id) {
                            jump_to_diagnostic(self, pane, id, offset, w, cx);
                            return;
                        }
                    }
                });
            });
            return true;
        });
}

} // namespace

void present_diagnostics(editor::EditorDocument& document, const language::SyncedDocuments& served, gui::App& app)
{
    auto colors = severity_colors(app);
    // One document's set as it is; several are shown as one list, in their order.
    const std::vector<language::DiagnosticEntry>* entries = nullptr;
    // Filled only from the second set on, so the usual single set is used without a copy. With
    // sets of 3, 2 and 1 entries it holds 5 after the second and 6 after the third. `entries`
    // points at the vector itself, so growth does not break it.
    std::vector<language::DiagnosticEntry> joined;
    for (const auto& synced : served) {
        if (!synced || !synced->diagnostic_set())
            continue;
        if (!entries) {
            entries = &*synced->diagnostic_set();
            continue;
        }
        if (joined.empty())
            joined = *entries;
        joined.insert(joined.end(), synced->diagnostic_set()->begin(), synced->diagnostic_set()->end());
        entries = &joined;
    }
    // Builds the data anew for each view, since the lists are moved into that view's mode.
    auto present = [&](gui::Entity<EditorState>& view) {
        view.update(app, [&](EditorState& s, gui::Context<EditorState>& c) {
            // Stays empty when no server has reported a set, and storing it then removes the
            // earlier markers.
            editor::EditorDiagnosticsData data;
            if (entries)
                data = editor::build_editor_diagnostics(*entries, s.text(), colors);
            auto& mode = s.mode_data();
            bool had = !mode.diagnostics.empty() || !mode.decorations.gutter_markers.empty();
            // Nothing shown before and nothing to show now: returning here avoids a needless
            // repaint.
            if (data.underlines.empty() && !had)
                return;
            mode.diagnostic_colors = colors;
            mode.set_diagnostics(std::move(data.underlines));
            mode.decorations.gutter_markers = std::move(data.row_markers);
            // Without overview entries the handler is removed, so a press no longer looks for
            // markers from an older list.
            mode.overview_press = data.overview.empty()
                ? nullptr
                : overview_handler(document.id, std::make_shared<const std::vector<editor::DiagnosticOverviewEntry>>(std::move(data.overview)),
                                   view.downgrade());
            c.notify();
        });
    };
    present(document.view);
    if (document.secondary)
        present(*document.secondary);
}

void jump_to_diagnostic(Ostrel& ostrel, std::size_t pane, std::uint64_t editor, ::text::ByteCount offset, gui::Window& window,
                        gui::Context<Ostrel>& cx)
{
    // An open modal keeps the keys, so no jump takes the focus from it. The pane number is checked
    // here because the next step indexes with it.
    if (ostrel.modal.surface.state || pane > 1)
        return;
    const state::PaneTab* tab = ostrel.panes.panes[pane].active_tab();
    editor::EditorDocument* document = ostrel.editors.documents.find(editor);
    // A put-off jump may arrive after the user has switched tabs; it then does nothing instead of
    // moving a hidden caret.
    if (!tab || tab->editor_id() != editor || !document)
        return;
    ostrel.activate_pane(pane, cx);
    document->view.update(cx.app(), [&](EditorState& s, gui::Context<EditorState>& c) {
        ::text::ByteCount at = std::min(offset, s.text().len());
        // Open the folds that hide the target, outermost first, until its row shows.
        std::uint64_t row = ::text::RopeExt::offset_to_point(s.text(), at).row.value;
        // One round opens one fold: a target in row 14 inside folds at 10 and 12 takes two rounds,
        // and the third finds nothing hiding it. The limit of 64 ends the loop even if a row stays
        // hidden.
        for (int guard = 0; guard < 64; ++guard) {
            auto hiding = s.display_map().fold_map().hiding(row);
            if (!hiding)
                break;
            s.unfold_row(hiding->start, c);
        }
        // The caret moves only after the folds are open, so its row can be shown. Only the
        // document's main view moves and takes the focus; a second view stays where it is.
        s.move_to(at, false, c);
        s.focus(window, c);
    });
    cx.notify();
}

} // namespace app::window
