// The AWS credentials an S3 connection without an access key ID signs with, found where the
// AWS command-line tools look: the environment, then the shared credentials and config
// files (AWS_SHARED_CREDENTIALS_FILE and AWS_CONFIG_FILE, else ~/.aws/credentials and
// ~/.aws/config). Used by the connect of a saved S3 connection.
#pragma once

#include <optional>
#include <string>

#include "base/result.hpp"

namespace remote_s3 {

struct AwsCredentials {
    std::string access_key;
    std::string secret_key;
    // Empty unless the keys are temporary ones.
    std::string session_token;
    // AWS_REGION, AWS_DEFAULT_REGION or the profile's "region"; empty when none says.
    std::string region;
};

// The keys of the named profile: its section in the credentials file, else its
// "[profile name]" section in the config file. "AWS profile not found: {name}" when neither
// has it, "AWS profile has no access key: {name}" when it holds no key pair.
base::Result<AwsCredentials> aws_profile_credentials(const std::string& profile);

// The role credentials of the cloud machine the program runs on, from its instance metadata
// service (IMDSv2: a session token first, then the role's name and its temporary keys), every
// request with a short time-out so that a machine without the service is not held up. None
// when the service does not answer, has no role, or AWS_EC2_METADATA_DISABLED is "true";
// AWS_EC2_METADATA_SERVICE_ENDPOINT names another address of the service, as for the AWS tools.
std::optional<AwsCredentials> aws_instance_credentials();

// AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY (with AWS_SESSION_TOKEN) when both are set,
// else the profile AWS_PROFILE names, else the "default" profile, else the instance's role.
// "No AWS credentials found: enter an access key ID or an AWS profile" when none holds keys.
base::Result<AwsCredentials> aws_default_credentials();

} // namespace remote_s3
