// Typing into the settings page's search with 5,000 registered settings (the built-in
// sections plus a synthetic extension contribution): CPU time from the keystroke to the
// painted frame, median of the keystrokes of a few words. No other tool draws this page:
// the line compares with the goal.
#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/settings-page/settings_page.hpp"
#include "gui/assets.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-base/root/root.hpp"
#include "ui-components/icon.hpp"
#include "ui-components/init.hpp"
#include "bench/bench_util.hpp"

namespace {

using bench::cpu_seconds;

using namespace gui;
namespace json = base::json;
using app::settings::SettingAddress;

// The window's side, in memory: the page only reads here.
class MemoryHost final : public app::settings_page::SettingsHost {
public:
    explicit MemoryHost(app::settings::ConfigurationRegistry r)
        : registry(std::move(r))
    {
    }
    const app::settings::Settings& settings() const override { return profile; }
    bool folder_trusted(const std::filesystem::path&) const override { return true; }
    app::settings_page::PolicyLocks policy_locks() const override { return {}; }
    std::optional<std::string> loaded_color_theme_name() const override { return std::nullopt; }
    std::optional<std::string> icon_theme_name() const override { return std::nullopt; }
    std::size_t active_pane() const override { return 0; }
    bool show_hidden() const override { return profile.show_hidden; }
    float font_size() const override { return profile.font_size; }
    void show_error(std::string, const base::Error&) override {}
    void open_settings_json(const SettingAddress&) override {}
    void builtin_action(const app::settings_page::BuiltinAction&) override {}
    std::optional<json::Value> stored_setting_value(const SettingAddress&) const override { return std::nullopt; }
    // Resolves the value from the in-memory profile and the registry on every call, by key and
    // language, while `stored_setting_value` reports nothing stored for any address.
    std::optional<json::Value> effective_setting_value(const SettingAddress& a) const override
    {
        return app::settings::effective_configuration(registry, a.key, profile.vscode.configuration, nullptr, true,
                                                      a.language);
    }
    const app::settings::ConfigurationRegistry& configuration_registry() const override { return registry; }
    // Reports success and drops the value, so a write from the page changes neither `profile` nor
    // what later reads return.
    base::Result<void> write_configuration_value(const SettingAddress&, const std::optional<json::Value>&) override
    {
        return {};
    }

    // `settings()` and `configuration_registry()` hand out references to these two members, so
    // they stay valid only as long as the host does. The page shares ownership of it through the
    // `shared_ptr` made in `main`.
    app::settings::Settings profile;
    app::settings::ConfigurationRegistry registry;
};

// Tops the built-in schema up to `total` properties with synthetic ones. If the built-in schema
// already has that many, the loop adds none and the contribution is registered with empty
// properties.
app::settings::ConfigurationRegistry registry_of(std::size_t total)
{
    auto registry = app::settings::builtin_configuration_schema();
    json::Value properties = json::Value::object();
    const char* kinds[] = { "boolean", "string", "number" };
    // The synthetic properties reach `registry` only after the loop, so both sizes have to be
    // added here. Each key contains `i`, so no key repeats and every pass raises the sum by one.
    for (std::size_t i = 0; registry.properties.size() + properties.size() < total; ++i) {
        json::Value p = json::Value::object();
        p["type"] = kinds[i % 3];
        // The text holds both words that `main` types, "feature" and "format", so every synthetic
        // setting contains them.
        p["description"] = fmt::format("Controls how the synthetic feature number {} formats its output.", i);
        // Fifty settings share a group: `i` = 120 gives `synthetic.group2.feature120`, of type
        // boolean since 120 % 3 is 0.
        properties[fmt::format("synthetic.group{}.feature{}", i / 50, i)] = std::move(p);
    }
    json::Value contribution = json::Value::object();
    contribution["title"] = "Synthetic";
    contribution["properties"] = std::move(properties);
    app::settings::register_configuration(registry, "bench.synthetic", "Synthetic", contribution);
    return registry;
}

} // namespace

int main()
{
    constexpr std::size_t settings_count = 5000;
    TestAppContext cx;
    cx.update([](App& app) {
        app.set_asset_source(std::make_shared<EmbeddedAssets>(ui_components::icon_assets()));
        ui_components::init(app);
    });
    auto host = std::make_shared<MemoryHost>(registry_of(settings_count));
    // Filled by the callback that builds the window's content, and read afterwards to reach the
    // search input.
    std::optional<Entity<app::settings_page::SettingsPageView>> page;
    WindowOptions options;
    options.bounds = Bounds<Pixels> { {}, { px(1280), px(900) } };
    auto handle = ui_base::root::Root::open_window(cx.app(), options, [&](Window& w, App& app) {
        page = app.new_entity<app::settings_page::SettingsPageView>(
            [&](auto& c) { return app::settings_page::SettingsPageView(1, std::nullopt, host, w, c); });
        return *page;
    });
    if (!handle) {
        fmt::print(stderr, "could not open the window\n");
        return 1;
    }
    TestWindow window(cx, *handle);
    (void)window.update([&](Window& w, App& app) {
        w.set_keeps_element_records(false);
        // Simulated typing goes to the focused element, so the search input needs the focus before
        // the first keystroke.
        w.focus(page->read(app).search_input().read(app).focus_handle());
    });
    // Opening work and the first frame are finished here, outside the timed loop.
    cx.run_until_parked();
    window.draw();

    std::vector<double> times;
    for (int round = 0; round < 3; ++round) {
        // Fourteen characters, the space included, in three rounds give 42 samples.
        for (char c : std::string("feature format")) {
            double start = cpu_seconds();
            window.simulate_input(std::string(1, c));
            // Inside the timed span, so that work the keystroke leaves queued is counted along
            // with the draw.
            cx.run_until_parked();
            window.draw();
            times.push_back(cpu_seconds() - start);
        }
        // Empties the query, untimed, so that each round types from the same start.
        window.simulate_keystrokes("ctrl-a backspace");
        cx.run_until_parked();
        window.draw();
    }
    std::sort(times.begin(), times.end());
    // With 42 sorted samples this takes index 21, the upper of the two middle values.
    double median = times[times.size() / 2];
    // In seconds: a median of 0.004 prints a ratio of 0.500. Missing the goal shows only in the
    // printed line, since the exit status stays 0.
    constexpr double goal = 0.008;
    fmt::print("bench settings-search-{}: ours {:.6f} s, goal {:.6f} s, ratio {:.3f}\n", settings_count, median, goal,
               median / goal);
    return 0;
}
