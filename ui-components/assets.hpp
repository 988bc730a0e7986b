// The component library's own assets (icons of notification kinds, close buttons and window
// controls), compiled into the program.
#pragma once

#include <memory>
#include <span>

#include "gui/assets.hpp"

namespace ui_components {

std::span<const gui::EmbeddedAsset> embedded_assets();
// A source over them, for an application that has no asset source of its own.
std::shared_ptr<gui::AssetSource> asset_source();

} // namespace ui_components
