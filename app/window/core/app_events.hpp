// The window's app-event channel: workers, background tasks and hosts send an AppEvent;
// only the window's frame receives it and hands it to the handler its subsystem
// registered for that kind. A kind without a handler (its subsystem is not part of the
// program yet) is released unread.
#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/channel.hpp"

namespace gui {
class Window;
template <typename T>
class Context;
}

namespace app::window {

class Ostrel;

enum class AppEventKind : std::uint8_t {
    ExtensionActivation = 0,
    MarketplaceResult = 1,
    IconThemeLoaded = 2,
    ColorThemeLoaded = 3,
    LanguageEvent = 4,
    WorkspaceSettingsScanned = 5,
    IconThemeSwapped = 6,
    VolumesScanned = 7,
    ListingLoaded = 8,
    FolderSizeScanned = 9,
    FolderChanged = 10,
    TextReloaded = 11,
    PromptQueued = 12,
    OpenResult = 13,
    SaveResult = 14,
    HexSaveResult = 15,
    SearchEvent = 16,
    NativeExtensionStarted = 17,
    HostReply = 18,
    NativeExtensionReply = 19,
    DesktopOpenFailed = 20,
};
inline constexpr std::size_t app_event_kinds = 21;

// The payload's type belongs to the kind's producer and handler.
struct AppEvent {
    AppEventKind kind;
    std::any payload;
};

// FolderChanged: the tab whose folder changed on disk.
struct FolderChanged {
    std::uint64_t tab_id { 0 };
};

// MarketplaceResult: a marketplace job's result, bound to the step that applies it to the page.
struct MarketplaceResult {
    std::function<void(Ostrel&, gui::Context<Ostrel>&)> apply;
};

// VolumesScanned: the mounted drives a Go To menu lists.
struct VolumesScanned {
    std::vector<std::filesystem::path> volumes;
};

// DesktopOpenFailed: the notice text for a desktop handler that did not open a file.
struct DesktopOpenFailed {
    std::string text;
};

// Runs in the frame on the UI thread with the window object's context, as every frame duty does.
using AppEventHandler = std::function<void(Ostrel&, std::any payload, gui::Window&, gui::Context<Ostrel>&)>;

inline constexpr std::size_t max_app_events_per_frame = 200;

struct AppEvents {
    AppEvents()
    {
        auto [tx, rx] = base::channel<AppEvent>();
        sender = std::move(tx);
        receiver = std::move(rx);
    }
    std::optional<base::Sender<AppEvent>> sender;
    std::optional<base::Receiver<AppEvent>> receiver;
    std::array<AppEventHandler, app_event_kinds> handlers {};
};

} // namespace app::window
