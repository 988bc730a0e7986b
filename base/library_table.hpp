// Libraries loaded at run time instead of at the program's start: a table of the functions a
// caller uses, filled once from the library and kept for the process.
#pragma once

#include <optional>
#include <string>

#include "base/fatal.hpp"
#include "base/result.hpp"

namespace base {

// One library opened for the process (never closed) and its functions looked up by name; the
// first failure is kept and every later lookup gives nothing.
class LibraryLoad {
public:
    explicit LibraryLoad(const char* name);

    template <typename Function>
    void resolve(Function*& slot, const char* symbol)
    {
        slot = reinterpret_cast<Function*>(lookup(symbol));
    }

    const std::optional<std::string>& problem() const { return m_problem; }

private:
    void* lookup(const char* symbol);

    std::string m_name;
    void* m_handle { nullptr };
    std::optional<std::string> m_problem;
};

template <typename Table>
struct LoadedTable {
    Table table {};
    std::optional<std::string> problem;

    Result<const Table*> get() const
    {
        if (problem)
            return fail(*problem);
        return &table;
    }

    // For code that runs only after `get` gave the table.
    const Table& loaded() const
    {
        if (problem)
            fatal("a library that did not load was used", *problem);
        return table;
    }
};

// `fill(load, table)` resolves each of the table's functions.
template <typename Table, typename Fill>
LoadedTable<Table> load_library_table(const char* name, Fill fill)
{
    LoadedTable<Table> out;
    LibraryLoad load(name);
    if (!load.problem())
        fill(load, out.table);
    out.problem = load.problem();
    return out;
}

} // namespace base
