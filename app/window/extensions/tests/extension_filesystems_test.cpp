// The file systems of extensions that activate only when their scheme is used: the window has
// their command host serve the scheme from the start, so the first listing activates the
// extension, and has the host of the new trust serve it again after the trust changed.
#include <gtest/gtest.h>

#include <future>

#include "app/hosts/vscode_filesystem.hpp"
#include "app/window/operations/extension_filesystems.hpp"
#include "app/window/extensions/tests/installed_fixture.hpp"
#include "app/window/language/tests/language_host_fixture.hpp"
#include "app/window/core/ostrel.hpp"

namespace {

namespace fs = std::filesystem;
using namespace app::window;

std::shared_ptr<app::hosts::FilesystemProviderBridge> live_owner()
{
    auto owner = extension_schemes().owner("askedfs");
    auto bridge = owner ? owner->bridge.lock() : nullptr;
    return bridge && !bridge->stopped() ? bridge : nullptr;
}

// The scheme's root as a panel lists it, on a thread of its own while the window runs on.
std::vector<std::string> listed(fixtures::OpenWindow& w)
{
    auto listing = std::async(std::launch::async, [] {
        core::CancelFlag cancel;
        return list_extension_folder(app::locations::ProviderPath { "askedfs", {} }, cancel);
    });
    fixtures::settle_long(w, [&] { return listing.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    auto entries = listing.get();
    EXPECT_TRUE(entries) << (entries ? "" : entries.error().chain());
    std::vector<std::string> names;
    if (entries)
        for (const auto& entry : *entries)
            names.push_back(entry.name);
    return names;
}

TEST(ExtensionFilesystems, ASchemeThatActivatesItsExtensionIsServedFromTheStartAndAgainAfterTheTrustChanged)
{
    fixtures::OpenWindow w;
    std::optional<fs::path> folder;
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
        if (auto* view = o.pane_folder_view(o.panes.layout.active_pane))
            if (const auto* local = view->location.as_local())
                folder = local->path.path();
    });
    ASSERT_TRUE(folder) << "the active pane shows a local folder";
    fixtures::install_fixture_extensions(w, { "asked-fs" }, { *folder });
    fixtures::settle_long(w, [&] { return live_owner() != nullptr; });
    auto first = live_owner();
    ASSERT_TRUE(first) << "the scheme has a host before anything used it";
    EXPECT_EQ(listed(w), std::vector<std::string> { "note.txt" });
    // The extension registered its provider on activation, read-only as it said.
    ASSERT_TRUE(extension_schemes().owner("askedfs"));
    EXPECT_FALSE(extension_schemes().owner("askedfs")->writable);

    // The folder is no longer trusted: the hosts of the old trust end, and one of the new
    // trust serves the scheme.
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { o.settings.settings.trusted_folders.clear(); });
    fixtures::settle_long(w, [&] { return live_owner() != nullptr && live_owner() != first; });
    auto second = live_owner();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_TRUE(first->stopped());
    EXPECT_EQ(listed(w), std::vector<std::string> { "note.txt" });
}

} // namespace
