#include "base/library_table.hpp"

#include <dlfcn.h>

#include <fmt/format.h>

namespace base {

LibraryLoad::LibraryLoad(const char* name)
    : m_name(name)
{
    // Global, as a library the program was linked with would be: what the library loads
    // later finds its symbols the same way.
    m_handle = ::dlopen(name, RTLD_NOW | RTLD_GLOBAL);
    if (!m_handle) {
        const char* why = ::dlerror();
        m_problem = fmt::format("Could not load {}: {}", m_name, why ? why : "unknown error");
    }
}

void* LibraryLoad::lookup(const char* symbol)
{
    if (m_problem)
        return nullptr;
    // Through the handle the lookup also searches the libraries this one needs.
    void* address = ::dlsym(m_handle, symbol);
    if (!address)
        m_problem = fmt::format("{} has no {}", m_name, symbol);
    return address;
}

} // namespace base
