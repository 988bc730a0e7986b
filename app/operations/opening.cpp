/*
 * Answers questions about how a file is opened, working from its name, its mode and the caller's
 * inputs, and changes no state. The lookups take the text after the last dot, lower it and compare
 * it with fixed lists, so the file's contents are never read. They differ on names such as ".png",
 * whose only dot comes first: some treat it as having no extension, others match it.
 * decide_activation combines the run-capable list with the execute bits and the caller's flags,
 * and its checks run in a fixed order in which the first match wins.
 */
#include "app/operations/opening.hpp"

#include <algorithm>
#include <array>
#include <span>

#include <fmt/format.h>

#include "app/panels/text_case.hpp"
#include "base/utf8.hpp"

namespace app::operations {

namespace fs = std::filesystem;

namespace {

// Changes only the bytes A to Z, so the bytes of multi-byte UTF-8 characters pass through
// untouched and the locale plays no part. The lists compared with the result must be written in
// lower case.
std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

// The text after the last dot of a name; a leading dot does not start one.
std::optional<std::string_view> extension_of(std::string_view name)
{
    // "a.tar.gz" gives "gz", while "name." gives an engaged but empty view, which callers must
    // tell apart from nullopt. The view points into the caller's text and must not outlive it.
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    return name.substr(dot + 1);
}

std::string file_name(const fs::path& path) { return path.filename().string(); }

} // namespace

std::string viewer_presentation_key(const fs::path& path)
{
    std::string name = file_name(path);
    if (name.empty())
        return {};
    // "Photo.JPG" gives ".jpg". An empty extension ("notes.") or one that is not valid UTF-8 falls
    // through to the whole name, so "notes." keeps its dot in the key.
    auto extension = extension_of(name);
    if (extension && !extension->empty() && base::utf8::is_valid(*extension))
        return "." + panels::to_lower_full(*extension);
    return panels::to_lower_full(name);
}

// "Main.RS" is lowered to "rs" and found as "rust"; an unlisted extension gives "text". The
// returned view points at a string literal, so it stays valid after the local name is gone.
std::string_view editor_language_for_path(const fs::path& path)
{
    std::string name = file_name(path);
    auto extension = extension_of(name);
    if (!extension)
        return "text";
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 29> table { {
        { "rs", "rust" }, { "js", "javascript" }, { "jsx", "javascript" }, { "mjs", "javascript" },
        { "cjs", "javascript" }, { "ts", "typescript" }, { "tsx", "typescriptreact" }, { "mts", "typescript" },
        { "cts", "typescript" }, { "json", "json" }, { "jsonc", "json" }, { "toml", "toml" }, { "yaml", "yaml" },
        { "yml", "yaml" }, { "css", "css" }, { "md", "markdown" }, { "sh", "bash" }, { "zsh", "bash" },
        { "bash", "bash" }, { "c", "c" }, { "h", "c" }, { "go", "go" }, { "py", "python" }, { "pyi", "python" },
        { "pyw", "python" }, { "pl", "perl" }, { "pm", "perl" }, { "t", "perl" }, { "", "text" },
    } };
    std::string lower = ascii_lower(*extension);
    // The empty-extension guard skips the table's last row, so "name." reaches the final return
    // and gets "text" there.
    for (const auto& [ext, language] : table)
        if (!ext.empty() && ext == lower)
            return language;
    return "text";
}

// Goes by extension_of, so a file named just ".png" has no format here although builtin_media_name
// accepts that name.
std::optional<ImageFormat> image_format_for(const fs::path& path)
{
    std::string name = file_name(path);
    auto extension = extension_of(name);
    if (!extension)
        return std::nullopt;
    std::string e = ascii_lower(*extension);
    if (e == "png")
        return ImageFormat::Png;
    if (e == "jpg" || e == "jpeg")
        return ImageFormat::Jpeg;
    if (e == "webp")
        return ImageFormat::Webp;
    if (e == "gif")
        return ImageFormat::Gif;
    if (e == "svg")
        return ImageFormat::Svg;
    if (e == "bmp")
        return ImageFormat::Bmp;
    if (e == "tif" || e == "tiff")
        return ImageFormat::Tiff;
    if (e == "ico")
        return ImageFormat::Ico;
    return std::nullopt;
}

namespace {

// "*.ext" matches every name that ends in ".ext", the bare ".ext" included.
bool ends_in_extension(std::string_view name, std::span<const std::string_view> extensions)
{
    std::string lower = ascii_lower(name);
    // The strict size comparison leaves room for the dot, which keeps the index of the character
    // before the extension in range. "png" alone fails it; ".png" passes with the dot at index 0.
    // Extensions are passed in lower case and without a dot.
    return std::any_of(extensions.begin(), extensions.end(), [&](std::string_view ext) {
        return lower.size() > ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0
            && lower[lower.size() - ext.size() - 1] == '.';
    });
}

constexpr std::string_view video_extensions[] = { "mp4", "m4v", "webm", "ogv", "ogg", "mov",
                                                  "mkv", "avi", "mpeg", "mpg", "wmv", "flv" };

} // namespace

bool builtin_media_name(std::string_view name)
{
    // No AVIF: this platform has no decoder for it, so offering it would only lead to an error.
    static constexpr std::string_view pictures[] = { "png", "jpg", "jpeg", "gif", "bmp", "webp", "ico", "svg", "tiff", "tif" };
    return ends_in_extension(name, pictures) || ends_in_extension(name, video_extensions);
}

bool is_video_path(std::string_view name)
{
    // An extension: a name whose only dot is its first character has none.
    auto dot = name.find_last_of('.');
    // The test for a leading dot is needed because ends_in_extension would accept ".mp4";
    // "clip.mp4" passes both.
    return dot != std::string_view::npos && dot != 0 && ends_in_extension(name, video_extensions);
}

// Only the last extension counts, so "report.pdf.exe" gives "exe". Unlike extension_of, a leading
// dot does start an extension here: ".sh" gives "sh".
std::optional<std::string> run_capable_extension(std::string_view name)
{
    static constexpr std::string_view run_capable[] = {
        "exe",         "com",       "bat",          "cmd",         "scr",         "pif",
        "msi",         "msp",       "msix",         "msixbundle",  "appx",        "appxbundle",
        "appinstaller", "lnk",      "url",          "website",     "scf",         "js",
        "jse",         "vb",        "vbs",          "vbe",         "wsf",         "wsh",
        "wsc",         "ps1",       "psm1",         "hta",         "cpl",         "reg",
        "appref-ms",   "application", "msc",        "inf",         "gadget",      "settingcontent-ms",
        "library-ms",  "search-ms", "searchconnector-ms", "diagcab", "xll",        "iqy",
        "slk",         "chm",       "hlp",          "ins",         "isp",         "py",
        "pyw",         "jar",       "command",      "tool",        "terminal",    "workflow",
        "action",      "pkg",       "mpkg",         "scpt",        "scptd",       "applescript",
        "fileloc",     "inetloc",   "webloc",       "sh",          "bash",        "zsh",
        "csh",         "ksh",       "desktop",      "run",         "appimage",    "bin",
    };
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    std::string extension = ascii_lower(name.substr(dot + 1));
    if (extension.empty())
        return std::nullopt;
    if (std::find(std::begin(run_capable), std::end(run_capable), extension) == std::end(run_capable))
        return std::nullopt;
    return extension;
}

// Folders and archive names are settled before the question of running comes up, so neither ever
// leads to a prompt.
Activation decide_activation(const ActivatedEntry& entry, const ActivationInputs& inputs)
{
    using Kind = Activation::Kind;
    auto plain = [](Kind kind, bool view_only = false) {
        Activation a;
        a.kind = kind;
        a.view_only = view_only;
        return a;
    };
    if (entry.is_folder)
        return plain(Kind::EnterFolder);
    if (inputs.archive_name)
        return plain(Kind::BrowseArchive);
    // An entry that is not local never reaches the desktop and opens view-only. A local entry
    // opens inside without that restriction when running is not allowed.
    if (!inputs.running_allowed || !entry.local)
        return plain(Kind::OpenInside, !entry.local);

    std::optional<std::string> reason;
    // The extension is tried first and the execute bits only when it gives no reason, so the
    // prompt states one cause. Mode 0755 has bits in common with 0111 and counts as executable;
    // 0644 has none.
    if (auto extension = run_capable_extension(entry.name))
        reason = fmt::format("Its real file type is .{}, which the system runs as a program, script, installer or link.",
                             *extension);
    else if (entry.mode & 0111)
        reason = "It is marked as executable, so the system may run it as a program.";
    // A name warning forces the question even when confirm_run_programs is off; that setting
    // silences only the run reason.
    if (!inputs.name_warning && (!reason || !inputs.confirm_run_programs))
        return plain(Kind::HandToDesktop);

    Activation ask = plain(Kind::Ask);
    ask.title = reason ? "Run Program?" : "Open Suspicious File?";
    // The question shows safe_name, the display form, and not the raw entry name.
    ask.message = fmt::format("Open “{}” with the system?", inputs.safe_name);
    // A full stop is added here, so the warning has to arrive without one; the reasons above
    // already end in theirs.
    if (inputs.name_warning)
        ask.message += "\n" + *inputs.name_warning + ".";
    if (reason)
        ask.message += "\n" + *reason;
    // Turning the confirmation off would not stop a question raised by a name warning, so the
    // choice is offered only when there is no warning.
    ask.offer_dont_ask = !inputs.name_warning;
    return ask;
}

} // namespace app::operations
