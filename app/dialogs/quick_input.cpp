/*
 * Keeps one quick input in step with its host. Host data enters through the constructor and
 * `update`, which store it and pass it to `apply_changed`; user actions enter through the other
 * mutators, and both work on the same filter text, active row and selection. `refilter` sits
 * between the two: after a change of rows or text in a pick it rebuilds the visible indexes and,
 * if the active row went out of view, moves on to the first one shown. The setters send an event
 * only when the value really differs, so repeated values stay silent.
 */
#include "app/dialogs/quick_input.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/panels/text_case.hpp"

namespace app::dialogs {

namespace {

bool contains(const std::string& haystack_lower, const std::string& needle_lower)
{
    return haystack_lower.find(needle_lower) != std::string::npos;
}

} // namespace

std::string quick_input_button_label(const QuickInputButton& button)
{
    if (button.back)
        return "← Back";
    if (button.toggle && button.checked)
        return "✓ " + button.tooltip;
    return button.tooltip;
}

std::vector<std::size_t> quick_input_buttons_at(const std::vector<QuickInputButton>& buttons, std::uint8_t location)
{
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i].location.value_or(1) == location)
            out.push_back(i);
    return out;
}

QuickInput::QuickInput(std::uint64_t id, QuickInputSink sink, QuickInputFields fields)
    : m_id(id)
    , m_sink(std::move(sink))
    , m_state(std::move(fields))
{
    // Everything counts as changed here, so selected ids without a row are dropped silently. A
    // pick may already send an "active" event from the constructor, when the host names no active
    // row that is visible.
    apply_changed({}, true);
}

// The sink is called from here if `hide` has not run yet, so whatever it uses must outlive this
// object.
QuickInput::~QuickInput() { hide(); }

void QuickInput::hide()
{
    if (m_hidden)
        return;
    m_hidden = true;
    send({ { "kind", "hide" } });
}

void QuickInput::send(nlohmann::json event)
{
    if (m_sink)
        m_sink(std::move(event));
}

std::string QuickInput::title_text() const
{
    std::string title = m_state.title.value_or(is_pick() ? "Select an option" : "Enter a value");
    if (m_state.step) {
        if (m_state.total_steps)
            title += fmt::format(" ({}/{})", *m_state.step, *m_state.total_steps);
        else
            title += fmt::format(" ({})", *m_state.step);
    }
    return title;
}

std::string QuickInput::placeholder_text() const
{
    if (m_state.placeholder && !m_state.placeholder->empty())
        return *m_state.placeholder;
    if (m_state.title && !m_state.title->empty())
        return *m_state.title;
    return "Value";
}

void QuickInput::update(QuickInputFields fields, const std::optional<std::vector<std::string>>& changed)
{
    if (!fields.rows)
        fields.rows = std::nullopt; // the rows shown so far stay
    // The whole state is replaced whatever `changed` names, so title, flags and buttons take
    // effect at once. Text, rows, active row and selection are held apart and wait to be named, so
    // an older value carried along in an update leaves the user's typing alone.
    m_state = std::move(fields);
    std::set<std::string> names;
    if (changed)
        names.insert(changed->begin(), changed->end());
    apply_changed(names, !changed.has_value());
}

void QuickInput::apply_changed(const std::set<std::string>& changed, bool all)
{
    auto has = [&](const char* name) { return all || changed.count(name) > 0; };
    if (m_state.rows && has("items"))
        m_rows = *m_state.rows;
    if (has("value") && m_state.value != m_value)
        m_value = m_state.value;
    if (has("selectedItems"))
        m_selection = m_state.selected;
    // Taken over without an event, as the host sent it. Only the first id counts; in a pick
    // `refilter` replaces it, with an event, if its row is not visible.
    if (has("activeItems"))
        m_active = m_state.active.empty() ? std::nullopt : std::optional<std::string>(m_state.active.front());
    if (is_pick() && (has("items") || has("activeItems") || has("value") || has("matchOnDescription") || has("matchOnDetail"))) {
        // New rows can orphan selected ids: with a and b selected and only b left, the selection
        // becomes b. A partial update reports that to the host, a full one does not.
        if (has("items")) {
            std::vector<std::string> kept;
            for (const auto& id : m_selection)
                if (std::any_of(m_rows.begin(), m_rows.end(), [&](const auto& r) { return !r.separator && r.id == id; }))
                    kept.push_back(id);
            if (kept != m_selection && !all)
                set_selection(std::move(kept));
            else
                m_selection = std::move(kept);
        }
        refilter();
    }
}

void QuickInput::refilter()
{
    std::string filter = panels::to_lower_full(m_value);
    m_visible.clear();
    // A separator waits here until a row after it is shown. Of two separators in succession the
    // later one wins, and one whose rows are all filtered out is left out.
    std::optional<std::size_t> pending;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const auto& row = m_rows[i];
        if (row.separator) {
            pending = i;
            continue;
        }
        bool shown = row.always_show || filter.empty() || contains(panels::to_lower_full(row.label), filter)
            || (m_state.match_on_detail && row.detail && contains(panels::to_lower_full(*row.detail), filter))
            || (m_state.match_on_description && row.description
                && contains(panels::to_lower_full(*row.description), filter));
        if (!shown)
            continue;
        if (pending) {
            m_visible.push_back(*pending);
            pending.reset();
        }
        m_visible.push_back(i);
    }
    bool still_visible = m_active && std::any_of(m_visible.begin(), m_visible.end(), [&](std::size_t i) {
        return m_rows[i].id == *m_active && !m_rows[i].separator;
    });
    if (!still_visible) {
        std::optional<std::string> first;
        for (std::size_t i : m_visible)
            if (!m_rows[i].separator) {
                first = m_rows[i].id;
                break;
            }
        set_active(first);
    }
}

void QuickInput::set_active(std::optional<std::string> id)
{
    if (id == m_active)
        return;
    m_active = std::move(id);
    nlohmann::json ids = nlohmann::json::array();
    if (m_active)
        ids.push_back(*m_active);
    send({ { "kind", "active" }, { "ids", ids } });
}

void QuickInput::set_value(std::string text)
{
    if (text == m_value)
        return;
    m_value = std::move(text);
    // Sent before filtering, so the host hears of the new text before any change of active row it
    // causes.
    send({ { "kind", "value" }, { "value", m_value } });
    if (is_pick())
        refilter();
}

void QuickInput::set_selection(std::vector<std::string> ids)
{
    if (ids == m_selection)
        return;
    m_selection = std::move(ids);
    send({ { "kind", "selection" }, { "ids", m_selection } });
}

void QuickInput::toggle_selection(const std::string& id)
{
    auto ids = m_selection;
    auto found = std::find(ids.begin(), ids.end(), id);
    if (found != ids.end())
        ids.erase(found);
    else
        ids.push_back(id);
    set_selection(std::move(ids));
}

void QuickInput::accept()
{
    if (!m_state.enabled)
        return;
    if (is_pick() && !m_state.can_select_many) {
        if (!m_active)
            return;
        // A single pick has no toggling step, so the active row becomes the selection first and
        // the host has it before "accept" arrives.
        set_selection({ *m_active });
    }
    send({ { "kind", "accept" } });
}

void QuickInput::move_active(int delta)
{
    if (!is_pick() || !m_state.enabled)
        return;
    std::vector<std::size_t> rows;
    for (std::size_t i : m_visible)
        if (!m_rows[i].separator)
            rows.push_back(i);
    if (rows.empty())
        return;
    std::size_t at = 0;
    for (std::size_t k = 0; k < rows.size(); ++k)
        if (m_active && m_rows[rows[k]].id == *m_active)
            at = k;
    // Stops at the ends instead of wrapping: with five rows, position 3 and a delta of 8, the
    // target 11 becomes 4.
    long target = std::clamp<long>(static_cast<long>(at) + delta, 0, static_cast<long>(rows.size()) - 1);
    set_active(m_rows[rows[static_cast<std::size_t>(target)]].id);
}

bool QuickInput::toggle_active(bool control)
{
    if (!is_pick() || !m_state.enabled || !m_state.can_select_many || !m_active)
        return false;
    // With text in the filter a plain Space belongs to the typing, so nothing is toggled and false
    // is returned.
    if (!control && !m_value.empty())
        return false;
    toggle_selection(*m_active);
    return true;
}

void QuickInput::click_row(std::size_t row)
{
    // `row` indexes all rows, not the visible ones.
    if (!m_state.enabled || row >= m_rows.size() || m_rows[row].separator)
        return;
    set_active(m_rows[row].id);
    if (m_state.can_select_many)
        toggle_selection(m_rows[row].id);
    else
        accept();
}

void QuickInput::run_view_action(const std::string& command, const std::optional<std::string>& row)
{
    nlohmann::json event { { "kind", "viewAction" }, { "command", command } };
    if (row)
        event["item"] = *row;
    send(std::move(event));
}

void QuickInput::click_button(const std::string& button, std::optional<std::string> row)
{
    if (!m_state.enabled)
        return;
    send({ { "kind", "button" }, { "button", button }, { "item", row ? nlohmann::json(*row) : nlohmann::json(nullptr) } });
}

float QuickInput::list_height() const
{
    // Looks at all rows, not the filtered ones, so the height stays put while typing: 3 rows with
    // one detail give 132, 20 without give 240.
    bool detail = std::any_of(m_rows.begin(), m_rows.end(), [](const auto& r) { return r.detail.has_value(); });
    return static_cast<float>(std::min<std::size_t>(m_rows.size(), 8)) * (detail ? 44.0f : 30.0f);
}

} // namespace app::dialogs
