// The answer to a language server's "workspace/configuration" request, from the settings
// that apply to its folder.
#pragma once

#include <nlohmann/json.hpp>

namespace app::language {

// The value for one item of a "workspace/configuration" request: its "section" walked
// through the settings one "."-separated member at a time; null for a missing member;
// the whole settings object for a missing, non-string or empty section.
nlohmann::json configuration_item_value(const nlohmann::json& item, const nlohmann::json& settings);

// One value per requested item, in request order.
nlohmann::json configuration_reply(const nlohmann::json& items, const nlohmann::json& settings);

} // namespace app::language
