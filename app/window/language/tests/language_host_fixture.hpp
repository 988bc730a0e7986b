// A test window whose documents are served by the host script's fixture extensions, installed
// and enabled in its profile as a user does it, each in its real language host; and the waits
// its tests need.
#pragma once

#include <filesystem>
#include <fstream>

#include "app/window/editor/editor.hpp"
#include "app/window/language/language.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "app/window/extensions/tests/installed_fixture.hpp"
#include "text/rope_ext.hpp"

namespace app::window::fixtures {

// Frames go by until `done` holds or about a minute passed (a sanitized Node.js or checker
// starting on a loaded machine).
template <typename D>
bool settle_long(OpenWindow& w, D done)
{
    for (int i = 0; i < 30 && !done(); ++i)
        w.settle(done);
    return done();
}

// TypeScript files served by the TypeScript checker (`ostrel-typescript serve`), which the
// installed scripted client starts.
struct TypeScriptChecker { };

struct LanguageWindow {
    OpenWindow w;
    std::uint64_t id { 0 };

    explicit LanguageWindow(const std::vector<std::string>& extensions) { install_fixture_extensions(w, extensions); }
    explicit LanguageWindow(TypeScriptChecker)
    {
        install_scripted_client(w, { w.place.path(), std::filesystem::canonical(w.place.path()) }, OSTREL_TYPESCRIPT_EXE,
            { "--ostrel-v1", "serve" });
    }
    ~LanguageWindow()
    {
        w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { stop_language_servers(o); });
    }

    // Opens the file in the pane (and makes that pane the active one), and waits until its
    // server said what it offers.
    bool open(const std::filesystem::path& file, std::size_t pane = 0)
    {
        w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
            open_editor_file(o, pane, file, false, window, c);
            o.panes.layout.active_pane = pane;
        });
        return settle_long(w, [&] {
            const Ostrel& o = w.view.read(w.cx.app());
            for (const auto& [editor, document] : o.editors.documents)
                if (document.path == file)
                    id = editor;
            auto found = o.language.documents.find(id);
            return id != 0 && found != o.language.documents.end() && found->second->features && found->second->ready;
        });
    }
    const Ostrel& ostrel() { return w.view.read(w.cx.app()); }
    std::string text() { return ::text::rope_to_string(ostrel().editors.documents.find(id)->view.read(w.cx.app()).text()); }
    std::string status() { return ostrel().notices.status_text(); }
    // Types at the end of the editor's text.
    void type(Ostrel& o, gui::Window& window, const std::string& what)
    {
        o.editors.documents.find(id)->view.update(w.cx.app(), [&](app::editor::EditorState& s, gui::Context<app::editor::EditorState>& c) {
            s.move_to(s.text().len(), false, c);
            s.replace_text_in_range(std::nullopt, what, window, c);
        });
    }
    bool command_waits() { return ostrel().language.commands.active.has_value(); }
};

} // namespace app::window::fixtures
