/*
 * Hands out counted focus ids from a slot table and works out where Tab and Shift+Tab go next.
 * Strong handles hold a count on their slot through copy, move and destruction, while weak handles
 * only keep the id and must check that it is alive before becoming strong. The last release frees
 * the slot for reuse under a new generation, so old ids stop matching. Tab order works on a
 * separate list of entries and never touches the registry.
 */
#include "gui/focus.hpp"

#include <algorithm>

#include "base/fatal.hpp"

namespace gui {

FocusId FocusRegistry::allocate()
{
    std::uint32_t index;
    if (!m_free.empty()) {
        index = m_free.back();
        m_free.pop_back();
    } else {
        index = static_cast<std::uint32_t>(m_slots.size());
        m_slots.emplace_back();
    }
    Slot& s = m_slots[index];
    // The count starts at one on behalf of the caller, so the public handle constructor does not
    // retain again. The generation is left as the last release set it.
    s.strong = 1;
    s.tab_index = 0;
    s.tab_stop = true;
    return { index, s.generation };
}

FocusRegistry::Slot* FocusRegistry::slot(FocusId id)
{
    if (id.slot >= m_slots.size())
        return nullptr;
    Slot& s = m_slots[id.slot];
    // Both tests matter: after a release the slot already carries its next generation, which no
    // handle owns until the slot is allocated again.
    return s.generation == id.generation && s.strong > 0 ? &s : nullptr;
}

const FocusRegistry::Slot* FocusRegistry::slot(FocusId id) const { return const_cast<FocusRegistry*>(this)->slot(id); }

void FocusRegistry::retain(FocusId id)
{
    Slot* s = slot(id);
    if (!s)
        base::fatal("focus handle retained after its release");
    ++s->strong;
}

void FocusRegistry::release(FocusId id)
{
    Slot* s = slot(id);
    if (!s)
        base::fatal("focus handle released twice");
    if (--s->strong == 0) {
        // With slot 3 at generation 0, the last release moves it to 1; the next allocation returns
        // {3, 1}, and a lookup of {3, 0} yields null.
        ++s->generation;
        m_free.push_back(id.slot);
    }
}

bool FocusRegistry::is_alive(FocusId id) const { return slot(id) != nullptr; }

std::size_t FocusRegistry::live_count() const { return m_slots.size() - m_free.size(); }

FocusHandle::FocusHandle(const std::shared_ptr<FocusRegistry>& registry)
    : m_registry(registry)
    , m_id(registry->allocate())
{
}

FocusHandle::FocusHandle(std::shared_ptr<FocusRegistry> registry, FocusId id)
    : m_registry(std::move(registry))
    , m_id(id)
{
    m_registry->retain(id);
}

std::optional<FocusHandle> FocusHandle::retain(const std::shared_ptr<FocusRegistry>& registry, FocusId id)
{
    if (!registry || !registry->is_alive(id))
        return std::nullopt;
    return FocusHandle(registry, id);
}

FocusHandle::FocusHandle(const FocusHandle& other)
    : m_registry(other.m_registry)
    , m_id(other.m_id)
{
    if (m_registry)
        m_registry->retain(m_id);
}

FocusHandle& FocusHandle::operator=(const FocusHandle& other)
{
    if (this != &other) {
        // The copy retains the new id before the move releases the old one, so assigning between
        // two handles of the same id cannot drop its count to zero.
        FocusHandle copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// The count travels with the registry pointer. The source keeps its id but has a null registry, so
// its destructor releases nothing.
FocusHandle::FocusHandle(FocusHandle&& other) noexcept
    : m_registry(std::move(other.m_registry))
    , m_id(other.m_id)
{
}

FocusHandle& FocusHandle::operator=(FocusHandle&& other) noexcept
{
    if (this != &other) {
        reset();
        m_registry = std::move(other.m_registry);
        m_id = other.m_id;
    }
    return *this;
}

FocusHandle::~FocusHandle() { reset(); }

void FocusHandle::reset()
{
    if (m_registry)
        m_registry->release(m_id);
    m_registry.reset();
}

WeakFocusHandle FocusHandle::downgrade() const { return { m_registry, m_id }; }

int FocusHandle::tab_index() const { return m_registry->slot(m_id)->tab_index; }
bool FocusHandle::tab_stop() const { return m_registry->slot(m_id)->tab_stop; }

// The setting lives in the slot, so every handle of this id sees the change.
FocusHandle& FocusHandle::set_tab_index(int index)
{
    m_registry->slot(m_id)->tab_index = index;
    return *this;
}

FocusHandle& FocusHandle::set_tab_stop(bool stop)
{
    m_registry->slot(m_id)->tab_stop = stop;
    return *this;
}

std::optional<FocusHandle> WeakFocusHandle::upgrade() const
{
    auto registry = m_registry.lock();
    // Checked first because the strong constructor retains, which is fatal for a dead id.
    if (!registry || !registry->is_alive(m_id))
        return std::nullopt;
    return FocusHandle(std::move(registry), m_id);
}

namespace {

struct Ranked {
    int tab_index;
    std::size_t position;
    FocusId id;
    bool operator<(const Ranked& o) const
    {
        // Tab indexes 1, 0, 0 at positions 0, 1, 2 rank as positions 1, 2, 0.
        return tab_index != o.tab_index ? tab_index < o.tab_index : position < o.position;
    }
};

} // namespace

TabOrder::TabOrder(std::vector<FocusableEntry> entries)
    : m_all(std::move(entries))
{
    std::vector<Ranked> stops;
    for (std::size_t i = 0; i < m_all.size(); ++i)
        if (m_all[i].tab_stop)
            stops.push_back({ m_all[i].tab_index, i, m_all[i].id });
    std::stable_sort(stops.begin(), stops.end());
    for (const auto& s : stops)
        m_order.push_back(s.id);
}

std::optional<FocusId> TabOrder::step(std::optional<FocusId> current, Direction direction) const
{
    bool forward = direction == Direction::Forward;
    if (m_order.empty())
        return std::nullopt;
    // Also the answer when nothing is focused or the focused id is not in the entries.
    auto wrap = forward ? m_order.front() : m_order.back();
    if (!current)
        return wrap;
    auto it = std::find(m_order.begin(), m_order.end(), *current);
    if (it != m_order.end()) {
        if (forward)
            return ++it == m_order.end() ? wrap : *it;
        return it == m_order.begin() ? wrap : *std::prev(it);
    }
    // Focused but no tab stop: the nearest stop that ranks after (or before) it.
    auto at = std::find_if(m_all.begin(), m_all.end(), [&](const FocusableEntry& e) { return e.id == *current; });
    if (at == m_all.end())
        return wrap;
    Ranked here { at->tab_index, static_cast<std::size_t>(at - m_all.begin()), at->id };
    std::optional<Ranked> best;
    // Take entries A, B, C with equal tab indexes where B is no stop: from B, forward picks C and
    // backward picks A. If no stop lies beyond, the result wraps.
    for (std::size_t j = 0; j < m_all.size(); ++j) {
        if (!m_all[j].tab_stop)
            continue;
        Ranked r { m_all[j].tab_index, j, m_all[j].id };
        bool beyond = forward ? here < r : r < here;
        bool nearer = !best || (forward ? r < *best : *best < r);
        if (beyond && nearer)
            best = r;
    }
    return best ? best->id : wrap;
}

} // namespace gui
