// SVG icons and raster images as elements. An svg is drawn at its box, tinted with the text
// colour unless it keeps its own colours; an img shows a decoded image, sized by its style or
// by the image itself. Sources loaded by path are cached for the whole application.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "gui/element.hpp"
#include "gui/image.hpp"
#include "gui/scene.hpp"
#include "gui/styled.hpp"

namespace gui {

class Svg : public Element, public Styled<Svg> {
public:
    // An asset path of the application's asset source ("icons/folder.svg").
    Svg&& path(std::string asset_path) &&;
    // An SVG document given as bytes, cached under `name` like an asset path: callers give
    // equal bytes equal names, so equal documents parse and rasterise once.
    Svg&& inline_bytes(std::string name, std::shared_ptr<const std::string> bytes) &&;
    Svg&& image(std::shared_ptr<const SvgImage> image) &&;
    Svg&& id(ElementId id) &&;
    // Draws the document's own colours instead of the text colour.
    Svg&& original_colors() &&;
    // A 2×3 affine applied around the centre of the box.
    Svg&& with_transform(Transform transform) &&;

    StyleRefinement& style() { return m_style; }
    const ElementId* element_id() const override { return m_id ? &*m_id : nullptr; }
    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds<Pixels> bounds, Window& window, App& app) override;
    void paint(Bounds<Pixels> bounds, Window& window, App& app) override;

private:
    StyleRefinement m_style;
    Style m_resolved;
    std::optional<std::string> m_path;
    std::shared_ptr<const std::string> m_bytes;
    std::shared_ptr<const SvgImage> m_image;
    std::optional<ElementId> m_id;
    bool m_tint { true };
    Transform m_transform { identity_transform() };
    Hsla m_color {};
};

Svg svg();

class Img : public Element, public Styled<Img> {
public:
    explicit Img(std::shared_ptr<const RasterImage> image);
    // A file on disk, decoded once per application.
    explicit Img(std::filesystem::path path);
    Img&& id(ElementId id) &&;

    StyleRefinement& style() { return m_style; }
    const ElementId* element_id() const override { return m_id ? &*m_id : nullptr; }
    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds<Pixels> bounds, Window& window, App& app) override;
    void paint(Bounds<Pixels> bounds, Window& window, App& app) override;

private:
    StyleRefinement m_style;
    Style m_resolved;
    std::optional<std::filesystem::path> m_path;
    std::shared_ptr<const RasterImage> m_image;
    std::optional<ElementId> m_id;
};

Img img(std::shared_ptr<const RasterImage> image);
Img img(std::filesystem::path path);

// The frame of `image` to paint at `bounds` now. An animation moves only while some of it is
// visible and animations are on (not under reduced motion): then its clock starts when it is
// first painted at this place and the window is asked for a frame when the next picture is
// due. Otherwise, and for a still picture, the first frame.
std::size_t painted_frame(const RasterImage& image, Bounds<Pixels> bounds, Window& window, App& app);

} // namespace gui
