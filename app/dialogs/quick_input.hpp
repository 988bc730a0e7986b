// An extension's quick pick or input box shown as the `QuickInput` modal: the state as
// the host last sent it, the filter over its rows, the active row and the selection, and
// every user action reported back to the host as a small JSON event. Releasing it (Escape,
// a click outside, another modal, a "hide" request) sends {"kind":"hide"} exactly once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace app::dialogs {

struct QuickInputButton {
    std::string id;
    std::string tooltip;
    bool back { false };
    std::optional<std::uint8_t> location; // 1 title, 2 inline, 3 input; none counts as title
    bool toggle { false };
    bool checked { false };
    std::optional<std::string> icon_dark;
    std::optional<std::string> icon_light;
    std::optional<std::string> theme_icon;
};

struct QuickInputRow {
    std::string id;
    std::string label;
    std::optional<std::string> description;
    std::optional<std::string> detail;
    bool separator { false };
    bool always_show { false };
    std::vector<QuickInputButton> buttons {};
    std::optional<std::string> context {}; // a tree row's context value, for its row menus
};

struct QuickInputFields {
    std::string kind {}; // "pick" for a quick pick, anything else an input box
    std::optional<std::string> title {};
    std::optional<std::string> prompt {};
    std::optional<std::string> placeholder {};
    std::optional<std::uint32_t> step {};
    std::optional<std::uint32_t> total_steps {};
    std::string value {};
    bool enabled { true };
    bool busy { false };
    bool ignore_focus_out { false };
    bool password { false };
    bool match_on_description { false };
    bool match_on_detail { false };
    bool can_select_many { false };
    bool keep_scroll_position { false };
    std::vector<std::string> active {};
    std::vector<std::string> selected {};
    std::vector<QuickInputButton> buttons {};
    std::optional<std::pair<int, std::string>> validation {}; // severity, message
    std::optional<std::vector<QuickInputRow>> rows {};
    std::optional<std::string> view {}; // the extension view a tree view's pick shows
};

// "← Back" for the back button, "✓ " and the tooltip for a checked toggle, else the tooltip.
std::string quick_input_button_label(const QuickInputButton& button);
// The buttons at a location: 1 title (also buttons without one), 2 beside the input, 3 inside it.
std::vector<std::size_t> quick_input_buttons_at(const std::vector<QuickInputButton>& buttons, std::uint8_t location);

// Sends one event object; the window adds the quick input's id.
using QuickInputSink = std::function<void(nlohmann::json)>;

class QuickInput {
public:
    QuickInput(std::uint64_t id, QuickInputSink sink, QuickInputFields fields);
    ~QuickInput();
    QuickInput(const QuickInput&) = delete;
    QuickInput& operator=(const QuickInput&) = delete;

    std::uint64_t id() const { return m_id; }
    const QuickInputFields& state() const { return m_state; }
    bool is_pick() const { return m_state.kind == "pick"; }
    // "Select an option" / "Enter a value" without a title; " (2/3)" or " (2)" for steps.
    std::string title_text() const;
    // The input's placeholder: the placeholder, else the title, else "Value".
    std::string placeholder_text() const;

    // An update from the host; `changed` names the changed properties (none: all).
    void update(QuickInputFields fields, const std::optional<std::vector<std::string>>& changed);

    void set_value(std::string text);
    void accept();
    void set_selection(std::vector<std::string> ids);
    void toggle_selection(const std::string& id);
    void set_active(std::optional<std::string> id);
    void refilter();

    // Keys of a quick pick: Up/Down by one, PageUp/PageDown by eight, among the visible rows.
    void move_active(int delta);
    // Space (empty filter) or Ctrl+Space (any filter) with several selectable rows.
    bool toggle_active(bool control);
    void click_row(std::size_t row);
    void click_button(const std::string& button, std::optional<std::string> row);
    // An action of the extension view this pick shows: its host runs `command`, given the
    // element of `row` for a row's action, nothing for a title action.
    void run_view_action(const std::string& command, const std::optional<std::string>& row = std::nullopt);

    // Row indexes after filtering, separators that head visible rows included.
    const std::vector<std::size_t>& visible() const { return m_visible; }
    const std::optional<std::string>& active() const { return m_active; }
    const std::vector<std::string>& selection() const { return m_selection; }
    const std::string& value() const { return m_value; }
    const std::vector<QuickInputRow>& rows() const { return m_rows; }
    // The pick list's height: up to eight rows, 44 px each when a row has a detail, else 30.
    float list_height() const;

    // Sends "hide" unless it was sent; releasing the quick input does it too.
    void hide();

private:
    void send(nlohmann::json event);
    void apply_changed(const std::set<std::string>& changed, bool all);

    std::uint64_t m_id;
    QuickInputSink m_sink;
    QuickInputFields m_state;
    std::vector<QuickInputRow> m_rows;
    std::string m_value;
    std::vector<std::size_t> m_visible;
    std::optional<std::string> m_active;
    std::vector<std::string> m_selection;
    bool m_hidden { false };
};

} // namespace app::dialogs
