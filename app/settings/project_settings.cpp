/*
 * Turns a workspace's settings file into values and puts single-key edits back into its text. Both
 * directions begin with the path guard and then read and parse; an edit goes on to change the
 * parsed document, compare the values before and after, and save. The text read at the start is
 * remembered as a hash, and the save compares the file with it before replacing anything. Edits
 * are serialized by one process-wide mutex, with a second mutex and a folder lock around the save
 * itself. The reveal function works on text alone and touches no file.
 */
#include "app/settings/project_settings.hpp"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "app/settings/configuration.hpp"
#include "base/content_hash.hpp"
#include "base/fs.hpp"
#include "base/io.hpp"
#include "base/jsonc.hpp"
#include "base/utf8.hpp"

namespace app::settings {

namespace fs = std::filesystem;
using base::Error;
using base::Result;
using json::Value;

namespace {

// Takes the error number as an argument, so it serves both errno from system calls and the value
// of a std::error_code.
Error os_failure(int errnum, const fs::path& path, std::string_view what)
{
    return Error(base::os_error(errnum)).context(fmt::format("Could not {} '{}'", what, path.string()));
}

Result<fs::path> resolve_canonical(const fs::path& path)
{
    // The error code keeps canonical from throwing. The path must exist: a link with a missing
    // target is an error here.
    std::error_code ec;
    fs::path out = fs::canonical(path, ec);
    if (ec)
        return base::fail(os_failure(ec.value(), path, "resolve"));
    return out;
}

// One edit at a time in the whole program, from the first read to the write.
std::mutex& settings_edit_lock()
{
    static std::mutex lock;
    return lock;
}

// Replaces the file while holding a lock on its folder, and only when it still holds
// what was read (`expected`), or is still missing when nothing was read.
Result<void> save_text_file_locked(const fs::path& path, const std::optional<base::ContentHash>& expected,
                                   std::string_view text)
{
    // The mutex orders threads of this program, the folder lock orders processes that take the
    // same lock. flock is advisory, so a program that ignores it is noticed by the hash comparison
    // instead.
    static std::mutex save_lock;
    std::lock_guard guard(save_lock);
    fs::path parent = path.parent_path();
    // The folder is locked rather than the file, because the rename puts a new file in place and a
    // lock on the old one would no longer guard the path. O_CLOEXEC keeps a program started
    // meanwhile from inheriting the descriptor and prolonging the lock.
    base::Fd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return base::fail(errno == ENOENT ? Error("Missing destination folder") : os_failure(errno, parent, "open"));
    if (::flock(dir.get(), LOCK_EX) != 0)
        return base::fail(fmt::format("Could not lock the file for saving: {}", base::os_error(errno)));

    // Comparing optionals covers the cases without a file too: missing then and now passes, while
    // a file that has appeared or vanished since the read counts as changed.
    auto unchanged = [&]() -> Result<void> {
        std::optional<base::ContentHash> current;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0)
            current = base::content_hash(TRY(base::read_file(path)));
        else if (errno != ENOENT)
            return base::fail(os_failure(errno, path, "inspect"));
        if (current != expected)
            return base::fail(fmt::format("'{}' changed since it was read", path.string()));
        return {};
    };
    // The first check ends a hopeless save before new text is written.
    TRY(unchanged());
    // Writing and syncing the new text takes a while; an edit made meanwhile by another
    // program must stop the save, so the check runs again right before the rename.
    base::ReplaceOptions options;
    options.new_file_mode = 0644;
    options.before_rename = unchanged;
    return base::replace_file_atomic(path, text, options);
}

} // namespace

Result<fs::path> workspace_settings_path(const fs::path& folder)
{
    fs::path vscode = folder / ".vscode";
    fs::path file = vscode / "settings.json";
    // Both levels are checked, since either can be a link. A missing one is skipped, as a later
    // edit may create it.
    for (const fs::path& candidate : { vscode, file }) {
        struct stat st {};
        // lstat sees the link itself, so a dangling link is not taken for a missing file; it goes
        // on to be resolved and fails there.
        if (::lstat(candidate.c_str(), &st) != 0) {
            if (errno == ENOENT)
                continue;
            return base::fail(os_failure(errno, candidate, "inspect"));
        }
        fs::path resolved = TRY(resolve_canonical(candidate));
        // The folder is resolved as well, so a workspace opened through a link is compared by its
        // real location. A ".vscode" linking to another place inside the folder is accepted.
        fs::path root = TRY(resolve_canonical(folder));
        if (!base::path_lies_within(resolved, root))
            return base::fail(fmt::format("Workspace settings resolve outside {}", folder.string()));
    }
    return file;
}

Result<std::optional<std::string>> read_settings_text(const fs::path& folder)
{
    fs::path path = TRY(workspace_settings_path(folder));
    struct stat st {};
    // Just ENOENT means "no settings"; another failure, such as denied access, is reported so that
    // a caller does not mistake it for an empty configuration.
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return std::optional<std::string>();
        return base::fail(os_failure(errno, path, "inspect"));
    }
    // Tested before reading, because opening a pipe at this path could block.
    if (!S_ISREG(st.st_mode))
        return base::fail(fmt::format("Expected a settings file at {}", path.string()));
    std::string text = TRY(base::read_file(path));
    if (!base::utf8::is_valid(text))
        return base::fail(fmt::format("'{}' is not valid UTF-8", path.string()));
    return std::optional<std::string>(std::move(text));
}

Result<Value> parse_settings_object(std::string_view text)
{
    auto doc = TRY(base::jsonc::Document::parse(text));
    Value value = doc.value();
    if (!value.is_object())
        return base::fail("Expected a JSON settings object");
    return value;
}

Result<std::optional<Value>> read_workspace_settings(const fs::path& folder)
{
    auto text = TRY(read_settings_text(folder));
    // A missing file gives none, while a file holding "{}" gives an empty object, so callers can
    // tell them apart.
    if (!text)
        return std::optional<Value>();
    return std::optional<Value>(TRY(parse_settings_object(*text)));
}

Value merge_configuration_objects(const std::optional<Value>& base, const Value& overrides)
{
    Value out = base ? *base : Value::object();
    // A base that is not an object counts as empty, and overrides that are not an object add
    // nothing; neither is an error.
    if (!out.is_object())
        out = Value::object();
    if (!overrides.is_object())
        return out;
    for (auto it = overrides.begin(); it != overrides.end(); ++it) {
        // A key new to the base starts as null, giving the merge a target. {"a":{"x":1}} with
        // {"a":{"y":2}} becomes {"a":{"x":1,"y":2}}.
        if (!out.contains(it.key()))
            out[it.key()] = nullptr;
        merge_json(out[it.key()], it.value());
    }
    return out;
}

Result<Value> write_setting_value(const SettingEdit& edit, const fs::path& folder)
{
    // Held across read, change and write. Otherwise two edits could start from the same text, and
    // the later one would fail its hash check.
    std::lock_guard guard(settings_edit_lock());

    auto read = TRY(read_settings_text(folder));
    // A missing file is edited as if it held an empty object; `read` stays empty, which later
    // tells the save to expect no file.
    std::string working = read ? *read : std::string("{\n}\n");
    Value old_configuration = TRY(parse_settings_object(working));
    auto doc = TRY(base::jsonc::Document::parse(working));
    if (!doc.root().is_object())
        return base::fail("Expected a settings object");

    // Names the object to edit: empty for the root, or one member such as "[cpp]" for the language
    // "cpp".
    std::vector<std::string> path;
    if (edit.language) {
        const std::string& language = *edit.language;
        // A bracket inside the name would blur the "[...]" form that marks a language block.
        if (language.empty() || language.find_first_of("[]") != std::string::npos)
            return base::fail("Invalid configuration language");
        std::string name = "[" + language + "]";
        const base::jsonc::Member* block = base::jsonc::find_member(doc.root(), name);
        if (!block) {
            // Nothing can be removed from a block that does not exist, so the file is neither
            // written nor created.
            if (edit.remove)
                return old_configuration;
            TRY(doc.set({}, name, Value::object()));
        } else if (!block->value.is_object()) {
            return base::fail("Expected a language override object");
        }
        path.push_back(std::move(name));
    }

    // Looked up after the block may have been added, so it reflects the document as it is now.
    const base::jsonc::Node* target = TRY(doc.find_object(path));
    bool present = target && base::jsonc::find_member(*target, edit.key);
    if (edit.remove) {
        if (!present)
            return old_configuration;
        TRY(doc.remove(path, edit.key));
    } else {
        TRY(doc.set(path, edit.key, edit.value));
    }

    // The edited text is parsed again, so a result that no longer reads as a settings object fails
    // before it reaches the disk. Setting a key to the value it already has ends here without a
    // write.
    std::string new_text = doc.text();
    Value new_configuration = TRY(parse_settings_object(new_text));
    if (json::equal(new_configuration, old_configuration))
        return new_configuration;

    // Located again because ".vscode" may have been replaced by a link since the read. The folder
    // must exist before the save, which opens it to take the lock.
    fs::path file = TRY(workspace_settings_path(folder));
    TRY(base::create_dirs(file.parent_path(), 0777));
    // Hashes the text that was read, not the "{\n}\n" used in place of a missing file.
    std::optional<base::ContentHash> expected;
    if (read)
        expected = base::content_hash(*read);
    TRY(save_text_file_locked(file, expected, new_text));
    return new_configuration;
}

Value update_workspace_setting(const SettingEdit& edit, const std::optional<fs::path>& folder,
                               const std::optional<Value>& base_configuration,
                               const std::vector<std::string>& restricted_keys)
{
    auto error = [](std::string text) {
        Value reply = Value::object();
        reply["error"] = std::move(text);
        return reply;
    };
    // A key starting with "[" would address a whole language block; the language has its own field
    // in the edit.
    if (edit.key.empty() || edit.key.front() == '[')
        return error("Expected a setting key");
    for (const std::string& r : restricted_keys) {
        const std::string& k = edit.key;
        // Refuses the restricted key, keys below it and keys above it, since writing a parent
        // object would set the child too. With "a.b" restricted, "a.b.c" and "a" are refused,
        // while "a.bc" passes because of the dot.
        if (k == r || k.rfind(r + ".", 0) == 0 || r.rfind(k + ".", 0) == 0)
            return error("This setting cannot be updated in this workspace");
    }
    if (!folder)
        return error("No local workspace folder");
    // A failed write becomes an error reply with its whole chain of causes, so the caller has one
    // kind of answer to send.
    auto written = write_setting_value(edit, *folder);
    if (!written)
        return error(written.error().chain());
    Value reply = Value::object();
    reply["values"] = merge_configuration_objects(base_configuration, *written);
    return reply;
}

Result<RevealPlan> reveal_setting_in_settings_json(std::string_view text, const std::vector<std::string>& key_path,
                                                   const Value& default_value)
{
    auto doc = TRY(base::jsonc::Document::parse(text));
    // Node spans count from the body, while the plan's offsets count from the given text; one
    // UTF-8 mark makes the shift 3.
    std::size_t shift = text.size() - doc.body().size(); // the byte-order marks
    if (!doc.root().is_object())
        return base::fail("Expected a settings object");

    const base::jsonc::Node* object = &doc.root();
    std::size_t depth = 0;
    // Walks down as far as names are found. Afterwards `depth` is the number of names present and
    // `object` is the innermost existing object, where the rest will go.
    for (; depth < key_path.size(); ++depth) {
        const base::jsonc::Member* member = base::jsonc::find_member(*object, key_path[depth]);
        if (!member)
            break;
        if (depth + 1 == key_path.size())
            return RevealPlan { std::nullopt, shift + member->value.span.begin, shift + member->value.span.end };
        // A value in the way, such as a number where an object is needed, is not replaced.
        if (!member->value.is_object())
            return base::fail("Expected a settings object");
        object = &member->value;
    }
    // An empty path selects the whole root object. It has to return here, because n - 1 below
    // would wrap around for n = 0.
    if (key_path.empty())
        return RevealPlan { std::nullopt, shift + object->span.begin, shift + object->span.end };

    // For {"a": {}} and the path a, b, c, depth is 1 and n is 3. The loop writes "b" indented by 4
    // and opens its object, then writes "c" indented by 6. After the value, the closing loop adds
    // one "}" indented by 4, and the final line break is indented by 2 for the brace of "a".
    std::size_t n = key_path.size();
    std::string insert;
    for (std::size_t j = depth; j < n; ++j) {
        insert += "\n" + std::string(2 * (j + 1), ' ');
        insert += TRY(json::write(Value(key_path[j]), json::Style::Compact));
        insert += ": ";
        if (j + 1 != n)
            insert += "{";
    }
    std::size_t value_begin = insert.size();
    insert += TRY(base::jsonc::indented_value(default_value, std::string(2 * n, ' ')));
    std::size_t value_end = insert.size();
    for (std::size_t d = n - 1; d > depth; --d)
        insert += "\n" + std::string(2 * d, ' ') + "}";
    // The new member goes in front of the existing ones, so a comma must follow it; an empty
    // object needs a line break before its closing brace instead.
    insert += object->members.empty() ? "\n" + std::string(2 * depth, ' ') : std::string(",");

    // One past the opening brace. The selection is valid after the insertion: for "{}", the path x
    // and the default true, the text goes in at 1 and the range 9 to 13 covers "true".
    std::size_t at = shift + object->span.begin + 1;
    return RevealPlan { RevealPlan::Insertion { at, std::move(insert) }, at + value_begin, at + value_end };
}

} // namespace app::settings
