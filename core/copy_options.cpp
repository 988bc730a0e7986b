/*
 * Turns copy policies into fixed display text; the returned pointers are to string literals, so
 * they stay valid for the whole run and are not freed.
 */
#include "core/copy_options.hpp"

namespace core {

const char* conflict_policy_label(ConflictPolicy policy)
{
    switch (policy) {
    case ConflictPolicy::Ask:
        return "Ask";
    case ConflictPolicy::Overwrite:
        return "Overwrite";
    case ConflictPolicy::Skip:
        return "Skip";
    case ConflictPolicy::Rename:
        return "Rename";
    case ConflictPolicy::Append:
        return "Append";
    case ConflictPolicy::Resume:
        return "Resume";
    case ConflictPolicy::OnlyNewer:
        return "Only newer files";
    }
    // Reached only by a value outside the enumerators, such as 7 cast to the type; the result is
    // still non-null.
    return "";
}

const char* symlink_policy_label(SymlinkPolicy policy)
{
    // Without a default case, compilers can warn when a new enumerator has no label.
    switch (policy) {
    case SymlinkPolicy::Smart:
        return "Smart";
    case SymlinkPolicy::AlwaysCopyLink:
        return "Always copy link";
    case SymlinkPolicy::AlwaysCopyTarget:
        return "Always copy target";
    }
    return "";
}

} // namespace core
