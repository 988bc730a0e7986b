// The desktop clipboard for GtkPlatform: writes go to GTK's CLIPBOARD selection; reads
// answer at once from what the clipboard held when it last changed (fetched in the
// background on every change), and give back the metadata of our own last copy while
// it is still what the clipboard holds.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "gui/platform_services.hpp"

typedef struct _GtkClipboard GtkClipboard;

namespace gui::gtk {

class GtkClipboardCache {
public:
    GtkClipboardCache();
    ~GtkClipboardCache();
    GtkClipboardCache(const GtkClipboardCache&) = delete;
    GtkClipboardCache& operator=(const GtkClipboardCache&) = delete;

    void write(const ClipboardItem& item);
    std::optional<ClipboardItem> read() const;
    // Asks the clipboard's owner for its text now; `done` hears nothing when it has none.
    void request(std::function<void(base::Result<std::optional<ClipboardItem>>)> done);

private:
    void refresh();

    struct State {
        std::optional<ClipboardItem> written; // our last copy
        std::optional<std::string> text;      // what the clipboard held when it last changed
    };

    GtkClipboard* m_clipboard;
    // Shared with background reads still waiting when we are gone.
    std::shared_ptr<State> m_state { std::make_shared<State>() };
    unsigned long m_handler { 0 };
};

} // namespace gui::gtk
