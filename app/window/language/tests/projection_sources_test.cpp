// The rules that give files a projection: by the end of their names, per owner, the first
// owner's rule first; setting none takes an owner's rules away; an installed, enabled
// extension's signed projection program sets its own.
#include <gtest/gtest.h>

#include "app/projection/external_projection.hpp"
#include "app/projection/tests/native_signing.hpp"
#include "app/window/language/language.hpp"
#include "app/window/language/language_restart.hpp"
#include "app/window/language/projection_sources.hpp"
#include "app/window/viewers/viewers.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "base/sha256.hpp"

namespace {

using namespace app::window;
namespace fs = std::filesystem;

class Named final : public app::projection::ProjectionProvider {
public:
    std::shared_ptr<const ProjectionProvider> with_cancel_token(app::projection::CancelToken) const override
    {
        return nullptr;
    }
    base::Result<app::projection::ProjectionResult> project(const fs::path&, std::string_view) const override
    {
        return base::fail("not run here");
    }
};

TEST(ProjectionSources, ARuleAdmitsTheFilesItsEndingNamesAndGoesWithItsOwner)
{
    fixtures::OpenWindow w;
    // Three separate objects, so comparing pointers tells which rule was chosen, even between the
    // two rules for ".astro".
    auto astro = std::make_shared<Named>();
    auto vue = std::make_shared<Named>();
    auto other = std::make_shared<Named>();
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        // Both owners claim ".astro". "a.astro" is first both by name and by the order of these
        // calls, so its rule is the one expected to win.
        set_projection_rules(o, "a.astro", { { ".astro", astro } }, c.app());
        set_projection_rules(o, "b.views", { { ".vue", vue }, { ".astro", other } }, c.app());
    });
    // A path with the provider it should get, where null means that no rule admits the file. The
    // pointers are not owned: the shared pointers above keep the providers alive.
    struct Case {
        const char* path;
        const app::projection::ProjectionProvider* provider;
    };
    const Case cases[] = {
        { "/p/page.astro", astro.get() }, // the first owner's rule
        { "/p/App.vue", vue.get() },
        { "/p/.astro", nullptr }, // only the ending: not one of its files
        { "/p/page.ASTRO", nullptr }, // compared exactly
        { "/p/page.astro.txt", nullptr },
        { "/p/page.ts", nullptr },
    };
    for (const Case& c : cases)
        EXPECT_EQ(projection_provider_for(w.view.read(w.cx.app()), c.path).get(), c.provider) << c.path;

    w.in_window(
        [&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) { set_projection_rules(o, "a.astro", {}, c.app()); });
    // The rule of "b.views" for the same ending was there all along behind the first owner's, so
    // page.astro now falls to it instead of losing its projection.
    EXPECT_EQ(projection_provider_for(w.view.read(w.cx.app()), "/p/page.astro").get(), other.get());
    // The owner's entry itself must be gone, not left behind with an empty list.
    EXPECT_FALSE(w.view.read(w.cx.app()).language.projection.rules.contains("a.astro"));
}

// The extension's native package is verified against the window's publisher key: one signed
// with it projects the files of its rule through the verified copy of its program; one signed
// with another key projects nothing.
TEST(ProjectionSources, AnEnabledExtensionsSignedProgramProjectsTheFilesOfItsRule)
{
    // The window trusts the first key in both rounds. Only the key that signs the package changes.
    app::projection::testing::TestPublisher publisher, stranger;
    const std::string program = "#!/bin/sh\ncat\n";
    const base::json::Value rules = base::json::Value::array({ { { "version", 1 }, { "extension", "astro" }, { "native", true } } });
    // The digest is taken from the same string that is later written as the program, so the script
    // can be edited without touching the manifest.
    base::json::Value manifest = {
        { "publisher", "ostrelfm" },
        { "name", "astro" },
        { "version", "1.0.0" },
        { "contributes", { { "ostrelVirtualDocuments", rules } } },
        { "ostrelNative", { { "protocol", 1 }, { "capabilities", { "projection" } }, { "platforms", { { "linux-x64", base::sha256_hex(program) } } } } },
    };
    // Serialized once, because a signature holds for exact bytes: the string that is signed must
    // be the string that is written. Another dump with other indentation would no longer match.
    const std::string text = manifest.dump(2);
    for (const auto* signer : { &publisher, &stranger }) {
        const bool ours = signer == &publisher;
        SCOPED_TRACE(ours ? "signed with the window's key" : "signed with another key");
        fixtures::OpenWindow w;
        app::projection::testing::write_package(w.dir.path() / "extensions/ostrelfm.astro-1.0.0/extension", text, signer->sign(text),
            "ostrel-astro", program);
        w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
            // The package, the trusted key and the enabled list are all in place before the
            // refresh, which is the step that has to find them and set the extension's rules.
            o.viewers.native->trust = publisher.trust();
            o.settings.settings.vscode.enabled = { "ostrelfm.astro" };
            refresh_editor_languages(o, c.app());
        });
        auto provider = projection_provider_for(w.view.read(w.cx.app()), "/p/page.astro");
        // The log entries serve twice: as the evidence for the refusal in the stranger's round,
        // and as the explanation when a check fails in either.
        std::string logged;
        for (const auto& entry : w.view.read(w.cx.app()).workspace.borrow()->logs()->entries())
            logged += entry.source + ": " + entry.text + "\n";
        if (!ours) {
            EXPECT_FALSE(provider);
            EXPECT_NE(logged.find("ostrelfm.astro: Invalid provider publisher signature"), std::string::npos) << logged;
            // The stranger's round ends here, as there is no provider for the checks below to look
            // into.
            continue;
        }
        // The cast gives null both for no provider and for one of another kind, so the ASSERT has
        // to stand before the pointer is used.
        const auto* native = dynamic_cast<const app::projection::NativeProjectionProvider*>(provider.get());
        ASSERT_TRUE(native) << logged;
        EXPECT_EQ(native->digest(), base::sha256_hex(program));
        EXPECT_EQ(native->executable().parent_path().filename(), "native-cache") << "the verified copy runs, not the package's file";
        EXPECT_FALSE(projection_provider_for(w.view.read(w.cx.app()), "/p/page.ts"));
    }
}

} // namespace
