// The program's asset source: its two own icons (the code-action light bulb of the editor
// and the shield of the window root) and otherwise the component library's icon table, all
// compiled in. The SVGs stroke in `currentColor`, so they take the text colour they are drawn
// with. Registered by the program's entry when it creates the UI application.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gui/assets.hpp"

namespace app::chrome {

class AppAssets final : public gui::AssetSource {
public:
    AppAssets(); // over the component library's icons
    explicit AppAssets(std::span<const gui::EmbeddedAsset> component_icons);

    // The bytes of `path`; none for the empty path; "could not find asset at path \"…\""
    // when no table holds it. A backslash reads as a slash in the component icons only.
    base::Result<std::optional<std::string_view>> find(std::string_view path) const;

    base::Result<std::string_view> load(std::string_view path) const override;
    // The component paths that begin with `prefix` in table order, then the own ones.
    std::vector<std::string> list(std::string_view prefix) const override;

private:
    std::vector<gui::EmbeddedAsset> m_table; // sorted by path, byte-wise
};

} // namespace app::chrome
