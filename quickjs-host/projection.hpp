// Script projections: an extension's JavaScript function that turns a document in a mixed
// language into one TypeScript-with-JSX document and the runs the two texts share. Each call
// gets a fresh engine runtime of its own on the calling thread, with no timers, modules or host
// functions, and a 250 ms budget that a newer edit can cut short through the shared counter.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace quickjs_host {

inline constexpr std::size_t max_projection_script_bytes = 512 * 1024;
inline constexpr std::size_t max_projection_input_bytes = 2 * 1024 * 1024;
inline constexpr std::size_t max_projection_output_bytes = 4 * 1024 * 1024;
inline constexpr std::size_t max_projection_spans = 65'536;

// Advanced by the projection service to abandon the calls that are running.
using ProjectionCounter = std::shared_ptr<std::atomic<std::uint64_t>>;

struct ProjectedRange {
    std::uint64_t start { 0 };
    std::uint64_t end { 0 }; // exclusive; bytes of its own text
    bool operator==(const ProjectedRange&) const = default;
};

struct ProjectedSpan {
    ProjectedRange source;
    ProjectedRange generated;
    bool operator==(const ProjectedSpan&) const = default;
};

struct ProjectedDocument {
    std::string id;          // "template"
    std::string language_id; // "typescriptreact"
    std::string text;
    std::vector<ProjectedSpan> spans;
};

class ScriptProjection {
public:
    ScriptProjection(std::shared_ptr<const std::string> script, ProjectionCounter counter);

    // The script file of an extension: inside the extension's folder, a regular file of at most
    // 512 KiB of UTF-8 ("Invalid projection script path or size" otherwise).
    static base::Result<ScriptProjection> from_file(const std::filesystem::path& extension_folder,
                                                    const std::filesystem::path& script,
                                                    ProjectionCounter counter);

    // Always one document.
    base::Result<std::vector<ProjectedDocument>> project(const std::filesystem::path& document,
                                                         std::string_view text) const;

    // The same script under another counter.
    ScriptProjection with_counter(ProjectionCounter counter) const;

private:
    std::shared_ptr<const std::string> m_script;
    ProjectionCounter m_counter;
};

} // namespace quickjs_host
