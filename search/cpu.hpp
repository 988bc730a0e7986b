// What the processor offers beyond the build's baseline, asked once.
#pragma once

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace search {

#if defined(__x86_64__)
inline bool have_avx2()
{
    // Asked of the processor itself rather than through __builtin_cpu_supports, whose runtime
    // asks at every program start, before main, for every feature: under a hypervisor each of
    // those questions leaves the guest, and most starts never search.
    static const bool yes = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
            return false;
        constexpr unsigned osxsave = 1u << 27, avx = 1u << 28;
        if ((ecx & (osxsave | avx)) != (osxsave | avx))
            return false;
        // The system saves the vector registers' upper halves across switches.
        unsigned xcr0_low = 0, xcr0_high = 0;
        __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
        if ((xcr0_low & 0x6) != 0x6)
            return false;
        if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
            return false;
        return (ebx & (1u << 5)) != 0;
    }();
    return yes;
}
#endif

} // namespace search
