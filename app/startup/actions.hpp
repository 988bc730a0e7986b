// The two actions the program's own key bindings carry: run a command of the command
// table by id, and step through the matches of a listing filter. The command layer
// handles them; the bootstrap binds them.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace app::startup {

struct RunCommand {
    static constexpr std::string_view action_name = "ostrel::RunCommand";
    std::string id;
    bool operator==(const RunCommand&) const = default;

    static base::Result<RunCommand> from_json(const nlohmann::json& json)
    {
        if (!json.is_object() || !json.contains("id") || !json["id"].is_string())
            return base::fail("expected an object with the string field `id`");
        return RunCommand { json["id"].get<std::string>() };
    }
};

struct FilterAction {
    enum class Step { Previous = 0, Next = 1, Close = 2 };
    static constexpr std::string_view action_name = "ostrel::FilterAction";
    Step step { Step::Next };
    bool operator==(const FilterAction&) const = default;

    // "Next", or {"Next": …} with exactly that one member.
    static base::Result<FilterAction> from_json(const nlohmann::json& json)
    {
        std::string name;
        if (json.is_string())
            name = json.get<std::string>();
        else if (json.is_object() && json.size() == 1)
            name = json.begin().key();
        for (auto [text, step] : { std::pair { "Previous", Step::Previous }, std::pair { "Next", Step::Next },
                                   std::pair { "Close", Step::Close } })
            if (name == text)
                return FilterAction { step };
        return base::fail("unknown variant, expected one of `Previous`, `Next`, `Close`");
    }
    static nlohmann::json json_schema()
    {
        return nlohmann::json { { "type", "string" }, { "enum", { "Previous", "Next", "Close" } } };
    }
};

} // namespace app::startup
