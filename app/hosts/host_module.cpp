#include "app/hosts/host_module.hpp"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include <fmt/format.h>

#include "base/fs.hpp"
#include "base/io.hpp"
#include "base/sha256.hpp"

namespace app::hosts {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view prefix = "host-";
constexpr std::string_view module_suffix = ".mjs";
constexpr std::string_view script_suffix = ".js";
constexpr std::string_view loader_suffix = ".cjs";
constexpr std::size_t hex_digits = 64;

// The scripts are the program's own texts: each is hashed once per process.
const std::string& text_hash(std::string_view text)
{
    static std::mutex mutex;
    static std::map<std::pair<const char*, std::size_t>, std::string> hashes;
    std::lock_guard lock(mutex);
    auto [found, added] = hashes.try_emplace({ text.data(), text.size() });
    if (added)
        found->second = base::sha256_hex(text);
    return found->second;
}

// Whether `path` is our own regular file holding exactly `text` (a link is not followed);
// one that is marks it used now, so that the removal of unused modules leaves it alone.
bool holds_exactly(const fs::path& path, std::string_view text)
{
    int raw = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (raw < 0)
        return false;
    base::Fd fd(raw);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0
        || std::uint64_t(st.st_size) != text.size())
        return false;
    std::string bytes(text.size(), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    if (bytes != text)
        return false;
    (void)::futimens(fd.get(), nullptr);
    return true;
}

} // namespace

bool is_host_module_name(std::string_view name)
{
    if (name.size() <= prefix.size() + hex_digits || !name.starts_with(prefix))
        return false;
    for (char c : name.substr(prefix.size(), hex_digits))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    auto rest = name.substr(prefix.size() + hex_digits);
    // The code of a script, and the temporary files it is written through, follow its name.
    return rest == module_suffix || rest == script_suffix || rest == loader_suffix
        || (rest.starts_with(script_suffix) && rest[script_suffix.size()] == '.');
}

namespace {

// Writes `text` as "host-<SHA-256><suffix>" in `folder` unless it is there intact; its name.
base::Result<std::string> keep_host_file(const fs::path& folder, std::string_view text, std::string_view suffix)
{
    std::string name = fmt::format("{}{}{}", prefix, text_hash(text), suffix);
    fs::path path = folder / name;
    if (!holds_exactly(path, text)) {
        // Written beside it and renamed over whatever is there (a damaged copy, a link): a
        // host starting meanwhile reads either file whole.
        // Callers name what was being written.
        if (auto written = base::write_file_atomic(path, text, 0600); !written)
            return base::fail(std::move(written).error());
    }
    return name;
}

} // namespace

base::Result<fs::path> keep_host_module(const fs::path& folder, std::string_view text)
{
    return folder / TRY(keep_host_file(folder, text, module_suffix));
}

base::Result<std::string> host_script_loader(const fs::path& folder, std::string_view text)
{
    auto name = TRY(keep_host_file(folder, text, script_suffix));
    // V8 takes code only for the same source length, V8 version and flags; the file's name
    // keeps code of other texts and other Node.js builds apart.
    return fmt::format(R"js("use strict";
const {{ Script, constants }} = require("node:vm");
const {{ readFileSync, writeFileSync, renameSync, rmSync }} = require("node:fs");
const {{ isAscii }} = require("node:buffer");
const file = `${{__dirname}}/{}`;
const code = `${{file}}.${{process.version}}-${{process.arch}}.cache`;
let cachedData;
try {{ cachedData = readFileSync(code); }} catch {{}}
const bytes = readFileSync(file);
// ASCII text (as the program's scripts are) is its own Latin-1, which decodes at copying speed.
const script = new Script(bytes.toString(isAscii(bytes) ? "latin1" : "utf8"), {{ filename: file, cachedData, importModuleDynamically: constants.USE_MAIN_CONTEXT_DEFAULT_LOADER }});
if (script.cachedDataRejected !== false) {{
  Object.defineProperty(globalThis, Symbol.for("ostrel.host.keepCode"), {{ configurable: true, value: () => {{
    const temporary = `${{code}}.${{process.pid}}.tmp`;
    try {{
      writeFileSync(temporary, script.createCachedData(), {{ mode: 0o600, flag: "wx" }});
      renameSync(temporary, code);
    }} catch {{
      try {{ rmSync(temporary, {{ force: true }}); }} catch {{}}
    }}
  }} }});
}}
script.runInThisContext();
)js",
                       name);
}

base::Result<fs::path> keep_host_script(const fs::path& folder, std::string_view text)
{
    auto loader = TRY(host_script_loader(folder, text));
    return folder / TRY(keep_host_file(folder, loader, loader_suffix));
}

} // namespace app::hosts
