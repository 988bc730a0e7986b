// The file-pattern test of the JSON language wiring: which documents a schema association
// covers. A pattern list is a sequence of groups; inside a group a later pattern overrides
// an earlier one, so that "every *.json but package.json" reads as written.
#pragma once

#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "search/glob.hpp"

namespace app::language {

enum class PatternKind { Including, Excluding };

struct FilePattern {
    search::Glob glob;
    PatternKind kind { PatternKind::Including };

    // A glob over path text ("**" crosses folders), matched case-sensitively.
    static base::Result<FilePattern> compile(std::string_view glob, PatternKind kind);
};

using PatternGroup = std::vector<FilePattern>;
using PatternList = std::vector<PatternGroup>;

// True when some group matches `path`: in each group the last pattern that matches decides
// (an excluding one rejects that group only); an empty list matches nothing.
bool path_matches_pattern_groups(const PatternList& groups, std::string_view path);

} // namespace app::language
