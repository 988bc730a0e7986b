/*
 * Ranks the bindings that fit typed keystrokes on a context path, and turns a stream of keystrokes
 * into dispatches. The keymap stores bindings in one vector; the per-action and NoAction indexes
 * hold positions in it, so the three change together. `match` does the ranking, and both the
 * reverse lookup and the matcher go through it, so they agree on precedence. The matcher first
 * expires an overdue sequence, then extends the held one with the new keystroke, and holds,
 * dispatches or replays it depending on the match.
 */
#include "gui/keymap.hpp"

#include <algorithm>

#include "base/fatal.hpp"

namespace gui {

base::Result<KeyBinding> KeyBinding::load(
    std::string_view keystrokes, Action action, std::optional<std::string_view> predicate, SecondaryModifier secondary)
{
    auto sequence = TRY(Keystroke::parse_sequence(keystrokes, secondary));
    std::optional<ContextPredicate> parsed;
    if (predicate)
        parsed = TRY(ContextPredicate::parse(*predicate));
    return KeyBinding { std::move(sequence), std::move(action), std::move(parsed) };
}

// Parses with the default secondary modifier. Dereferencing the result at the end relies on the
// fatal call not returning.
KeyBinding KeyBinding::make(std::string_view keystrokes, Action action, std::optional<std::string_view> predicate)
{
    auto binding = load(keystrokes, std::move(action), predicate);
    if (!binding)
        base::fatal("called `Result::unwrap()` on an `Err` value", binding.error().chain());
    return std::move(*binding);
}

void Keymap::add_bindings(std::vector<KeyBinding> bindings)
{
    for (auto& binding : bindings) {
        // The position is taken before the append and the action's name is read before the binding
        // is moved from. Positions stay right when the vector reallocates; the pointers handed out
        // by lookups do not.
        std::size_t index = m_bindings.size();
        if (binding.action.is_no_action())
            m_no_action.push_back(index);
        else
            m_by_action[std::string(binding.action.name())].push_back(index);
        m_bindings.push_back(std::move(binding));
    }
    ++m_version;
}

void Keymap::clear()
{
    m_bindings.clear();
    m_by_action.clear();
    m_no_action.clear();
    // The version moves on rather than restarting at 0, so a cache filled before the clear can't
    // mistake the new state for its own.
    ++m_version;
}

std::vector<const KeyBinding*> Keymap::bindings_for_action(const Action& action) const
{
    std::vector<const KeyBinding*> out;
    if (action.is_no_action())
        return no_action_bindings();
    auto it = m_by_action.find(std::string(action.name()));
    if (it == m_by_action.end())
        return out;
    // The index is keyed by name alone, so actions that share a name but are not equal are
    // filtered out here.
    for (auto index : it->second)
        if (m_bindings[index].action == action)
            out.push_back(&m_bindings[index]);
    return out;
}

std::vector<const KeyBinding*> Keymap::no_action_bindings() const
{
    std::vector<const KeyBinding*> out;
    for (auto index : m_no_action)
        out.push_back(&m_bindings[index]);
    return out;
}

namespace {

struct Candidate {
    std::size_t index;
    std::size_t depth;
    bool complete;
};

bool outranks(const Candidate& a, const Candidate& b)
{
    // Positions are unique, so no two candidates tie and the unstable sort still gives one fixed
    // order.
    return a.depth != b.depth ? a.depth > b.depth : a.index > b.index;
}

std::optional<std::size_t> binding_depth(const KeyBinding& binding, KeyContextPath path)
{
    // Predicate depths start at 1, so 0 ranks an unrestricted binding below one whose predicate
    // holds anywhere, even at the root.
    if (!binding.predicate)
        return 0;
    return binding.predicate->depth_of(path);
}

} // namespace

Keymap::Match Keymap::match(std::span<const Keystroke> typed, KeyContextPath path) const
{
    Match out;
    if (typed.empty())
        return out;
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < m_bindings.size(); ++i) {
        const KeyBinding& b = m_bindings[i];
        if (b.keystrokes.size() < typed.size())
            continue;
        bool prefix = true;
        for (std::size_t k = 0; k < typed.size() && prefix; ++k)
            prefix = b.keystrokes[k].matches(typed[k]);
        if (!prefix)
            continue;
        auto depth = binding_depth(b, path);
        if (!depth)
            continue;
        candidates.push_back({ i, *depth, b.keystrokes.size() == typed.size() });
    }
    std::sort(candidates.begin(), candidates.end(), outranks);

    bool seen_complete = false;
    bool cut = false;
    for (const auto& c : candidates) {
        // A longer binding asks for a wait only while no complete one has come before it. With
        // "ctrl-k" added first and "ctrl-k ctrl-i" second, both unrestricted, typing ctrl-k sets
        // `pending` and also lists the first; added the other way round, `pending` stays false.
        if (!c.complete) {
            if (!seen_complete)
                out.pending = true;
            continue;
        }
        seen_complete = true;
        if (cut)
            continue;
        const KeyBinding& b = m_bindings[c.index];
        if (b.action.is_no_action()) {
            cut = true;
            out.disabled = true;
            continue;
        }
        out.bindings.push_back(&b);
    }
    return out;
}

std::vector<Action> Keymap::actions_for(std::span<const Keystroke> typed, KeyContextPath path) const
{
    std::vector<Action> out;
    for (const auto* b : match(typed, path).bindings)
        out.push_back(b->action);
    return out;
}

std::vector<const KeyBinding*> Keymap::bindings_for_action(const Action& action, KeyContextPath path) const
{
    std::vector<Candidate> candidates;
    for (const auto* b : bindings_for_action(action)) {
        auto depth = binding_depth(*b, path);
        // The pointers come from `m_bindings` itself, so the subtraction gives back the
        // registration position needed for ranking.
        if (depth)
            candidates.push_back({ static_cast<std::size_t>(b - m_bindings.data()), *depth, true });
    }
    std::sort(candidates.begin(), candidates.end(), outranks);
    std::vector<const KeyBinding*> out;
    for (const auto& c : candidates) {
        const KeyBinding& b = m_bindings[c.index];
        // Shadowed by a stronger binding of the same keystrokes, or disabled there.
        auto m = match(b.keystrokes, path);
        if (!m.bindings.empty() && m.bindings.front() == &b)
            out.push_back(&b);
    }
    return out;
}

const KeyBinding* Keymap::highest_precedence_binding(const Action& action, KeyContextPath path) const
{
    auto all = bindings_for_action(action, path);
    return all.empty() ? nullptr : all.front();
}

std::optional<Instant> KeystrokeMatcher::deadline() const
{
    if (m_pending.empty())
        return std::nullopt;
    return m_pending_since + pending_keystroke_timeout;
}

void KeystrokeMatcher::clear() { m_pending.clear(); }

// Ends the wait: the held keystrokes go out as one dispatch if together they are bound or
// disabled, otherwise one by one, each matched alone. `pending` from the match is ignored, since
// waiting is over. A disabled sequence yields a dispatch with no actions.
void KeystrokeMatcher::replay(const Keymap& keymap, KeyContextPath path, Outcome& out)
{
    auto whole = keymap.match(m_pending, path);
    if (!whole.bindings.empty() || whole.disabled) {
        Dispatch d { m_pending, {} };
        for (const auto* b : whole.bindings)
            d.actions.push_back(b->action);
        out.dispatches.push_back(std::move(d));
    } else {
        for (const auto& k : m_pending) {
            Dispatch d { { k }, {} };
            for (const auto* b : keymap.match(std::span(&k, 1), path).bindings)
                d.actions.push_back(b->action);
            out.dispatches.push_back(std::move(d));
        }
    }
    m_pending.clear();
}

KeystrokeMatcher::Outcome KeystrokeMatcher::push(
    const Keymap& keymap, const Keystroke& typed, KeyContextPath path, Instant now)
{
    // Expiring first keeps a late keystroke from joining an old sequence. If ctrl-k is held at 0 s
    // and ctrl-i comes at 1.2 s, ctrl-k is replayed and ctrl-i is matched on its own, both in this
    // outcome.
    Outcome out = expire(keymap, path, now);

    // Pressing the modifier of the next chord (Control before the I of Ctrl+K Ctrl+I, as a
    // real keyboard does) neither continues nor breaks a held sequence; it restarts the wait.
    if (!m_pending.empty() && is_modifier_key_name(typed.key)) {
        m_pending_since = now;
        out.pending = true;
        return out;
    }

    // Works on a copy, so the held keystrokes are still intact for the replay if the longer
    // sequence matches nothing.
    auto sequence = m_pending;
    sequence.push_back(typed);
    auto m = keymap.match(sequence, path);
    // Checked before complete matches: a shorter binding that also matches is held back, and comes
    // out through the replay if the deadline passes.
    if (m.pending) {
        m_pending_since = now;
        m_pending = std::move(sequence);
        out.pending = true;
        return out;
    }
    if (!m.bindings.empty() || m.disabled) {
        Dispatch d { std::move(sequence), {} };
        for (const auto* b : m.bindings)
            d.actions.push_back(b->action);
        out.dispatches.push_back(std::move(d));
        m_pending.clear();
        out.pending = false;
        return out;
    }
    if (!m_pending.empty()) {
        // The held keystrokes lead nowhere with this one: they count on their own, and
        // this keystroke starts afresh.
        replay(keymap, path, out);
        // The replay has emptied `m_pending`, so the nested call can't come back to this branch
        // and the recursion is one level deep. Its dispatches follow the replayed ones, keeping
        // typing order.
        auto rest = push(keymap, typed, path, now);
        for (auto& d : rest.dispatches)
            out.dispatches.push_back(std::move(d));
        out.pending = rest.pending;
        return out;
    }
    out.dispatches.push_back({ { typed }, {} });
    out.pending = false;
    return out;
}

KeystrokeMatcher::Outcome KeystrokeMatcher::expire(const Keymap& keymap, KeyContextPath path, Instant now)
{
    Outcome out;
    auto due = deadline();
    // A keystroke arriving exactly at the deadline is already too late. Matching uses the path
    // passed now, not the one in effect when the keys were held.
    if (due && now >= *due)
        replay(keymap, path, out);
    out.pending = is_pending();
    return out;
}

} // namespace gui
