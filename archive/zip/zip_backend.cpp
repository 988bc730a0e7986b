/*
 * Connects the archive interfaces to the ZIP format code: listing, reading, slicing, creating and
 * rewriting archives. Opening parses the central directory once, and the resulting reader shares
 * that immutable directory while cloning the source for reads that may need a password. Encrypted
 * members go through an unlocker, which is handed a trial that opens the member with a candidate
 * password and sorts failures by the text of their last message. An edit does not touch the
 * source: it walks the old members in directory order, drops, replaces or copies them into a new
 * archive, then appends the additions that matched nothing and writes the directory last.
 */
#include "archive/zip/zip_backend.hpp"

#include <map>

#include "archive/zip/zip_format.hpp"

namespace extensions::zip {

using namespace archive_api;

namespace {

// Compares the text of the last message, so `open_member` must report a failed password check with
// exactly this constant and nothing appended after it.
bool is_wrong_password(const base::Error& e) { return e.messages().back() == wrong_password_message; }

// These prefixes mirror the messages of `InflateReader` and `CheckedReader` in zip_format.cpp.
// Rewording one there without changing it here would turn a wrong password into a hard error.
bool is_data_error(const base::Error& e)
{
    const std::string& m = e.messages().back();
    return m.rfind("ZIP entry data is", 0) == 0 || m.rfind("ZIP entry failed its CRC-32", 0) == 0
        || m.rfind("ZIP entry is larger", 0) == 0 || m.rfind("ZIP entry is shorter", 0) == 0;
}

// Traditional encryption checks a password by one byte, so about one wrong password in 256
// passes it: the trial also decodes the member (all of it up to 16 MiB, where the CRC then
// speaks; the first MiB beyond, where Deflate fails on wrongly decrypted bytes), and bytes
// that do not decode mean a wrong password, as `unzip` reads them.
constexpr std::uint64_t pkware_full_check = 16u << 20;
constexpr std::size_t pkware_prefix_check = 1u << 20;

// Reads and discards decoded bytes. Failures that speak of the data reject the candidate; other
// failures, such as a source that cannot be read, are passed on so that they are not mistaken for
// a wrong password.
base::Result<TrialOutcome> decodes_through(Reader& stream, std::uint64_t size)
{
    std::vector<std::uint8_t> buffer(65536);
    std::uint64_t seen = 0;
    // A 10 MiB member satisfies the first test throughout and is read to its end, where
    // `CheckedReader` compares size and CRC. A 20 MiB member stops once 1 MiB has been seen, after
    // 16 full buffers at the earliest.
    while (size <= pkware_full_check || seen < pkware_prefix_check) {
        auto n = stream.read(buffer);
        if (!n)
            return is_data_error(n.error()) ? base::Result<TrialOutcome>(TrialOutcome::Rejected) : tl::unexpected(n.error());
        if (*n == 0)
            break;
        seen += *n;
    }
    return TrialOutcome::Accepted;
}

// Trial that opens the member for decryption with a candidate.
Trial member_trial(const VirtualFile& source, const ZipMember& member)
{
    // The lambda holds references, so the source and the member must outlive the unlocking call it
    // is passed to.
    return [&source, &member](std::string_view candidate) -> base::Result<TrialOutcome> {
        auto opened = open_member(source, member, candidate);
        // An AES member is accepted as soon as `open_member` has matched its two-byte verifier;
        // the one-byte check of the traditional scheme needs the longer decoding trial.
        if (opened)
            return member.aes ? TrialOutcome::Accepted : decodes_through(**opened, member.size);
        if (is_wrong_password(opened.error()))
            return TrialOutcome::Rejected;
        return tl::unexpected(opened.error());
    };
}

// Strips trailing "/" characters.
std::string edit_key(std::string_view name)
{
    while (!name.empty() && name.back() == '/')
        name.remove_suffix(1);
    return std::string(name);
}

// `key` equals `prefix` or lies inside it, component by component.
bool within(std::string_view key, std::string_view prefix)
{
    // Trailing slashes go first, so "a/b/" and "a/b" select the same members. A prefix of nothing
    // but slashes becomes empty and matches nothing, rather than the whole archive.
    while (!prefix.empty() && prefix.back() == '/')
        prefix.remove_suffix(1);
    if (prefix.empty())
        return false;
    if (key.size() < prefix.size() || key.compare(0, prefix.size(), prefix) != 0)
        return false;
    // The character after the prefix must be a separator: "a/b" covers "a/b" and "a/b/c", but not
    // "a/bc", where the next character is "c".
    return key.size() == prefix.size() || key[prefix.size()] == '/';
}

// Overlays what the entry states on options taken by value. Permission bits replace the low nine
// bits and leave the file type alone; a time that DOS fields cannot hold leaves the earlier date
// and time in place.
MemberOptions options_from_entry(const ArchiveInputEntry& entry, MemberOptions o)
{
    if (entry.mode)
        o.mode = (o.mode & ~0777u) | (*entry.mode & 0777u);
    if (entry.modified)
        if (auto dos = unix_to_dos(entry.modified->seconds)) {
            o.dos_date = dos->first;
            o.dos_time = dos->second;
        }
    return o;
}

// Adds one input entry: a file with content, else a folder.
base::Result<void> add_entry(ZipWriter& writer, const ArchiveInputEntry& entry, MemberOptions o)
{
    auto path = TRY(check_member_path(entry.path));
    if (entry.content) {
        // Forces the regular-file type. Without a mode on the entry, the permissions already in
        // the options survive, which is how a replacement keeps those of the old member.
        o.mode = 0100000 | (entry.mode ? (*entry.mode & 0777u) : (o.mode & 0777u));
        o = options_from_entry(entry, o);
        // 4294967295 in a 32-bit size field marks a ZIP64 value, so sizes from there on need the
        // wide form. It has to be chosen before writing, because `add_file` reserves header space
        // for it.
        o.zip64 = entry.size > 4294967294ull;
        return entry.content([&](Reader& content) { return writer.add_file(path, o, content); });
    }
    MemberOptions d = o;
    d.mode = entry.mode ? (040000 | (*entry.mode & 0777u)) : 040755;
    d = options_from_entry(entry, d);
    d.mode = entry.mode ? (040000 | (*entry.mode & 0777u)) : 040755;
    // A folder carries no data, so there is nothing to encrypt even when the files beside it are.
    d.encryption = Encryption::None;
    if (path.empty() || (path.back() != '/' && path.back() != '\\'))
        path += '/';
    return writer.add_directory(path, d);
}

class ZipArchiveReader final : public ArchiveReader {
public:
    ZipArchiveReader(VirtualFile source, std::shared_ptr<const CentralDirectory> cd)
        : m_source(std::move(source))
        , m_cd(std::move(cd))
    {
    }

    std::string debug() const override { return "ZipReader { source: " + m_source.debug() + " }"; }

    base::Result<void> for_each_entry(const std::function<base::Result<void>(const ArchiveEntry&)>& callback) override
    {
        ArchiveEntry e; // one record for all, so its name keeps its buffer
        // Walks the positions of first occurrences, so a name recorded twice is reported once.
        for (std::size_t i : m_cd->listed) {
            const auto& m = m_cd->members[i];
            e.name = m.name;
            e.size = m.size;
            e.modified = dos_time_to_ms(m.dos_date, m.dos_time);
            e.is_dir = m.is_dir();
            e.is_symlink = m.is_symlink();
            if (auto mode = m.unix_mode(); mode && (*mode & 07777))
                e.mode = *mode & 07777;
            e.encrypted = m.encrypted();
            TRY(callback(e));
        }
        return {};
    }

    std::size_t entry_count_hint() const override { return m_cd->listed.size(); }

    // The pointer leads into the shared directory, which does not change after opening, so it
    // stays valid as long as this reader does.
    base::Result<const ZipMember*> find(std::string_view path) const
    {
        auto text = TRY(check_member_path(path));
        if (auto i = m_cd->index.find(m_cd->members, text))
            return &m_cd->members[*i];
        for (const auto& m : m_cd->members)
            if (m.name == text)
                return &m;
        return base::fail("ZIP entry is missing");
    }

    base::Result<void> read_entry(std::string_view path, ArchiveUnlocker& unlocker,
                                  const ContentConsumer& consumer) override
    {
        const ZipMember* m = TRY(find(path));
        if (m->is_dir() || m->is_symlink())
            return base::fail("ZIP entry is not a regular file");
        // The clone is a local that lives to the end of the call, as the trial given to the
        // unlocker refers to it.
        VirtualFile source = m_source.clone();
        if (!m->encrypted()) {
            auto stream = TRY(open_member(source, *m, std::nullopt));
            return consumer(*stream);
        }
        SecretText password = TRY(unlocker.unlock(path, member_trial(source, *m)));
        // The member is opened afresh, because the trial has already consumed its own stream.
        auto stream = TRY(open_member(source, *m, password.view()));
        return consumer(*stream);
    }

    base::Result<std::optional<VirtualFile>> open_entry(std::string_view path) override
    {
        const ZipMember* m = TRY(find(path));
        if (m->is_dir() || m->is_symlink())
            return base::fail("ZIP entry is not a readable regular file");
        // Only stored, unencrypted bytes appear in the source as they are. For the rest an empty
        // optional, not an error, says that no slice can be given.
        if (m->encrypted() || m->method != 0)
            return std::optional<VirtualFile>();
        if (m->compressed_size != m->size)
            return base::fail("Stored ZIP entry has inconsistent sizes");
        auto offset = member_data_offset(m_source, *m);
        if (!offset)
            return base::fail("Missing ZIP entry data offset");
        return std::optional<VirtualFile>(TRY(m_source.slice(*offset, m->size)));
    }

    base::Result<void> write(const ArchiveEdit& edit, ArchiveUnlocker& unlocker, SeekableWriter& output) override;

private:
    base::Result<SecretText> unlock_member(ArchiveUnlocker& unlocker, std::string_view key, const ZipMember& m,
                                           const VirtualFile& source)
    {
        return unlocker.unlock(key, member_trial(source, m));
    }

    VirtualFile m_source;
    std::shared_ptr<const CentralDirectory> m_cd;
};

// How a member's password is reused for a new member: its scheme and AES strength.
base::Result<MemberOptions> encryption_like(const VirtualFile& source, const ZipMember& m, MemberOptions o,
                                            const SecretText& password)
{
    if (m.method == 99 && m.aes) {
        // Salt lengths must agree with `aes_salt_length` in zip_format.cpp. For strength 3 the
        // smallest valid member takes 16 + 2 + 10 = 28 bytes: salt, verifier and authentication
        // code.
        std::size_t salt = m.aes->strength == 1 ? 8 : m.aes->strength == 2 ? 12 : 16;
        auto offset = TRY(member_data_offset(source, m));
        (void)offset;
        if (m.compressed_size < salt + 2 + 10)
            return base::fail("Compressed size of AES data is invalid");
        o.encryption = Encryption::Aes;
        o.aes_strength = m.aes->strength;
    } else {
        if (password.empty())
            return base::fail(std::string(wrong_password_message));
        o.encryption = Encryption::Pkware;
    }
    // Only the address is stored, so the caller must keep the password alive until the member has
    // been written.
    o.password = &password;
    return o;
}

// Rewrites the archive into `output`. Replacements take the position of the member they replace,
// and new entries follow in path order, since the map is sorted.
base::Result<void> ZipArchiveReader::write(const ArchiveEdit& edit, ArchiveUnlocker& unlocker, SeekableWriter& output)
{
    const auto& cd = *m_cd;
    // With duplicates, `listed` is shorter than `members`. An empty archive passes the offset test
    // when its directory starts at 0, as `first_local_offset` then holds the directory start.
    if (cd.first_local_offset != 0 || cd.listed.size() != cd.members.size())
        return base::fail("ZIPs with a prepended payload or duplicate entry names cannot be edited");
    std::map<std::string, const ArchiveInputEntry*> additions;
    for (const auto& a : edit.additions) {
        auto path = TRY(check_member_path(a.path));
        // When two additions name the same path, the later one wins.
        additions[path] = &a;
    }
    VirtualFile source = m_source.clone();
    ZipWriter writer(output);
    std::optional<std::size_t> first_encrypted;
    for (std::size_t i = 0; i < cd.members.size(); ++i) {
        const auto& m = cd.members[i];
        std::string key = edit_key(m.name);
        if (m.encrypted() && !first_encrypted)
            first_encrypted = i;
        bool removed = false;
        for (const auto& r : edit.removals)
            if (within(key, r))
                removed = true;
        if (removed) {
            // Dropping an encrypted member still requires its password; the result is used for
            // nothing else. An addition with the same path stays in the map and is written at the
            // end as a new member.
            if (m.encrypted())
                TRY(unlock_member(unlocker, key, m, source));
            continue;
        }
        auto it = additions.find(key);
        if (it != additions.end()) {
            const ArchiveInputEntry& a = *it->second;
            // What is left in the map after the loop is therefore exactly the set of additions
            // that replaced no member.
            additions.erase(it);
            if (m.is_dir() || m.is_symlink())
                return base::fail("Only regular ZIP files can be edited");
            MemberOptions o;
            // An AES member records 99 as its method and keeps the real one in its extra field.
            std::uint16_t method = (m.method == 99 && m.aes) ? m.aes->method : m.method;
            o.method = method;
            o.level = 6;
            if (method != 0 && method != 8)
                return base::fail("Unsupported ZIP compression method " + std::to_string(method) + " ("
                                  + method_name(method) + ")");
            o.mode = m.unix_mode().value_or(0100644);
            // A date that `dos_time_to_ms` cannot read yields 0 and is not carried over. The
            // second test keeps date value 33, which is 1980-01-01: year 0, month 1, day 1.
            if (dos_time_to_ms(m.dos_date, m.dos_time) != 0 || (m.dos_date == ((0 << 9) | (1 << 5) | 1))) {
                o.dos_date = m.dos_date;
                o.dos_time = m.dos_time;
            }
            std::optional<SecretText> password;
            if (m.encrypted()) {
                password = TRY(unlock_member(unlocker, a.path, m, source));
                o = TRY(encryption_like(source, m, o, *password));
            }
            ArchiveInputEntry copy = a;
            if (!copy.content) // a folder given for a file: still a file of no bytes
                return base::fail("Only regular ZIP files can be edited");
            TRY(add_entry(writer, copy, o));
            continue;
        }
        // Kept members are copied in their stored form, so encrypted ones need no password here.
        TRY(writer.copy_member(source, m));
    }
    MemberOptions fresh;
    std::optional<SecretText> password;
    bool any_file = false;
    for (const auto& [path, a] : additions)
        any_file = any_file || static_cast<bool>(a->content);
    // The password is asked for only when a file is to be added, since folders are written
    // unencrypted. New files then follow the scheme of the first encrypted member, even if that
    // member was removed.
    if (first_encrypted && any_file) {
        const auto& m = cd.members[*first_encrypted];
        password = TRY(unlock_member(unlocker, edit_key(m.name), m, source));
        fresh = TRY(encryption_like(source, m, fresh, *password));
    }
    for (const auto& [path, a] : additions)
        TRY(add_entry(writer, *a, fresh));
    return writer.finish(cd.comment);
}

class ZipFormat final : public ArchiveBackend {
public:
    std::string_view debug_name() const override { return "ZipFormat"; }
    const ArchiveReadDescriptor& read_descriptor() const override
    {
        static const ArchiveReadDescriptor d { "ostrel.zip", "ZIP Archives", std::string(program_version()), { "zip" },
                                               true };
        return d;
    }
    const ArchiveCreateDescriptor* create_descriptor() const override
    {
        static const ArchiveCreateDescriptor d {
            "ZIP",
            "zip",
            {
                { "compression", "Compression", ArchiveCreateOption::Kind::Choice,
                  { { "store", "Store", {} }, { "fast", "Fast", {} }, { "normal", "Normal", {} }, { "maximum", "Maximum", {} } },
                  "normal" },
                { "password", "Password (AES-256, optional)", ArchiveCreateOption::Kind::Secret, {}, "" },
            },
        };
        return &d;
    }
    // Reads the directory only; passwords are asked for later, member by member, so the unlocker
    // is not used here.
    base::Result<std::unique_ptr<ArchiveReader>> open(VirtualFile source, ArchiveUnlocker&) const override
    {
        auto cd = TRY(read_central_directory(source));
        return std::unique_ptr<ArchiveReader>(
            std::make_unique<ZipArchiveReader>(std::move(source), std::make_shared<const CentralDirectory>(std::move(cd))));
    }
    base::Result<void> create(const std::vector<ArchiveInputEntry>& entries, const OptionValues& options,
                              SeekableWriter& output) const override
    {
        MemberOptions o;
        // "store" changes the method, while the other three set a level and leave the method at
        // its default. A value outside these four is refused rather than replaced.
        if (auto it = options.find("compression"); it != options.end()) {
            auto v = it->second.view();
            if (v == "store")
                o.method = 0;
            else if (v == "fast")
                o.level = 1;
            else if (v == "normal")
                o.level = 6;
            else if (v == "maximum")
                o.level = 9;
            else
                return base::fail("Unknown ZIP compression setting");
        }
        const SecretText* password = nullptr;
        // An empty password means no encryption. The pointer refers into `options`, which outlives
        // the writer.
        if (auto it = options.find("password"); it != options.end() && !it->second.empty())
            password = &it->second;
        if (password) {
            o.encryption = Encryption::Aes;
            o.aes_strength = 3;
            o.password = password;
        }
        ZipWriter writer(output);
        for (const auto& e : entries)
            TRY(add_entry(writer, e, o));
        return writer.finish("");
    }
};

} // namespace

const ArchiveBackend& zip_backend()
{
    // Built on first use and shared by all callers, which works because the format object has no
    // state of its own.
    static const ZipFormat format;
    return format;
}

} // namespace extensions::zip
