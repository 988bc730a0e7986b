// What the processor offers beyond the build's baseline, asked once.
#pragma once

namespace search {

#if defined(__x86_64__)
inline bool have_avx2()
{
    // Static initialisers may run before libgcc's own, hence the explicit init.
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return yes;
}
#endif

} // namespace search
