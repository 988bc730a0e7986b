// Where the tests put the pictures they render for a look: the test binary's build folder,
// whichever folder the binary is started from, so a run never litters a checkout.
#pragma once

#include <filesystem>
#include <string_view>

namespace ui_components::testing {

inline std::filesystem::path artefact_path(std::string_view file_name)
{
    return std::filesystem::path(OSTREL_TEST_ARTEFACT_DIR) / file_name;
}

} // namespace ui_components::testing
