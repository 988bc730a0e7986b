// The persisted form of a location, `SavedLocation`, and its untagged JSON (a string for a
// local path, objects for archives, provider URIs and the two legacy forms, which are only
// ever read). Settings' panel lists, window sessions, tab records and collections keep
// locations in this form; the panel model turns them into live locations.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "base/json.hpp"

namespace app::locations {

struct SavedLocation {
    struct Local {
        std::string path;
        bool operator==(const Local&) const = default;
    };
    struct Archive {
        std::string format;
        std::shared_ptr<const SavedLocation> source;
        std::string member;
        bool operator==(const Archive& o) const;
    };
    struct Provider {
        std::string uri;
        bool operator==(const Provider&) const = default;
    };
    struct LegacyZip {
        std::string archive;
        std::string member;
        bool operator==(const LegacyZip&) const = default;
    };
    struct LegacyNestedZip {
        std::shared_ptr<const SavedLocation> source;
        std::string member;
        bool operator==(const LegacyNestedZip& o) const;
    };

    std::variant<Local, Archive, Provider, LegacyZip, LegacyNestedZip> value;

    static SavedLocation local_path(std::string path) { return SavedLocation { Local { std::move(path) } }; }
    bool operator==(const SavedLocation&) const = default;
};

// A provider URI is read into its canonical form; the errors are those of the JSON readers.
base::Result<void> decode(const base::json::Node& node, SavedLocation& out);
base::json::Value encode(const SavedLocation& saved);

} // namespace app::locations
