#include "base/redact.hpp"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(RedactSecrets, PasswordsAndSignedQueriesNeverSurviveTheText)
{
    struct Case {
        const char* text;
        const char* shown;
    };
    for (const Case& c : {
             Case { "Cannot connect to ftp://bob:hunter2@files.example/docs: Connection refused",
                    "Cannot connect to ftp://bob:***@files.example/docs: Connection refused" },
             Case { "ftp://bob@files.example/ and sftp://x:y@z", "ftp://bob@files.example/ and sftp://x:***@z" },
             // A password holding "@" or ":" goes whole: the host starts after the last "@".
             Case { "https://me:p@ss:w0rd@dav.example:8443/a", "https://me:***@dav.example:8443/a" },
             Case { "GET https://bucket.s3.example/key?X-Amz-Credential=AKIA%2F1&X-Amz-Date=20261227&"
                    "X-Amz-Signature=abc123#frag failed",
                    "GET https://bucket.s3.example/key?X-Amz-Credential=***&X-Amz-Date=20261227&"
                    "X-Amz-Signature=***#frag failed" },
             Case { "'smb://w:secret@nas/share' and \"webdav://u:pw@h\"", "'smb://w:***@nas/share' and \"webdav://u:***@h\"" },
             Case { "https://host/path?page=2&token=t0k&Password=x", "https://host/path?page=2&token=***&Password=***" },
             // Nothing that looks like an address is touched.
             Case { "user:password@host is not an address; nor is ://x:y@z", "user:password@host is not an address; nor is ://x:y@z" },
             Case { "no secrets here: https://example.org/a?b=c", "no secrets here: https://example.org/a?b=c" },
             Case { "", "" },
         })
        EXPECT_EQ(redact_secrets(c.text), c.shown) << c.text;
}

} // namespace
} // namespace base
