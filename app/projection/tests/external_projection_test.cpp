/*
 * Runs a real helper program through `NativeProjectionProvider` and checks results, error messages
 * and process cleanup. The name of the projected file, such as `sleep.astro`, selects how the
 * helper behaves. It finds the pid file through an environment variable, which lets a test wait
 * for it to start and later prove it is gone. Each test works on its own copy of the program, so
 * replacing it affects no other test.
 */
#include "app/projection/external_projection.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "app/projection/native_package.hpp"
#include "app/projection/tests/native_signing.hpp"
#include "base/fs.hpp"
#include "base/sha256.hpp"
#include "base/testing/temp_dir.hpp"

namespace app::projection {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ExternalProjection : public ::testing::Test {
protected:
    void SetUp() override
    {
        program = dir / "ostrel-astro";
        fs::copy_file(OSTREL_PROJECTION_PROGRAM, program);
        ::setenv("OSTREL_TEST_PID_FILE", pid_file.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("OSTREL_TEST_PID_FILE"); }

    // Hashes the program at the moment of the call, so a file replaced later no longer matches the
    // digest the provider holds.
    std::shared_ptr<NativeProjectionProvider> provider(ProjectionLimits limits = {})
    {
        return std::make_shared<NativeProjectionProvider>(program, sha256_file_hex(program).value(), cancel, limits);
    }

    // The program that wrote the pid file has been reaped.
    void expect_gone()
    {
        auto text = base::read_file(pid_file);
        ASSERT_TRUE(text);
        pid_t pid = std::stoi(*text);
        // Signal 0 delivers nothing and only asks whether the process exists. A killed child that
        // was not yet waited for would still be found, so `ESRCH` shows it was reaped too.
        EXPECT_EQ(::kill(pid, 0), -1);
        EXPECT_EQ(errno, ESRCH);
    }

    base::testing::TempDir dir;
    fs::path program;
    // Uses `dir`, so it must stay declared after it.
    fs::path pid_file = dir / "pid";
    CancelToken cancel = std::make_shared<std::atomic<std::uint64_t>>(0);
};

TEST_F(ExternalProjection, AProgramProjectsTheFileItIsGiven)
{
    auto result = provider()->project("/work/src/ok.astro", "<b/>");
    ASSERT_TRUE(result) << result.error().message();
    ASSERT_EQ(result->outputs.size(), 1u);
    EXPECT_EQ(result->outputs[0].text, "export default 4;");
    // The digit is the helper's count of input bytes: "<b/>" has 4. "export default " is 15
    // characters long, so the 4 occupies generated bytes 15 to 16, mapped to source bytes 0 to 1.
    EXPECT_EQ(result->outputs[0].spans, (std::vector<Span> { { { 0, 1 }, { 15, 16 } } }));
    EXPECT_EQ(result->metadata.component, std::nullopt);

    // Exactly 8 MiB is sent whole; one byte more fails before anything starts.
    std::string large(max_projection_input_bytes, 'a');
    auto sent = provider({ 120s })->project_outputs("ok.astro", large);
    ASSERT_TRUE(sent) << sent.error().message();
    // 8 × 1,024 × 1,024 = 8,388,608, so the helper received the whole input.
    EXPECT_EQ(sent->front().text, "export default 8388608;");
    large.push_back('a');
    EXPECT_EQ(provider()->project("ok.astro", large).error().message(), "Projection input exceeds 8 MiB");
}

TEST_F(ExternalProjection, BadProgramsAndRepliesGiveTheirMessagesAndLeaveNothingRunning)
{
    struct Case {
        const char* file;
        std::string message;
    };
    // The rows cover a failing exit, an oversized reply, text that is not one JSON value,
    // well-formed JSON with the wrong outputs, and metadata that does not fit the source.
    const Case cases[] = {
        { "exit1.astro", "Projection process failed" },
        { "huge.astro", "Projection response too large" },
        { "invalid.astro", "key must be a string at line 1 column 2" },
        { "empty.astro", "EOF while parsing a value at line 1 column 1" },
        { "twolines.astro", "trailing characters at line 2 column 1" },
        { "two.astro", "Invalid projection output" },
        { "manyspans.astro", "Invalid projection output" },
        { "splitchar.astro", "Invalid projection metadata" },
        { "baddiagnostic.astro", "Invalid projection metadata" },
    };
    for (const auto& c : cases) {
        // Writing 64 MiB or 262,145 spans takes a while on a loaded machine: room beyond 10 s.
        auto result = provider({ 120s })->project(c.file, "<b/>");
        ASSERT_FALSE(result) << c.file;
        EXPECT_EQ(result.error().message(), c.message) << c.file;
    }
}

TEST_F(ExternalProjection, AProgramPastItsTimeIsKilledWhetherOrNotItReadsItsInput)
{
    for (const char* file : { "sleep.astro", "stall.astro" }) {
        // Without this, the second round could read the pid left by the first and pass without
        // checking its own process.
        fs::remove(pid_file);
        // A large input keeps the writer blocked on a program that never reads it.
        auto result = provider({ 1500ms })->project(file, std::string(4 * 1024 * 1024, 'x'));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), "Projection timed out") << file;
        expect_gone();
    }
}

TEST_F(ExternalProjection, ChangingTheCounterCancelsARunningProjection)
{
    auto running = provider({ 60s });
    std::thread canceller([&] {
        // Once the program is up, cancel it.
        for (int i = 0; i < 60'000 && !fs::exists(pid_file); ++i)
            std::this_thread::sleep_for(1ms);
        // A change of value is the whole signal; the number itself carries no meaning.
        cancel->fetch_add(1);
    });
    auto result = running->project("sleep.astro", "x");
    // Joined before the assertions, because a failed `ASSERT` returns at once and destroying a
    // joinable thread ends the process.
    canceller.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Projection cancelled");
    expect_gone();

    // A provider under another counter is not cancelled by this one.
    auto other = running->with_cancel_token(std::make_shared<std::atomic<std::uint64_t>>(0));
    // The old counter has already moved, so success here shows that the new provider watches only
    // its own.
    EXPECT_TRUE(other->project("ok.astro", "x"));
}

TEST_F(ExternalProjection, AnExecutableReplacedAfterVerificationNeverRuns)
{
    // Takes the digest of the original program, before the file is replaced.
    auto verified = provider();
    fs::remove(program);
    // The replacement is executable and prints a JSON reply, so the expected message can only come
    // from noticing the changed file before using its answer.
    ASSERT_TRUE(base::write_file_atomic(program, "#!/bin/sh\necho '[[],{}]'\n", 0700));
    auto result = verified->project("ok.astro", "x");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Projection executable changed");
    fs::remove(program);
    // The link leads to the genuine program, so its content would match; it is refused for being a
    // link and not a regular file.
    fs::create_symlink(OSTREL_PROJECTION_PROGRAM, program);
    EXPECT_EQ(verified->project("ok.astro", "x").error().message(), "Invalid native package file " + program.string());
}

TEST_F(ExternalProjection, ASignedPackagesCachedProgramProjectsDocuments)
{
    testing::TestPublisher publisher;
    std::string bytes = base::read_file(program).value();
    // The manifest carries the digest of the program's bytes and is then signed, so the signature
    // covers the program through that digest.
    auto manifest = testing::projection_manifest("astro", "0.1.0", base::sha256_hex(bytes)).dump();
    fs::path package = dir / "profile/extensions/astro/extension";
    testing::write_package(package, manifest, publisher.sign(manifest), "ostrel-astro", bytes);
    auto verified = verify_native_provider_package(package, "0.1.0", "ostrelfm.astro", publisher.trust());
    ASSERT_TRUE(verified) << verified.error().message();
    auto cached = install_native_provider(dir / "profile/extensions", *verified);
    ASSERT_TRUE(cached) << cached.error().message();
    // Uses the digest from verification instead of hashing the cached file again, so a cached copy
    // that differed would be refused.
    auto provider = std::make_shared<NativeProjectionProvider>(*cached, verified->sha256, cancel);
    auto result = provider->project("ok.astro", "<b/>");
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->outputs[0].text, "export default 4;");
}

} // namespace
} // namespace app::projection
