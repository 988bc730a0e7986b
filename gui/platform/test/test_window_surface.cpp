// TestWindow's drawing surface: what the last frame painted, as a scene, an image or records.
#include "gui/platform/test/test_app_context.hpp"

#include "base/fatal.hpp"

namespace gui {

const Scene& TestWindow::scene() const { return window().last_scene(); }

Bitmap TestWindow::render(std::optional<Hsla> background) const { return window().render_bitmap(background); }

base::Result<void> TestWindow::save_png(const std::filesystem::path& path) const { return render().save_png(path); }

const ElementRecord* TestWindow::try_find(std::string_view id) const { return window().find_element(id); }

// For elements the test expects to be there: a missing one ends in a fatal error that names the
// id. Use `try_find` to check that something is absent.
const ElementRecord& TestWindow::find(std::string_view id) const
{
    const ElementRecord* record = try_find(id);
    if (!record)
        base::fatal("no painted element has the id", id);
    return *record;
}

const std::vector<ElementRecord>& TestWindow::elements() const { return window().element_records(); }

std::string TestWindow::text_in(std::string_view id) const
{
    std::string out;
    // Slashes on both sides make the id match whole path segments only: "row" matches
    // "list/row/label" but not "list/rows". The slash added to global_id below lets the last
    // segment match too. Texts are joined in record order with nothing between them, and no match
    // gives an empty string.
    std::string part = "/" + std::string(id) + "/";
    for (const auto& e : elements())
        if (e.kind == "text" && (e.global_id + "/").find(part) != std::string::npos)
            out += e.text;
    return out;
}

} // namespace gui
