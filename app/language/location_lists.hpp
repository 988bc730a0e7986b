// What the location commands (Find All References, Go to Implementation, Declaration, Type
// Definition) show of a server's locations: the list read from the gathered reply, sorted
// and without repeats, the labels of the location list's rows, and the references view's
// groups with one cut line of source around each reference. Pure functions; the window
// builds the groups off the UI thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/language/records.hpp"
#include "app/panels/model.hpp"
#include "app/panels/text_search.hpp"
#include "base/result.hpp"
#include "text/rope.hpp"

namespace app::language {

// The reply must be an array of `Location`s.
base::Result<std::vector<ProtocolLocation>> read_location_list(const Json& reply);

// Sorted by URI (bytewise), start line and start character, stably; a location that starts
// where the one before it does in the same document is dropped.
std::vector<ProtocolLocation> sorted_unique_locations(std::vector<ProtocolLocation> locations);

// "name:line:column" of a row whose detail is `detail` (a path or a URI): the part after its
// last separator, one-based line and column.
std::string location_row_label(std::string_view detail, ProtocolPosition start);

// One row of the references view: the source line around the reference, the reference's
// part marked; "Column {n}" with nothing marked when the text is missing or the range does
// not name a place in it.
panels::TextMatch reference_row(const text::Rope* text, const ProtocolRange& range);

// The references of one file, with its editor's text when an editor shows it.
struct ReferenceFile {
    panels::PanelLocation location;
    std::vector<ProtocolRange> ranges;
    std::optional<text::Rope> snapshot;
};
// Reads a file without an editor; an error leaves its rows without text.
using ReferenceFileReader = std::function<base::Result<std::string>(const panels::PanelLocation&)>;

// The groups in the order of their display strings, each file's ranges sorted and without
// repeats. Files that are not UTF-8 show their references as columns.
std::vector<panels::FileMatches> build_reference_groups(std::vector<ReferenceFile> files, const ReferenceFileReader& read);

} // namespace app::language
