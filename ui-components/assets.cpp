/*
 * Hands out the embedded asset table, either as the bare span or wrapped in a newly made source.
 */
#include "ui-components/assets.hpp"

extern const std::span<const gui::EmbeddedAsset> ui_components_assets;

namespace ui_components {

std::span<const gui::EmbeddedAsset> embedded_assets() { return ui_components_assets; }

std::shared_ptr<gui::AssetSource> asset_source() { return std::make_shared<gui::EmbeddedAssets>(ui_components_assets); }

} // namespace ui_components
