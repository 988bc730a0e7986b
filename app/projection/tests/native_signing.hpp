// A publisher key pair made for one test, and signed provider packages built with it: no
// private key is ever stored in the tree.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <openssl/evp.h>

#include "app/projection/native_package.hpp"
#include "base/json.hpp"

namespace app::projection::testing {

class TestPublisher {
public:
    // An Ed25519 key pair, or (for a key of the wrong kind) an X25519 one.
    explicit TestPublisher(int type = EVP_PKEY_ED25519);
    NativeTrust trust() const { return { m_public_pem, context }; }
    std::string sign(const std::string& manifest) const; // 64 raw bytes
    const std::string& public_pem() const { return m_public_pem; }

    static constexpr const char* context = "ostrel-test-context-v1..";

private:
    std::shared_ptr<EVP_PKEY> m_key;
    std::string m_public_pem;
};

// The manifest of a projection package "ostrelfm.{name}".
base::json::Value projection_manifest(const std::string& name, const std::string& version, const std::string& digest);
// The package folder: manifest text, signature and the executable "bin/linux-x64/{file}".
void write_package(const std::filesystem::path& folder, const std::string& manifest, const std::string& signature,
                   const std::string& executable_file, const std::string& executable);

} // namespace app::projection::testing
