// Icons: the built-in icon set by name (IconName, served as "icons/<name>.svg" by
// `icon_assets()`) and the single-colour SVG element every view draws them with. An icon
// follows the surrounding text's size and colour unless it is given its own.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gui/color.hpp"
#include "gui/scene.hpp"
#include "gui/styled.hpp"
#include "ui-components/size.hpp"

namespace gui {
class AnyElement;
class App;
class Window;
struct EmbeddedAsset;
} // namespace gui

namespace ui_components {

// The ordinals are fixed: other code names icons by them.
enum class IconName : std::uint8_t {
    ALargeSmall, ArrowDown, ArrowLeft, ArrowRight, ArrowUp, Asterisk, Ban, Battery, BatteryCharging, BatteryFull,
    BatteryLow, BatteryMedium, BatteryWarning, Bell, BookOpen, Bot, Building2, Calendar, CaseSensitive, ChartPie,
    Check, ChevronDown, ChevronLeft, ChevronRight, ChevronUp, ChevronsUpDown, CircleAlert, CircleCheck, CircleUser,
    CircleX, Close, Copy, Cpu, Dash, Delete, Ellipsis, EllipsisVertical, ExternalLink, Eye, EyeOff, File, FileText,
    Folder, FolderClosed, FolderOpen, Frame, GalleryVerticalEnd, Github, Globe, HardDrive, Heart, HeartOff, Inbox,
    Info, Inspector, LayoutDashboard, Loader, LoaderCircle, Map, Maximize, MemoryStick, Menu, Mic, Minimize, Minus,
    Moon, Network, Palette, PanelBottom, PanelBottomOpen, PanelLeft, PanelLeftClose, PanelLeftOpen, PanelRight,
    PanelRightClose, PanelRightOpen, Pause, Play, Plus, Redo, Redo2, RefreshCw, Replace, ResizeCorner, RotateCw,
    Search, Settings, Settings2, SortAscending, SortDescending, Square, SquareTerminal, Star, StarFill, StarOff, Sun,
    ThumbsDown, ThumbsUp, TriangleAlert, Undo, Undo2, User, WindowClose, WindowMaximize, WindowMinimize,
    WindowRestore,
};

inline constexpr std::size_t icon_count = 106;

// "chevron-down".
std::string_view icon_name(IconName name);
// "icons/chevron-down.svg".
std::string icon_path(IconName name);
// The icon SVGs compiled into the library, for the application's asset source.
std::span<const gui::EmbeddedAsset> icon_assets();

// The cache name of inline SVG bytes: equal bytes give equal names, so equal icons share
// one parsed document and one raster per size.
std::string inline_svg_path(std::string_view bytes);

class Icon : public gui::Styled<Icon> {
public:
    Icon() = default;
    explicit Icon(IconName name);

    Icon&& size(ComponentSize size) &&;
    Icon&& color(gui::Hsla color) &&;
    Icon&& transformation(gui::Transform transform) &&;
    Icon&& path(std::string asset_path) &&;
    Icon&& bytes(std::shared_ptr<const std::string> svg) &&;

    gui::StyleRefinement& style() { return m_style; }
    const std::optional<ComponentSize>& component_size() const { return m_size; }
    const std::optional<gui::Hsla>& icon_color() const { return m_color; }
    const std::string& source_path() const { return m_path; }

    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    gui::StyleRefinement m_style;
    std::optional<ComponentSize> m_size;
    std::string m_path;
    std::shared_ptr<const std::string> m_bytes;
    std::optional<gui::Hsla> m_color;
    std::optional<gui::Transform> m_transform;
};

} // namespace ui_components
