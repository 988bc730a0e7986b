#include "search/walker.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fs.hpp"
#include "search/ignore.hpp"

namespace search {

namespace {

struct Level {
    std::string base; // folder the rules belong to, without trailing "/"
    IgnoreRules dot_ignore;
    IgnoreRules git_ignore;
};

struct Child {
    std::string name;
    WalkEntryType type;
};

std::optional<std::string> read_small_file(const std::string& path)
{
    auto bytes = base::read_file(path);
    if (!bytes)
        return std::nullopt;
    return std::move(*bytes);
}

std::string join(const std::string& folder, std::string_view name)
{
    std::string out;
    out.reserve(folder.size() + 1 + name.size());
    out = folder;
    if (out.empty() || out.back() != '/')
        out += '/';
    out += name;
    return out;
}

std::string_view relative_to(std::string_view path, std::string_view base)
{
    if (base == "/")
        return path.substr(1);
    if (path.size() <= base.size())
        return {};
    return path.substr(base.size() + 1);
}

bool is_under(std::string_view path, std::string_view base)
{
    if (base == "/")
        return path.size() > 1;
    return path.size() > base.size() && path.starts_with(base) && path[base.size()] == '/';
}

WalkEntryType type_from_mode(mode_t mode)
{
    if (S_ISREG(mode))
        return WalkEntryType::File;
    if (S_ISDIR(mode))
        return WalkEntryType::Directory;
    if (S_ISLNK(mode))
        return WalkEntryType::Symlink;
    return WalkEntryType::Other;
}

std::string normalised_root(const std::string& root)
{
    std::string out = root;
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

std::string parent_of(const std::string& path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The folder of the Git metadata for a work tree top that holds ".git".
std::optional<std::string> git_dir_of(const std::string& top)
{
    std::string dot_git = join(top, ".git");
    struct stat st;
    if (::stat(dot_git.c_str(), &st) != 0)
        return std::nullopt;
    if (S_ISDIR(st.st_mode))
        return dot_git;
    // A linked work tree or submodule: ".git" is a file "gitdir: <path>".
    auto text = read_small_file(dot_git);
    if (!text || !text->starts_with("gitdir: "))
        return std::nullopt;
    std::string dir = text->substr(8);
    while (!dir.empty() && (dir.back() == '\n' || dir.back() == '\r'))
        dir.pop_back();
    if (!dir.empty() && dir.front() != '/')
        dir = join(top, dir);
    return dir;
}

class Walker {
public:
    Walker(const WalkOptions& options, const WalkVisitor& on_entry, const WalkErrorVisitor& on_error)
        : m_options(options)
        , m_on_entry(on_entry)
        , m_on_error(on_error)
    {
    }

    void run(const std::string& raw_root)
    {
        std::string root = normalised_root(raw_root);
        struct stat st;
        if (::lstat(root.c_str(), &st) != 0) {
            m_on_error(root, base::Error(base::os_error(errno)));
            return;
        }
        WalkEntryType type = type_from_mode(st.st_mode);
        if (m_options.ignore_files)
            load_outer_rules(root);
        std::string_view name = root == "/" ? std::string_view(root) : std::string_view(root).substr(root.rfind('/') + 1);
        if (m_on_entry(WalkEntry { root, name, type, 0 }) == WalkStep::Stop)
            return;
        if (type == WalkEntryType::Directory)
            walk_tree(root);
    }

private:
    bool cancelled() const { return m_options.cancelled && m_options.cancelled(); }

    void load_outer_rules(const std::string& root)
    {
        // Find the repository top: the nearest folder, the root included, holding ".git".
        std::optional<std::string> top;
        for (std::string at = root;; at = parent_of(at)) {
            if (exists(join(at, ".git"))) {
                top = at;
                break;
            }
            if (at == "/")
                break;
        }
        std::string anchor = top.value_or(root);
        if (m_options.global_ignore != GlobalIgnore::Off) {
            auto file = m_options.global_ignore_file ? m_options.global_ignore_file : default_global_ignore_file();
            if (file)
                if (auto text = read_small_file(*file))
                    m_global = Level { anchor, {}, IgnoreRules::parse(*text) };
        }
        if (top)
            if (auto git_dir = git_dir_of(*top))
                if (auto text = read_small_file(join(*git_dir, "info/exclude")))
                    m_exclude = Level { *top, {}, IgnoreRules::parse(*text) };
        if (!m_options.parent_ignore_files)
            return;
        // Parent folders from the outermost down, stopping at the repository's top.
        std::vector<std::string> parents;
        if (root != "/" && (!top || *top != root)) {
            for (std::string at = parent_of(root);; at = parent_of(at)) {
                parents.push_back(at);
                if ((top && at == *top) || at == "/")
                    break;
            }
        }
        std::reverse(parents.begin(), parents.end());
        for (const auto& folder : parents)
            push_level(folder, true, true);
    }

    void push_level(const std::string& folder, bool has_dot_ignore, bool has_git_ignore)
    {
        Level level { folder, {}, {} };
        if (has_dot_ignore)
            if (auto text = read_small_file(join(folder, ".ignore")))
                level.dot_ignore = IgnoreRules::parse(*text);
        if (has_git_ignore)
            if (auto text = read_small_file(join(folder, ".gitignore")))
                level.git_ignore = IgnoreRules::parse(*text);
        if (level.dot_ignore.empty() && level.git_ignore.empty())
            m_levels.push_back(std::nullopt);
        else
            m_levels.push_back(std::move(level));
    }

    bool ignored(const std::string& path, WalkEntryType type) const
    {
        EntryKind kind = type == WalkEntryType::Directory ? EntryKind::Directory : EntryKind::File;
        // Deeper folders win over outer ones; within a folder .ignore wins over .gitignore.
        for (auto it = m_levels.rbegin(); it != m_levels.rend(); ++it) {
            if (!*it)
                continue;
            const Level& level = **it;
            std::string_view rel = relative_to(path, level.base);
            for (const IgnoreRules* rules : { &level.dot_ignore, &level.git_ignore }) {
                IgnoreMatch m = rules->match(rel, kind);
                if (m != IgnoreMatch::None)
                    return m == IgnoreMatch::Ignore;
            }
        }
        for (const auto* level : { &m_exclude, &m_global }) {
            if (!*level || !is_under(path, (*level)->base))
                continue;
            IgnoreMatch m = (*level)->git_ignore.match(relative_to(path, (*level)->base), kind);
            if (m != IgnoreMatch::None)
                return m == IgnoreMatch::Ignore;
        }
        return false;
    }

    std::optional<std::vector<Child>> read_children(const std::string& folder)
    {
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) {
            int err = errno;
            return report_error(folder, err);
        }
        std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
        std::vector<Child> children;
        errno = 0;
        while (dirent* entry = ::readdir(dir)) {
            std::string_view name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            WalkEntryType type;
            switch (entry->d_type) {
            case DT_REG:
                type = WalkEntryType::File;
                break;
            case DT_DIR:
                type = WalkEntryType::Directory;
                break;
            case DT_LNK:
                type = WalkEntryType::Symlink;
                break;
            case DT_UNKNOWN: {
                struct stat st;
                if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    int err = errno;
                    if (m_on_error(join(folder, name), base::Error(base::os_error(err))) == WalkStep::Stop)
                        m_stopped = true;
                    continue;
                }
                type = type_from_mode(st.st_mode);
                break;
            }
            default:
                type = WalkEntryType::Other;
            }
            children.push_back(Child { std::string(name), type });
        }
        std::sort(children.begin(), children.end(), [](const Child& a, const Child& b) { return a.name < b.name; });
        return children;
    }

    std::nullopt_t report_error(const std::string& path, int err)
    {
        if (m_on_error(path, base::Error(base::os_error(err))) == WalkStep::Stop)
            m_stopped = true;
        return std::nullopt;
    }

    struct Frame {
        std::string folder;
        std::vector<Child> children;
        std::size_t next { 0 };
        std::size_t depth { 0 }; // depth of the folder itself
    };

    bool enter(std::string folder, std::size_t depth, std::vector<Frame>& stack)
    {
        auto children = read_children(folder);
        if (m_stopped)
            return false;
        if (!children)
            return true;
        if (m_options.ignore_files) {
            bool dot = false, git = false;
            for (const auto& c : *children) {
                dot = dot || c.name == ".ignore";
                git = git || c.name == ".gitignore";
            }
            push_level(folder, dot, git);
        }
        stack.push_back(Frame { std::move(folder), std::move(*children), 0, depth });
        return true;
    }

    void walk_tree(const std::string& root)
    {
        std::vector<Frame> stack;
        if (m_options.max_depth && *m_options.max_depth == 0)
            return;
        if (!enter(root, 0, stack))
            return;
        std::string path;
        while (!stack.empty()) {
            if (cancelled() || m_stopped)
                return;
            Frame& frame = stack.back();
            if (frame.next == frame.children.size()) {
                stack.pop_back();
                if (m_options.ignore_files)
                    m_levels.pop_back();
                continue;
            }
            Child& child = frame.children[frame.next++];
            if (m_options.skip_hidden && child.name.front() == '.')
                continue;
            path = join(frame.folder, child.name);
            if (m_options.ignore_files && ignored(path, child.type))
                continue;
            std::size_t depth = frame.depth + 1;
            std::string_view name = std::string_view(path).substr(path.size() - child.name.size());
            WalkEntry entry { path, name, child.type, depth };
            if (m_options.keep && !m_options.keep(entry))
                continue;
            if (m_on_entry(entry) == WalkStep::Stop)
                return;
            if (child.type != WalkEntryType::Directory)
                continue;
            if (m_options.max_depth && depth >= *m_options.max_depth)
                continue;
            // `frame` may move when the stack grows.
            if (!enter(path, depth, stack))
                return;
        }
    }

    const WalkOptions& m_options;
    const WalkVisitor& m_on_entry;
    const WalkErrorVisitor& m_on_error;
    std::vector<std::optional<Level>> m_levels;
    std::optional<Level> m_exclude;
    std::optional<Level> m_global;
    bool m_stopped { false };
};

std::string expand_home(std::string value)
{
    if (value.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        if (home)
            return std::string(home) + value.substr(1);
    }
    return value;
}

std::string trim(std::string_view text)
{
    std::size_t a = text.find_first_not_of(" \t\r");
    if (a == std::string_view::npos)
        return {};
    std::size_t b = text.find_last_not_of(" \t\r");
    return std::string(text.substr(a, b - a + 1));
}

// Reads core.excludesFile from one Git configuration file; the last setting counts.
std::optional<std::string> excludes_from_config(const std::string& path)
{
    auto text = read_small_file(path);
    if (!text)
        return std::nullopt;
    std::optional<std::string> found;
    bool in_core = false;
    std::size_t pos = 0;
    while (pos < text->size()) {
        std::size_t eol = text->find('\n', pos);
        std::string line = trim(std::string_view(*text).substr(pos, eol == std::string::npos ? std::string::npos : eol - pos));
        pos = eol == std::string::npos ? text->size() : eol + 1;
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            std::string section = line.substr(1, line.find(']') == std::string::npos ? std::string::npos : line.find(']') - 1);
            for (char& c : section)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            in_core = trim(section) == "core";
            continue;
        }
        if (!in_core)
            continue;
        auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = trim(std::string_view(line).substr(0, eq));
        for (char& c : key)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (key != "excludesfile")
            continue;
        std::string value = trim(std::string_view(line).substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        found = expand_home(value);
    }
    return found;
}

} // namespace

std::optional<std::filesystem::path> default_global_ignore_file()
{
    const char* home = std::getenv("HOME");
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::optional<std::string> config_home;
    if (xdg && *xdg)
        config_home = xdg;
    else if (home && *home)
        config_home = std::string(home) + "/.config";
    std::optional<std::string> setting;
    if (config_home)
        setting = excludes_from_config(*config_home + "/git/config");
    if (home && *home)
        if (auto user = excludes_from_config(std::string(home) + "/.gitconfig"))
            setting = user;
    if (setting)
        return std::filesystem::path(*setting);
    if (config_home)
        return std::filesystem::path(*config_home + "/git/ignore");
    return std::nullopt;
}

void walk(const std::string& root, const WalkOptions& options, const WalkVisitor& on_entry,
          const WalkErrorVisitor& on_error)
{
    Walker walker(options, on_entry, on_error);
    walker.run(root);
}

} // namespace search
