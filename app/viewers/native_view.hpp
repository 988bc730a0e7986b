// The native viewer view: the last reply of a file's provider program as pages of tables
// (with cells of numbered rows editable in trusted folders) or as one picture. Every page,
// refresh, table, sample text or saved cell is one run of the provider on the background
// executor; while one runs the view takes no other request, and a failed run leaves the
// last good page under its error line. Keys: Page Down and Page Up turn pages, Ctrl+R runs
// the page again, T takes the next table, the arrows move the cell cursor, Enter edits the
// cell under it (Enter in the input saves, Escape cancels).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/viewers/native_viewer.hpp"
#include "gui/context.hpp"
#include "gui/element.hpp"
#include "gui/focus.hpp"
#include "gui/image.hpp"
#include "gui/keystroke.hpp"
#include "ui-base/input/state.hpp"

namespace app::viewers {

// What the view asks of the window at each request.
struct NativeViewerHost {
    // The registration the window has for the location now (the extension may be gone,
    // disabled or registered anew).
    std::function<std::optional<NativeViewerRegistration>(const panels::PanelLocation&)> registration_for;
    // Whether a local path lies in a trusted folder.
    std::function<bool(const std::filesystem::path&)> trusted;
    NativeProviderLookup provider;
    const archives::FileSystemContext* context { nullptr };
    NativeViewerLimits limits {};
};

inline constexpr std::string_view native_viewer_denied = "Viewer disabled or workspace access denied";

class NativeView {
public:
    // Asks for page 0 at once.
    NativeView(NativeViewerRegistration registration, panels::PanelLocation location, NativeViewerHost host,
               gui::Context<NativeView>& cx);

    gui::AnyElement render(gui::Window& window, gui::Context<NativeView>& cx);
    gui::FocusHandle& focus_handle() { return m_focus; }

    // One run: the page, the table (null: the provider's default) and whether the pending
    // cell edit is to be saved.
    void request(std::uint64_t page, base::json::Value table, bool edit, gui::Context<NativeView>& cx);
    bool can_edit() const;
    // Starts editing cell `index` of row `row`; false when that cell cannot be edited.
    bool start_edit(std::size_t row, std::size_t index, gui::Window& window, gui::Context<NativeView>& cx);
    void cancel_edit(gui::Context<NativeView>& cx);
    bool key(const gui::Keystroke& key, gui::Window& window, gui::Context<NativeView>& cx);

    const std::string& error() const { return m_error; }
    const base::json::Value& reply() const { return m_reply; }
    const base::json::Value& pending_edit() const { return m_pending_edit; }
    std::uint64_t page() const { return m_page; }
    bool loading() const { return m_loading; }
    bool has_image() const { return m_image != nullptr; }
    // The input's text (the sample, or the new cell text while a cell is edited).
    std::string input_text(const gui::App& app) const;
    void set_input_text(std::string_view text, gui::Window& window, gui::Context<NativeView>& cx);

private:
    base::json::Value reply_table() const;
    void ensure_input(gui::Window& window, gui::Context<NativeView>& cx);
    bool cell_editable(std::size_t row, std::size_t index) const;

    NativeViewerRegistration m_registration;
    panels::PanelLocation m_location;
    NativeViewerHost m_host;
    gui::FocusHandle m_focus;
    std::optional<gui::Entity<ui_base::input::state::TextInputState>> m_input;
    gui::Subscription m_input_events;
    std::string m_error;
    base::json::Value m_reply;
    base::json::Value m_pending_edit;
    std::shared_ptr<const gui::RasterImage> m_image;
    std::uint64_t m_page { 0 };
    bool m_loading { false };
    std::size_t m_cursor_row { 0 };
    std::size_t m_cursor_cell { 0 };
    std::size_t m_table { 0 };
};

} // namespace app::viewers
