// A record the window holds without seeing its type: the folder that defines the type makes and
// drops it, so the window's header names the record by a forward declaration and includes
// nothing of it. `OSTREL_HELD_RECORD(T)` declares the pair where the window names `T`;
// `OSTREL_HELD_RECORD_DEFINE(T)`, inside `namespace app::window` of a source that sees `T`
// whole, defines it.
#pragma once

namespace app::window {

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

#define OSTREL_HELD_RECORD_DEFINE(T)                                                                                   \
    T* HeldRecord<T>::make() { return new T(); }                                                                       \
    void HeldRecord<T>::drop(T* record) noexcept { delete record; }
