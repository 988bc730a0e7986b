// The download routines: every request runs on the one shared downloads thread, whichever
// worker asks, and a registry document stored on disk is read under its byte limit.
#include "app/packages/registry_client.hpp"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/packages/registry_urls.hpp"
#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/tls_server.hpp"
#include "base/utf8.hpp"

namespace {

namespace fs = std::filesystem;
using namespace app::packages;
using base::testing::Route;
using base::testing::TempDir;
using base::testing::TlsServer;

// The names of the process's threads.
std::vector<std::string> thread_names()
{
    std::vector<std::string> names;
    for (const auto& task : fs::directory_iterator("/proc/self/task"))
        if (auto comm = base::read_file(task.path() / "comm"))
            names.push_back(std::string(base::utf8::trim_ascii_space(*comm)));
    return names;
}

TEST(Downloads, RequestsFromSeveralWorkersAllRunOnTheOneDownloadsThread)
{
    TempDir dir;
    TlsServer server { dir.path() };
    ::setenv("SSL_CERT_FILE", server.ca_file().c_str(), 1);
    RegistryOrigins saved = builtin_registry_origins();
    set_builtin_registry_origins({ server.base_url(), "https://maker.invalid" });
    server.route("/api/acme/tools", Route::with_body(R"({"name":"tools"})"));

    std::vector<std::string> answers(4);
    std::vector<std::thread> workers;
    for (auto& answer : answers)
        workers.emplace_back([&server, &answer] {
            auto body = registry_get_json(server.base_url() + "/api/acme/tools");
            answer = body ? body->value_or("(none)") : body.error().chain();
        });
    for (auto& worker : workers)
        worker.join();
    // Once more after the first ones ended: the thread is kept, not made anew.
    auto again = block_on_registry_request(server.base_url() + "/api/acme/tools", 1024);
    set_builtin_registry_origins(saved);
    ::unsetenv("SSL_CERT_FILE");

    for (const auto& answer : answers)
        EXPECT_EQ(answer, R"({"name":"tools"})");
    EXPECT_EQ(again ? *again : again.error().chain(), R"({"name":"tools"})");
    auto names = thread_names();
    // "ostrel-downloads" as Linux keeps it: its first 15 bytes.
    EXPECT_EQ(std::count(names.begin(), names.end(), "ostrel-download"), 1) << testing::PrintToString(names);
}

int closes = 0;
int counting_close(int fd)
{
    ++closes;
    return ::close(fd);
}

TEST(Downloads, AStoredRegistryDocumentIsReadUpToItsLimitAndClosedEitherWay)
{
    struct Case {
        std::size_t size;
        std::uint64_t limit;
        bool accepted;
    };
    // Sizes around the limit and around the reading buffer.
    const Case cases[] = {
        { 0, 0, true },          { 1, 0, false },         { 10, 10, true },        { 11, 10, false },
        { 65536, 65536, true },  { 65537, 65536, false }, { 70000, 200000, true }, { 200001, 200000, false },
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes under a limit of " << c.limit);
        std::string text(c.size, 'x');
        for (std::size_t i = 0; i < text.size(); ++i)
            text[i] = char('a' + i % 26);
        dir.write("document.json", text);
        closes = 0;
        base::Fd file(::open((dir / "document.json").c_str(), O_RDONLY | O_CLOEXEC), &counting_close);
        ASSERT_TRUE(file);
        auto read = read_registry_body_capped(std::move(file), c.limit);
        EXPECT_EQ(closes, 1);
        if (c.accepted)
            EXPECT_EQ(read ? *read : "(refused) " + read.error().chain(), text);
        else
            EXPECT_EQ(read ? std::string("(accepted)") : read.error().chain(), "Registry response exceeds the size limit");
    }
}

} // namespace
