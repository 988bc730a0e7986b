// The rules that give files a projection: by the end of their names, per owner, the first
// owner's rule first; setting none takes an owner's rules away.
#include <gtest/gtest.h>

#include "app/window/language/language.hpp"
#include "app/window/language/projection_sources.hpp"
#include "app/window/core/tests/window_fixture.hpp"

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
    ::unsetenv("OSTREL_TEST_PROJECTIONS");
    auto astro = std::make_shared<Named>();
    auto vue = std::make_shared<Named>();
    auto other = std::make_shared<Named>();
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        set_projection_rules(o, "a.astro", { { ".astro", astro } }, c.app());
        set_projection_rules(o, "b.views", { { ".vue", vue }, { ".astro", other } }, c.app());
    });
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
    EXPECT_EQ(projection_provider_for(w.view.read(w.cx.app()), "/p/page.astro").get(), other.get());
    EXPECT_FALSE(w.view.read(w.cx.app()).language.projection.rules.contains("a.astro"));
}

} // namespace
