/*
 * Turns an icon's source text into a decoded SVG or raster picture. Drawing goes through the asset
 * cache, whose loader runs the path check, the bounded read and the decode as one background task.
 * A failure at any step becomes the cached result, so the drawing code receives it as a value.
 */
#include "app/dialogs/marketplace_icon.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/fs.hpp"
#include "base/io.hpp"
#include "gui/assets.hpp"
#include "gui/async_context.hpp"
#include "gui/window.hpp"

namespace app::dialogs {

namespace {

// Type and size are checked on the open descriptor, so they describe the very file that is read
// even if the path is replaced meanwhile.
base::Result<std::string> read_icon(const std::string& path)
{
    int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (raw < 0)
        return base::fail(base::os_error(errno));
    base::Fd file(raw);
    struct stat st { };
    if (::fstat(raw, &st) != 0)
        return base::fail(base::os_error(errno));
    if (!S_ISREG(st.st_mode))
        return base::fail("The icon is not a file");
    if (static_cast<std::uint64_t>(st.st_size) > marketplace_icon_limit)
        return base::fail("The icon is too large");
    // Read one byte past the limit: a file that grew since fstat is refused too.
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(raw, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return base::fail(base::os_error(errno));
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // Checked after each append, so the string exceeds the limit by at most one buffer before
        // the read is refused.
        if (bytes.size() > marketplace_icon_limit)
            return base::fail("The icon is too large");
    }
    return bytes;
}

base::Result<IconPicture> decode_icon(const std::string& source)
{
    std::string path = source.starts_with("file://") ? source.substr(7) : source;
    if (path.empty() || path.front() != '/')
        return base::fail(fmt::format("Unsupported icon source: {}", source));
    auto bytes = read_icon(path);
    if (!bytes)
        return base::fail(std::move(bytes.error()).context(fmt::format("Could not read the icon {}", path)));
    std::span<const std::byte> data(reinterpret_cast<const std::byte*>(bytes->data()), bytes->size());
    // The suffix match is case-sensitive: "x.SVG" goes to the raster decoder.
    if (path.ends_with(".svg")) {
        auto svg = TRY(gui::SvgImage::parse(data));
        return IconPicture(std::move(svg));
    }
    auto raster = TRY(gui::RasterImage::decode(data));
    return IconPicture(std::move(raster));
}

} // namespace

gui::Task<MarketplaceIconLoader::Output> MarketplaceIconLoader::load(std::string source, gui::App& app)
{
    ++loads;
    return app.background_spawn([source = std::move(source)] { return decode_icon(source); });
}

MarketplaceIconState MarketplaceIcon::operator()(gui::Window& window, gui::App& app) const
{
    auto shared = app.asset_cache().load<MarketplaceIconLoader>(m_source, app);
    if (const auto* result = shared.get())
        return MarketplaceIconState { false, result };
    // A failed load is a result too, so it also ends the frame requests.
    window.request_animation_frame();
    return MarketplaceIconState {};
}

} // namespace app::dialogs
