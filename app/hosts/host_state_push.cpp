#include "app/hosts/host_state_push.hpp"

namespace app::hosts {

using base::json::Value;

bool HostPushClock::begin(base::Instant now, bool focused)
{
    if (m_next && now < *m_next)
        return false;
    m_next = now + host_push_interval;
    if (focused && !m_was_focused)
        m_focus_gained = now;
    m_was_focused = focused;
    return true;
}

std::optional<base::Instant> HostPushClock::last_input(std::optional<base::Instant> window_input) const
{
    if (!window_input)
        return m_focus_gained;
    if (!m_focus_gained)
        return window_input;
    return std::max(*window_input, *m_focus_gained);
}

Value environment_message(const Value& settings)
{
    Value values = Value::object();
    for (const char* key : { "ostrel.shell", "ostrel.extensionLogLevel" }) {
        auto found = settings.is_object() ? settings.find(key) : settings.end();
        values[key] = settings.is_object() && found != settings.end() ? *found : Value(nullptr);
    }
    return Value { { "kind", "environment" }, { "values", std::move(values) } };
}

int theme_kind(bool dark, bool high_contrast)
{
    if (high_contrast)
        return dark ? 3 : 4;
    return dark ? 2 : 1;
}

Value window_state_message(bool focused, std::optional<base::Instant> last_input, base::Instant now, bool dark,
                           bool high_contrast, const std::string& theme)
{
    bool active = focused && last_input && now - *last_input < host_active_input;
    return Value { { "kind", "windowState" }, { "focused", focused }, { "active", active },
                   { "themeKind", theme_kind(dark, high_contrast) }, { "theme", theme } };
}

Value folders_message(const std::filesystem::path& root, Value folders, std::span<const std::filesystem::path> grants)
{
    Value granted = Value::array();
    for (const auto& grant : grants)
        granted.push_back(grant.string());
    return Value { { "kind", "folders" }, { "root", root.string() }, { "folders", std::move(folders) },
                   { "grants", std::move(granted) } };
}

} // namespace app::hosts
