// AWS Signature Version 4 for S3 requests: the canonical request is built from the same
// normalised path and query that are sent, so what is signed is exactly what travels.
#pragma once

#include <map>
#include <string>

namespace remote_s3 {

struct SigningKey {
    std::string access_key;
    std::string secret_key;
    std::string region;
};

struct SignedRequest {
    // "/bucket/key" encoded as sent; the query as sent ("" or "a=1&b=2"), sorted and encoded.
    std::string path;
    std::string query;
    // Lower-case names to values, the Authorization header included once signed.
    std::map<std::string, std::string> headers;
};

// The canonical query of decoded names and values: each AWS-encoded, sorted by name.
std::string canonical_query(const std::map<std::string, std::string>& parameters);

// Adds "x-amz-date", "x-amz-content-sha256" (`payload_hash`) and "authorization" to
// `request.headers`, which must already hold "host". `amz_date` is "YYYYMMDDTHHMMSSZ".
void sign_request(SignedRequest& request, const std::string& method, const std::string& payload_hash,
                  const SigningKey& key, const std::string& amz_date);

} // namespace remote_s3
