/*
 * Builds one JSON object for each requested work-tree root and removes user information from the
 * remote addresses it contains. The changed files and the ahead and behind counts come from the
 * status read, while references and remotes come from a second opening of the same folder, so the
 * two halves are read one after the other. A failure passed up by `TRY` ends the whole call,
 * whereas some unreadable names are skipped or become null. The two redaction functions also work
 * alone: one handles a single address, the other finds addresses in free text and hands each to
 * the first.
 */
#include "app/git/repository_state.hpp"

#include <algorithm>
#include <cstring>

#include "app/git/libgit2_handles.hpp"
#include "app/git/repository.hpp"
#include "base/utf8.hpp"

namespace app::git {

namespace fs = std::filesystem;
using base::json::Value;

std::optional<std::string> redact_remote_url(const std::optional<std::string>& url)
{
    if (!url)
        return std::nullopt;
    std::string_view text = *url;
    std::size_t scheme_end = text.find("://");
    if (scheme_end == std::string_view::npos)
        return url;
    std::string_view scheme = text.substr(0, scheme_end);
    std::string_view rest = text.substr(scheme_end + 3);
    // The authority ends at the first slash, which keeps an "@" inside the path from being read as
    // the end of user information. Without a slash `find` gives npos and `substr` takes the whole
    // rest.
    std::string_view authority = rest.substr(0, rest.find('/'));
    std::size_t last_at = authority.rfind('@');
    if (last_at == std::string_view::npos)
        return url;
    std::string_view user_part = authority.substr(0, authority.find('@'));
    // An SSH user name is needed to connect, so an address whose user part has no colon is
    // returned whole.
    if (scheme == "ssh" && user_part.find(':') == std::string_view::npos)
        return url;
    // The cut is made at the last "@" of the authority, so a password that itself contains "@"
    // goes completely. With "a:b@c@host/x" after the scheme, "host/x" remains.
    return std::string(scheme) + "://" + std::string(rest.substr(last_at + 1));
}

std::string redact_remote_urls_in_text(std::string_view text)
{
    auto scheme_char = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-'
            || c == '.';
    };
    // Where an address ends inside prose: white space and the quotes git puts around it.
    auto ends_url = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\'' || c == '"' || c == '<' || c == '>'
            || c == '`';
    };
    std::string out;
    out.reserve(text.size());
    // `copied` is the end of the input already written to `out`, and `search` is where the next
    // "://" is looked for. They differ only after a mark without a scheme, whose text is still
    // waiting to be copied.
    std::size_t copied = 0;
    std::size_t search = 0;
    while (true) {
        std::size_t mark = text.find("://", search);
        if (mark == std::string_view::npos)
            break;
        std::size_t start = mark;
        while (start > copied && scheme_char(text[start - 1]))
            --start;
        std::size_t end = mark + 3;
        while (end < text.size() && !ends_url(text[end]))
            ++end;
        // A "://" with no scheme before it is ordinary text. Moving `search` past it keeps the
        // loop advancing, and leaving `copied` alone lets a later append carry it over.
        if (start == mark) {
            search = mark + 3;
            continue;
        }
        out.append(text.substr(copied, start - copied));
        // The dereference holds because a given address always yields a value; only nullopt yields
        // nullopt.
        out += *redact_remote_url(std::string(text.substr(start, end - start)));
        copied = end;
        search = end;
    }
    // The tail after the last address, or the whole text when none was found.
    out.append(text.substr(copied));
    return out;
}

namespace {

// File names may be arbitrary bytes but JSON text must be UTF-8. This fails instead of replacing
// bytes, since an altered path would name a different file.
base::Result<std::string> utf8_path(std::string_view path)
{
    if (!base::utf8::is_valid(path))
        return base::fail("path contains invalid UTF-8 characters");
    return std::string(path);
}

// libgit2 gives no target for a symbolic reference, such as a remote's HEAD, and its commit then
// becomes null.
Value oid_or_null(const git_oid* oid) { return oid ? Value(lg::oid_hex(*oid)) : Value(nullptr); }

std::string_view file_group(ChangeGroup group)
{
    switch (group) {
    case ChangeGroup::Merge:
        return "mergeChanges";
    case ChangeGroup::Index:
        return "indexChanges";
    // Untracked files share the group of the working tree; `file_status` is what tells them apart.
    case ChangeGroup::WorkingTree:
    case ChangeGroup::Untracked:
        break;
    }
    return "workingTreeChanges";
}

std::string_view file_status(const GitChange& change)
{
    switch (change.group) {
    case ChangeGroup::Merge:
        // Every conflict gets this one status, whatever its kind.
        return "BOTH_MODIFIED";
    case ChangeGroup::Index:
        switch (change.kind) {
        case ChangeKind::Added:
            return "INDEX_ADDED";
        case ChangeKind::Deleted:
            return "INDEX_DELETED";
        case ChangeKind::Renamed:
            return "INDEX_RENAMED";
        default:
            return "INDEX_MODIFIED";
        }
    case ChangeGroup::WorkingTree:
        return change.kind == ChangeKind::Deleted ? "DELETED" : "MODIFIED";
    case ChangeGroup::Untracked:
        break;
    }
    return "UNTRACKED";
}

Value optional_url(const std::optional<std::string>& url)
{
    return url ? Value(*redact_remote_url(url)) : Value(nullptr);
}

// The submodules of ".gitmodules", read as a configuration file of its own: libgit2 1.5.1's
// submodule walk leaks the match data of a configuration regex on every call. A file that
// cannot be read gives no submodules, as a failed walk would.
base::Result<Value> submodule_objects(const fs::path& folder)
{
    Value objects = Value::array();
    git_config* raw_config = nullptr;
    fs::path file = folder / ".gitmodules";
    std::error_code ec;
    // The `error_code` form reports failure as false instead of throwing, so a missing file takes
    // the ordinary path of an empty array.
    if (!fs::is_regular_file(file, ec) || lg::libgit2().git_config_open_ondisk(&raw_config, file.c_str()) < 0)
        return objects;
    lg::Handle<git_config, &lg::Libgit2::git_config_free> config(raw_config);
    git_config_iterator* raw_iter = nullptr;
    if (lg::libgit2().git_config_iterator_new(&raw_iter, config.get()) < 0)
        return objects;
    // Declared after `config`, so the iterator is freed before the configuration it walks.
    lg::Handle<git_config_iterator, &lg::Libgit2::git_config_iterator_free> iter(raw_iter);
    struct Submodule {
        std::string name;
        std::optional<std::string> path;
        std::optional<std::string> url;
    };
    std::vector<Submodule> found;
    git_config_entry* entry = nullptr;
    // The entry belongs to the iterator and lasts only until the next step, which is why names and
    // values are copied into `found`.
    while (lg::libgit2().git_config_next(&entry, iter.get()) == 0) {
        std::string_view key = entry->name;
        std::size_t last_dot = key.rfind('.');
        // "submodule." is 10 characters long. The name runs up to the last dot because it may
        // contain dots itself: in "submodule.a.b.path" the last dot is at 13 and the name is
        // "a.b". A last dot at 9 or 10 means no name, or an empty one.
        if (!key.starts_with("submodule.") || last_dot <= 10)
            continue;
        std::string name(key.substr(10, last_dot - 10));
        std::string_view variable = key.substr(last_dot + 1);
        auto it = std::find_if(found.begin(), found.end(), [&](const Submodule& s) { return s.name == name; });
        // Path and address arrive as separate entries in either order, so they are gathered by
        // name. The list keeps the order of first appearance, and a repeated variable overwrites
        // the earlier value.
        if (it == found.end())
            it = found.insert(found.end(), Submodule { name, std::nullopt, std::nullopt });
        if (variable == "path")
            it->path = entry->value;
        else if (variable == "url")
            it->url = entry->value;
    }
    for (const Submodule& submodule : found) {
        if (!submodule.path)
            continue;
        Value object = Value::object();
        // A name or address that is not UTF-8 becomes null, but a bad path fails the whole
        // snapshot.
        object["name"] = base::utf8::is_valid(submodule.name) ? Value(submodule.name) : Value(nullptr);
        object["path"] = TRY(utf8_path(*submodule.path));
        object["url"] = (submodule.url && base::utf8::is_valid(*submodule.url)) ? optional_url(submodule.url)
                                                                               : Value(nullptr);
        objects.push_back(std::move(object));
    }
    return objects;
}

base::Result<Value> repository_state(const fs::path& folder)
{
    RepositoryStatus status = TRY(open_repository_status(folder));
    lg::Repository repo = TRY(lg::open_exact(folder));

    Value head = Value::object();
    head["type"] = 0;
    git_reference* raw_head = nullptr;
    // Failure is kept as a flag, not returned: a repository without commits has no HEAD to
    // resolve, and its snapshot then simply lacks the commit and upstream.
    bool head_resolved = lg::libgit2().git_repository_head(&raw_head, repo.get()) == 0;
    lg::Reference head_ref(raw_head);
    int detached = lg::libgit2().git_repository_head_detached(repo.get());
    // Negative is an error, zero means HEAD is on a branch, positive means detached. A detached
    // HEAD gets no name.
    if (detached < 0)
        return base::fail(lg::last_error(detached));
    if (!detached)
        head["name"] = status.head_label;
    if (head_resolved) {
        head["commit"] = oid_or_null(lg::libgit2().git_reference_target(head_ref.get()));
        if (lg::libgit2().git_reference_is_branch(head_ref.get())) {
            // A branch without an upstream gives an empty handle here; only an error leaves
            // through `TRY`.
            lg::Reference upstream = TRY(lg::branch_upstream(repo.get(), head_ref.get())).value_or(lg::Reference());
            if (upstream) {
                std::string_view shorthand = lg::libgit2().git_reference_shorthand(upstream.get());
                // Splits at the first slash, so "origin/feature/x" gives remote "origin" and name
                // "feature/x". An upstream that is a plain local branch such as "main" has no
                // slash and is left out.
                std::size_t slash = shorthand.find('/');
                if (slash != std::string_view::npos) {
                    Value object = Value::object();
                    object["remote"] = base::utf8::lossy(shorthand.substr(0, slash));
                    object["name"] = base::utf8::lossy(shorthand.substr(slash + 1));
                    object["commit"] = oid_or_null(lg::libgit2().git_reference_target(upstream.get()));
                    head["upstream"] = std::move(object);
                }
            }
        }
    }
    if (status.ahead_behind) {
        head["ahead"] = status.ahead_behind->first;
        head["behind"] = status.ahead_behind->second;
    }

    std::vector<Value> refs;
    git_reference_iterator* raw_iter = nullptr;
    if (int c = lg::libgit2().git_reference_iterator_new(&raw_iter, repo.get()); c < 0)
        return base::fail(lg::last_error(c));
    lg::ReferenceIterator iter(raw_iter);
    for (;;) {
        git_reference* raw_ref = nullptr;
        int c = lg::libgit2().git_reference_next(&raw_ref, iter.get());
        // GIT_ITEROVER is itself negative, so it must be tested before the general error check.
        if (c == GIT_ITEROVER)
            break;
        if (c < 0)
            return base::fail(lg::last_error(c));
        lg::Reference ref(raw_ref);
        int type = -1;
        if (lg::libgit2().git_reference_is_branch(ref.get()))
            type = 0;
        else if (lg::libgit2().git_reference_is_remote(ref.get()))
            type = 1;
        else if (lg::libgit2().git_reference_is_tag(ref.get()))
            type = 2;
        std::string_view name = lg::libgit2().git_reference_shorthand(ref.get());
        // References that are no branch, remote branch or tag, such as the stash, keep -1 and are
        // left out.
        if (type < 0 || !base::utf8::is_valid(name))
            continue;
        Value object = Value::object();
        object["type"] = type;
        object["name"] = std::string(name);
        object["commit"] = oid_or_null(lg::libgit2().git_reference_target(ref.get()));
        if (type == 1)
            object["remote"] = std::string(name.substr(0, name.find('/')));
        refs.push_back(std::move(object));
    }
    // Names are compared by bytes. The sort is stable, so a branch and a tag of the same name keep
    // the iterator's order.
    std::stable_sort(refs.begin(), refs.end(), [](const Value& a, const Value& b) {
        return a["name"].get_ref<const std::string&>() < b["name"].get_ref<const std::string&>();
    });

    Value remotes = Value::array();
    for (const std::string& name : TRY(lg::remote_names(repo.get()))) {
        if (!base::utf8::is_valid(name))
            continue;
        // Straight from the configuration: a remote lookup would run libgit2's leaking walk.
        auto url = TRY(lg::config_string(repo.get(), "remote." + name + ".url"));
        auto push_url = TRY(lg::config_string(repo.get(), "remote." + name + ".pushurl"));
        Value object = Value::object();
        object["name"] = name;
        object["fetchUrl"] = optional_url(url);
        // Git pushes to the fetch address when no push address is set, and the fallback reports
        // the same.
        object["pushUrl"] = optional_url(push_url ? push_url : url);
        object["isReadOnly"] = false;
        remotes.push_back(std::move(object));
    }

    Value submodules = TRY(submodule_objects(folder));

    Value files = Value::array();
    for (const GitChange& change : status.changes) {
        Value object = Value::object();
        object["group"] = std::string(file_group(change.group));
        object["status"] = std::string(file_status(change));
        // One changed path that is not UTF-8 fails the snapshot, unlike references and remotes,
        // which are skipped.
        object["path"] = TRY(utf8_path(change.path));
        object["previous"] = change.old_path ? Value(TRY(utf8_path(*change.old_path))) : Value(nullptr);
        files.push_back(std::move(object));
    }

    Value snapshot = Value::object();
    snapshot["root"] = TRY(utf8_path(folder.string()));
    snapshot["HEAD"] = std::move(head);
    snapshot["refs"] = Value(std::move(refs));
    snapshot["remotes"] = std::move(remotes);
    snapshot["submodules"] = std::move(submodules);
    snapshot["files"] = std::move(files);
    return snapshot;
}

} // namespace

base::Result<std::vector<Value>> repository_state_json(const std::vector<fs::path>& folders)
{
    std::vector<Value> states;
    states.reserve(folders.size());
    for (const fs::path& folder : folders)
        states.push_back(TRY(repository_state(folder)));
    return states;
}

} // namespace app::git
