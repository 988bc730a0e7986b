// The program's own UI actions: running a command by id, the editor's declaration and
// references lookups, extension commands of resource context menus, the listing filter
// steps and extension key bindings; each with its reader from key-binding arguments and
// its JSON schema. Key bindings, menus and the editor create them; the window root, the
// listing panels and the editor tabs handle them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace gui {
class ActionRegistry;
}

namespace app::commands {

struct RunCommand {
    static constexpr std::string_view action_name = "ostrel::RunCommand";
    std::string id;
    bool operator==(const RunCommand&) const = default;

    static base::Result<RunCommand> from_json(const nlohmann::json& json);
    static nlohmann::json json_schema();
};

struct FindAt {
    static constexpr std::string_view action_name = "ostrel::FindAt";
    std::uint64_t offset { 0 };
    bool declaration { false };
    bool operator==(const FindAt&) const = default;

    static base::Result<FindAt> from_json(const nlohmann::json& json);
    static nlohmann::json json_schema();
};

// The resource a context menu was opened on.
struct Target {
    struct Editor {
        std::uint64_t editor_id { 0 };
        bool operator==(const Editor&) const = default;
    };
    struct Explorer {
        std::uint64_t folder_view_id { 0 };
        std::uint64_t load_generation { 0 };
        std::size_t row { 0 };
        bool operator==(const Explorer&) const = default;
    };
    std::variant<Editor, Explorer> value { Editor {} };
    bool operator==(const Target&) const = default;

    static constexpr std::string_view schema_name = "ostrel::app::resource_menus::Target";
    static base::Result<Target> from_json(const nlohmann::json& json);
    static nlohmann::json json_schema();
};

struct ResourceCommand {
    static constexpr std::string_view action_name = "ostrel::ResourceCommand";
    std::uint32_t pane { 0 };
    Target target {};
    std::string command;
    bool operator==(const ResourceCommand&) const = default;

    static base::Result<ResourceCommand> from_json(const nlohmann::json& json);
    // Refers to `Target` under "$defs".
    static nlohmann::json json_schema();
};

struct FilterAction {
    enum class Step { Previous = 0, Next = 1, Close = 2 };
    static constexpr std::string_view action_name = "ostrel::FilterAction";
    Step step { Step::Next };
    bool operator==(const FilterAction&) const = default;

    // "Next", or {"Next": …} with exactly that one member.
    static base::Result<FilterAction> from_json(const nlohmann::json& json);
    static nlohmann::json json_schema();
};

struct ExtensionShortcut {
    static constexpr std::string_view action_name = "ostrel::ExtensionShortcut";
    std::string command;
    std::string marker;
    bool operator==(const ExtensionShortcut&) const = default;

    static base::Result<ExtensionShortcut> from_json(const nlohmann::json& json);
    static nlohmann::json json_schema();
};

// Registers the five actions with their readers and schemas.
void register_command_actions(gui::ActionRegistry& registry);

} // namespace app::commands
