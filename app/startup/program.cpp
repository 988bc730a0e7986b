#include "app/startup/program.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "app/settings/policy_store.hpp"
#include "app/startup/application.hpp"
#include "app/startup/callback.hpp"
#include "app/startup/typescript_launcher.hpp"
#include "app/startup/webview_process.hpp"
#include "base/fs.hpp"
#include "base/utf8.hpp"

namespace app::startup {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view profile_folder_name = "io.ostrel.native";

std::optional<std::string> env_value(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

bool set_and_nonempty(const std::optional<std::string>& v) { return v && !v->empty(); }

bool equals_utf8(const char* arg, std::string_view word)
{
    return base::utf8::is_valid(arg) && std::string_view(arg) == word;
}

bool is_url_candidate(const char* arg)
{
    std::string_view text(arg);
    if (!base::utf8::is_valid(text) || text.size() < 7)
        return false;
    constexpr std::string_view scheme = "ostrel:";
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (base::utf8::ascii_lower(text[i]) != scheme[i])
            return false;
    }
    return true;
}

// Without a profile of the user's own nothing can be kept safe: settings, trusted folders
// and extensions would be read from where someone else could have put them.
fs::path profile_or_exit()
{
    auto config = config_dir();
    if (!config) {
        std::fprintf(stderr, "Cannot find a private profile folder: %s\n", config.error().chain().c_str());
        std::exit(1);
    }
    return *config;
}

int run_language_server_mode(int argc, char** argv)
{
    if (argc < 3 || !(equals_utf8(argv[2], "typescript") || equals_utf8(argv[2], "typescript-notices"))) {
        std::fputs("Expected typescript or typescript-notices\n", stderr);
        std::exit(2);
    }
    if (std::string_view(argv[2]) == "typescript-notices") {
        auto text = typescript_notice_text();
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        return 0;
    }
    std::optional<std::string> root;
    if (argc >= 4)
        root = argv[3];
    fs::path config = profile_or_exit();
    base::Error error = exec_typescript_server(config, root);
    std::fprintf(stderr, "%s\n", error.chain().c_str());
    std::exit(1);
}

int run_file_manager(int argc, char** argv)
{
    fs::path config = profile_or_exit();
    const char* first = argc >= 2 ? argv[1] : nullptr;
    bool url_candidate = first && is_url_candidate(first);
    if (url_candidate) {
        if (!validate_callback_url(first))
            return 0;
        switch (forward_callback_url(first, config / "callback.endpoint")) {
        case ForwardOutcome::Delivered: return 0;
        case ForwardOutcome::NotTaken:
            // The running instance is there: a second window would only take its endpoint.
            std::fprintf(stderr, "ostrel: the running Ostrel did not take the link\n");
            return 1;
        case ForwardOutcome::NoInstance: break;
        }
        queue_callback_url(first);
    }
    auto endpoint = start_callback_endpoint(config);
    app::settings::start_policy_watcher();

    std::optional<std::string> location;
    if (first && !url_candidate)
        location = first;
    int code = run_application(config, location);
    // A process that ended while its endpoint file was being written would leave the
    // temporary file behind in the profile.
    endpoint.wait();
    return code;
}

} // namespace

FolderEnvironment FolderEnvironment::current()
{
    FolderEnvironment env;
    env.ostrel_config_dir = env_value("OSTREL_CONFIG_DIR");
    env.xdg_config_home = env_value("XDG_CONFIG_HOME");
    env.xdg_cache_home = env_value("XDG_CACHE_HOME");
    env.home = env_value("HOME");
    env.tmpdir = env_value("TMPDIR");
    env.uid = ::getuid();
    // Read only where the rules come to it: the account database is files and sockets to
    // look through, and HOME is set at almost every start.
    if (!set_and_nonempty(env.home))
        if (const passwd* pw = ::getpwuid(env.uid); pw && pw->pw_dir)
            env.account_home = pw->pw_dir;
    return env;
}

base::Result<fs::path> profile_folder(FolderKind kind, const FolderEnvironment& env)
{
    if (kind == FolderKind::Config && env.ostrel_config_dir)
        return fs::path(*env.ostrel_config_dir);
    const auto& xdg = kind == FolderKind::Config ? env.xdg_config_home : env.xdg_cache_home;
    if (set_and_nonempty(xdg) && xdg->front() == '/')
        return fs::path(*xdg) / profile_folder_name;
    std::string home = set_and_nonempty(env.home) ? *env.home : env.account_home;
    if (!home.empty())
        return fs::path(home) / (kind == FolderKind::Config ? ".config" : ".cache") / profile_folder_name;

    // The temporary folder is everyone's: a name there is ours only once it is opened and
    // found to be a folder of ours alone; one someone else took gives way to a new folder.
    fs::path temp = set_and_nonempty(env.tmpdir) ? fs::path(*env.tmpdir) : fs::path("/tmp");
    fs::path shared = temp / profile_folder_name;
    if (base::take_private_folder(shared))
        return shared;
    return base::claim_private_folder(temp / fmt::format("{}-{}", profile_folder_name, env.uid));
}

base::Result<fs::path> config_dir() { return profile_folder(FolderKind::Config, FolderEnvironment::current()); }
base::Result<fs::path> cache_dir() { return profile_folder(FolderKind::Cache, FolderEnvironment::current()); }

int program_main(int argc, char** argv)
{
    // A child or peer that closed its end makes a write fail with EPIPE, which the writer
    // reports, instead of a signal that ends the whole program.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc >= 2 && equals_utf8(argv[1], "--extension-webview")) {
        auto result = run_webview_process();
        std::fprintf(stderr, "%s\n", result ? "The webview process ended" : result.error().message().c_str());
        std::exit(1);
    }
    if (argc >= 2 && equals_utf8(argv[1], "--language-server"))
        return run_language_server_mode(argc, argv);
    return run_file_manager(argc, argv);
}

} // namespace app::startup
