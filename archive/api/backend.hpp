// The contract between the program's archive features and the four archive backends
// (ISO 9660, ZIP, 7z, TAR): the backend object and its descriptors, the reader an opened
// archive is, the entry records, the output streams, the unlock interface through which a
// backend asks for a password, and the two marker errors callers test for.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/api/secret.hpp"
#include "archive/api/virtual_file.hpp"
#include "base/result.hpp"

namespace archive_api {

// The program's own version text, which every backend reports as its version.
std::string_view program_version();

struct ArchiveReadDescriptor {
    std::string id {};
    std::string label {};
    std::string version {};
    std::vector<std::string> extensions {}; // without the leading dot, matched ignoring ASCII case
    bool writable { false };
};

struct ArchiveCreateChoice {
    std::string value {};
    std::string label {};
    std::optional<std::string> extension {};
};

struct ArchiveCreateOption {
    enum class Kind { Choice, Secret };
    std::string key {};
    std::string label {};
    Kind kind { Kind::Choice };
    std::vector<ArchiveCreateChoice> choices {};
    std::string default_value {};
};

struct ArchiveCreateDescriptor {
    std::string display {};
    std::string extension {};
    std::vector<ArchiveCreateOption> options {};
};

// Option key → chosen value or typed secret. A missing key takes the option's default.
using OptionValues = std::map<std::string, SecretText, std::less<>>;

// One member as a backend lists it.
struct ArchiveEntry {
    std::string name {}; // "/"-separated as stored; a folder may keep its trailing "/"
    std::uint64_t size { 0 };
    double modified { 0 }; // ms since 1970, 0 when unknown
    bool is_dir { false };
    bool is_symlink { false };
    bool encrypted { false };
    std::optional<std::uint32_t> mode {}; // permission bits (0o7777) when the archive records them
};

struct Timestamp {
    std::int64_t seconds { 0 };
    std::uint32_t nanoseconds { 0 };
};

// Calls the consumer once with a stream of an entry's bytes and returns its result.
using ContentConsumer = std::function<base::Result<void>(Reader&)>;
using ContentProvider = std::function<base::Result<void>(const ContentConsumer&)>;

// One entry to write; `content` is absent for a folder and may be called again.
struct ArchiveInputEntry {
    std::string path {};
    std::optional<std::uint32_t> mode {};
    std::optional<Timestamp> modified {};
    std::uint64_t size { 0 };
    ContentProvider content;
};

struct ArchiveEdit {
    std::vector<std::string> removals {};
    std::vector<ArchiveInputEntry> additions {};
};

class Writer {
public:
    virtual ~Writer() = default;
    virtual base::Result<void> write(std::span<const std::uint8_t> bytes) = 0;
};

class SeekableWriter : public Writer {
public:
    virtual base::Result<std::uint64_t> position() = 0;
    virtual base::Result<void> seek_to(std::uint64_t offset) = 0;
};

enum class TrialOutcome { Accepted, Rejected };
using Trial = std::function<base::Result<TrialOutcome>(std::string_view password)>;

// What a backend is given to ask for a password; the unlock service implements it.
class ArchiveUnlocker {
public:
    virtual ~ArchiveUnlocker() = default;
    // Nothing, or the UnlockCancelled error once the operation was cancelled.
    virtual base::Result<void> check_cancelled() = 0;
    // The accepted password. `member` is empty when the archive as a whole needs it.
    virtual base::Result<SecretText> unlock(std::string_view member, const Trial& trial) = 0;
};

// An unlocker with nothing to ask: never cancelled, every password request fails with
// UnlockRequired. For callers without a window.
class NoUnlocker final : public ArchiveUnlocker {
public:
    base::Result<void> check_cancelled() override { return {}; }
    base::Result<SecretText> unlock(std::string_view, const Trial&) override;
};

// Marker errors, told apart by kind: the marker is the innermost message of the chain,
// which context added on the way out never replaces.
inline constexpr std::string_view unlock_required_message = "Archive password required";
inline constexpr std::string_view unlock_cancelled_message = "Archive unlock cancelled";
base::Error unlock_required();
base::Error unlock_cancelled();
bool is_unlock_required(const base::Error& error);
bool is_unlock_cancelled(const base::Error& error);

// The member path given as bytes, as text: "Invalid archive member path" when not UTF-8.
base::Result<std::string> check_member_path(std::string_view bytes);

// An opened archive.
class ArchiveReader {
public:
    virtual ~ArchiveReader() = default;
    virtual std::string debug() const = 0;
    virtual base::Result<void> for_each_entry(const std::function<base::Result<void>(const ArchiveEntry&)>& callback) = 0;
    virtual base::Result<void> read_entry(std::string_view path, ArchiveUnlocker& unlocker,
                                          const ContentConsumer& consumer)
        = 0;
    // The member's bytes as a window of the reader's source when stored plainly.
    virtual base::Result<std::optional<VirtualFile>> open_entry(std::string_view path) = 0;
    virtual base::Result<void> write(const ArchiveEdit& edit, ArchiveUnlocker& unlocker, SeekableWriter& output);
    // A key by which reading members in ascending order is cheapest (a TAR stream's entry
    // ordinal); none when the order does not matter.
    virtual std::optional<std::uint64_t> read_order(std::string_view) const { return std::nullopt; }
    // Whether reading this member decodes nothing that another member's read goes through
    // (a compression block of its own) and needs no password: such a read may run on another
    // thread at the same time as any other read of this reader.
    virtual bool reads_alone(std::string_view) const { return false; }
    // Whether this member lies in a compression block that other members share and needs no
    // password: reads of such a block, one at a time in read order, each go on where the one
    // before stopped, and may run on another thread at the same time as open_entry calls and
    // the reads of members that read alone.
    virtual bool reads_in_turn(std::string_view) const { return false; }
    // Entries the archive holds that the walk leaves out because their names cannot be
    // offered (not UTF-8) or their kind cannot be read (PAX sparse files): counted with
    // the unsafe names, never dropped silently.
    virtual std::uint64_t left_out() const { return 0; }
    // How many entries the walk gives, when the reader knows it before walking (0 when not):
    // room for them is made at once instead of growing as they come.
    virtual std::size_t entry_count_hint() const { return 0; }
};

// A regular member whose content the opening pass of an archive is reading anyway.
struct PassingMember {
    std::string_view path; // as the reader's entries name it
    std::uint64_t size { 0 };
    std::optional<std::uint32_t> mode;
    double modified { 0 }; // ms since 1970, 0 when none is recorded
};
// May read the member's content (all of it, part or none); what it took is whole and
// checked only once the opening succeeded.
using MemberTaker = std::function<base::Result<void>(const PassingMember&, Reader& content)>;

// A stateless format object.
class ArchiveBackend {
public:
    virtual ~ArchiveBackend() = default;
    virtual std::string_view debug_name() const = 0;
    virtual const ArchiveReadDescriptor& read_descriptor() const = 0;
    virtual base::Result<std::unique_ptr<ArchiveReader>> open(VirtualFile source, ArchiveUnlocker& unlocker) const = 0;
    // Opens like `open`; a format whose opening decodes every member's data (a compressed
    // TAR stream) hands each regular member to `take` as it passes, so that a caller who
    // wants it does not decode the stream a second time.
    virtual base::Result<std::unique_ptr<ArchiveReader>> open_taking(VirtualFile source, ArchiveUnlocker& unlocker,
                                                                     const MemberTaker&) const
    {
        return open(std::move(source), unlocker);
    }
    virtual const ArchiveCreateDescriptor* create_descriptor() const { return nullptr; }
    virtual base::Result<void> create(const std::vector<ArchiveInputEntry>& entries, const OptionValues& options,
                                      SeekableWriter& output) const;
};

// A seekable writer over a descriptor the caller owns (a temporary file).
class FdWriter final : public SeekableWriter {
public:
    explicit FdWriter(int fd)
        : m_fd(fd)
    {
    }
    base::Result<void> write(std::span<const std::uint8_t> bytes) override;
    base::Result<std::uint64_t> position() override { return m_position; }
    base::Result<void> seek_to(std::uint64_t offset) override;

private:
    int m_fd;
    std::uint64_t m_position { 0 };
};

// A growable in-memory output that refuses to pass `limit` bytes with `limit_message`.
class MemoryWriter final : public SeekableWriter {
public:
    explicit MemoryWriter(std::uint64_t limit = UINT64_MAX, std::string limit_message = "Archive output is too large")
        : m_limit(limit)
        , m_limit_message(std::move(limit_message))
    {
    }
    base::Result<void> write(std::span<const std::uint8_t> bytes) override;
    base::Result<std::uint64_t> position() override { return m_position; }
    base::Result<void> seek_to(std::uint64_t offset) override;
    const std::string& bytes() const { return m_bytes; }
    std::string take() { return std::move(m_bytes); }

private:
    std::uint64_t m_limit {};
    std::string m_limit_message {};
    std::string m_bytes {};
    std::uint64_t m_position { 0 };
};

// Byte helpers shared by the backends.
inline std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
        | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t le64(const std::uint8_t* p)
{
    return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}
inline void put16(std::string& out, std::uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}
inline void put32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
inline void put64(std::string& out, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
inline std::span<const std::uint8_t> as_bytes(std::string_view s)
{
    return { reinterpret_cast<const std::uint8_t*>(s.data()), s.size() };
}

// Reads a stream to its end, discarding the bytes.
base::Result<std::uint64_t> drain(Reader& reader);

} // namespace archive_api
