// Go to definition in the code editor: the provider the language client installs (a fake in
// tests), the links it answers with (byte ranges already converted by the caller), and where
// a target goes: the owner's location handler first, then the platform's opener for web and
// mail links only, else a selection of the target range in this document.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "gui/executor.hpp"
#include "gui/keystroke.hpp"
#include "text/rope.hpp"
#include "text/units.hpp"

namespace gui {
class App;
class Window;
}

namespace ui_base::input::definitions {

struct LocationLink {
    std::string target_uri;
    ::text::ByteRange target_range;
    std::optional<::text::ByteRange> origin_range {};
};

struct LocationTarget {
    std::string uri;
    ::text::ByteRange range;
    bool web { false }; // "http" or "https"
};

// Only web and mail links leave the program; every other scheme (file, command, data,
// javascript, …) stays with the owner's handler or selects inside the document.
bool opens_externally(std::string_view uri);
bool is_web(std::string_view uri);

using Definitions = base::Result<std::vector<LocationLink>>;

class DefinitionProvider {
public:
    virtual ~DefinitionProvider() = default;
    virtual gui::Task<Definitions> definitions(const ::text::Rope& text, ::text::ByteCount offset, gui::App& app) = 0;
};

// True when the owner took the target.
using LocationHandler = std::function<bool(const LocationTarget&, gui::Modifiers, gui::Window&, gui::App&)>;

} // namespace ui_base::input::definitions
