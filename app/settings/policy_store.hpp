// The one extension policy every path asks: the machine file's value (read on first use,
// then again every 15 seconds by a watcher thread), the user's `extensions.allowed`, and the
// two combined. Values are immutable and shared; a change publishes a new one, so holders of
// an older snapshot compare it for equality to notice.
#pragma once

#include <chrono>
#include <memory>

#include "app/settings/machine_policy.hpp"
#include "app/settings/model.hpp"

namespace app::settings {

using PolicySnapshot = std::shared_ptr<const ExtensionPolicy>;

// The effective policy: the machine value when it has approval rules (or could not be read),
// else the user's rules with the machine file's distribution switches.
PolicySnapshot current_extension_policy();
// The machine file's value alone (whether approval rules are managed).
PolicySnapshot machine_extension_policy();
// Publishes the user's rules from `extensions.allowed` of the settings (called whenever the
// settings are loaded or change); a broken value fails closed.
void parse_extension_approval_rules(const Settings& settings);
// When the machine file was last read.
std::chrono::steady_clock::time_point last_machine_policy_check();
// One read of the machine file as the watcher makes it: the new value replaces the machine
// value when it differs (true), and "Ostrel machine policy: {error}" goes to standard error
// when it carries an error.
bool recheck_machine_policy();
// Starts the watcher thread once (detached; it re-reads every 15 seconds).
void start_policy_watcher();

} // namespace app::settings
