// The text form of a list of destination folders ("/a, \"/x, y\"; /b"), typed into the
// copy prompt when several destinations are on, and the New Folder prompt's list of
// names. One tokenizer serves the strict parse at accept time and the lenient split
// of the piece being typed for completion, so both read quotes the same way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace app::panels {

// One entry of a destination list as the tokenizer found it.
struct DestinationPiece {
    std::size_t start { 0 };   // where the entry's text begins, after leading white space
    std::string value;         // the entry: unquoted text trimmed, or quoted text unescaped
    bool quoted { false };
    bool closed { true };      // a quoted entry ended with its closing quote
    bool stray_text { false }; // something other than a separator followed a closing quote
};

// Splits the whole text into entries at commas and semicolons outside quotes. A quote
// opens a quoted entry only where an entry begins; inside one, "" stands for a quote.
std::vector<DestinationPiece> tokenize_destinations(std::string_view text);

// The strict parse: "Close the quoted destination path", "Enter a folder for each
// destination", "Separate paths with commas or semicolons".
base::Result<std::vector<std::string>> parse_destination_list(std::string_view text);

// A double quote, the path with every double quote doubled, a double quote.
std::string quote_destination(std::string_view path);

struct DestinationSplit {
    std::string before;      // the text up to where the last destination begins
    std::string destination; // the destination being typed, unquoted
};

// The destination being typed: with the list off the whole text; with it on the last
// entry, its surrounding quotes removed even when the closing one is not typed yet.
DestinationSplit split_last_destination(std::string_view text, bool multiple);

// The prompt text after the several-destinations switch flips: turning on quotes a
// path that holds a separator or a quote, turning off keeps the first entry of a list
// that parses (an unparsable list stays as typed).
std::string destinations_text_after_switch(std::string_view text, bool on);

} // namespace app::panels
