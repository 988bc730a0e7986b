/*
 * Removes a host's decorations from the list by filter, calling back for each one that goes.
 * decoration_stays makes the decision and does the clearing, so testing a record has a side
 * effect.
 */
#include "app/hosts/editor_decorations.hpp"

#include <algorithm>

namespace app::hosts {

bool decoration_stays(const DecorationFilter& filter, const DecorationRecord& record, const ClearDecoration& clear)
{
    // Documents compare byte by byte: names that differ only in case are different documents.
    if (record.host != filter.host || record.document != filter.document)
        return true;
    if (filter.editor && *filter.editor != record.editor)
        return true;
    if (filter.type && *filter.type != record.type)
        return true;
    // An empty callback is allowed: the record then goes without being cleared.
    if (clear)
        clear(record);
    return false;
}

void retain_decorations(std::vector<DecorationRecord>& records, const DecorationFilter& filter, const ClearDecoration& clear)
{
    auto kept = std::remove_if(records.begin(), records.end(),
        [&](const DecorationRecord& record) { return !decoration_stays(filter, record, clear); });
    records.erase(kept, records.end());
}

} // namespace app::hosts
