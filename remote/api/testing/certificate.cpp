#include "remote/api/testing/certificate.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "base/spawn.hpp"

namespace remote_testing {

base::Result<void> make_test_certificate(const std::filesystem::path& folder, CertificateDates dates)
{
    std::string cert = (folder / "cert.pem").string();
    std::string key = (folder / "key.pem").string();
    base::SpawnOptions openssl;
    openssl.program = "openssl";
    openssl.args = { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                     "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert };
    if (dates == CertificateDates::ExpiredIn2020) {
        // `req` makes no certificate that has run out; `ca` signs the request with any dates.
        std::ofstream(folder / "ca.cnf") << "[ca]\ndefault_ca=d\n[d]\ndatabase=index.txt\nnew_certs_dir=.\n"
                                            "serial=serial\ndefault_md=sha256\npolicy=p\ncopy_extensions=copy\n"
                                            "[p]\ncommonName=supplied\n";
        // `ca` keeps its records here: index.txt has to exist, empty for a first certificate, and
        // serial gives the certificate's number, 01.
        std::ofstream(folder / "index.txt");
        std::ofstream(folder / "serial") << "01\n";
        openssl.args = { "req", "-new", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-addext",
                         "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", (folder / "request.csr").string() };
        auto requested = base::run_captured(openssl, "", std::chrono::seconds(30));
        if (!requested || !requested->status.success())
            return base::fail("openssl could not make a request: " + (requested ? requested->err : requested.error().message()));
        openssl.args = { "ca", "-batch", "-config", (folder / "ca.cnf").string(), "-selfsign", "-keyfile", key, "-in",
                         (folder / "request.csr").string(), "-out", cert, "-startdate", "20200101000000Z",
                         "-enddate", "20200102000000Z" };
        // The config names its database, serial and output folder by relative paths, so `ca` has
        // to run inside the folder.
        openssl.cwd = folder;
    }
    auto made = base::run_captured(openssl, "", std::chrono::seconds(30));
    // Without a result the error tells why the run itself failed; with one, openssl's own stderr
    // does.
    if (!made || !made->status.success())
        return base::fail("openssl could not make a certificate: " + (made ? made->err : made.error().message()));
    // Trusted the way the platform's store is overridden; set before the test's first
    // transfer, while no transfer runs.
    ::setenv("SSL_CERT_FILE", cert.c_str(), 1);
    return {};
}

} // namespace remote_testing
