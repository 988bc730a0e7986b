// External projection programs: the native program of a signed provider package that
// projects a source document, started once per projection with "--ostrel-project-v1". It
// reads [file name, source text] as one JSON array on standard input and answers
// [outputs, metadata] on standard output. The executable is opened once, hashed through that
// descriptor and started from the very same descriptor, so that no other file can take its
// place between the check and the start; a run is bounded in input, output, spans and time.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/projection/projection.hpp"

namespace app::projection {

inline constexpr std::size_t max_projection_input_bytes = 8 * 1024 * 1024;
inline constexpr std::size_t max_projection_reply_bytes = 64 * 1024 * 1024;
inline constexpr std::size_t max_projection_spans = 262'144;

struct ProjectionLimits {
    std::chrono::milliseconds timeout { 10'000 };
    std::chrono::milliseconds poll { 5 };
};

class NativeProjectionProvider final : public ProjectionProvider {
public:
    // `digest`: the executable's SHA-256 in lower-case hexadecimal, taken at verification.
    NativeProjectionProvider(std::filesystem::path executable, std::string digest, CancelToken cancel,
                             ProjectionLimits limits = {});

    std::shared_ptr<const ProjectionProvider> with_cancel_token(CancelToken token) const override;
    base::Result<ProjectionResult> project(const std::filesystem::path& path, std::string_view text) const override;

    const std::filesystem::path& executable() const { return m_executable; }
    const std::string& digest() const { return m_digest; }
    const CancelToken& cancel() const { return m_cancel; }
    const ProjectionLimits& limits() const { return m_limits; }

private:
    std::filesystem::path m_executable;
    std::string m_digest;
    CancelToken m_cancel;
    ProjectionLimits m_limits;
};

// One run of the program: exactly one output and its metadata, or the first failure
// ("Projection input exceeds 8 MiB", "Projection executable changed", "Projection cancelled",
// "Projection timed out", "Projection process failed", "Projection response too large",
// "Invalid projection output", "Invalid projection metadata", a JSON reader's text …). The
// program and whatever it started are gone when it returns.
base::Result<ProjectionResult> run_projection_provider(const NativeProjectionProvider& provider,
                                                       const std::filesystem::path& path, std::string_view text);

} // namespace app::projection
