/*
 * Gathers key bindings from literals, the command table and the user's JSON, and merges them into
 * one keymap. User text passes from `read_user_bindings` through `parse_keybindings` and
 * `read_entry` into `UserBinding` values, which `user_binding_to_key_binding` turns into bindings
 * stamped with a source mark. `rebuild_keymap` depends on that mark, and on the type of the
 * action, to split the flat keymap back into its groups. Literal bindings go through `make`, while
 * keys from the table or the user go through `load`, where a failure drops just that one binding.
 */
#include "app/commands/keybindings.hpp"

#include <fmt/format.h>

#include "app/commands/actions.hpp"
#include "app/commands/command_table.hpp"
#include "base/fs.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"

namespace app::commands {

namespace fs = std::filesystem;

namespace {

// Accepts both shapes of an entry. The array form is positional, so ["ctrl-k", "copy-path", null]
// fills key, command and context in that order.
base::Result<UserBinding> read_entry(const base::json::Node& item)
{
    UserBinding binding;
    if (item.kind == base::json::Node::Kind::Array) {
        // The length test comes before the indexing below. It also makes the context mandatory in
        // the array form: two elements are an error, whereas an object may leave `context` out.
        if (item.items.size() != 3)
            return base::fail(base::json::error_at(
                item.at, fmt::format("invalid length {}, expected struct UserBinding with 3 elements", item.items.size())));
        TRY(base::json::decode(item.items[0], binding.key));
        TRY(base::json::decode(item.items[1], binding.command));
        TRY(base::json::decode(item.items[2], binding.context));
        return binding;
    }
    auto reader = TRY(base::json::ObjectReader::open(item, "UserBinding"));
    TRY(reader.required("key", binding.key));
    TRY(reader.required("command", binding.command));
    TRY(reader.field("context", binding.context));
    return binding;
}

} // namespace

// All or nothing: the first bad entry returns its error from here, and the entries already read
// are discarded.
base::Result<std::vector<UserBinding>> parse_keybindings(std::string_view text)
{
    auto document = TRY(base::json::parse_document(text));
    if (document.kind != base::json::Node::Kind::Array)
        return base::fail(base::json::invalid_type(document, "a sequence"));
    std::vector<UserBinding> out;
    out.reserve(document.items.size());
    for (const auto& item : document.items)
        out.push_back(TRY(read_entry(item)));
    return out;
}

gui::KeyBinding command_binding(std::string_view keystrokes, std::string_view id, std::optional<std::string_view> context)
{
    return gui::KeyBinding::make(keystrokes, RunCommand { std::string(id) }, context);
}

std::optional<gui::KeyBinding> user_binding_to_key_binding(const UserBinding& binding)
{
    std::string_view context = binding.context ? std::string_view(*binding.context) : default_user_context;
    auto loaded = gui::KeyBinding::load(binding.key, RunCommand { binding.command }, context);
    if (!loaded)
        return std::nullopt;
    // `rebuild_keymap` finds the user's bindings by this mark when it puts them back after the
    // extension ones.
    loaded->source = user_binding_source;
    return std::move(*loaded);
}

std::vector<gui::KeyBinding> read_user_bindings(const fs::path& file, std::FILE* errors)
{
    auto text = base::read_file(file);
    // A file that cannot be read or is not UTF-8 gives no bindings and prints nothing; a line is
    // printed only for text that fails to parse.
    if (!text || !base::utf8::is_valid(*text))
        return {};
    auto parsed = parse_keybindings(*text);
    if (!parsed) {
        std::fprintf(errors, "Cannot read keybindings: %s\n", parsed.error().message().c_str());
        return {};
    }
    std::vector<gui::KeyBinding> out;
    // An entry whose keystrokes or context do not load is dropped without a message and the others
    // still apply, unlike a JSON error, which loses the whole file.
    for (const UserBinding& binding : *parsed)
        if (auto key = user_binding_to_key_binding(binding))
            out.push_back(std::move(*key));
    return out;
}

std::vector<gui::KeyBinding> command_table_bindings()
{
    std::vector<gui::KeyBinding> out;
    for (const CommandSpec& row : command_table()) {
        if (row.default_key.empty())
            continue;
        // An empty `key_context` means no context at all, so it is passed as an absent value
        // rather than as an empty context string.
        std::optional<std::string_view> context;
        if (!row.key_context.empty())
            context = row.key_context;
        // A default key that does not parse is skipped rather than fatal.
        if (auto binding = gui::KeyBinding::load(row.default_key, RunCommand { std::string(row.id) }, context))
            out.push_back(std::move(*binding));
    }
    return out;
}

namespace {

// The order of the batches matters because later ones win: the two single bindings at the end come
// after the command table and so take precedence over its default keys.
std::vector<std::vector<gui::KeyBinding>> builtin_calls()
{
    using Step = FilterAction::Step;
    auto filter = [](std::string_view keys, Step step) {
        return gui::KeyBinding::make(keys, FilterAction { step }, "ListingFilter > Input");
    };
    std::vector<std::vector<gui::KeyBinding>> calls;
    calls.push_back({ command_binding("ctrl-shift-p", "palette", "Ostrel"),
                      command_binding("alt-pageup", "parent", "FilePane"),
                      command_binding("delete", "trash", "FilePane"),
                      command_binding("shift-delete", "delete-permanently", "FilePane") });
    calls.push_back({ filter("enter", Step::Next), filter("down", Step::Next), filter("shift-enter", Step::Previous),
                      filter("up", Step::Previous), filter("escape", Step::Close) });
    calls.push_back(command_table_bindings());
    calls.push_back({ command_binding("ctrl-f3", "toggle-line-numbers", "TextEditor") });
    calls.push_back({ command_binding("ctrl-tab", "switch", "Ostrel") });
    return calls;
}

} // namespace

std::vector<std::vector<gui::KeyBinding>> key_binding_calls(const fs::path& keybindings_file, std::FILE* errors)
{
    auto calls = builtin_calls();
    calls.push_back(read_user_bindings(keybindings_file, errors));
    return calls;
}

// Existing extension shortcuts without the user mark are picked up by neither loop, so they vanish
// and `extension_bindings` takes their place. An empty list therefore removes them. Within the
// built-in and user groups the bindings keep their relative order.
void rebuild_keymap(gui::Keymap& keymap, std::vector<gui::KeyBinding> extension_bindings)
{
    std::vector<gui::KeyBinding> user;
    for (const gui::KeyBinding& binding : keymap.bindings())
        if (binding.source == user_binding_source)
            user.push_back(binding);
    std::vector<gui::KeyBinding> builtin;
    for (const gui::KeyBinding& binding : keymap.bindings())
        if (binding.source != user_binding_source && !binding.action.is<ExtensionShortcut>())
            builtin.push_back(binding);
    // Both groups have been copied out by now. Clearing any earlier would lose the user's
    // bindings, which are not read from disk again here.
    keymap.clear();
    keymap.add_bindings(std::move(builtin));
    keymap.add_bindings(std::move(extension_bindings));
    keymap.add_bindings(std::move(user));
}

base::Result<fs::path> ensure_keybindings_file(const fs::path& config_dir)
{
    fs::path path = config_dir / "keybindings.json";
    std::error_code ec;
    // The link itself is examined, not its target, so a dangling symbolic link counts as an
    // existing file and is left alone. A status that cannot be determined, for example for lack of
    // permission, is not `not_found` either and returns the path unchanged.
    if (fs::symlink_status(path, ec).type() != fs::file_type::not_found)
        return path;
    TRY(base::create_dirs(config_dir));
    base::ReplaceOptions options;
    options.new_file_mode = 0644;
    // Another program may have created it meanwhile: its text wins over ours.
    options.before_rename = [path]() -> base::Result<void> {
        std::error_code check;
        if (fs::symlink_status(path, check).type() != fs::file_type::not_found)
            return base::fail(fmt::format("{} appeared while it was being created", path.string()));
        return {};
    };
    TRY(base::replace_file_atomic(path, default_keybindings_text, options));
    return path;
}

} // namespace app::commands
