// What the checker may ask of a file system, and the two answers this program gives: the
// read-only view of the host's tree (`ArchiveFileSystem`, one exchange with the host per
// question, no cache) and the checker's standard library declarations (`BuiltinLibrary`),
// which are answered from the checker's own folder and never reach the host.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "typescript-server/host_bridge.hpp"

namespace typescript_server {

struct Entries {
    std::vector<std::string> files;
    std::vector<std::string> directories;
    bool operator==(const Entries&) const = default;
};

struct FileInfo {
    std::string name;
    std::uint64_t size { 0 };
    std::uint32_t mode { 0 };
    bool operator==(const FileInfo&) const = default;
};

inline constexpr std::uint32_t directory_mode = 0x80000000u;

class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual bool case_sensitive() const { return true; }
    virtual bool file_exists(const std::string& path) = 0;
    virtual bool directory_exists(const std::string& path) = 0;
    virtual Entries get_accessible_entries(const std::string& path) = 0;
    virtual std::optional<std::string> read_file(const std::string& path) = 0;
    virtual std::optional<FileInfo> stat(const std::string& path) = 0;
    virtual std::string realpath(const std::string& path) = 0;
    virtual base::Result<void> write_file(const std::string& path, const std::string& text) = 0;
    virtual base::Result<void> append_file(const std::string& path, const std::string& text) = 0;
    virtual base::Result<void> remove(const std::string& path) = 0;
    virtual base::Result<void> change_times(const std::string& path) = 0;
    // Whether the checker reads this file itself, from where it lies: a declaration that
    // ships in its own folder. Every other file is read as the tree answers.
    virtual bool checker_reads(const std::string&) { return false; }
    // The folder of the declarations the checker reads itself, when this tree has one.
    virtual std::optional<std::string> library_folder() const { return std::nullopt; }
    // The tree changed under the answers given so far: whatever was kept of them goes.
    virtual void forget_answers() {}
    // How many questions so far went without an answer (none came in time, an error reply,
    // the bridge stopped): what was read then stands for a failure, not for the tree.
    virtual std::uint64_t unanswered() const { return 0; }
    // Several questions (the operations the host answers) at once, answered in order as
    // `answer_value` shapes them; none for one that got no answer. A tree that asks
    // elsewhere sends them all before it waits for the first answer.
    virtual std::vector<std::optional<Json>> answer_all(const std::vector<ArchiveQuestion>& questions);
};

// The value of an answer to `operation` as the checker takes it: a text or null, true or
// false, {"files", "directories"} of strings. Anything else counts as nothing there.
Json answer_value(std::string_view operation, const Json& answer);

// The host's tree, read-only.
class ArchiveFileSystem final : public FileSystem {
public:
    explicit ArchiveFileSystem(HostBridge& bridge)
        : m_bridge(bridge)
    {
    }

    bool file_exists(const std::string& path) override;
    bool directory_exists(const std::string& path) override;
    Entries get_accessible_entries(const std::string& path) override;
    std::optional<std::string> read_file(const std::string& path) override;
    // A directory when the host says so (asked first), else a file, else none.
    std::optional<FileInfo> stat(const std::string& path) override;
    std::string realpath(const std::string& path) override { return path; }
    base::Result<void> write_file(const std::string&, const std::string&) override;
    base::Result<void> append_file(const std::string&, const std::string&) override;
    base::Result<void> remove(const std::string&) override;
    base::Result<void> change_times(const std::string&) override;
    std::uint64_t unanswered() const override { return m_unanswered; }
    std::vector<std::optional<Json>> answer_all(const std::vector<ArchiveQuestion>& questions) override;

private:
    Json ask(std::string_view operation, const std::string& path);

    HostBridge& m_bridge;
    std::atomic<std::uint64_t> m_unanswered { 0 };
};

// The standard library declarations that ship with the checker, in its folder.
class BuiltinLibrary {
public:
    explicit BuiltinLibrary(std::filesystem::path folder)
        : m_folder(std::move(folder))
    {
    }

    // The folder as the checker names it.
    std::string location() const { return m_folder.string(); }
    // The declaration file names, in ascending byte order.
    base::Result<std::vector<std::string>> list() const;
    // One declaration's text; none when there is no such file. The declarations ship with
    // the program and never change while it runs: each is read from the folder once and
    // kept for the life of the process.
    base::Result<std::optional<std::string>> read(std::string_view name) const;
    // Whether the folder holds the declaration `name`. The names are listed once and kept
    // for the life of the process (a listing that failed is not kept).
    bool has(std::string_view name) const;
    // The file name when `path` names a declaration of this folder ("lib….d.ts"), so the
    // question is answered here and never goes to the tree the checker otherwise reads.
    std::optional<std::string> declaration_of(std::string_view path) const;

private:
    std::filesystem::path m_folder;
    mutable std::mutex m_mutex;
    base::Result<const std::optional<std::string>*> kept(std::string_view name) const;
    mutable std::map<std::string, std::optional<std::string>, std::less<>> m_texts;
    mutable std::optional<std::set<std::string, std::less<>>> m_names;
};

// Puts the built-in library in front of another file system: paths under the library's
// folder are answered from the declarations, every other path passes unchanged.
class LibraryFileSystem final : public FileSystem {
public:
    LibraryFileSystem(const BuiltinLibrary& library, FileSystem& inner)
        : m_library(library)
        , m_inner(inner)
    {
    }

    bool file_exists(const std::string& path) override;
    bool directory_exists(const std::string& path) override;
    Entries get_accessible_entries(const std::string& path) override;
    std::optional<std::string> read_file(const std::string& path) override;
    std::optional<FileInfo> stat(const std::string& path) override;
    std::string realpath(const std::string& path) override;
    base::Result<void> write_file(const std::string& path, const std::string& text) override;
    base::Result<void> append_file(const std::string& path, const std::string& text) override;
    base::Result<void> remove(const std::string& path) override;
    base::Result<void> change_times(const std::string& path) override;
    bool checker_reads(const std::string& path) override;
    std::optional<std::string> library_folder() const override { return m_library.location(); }
    std::uint64_t unanswered() const override { return m_inner.unanswered(); }
    std::vector<std::optional<Json>> answer_all(const std::vector<ArchiveQuestion>& questions) override;

private:
    bool in_library(std::string_view path) const;

    const BuiltinLibrary& m_library;
    FileSystem& m_inner;
};

} // namespace typescript_server
