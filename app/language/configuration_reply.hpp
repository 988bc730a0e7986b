// The answer to a language server's "workspace/configuration" request, from the settings
// that apply to its folder.
#pragma once

#include <nlohmann/json.hpp>

namespace app::language {

// Member order is kept: a server sees its settings as the user wrote them.
// The value for one item of a "workspace/configuration" request: its "section" walked
// through the settings one "."-separated member at a time; null for a missing member;
// the whole settings object for a missing, non-string or empty section.
nlohmann::ordered_json configuration_item_value(const nlohmann::ordered_json& item, const nlohmann::ordered_json& settings);

// One value per requested item, in request order.
nlohmann::ordered_json configuration_reply(const nlohmann::ordered_json& items, const nlohmann::ordered_json& settings);

} // namespace app::language
