// Shell integration: the startup files that make bash and zsh report each command (its
// text, then its exit status and working folder) with OSC 633 sequences carrying a key of
// the terminal's own, and the scan that picks those sequences out of the shell's output
// and queues them, with the running command's output, as events for extension hosts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace app::terminal {

inline constexpr std::size_t pending_sequence_limit = 65536;
inline constexpr std::uint64_t captured_output_limit = 4194304;

// ESC "]633;Ostrel;" key ";".
std::string integration_marker(std::string_view key);

struct ShellIntegrationState {
    std::string marker {}; // empty: the terminal has no integration
    std::string pending {};
    std::vector<nlohmann::json> events {};
    std::optional<std::string> cwd {};
    std::uint64_t captured { 0 };
    bool running { false };
};

// Appends `bytes` to the pending output and classifies as much of it as can be told.
void scan_integration(ShellIntegrationState& state, std::string_view bytes);

// What a host sync takes: every queued event; the output count starts again.
struct HostSync {
    std::vector<nlohmann::json> events {};
    std::optional<std::string> cwd {};
};
HostSync take_integration_events(ShellIntegrationState& state);

// A signed 32-bit decimal ("+"/"-" and digits only), else none.
std::optional<std::int32_t> parse_exit_status(std::string_view text);

// The startup files, with the key in place.
std::string bash_startup_script(std::string_view key);
// One of ".zshenv", ".zprofile", ".zshrc", ".zlogin".
std::string zsh_startup_script(std::string_view file_name, std::string_view key);

// A private folder (mode 0700) in the system temporary folder, removed with this object.
class PrivateFolder {
public:
    static base::Result<PrivateFolder> create();
    PrivateFolder(PrivateFolder&& other) noexcept : m_path(std::exchange(other.m_path, {})) { }
    PrivateFolder& operator=(PrivateFolder&& other) noexcept
    {
        std::swap(m_path, other.m_path);
        return *this;
    }
    ~PrivateFolder();
    const std::filesystem::path& path() const { return m_path; }

private:
    explicit PrivateFolder(std::filesystem::path path) : m_path(std::move(path)) { }
    std::filesystem::path m_path {};
};

} // namespace app::terminal
