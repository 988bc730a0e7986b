// "Calculate Folder Size" in the window: `view` on a folder starts one size job (a thread of
// its own; a job for another folder is cancelled and forgotten, the same folder again does
// nothing), its progress and result come back as app events handled in the frame, and the
// file panel shows "Scanning… · {bytes}" while it runs, then the size, with "~" when the
// count was cut short or the tree changed since.
#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "app/archives/folder_size.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/panels/listing.hpp"
#include "gui/forward.hpp"

namespace app::window {

class Ostrel;

struct FolderSize {
    std::uint64_t size { 0 };
    bool incomplete { false };
};

struct FolderSizes {
    struct Job {
        panels::PanelLocation location;
        core::CancelFlag cancel;
        std::uint64_t id { 0 };
        std::uint64_t counted { 0 };
    };
    std::optional<Job> job;
    std::unordered_map<panels::PanelLocation, FolderSize> cache;
    // The watches of finished counts by job id: a change below one marks its size incomplete.
    struct Watched {
        panels::PanelLocation location;
        std::shared_ptr<archives::FolderWatch> watch;
    };
    std::unordered_map<std::uint64_t, Watched> watched;
    std::uint64_t next_id { 1 };
};

// FolderSizeScanned: one progress, result or change report of a size job.
struct FolderSizeScanned {
    archives::FolderSizeEvent event;
};

// Starts counting `location` (nothing when that folder is being counted already).
void start_folder_size(Ostrel& ostrel, const panels::PanelLocation& location, gui::Window& window);
// Cancels the running count; what was counted stays as an incomplete size.
bool cancel_folder_size(FolderSizes& sizes);
// Applies what a job sent; reports of a job that was replaced are dropped. True when something
// shown changed.
bool apply_folder_size_event(FolderSizes& sizes, archives::FolderSizeEvent event);
void handle_folder_size_scanned(Ostrel& ostrel, std::any payload, gui::Window& window, gui::Context<Ostrel>& cx);
// `view` on a folder (not the parent entry) counts its size; on anything else the earlier
// handler runs.
void fill_folder_size_entry_points(commands::EntryPoints& entries);
// The size text of a folder entry, or none when it was never counted.
std::optional<std::string> folder_size_text(const FolderSizes& sizes, const panels::FolderEntry& entry);

} // namespace app::window
