// The folders the panes' folder tabs show are watched, the tabs behind others too: a file
// created, changed or removed there by another program (or by this one) lists the folder
// again within a moment, through the window's FolderChanged events, keeping the cursor and
// the marks on their names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>

namespace core {
class FileWatcher;
}

namespace app::window {

class Ostrel;

struct FolderWatches {
    // Made when a pane first shows a local folder.
    std::shared_ptr<core::FileWatcher> watcher;
    // Each folder tab of both panes and the local folder watched for it.
    std::map<std::uint64_t, std::filesystem::path> watched;
};

// Brings the watches in line with the folders the panes' folder tabs show now.
void sync_folder_watches(Ostrel& ostrel);

} // namespace app::window
