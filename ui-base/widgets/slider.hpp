// Unstyled building blocks of sliders: the SliderState entity (value or range, bounds, step,
// scale, the bar's last geometry) and the elements that add input to boxes the caller
// styles: Slider (keys, release), SliderTrack (press and drag on the bar), SliderIndicator
// (the bar whose bounds define the value axis) and SliderThumb (a draggable knob). The
// control library's styled slider composes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "gui/elements/div.hpp"
#include "gui/focus.hpp"
#include "gui/forward.hpp"

namespace ui_base::slider {

struct Single {
    float value { 0 };
    bool operator==(const Single&) const = default;
};
struct Range {
    float start { 0 };
    float end { 0 };
    bool operator==(const Range&) const = default;
};
using SliderValue = std::variant<Single, Range>;

enum class SliderScale : std::uint8_t { Linear, Logarithmic };

struct SliderEvent {
    enum class Kind : std::uint8_t { Change, Commit };
    Kind kind { Kind::Change };
    SliderValue value {};
};

// Which thumb moves: 0 the single value or the range end, 1 the range start.
using Thumb = std::uint8_t;

class SliderState : public gui::EventEmitter<SliderEvent> {
public:
    SliderState&& min(float v) &&;
    SliderState&& max(float v) &&;
    SliderState&& step(float v) &&;
    SliderState&& scale(SliderScale s) &&;
    SliderState&& value(float v) &&;
    SliderState&& range(float start, float end) &&;

    const SliderValue& value() const { return m_value; }
    float moved_value() const;
    float start_fraction() const { return m_start_fraction; }
    float end_fraction() const { return m_end_fraction; }
    float min_value() const { return m_min; }
    float max_value() const { return m_max; }
    float effective_step() const;
    bool dragging() const { return m_dragging; }
    gui::Bounds<gui::Pixels> bar_bounds() const { return m_bar; }

    // From outside the slider: no event.
    void set_value(float v, gui::Context<SliderState>& cx);
    // Keys and accessibility steps: Change and Commit when the value changed.
    void step_by(float delta, gui::Context<SliderState>& cx);
    // A pointer on the bar; ignored while the bar has no size yet.
    void set_from_position(
        Thumb thumb, gui::Point<gui::Pixels> at, bool horizontal, bool rtl, gui::Context<SliderState>& cx);
    Thumb thumb_for(gui::Point<gui::Pixels> at, bool horizontal, bool rtl) const;
    void release(gui::Context<SliderState>& cx);
    // Assistive technology's set value: ignored unless finite and steppable; snapped and
    // clamped, then Change and Commit when it differs. True when the value was taken.
    bool set_accessible_value(double v, gui::Context<SliderState>& cx);

    // A touch contact on the track. Began drops a sequence still tracked and takes the new
    // one when it starts over the track and nobody claimed it; later phases of the tracked
    // sequence move the value, and its end commits.
    enum class TouchResult : std::uint8_t { Ignored, Began, Handled };
    TouchResult touch(const gui::TouchEvent& event, bool over_track, bool claimed_elsewhere, bool horizontal, bool rtl,
        gui::Context<SliderState>& cx);
    std::optional<Thumb> touch_thumb() const { return m_touch_thumb; }
    void record_bar(gui::Bounds<gui::Pixels> bounds) { m_bar = bounds; }

    float fraction_of(float v) const;
    float value_at(float t) const;
    float snap(float raw) const;
    bool steppable() const;

private:
    void recompute_fractions();
    void set_and_emit(SliderValue next, gui::Context<SliderState>& cx);
    float position_along(gui::Point<gui::Pixels> at, bool horizontal, bool rtl) const;

    SliderValue m_value { Single { 0 } };
    float m_min { 0 };
    float m_max { 100 };
    float m_step { 1 };
    float m_start_fraction { 0 };
    float m_end_fraction { 0 };
    gui::Bounds<gui::Pixels> m_bar {};
    gui::Point<gui::Pixels> m_touch_start {};
    std::optional<Thumb> m_touch_thumb;
    SliderScale m_scale { SliderScale::Linear };
    bool m_dragging { false };
};

// The key a focused slider steps by, or none for keys it leaves alone.
std::optional<float> key_delta(std::string_view key, const SliderState& state, bool horizontal, bool rtl);

// The outer box: keys, releases and what assistive technology sees and does (role slider,
// the label, value, bounds, step; increment, decrement, set value).
gui::AnyElement slider(gui::Entity<SliderState> state, gui::Div box, bool horizontal, bool disabled,
    std::optional<gui::FocusHandle> focus = {}, std::optional<std::string> label = {});
// The pressable bar area (element id "slider-bar-container"); touches too.
gui::AnyElement slider_track(gui::Entity<SliderState> state, gui::Div box, bool horizontal, bool disabled);
// The bar whose bounds define the value axis (element id "slider-bar").
gui::AnyElement slider_indicator(gui::Entity<SliderState> state, gui::Div box);
// A knob (element id "slider-thumb" with its index).
gui::AnyElement slider_thumb(gui::Entity<SliderState> state, gui::Div box, bool horizontal, Thumb thumb, bool disabled);

} // namespace ui_base::slider
