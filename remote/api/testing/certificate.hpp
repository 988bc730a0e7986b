// A certificate for 127.0.0.1 made with `openssl` when a test server starts: cert.pem and
// key.pem in the server's folder, trusted through SSL_CERT_FILE. Shared by every TLS server.
#pragma once

#include <filesystem>

#include "base/result.hpp"

namespace remote_testing {

enum class CertificateDates { Current, ExpiredIn2020 };

// Makes `folder`/cert.pem (self-signed, valid for two days, or run out on 2 January 2020) and
// `folder`/key.pem, then trusts cert.pem for this process's transfers.
base::Result<void> make_test_certificate(const std::filesystem::path& folder, CertificateDates dates);

} // namespace remote_testing
