// What the extensions room asks of the rooms above it (core/room_hooks.hpp).
#pragma once

#include <string>
#include <string_view>

#include "app/panels/listing_state.hpp"

namespace app::commands {
class CommandHost;
}

namespace app::state {
struct PaneTab;
}

namespace app::window {

class Ostrel;

struct ExtensionsHooks {
    // The panes: a file of an extension's listing opened as the listing's Enter, F3 or F4
    // opens it (`id`), and a Search Results tab's title as the hosts see it.
    void (*open_listing_reference)(commands::CommandHost&, const panels::Reference&, std::string_view id) { nullptr };
    void (*describe_results_tab)(const Ostrel&, const state::PaneTab&, std::string& title) { nullptr };
};

} // namespace app::window
