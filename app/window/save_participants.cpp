#include "app/window/save_participants.hpp"

#include "app/language/results.hpp"
#include "app/window/ostrel.hpp"

namespace app::window {

namespace {

constexpr auto format_limit = std::chrono::seconds(5);
constexpr auto poll_step = std::chrono::milliseconds(10);

// The user's value, the file's folder settings (when the folder is trusted) and the language's
// blocks of both decide, as for every other setting of a file.
bool format_on_save(const Ostrel& ostrel, const editor::EditorDocument& document)
{
    auto value = editor::configured_file_setting(document.path, ostrel.settings.settings, "editor.formatOnSave", document.language);
    return value && *value == true;
}

} // namespace

void save_with_participants(Ostrel& ostrel, std::uint64_t id, gui::Window& window, gui::Context<Ostrel>& cx)
{
    editor::EditorDocument* document = ostrel.editors.documents.find(id);
    if (!document || document->read_only || ostrel.editors.participants_running.count(id))
        return;
    auto found = ostrel.language.documents.find(id);
    bool formats = found != ostrel.language.documents.end() && found->second->features && found->second->features->formatting;
    if (!formats || document->member || !format_on_save(ostrel, *document)) {
        save_editor(ostrel, id, std::nullopt, false, cx);
        return;
    }
    ::text::Rope text = document->view.read(cx.app()).text();
    auto [method, params] = language::formatting_request(*found->second, text, std::nullopt);
    auto gate = language::document_request(found->second, text, method, std::move(params));
    if (!gate) {
        save_editor(ostrel, id, std::nullopt, false, cx);
        return;
    }
    ostrel.editors.participants_running.insert(id);
    (void)window;
    cx.spawn([gate = std::move(*gate), text, id](gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) mutable -> gui::Task<void> {
        std::optional<base::Result<language::Json>> reply;
        for (auto waited = std::chrono::milliseconds(0); waited < format_limit; waited += poll_step) {
            if ((reply = gate.poll()))
                break;
            co_await gui::timer(poll_step);
        }
        (void)async.update_in_window(weak, [&](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
            self.editors.participants_running.erase(id);
            editor::EditorDocument* doc = self.editors.documents.find(id);
            if (!doc)
                return;
            if (!doc->view.read(c.app()).text().is_same_snapshot(text)) {
                self.show_error_string(save_changed_during_participants);
                return;
            }
            base::Result<std::optional<language::ResolvedEdits>> edits
                = reply ? language::check_formatting_edits(*reply, text)
                        : base::Result<std::optional<language::ResolvedEdits>>(tl::unexpected(base::Error("Save participant timed out")));
            if (!edits)
                self.notices.log_line("Save participants: " + edits.error().message());
            else if (*edits) {
                std::vector<ui_base::input::state::Edit> list;
                for (const auto& edit : (*edits)->edits)
                    list.push_back({ edit.range, edit.new_text });
                doc->view.update(c.app(), [&](editor::EditorState& s, gui::Context<editor::EditorState>& ec) {
                    s.apply_edits(std::move(list), w, ec);
                });
            }
            save_editor(self, id, std::nullopt, false, c);
            c.notify();
        });
    }).detach();
}

} // namespace app::window
