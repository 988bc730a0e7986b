/*
 * Loads each picture on its own detached thread and keeps the outcome, success or failure, per
 * path. get records the path and starts the thread; the thread decodes without the lock, stores
 * the result under it, runs the callback and only then counts itself out. The state sits in Shared
 * behind one mutex, and the destructor waits until no load is running. provide has to come before
 * the first get of its key, because a document given later is not looked at.
 */
#include "app/dialogs/icon_pictures.hpp"

#include <condition_variable>
#include <thread>

#include "app/dialogs/svg_colors.hpp"
#include "base/fs.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/svg.hpp"

namespace app::dialogs {

// Each loading thread holds a share of this, because it still unlocks the mutex after the count
// has reached 0, when the destructor may already have returned.
struct IconPictures::Shared {
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t running { 0 };
    std::map<std::filesystem::path, std::optional<IconPicture>> pictures; // none: loading or failed
    std::map<std::filesystem::path, std::string> documents;
    std::function<void()> loaded;
};

namespace {

std::optional<IconPicture> decode(const std::filesystem::path& path, const std::optional<std::string>& document)
{
    auto bytes = document ? base::Result<std::string>(*document) : base::read_file(path);
    if (!bytes)
        return std::nullopt;
    // A held document is parsed as SVG whatever the extension of its key, and its colours are not
    // rewritten.
    if (document) {
        std::span<const std::byte> data(reinterpret_cast<const std::byte*>(bytes->data()), bytes->size());
        if (auto svg = gui::SvgImage::parse(data))
            return IconPicture(*svg);
        return std::nullopt;
    }
    // Done before the span below is taken, since the rewrite replaces the buffer the span points
    // into.
    if (path.extension() == ".svg")
        if (auto rewritten = rewrite_display_p3(*bytes))
            *bytes = std::move(*rewritten);
    std::span<const std::byte> data(reinterpret_cast<const std::byte*>(bytes->data()), bytes->size());
    if (path.extension() == ".svg") {
        if (auto svg = gui::SvgImage::parse(data))
            return IconPicture(*svg);
        return std::nullopt;
    }
    if (auto raster = gui::RasterImage::decode(data))
        return IconPicture(*raster);
    return std::nullopt;
}

} // namespace

IconPictures::IconPictures(std::function<void()> loaded)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->loaded = std::move(loaded);
}

IconPictures::~IconPictures() { wait_idle(); }

std::optional<IconPicture> IconPictures::get(const std::filesystem::path& path)
{
    std::lock_guard lock(m_shared->mutex);
    auto found = m_shared->pictures.find(path);
    // A found entry may hold none, for loading or failed; either way no second load starts, so a
    // failure is not retried.
    if (found != m_shared->pictures.end())
        return found->second;
    // The entry and the count are set under the same lock as the lookup: a second get cannot start
    // a second thread, and wait_idle cannot miss this one.
    m_shared->pictures.emplace(path, std::nullopt);
    ++m_shared->running;
    std::optional<std::string> document;
    if (auto held = m_shared->documents.find(path); held != m_shared->documents.end())
        document = held->second;
    std::thread([shared = m_shared, path, document = std::move(document)]() {
        auto picture = decode(path, document);
        std::function<void()> loaded;
        {
            std::lock_guard lock(shared->mutex);
            shared->pictures[path] = picture;
            // Copied out so that it runs without the lock and may call get. The load still counts
            // as running meanwhile, so the callback must not call wait_idle or destroy the object:
            // it would wait for itself.
            loaded = shared->loaded;
        }
        if (picture && loaded)
            loaded();
        std::lock_guard lock(shared->mutex);
        --shared->running;
        shared->idle.notify_all();
    }).detach();
    return std::nullopt;
}

void IconPictures::wait_idle()
{
    std::unique_lock lock(m_shared->mutex);
    m_shared->idle.wait(lock, [&] { return m_shared->running == 0; });
}

void IconPictures::provide(const std::filesystem::path& key, std::string svg)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->documents.emplace(key, std::move(svg));
}

gui::AnyElement icon_picture_element(const std::optional<IconPicture>& picture, gui::ElementId id, float size)
{
    if (picture) {
        if (const auto* svg = std::get_if<std::shared_ptr<const gui::SvgImage>>(&*picture))
            return gui::AnyElement(gui::svg().image(*svg).original_colors().id(std::move(id)).size(gui::px(size)));
        return gui::AnyElement(gui::img(std::get<std::shared_ptr<const gui::RasterImage>>(*picture)).id(std::move(id)).size(gui::px(size)));
    }
    return gui::AnyElement(gui::div().id(std::move(id)).flex_shrink_0().size(gui::px(size)));
}

} // namespace app::dialogs
