// The rules of one ignore file (.gitignore syntax: negation, anchored and folder-only
// patterns, "**"), compiled once and matched against paths below the file's folder.
// The walker keeps one per folder that has ignore files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "search/glob.hpp"

namespace search {

enum class IgnoreMatch { None, Ignore, Whitelist };

enum class EntryKind { File, Directory };

class IgnoreRules {
public:
    IgnoreRules() = default;

    // Read as Git reads it: a leading byte-order mark goes, braces are literal, and a
    // pattern Git cannot use stays in place but matches nothing.
    static IgnoreRules parse(std::string_view text);

    // `relative` is the entry's path relative to the rules' folder, without a leading "/".
    // The last rule that matches decides.
    IgnoreMatch match(std::string_view relative, EntryKind kind) const;

    bool empty() const { return m_rules.empty(); }

private:
    struct Rule {
        Glob glob;
        bool negated { false };
        bool directory_only { false };
        // Anchored rules match the whole relative path, the others the last component.
        bool anchored { false };
    };
    std::vector<Rule> m_rules;
};

} // namespace search
