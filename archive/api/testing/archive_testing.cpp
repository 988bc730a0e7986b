/*
 * Helpers that the backend tests share: they feed archives in as strings, drive a backend through
 * its interfaces and collect the results in ordinary containers. Failures travel in two ways:
 * functions returning a Result pass the error on for the test to inspect, while by_name and
 * run_peer record a test failure and still return what they have. A member read goes from
 * read_member through the reader's callback to read_all, which drains the stream in 4 KiB pieces.
 */
#include "archive/api/testing/archive_testing.hpp"

#include <cstring>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/testing/process.hpp"

namespace archive_api::testing {

base::Result<SecretText> ListUnlocker::unlock(std::string_view member, const Trial& trial)
{
    // Recorded once per call, before a password is tried, so a call that ends in cancellation
    // leaves its member here too.
    members.emplace_back(member);
    while (m_next < m_passwords.size()) {
        ++prompts;
        // The index moves on before the trial runs, so a rejected password, or one whose trial
        // returns an error, is not offered to later members. With "a" and "b" where "b" is
        // accepted, m_next goes 0, 1, 2 and back to 1; the next call starts at "b" and counts
        // another prompt.
        const std::string& candidate = m_passwords[m_next++];
        auto outcome = TRY(trial(candidate));
        if (outcome == TrialOutcome::Accepted) {
            --m_next; // the accepted one stays remembered
            return SecretText(candidate);
        }
    }
    return tl::unexpected(unlock_cancelled());
}

base::Result<std::size_t> StringReader::read(std::span<std::uint8_t> out)
{
    std::size_t n = std::min(out.size(), m_bytes.size() - m_at);
    std::memcpy(out.data(), m_bytes.data() + m_at, n);
    m_at += n;
    return n;
}

base::Result<std::string> read_all(Reader& reader)
{
    std::string out;
    std::uint8_t buffer[4096];
    for (;;) {
        auto n = TRY(reader.read(buffer));
        if (n == 0)
            return out;
        out.append(reinterpret_cast<char*>(buffer), n);
    }
}

base::Result<std::string> read_member(ArchiveReader& reader, std::string_view path, ArchiveUnlocker& unlocker)
{
    std::string out;
    TRY(reader.read_entry(path, unlocker, [&](Reader& stream) -> base::Result<void> {
        out = TRY(read_all(stream));
        return {};
    }));
    return out;
}

base::Result<std::vector<ArchiveEntry>> list(ArchiveReader& reader)
{
    std::vector<ArchiveEntry> out;
    TRY(reader.for_each_entry([&](const ArchiveEntry& e) -> base::Result<void> {
        out.push_back(e);
        return {};
    }));
    return out;
}

std::map<std::string, ArchiveEntry> by_name(ArchiveReader& reader)
{
    std::map<std::string, ArchiveEntry> out;
    // A failed listing yields an empty map, and of entries sharing a name the last one listed
    // stays.
    auto entries = list(reader);
    EXPECT_TRUE(entries.has_value());
    if (entries)
        for (auto& e : *entries)
            out[e.name] = e;
    return out;
}

std::string run_peer(const std::string& tool, const std::vector<std::string>& args, const std::filesystem::path& cwd)
{
    base::testing::ProcessOptions o;
    o.cwd = cwd;
    o.timeout = std::chrono::seconds(120);
    auto r = base::testing::run_process("/usr/bin/" + tool, args, o);
    EXPECT_EQ(r.exit_code, 0) << tool << ": " << r.err;
    return r.out;
}

ArchiveInputEntry file_entry(std::string path, std::string content, std::optional<std::uint32_t> mode)
{
    ArchiveInputEntry e;
    e.path = std::move(path);
    e.mode = mode;
    e.size = content.size();
    // The content is captured by value and each call builds a new StringReader, so the entry can
    // be consumed more than once, each time from the first byte.
    e.content = [content](const ContentConsumer& consumer) {
        StringReader r(content);
        return consumer(r);
    };
    return e;
}

ArchiveInputEntry folder_entry(std::string path)
{
    ArchiveInputEntry e;
    e.path = std::move(path);
    return e;
}

base::Result<std::string> create_bytes(const ArchiveBackend& backend, const std::vector<ArchiveInputEntry>& entries,
                                       const std::map<std::string, std::string>& options)
{
    OptionValues values;
    for (const auto& [k, v] : options)
        values.emplace(k, SecretText(v));
    MemoryWriter out;
    TRY(backend.create(entries, values, out));
    return out.take();
}

bool have_tool(const std::string& name)
{
    for (const char* dir : { "/usr/bin/", "/bin/", "/usr/local/bin/" })
        if (::access((std::string(dir) + name).c_str(), X_OK) == 0)
            return true;
    return false;
}

void exercise(const ArchiveBackend& backend, const std::string& bytes)
{
    NoUnlocker none;
    auto reader = backend.open(VirtualFile::from_bytes(bytes), none);
    if (!reader)
        return;
    auto entries = list(**reader);
    if (!entries)
        return;
    // Results are dropped on purpose: a member that fails to read must not keep the remaining ones
    // from being tried.
    for (const auto& e : *entries) {
        (void)read_member(**reader, e.name, none);
        (void)(*reader)->open_entry(e.name);
    }
}

} // namespace archive_api::testing
