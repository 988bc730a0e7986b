#include "remote/s3/sigv4.hpp"

#include "base/crypto_library.hpp"
#include "base/hex.hpp"
#include "base/sha256.hpp"
#include "remote/api/http.hpp"

namespace remote_s3 {

namespace {

std::string hmac(const std::string& key, const std::string& data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    base::crypto().HMAC(base::crypto().EVP_sha256(), key.data(), static_cast<int>(key.size()),
        reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &length);
    return std::string(reinterpret_cast<const char*>(out), length);
}

std::string trim(const std::string& value)
{
    auto start = value.find_first_not_of(" \t");
    if (start == std::string::npos)
        return {};
    auto end = value.find_last_not_of(" \t");
    return value.substr(start, end - start + 1);
}

} // namespace

std::string canonical_query(const std::map<std::string, std::string>& parameters)
{
    std::map<std::string, std::string> encoded;
    for (const auto& [name, value] : parameters)
        encoded[remote_api::aws_uri_encode(name, false)] = remote_api::aws_uri_encode(value, false);
    std::string query;
    for (const auto& [name, value] : encoded) {
        if (!query.empty())
            query += '&';
        query += name + "=" + value;
    }
    return query;
}

void sign_request(SignedRequest& request, const std::string& method, const std::string& payload_hash,
                  const SigningKey& key, const std::string& amz_date)
{
    request.headers["x-amz-date"] = amz_date;
    request.headers["x-amz-content-sha256"] = payload_hash;
    request.headers.erase("authorization");
    std::string canonical_headers;
    std::string signed_headers;
    for (const auto& [name, value] : request.headers) {
        canonical_headers += name + ":" + trim(value) + "\n";
        if (!signed_headers.empty())
            signed_headers += ';';
        signed_headers += name;
    }
    std::string canonical = method + "\n" + request.path + "\n" + request.query + "\n" + canonical_headers + "\n"
        + signed_headers + "\n" + payload_hash;
    std::string date = amz_date.substr(0, 8);
    std::string scope = date + "/" + key.region + "/s3/aws4_request";
    std::string to_sign = "AWS4-HMAC-SHA256\n" + amz_date + "\n" + scope + "\n" + base::sha256_hex(canonical);
    std::string signing = hmac(hmac(hmac(hmac("AWS4" + key.secret_key, date), key.region), "s3"), "aws4_request");
    std::string signature = hmac(signing, to_sign);
    request.headers["authorization"] = "AWS4-HMAC-SHA256 Credential=" + key.access_key + "/" + scope
        + ", SignedHeaders=" + signed_headers + ", Signature="
        + base::to_hex(std::span(reinterpret_cast<const unsigned char*>(signature.data()), signature.size()));
}

} // namespace remote_s3
