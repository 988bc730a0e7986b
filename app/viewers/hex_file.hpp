// The file behind a hex view and its in-place save: the identity and fingerprint of an
// open local file (so a save proves it writes into the file that was opened, unchanged),
// the test that tells binary data from text, how a viewed or edited file opens (raw bytes,
// a picture, or text), and the save of byte edits that never truncates or extends a file
// and puts the old bytes back when a write fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/archives/opened.hpp"
#include "app/settings/model.hpp"
#include "archive/api/virtual_file.hpp"
#include "base/io.hpp"
#include "base/result.hpp"
#include "core/file_state.hpp"

namespace app::viewers {

// An open local file as seen when it was opened: device and inode of a duplicate of its
// descriptor, which stays open as long as this lives (so the inode cannot be reused by
// another file meanwhile), and its fingerprint.
struct SavedFileState {
    std::uint64_t device { 0 };
    std::uint64_t inode { 0 };
    std::shared_ptr<base::Fd> handle;
    core::FileFingerprint fingerprint;
};

base::Result<SavedFileState> file_fingerprint_of_descriptor(int fd);
base::Result<SavedFileState> file_fingerprint_at_path(const std::filesystem::path& path);
// Same fingerprint, same device and inode.
bool saved_file_state_eq(const SavedFileState& a, const SavedFileState& b);

// A byte edit: the byte on disk and the one to write.
struct HexEdit {
    std::uint8_t file_byte { 0 };
    std::uint8_t new_byte { 0 };
    bool operator==(const HexEdit&) const = default;
};

// Offset → edit, ascending; only offsets whose new byte differs from the file's.
using HexOverlay = std::map<std::uint64_t, HexEdit>;

// Consecutive edited offsets.
struct EditRun {
    std::uint64_t start { 0 };
    std::string old_bytes;
    std::string new_bytes;
    bool operator==(const EditRun&) const = default;
};
std::vector<EditRun> group_edit_runs(const HexOverlay& edits);

// Writes the edits into the file at `path` in place, under an exclusive advisory lock,
// after proving that the file is the one `opened` names and unchanged, and that every
// run's bytes on disk are still the old ones. Gives the state of the file as saved.
base::Result<SavedFileState> save_hex_edits(const std::filesystem::path& path, const SavedFileState& opened,
                                            const HexOverlay& edits);

// A sample of a file is binary when it holds a zero byte, or is not UTF-8 where a
// sequence cut off by the end of a partial sample does not count.
bool is_binary_sample(std::string_view sample, bool complete);

// How the viewer should show a file (the value a viewer tab and the setting hold): auto,
// text, hex, dump, media, extension, archive.
using Presentation = settings::viewer_presentation::Presentation;

// What opening a file for viewing (F3) or editing (F4) gives.
struct OpenedBinary {
    archive_api::VirtualFile source;
    std::optional<SavedFileState> state; // local files only: only these can be saved
};
struct OpenedImage {
    std::string bytes;
};
struct OpenedText {
    std::string text; // decoded, UTF-8
    std::string encoding { "utf8" }; // the encoding's id ("utf8", "utf16le", …)
    bool bom { false };
    bool lenient { false }; // the user asked for text: invalid UTF-8 is replaced
    std::string digest; // SHA-256 of the raw bytes, hexadecimal
};
using OpenedFile = std::variant<OpenedBinary, OpenedImage, OpenedText>;

// Decides how `location` opens. Local files are opened, not read whole, unless they are
// text of at most 16 MiB; a large file reads at most three 64 KiB samples.
base::Result<OpenedFile> open_for_editing(const panels::PanelLocation& location, bool viewer, Presentation requested,
                                          const archives::FileSystemContext& context,
                                          std::optional<std::string> encoding = std::nullopt);

} // namespace app::viewers
