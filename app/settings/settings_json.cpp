#include "app/settings/settings_json.hpp"

#include <cerrno>
#include <fmt/format.h>
#include <sys/stat.h>

#include "base/fs.hpp"
#include "base/jsonc.hpp"
#include "base/utf8.hpp"

namespace app::settings {

namespace fs = std::filesystem;
using base::Error;
using base::Result;

namespace {

enum class FileText { Missing, Read };

// The file's text; Missing when it does not exist. Text that is not UTF-8 is an error.
Result<std::pair<FileText, std::string>> read_settings_file(const fs::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT)
        return std::pair { FileText::Missing, std::string() };
    std::string text = TRY(base::read_file(path));
    if (!base::utf8::is_valid(text))
        return base::fail(fmt::format("'{}' is not valid UTF-8", path.string()));
    return std::pair { FileText::Read, std::move(text) };
}

// Replaces the user's file (or the file its link leads to), keeping its mode; a new
// one is private to the user. `unchanged` is the text the write was based on (none:
// the file was missing); the rename happens only while the file still holds it.
Result<void> replace_file(const fs::path& target, std::string_view text,
                          const std::optional<std::optional<std::string>>& unchanged = std::nullopt)
{
    if (target.has_parent_path())
        TRY(base::create_dirs(target.parent_path(), 0777));
    base::ReplaceOptions options;
    options.new_file_mode = 0600;
    if (unchanged) {
        options.before_rename = [&]() -> Result<void> {
            auto now = read_settings_file(target);
            std::optional<std::string> current;
            if (now && now->first == FileText::Read)
                current = std::move(now->second);
            if (!now || current != *unchanged)
                return base::fail(fmt::format("Kept '{}' unchanged because it changed while it was being saved",
                                              target.string()));
            return {};
        };
    }
    return base::replace_file_atomic(target, text, options);
}

// The file's text as the base of a write: none when it is missing; an error when it
// exists but does not read as settings, since replacing it would drop the user's text.
Result<std::optional<std::string>> read_write_base(const fs::path& target)
{
    auto existing = read_settings_file(target);
    if (!existing)
        return base::fail(std::move(existing).error().context(
            fmt::format("Kept '{}' unchanged because it could not be checked", target.string())));
    if (existing->first == FileText::Missing)
        return std::optional<std::string>();
    if (auto parsed = Settings::deserialize(existing->second); !parsed)
        return base::fail(std::move(parsed).error().context(
            fmt::format("Kept '{}' unchanged because it does not read as settings", target.string())));
    return std::optional<std::string>(std::move(existing->second));
}

// The members of `after` that differ from `before`, nested objects reduced the same way;
// none when a member was removed (a smaller object cannot say that).
std::optional<json::Value> changed_members(const json::Value& before, const json::Value& after)
{
    json::Value out = json::Value::object();
    for (const auto& [key, value] : after.items()) {
        if (!before.contains(key)) {
            out[key] = value;
        } else if (!json::equal(before.at(key), value)) {
            if (value.is_object() && before.at(key).is_object()) {
                auto inner = changed_members(before.at(key), value);
                if (!inner)
                    return std::nullopt;
                out[key] = std::move(*inner);
            } else {
                out[key] = value;
            }
        }
    }
    for (const auto& member : before.items())
        if (!after.contains(member.key()))
            return std::nullopt;
    return out;
}

// Applies the difference between two forms of the record to the file's text, member
// by member, so that the user's order, spacing and keys this program does not know
// stay where they were. Objects the file holds are edited inside; anything else is
// replaced whole.
Result<void> apply_record_changes(base::jsonc::Document& document, std::vector<std::string>& path,
                                  const json::Value& before, const json::Value& after)
{
    for (const auto& [key, value] : after.items()) {
        bool known = before.contains(key);
        if (known && json::equal(before.at(key), value))
            continue;
        if (known && value.is_object() && before.at(key).is_object()) {
            path.push_back(key);
            auto inner = document.find_object(path);
            bool file_holds_object = inner && *inner;
            if (file_holds_object) {
                TRY(apply_record_changes(document, path, before.at(key), value));
                path.pop_back();
                continue;
            }
            path.pop_back();
            // The file leaves the object to its defaults: it gets only what changed.
            if (auto changed = changed_members(before.at(key), value)) {
                TRY(document.set(path, key, *changed));
                continue;
            }
        }
        TRY(document.set(path, key, value));
    }
    for (const auto& member : before.items())
        if (!after.contains(member.key()))
            TRY(document.remove(path, member.key()));
    return {};
}

// The file's text with only what the change touched rewritten; none when the edited
// text would not read back as the changed record (then the whole record is written).
Result<std::optional<std::string>> edited_settings_text(std::string_view text, const Settings& before,
                                                        const Settings& after)
{
    auto document = base::jsonc::Document::parse(text);
    if (!document)
        return std::optional<std::string>();
    std::vector<std::string> path;
    if (!apply_record_changes(*document, path, before.to_json(), after.to_json()))
        return std::optional<std::string>();
    std::string edited = document->text();
    auto reread = Settings::deserialize(edited);
    if (!reread)
        return std::optional<std::string>();
    reread->repair();
    if (!json::equal(reread->to_json(), after.to_json()))
        return std::optional<std::string>();
    return std::optional<std::string>(std::move(edited));
}

} // namespace

LoadedSettings load_settings_file(const fs::path& path, const LogLine& log) { return load_settings_file(path, log, unix_now()); }

LoadedSettings load_settings_file(const fs::path& path, const LogLine& log, std::uint64_t now)
{
    LoadedSettings loaded { Settings::defaults(), std::nullopt };
    auto file = read_settings_file(path);
    if (!file) {
        loaded.problem = std::move(file).error();
    } else if (file->first == FileText::Read) {
        auto parsed = Settings::deserialize(file->second);
        if (parsed)
            loaded.settings = std::move(*parsed);
        else
            loaded.problem = std::move(parsed).error().context(fmt::format("Could not read '{}'", path.string()));
    }
    loaded.settings.repair();
    if (loaded.settings.normalize_trust(now)) {
        if (auto saved = save_trust_settings(loaded.settings, path); !saved && log)
            log("Workspace Trust", saved.error().message());
    }
    return loaded;
}

Result<void> write_settings_json(const fs::path& target, const Settings& record)
{
    std::string text = TRY(record.serialize());
    // The file on disk is checked again right before it is replaced: one that does not
    // read as settings holds the user's own text, and stays until it reads again.
    auto based_on = TRY(read_write_base(target));
    return replace_file(target, text, based_on);
}

Result<void> save_trust_settings(const Settings& record, const fs::path& target)
{
    auto [kind, text] = TRY(read_settings_file(target));
    if (kind == FileText::Missing)
        return base::fail(base::Error(base::os_error(ENOENT)).context(fmt::format("Could not read '{}'", target.string())));
    json::Value value = TRY(json::parse(text));
    if (!value.is_object())
        return base::fail("Expected a settings object");
    // Generic JSON that is no settings record (a duplicate key, a value of the wrong
    // type) is the user's text to mend; rewriting it would collapse what they wrote.
    TRY(read_write_base(target));
    json::Value record_json = record.to_json();
    json::Value folders = json::Value::array();
    for (const fs::path& f : record.trusted_folders)
        folders.push_back(json::encode_path(f));
    value["trusted_folders"] = std::move(folders);
    value["trust_usage"] = record_json.contains("trust_usage") ? record_json["trust_usage"] : json::Value::object();
    std::string out = TRY(json::write(value));
    return replace_file(target, out, std::optional<std::string>(std::move(text)));
}

Result<void> check_settings_text(std::string_view text)
{
    TRY(Settings::deserialize(text));
    return {};
}

Result<void> mutate_profile_settings(ProfileSettings& profile, std::uint64_t now,
                                     const std::function<void(Settings&)>& change)
{
    // The change applies to the file as it is now, not to what was loaded: the user may
    // have mended or written it in another editor since, and a record based on a failed
    // load would put the defaults over it.
    auto based_on = TRY(read_write_base(profile.path));
    Settings clone = profile.settings;
    if (based_on) {
        clone = TRY(Settings::deserialize(*based_on));
        clone.repair();
    }
    const Settings before = clone;
    change(clone);
    clone.normalize_trust(now);
    // Only the members the change touched are rewritten, so the user's layout and
    // the keys this version does not know survive a toggle from the window.
    std::optional<std::string> text;
    if (based_on)
        text = TRY(edited_settings_text(*based_on, before, clone));
    if (!text)
        text = TRY(clone.serialize());
    TRY(replace_file(profile.path, *text, based_on));
    profile.settings = std::move(clone);
    profile.load_problem.reset();
    ++profile.revision;
    return {};
}

Result<void> record_trusted_usage(ProfileSettings& profile, std::uint64_t now, const std::optional<fs::path>& used_path)
{
    std::vector<fs::path> used;
    if (used_path)
        used.push_back(*used_path);
    if (!profile.settings.normalize_trust(now, used))
        return {};
    ++profile.revision;
    auto [kind, text] = TRY(read_settings_file(profile.path));
    Settings fresh = kind == FileText::Missing ? Settings::defaults() : TRY(Settings::deserialize(text));
    fresh.normalize_trust(now, used);
    TRY(save_trust_settings(fresh, profile.path));
    profile.settings.trusted_folders = std::move(fresh.trusted_folders);
    profile.settings.trust_usage = std::move(fresh.trust_usage);
    return {};
}

} // namespace app::settings
