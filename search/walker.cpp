#include "search/walker.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "base/fs.hpp"
#include "base/processors.hpp"
#include "search/ignore.hpp"

namespace search {

namespace {

struct Level {
    std::string base; // folder the rules belong to, without trailing "/"
    IgnoreRules dot_ignore;
    IgnoreRules git_ignore;
};

// The ignore rules in force in a folder: its own level, then those of the folders around it,
// outwards. Immutable and shared, so that a folder read ahead on another thread sees the
// rules of its parents.
struct Rules {
    Level level;
    std::shared_ptr<const Rules> outer;
};

struct Node;

struct Child {
    std::string path;
    std::size_t name_size; // the name is the last name_size bytes of the path
    WalkEntryType type;
    bool skipped { false }; // hidden or ignored: neither reported nor entered
    // Set for a folder the walk enters unless `keep` refuses it.
    std::shared_ptr<Node> node {};
};

// One folder as read: its entries in byte order of name, and the errors met reading it.
struct Listing {
    int open_error { 0 };
    std::vector<std::pair<std::string, int>> entry_errors; // entries that could not be looked at
    std::vector<Child> children;
};

// A folder the walk is going to enter, read by whichever thread gets to it first.
struct Node {
    enum class State { Waiting, Reading, Ready, Taken };
    std::string path;
    std::size_t depth;
    std::shared_ptr<const Rules> rules; // in force in the parent
    State state { State::Waiting };
    bool dropped { false };
    bool wanted { false }; // the walk is in its parent folder: it comes to it soon

    Listing listing {};
};

// What every thread of one walk reads and none changes while it runs.
struct WalkSetup {
    bool skip_hidden;
    bool ignore_files;
    std::optional<std::size_t> max_depth;
    std::optional<Level> exclude;
    std::optional<Level> global;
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

// The rules of `folder` on top of `outer`; `outer` itself when the folder has none.
std::shared_ptr<const Rules> with_level(
    const std::string& folder, bool has_dot_ignore, bool has_git_ignore, std::shared_ptr<const Rules> outer)
{
    Level level { folder, {}, {} };
    if (has_dot_ignore)
        if (auto text = read_small_file(join(folder, ".ignore")))
            level.dot_ignore = IgnoreRules::parse(*text);
    if (has_git_ignore)
        if (auto text = read_small_file(join(folder, ".gitignore")))
            level.git_ignore = IgnoreRules::parse(*text);
    if (level.dot_ignore.empty() && level.git_ignore.empty())
        return outer;
    return std::make_shared<const Rules>(Rules { std::move(level), std::move(outer) });
}

bool ignored(const WalkSetup& setup, const Rules* rules, const std::string& path, WalkEntryType type)
{
    EntryKind kind = type == WalkEntryType::Directory ? EntryKind::Directory : EntryKind::File;
    // Deeper folders win over outer ones; within a folder .ignore wins over .gitignore.
    for (; rules; rules = rules->outer.get()) {
        const Level& level = rules->level;
        std::string_view rel = relative_to(path, level.base);
        for (const IgnoreRules* one : { &level.dot_ignore, &level.git_ignore }) {
            IgnoreMatch m = one->match(rel, kind);
            if (m != IgnoreMatch::None)
                return m == IgnoreMatch::Ignore;
        }
    }
    for (const auto* level : { &setup.exclude, &setup.global }) {
        if (!*level || !is_under(path, (*level)->base))
            continue;
        IgnoreMatch m = (*level)->git_ignore.match(relative_to(path, (*level)->base), kind);
        if (m != IgnoreMatch::None)
            return m == IgnoreMatch::Ignore;
    }
    return false;
}

// Reads one folder and decides, with the rules in force there, which entries the walk skips
// and which folders it enters: everything but `keep`, which only the walking thread asks.
Listing read_folder(const WalkSetup& setup, const Node& node)
{
    Listing listing;
    DIR* dir = ::opendir(node.path.c_str());
    if (!dir) {
        listing.open_error = errno;
        return listing;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    auto& children = listing.children;
    bool dot_ignore = false, git_ignore = false;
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
                listing.entry_errors.emplace_back(join(node.path, name), errno);
                continue;
            }
            type = type_from_mode(st.st_mode);
            break;
        }
        default:
            type = WalkEntryType::Other;
        }
        dot_ignore = dot_ignore || name == ".ignore";
        git_ignore = git_ignore || name == ".gitignore";
        children.push_back(Child { join(node.path, name), name.size(), type });
    }
    // All paths share the folder's prefix, so their order is that of the names.
    std::sort(children.begin(), children.end(), [](const Child& a, const Child& b) { return a.path < b.path; });
    std::shared_ptr<const Rules> rules = node.rules;
    if (setup.ignore_files)
        rules = with_level(node.path, dot_ignore, git_ignore, std::move(rules));
    std::size_t depth = node.depth + 1;
    bool enter_folders = !setup.max_depth || depth < *setup.max_depth;
    for (Child& child : children) {
        if (setup.skip_hidden && child.path[child.path.size() - child.name_size] == '.')
            child.skipped = true;
        else if (setup.ignore_files && ignored(setup, rules.get(), child.path, child.type))
            child.skipped = true;
        else if (child.type == WalkEntryType::Directory && enter_folders)
            child.node = std::make_shared<Node>(Node { child.path, depth, rules });
    }
    return listing;
}

// Whether the walk comes to `a` before `b`: it goes depth-first with each folder's entries in
// byte order of name, which is the byte order of the paths with "/" below every other byte.
bool walks_before(std::string_view a, std::string_view b)
{
    auto [at_a, at_b] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (at_a == a.end() || at_b == b.end())
        return at_a == a.end() && at_b != b.end();
    auto rank = [](char c) { return c == '/' ? 0u : 1u + static_cast<unsigned char>(c); };
    return rank(*at_a) < rank(*at_b);
}

// A few threads that read the folders the walk is about to enter, the first it comes to
// first, at most `window` folders ahead. The walking thread never waits for them: a folder
// they have not read yet it reads itself, so a starved helper cannot hold up the walk.
class ReadAhead {
public:
    ReadAhead(const WalkSetup& setup, unsigned threads, std::size_t window)
        : m_setup(setup)
        , m_window(window)
    {
        try {
            for (unsigned i = 0; i < threads; ++i)
                m_threads.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // Fewer helpers, or none: the walk reads what they do not.
        }
    }

    ~ReadAhead()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (auto& t : m_threads)
            t.join();
    }

    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The listing of a folder the walk enters now.
    Listing take(Node& node)
    {
        std::unique_lock lock(m_mutex);
        if (node.state == Node::State::Ready) {
            node.state = Node::State::Taken;
            --m_ready;
            Listing out = std::move(node.listing);
            want_locked(out);
            wake_locked();
            return out;
        }
        // Waiting or being read by a helper, who then drops what it read.
        node.state = Node::State::Taken;
        lock.unlock();
        Listing out = read_folder(m_setup, node);
        lock.lock();
        trim_locked();
        queue_locked(out);
        want_locked(out);
        wake_locked();
        return out;
    }

    // A folder the walk does not enter after all, nor anything below it.
    void drop(Node& node)
    {
        std::lock_guard lock(m_mutex);
        drop_locked(node);
        trim_locked();
        wake_locked();
    }

    // Whether any helper could be started.
    bool helps() const { return !m_threads.empty(); }

    void queue(const Listing& listing)
    {
        std::lock_guard lock(m_mutex);
        queue_locked(listing);
        wake_locked();
    }

private:
    void drop_locked(Node& node)
    {
        node.dropped = true;
        if (node.state != Node::State::Ready)
            return;
        node.state = Node::State::Taken;
        --m_ready;
        for (Child& child : node.listing.children)
            if (child.node)
                drop_locked(*child.node);
        node.listing = {};
    }

    // What the walk took or dropped while the helpers lagged behind comes off the top.
    void trim_locked()
    {
        while (!m_queue.empty() && (m_queue.front()->dropped || m_queue.front()->state != Node::State::Waiting))
            pop_locked();
    }

    // The queue is a heap with the folder the walk comes to first on top: several helpers
    // finish folders in any order, and the subfolders of one the walk reaches later must not
    // go before those it needs sooner.
    static bool comes_later(const std::shared_ptr<Node>& a, const std::shared_ptr<Node>& b)
    {
        return walks_before(b->path, a->path);
    }

    void queue_locked(const Listing& listing)
    {
        for (const Child& child : listing.children)
            if (child.node) {
                m_queue.push_back(child.node);
                std::push_heap(m_queue.begin(), m_queue.end(), comes_later);
            }
    }

    // The subfolders of the folder the walk enters are read even when the window is full:
    // it is full of folders the walk comes to later (whose parents were read first), and
    // would otherwise leave the walk to read all of these itself.
    void want_locked(const Listing& listing)
    {
        for (const Child& child : listing.children)
            if (child.node)
                child.node->wanted = true;
    }

    bool may_read_locked() const
    {
        return !m_queue.empty() && (m_ready + m_reading < m_window || m_queue.front()->wanted);
    }

    std::shared_ptr<Node> pop_locked()
    {
        std::pop_heap(m_queue.begin(), m_queue.end(), comes_later);
        std::shared_ptr<Node> node = std::move(m_queue.back());
        m_queue.pop_back();
        return node;
    }

    // A wake costs the walking thread a system call: it wakes a helper only once the window
    // is half empty, and each woken helper wakes the next while work is left.
    void wake_locked()
    {
        if (m_idle > 0 && !m_queue.empty() && (m_ready + m_reading <= m_window / 2 || m_queue.front()->wanted))
            m_wake.notify_one();
    }

    void work()
    {
        // Folders are opened and closed here: see base::use_own_descriptor_table.
        base::use_own_descriptor_table();
        std::unique_lock lock(m_mutex);
        while (true) {
            ++m_idle;
            m_wake.wait(lock, [&] { return m_stop || may_read_locked(); });
            --m_idle;
            if (m_stop)
                return;
            std::shared_ptr<Node> node = pop_locked();
            if (node->dropped || node->state != Node::State::Waiting)
                continue;
            node->state = Node::State::Reading;
            ++m_reading;
            if (m_idle > 0 && may_read_locked())
                m_wake.notify_one();
            lock.unlock();
            Listing listing = read_folder(m_setup, *node);
            lock.lock();
            --m_reading;
            if (node->dropped || node->state != Node::State::Reading) {
                lock.unlock();
                listing = {};
                lock.lock();
                continue;
            }
            node->state = Node::State::Ready;
            ++m_ready;
            queue_locked(listing);
            node->listing = std::move(listing);
        }
    }

    const WalkSetup& m_setup;
    const std::size_t m_window;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<std::shared_ptr<Node>> m_queue; // folders to read, a heap of walk order
    std::size_t m_ready { 0 }; // read and not yet taken
    std::size_t m_reading { 0 };
    unsigned m_idle { 0 };
    bool m_stop { false };
    std::vector<std::thread> m_threads;
};

// Helpers to read ahead: a few, and none on a single core.
unsigned read_ahead_threads()
{
    unsigned cores = base::usable_processors();
    return cores < 2 ? 0 : std::min(cores, 4u);
}

constexpr std::size_t read_ahead_window = 128;

class Walker {
public:
    Walker(const WalkOptions& options, const WalkVisitor& on_entry, const WalkErrorVisitor& on_error)
        : m_options(options)
        , m_on_entry(on_entry)
        , m_on_error(on_error)
        , m_setup { options.skip_hidden, options.ignore_files, options.max_depth, {}, {} }
    { }

    void run(const std::string& raw_root)
    {
        std::string root = normalised_root(raw_root);
        struct stat st;
        if (::lstat(root.c_str(), &st) != 0) {
            m_on_error(root, base::Error(base::os_error(errno)));
            return;
        }
        WalkEntryType type = type_from_mode(st.st_mode);
        std::shared_ptr<const Rules> outer;
        if (m_options.ignore_files)
            outer = load_outer_rules(root);
        std::string_view name
            = root == "/" ? std::string_view(root) : std::string_view(root).substr(root.rfind('/') + 1);
        if (m_on_entry(WalkEntry { root, name, type, 0 }) == WalkStep::Stop)
            return;
        if (type == WalkEntryType::Directory)
            walk_tree(root, std::move(outer));
    }

private:
    bool cancelled() const { return m_options.cancelled && m_options.cancelled(); }

    std::shared_ptr<const Rules> load_outer_rules(const std::string& root)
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
                    m_setup.global = Level { anchor, {}, IgnoreRules::parse(*text) };
        }
        if (top)
            if (auto git_dir = git_dir_of(*top))
                if (auto text = read_small_file(join(*git_dir, "info/exclude")))
                    m_setup.exclude = Level { *top, {}, IgnoreRules::parse(*text) };
        if (!m_options.parent_ignore_files)
            return nullptr;
        // Parent folders from the outermost down, stopping at the repository's top.
        std::vector<std::string> parents;
        if (root != "/" && (!top || *top != root)) {
            for (std::string at = parent_of(root);; at = parent_of(at)) {
                parents.push_back(at);
                if ((top && at == *top) || at == "/")
                    break;
            }
        }
        std::shared_ptr<const Rules> rules;
        for (auto it = parents.rbegin(); it != parents.rend(); ++it)
            rules = with_level(*it, true, true, std::move(rules));
        return rules;
    }

    struct Frame {
        std::vector<Child> children;
        std::size_t next { 0 };
        std::size_t depth { 0 }; // depth of the folder itself
    };

    // Reports what reading the folder met and, when it could be read, starts on its entries.
    bool enter(Listing listing, const std::string& folder, std::size_t depth, std::vector<Frame>& stack)
    {
        for (const auto& [path, err] : listing.entry_errors)
            if (m_on_error(path, base::Error(base::os_error(err))) == WalkStep::Stop)
                return false;
        if (listing.open_error != 0)
            return m_on_error(folder, base::Error(base::os_error(listing.open_error))) != WalkStep::Stop;
        stack.push_back(Frame { std::move(listing.children), 0, depth });
        return true;
    }

    void walk_tree(const std::string& root, std::shared_ptr<const Rules> outer)
    {
        if (m_options.max_depth && *m_options.max_depth == 0)
            return;
        std::vector<Frame> stack;
        Listing first = read_folder(m_setup, Node { root, 0, std::move(outer) });
        // Reading ahead pays only below a root with folders to enter.
        std::unique_ptr<ReadAhead> ahead;
        if (std::any_of(first.children.begin(), first.children.end(), [](const Child& c) { return c.node != nullptr; }))
            if (unsigned threads = read_ahead_threads(); threads > 0) {
                ahead = std::make_unique<ReadAhead>(m_setup, threads, read_ahead_window);
                if (ahead->helps())
                    ahead->queue(first);
                else
                    ahead.reset();
            }
        if (!enter(std::move(first), root, 0, stack))
            return;
        while (!stack.empty()) {
            if (cancelled())
                return;
            Frame& frame = stack.back();
            if (frame.next == frame.children.size()) {
                stack.pop_back();
                continue;
            }
            Child& child = frame.children[frame.next++];
            if (child.skipped)
                continue;
            std::size_t depth = frame.depth + 1;
            std::string_view name = std::string_view(child.path).substr(child.path.size() - child.name_size);
            WalkEntry entry { child.path, name, child.type, depth };
            if (m_options.keep && !m_options.keep(entry)) {
                if (child.node && ahead)
                    ahead->drop(*child.node);
                continue;
            }
            if (m_on_entry(entry) == WalkStep::Stop)
                return;
            if (!child.node)
                continue;
            // `frame` and `child` may move when the stack grows.
            std::shared_ptr<Node> node = std::move(child.node);
            Listing listing = ahead ? ahead->take(*node) : read_folder(m_setup, *node);
            if (!enter(std::move(listing), node->path, node->depth, stack))
                return;
        }
    }

    const WalkOptions& m_options;
    const WalkVisitor& m_on_entry;
    const WalkErrorVisitor& m_on_error;
    WalkSetup m_setup;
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
