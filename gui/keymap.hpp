// Key bindings and the keymap: which action a keystroke (or a sequence of them) gives on a
// context path, with precedence, NoAction, pending multi-keystroke sequences and reverse
// lookup from an action to its binding. The application owns one keymap; the window's
// key dispatch, menus and key-cap views query it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"
#include "gui/action.hpp"
#include "gui/key_context.hpp"
#include "gui/keystroke.hpp"
#include "gui/time.hpp"

namespace gui {

struct KeyBinding {
    std::vector<Keystroke> keystrokes;
    Action action;
    std::optional<ContextPredicate> predicate {}; // none: the binding applies everywhere
    std::optional<std::uint32_t> source {};       // who added it; 0 is the user's key-binding file

    // Reads keystroke and predicate text; fails when either does not parse.
    static base::Result<KeyBinding> load(std::string_view keystrokes, Action action,
        std::optional<std::string_view> predicate, SecondaryModifier secondary = platform_secondary_modifier);
    // For the constant tables of libraries: text that does not parse stops the program.
    static KeyBinding make(std::string_view keystrokes, Action action, std::optional<std::string_view> predicate = {});
};

// The bindings in registration order. Matching on a context path ranks the bindings whose
// keystrokes match and whose predicate holds: the one whose predicate holds deeper (nearer
// to the focus) first, an unrestricted binding last; among equally deep ones the one
// registered later first. A NoAction binding ends the list: it and everything ranked
// below it do not apply.
class Keymap {
public:
    // One batch of bindings, appended in order.
    void add_bindings(std::vector<KeyBinding> bindings);
    // Drops every binding, the per-action index and the list of NoAction bindings.
    void clear();
    // Advances with every batch and every clear, for readers that cache lookups.
    std::uint64_t version() const { return m_version; }

    std::span<const KeyBinding> bindings() const { return m_bindings; }
    // Every binding of an equal action, in registration order.
    std::vector<const KeyBinding*> bindings_for_action(const Action& action) const;
    std::vector<const KeyBinding*> no_action_bindings() const;

    struct Match {
        // Complete matches that apply, highest precedence first.
        std::vector<const KeyBinding*> bindings;
        // Some longer binding starting with these keystrokes outranks the complete ones.
        bool pending { false };
        // A NoAction binding matched completely: the keystrokes are bound to nothing here.
        bool disabled { false };
    };
    Match match(std::span<const Keystroke> typed, KeyContextPath path) const;

    // The actions the keystrokes give on `path`, highest precedence first.
    std::vector<Action> actions_for(std::span<const Keystroke> typed, KeyContextPath path) const;

    // The bindings of `action` that would dispatch it on `path` (their keystrokes typed
    // there give this action first), highest precedence first; the first is the one a
    // menu or key cap shows.
    std::vector<const KeyBinding*> bindings_for_action(const Action& action, KeyContextPath path) const;
    const KeyBinding* highest_precedence_binding(const Action& action, KeyContextPath path) const;

private:
    std::vector<KeyBinding> m_bindings;
    std::unordered_map<std::string, std::vector<std::size_t>> m_by_action;
    std::vector<std::size_t> m_no_action;
    std::uint64_t m_version { 0 };
};

// How long a partly typed sequence waits for its next keystroke; each keystroke restarts it.
constexpr Duration pending_keystroke_timeout = std::chrono::seconds(1);

// The pending-sequence state machine of one window: keystrokes go in, dispatches come
// out. Pure: time is passed in, and the caller arms a timer for `deadline()`.
class KeystrokeMatcher {
public:
    struct Dispatch {
        std::vector<Keystroke> keystrokes;
        // Highest precedence first; when a handler lets an action propagate, the next one
        // is tried. Empty: no binding, the keystroke goes to key listeners and text input.
        std::vector<Action> actions;
    };
    struct Outcome {
        std::vector<Dispatch> dispatches;
        bool pending { false }; // keystrokes are held back waiting for the next one
    };

    Outcome push(const Keymap& keymap, const Keystroke& typed, KeyContextPath path, Instant now);
    // Once the deadline has passed, the held keystrokes are dispatched as they stand.
    Outcome expire(const Keymap& keymap, KeyContextPath path, Instant now);
    // Forgets held keystrokes without dispatching them (focus moved, window closed).
    void clear();

    bool is_pending() const { return !m_pending.empty(); }
    const std::vector<Keystroke>& pending_keystrokes() const { return m_pending; }
    std::optional<Instant> deadline() const;

private:
    void replay(const Keymap& keymap, KeyContextPath path, Outcome& out);

    std::vector<Keystroke> m_pending;
    Instant m_pending_since {};
};

} // namespace gui
