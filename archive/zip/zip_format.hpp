// The ZIP container: the central directory (EOCD and ZIP64, CP437 and UTF-8 names, the
// DOS-time rules, overlap checks), member streams (stored and Deflate through zlib,
// traditional PKWARE and WinZip AES through OpenSSL, size and CRC checks) and the writer.
// The backend object in zip_backend.hpp decides what to list, read and edit on top of it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/api/backend.hpp"

namespace extensions::zip {

inline constexpr std::string_view wrong_password_message = "Wrong ZIP password";

struct AesInfo {
    std::uint16_t vendor_version { 2 }; // AE-1 or AE-2
    std::uint8_t strength { 3 };        // 1, 2, 3: 128, 192, 256-bit keys
    std::uint16_t method { 0 };         // the method under the encryption
};

struct ZipMember {
    std::string raw_name_if_different {}; // the stored bytes when they differ from `name` (CP437)
    std::string name {}; // decoded: UTF-8 when flag bit 11 is set, else CP437
    std::uint16_t version_made { 0 };
    std::uint16_t version_needed { 0 };
    std::uint16_t flags { 0 };
    std::uint16_t method { 0 };
    std::uint16_t dos_time { 0 };
    std::uint16_t dos_date { 0 };
    std::uint32_t crc { 0 };
    std::uint64_t compressed_size { 0 };
    std::uint64_t size { 0 };
    std::uint64_t local_offset { 0 }; // in the source, payload shift applied
    std::uint16_t internal_attr { 0 };
    std::uint32_t external_attr { 0 };
    std::string extra {}; // central extra fields without ZIP64
    std::string comment {};
    std::optional<AesInfo> aes {};
    std::uint64_t data_limit { 0 }; // where the next member (or the directory) starts

    const std::string& raw_name() const { return raw_name_if_different.empty() ? name : raw_name_if_different; }
    bool encrypted() const { return flags & 1; }
    bool is_dir() const { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }
    std::optional<std::uint32_t> unix_mode() const;
    bool is_symlink() const;
};

// The first record of each member name, in one open-addressed table of record positions
// (no node per name: archives list hundreds of thousands of members).
class NameIndex {
public:
    // Adds record `i`; false (and nothing added) when a record of that name is there already.
    bool insert(const std::vector<ZipMember>& members, std::size_t i);
    std::optional<std::size_t> find(const std::vector<ZipMember>& members, std::string_view name) const;
    void reserve(std::size_t records);

private:
    std::size_t slot_of(const std::vector<ZipMember>& members, std::string_view name) const;
    std::vector<std::size_t> m_slots {}; // record + 1; 0 is free
    std::size_t m_used { 0 };
};

struct CentralDirectory {
    CentralDirectory() = default;
    CentralDirectory(CentralDirectory&&) = default;
    CentralDirectory& operator=(CentralDirectory&&) = default;
    CentralDirectory(const CentralDirectory&) = delete;
    std::vector<ZipMember> members {};
    NameIndex index {};               // first record of each name
    std::vector<std::size_t> listed; // one record per distinct name, in order
    std::uint64_t first_local_offset { 0 };
    std::uint64_t records { 0 };
    std::string comment {};
};

base::Result<CentralDirectory> read_central_directory(const archive_api::VirtualFile& source);

// The data offset from the member's local header.
base::Result<std::uint64_t> member_data_offset(const archive_api::VirtualFile& source, const ZipMember& member);

// A stream of the member's decrypted, decompressed bytes, checked against its size and CRC.
// A wrong password fails with `wrong_password_message`.
base::Result<std::unique_ptr<archive_api::Reader>>
open_member(const archive_api::VirtualFile& source, const ZipMember& member, std::optional<std::string_view> password);

std::string decode_cp437(std::string_view bytes);
// Milliseconds since 1970 of a DOS date and time read as local time; 0 when invalid or
// when the local time does not exist.
double dos_time_to_ms(std::uint16_t date, std::uint16_t time);
// The DOS date and time of `seconds` in local time; none outside 1980 to 2107.
std::optional<std::pair<std::uint16_t, std::uint16_t>> unix_to_dos(std::int64_t seconds);
std::string method_name(std::uint16_t method);

enum class Encryption { None, Pkware, Aes };

struct MemberOptions {
    std::uint16_t method { 8 };
    int level { 6 };
    std::uint32_t mode { 0644 }; // full Unix mode with the type bits
    std::uint16_t dos_date { (0 << 9) | (1 << 5) | 1 };
    std::uint16_t dos_time { 0 };
    Encryption encryption { Encryption::None };
    std::uint8_t aes_strength { 3 };
    const archive_api::SecretText* password { nullptr };
    bool zip64 { false };
};

// Writes an archive member by member; local headers are patched once sizes are known.
class ZipWriter {
public:
    explicit ZipWriter(archive_api::SeekableWriter& out)
        : m_out(out)
    {
    }
    base::Result<void> add_file(std::string_view name, const MemberOptions& options, archive_api::Reader& content);
    base::Result<void> add_directory(std::string_view name, const MemberOptions& options);
    // Copies a member as it is: local header, compressed data, a fresh data descriptor.
    base::Result<void> copy_member(const archive_api::VirtualFile& source, const ZipMember& member);
    base::Result<void> finish(std::string_view comment);

private:
    struct Written {
        ZipMember member;
    };
    base::Result<void> put(std::string_view bytes) { return m_out.write(archive_api::as_bytes(bytes)); }
    archive_api::SeekableWriter& m_out;
    std::vector<ZipMember> m_written {};
};

} // namespace extensions::zip
