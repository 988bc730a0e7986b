// Lists and sorts a folder of many entries, against `ls -l --sort=none`, which also
// stats every entry. Usage: bench_listing [entry count] (default 100000).
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "app/panels/listing.hpp"
#include "base/testing/temp_dir.hpp"
#include "bench/bench_util.hpp"

int main(int argc, char** argv)
{
    int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    // tmpfs keeps creating and removing the entries quick; both tools list the same folder.
    base::testing::TempDir dir(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "");
    for (int i = 0; i < count; ++i) {
        // Mixed case, digits and extensions, so the sort has real work to do.
        std::string name = (i % 3 ? "File_" : "file-") + std::to_string((i * 7919) % count) + (i % 5 ? ".txt" : ".CPP");
        int fd = ::open((dir.path() / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
    }
    auto location = app::panels::PanelLocation::local(dir.path());
    std::size_t listed = 0;
    double ours = bench::best_of(3, [&] {
        auto entries = app::panels::list_folder_entries(location, {}, app::panels::ShowHidden::Yes, app::panels::SortKey::Name);
        listed = entries ? entries->size() : 0;
    });
    if (listed != static_cast<std::size_t>(count) + 1) {
        std::fprintf(stderr, "bench listing: listed %zu of %d entries\n", listed, count);
        return 1;
    }
    double ls = bench::best_of(3, [&] { bench::run_quiet({ "ls", "-l", "--sort=none", dir.path().string() }); });
    bench::report("listing", ours, "ls -l --sort=none", ls);
    return 0;
}
