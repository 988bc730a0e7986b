// The window's language glue with the scripted server on the test platform: a folder's
// workspace settings reach the language hosts of that folder once per change.
#include <gtest/gtest.h>

#include <fstream>

#include "app/window/language.hpp"
#include "app/window/tests/window_fixture.hpp"

namespace {

using namespace app::window;
namespace fs = std::filesystem;
using app::language::Json;
using namespace std::chrono_literals;

// Reads the whole log afresh on each call, so a poll before the host has created the file gives an
// empty list. Parsing runs without exceptions: a line that is cut short because the host is still
// writing it is discarded here and picked up by a later poll.
std::vector<Json> settings_received(const fs::path& log)
{
    std::vector<Json> out;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        if (auto parsed = Json::parse(line, nullptr, false);
            !parsed.is_discarded() && parsed.value("method", "") == "ostrel/configurationChanged")
            out.push_back(parsed["params"]);
    return out;
}

TEST(WindowLanguage, AFolderSettingsChangeReachesItsHostsOncePerChange)
{
    fixtures::OpenWindow w;
    fs::path folder = w.place.path() / "w";
    fs::create_directories(folder);
    fs::path log = w.place.path() / "host.log";
    Json first { { "editor.tabSize", 4 } };
    Json second { { "editor.tabSize", 8 } };
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
        // A registry of the test's own, with empty log and event sinks, so that ext.one is the one
        // host that can receive the folder's settings.
        o.language.registry = std::make_unique<app::language::LanguageServerRegistry>(app::language::LogSink {}, app::language::EventSink {});
        o.language.registry->start_server("ext.one", { folder, std::nullopt, true }, [&] {
            app::language::ServerCommand command { OSTREL_FAKE_LANGUAGE_SERVER, {}, { { "FAKE_MODE", "normal" }, { "FAKE_LOG", log.string() } } };
            app::language::ServerLaunch launch { "Host", [command] { return base::Result<app::language::ServerCommand>(command); } };
            launch.is_language_host = true;
            return launch;
        });
        apply_folder_configuration(o, folder, first);
        // The trailing slash must not make this a second folder. If it did, the log would hold tab
        // sizes 4, 4, 8 in place of 4, 8, and the count below would fail.
        apply_folder_configuration(o, folder.string() + "/", first); // the same folder, the same settings
        apply_folder_configuration(o, folder, second);
    });
    auto deadline = std::chrono::steady_clock::now() + 20s;
    // The host is a separate process, so its log is polled, for 20 seconds at most; running out of
    // time shows up as a wrong count below.
    while (settings_received(log).size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { stop_language_servers(o); });
    // Read again after the stop rather than kept from the loop, so a surplus message written after
    // the second one can still be counted.
    auto received = settings_received(log);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], first);
    EXPECT_EQ(received[1], second);
}

} // namespace
