// A TypeScript file open in an editor of the test window, served by the scripted language
// server with the capabilities and answers a test gives, which the installed client extension
// starts in its language host; what the server was asked is read from its log.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/window/editor/editor.hpp"
#include "app/window/language/language.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "app/window/extensions/tests/installed_fixture.hpp"
#include "app/window/language/tests/language_host_fixture.hpp"

namespace app::window::fixtures {

namespace st = ui_base::input::semantic_tokens;
using app::language::Json;

// The scripted server for TypeScript files, with its capabilities and answers.
struct ServedEditor {
    OpenWindow& w;
    std::filesystem::path log;
    std::filesystem::path file;
    std::uint64_t id { 0 };

    ServedEditor(OpenWindow& window, const Json& caps, const Json& answers, const std::string& text,
        const std::string& name = "a.ts")
        : w(window)
        , log(window.place.path() / "server.log")
    {
        // The server starts with this process's environment.
        ::setenv("FAKE_MODE", "normal", 1);
        ::setenv("FAKE_LOG", log.c_str(), 1);
        ::setenv("FAKE_CAPS", caps.dump().c_str(), 1);
        ::setenv("FAKE_ANSWERS", answers.dump().c_str(), 1);
        install_scripted_client(w, { w.place.path(), std::filesystem::canonical(w.place.path()) });
        file = w.place.path() / name;
        std::ofstream(file) << text;
        w.in_window([&](Ostrel& o, gui::Window& win, gui::Context<Ostrel>& c) { open_editor_file(o, 0, file, false, win, c); });
        // Served once the host activated the client, the client started the server and the
        // host said what the editor may ask.
        settle_long(w, [&] {
            for (const auto& [editor, document] : ostrel().editors.documents)
                id = editor;
            const auto& documents = ostrel().language.documents;
            return id != 0 && documents.contains(id) && documents.at(id)->features && documents.at(id)->ready;
        });
    }
    ~ServedEditor()
    {
        w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { stop_language_servers(o); });
        for (const char* name : { "FAKE_CAPS", "FAKE_ANSWERS", "FAKE_LOG" })
            ::unsetenv(name);
    }
    const Ostrel& ostrel() { return w.view.read(w.cx.app()); }
    const app::editor::EditorState& state() { return ostrel().editors.documents.find(id)->view.read(w.cx.app()); }
    std::vector<st::SemanticTokenEntry> semantic() { return state().mode_data().semantic_tokens.entries(); }
    std::vector<ui_base::input::display_map::Inlay> inlays() { return state().display_map().inlays().all(); }
    std::vector<Json> requests(const std::string& method)
    {
        std::vector<Json> out;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);)
            if (auto parsed = Json::parse(line, nullptr, false); !parsed.is_discarded() && parsed.value("method", "") == method)
                out.push_back(parsed["params"]);
        return out;
    }
    void type_at_start(const std::string& text)
    {
        w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>&) {
            o.editors.documents.find(id)->view.update(w.cx.app(), [&](app::editor::EditorState& s, gui::Context<app::editor::EditorState>& c) {
                s.move_to(::text::ByteCount(0), false, c);
                s.replace_text_in_range(std::nullopt, text, window, c);
            });
        });
    }
    void set_user_setting(const char* key, Json value)
    {
        w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { o.settings.settings.vscode.configuration[key] = value; });
    }
};

} // namespace app::window::fixtures
