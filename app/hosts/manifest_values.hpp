// Readings of what extension hosts contribute: the language ids the window accepts for
// documents (the built-in ones and the hosts' own), the non-empty strings of a manifest value
// that may be one string or a list, as "fileMatch" of a JSON validation is, and the selection
// a host sets in an input box, in bytes of its text.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/hosts/host_records.hpp"
#include "base/json.hpp"

namespace app::hosts {

// The ids the window knows without any host, in the order the program lists them.
extern const char* const builtin_language_ids;

// A copy of the hosts' contributed ids, with every built-in id added: sorted, each once.
std::set<std::string> known_language_ids(const std::set<std::string>& contributed);

// Manifest values one by one: the members of a list, or a single value as a list of one.
class ManifestValues {
public:
    explicit ManifestValues(const base::json::Value& value)
        : m_value(value)
    {
    }
    // The next value that is a string of at least one character; the values skipped on the
    // way are used up. None at the end.
    std::optional<std::string> next_nonempty_string();

private:
    const base::json::Value& m_value;
    std::size_t m_next { 0 };
};

// The bytes of the value that an input box (kind "input") selects when the host sets its
// "valueSelection", counted in UTF-16 units: start and end, the end raised to the start when
// it is smaller. None for a quick pick or without a selection.
std::optional<std::pair<std::size_t, std::size_t>> input_selection_bytes(const QuickInputState& state);

// Every non-empty string of the value, in order.
std::vector<std::string> nonempty_strings(const base::json::Value& value);

} // namespace app::hosts
