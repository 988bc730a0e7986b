// Which windows of the profile this process has open. Two processes on one profile must
// never restore the same saved window: each would save over the other's drafts. A claim is
// an open-file-description lock on the byte at the window id's offset of one lock file
// beside the state database, so it ends with the process however it ends, and a process
// that cannot take it leaves the window to its owner.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>

#include "base/io.hpp"

namespace app::state {

class WindowClaims {
public:
    // Without a lock file (it could not be made) every claim is granted: nothing can be
    // told apart then, and a window must still open.
    explicit WindowClaims(const std::filesystem::path& lock_file);
    WindowClaims() = default;

    // True when this process now holds the window (or held it already); false when
    // another process does.
    bool claim(std::uint64_t window);
    void release(std::uint64_t window);
    bool holds(std::uint64_t window) const { return m_held.contains(window); }

private:
    base::Fd m_file;
    std::set<std::uint64_t> m_held;
};

// The lock file of the profile whose settings file is `settings_path`.
std::filesystem::path window_claims_path(const std::filesystem::path& settings_path);

} // namespace app::state
