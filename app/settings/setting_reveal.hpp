// Where "Edit in settings.json" puts the caret: the value of a setting in the text of a
// settings file, found through its key path ("vscode", "configuration", key in the profile's
// file; the key alone in a folder's), or, when members are missing, the text that adds them
// with the setting's default value and where that value then stands. No editor: the window
// applies the edit and the selection.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace app::settings {

struct SettingReveal {
    struct Insert {
        std::size_t at { 0 };
        std::string text;
    };
    std::optional<Insert> insert; // applied first
    // The value to select, in the text after the insertion.
    std::size_t begin { 0 };
    std::size_t end { 0 };
};

// A syntax error fails with the reader's message; an object missing on the way fails
// with "Expected a settings object".
base::Result<SettingReveal> reveal_setting(std::string_view text, std::span<const std::string> path,
                                           const base::json::Value& default_value);

} // namespace app::settings
