// Signed native provider packages: native programs that extend the editor (projection
// programs, native viewers, the TypeScript server package) run only when their package is
// signed by the publisher key, names the identity, protocol and capability asked for, and its
// executable hashes to the signed digest. Verified executables are copied into the native
// cache of the configuration folder under their digest, and every use hashes them again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/io.hpp"
#include "base/result.hpp"

namespace app::projection {

inline constexpr std::uint64_t max_native_manifest_bytes = 256 * 1024;
inline constexpr std::uint64_t max_native_signature_bytes = 64;
inline constexpr std::uint64_t max_native_executable_bytes = 512ull * 1024 * 1024;

// What verifies a package: the publisher's Ed25519 public key (a PEM SubjectPublicKeyInfo
// block) and the context string signed before the manifest. The program's own come from the
// build settings; tests verify against a key pair they make.
struct NativeTrust {
    std::string publisher_key_pem;
    std::string context;
};

// The build's publisher key and context string.
const NativeTrust& built_in_trust();

struct VerifiedProviderPackage {
    std::filesystem::path executable; // inside the package
    std::string sha256;               // 64 lower-case hexadecimal digits
};

base::Result<VerifiedProviderPackage> verify_native_provider_package(const std::filesystem::path& folder,
                                                                     std::string_view expected_version,
                                                                     std::string_view expected_identifier,
                                                                     const NativeTrust& trust = built_in_trust());
base::Result<VerifiedProviderPackage> verify_typescript_package(const std::filesystem::path& folder,
                                                                std::string_view expected_version,
                                                                const NativeTrust& trust = built_in_trust());

// Copies the verified executable into "native-cache" beside `extensions_folder` (a folder of
// the user's alone, mode 0700) as "provider-{digest}" and returns that file, or returns the
// file already there once it hashes to its name.
base::Result<std::filesystem::path> install_native_provider(const std::filesystem::path& extensions_folder,
                                                            const VerifiedProviderPackage& package);

// The installed extension's record, as the extension store keeps it.
struct InstalledExtensionRecord {
    std::filesystem::path package_folder; // the extension's files: its folder "extension"
    std::string publisher;
    std::string name;
    std::string version;
};

struct InstalledExtensions {
    // The record of the installed extension in `extension_folder`, none when there is none.
    std::function<std::optional<InstalledExtensionRecord>(const std::filesystem::path& extension_folder)> record;
    // The extension policy's verdict on the installed extension.
    std::function<base::Result<void>(const InstalledExtensionRecord&)> check_policy;
};

// The cached executable of an installed extension's native package, verified and installed.
base::Result<std::filesystem::path> installed_native_package(const std::filesystem::path& package_folder,
                                                             std::string_view expected_identifier,
                                                             const InstalledExtensions& installed,
                                                             const NativeTrust& trust = built_in_trust());

// A regular file (its own metadata: a link is refused) of at most `limit` bytes, open for
// reading; "Invalid native package file {path}" otherwise.
base::Result<base::Fd> open_regular_file_limited(const std::filesystem::path& path, std::uint64_t limit);
// Its bytes; a file that grew past `limit` since it was opened: "Oversized native metadata".
base::Result<std::string> read_file_limited(const std::filesystem::path& path, std::uint64_t limit);
// SHA-256 of a regular file of at most 512 MiB, in 64 lower-case hexadecimal digits.
base::Result<std::string> sha256_file_hex(const std::filesystem::path& path);
// The same of a file already open (read from its start), so that what is hashed is what runs.
base::Result<std::string> sha256_fd_hex(int fd, const std::filesystem::path& shown_path);

} // namespace app::projection
