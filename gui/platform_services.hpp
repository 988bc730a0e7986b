// The records of the platform services that input and views use: cursors, clipboard
// items, window-manager requests, appearance. Platform, PlatformWindow and the test
// platform's recorders speak in these.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "gui/geometry.hpp"
#include "gui/style.hpp"

namespace gui {

// CursorStyle is the style's own enumeration (gui/style.hpp).

std::string_view to_string(CursorStyle style);

// One clipboard entry: text with optional metadata that only this program reads back
// (an id, say, to recognise its own copies).
struct ClipboardItem {
    std::string text;
    std::optional<std::string> metadata {};
    bool operator==(const ClipboardItem&) const = default;
};

enum class ResizeEdge { Top, TopRight, Right, BottomRight, Bottom, BottomLeft, Left, TopLeft };

std::string_view to_string(ResizeEdge edge);

enum class Appearance { Light, Dark };

// A desktop notification. `id` is ours: showing another with the same id replaces it.
struct DesktopNotification {
    std::string id;
    std::string title;
    std::string body;
    // (key, label) pairs, shown as buttons by the desktop.
    std::vector<std::pair<std::string, std::string>> actions {};
};

// A message dialog of the platform: the answer is the index of the chosen button, or
// none when the dialog was dismissed without one.
enum class PromptLevel { Info, Warning, Critical };
struct PromptRequest {
    PromptLevel level { PromptLevel::Info };
    std::string message;
    std::optional<std::string> detail {};
    std::vector<std::string> buttons {};
};

// The desktop's own file chooser: files to open (one or several), a folder (or several), or a
// new path to save to, starting in `folder` with `suggested_name` for a save, and the filters'
// names with their file extensions in order.
struct PathPromptRequest {
    enum class Kind { OpenFiles, OpenFolders, Save };
    Kind kind { Kind::OpenFiles };
    bool multiple { false };
    std::optional<std::string> title {};
    std::optional<std::filesystem::path> folder {};
    std::optional<std::string> suggested_name {};
    std::vector<std::pair<std::string, std::vector<std::string>>> filters {};
};
// The chosen paths, none when cancelled, or the error of a dialog that could not show.
using PathPromptAnswer = std::function<void(base::Result<std::optional<std::vector<std::filesystem::path>>>)>;

// A monitor: its identifier and its area on the desktop, in logical pixels.
struct PlatformDisplay {
    std::uint32_t id { 0 };
    Bounds<Pixels> bounds {};
    bool primary { false };
    bool operator==(const PlatformDisplay&) const = default;
};

} // namespace gui
