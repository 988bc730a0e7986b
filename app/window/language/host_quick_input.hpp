// The window's side of an extension host's quick input, shared by the command hosts and the
// language hosts: the host's state in the form the quick-input modal shows, and the modal's
// events in the form the host reads back (its numeric keys, the input's id added).
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "app/dialogs/quick_input.hpp"
#include "app/hosts/host_records.hpp"
#include "base/json.hpp"

namespace app::window {

// Rows and buttons get the host's numbers as their string keys.
dialogs::QuickInputFields quick_input_fields(const hosts::QuickInputState& state);

// {"id": id, …event}: the modal's string keys ("ids", "button", "item") become the host's
// numbers again (a key that is not a number, which the host never gave, becomes null).
base::json::Value host_quick_input_event(std::uint64_t id, const nlohmann::json& event);

} // namespace app::window
