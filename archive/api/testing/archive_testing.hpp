// Test helpers for the archive backends: an unlocker answering from a list of passwords,
// readers over strings, whole-member reads, and the peer tools.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/api/backend.hpp"

namespace archive_api::testing {

// Answers `unlock` with the given passwords in turn; fails with UnlockCancelled when they
// run out. Counts the prompts.
class ListUnlocker final : public ArchiveUnlocker {
public:
    explicit ListUnlocker(std::vector<std::string> passwords = {})
        : m_passwords(std::move(passwords))
    {
    }
    base::Result<void> check_cancelled() override { return {}; }
    base::Result<SecretText> unlock(std::string_view member, const Trial& trial) override;
    int prompts { 0 };
    std::vector<std::string> members;

private:
    std::vector<std::string> m_passwords;
    std::size_t m_next { 0 };
};

class StringReader final : public Reader {
public:
    explicit StringReader(std::string bytes)
        : m_bytes(std::move(bytes))
    {
    }
    base::Result<std::size_t> read(std::span<std::uint8_t> out) override;

private:
    std::string m_bytes;
    std::size_t m_at { 0 };
};

base::Result<std::string> read_all(Reader& reader);
base::Result<std::string> read_member(ArchiveReader& reader, std::string_view path, ArchiveUnlocker& unlocker);
base::Result<std::vector<ArchiveEntry>> list(ArchiveReader& reader);
// The listing by name; a failed listing fails the test.
std::map<std::string, ArchiveEntry> by_name(ArchiveReader& reader);

// Runs a peer tool from /usr/bin (two minutes at most) and expects it to succeed; returns
// what it printed.
std::string run_peer(const std::string& tool, const std::vector<std::string>& args, const std::filesystem::path& cwd = {});

ArchiveInputEntry file_entry(std::string path, std::string content, std::optional<std::uint32_t> mode = {});
ArchiveInputEntry folder_entry(std::string path);

// Creates an archive in memory.
base::Result<std::string> create_bytes(const ArchiveBackend& backend, const std::vector<ArchiveInputEntry>& entries,
                                       const std::map<std::string, std::string>& options = {});

// Whether a peer tool is installed; tests that need it skip otherwise.
bool have_tool(const std::string& name);

// Opens, lists and reads every member of `bytes`; used by the truncation and mutation runs
// to show that hostile input ends in an error, never a crash or a hang.
void exercise(const ArchiveBackend& backend, const std::string& bytes);

} // namespace archive_api::testing
