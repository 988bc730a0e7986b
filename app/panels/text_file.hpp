// Text files of the editor: content hashes, the in-place save of a local text file under
// the process-wide save lock and an advisory file lock with a lost-update check, and the
// background pass that notices when a document's file changed on disk. Callers decode
// and encode with `encoding`; every text here is at most 16 MiB of bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/panels/encoding.hpp"
#include "app/panels/model.hpp"
#include "base/channel.hpp"
#include "base/content_hash.hpp"
#include "base/result.hpp"
#include "core/file_state.hpp"

namespace app::panels {

inline constexpr std::uint64_t text_limit_bytes = 16 * 1024 * 1024;

using base::content_hash;
using base::ContentHash;

using core::FileFingerprint;

base::Result<FileFingerprint> file_fingerprint_of_descriptor(int fd);

// What is known of a file at one moment.
struct FileState {
    struct Absent {
        bool operator==(const Absent&) const = default;
    };
    struct StatError {
        int kind { 0 }; // the errno value
        bool operator==(const StatError&) const = default;
    };
    struct Recorded {
        std::uint64_t device { 0 };
        std::uint64_t inode { 0 };
        FileFingerprint fingerprint;
        bool operator==(const Recorded&) const = default;
    };
    std::variant<Absent, StatError, Recorded> value;
    bool operator==(const FileState&) const = default;
};

FileState file_state_at_path(const std::filesystem::path& path);
inline bool file_state_eq(const FileState& a, const FileState& b) { return a == b; }

// The conflict of a save: the file vanished, appeared or changed since it was read.
struct ExternalChange {
    std::optional<ContentHash> current; // none when the file no longer exists
    static constexpr std::string_view message = "The file changed on disk. Your edits are still open.";
};

struct SaveError {
    base::Error error;
    std::optional<ExternalChange> external_change;
};

using SaveResult = tl::expected<void, SaveError>;

// Saves `bytes` over the file at `path` in place (same inode, permissions and links),
// but only when its content still hashes to `expected`; with `expected` absent, creates
// the file and fails when one appeared meanwhile. One save runs at a time per process.
SaveResult save_text_file_locked(const std::filesystem::path& path, const std::optional<ContentHash>& expected,
                                 std::string_view bytes);

struct LoadedText {
    std::string text;
    TextEncoding encoding;
    ContentHash digest; // of the bytes read, for the next save's lost-update check
    FileState state;    // taken before reading, for the on-disk check
};

// Reads a local text file of at most 16 MiB ("The file exceeds the 16 MiB text limit");
// a byte-order mark picks the encoding, else `fallback` applies.
base::Result<LoadedText> load_text_file(const std::filesystem::path& path, const TextEncoding& fallback);

// The snapshot of one open document handed to the background check.
struct DocumentCheck {
    PanelLocation location;
    FileState state;
    std::uint64_t document { 0 };
    ContentHash digest;
    bool read_only { false };
    bool lossy_utf8 { false };
    TextEncoding encoding;
};

struct DocumentCheckResult {
    struct Unchanged { };
    struct Reloaded {
        std::string text;
        ContentHash hash;
        bool appended { false };
    };
    struct Failed {
        base::Error error;
    };

    std::uint64_t document { 0 };
    ContentHash digest; // the digest that was checked
    FileState state;    // taken just before reading
    std::variant<Unchanged, Reloaded, Failed> outcome;
};

// Reads a file inside an archive through the archive layer's bounded reader.
using ArchiveFileReader = std::function<base::Result<std::string>(const PanelLocation& location)>;

// One pass of the check; sends a result only for documents whose file changed, and never
// for a file that changed again while it was read.
void check_documents_on_disk(const std::vector<DocumentCheck>& checks, const base::Sender<DocumentCheckResult>& sender,
                             const ArchiveFileReader& read_archive_file = {});

} // namespace app::panels
