// The decisions behind opening an entry that need no window: the viewer choice key of a
// file type, the editor language and image format of a name, the built-in media names,
// and what Enter (or a double click) on a listing entry does (enter a folder, browse an
// archive, open inside the window, hand the file to the desktop, or ask first because the
// desktop might run it). The window carries the decisions out (app/commands, app/dialogs).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace app::operations {

// "." and the lower-cased extension of the last component (a leading dot does not
// start an extension), else the whole lower-cased name; empty without a name.
std::string viewer_presentation_key(const std::filesystem::path& path);

// The editor language id of a file by its extension ("text" without one).
std::string_view editor_language_for_path(const std::filesystem::path& path);

enum class ImageFormat : std::uint8_t { Png, Jpeg, Webp, Gif, Svg, Bmp, Tiff, Ico };
std::optional<ImageFormat> image_format_for(const std::filesystem::path& path);

// The media viewer's own patterns ("*.png" … "*.flv", case-insensitive; AVIF is left out).
bool builtin_media_name(std::string_view name);
// The twelve video extensions ("mp4" … "flv"), ignoring ASCII case.
bool is_video_path(std::string_view name);
inline constexpr std::int32_t builtin_media_priority = 10;

// The lower-cased extension when the system would run a file of that type.
std::optional<std::string> run_capable_extension(std::string_view name);

// The cursor entry of a folder listing.
struct ActivatedEntry {
    std::string name;
    std::filesystem::path path;
    bool local { true }; // false inside an archive or a remote or extension file system
    bool is_folder { false };
    std::uint32_t mode { 0 };
};

// What activating the entry comes to.
struct Activation {
    enum class Kind : std::uint8_t { EnterFolder, BrowseArchive, OpenInside, HandToDesktop, Ask };
    Kind kind { Kind::HandToDesktop };
    bool view_only { false }; // OpenInside
    // Ask: the question, its text and whether it offers "don't ask again".
    std::string title;
    std::string message;
    bool offer_dont_ask { false };
};

struct ActivationInputs {
    bool running_allowed { true };     // Enter: yes; a double click: no
    bool confirm_run_programs { true }; // the setting
    bool archive_name { false };        // an archive backend takes the name
    std::optional<std::string> name_warning; // the entry name's safety warning (one sentence)
    std::string safe_name;                   // its safe single-line display form
};

Activation decide_activation(const ActivatedEntry& entry, const ActivationInputs& inputs);

} // namespace app::operations
