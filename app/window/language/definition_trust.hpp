// A definition followed from an editor into another local file: when the trusted folder
// of the editor's file follows definitions (Workspace Trust's "Go to Definition" grant), the
// workspace the target would be served in is trusted first, so that a jump into a dependency
// of another project keeps its language services there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace gui {
class Window;
}

namespace app::window {

class Ostrel;

inline constexpr std::string_view definition_trust_title = "Could Not Trust Definition Workspace";

// Runs before the target opens, while `source_editor` is still the active editor; trusts
// nothing for an editor of an archive or provider document, a target that does not exist or
// a workspace trusted already. A settings file that cannot be read or written is shown under
// "Could Not Trust Definition Workspace"; the jump goes on either way.
void trust_definition_workspace(Ostrel& ostrel, std::uint64_t source_editor, const std::filesystem::path& target,
                                gui::Window& window);

} // namespace app::window
