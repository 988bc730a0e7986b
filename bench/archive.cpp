// bench_archive: our archive backends against the tools a user would otherwise run, on
// data made here: ZIP extraction, listing and creation against unzip and zip, TAR
// extraction of .tar.zst (10,000 small files; 1 GiB in many files and in one) and .tar.xz
// against bsdtar and .tar.gz creation against tar, and
// ISO 9660 listing and extraction against bsdtar.
//   bench_archive [--scale F] [--dir FOLDER] [--runs N] [--only zip|zip-list|7z|tar|tar-small|tar-gib-many|tar-gib-one|tar-gz|iso]
// --scale shrinks every file count (1 is the full size). Data lives under FOLDER (default:
// the folder of this program) and is removed afterwards.
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <fmt/format.h>

#include "app/archives/extract.hpp"
#include "app/archives/opened.hpp"
#include "app/archives/write.hpp"
#include "base/fs.hpp"
#include "bench/bench_util.hpp"

namespace {

namespace fs = std::filesystem;
using namespace app::archives;
using app::panels::PanelLocation;

fs::path g_root;

void die(const std::string& what)
{
    std::fprintf(stderr, "bench archive: %s\n", what.c_str());
    if (!g_root.empty())
        fs::remove_all(g_root);
    std::exit(1);
}

// Text-like content: compressible, not trivially.
std::string content(std::mt19937& rng, std::size_t size)
{
    static const char* const words[] = { "archive ", "panel ", "ostrel ", "member ", "folder ", "the ", "of ", "zip ",
                                   "stream ", "block ", "offset ", "\n" };
    return bench::word_text(rng, size, words);
}

void make_tree(const fs::path& root, std::size_t files, std::size_t size)
{
    std::mt19937 rng(42);
    for (std::size_t i = 0; i < files; ++i) {
        auto dir = root / fmt::format("d{:03}", i % 100);
        fs::create_directories(dir);
        auto bytes = content(rng, size);
        int fd = ::open((dir / fmt::format("f{:06}.txt", i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            die("cannot write the tree");
        ::close(fd);
    }
}

FileSystemContext context()
{
    FileSystemContext c;
    c.unlock = std::make_shared<ArchiveUnlockService>(0, std::nullopt);
    c.may_prompt = false;
    return c.clone();
}

double time_once(const std::function<void()>& body) { return bench::best_of(1, body); }

void extract_ours(const fs::path& archive, const archive_api::ArchiveBackend& backend, const std::string& member,
                  const fs::path& dest)
{
    fs::remove_all(dest);
    fs::create_directories(dest);
    clear_recently_used();
    ExtractRequest request;
    request.archive = make_handle(PanelLocation::local(archive), backend);
    request.members = { member };
    request.destination = dest;
    request.policy = core::ConflictPolicy::Overwrite;
    request.context = context();
    auto r = extract_archive_entries(request);
    if (!r)
        die("extract: " + r.error().chain());
}

void create_ours(const fs::path& source, const fs::path& out, const archive_api::ArchiveBackend& backend,
                 const std::string& compression)
{
    fs::remove(out);
    CreateArchiveRequest request;
    request.sources = { PanelLocation::local(source) };
    request.archive_path = out;
    request.backend = &backend;
    request.options = { { "compression", compression } };
    request.context = context();
    auto r = create_archive(request, core::new_cancel_flag());
    if (!r)
        die("create: " + r.error().chain());
}

void list_ours(const fs::path& archive, const archive_api::ArchiveBackend& backend)
{
    clear_recently_used();
    auto listing = open_archive_and_list(make_handle(PanelLocation::local(archive), backend), context());
    if (!listing)
        die("list: " + listing.error().chain());
}

void run(const std::vector<std::string>& argv, const std::string& cwd = {})
{
    if (bench::run_quiet(argv, cwd) != 0)
        die("failed: " + argv[0]);
}

} // namespace

int main(int argc, char** argv)
{
    double scale = 1;
    fs::path dir = fs::read_symlink("/proc/self/exe").parent_path();
    int runs = 1;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--only")
            only = argv[i + 1];
        if (a == "--scale")
            scale = std::atof(argv[i + 1]);
        else if (a == "--dir")
            dir = argv[i + 1];
        else if (a == "--runs")
            runs = std::atoi(argv[i + 1]);
    }
    for (const char* tool : { "zip", "unzip", "bsdtar", "tar", "xorriso" })
        if (!bench::have_program(tool)) {
            std::printf("bench archive: skipped (%s missing)\n", tool);
            return 0;
        }
    g_root = dir / fmt::format("bench-archive-{}", ::getpid());
    fs::create_directories(g_root);
    auto n = [&](double count) { return std::max<std::size_t>(10, static_cast<std::size_t>(count * scale)); };
    const auto* zip = backend_for_id("ostrel.zip");
    const auto* tar = backend_for_id("ostrel.tar");
    const auto* iso = backend_for_id("iso");

    auto want = [&](const char* part) { return only.empty() || only == part; };
    // ZIP: 1 GiB in 10,000 files.
    if (want("zip")) {
    auto big = g_root / "big" / "tree";
    make_tree(big, n(10000), 107374);
    auto ours_zip = g_root / "ours.zip", their_zip = g_root / "theirs.zip";
    auto [create_o, create_t] = bench::median_of_pairs(
        runs, [&] { create_ours(big, ours_zip, *zip, "normal"); },
        [&] {
            fs::remove(their_zip);
            run({ "zip", "-q", "-r", "-6", their_zip.string(), "tree" }, (g_root / "big").string());
        });
    bench::report("archive zip create normal", create_o, "zip -q -r -6", create_t);
    auto [ex_o, ex_t] = bench::median_of_pairs(
        runs, [&] { extract_ours(their_zip, *zip, "tree", g_root / "out-ours"); },
        [&] {
            fs::remove_all(g_root / "out-theirs");
            fs::create_directories(g_root / "out-theirs");
            run({ "unzip", "-q", "-o", their_zip.string(), "-d", (g_root / "out-theirs").string() });
        });
    bench::report("archive zip extract 1 GiB", ex_o, "unzip -q -o", ex_t);
    fs::remove_all(g_root / "big");
    fs::remove_all(g_root / "out-ours");
    fs::remove_all(g_root / "out-theirs");

    }
    // ZIP: list 100,000 members.
    if (want("zip") || only == "zip-list") {
        std::vector<archive_api::ArchiveInputEntry> entries;
        for (std::size_t i = 0; i < n(100000); ++i) {
            archive_api::ArchiveInputEntry e;
            e.path = fmt::format("d{:03}/member{:06}.txt", i % 500, i);
            e.size = 1;
            e.content = [](const archive_api::ContentConsumer& consume) {
                auto f = archive_api::VirtualFile::from_bytes("x");
                return consume(f);
            };
            entries.push_back(std::move(e));
        }
        auto many = g_root / "many.zip";
        int fd = ::open(many.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        archive_api::FdWriter writer(fd);
        archive_api::OptionValues options;
        options.emplace("compression", archive_api::SecretText("store"));
        if (!zip->create(entries, options, writer))
            die("cannot write many.zip");
        ::close(fd);
        auto [lo, lt] = bench::median_of_pairs(runs, [&] { list_ours(many, *zip); }, [&] { run({ "unzip", "-Z1", many.string() }); });
        bench::report("archive zip list 100000", lo, "unzip -Z1", lt);
    }

    // 7z: one block per file and one solid block, extracted; creation at "normal".
    const auto* sevenz = backend_for_id("ostrel.7z");
    if (want("7z") && bench::have_program("7z")) {
        auto tree = g_root / "seven" / "tree";
        make_tree(tree, n(2000), 16384);
        // The last run's files go untimed: a removal of files already written back waits for
        // the disk to discard their blocks, which beside another program's writes takes as long
        // as the extraction.
        auto clear = [&] {
            for (const char* out : { "out-ours", "out-theirs" }) {
                fs::remove_all(g_root / out);
                fs::create_directories(g_root / out);
            }
        };
        for (std::string solid : { "off", "on" }) {
            auto archive = g_root / ("s-" + solid + ".7z");
            run({ "7z", "a", "-bd", "-y", "-mmt=1", "-ms=" + solid, archive.string(), "tree" }, (g_root / "seven").string());
            auto [so, st] = bench::median_of_pairs(
                runs, [&] { extract_ours(archive, *sevenz, "tree", g_root / "out-ours"); },
                [&] {
                    fs::remove_all(g_root / "out-theirs");
                    run({ "7z", "x", "-bd", "-y", "-mmt=1", "-o" + (g_root / "out-theirs").string(), archive.string() });
                },
                clear);
            bench::report("archive 7z extract solid=" + solid, so, "7z x -mmt=1", st);
        }
        auto [co, ct] = bench::median_of_pairs(
            runs, [&] { create_ours(tree, g_root / "ours.7z", *sevenz, "normal"); },
            [&] {
                fs::remove(g_root / "theirs.7z");
                run({ "7z", "a", "-bd", "-y", "-mx=5", "-ms=off", "-mmt=1", (g_root / "theirs.7z").string(), "tree" },
                    (g_root / "seven").string());
            });
        bench::report("archive 7z create normal", co, "7z a -mx=5 -ms=off -mmt=1", ct);
        fs::remove_all(g_root / "seven");
    }

    // TAR: 10,000 files from .tar.zst and .tar.xz; .tar.gz creation.
    auto small = g_root / "small" / "tree";
    if (want("tar") || want("iso") || only == "tar-small" || only == "tar-gz")
        make_tree(small, n(10000), 4096);
    if (want("tar") || only == "tar-small") {
    for (std::string kind : { "zst", "xz" }) {
        auto archive = g_root / ("t.tar." + kind);
        run({ "bsdtar", kind == "zst" ? "--zstd" : "-J", "-cf", archive.string(), "tree" }, (g_root / "small").string());
        auto [to, tt] = bench::median_of_pairs(
            runs, [&] { extract_ours(archive, *tar, "tree", g_root / "out-ours"); },
            [&] {
                fs::remove_all(g_root / "out-theirs");
                fs::create_directories(g_root / "out-theirs");
                run({ "bsdtar", "-xf", archive.string(), "-C", (g_root / "out-theirs").string() });
            });
        bench::report("archive tar." + kind + " extract 10000", to, "bsdtar -xf", tt);
    }
    }
    // 1 GiB from .tar.zst: in 10,000 files, and in one file.
    for (bool one_file : { false, true }) {
        if (!want("tar") && only != (one_file ? "tar-gib-one" : "tar-gib-many"))
            continue;
        auto top = g_root / "gib";
        auto tree = top / "tree";
        if (one_file) {
            std::mt19937 rng(7);
            fs::create_directories(tree);
            int fd = ::open((tree / "one.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            for (std::size_t written = 0; written < (1u << 30) * scale;) {
                auto bytes = content(rng, 1 << 20);
                if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
                    die("cannot write the big file");
                written += bytes.size();
            }
            ::close(fd);
        } else
            make_tree(tree, n(10000), 107374);
        auto archive = g_root / "gib.tar.zst";
        run({ "bsdtar", "--zstd", "-cf", archive.string(), "tree" }, top.string());
        fs::remove_all(top);
        // Removing the last run's 1 GiB would take as long as writing it: done untimed.
        auto clear = [&] {
            for (const char* out : { "out-ours", "out-theirs" }) {
                fs::remove_all(g_root / out);
                fs::create_directories(g_root / out);
            }
            ::sync();
        };
        // One large file is one long single-threaded decode for both: a single pair is as much
        // the shared host's luck as the program's, so the one-file line takes the median of three.
        auto [bo, bt] = bench::median_of_pairs(
            one_file ? std::max(runs, 3) : runs, [&] { extract_ours(archive, *tar, "tree", g_root / "out-ours"); },
            [&] { run({ "bsdtar", "-xf", archive.string(), "-C", (g_root / "out-theirs").string() }); }, clear);
        bench::report(std::string("archive tar.zst extract 1 GiB ") + (one_file ? "one file" : "10000 files"), bo, "bsdtar -xf", bt);
        fs::remove_all(g_root / "out-ours");
        fs::remove_all(g_root / "out-theirs");
        // The opened archive keeps the file open: let go of it here, or the disk frees the
        // removed gigabyte (and its cached pages go) inside the next line's first timed run.
        clear_recently_used();
        fs::remove(archive);
        ::sync();
    }
    if (want("tar") || only == "tar-gz") {
        auto ours_gz = [&] { create_ours(small, g_root / "ours.tar.gz", *tar, "gzip"); };
        auto theirs_gz = [&] { run({ "tar", "-czf", (g_root / "theirs.tar.gz").string(), "tree" }, (g_root / "small").string()); };
        // The gigabytes written since the tree was made may have pushed its pages out of the
        // cache: one untimed pair reads it back, or the side that goes first reads it from disk.
        ours_gz();
        theirs_gz();
        // Four pairs, each side first as often, the line the median of the pairs' ratios: a
        // single pair swings with the load by a tenth either way.
        bench::report("archive tar.gz create", bench::paired_times(std::max(runs, 4), ours_gz, theirs_gz), "tar -czf");
    }

    // ISO: extraction of the small tree, listing of 200,000 entries.
    if (want("iso")) {
        auto image = g_root / "small.iso";
        run({ "xorriso", "-as", "mkisofs", "-quiet", "-J", "-R", "-o", image.string(), small.string() });
        // Both ISO lines take a fraction of a second: nine pairs at least, each line the median
        // of the pairs' own ratios.
        const int iso_pairs = std::max(runs, 9);
        auto extracted = bench::paired_times(
            iso_pairs, [&] { extract_ours(image, *iso, "d000", g_root / "out-ours"); },
            [&] {
                fs::remove_all(g_root / "out-theirs");
                fs::create_directories(g_root / "out-theirs");
                run({ "bsdtar", "-xf", image.string(), "-C", (g_root / "out-theirs").string(), "d000" });
            },
            [&] {
                for (const char* out : { "out-ours", "out-theirs" }) {
                    fs::remove_all(g_root / out);
                    fs::create_directories(g_root / out);
                }
            });
        bench::report("archive iso extract", extracted, "bsdtar -xf");
        auto wide = g_root / "wide" / "tree";
        for (std::size_t i = 0; i < n(200000); ++i) {
            auto d = wide / fmt::format("d{:03}", i % 400);
            if (i < 400)
                fs::create_directories(d);
            int fd = ::open((d / fmt::format("e{:06}", i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ::close(fd);
        }
        auto wide_iso = g_root / "wide.iso";
        run({ "xorriso", "-as", "mkisofs", "-quiet", "-J", "-R", "-o", wide_iso.string(), wide.string() });
        fs::remove_all(g_root / "wide");
        auto listed = bench::paired_times(
            iso_pairs, [&] { list_ours(wide_iso, *iso); }, [&] { run({ "bsdtar", "-tf", wide_iso.string() }); });
        bench::report("archive iso list 200000", listed, "bsdtar -tf");
    }
    (void)time_once;
    fs::remove_all(g_root);
    return 0;
}
