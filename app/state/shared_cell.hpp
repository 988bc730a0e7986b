// A single-threaded counted handle with a borrow check: many readers or one writer
// at a time, and a fatal stop on any other overlap. The profile workspace is shared
// by all windows through it, so that no window can change it while another use of
// it is still under way.
#pragma once

#include <memory>
#include <utility>

#include "base/fatal.hpp"

namespace app::state {

template <typename T> class SharedCell {
    struct Slot {
        template <typename... Args>
        explicit Slot(Args&&... args)
            : value(std::forward<Args>(args)...)
        { }
        T value;
        int readers { 0 };
        bool writer { false };
    };

public:
    template <typename V> class Borrow {
    public:
        Borrow(Borrow&& other) noexcept
            : m_slot(std::exchange(other.m_slot, nullptr))
        { }
        Borrow& operator=(Borrow&&) = delete;
        ~Borrow()
        {
            if (!m_slot)
                return;
            if constexpr (std::is_const_v<V>)
                --m_slot->readers;
            else
                m_slot->writer = false;
        }
        V* operator->() const { return &m_slot->value; }
        V& operator*() const { return m_slot->value; }

    private:
        friend class SharedCell;
        explicit Borrow(Slot* slot)
            : m_slot(slot)
        { }
        Slot* m_slot;
    };

    template <typename... Args> static SharedCell make(Args&&... args)
    {
        SharedCell cell;
        cell.m_slot = std::make_shared<Slot>(std::forward<Args>(args)...);
        return cell;
    }

    // For reading; stops the program while it is borrowed for changing.
    Borrow<const T> borrow() const
    {
        if (m_slot->writer)
            base::fatal("already borrowed for changing");
        ++m_slot->readers;
        return Borrow<const T>(m_slot.get());
    }

    // For changing; stops the program while any other borrow is held.
    Borrow<T> borrow_mut() const
    {
        if (m_slot->writer || m_slot->readers > 0)
            base::fatal("already borrowed");
        m_slot->writer = true;
        return Borrow<T>(m_slot.get());
    }

    long use_count() const { return m_slot.use_count(); }

private:
    std::shared_ptr<Slot> m_slot;
};

} // namespace app::state
