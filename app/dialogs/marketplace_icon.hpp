// Icons of the marketplace browser's entries. Each icon image holds a loader with the icon's
// source (the icon file of an installed or downloaded extension); drawing the image asks
// the loader, which asks the application's asset cache: the first ask for a source starts
// its load and decode off the UI thread, and every later ask, from any image, reads the
// same shared result. One source therefore loads once per application.
#pragma once

#include <atomic>
#include <string>

#include "app/dialogs/icon_pictures.hpp"
#include "base/result.hpp"
#include "gui/app.hpp"
#include "gui/executor.hpp"

namespace gui {
class Window;
}

namespace app::dialogs {

inline constexpr std::uint64_t marketplace_icon_limit = 4ull << 20;

// The asset cache's loader kind for marketplace icons; the source text is the key.
struct MarketplaceIconLoader {
    using Source = std::string;
    using Output = base::Result<IconPicture>;
    // How many loads have started (tests).
    static inline std::atomic<int> loads { 0 };
    static gui::Task<Output> load(std::string source, gui::App& app);
};

// What an icon image draws now: nothing while loading, then the picture or why it failed.
struct MarketplaceIconState {
    bool loading { true };
    const base::Result<IconPicture>* result { nullptr };
};

class MarketplaceIcon {
public:
    explicit MarketplaceIcon(std::string source)
        : m_source(std::move(source))
    { }
    const std::string& source() const { return m_source; }
    // While the icon loads the window is asked for another frame, so that the picture shows
    // as soon as it is there.
    MarketplaceIconState operator()(gui::Window& window, gui::App& app) const;

private:
    std::string m_source;
};

} // namespace app::dialogs
