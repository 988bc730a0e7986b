// A notification: the record a view fills in and pushes into its window's notification list
// ("Could Not Save File" with the error's text), and, once pushed, the view entity that draws
// its card (status icon, title, message, optional content and action, close button) and slides
// it in and out as the list moves it through its phases.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "gui/element.hpp"
#include "gui/elements/div.hpp"
#include "gui/entity.hpp"
#include "gui/forward.hpp"
#include "gui/input.hpp"
#include "gui/style.hpp"
#include "ui-base/toast/toast_queue.hpp"
#include "ui-components/anchor.hpp"

namespace gui {
class App;
class Window;
} // namespace gui

namespace ui_components::notification {

using ui_base::toast::ToastPhase;

// Identity: two notifications with equal ids replace each other.
struct NotificationId {
    // One notification per type key and window.
    struct Id {
        std::string type_key;
        bool operator==(const Id&) const = default;
        auto operator<=>(const Id&) const = default;
    };
    // One notification per type key and element id.
    struct IdAndElementId {
        std::string type_key;
        std::string element_id;
        bool operator==(const IdAndElementId&) const = default;
        auto operator<=>(const IdAndElementId&) const = default;
    };
    std::variant<Id, IdAndElementId> value;

    static NotificationId of_type(std::string type_key) { return { Id { std::move(type_key) } }; }
    static NotificationId of_element(std::string type_key, std::string element_id)
    {
        return { IdAndElementId { std::move(type_key), std::move(element_id) } };
    }
    // "Id(type)" or "IdAndElementId(type, element)": the key of stack children and desktop ids.
    std::string debug_text() const;

    bool operator==(const NotificationId&) const = default;
    auto operator<=>(const NotificationId&) const = default;
};

enum class NotificationKind : std::uint8_t { Info = 0, Success = 1, Warning = 2, Error = 3 };

// Where a group docks; left and right swap in right-to-left layouts.
using NotificationPlacement = Anchor;

// InWindow: the card only; Desktop: the desktop's notification only; Both.
enum class NotificationDisplay : std::uint8_t { InWindow = 0, Desktop = 1, Both = 2 };

// Any byte other than 0 and 1 behaves as Both.
NotificationDisplay display_from_byte(std::uint8_t value);

// Emitted by the card (close button, middle click, a click with on_click) for the list.
struct DismissEvent { };

class Notification;

using NotificationHandler = std::shared_ptr<std::function<void(gui::Window&, gui::App&)>>;
using NotificationBuilder = std::function<gui::AnyElement(const Notification&, gui::Window&, gui::App&)>;

class Notification : public gui::EventEmitter<DismissEvent> {
public:
    // Empty, autohiding, with an id of its own (a fresh UUID) so it replaces nothing.
    Notification();
    static Notification info(std::string message);
    static Notification success(std::string message);
    static Notification warning(std::string message);
    static Notification error(std::string message);

    gui::StyleRefinement style {};
    NotificationId id;
    std::optional<NotificationKind> kind {};
    // An icon asset path ("icons/<name>.svg"), shown when there is no kind.
    std::optional<std::string> icon {};
    std::optional<std::string> title {};
    std::optional<std::string> message {};
    std::optional<NotificationBuilder> content {};
    std::optional<NotificationBuilder> action {};
    NotificationHandler on_click {};
    NotificationHandler on_dismissed {};
    bool autohide { true };
    ToastPhase phase { ToastPhase::Entering };
    std::optional<NotificationDisplay> display {};
    std::optional<NotificationPlacement> placement {};

    // Builders, for callers that chain.
    Notification&& with_id(NotificationId value) &&;
    Notification&& with_title(std::string value) &&;
    Notification&& with_message(std::string value) &&;
    Notification&& with_kind(NotificationKind value) &&;
    Notification&& with_autohide(bool value) &&;
    Notification&& with_placement(NotificationPlacement value) &&;
    Notification&& with_display(NotificationDisplay value) &&;
    Notification&& with_on_click(std::function<void(gui::Window&, gui::App&)> fn) &&;
    Notification&& with_on_dismissed(std::function<void(gui::Window&, gui::App&)> fn) &&;

    // Phase changes made by the list; each marks the entity changed.
    void set_visible(gui::Context<Notification>& cx);
    void dismiss(gui::Context<Notification>& cx);

    // The card.
    gui::AnyElement render(gui::Window& window, gui::Context<Notification>& cx);

private:
    // The press that may become a click on the card, kept across frames.
    struct Press {
        std::optional<gui::MouseButton> button;
        bool on_close { false };
    };
    std::shared_ptr<Press> m_press { std::make_shared<Press>() };
};

// The type key of notifications made by Notification::new.
inline constexpr const char* notification_type_key = "ui_components::notification::Notification";

// A plain container whose element id (a random version-4 UUID) no other element shares, so
// it never takes over the element state of an earlier one.
gui::Div unique_container();

// The icon asset and theme colour name of a kind.
const char* kind_icon(NotificationKind kind);

// The card's vertical slide at eased progress `p` (pixels; negative is up).
float slide_offset(NotificationPlacement placement, bool exiting, float p);

} // namespace ui_components::notification
