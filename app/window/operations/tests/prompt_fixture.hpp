// A keyed window whose panes show two folders of a temporary place, driven by real keys
// on the test platform, with waits for listings and operations as the frame task runs them.
#pragma once

#include <fstream>
#include <thread>

#include "app/dialogs/modal_state.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "app/settings/model.hpp"
#include "base/fs.hpp"
#include "remote/api/testing/vsftpd_server.hpp"

namespace app::window::fixtures {

namespace prompt_fixture_detail {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

// A saved FTP connection named `name` to the folder the test server serves.
inline app::settings::remote::Profile ftp_profile(const remote_testing::VsftpdServer& server, std::string name)
{
    app::settings::remote::Profile profile;
    profile.protocol = app::settings::remote::Protocol::Ftp;
    profile.name = std::move(name);
    profile.endpoint = server.endpoint();
    profile.root = server.profile_root();
    return profile;
}

// A keyed window whose panes show `left` and `right`, with helpers to wait for listings
// and operations the way the frame task does.
struct PromptWindow : KeyedWindow {
    base::testing::TempDir place;
    fs::path left = place / "left";
    fs::path right = place / "right";
    gui::WindowHandle handle;
    std::optional<gui::Entity<Ostrel>> entity;
    std::optional<gui::TestWindow> window;

    PromptWindow()
    {
        fs::create_directories(left);
        fs::create_directories(right);
        handle = open();
        entity = ostrel(handle);
        window.emplace(cx, handle);
        in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
            o.navigate_folder(1, app::panels::PanelLocation::local(right), c);
            o.navigate_folder(0, app::panels::PanelLocation::local(left), c);
            o.activate_pane(0, c);
        });
        settle();
    }

    template <typename F> void in_window(F fn)
    {
        (void)handle.update(cx.app(), [&](gui::Window& w, gui::App& app) {
            entity->update(app, [&](Ostrel& o, gui::Context<Ostrel>& c) { fn(o, w, c); });
        });
    }
    const Ostrel& o() { return entity->read(cx.app()); }

    // Lets listings, workers and frames run for a while of real and virtual time.
    void settle(int rounds = 20)
    {
        for (int i = 0; i < rounds; ++i) {
            std::this_thread::sleep_for(5ms);
            cx.run_until_parked();
            cx.advance_clock(33ms);
        }
    }
    // Until `done` holds, or a minute of settling passed: long enough that a busy machine
    // never fails a wait for what does come, and the test's own time limit is the real bound.
    template <typename F> bool wait_for(F done)
    {
        for (int i = 0; i < 6000; ++i) {
            if (done())
                return true;
            settle(1);
        }
        return done();
    }
    // Writes the files (paths below the temporary folder) and lists the panes again.
    void write(std::initializer_list<std::pair<const char*, const char*>> files)
    {
        for (const auto& [path, text] : files)
            place.write(path, text);
        refresh();
    }
    void refresh()
    {
        in_window([](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) { self.refresh_all_listings(c); });
        settle();
    }
    // Whether the listing of the pane holds an entry of that name.
    bool listed(std::string_view name, std::size_t pane = 0)
    {
        bool found = false;
        in_window([&](Ostrel& self, gui::Window&, gui::Context<Ostrel>&) {
            const app::panels::FolderView* view = self.pane_folder_view(pane);
            for (std::size_t i = 0; view && i < view->entries->size(); ++i)
                found = found || (*view->entries)[i].name == name;
        });
        return found;
    }
    void cursor_on(std::string_view name)
    {
        in_window([&](Ostrel& self, gui::Window&, gui::Context<Ostrel>&) {
            app::panels::FolderView* view = self.pane_folder_view(0);
            for (std::size_t i = 0; view && i < view->entries->size(); ++i)
                if ((*view->entries)[i].name == name)
                    view->cursor = i;
        });
    }
    void keys(std::string_view keystrokes)
    {
        window->simulate_keystrokes(keystrokes);
        cx.run_until_parked();
    }
    // A click in the middle of the painted element with this id.
    void click(std::string_view id)
    {
        window->draw();
        auto bounds = window->find(id).bounds;
        window->simulate_click({ bounds.origin.x + bounds.size.width / 2, bounds.origin.y + bounds.size.height / 2 });
        cx.run_until_parked();
    }
    void type(std::string_view text)
    {
        window->simulate_input(text);
        cx.run_until_parked();
    }

    const app::dialogs::TextPromptModal* prompt()
    {
        const auto& state = o().modal.surface.state;
        return state ? std::get_if<app::dialogs::TextPromptModal>(&*state) : nullptr;
    }
    bool conflict_open()
    {
        const auto& state = o().modal.surface.state;
        return state && std::holds_alternative<app::dialogs::ConflictModal>(*state);
    }
    std::string conflict_source()
    {
        const auto& state = o().modal.surface.state;
        const auto* conflict = state ? std::get_if<app::dialogs::ConflictModal>(&*state) : nullptr;
        return conflict ? conflict->source : std::string();
    }
    std::vector<std::string> notice_texts()
    {
        std::vector<std::string> out;
        for (const auto& notice : o().notices.queue())
            out.push_back(notice.title + ": " + notice.text);
        return out;
    }
    bool idle() { return !o().operation; }
};

} // namespace prompt_fixture_detail

using prompt_fixture_detail::ftp_profile;
using prompt_fixture_detail::PromptWindow;
using prompt_fixture_detail::slurp;

} // namespace app::window::fixtures
