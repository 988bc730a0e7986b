// The S3 backend: an object store seen as folders through "/" in keys, every request signed
// (SigV4), every write conditional on the version the caller saw (If-Match) or on there being
// none (If-None-Match).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "remote/api/backend.hpp"
#include "remote/api/runtime.hpp"

namespace remote_s3 {

struct S3Settings {
    // "https://host[:port]" of the service; requests name the bucket in the path.
    std::string endpoint;
    std::string bucket;
    // Key prefix of the connection's root ("" for the whole bucket).
    std::string root;
    std::string region { "us-east-1" };
    std::string access_key;
    std::string secret_key;
    // Hash every body for its signature even where TLS or a server on this machine keeps it
    // intact; large objects then go up in hashed parts instead of one streamed request.
    bool hash_every_body { false };
    // How long one step may go without an answer before "Remote server timed out".
    std::chrono::milliseconds stall { remote_api::remote_step_deadline };
    // Sent with every request when the keys are temporary ones.
    std::string session_token {};
};

// Nothing is sent before the first operation. No endpoint is AWS S3 itself in the region,
// reached at the bucket's own host name where the bucket's name can be one. "Invalid S3
// endpoint" for an endpoint that is not an http or https URL; "Enter an S3 bucket" without a
// bucket.
base::Result<std::shared_ptr<remote_api::RemoteBackend>> connect_s3(S3Settings settings);

class S3Client;

// One exact object version as `read_versioned` saw it, with the headers and user metadata
// stored with it; a save writes over exactly it and keeps them.
class S3ObjectVersion final : public remote_api::ObjectVersion {
public:
    struct Stored {
        std::string key;
        std::string etag;
        std::optional<std::string> cache_control, content_type, content_disposition, content_encoding;
        std::map<std::string, std::string> user_metadata;
    };
    S3ObjectVersion(std::shared_ptr<const S3Client> client, Stored stored);
    const Stored& stored() const { return m_stored; }
    // Writes `content` over this version; the handle of the version it made. Every failure
    // message ends with "Your edits are still open."
    base::Result<std::shared_ptr<const S3ObjectVersion>> save(std::string content, const core::CancelFlag& cancel) const;

private:
    std::shared_ptr<const S3Client> m_client;
    Stored m_stored;
};

} // namespace remote_s3
