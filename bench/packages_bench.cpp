// bench_packages: a VSIX package checked and unpacked as an install does it (size cap and
// SHA-256 of the file, the central directory, every entry checked, then the extension tree
// written), and installed whole as "Install from VSIX…" does it (policy, staging folder,
// identity re-read, the final rename), each against `unzip -q` of the same file, on a 20 MiB
// package made here with `zip`.
//   bench_packages [--dir FOLDER] [--runs N]
// Data lives under FOLDER (default: the folder of this program) and is removed afterwards.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

#include <fmt/format.h>

#include "app/packages/install.hpp"
#include "app/packages/vsix.hpp"
#include "base/channel.hpp"
#include "bench/bench_util.hpp"

namespace {

namespace fs = std::filesystem;

fs::path g_root;

void die(const std::string& what)
{
    std::fprintf(stderr, "bench packages: %s\n", what.c_str());
    if (!g_root.empty())
        fs::remove_all(g_root);
    std::exit(1);
}

// Script-like content, compressible as an extension's files are.
std::string content(std::mt19937& rng, std::size_t size)
{
    static const char* const words[] = { "function ", "const ", "return ", "exports.", "require(", "vscode ", "=> ", "{ ",
        "} ", "; ", "activate ", "\n" };
    return bench::word_text(rng, size, words);
}

void install_ours(const fs::path& vsix, const fs::path& out)
{
    int fd = ::open(vsix.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        die("cannot open the package");
    if (!app::packages::check_vsix_size(fd))
        die("size check failed");
    auto file = archive_api::VirtualFile::open_local_fd(fd);
    if (!file)
        die(file.error().chain());
    auto archive = app::packages::open_vsix_archive(std::move(*file));
    if (!archive)
        die(archive.error().chain());
    if (!app::packages::read_vsix_manifest(*archive))
        die("no manifest");
    fs::create_directories(out);
    if (auto done = app::packages::extract_vsix_tree(*archive, out); !done)
        die(done.error().chain());
}

void install_whole(const fs::path& vsix, const fs::path& extensions)
{
    fs::create_directories(extensions);
    auto [sender, receiver] = base::channel<app::packages::InstallFinished>();
    app::packages::choose_local_vsix(vsix, extensions, sender, app::packages::InstallingFile {});
    auto finished = receiver.try_recv();
    if (!finished || !finished->result)
        die(finished ? finished->result.error().chain() : std::string("no answer"));
}

} // namespace

int main(int argc, char** argv)
{
    fs::path dir = fs::absolute(argv[0]).parent_path();
    int runs = 9;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--dir")
            dir = argv[i + 1];
        else if (a == "--runs")
            runs = std::atoi(argv[i + 1]);
    }
    for (const char* tool : { "zip", "unzip" })
        if (!bench::have_program(tool)) {
            std::printf("bench packages: skipped (%s missing)\n", tool);
            return 0;
        }
    g_root = dir / fmt::format("bench-packages-{}", ::getpid());
    auto tree = g_root / "src" / "extension";
    std::mt19937 rng(7);
    // 20 MiB in 1,280 files of 16 KiB: node_modules-like folders of 64 files.
    for (int i = 0; i < 1280; ++i) {
        auto folder = tree / "node_modules" / fmt::format("m{:02}", i / 64);
        fs::create_directories(folder);
        std::FILE* f = std::fopen((folder / fmt::format("f{:04}.js", i)).c_str(), "wb");
        auto bytes = content(rng, 16384);
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
            die("cannot write the tree");
        std::fclose(f);
    }
    std::FILE* j = std::fopen((tree / "package.json").c_str(), "wb");
    std::fputs(R"({"publisher":"b","name":"p","version":"1.0.0","engines":{"vscode":"^1.90.0"}})", j);
    std::fclose(j);
    std::FILE* m = std::fopen((g_root / "src" / "extension.vsixmanifest").c_str(), "wb");
    std::fputs("<PackageManifest><Metadata><Identity Publisher=\"b\" Id=\"p\" "
               "Version=\"1.0.0\"/></Metadata></PackageManifest>",
        m);
    std::fclose(m);
    auto vsix = g_root / "package.vsix";
    if (bench::run_quiet({ "zip", "-q", "-r", "-6", vsix.string(), "extension.vsixmanifest", "extension" },
            (g_root / "src").string())
        != 0)
        die("zip failed");
    auto ours_out = g_root / "out-ours", theirs_out = g_root / "out-theirs";
    auto [o, t] = bench::median_of_pairs(
        runs, [&] { install_ours(vsix, ours_out / "extension"); },
        [&] {
            if (bench::run_quiet({ "unzip", "-q", vsix.string(), "-d", theirs_out.string() }) != 0)
                die("unzip failed");
        },
        [&] {
            fs::remove_all(ours_out);
            fs::remove_all(theirs_out);
            fs::create_directories(theirs_out);
        });
    bench::report("packages vsix install 20 MiB", o, "unzip -q", t);
    auto extensions = g_root / "profile" / "extensions";
    auto [whole, unzip] = bench::median_of_pairs(
        runs, [&] { install_whole(vsix, extensions); },
        [&] {
            if (bench::run_quiet({ "unzip", "-q", vsix.string(), "-d", theirs_out.string() }) != 0)
                die("unzip failed");
        },
        [&] {
            fs::remove_all(extensions);
            fs::remove_all(theirs_out);
            fs::create_directories(theirs_out);
        });
    bench::report("packages vsix install from file 20 MiB", whole, "unzip -q", unzip);
    fs::remove_all(g_root);
    return 0;
}
