// The program's own script extensions: one callback's round trip (call, run, reply) for an
// empty handler, against a goal of 1 ms; loading 20 small extensions from the compiled cache,
// against a goal of 50 ms.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"
#include "bench/bench_util.hpp"
#include "quickjs-host/host.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The id serves as folder name, manifest id and command prefix, so index 0 gives the folder
// "bench.ext0" and the command "bench.ext0.run", the two names main() calls by literal.
fs::path write_extension(const base::testing::TempDir& dir, int index)
{
    const std::string id = fmt::format("bench.ext{}", index);
    // Doubled braces are fmt's escape for a literal brace; the single pair takes the id.
    dir.write(id + "/extension.json",
              fmt::format(R"({{"id":"{}","name":"Bench","version":"1","api_version":1,"main":"main.js"}})", id));
    dir.write(id + "/main.js", fmt::format("ostrel.registerCommand('{}.run', 'Run', () => {{}});\n", id));
    return dir / id;
}

} // namespace

int main()
{
    base::testing::TempDir dir;
    std::vector<fs::path> folders;
    for (int i = 0; i < 20; ++i)
        folders.push_back(write_extension(dir, i));

    {
        // The block ends this host before the load runs below start their own on the same cache
        // folder.
        auto host = quickjs_host::QuickJsHost::start(dir / "cache");
        // Replies are not checked here: a failed load shows up later, as a failed callback or as a
        // load that did not come from the cache.
        for (const auto& folder : folders)
            host.request_load(folder).recv(); // compiles and fills the cache
        std::vector<double> round_trips;
        for (int i = 0; i < 2000; ++i) {
            const auto began = Clock::now();
            auto reply = host.request_call("bench.ext0", "bench.ext0.run", base::json::Value::object(), nullptr).recv();
            round_trips.push_back(std::chrono::duration<double>(Clock::now() - began).count());
            if (!reply || !*reply) {
                std::fprintf(stderr, "callback failed\n");
                return 1;
            }
        }
        bench::report_goal("quickjs-callback-round-trip", bench::median(round_trips), 0.001);
    }

    std::vector<double> loads;
    // A new host for each run, started before the clock, so its start-up is not counted.
    for (int run = 0; run < 11; ++run) {
        auto host = quickjs_host::QuickJsHost::start(dir / "cache");
        const auto began = Clock::now();
        // All 20 requests go out before the first wait, so the time is that of the batch, not of
        // 20 loads in turn.
        std::vector<base::Receiver<quickjs_host::LoadReply>> replies;
        for (const auto& folder : folders)
            replies.push_back(host.request_load(folder));
        for (auto& reply : replies) {
            auto loaded = reply.recv();
            // A load that had to compile would spoil the figure, so it ends the run like an error.
            if (!loaded || !*loaded || !(*loaded)->from_cache) {
                std::fprintf(stderr, "load from the cache failed\n");
                return 1;
            }
        }
        loads.push_back(std::chrono::duration<double>(Clock::now() - began).count());
    }
    bench::report_goal("quickjs-load-20-from-cache", bench::median(loads), 0.050);
    return 0;
}
