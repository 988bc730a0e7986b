// Desktop notifications over D-Bus (org.freedesktop.Notifications): show, replace and
// withdraw by our own id, and report which action the user chose. Calls are asynchronous
// on the GLib main context; GtkPlatform uses one on the session bus.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/platform_services.hpp"

typedef struct _GDBusConnection GDBusConnection;

namespace gui::gtk {

// Escapes what servers that read bodies as markup would interpret: & < > ' ".
std::string escape_body_markup(const std::string& text);

class DesktopNotifications {
public:
    // `connection` none: the session bus, connected on first use.
    explicit DesktopNotifications(GDBusConnection* connection = nullptr);
    ~DesktopNotifications();
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

    // A notification with the id of a shown one replaces it.
    void show(const DesktopNotification& notification);
    void withdraw(const std::string& id);
    // `(id, action)`: the action's key, or "default" for a click on the notification.
    void on_activated(std::function<void(const std::string&, const std::string&)> handler)
    {
        m_state->activated = std::move(handler);
    }

private:
    struct State {
        GDBusConnection* connection { nullptr };
        unsigned subscription_actions { 0 };
        unsigned subscription_closed { 0 };
        std::string app_name;
        std::map<std::string, std::uint32_t> server_ids; // ours -> the server's
        // Shows the server has not answered yet, with what to do once it has: show a newer
        // version in its place, or withdraw it.
        struct InFlight {
            std::optional<DesktopNotification> replacement;
            bool withdrawn { false };
        };
        std::map<std::string, InFlight> in_flight;
        std::function<void(const std::string&, const std::string&)> activated;
        // Whether the server reads bodies as markup (they are escaped then); until its
        // capabilities arrive, shows wait in `waiting`.
        std::optional<bool> body_markup;
        bool capabilities_asked { false };
        std::vector<DesktopNotification> waiting;

        static void deliver(const std::shared_ptr<State>& state, const DesktopNotification& notification);
        static void send(const std::shared_ptr<State>& state, const DesktopNotification& notification);
    };
    bool connect();
    void ask_capabilities();

    std::shared_ptr<State> m_state { std::make_shared<State>() };
};

} // namespace gui::gtk
