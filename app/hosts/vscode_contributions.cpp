/*
 * Turns a VS Code extension's manifest into command, menu and key binding records, and its
 * activation events into file patterns. Within read_contributions, bindings are grouped by command
 * id first, so that each command built afterwards can claim its own and the unclaimed ones can
 * become commands at the end. Commands are built from the raw manifest, because the title in the
 * default language is needed beside the localised one, while menus and submenus come from the
 * localised manifest. Condition keys from commands and menus end up in one shared set. Unusable
 * entries are left out singly, without failing the whole manifest.
 */
#include "app/hosts/vscode_contributions.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "base/hex.hpp"
#include "base/utf8.hpp"

namespace app::hosts {

using base::json::Value;

namespace {

// Treats a non-object, a missing member and an explicit null alike, as nullptr. The pointer refers
// into `object`, so it lasts only as long as that value stays alive and unchanged.
const Value* member(const Value& object, const char* name)
{
    if (!object.is_object())
        return nullptr;
    auto found = object.find(name);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

// A member of another type reads as absent, so callers cannot tell 5 from a missing string.
std::optional<std::string> string_member(const Value& object, const char* name)
{
    const Value* value = member(object, name);
    return value && value->is_string() ? std::optional<std::string>(value->get<std::string>()) : std::nullopt;
}

// Splits at the last "+": "Ctrl+Shift+P" becomes key "p" and modifiers "ctrl+shift", giving
// "ctrl-shift-p". Modifiers keep their written order and are not deduplicated, so "shift+ctrl+p"
// stays "shift-ctrl-p".
std::optional<std::string> translate_chord(std::string_view written)
{
    std::string chord = base::utf8::to_ascii_lower(written);
    auto plus = chord.rfind('+');
    std::string key = plus == std::string::npos ? chord : chord.substr(plus + 1);
    std::string modifiers = plus == std::string::npos ? std::string() : chord.substr(0, plus);
    std::string out;
    std::size_t start = 0;
    while (start <= modifiers.size() && !modifiers.empty()) {
        auto end = modifiers.find('+', start);
        std::string piece = modifiers.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Empty pieces are skipped rather than refused; an unknown name refuses the whole chord.
        if (!piece.empty()) {
            std::string mapped;
            if (piece == "cmd" || piece == "meta" || piece == "win")
                mapped = "cmd";
            else if (piece == "ctrl" || piece == "alt" || piece == "shift")
                mapped = piece;
            else if (piece == "option")
                mapped = "alt";
            else
                return std::nullopt;
            out += mapped;
            out += '-';
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (key == "esc")
        key = "escape";
    else if (key == "return")
        key = "enter";
    if (key.empty())
        return std::nullopt;
    return out + key;
}

// Title and category are still raw manifest text here; they are localised later, together with
// those of written commands.
struct Synthesised {
    std::string command;
    std::string title;
    std::string category;
};

// The palette commands that views, chat participants, MCP definition providers, task
// definitions and custom editors get, from the raw strings.
std::vector<Synthesised> synthesised_commands(const Value* contributes)
{
    std::vector<Synthesised> out;
    if (!contributes)
        return out;
    // A view needs both id and name. The container's name is not used, so views from all
    // containers form one flat list.
    if (const Value* views = member(*contributes, "views"); views && views->is_object())
        for (const auto& [container, list] : views->items())
            if (list.is_array())
                for (const auto& view : list) {
                    auto id = string_member(view, "id");
                    auto name = string_member(view, "name");
                    if (id && name)
                        out.push_back({ "ostrel.view." + *id, *name, "View" });
                }
    // Runs `make` on each element of the named section; a section that is missing or not an array
    // adds nothing.
    auto each = [&](const char* source, auto make) {
        if (const Value* list = member(*contributes, source); list && list->is_array())
            for (const auto& item : *list)
                make(item);
    };
    each("chatParticipants", [&](const Value& item) {
        auto id = string_member(item, "id");
        if (!id)
            return;
        // The name falls back from "fullName" to "name" to the id, so only a missing id drops a
        // participant.
        auto name = string_member(item, "fullName");
        if (!name)
            name = string_member(item, "name");
        out.push_back({ "ostrel.chat." + *id, "Chat with " + name.value_or(*id) + "\u2026", "Chat" });
    });
    each("mcpServerDefinitionProviders", [&](const Value& item) {
        auto id = string_member(item, "id");
        if (id)
            out.push_back({ "ostrel.mcp." + *id, "Inspect " + string_member(item, "label").value_or(*id) + " Definitions\u2026", "MCP" });
    });
    each("taskDefinitions", [&](const Value& item) {
        if (auto type = string_member(item, "type"))
            out.push_back({ "ostrel.task." + *type, "Run " + *type + " Task\u2026", "Tasks" });
    });
    each("customEditors", [&](const Value& item) {
        auto view_type = string_member(item, "viewType");
        auto name = string_member(item, "displayName");
        if (view_type && name)
            out.push_back({ "ostrel.custom." + *view_type, *name, "Open With" });
    });
    return out;
}

bool has_glob_character(std::string_view text) { return text.find_first_of("*?[{") != std::string_view::npos; }

} // namespace

// With no palette conditions all_of is true, so a command without a palette entry is shown.
// Enablement is not consulted here.
bool ExtensionCommand::shown_in_palette(const Value& context) const
{
    return std::all_of(palette_conditions.begin(), palette_conditions.end(),
                       [&](const WhenClause& when) { return when.evaluate(context); });
}

WhenClause parse_when_condition(const std::optional<std::string>& text) { return WhenClause::parse(text ? *text : std::string()); }

std::optional<std::string> translate_vscode_key_sequence(std::string_view key_text)
{
    auto chords = base::utf8::ascii_words(key_text);
    if (chords.empty())
        return std::nullopt;
    std::string out;
    for (const auto& chord : chords) {
        auto translated = translate_chord(chord);
        if (!translated)
            return std::nullopt;
        if (!out.empty())
            out += ' ';
        out += *translated;
    }
    return out;
}

// The bytes are viewed as unsigned char, and each gives two digits: "a.b" becomes "612e62".
std::string hexadecimal_identity(std::string_view identity)
{
    return base::to_hex(std::span(reinterpret_cast<const unsigned char*>(identity.data()), identity.size()));
}

// Splits at the last "@", so "a@b@3" gives ("a@b", 3).
std::pair<std::string, double> split_menu_group(const std::string& text)
{
    auto at = text.rfind('@');
    if (at != std::string::npos) {
        std::string_view number(text.data() + at + 1, text.size() - at - 1);
        double order = 0;
        auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), order);
        // The number must use up the whole rest: "nav@2x" stays whole as the group, with order 0.
        // from_chars also reads "inf" and "nan", which isfinite refuses; a NaN order could not be
        // sorted.
        if (!number.empty() && ec == std::errc() && end == number.data() + number.size() && std::isfinite(order))
            return { text.substr(0, at), order };
    }
    return { text, 0 };
}

// Lines are appended to `problems`; what the caller already had there is kept.
ExtensionContributions read_contributions(const Value& raw, const Value& localised, const std::string& identity,
                                          const packages::NlsBundle& nls, std::vector<std::string>& problems)
{
    ExtensionContributions out;
    const Value* contributes = member(raw, "contributes");
    // From here on nullptr means "contributes nothing", and every section below tests for it
    // before reading.
    if (contributes && !contributes->is_object())
        contributes = nullptr;
    std::string hex = hexadecimal_identity(identity);

    // Key bindings, by command; n counts every readable binding, used or not.
    std::map<std::string, std::vector<ExtensionKeyBinding>> binding_map;
    // The section may be an array or one bare object; the latter is wrapped so that a single loop
    // handles both.
    if (const Value* bindings = contributes ? member(*contributes, "keybindings") : nullptr) {
        std::vector<Value> list;
        if (bindings->is_array())
            list.assign(bindings->begin(), bindings->end());
        else
            list.push_back(*bindings);
        std::size_t n = 0;
        for (const Value& item : list) {
            auto command = string_member(item, "command");
            if (!command)
                continue;
            // Taken before the keys are translated, so a binding with unreadable keys still uses
            // up its number: if binding 0 is refused, the next is still named with "_1".
            std::size_t index = n++;
            // "linux" takes precedence over "key". If it is present but cannot be translated, the
            // binding is dropped without trying "key".
            auto key = string_member(item, "linux");
            if (!key)
                key = string_member(item, "key");
            auto keystrokes = key ? translate_vscode_key_sequence(*key) : std::nullopt;
            if (!keystrokes)
                continue;
            ExtensionKeyBinding binding;
            binding.keystrokes = *keystrokes;
            binding.action_name = fmt::format("VSKey{}_{}", hex, index);
            if (const Value* args = member(item, "args"))
                binding.args = *args;
            binding.when = parse_when_condition(string_member(item, "when"));
            binding.n = index;
            binding_map[*command].push_back(std::move(binding));
        }
    }

    // A list rather than a map, because one command may have several palette entries, each adding
    // a condition.
    std::vector<std::pair<std::string, std::optional<std::string>>> palette_items;
    if (const Value* menus = contributes ? member(*contributes, "menus") : nullptr)
        if (const Value* palette = member(*menus, "commandPalette"); palette && palette->is_array())
            for (const auto& item : *palette)
                if (auto command = string_member(item, "command"))
                    palette_items.emplace_back(*command, string_member(item, "when"));

    struct Written {
        std::string command;
        std::string title;
        std::optional<std::string> category;
        std::optional<std::string> enablement;
    };
    std::vector<Written> written;
    // Unlike key bindings, commands must be an array; a bare object is ignored.
    if (const Value* commands = contributes ? member(*contributes, "commands") : nullptr; commands && commands->is_array()) {
        for (std::size_t i = 0; i < commands->size(); ++i) {
            const Value& item = (*commands)[i];
            auto command = string_member(item, "command");
            auto title = string_member(item, "title");
            // One wrong command leaves the rest of the manifest usable.
            if (!command || !title) {
                // Names one field only: "command" if that is unusable, even when the title is too,
                // otherwise "title".
                problems.push_back(fmt::format("{}: contributes.commands[{}].{} is missing or not a string", identity, i,
                                               command ? "title" : "command"));
                continue;
            }
            written.push_back({ *command, *title, string_member(item, "category"), string_member(item, "enablement") });
        }
    }
    // Appended after the written commands, which fixes their order in the result. Having no
    // enablement text, they are always enabled.
    for (auto& synthesised : synthesised_commands(contributes))
        written.push_back({ std::move(synthesised.command), std::move(synthesised.title), std::move(synthesised.category), std::nullopt });

    for (const auto& command : written) {
        // Empty strings pass the check above and are dropped here without a problem line. Key
        // bindings of such a command stay in binding_map and reach the loop for unlisted commands.
        if (command.command.empty() || command.title.empty())
            continue;
        ExtensionCommand entry;
        entry.command_id = command.command;
        entry.action_id = fmt::format("vscode:{}:{}", identity, command.command);
        entry.title = packages::localize_manifest_string(nls, command.title);
        // Looks only at the default table, to give the title as the default language has it.
        std::string default_title = packages::nls_default_lookup(nls.defaults, command.title);
        if (command.category) {
            entry.title = packages::localize_manifest_string(nls, *command.category) + ": " + entry.title;
            default_title = packages::nls_default_lookup(nls.defaults, *command.category) + ": " + default_title;
        }
        // Compared after both have received their category, so a difference in either part keeps
        // the default title.
        if (default_title != entry.title)
            entry.default_title = std::move(default_title);
        entry.enablement = parse_when_condition(command.enablement);
        for (const auto& [id, when] : palette_items)
            if (id == command.command)
                entry.palette_conditions.push_back(parse_when_condition(when));
        // Moving the bindings out and erasing the entry gives them to the first command with this
        // id; a second one with the same id gets none. Without the erase, the loop below would add
        // the command again.
        if (auto found = binding_map.find(command.command); found != binding_map.end()) {
            entry.key_bindings = std::move(found->second);
            binding_map.erase(found);
        }
        out.commands.push_back(std::move(entry));
    }
    // Bindings of commands the manifest does not list still run them, out of the palette.
    for (auto& [command, bindings] : binding_map) {
        ExtensionCommand entry;
        entry.command_id = command;
        entry.action_id = fmt::format("vscode:{}:{}", identity, command);
        entry.title = command;
        // Without this condition the list would be empty, and an empty list means shown.
        entry.palette_conditions.push_back(WhenClause::never());
        entry.key_bindings = std::move(bindings);
        out.commands.push_back(std::move(entry));
    }
    // Runs once both loops have filled out.commands, so the conditions of binding-only commands
    // are included.
    for (const auto& command : out.commands) {
        command.enablement.context_keys(out.context_keys);
        for (const auto& when : command.palette_conditions)
            when.context_keys(out.context_keys);
        for (const auto& binding : command.key_bindings)
            binding.when.context_keys(out.context_keys);
    }

    const Value* localised_contributes = member(localised, "contributes");
    if (const Value* submenus = localised_contributes ? member(*localised_contributes, "submenus") : nullptr;
        submenus && submenus->is_array())
        for (const auto& item : *submenus) {
            auto id = string_member(item, "id");
            auto label = string_member(item, "label");
            if (id && label)
                out.submenus[*id] = *label;
        }
    if (const Value* menus = localised_contributes ? member(*localised_contributes, "menus") : nullptr; menus && menus->is_object())
        for (const auto& [menu, list] : menus->items()) {
            if (!list.is_array())
                continue;
            // Creates the menu's entry even when its array is empty; a menu that is not an array
            // gets none.
            auto& items = out.menus[menu];
            for (const auto& element : list) {
                ExtensionMenuItem item;
                // A missing group becomes the empty group with order 0.
                std::tie(item.group, item.order) = split_menu_group(string_member(element, "group").value_or(""));
                // Elements are not filtered: one with neither command nor submenu is still added,
                // so readers of the item must expect both to be absent.
                item.command = string_member(element, "command");
                item.submenu = string_member(element, "submenu");
                item.when = parse_when_condition(string_member(element, "when"));
                item.when.context_keys(out.context_keys);
                items.push_back(std::move(item));
            }
        }
    return out;
}

// Normalises each pattern, compiles it and notes cheaper ways to look for it. For
// "workspaceContains:./a/./b.json" the pattern is "a/b.json", the literal path the same, the
// shortcut folder "a" with name "b.json", and the depth 2.
std::vector<WorkspaceContainsTrigger> compile_workspace_contains(const std::vector<std::string>& activation_events)
{
    constexpr std::string_view prefix = "workspaceContains:";
    std::vector<WorkspaceContainsTrigger> out;
    for (const auto& event : activation_events) {
        if (!event.starts_with(prefix))
            continue;
        std::string pattern = event.substr(prefix.size());
        while (pattern.starts_with("./"))
            pattern.erase(0, 2);
        if (pattern.empty() || pattern.find('\\') != std::string::npos || pattern.starts_with("/") || pattern == ".")
            continue;
        // Plain names only: "..", anywhere, leaves the workspace; empty and "." parts are dropped.
        std::vector<std::string> parts;
        bool escapes = false;
        std::size_t start = 0;
        // The "<=" lets a trailing slash yield one last empty part, which is dropped, so "src/"
        // reads as "src".
        while (start <= pattern.size()) {
            auto end = pattern.find('/', start);
            std::string part = pattern.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // One ".." discards the whole event, even where the path would come back inside, as in
            // "a/../b".
            if (part == "..")
                escapes = true;
            else if (!part.empty() && part != ".")
                parts.push_back(std::move(part));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        if (escapes || parts.empty())
            continue;
        std::string joined;
        for (const auto& part : parts)
            joined += (joined.empty() ? "" : "/") + part;
        auto glob = search::Glob::compile(joined, search::GlobCase::Sensitive, search::GlobSyntax::Path);
        if (!glob)
            continue;
        WorkspaceContainsTrigger trigger { joined, std::move(*glob), std::nullopt, std::nullopt, std::nullopt };
        // `rest` is a view into `joined`, so `joined` is copied into the trigger and must stay
        // unchanged until the end of this pass.
        std::string_view rest = joined;
        if (rest.starts_with("**/"))
            rest.remove_prefix(3);
        auto slash = rest.rfind('/');
        std::string folder(slash == std::string_view::npos ? std::string_view() : rest.substr(0, slash));
        std::string_view name = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
        if (!has_glob_character(folder))
            if (auto name_glob = search::Glob::compile(name, search::GlobCase::Sensitive, search::GlobSyntax::Name))
                trigger.folder_shortcut = WorkspaceContainsTrigger::FolderShortcut { folder, std::move(*name_glob) };
        if (!has_glob_character(joined))
            trigger.literal_path = joined;
        if (joined.find("**") == std::string::npos)
            trigger.depth = parts.size();
        out.push_back(std::move(trigger));
    }
    return out;
}

} // namespace app::hosts
