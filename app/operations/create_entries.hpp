// The worker of Create Folder (F7) and Create File: makes the new local entries in the
// order typed, announcing each new path to the window first (the same exchange as
// before a removal, so language connections can prepare), and ends with one Finished
// naming the first entry to select. Runs on the operation's own thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "base/channel.hpp"
#include "core/cancel_flag.hpp"
#include "core/operations.hpp"

namespace app::operations {

enum class CreateWhat : std::uint8_t { Folders, Files };

struct CreationRequest {
    CreateWhat what { CreateWhat::Folders };
    std::vector<std::filesystem::path> entries;
    base::Sender<core::OperationEvent> events;
    core::CancelFlag cancel;
    std::chrono::milliseconds reply_limit { core::reply_wait_limit };
    bool ask_before_changes { true };
    // Called after the announcement of a path and after the end.
    std::function<void()> wake;
    // The folder the names were typed in. Missing ancestors of an entry below it are made,
    // never this folder or anything above it; when it is gone, nothing is made.
    std::optional<std::filesystem::path> shown {};
};

inline constexpr std::string_view shown_folder_missing = "Folder does not exist";

// Sends `Removed {path, items, false}` for every entry that did not exist before, then
// exactly one Finished: the first entry when all were handled, nothing when cancelled,
// the error ("Creating {path}" around the system's) when one stopped the work, or
// "Folder does not exist" when the shown folder is gone (then nothing is made).
void run_creation(CreationRequest request);

} // namespace app::operations
