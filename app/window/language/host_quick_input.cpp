/*
 * Moves a quick input's state and events between the host's numeric ids and the string ids of the
 * modal. Outwards, quick_input_fields copies the state, with button_of for the buttons of the
 * input and of its rows and keys_of for the active and selected ids. Inwards,
 * host_quick_input_event walks the event's members and number_of reads the keys back, so an id of
 * 7 leaves as "7" and returns as 7. No state is kept between calls.
 */
#include "app/window/language/host_quick_input.hpp"

#include <charconv>
#include <string>

namespace app::window {

namespace {

using base::json::Value;

dialogs::QuickInputButton button_of(const hosts::QuickInputButton& button)
{
    dialogs::QuickInputButton out;
    out.id = std::to_string(button.id);
    out.tooltip = button.label;
    out.back = button.back;
    out.location = button.location;
    // A set toggled makes the button a toggle even when its value is false; checked is written
    // just for those.
    if (button.toggled) {
        out.toggle = true;
        out.checked = *button.toggled;
    }
    if (button.icon) {
        out.theme_icon = button.icon->name;
        out.icon_light = button.icon->light;
        out.icon_dark = button.icon->dark;
    }
    return out;
}

std::vector<std::string> keys_of(const std::vector<std::uint64_t>& ids)
{
    std::vector<std::string> out;
    out.reserve(ids.size());
    for (auto id : ids)
        out.push_back(std::to_string(id));
    return out;
}

// The whole text must be consumed: "12" gives 12, while "12a", "-1" and a number beyond 64 bits
// give null. A key that is not a string passes through by its JSON text, which bridges the two
// JSON types.
Value number_of(const nlohmann::json& key)
{
    if (!key.is_string())
        return Value::parse(key.dump());
    const std::string& text = key.get_ref<const std::string&>();
    std::uint64_t number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return Value(nullptr);
    return Value(number);
}

} // namespace

dialogs::QuickInputFields quick_input_fields(const hosts::QuickInputState& state)
{
    dialogs::QuickInputFields out;
    out.kind = state.kind;
    out.title = state.title;
    out.prompt = state.prompt;
    out.placeholder = state.placeholder;
    out.step = state.step;
    out.total_steps = state.total_steps;
    out.value = state.value;
    out.enabled = state.enabled;
    out.busy = state.busy;
    out.ignore_focus_out = state.ignore_focus_out;
    out.password = state.password;
    out.match_on_description = state.match_on_description;
    out.match_on_detail = state.match_on_detail;
    out.can_select_many = state.can_select_many;
    out.keep_scroll_position = state.keep_scroll_position;
    out.view = state.view;
    out.active = keys_of(state.active);
    out.selected = keys_of(state.selected);
    for (const auto& button : state.buttons)
        out.buttons.push_back(button_of(button));
    if (state.validation)
        out.validation = std::pair { int(state.validation->severity), state.validation->message };
    // Unset rows stay unset, so they can be told from a list that is set but empty.
    if (state.rows) {
        std::vector<dialogs::QuickInputRow> rows;
        rows.reserve(state.rows->size());
        for (const auto& row : *state.rows) {
            dialogs::QuickInputRow item;
            item.id = std::to_string(row.id);
            item.label = row.label;
            item.description = row.description;
            item.detail = row.detail;
            item.separator = row.separator;
            item.always_show = row.always_show;
            item.context = row.context;
            for (const auto& button : row.buttons)
                item.buttons.push_back(button_of(button));
            rows.push_back(std::move(item));
        }
        out.rows = std::move(rows);
    }
    return out;
}

Value host_quick_input_event(std::uint64_t id, const nlohmann::json& event)
{
    Value out = Value::object();
    out["id"] = id;
    for (auto it = event.begin(); it != event.end(); ++it) {
        // An "ids" member that is not an array falls to the last branch and is copied unchanged.
        if (it.key() == "ids" && it->is_array()) {
            Value ids = Value::array();
            for (const auto& key : *it)
                ids.push_back(number_of(key));
            out["ids"] = std::move(ids);
        } else if (it.key() == "button" || it.key() == "item") {
            out[it.key()] = number_of(*it);
        } else {
            out[it.key()] = Value::parse(it->dump());
        }
    }
    return out;
}

} // namespace app::window
