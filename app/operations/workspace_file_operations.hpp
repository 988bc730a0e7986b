// The file operations of a workspace edit (create, rename, delete), applied in order so that
// every one can be taken back: nothing the user had is removed until the whole edit has
// succeeded. A file that an operation replaces or deletes is first renamed aside, beside
// itself; `commit` then removes what was set aside, and `roll_back` (or dropping the record
// without committing) undoes every applied operation in reverse order.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace app::operations {

struct FileOperation {
    enum class Kind { Create, Rename, Delete };
    Kind kind { Kind::Create };
    std::filesystem::path path;
    std::optional<std::filesystem::path> target;  // rename only
    std::optional<std::string> contents;          // create only; none is an empty file
    bool overwrite { false };
    bool ignore_if_exists { false };
    bool ignore_if_not_exists { false };
    bool recursive { false };
};

class AppliedFileOperations {
public:
    AppliedFileOperations() = default;
    AppliedFileOperations(AppliedFileOperations&& other) noexcept;
    AppliedFileOperations& operator=(AppliedFileOperations&& other) noexcept;
    AppliedFileOperations(const AppliedFileOperations&) = delete;
    AppliedFileOperations& operator=(const AppliedFileOperations&) = delete;
    ~AppliedFileOperations();

    // Removes what the operations set aside; the edit stands.
    void commit();
    // Undoes every applied operation, the last first.
    void roll_back();

    // One applied operation and how to take it back.
    struct Step {
        FileOperation::Kind kind;
        std::filesystem::path path;                 // what the operation made or removed
        std::optional<std::filesystem::path> moved; // rename: where the file went
        std::optional<std::filesystem::path> aside; // what stood there before, renamed aside
    };
    std::vector<Step> steps;

private:
    bool m_done { false };
};

// Applies `operations` in order, each path (and rename target) inside one of `folders` and
// never a folder itself; the first failure takes back what was applied and is returned.
base::Result<AppliedFileOperations> apply_file_operations(const std::vector<FileOperation>& operations,
                                                          const std::vector<std::filesystem::path>& folders);

} // namespace app::operations
