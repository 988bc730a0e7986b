/*
 * Looks each requested section up in one settings object; a failed lookup still fills its slot
 * with null, so replies line up with requests.
 */
#include "app/language/configuration_reply.hpp"

namespace app::language {

nlohmann::ordered_json configuration_item_value(const nlohmann::ordered_json& item, const nlohmann::ordered_json& settings)
{
    const nlohmann::ordered_json* section = item.is_object() && item.contains("section") ? &item["section"] : nullptr;
    if (!section || !section->is_string() || section->get_ref<const std::string&>().empty())
        return settings;
    const std::string& path = section->get_ref<const std::string&>();
    const nlohmann::ordered_json* at = &settings;
    std::size_t start = 0;
    // With "a." the second pass starts at 2, the path's size, and looks up an empty member; the
    // last pass leaves start past the size.
    while (start <= path.size()) {
        std::size_t dot = path.find('.', start);
        if (dot == std::string::npos)
            dot = path.size();
        std::string member = path.substr(start, dot - start);
        if (!at->is_object() || !at->contains(member))
            return nullptr;
        // The const operator[] cannot insert, so the member must exist by here.
        at = &(*at)[member];
        start = dot + 1;
    }
    return *at;
}

nlohmann::ordered_json configuration_reply(const nlohmann::ordered_json& items, const nlohmann::ordered_json& settings)
{
    auto reply = nlohmann::ordered_json::array();
    // Items that are no array give an empty reply.
    if (items.is_array())
        for (const auto& item : items)
            reply.push_back(configuration_item_value(item, settings));
    return reply;
}

} // namespace app::language
