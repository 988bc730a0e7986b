// A record the window holds without seeing its type: the folder that defines the type makes and
// drops it, so the window's header names the record by a forward declaration and includes
// nothing of it. `OSTREL_HELD_RECORD(T)` declares the pair where the window names `T`;
// `OSTREL_HELD_RECORD_DEFINE(T)`, inside `namespace app::window` of a source that sees `T`
// whole, defines it.
//
// A room's record is made and dropped by its room, which the core does not link against (the
// rooms build on the core): `OSTREL_ROOM_RECORD(T)` declares the pair as calls the room hands
// over, `OSTREL_HOLD_ROOM_RECORD(T)` hands them over from the room's `hold_<room>_records`,
// which the window's assembly calls before the first window (assembly/assembly.hpp).
#pragma once

namespace app::window {

// A window made before the assembly handed over the rooms' calls: the program stops, saying so.
[[noreturn]] void window_not_assembled();

template <class T> class RoomRecord {
public:
    static T* make()
    {
        if (!s_make)
            window_not_assembled();
        return s_make();
    }
    static void drop(T* record) noexcept { s_drop(record); }
    static void hold(T* (*make)(), void (*drop)(T*) noexcept)
    {
        s_make = make;
        s_drop = drop;
    }

private:
    static inline T* (*s_make)() = nullptr;
    static inline void (*s_drop)(T*) noexcept = nullptr;
};

template <class T> struct HeldRecord;
// A record the window shares by a shared pointer (shared_record.hpp).
template <class T> struct SharedRecord;

template <class T> class RecordBox {
public:
    RecordBox()
        : m_record(HeldRecord<T>::make())
    { }
    ~RecordBox() { HeldRecord<T>::drop(m_record); }
    // The window object moves once, into its entity: the record stays where it is.
    RecordBox(RecordBox&& other) noexcept
        : m_record(other.m_record)
    {
        other.m_record = nullptr;
    }
    RecordBox(const RecordBox&) = delete;
    RecordBox& operator=(const RecordBox&) = delete;
    RecordBox& operator=(RecordBox&&) = delete;

    T& operator*() const { return *m_record; }
    // The same without an operator: naming a record of a standard template (an optional, an
    // array) through `*` would look its operators up in the template's arguments and so need
    // them whole.
    T& record() const { return *m_record; }

private:
    T* m_record;
};

} // namespace app::window

#define OSTREL_HELD_RECORD(T)                                                                                          \
    template <> struct HeldRecord<T> {                                                                                 \
        static T* make();                                                                                              \
        static void drop(T* record) noexcept;                                                                          \
    }

#define OSTREL_ROOM_RECORD(T)                                                                                          \
    template <> struct HeldRecord<T> : RoomRecord<T> { }

#define OSTREL_HOLD_ROOM_RECORD(T)                                                                                     \
    HeldRecord<T>::hold([]() -> T* { return new T(); }, [](T* record) noexcept { delete record; })

#define OSTREL_HELD_RECORD_DEFINE(T)                                                                                   \
    T* HeldRecord<T>::make() { return new T(); }                                                                       \
    void HeldRecord<T>::drop(T* record) noexcept { delete record; }
