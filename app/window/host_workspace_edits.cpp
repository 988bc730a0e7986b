/*
 * Turns the JSON list of file edits a host sends into typed text edits and passes them to the
 * window's edit path. The whole list is parsed before anything is applied, so one malformed file
 * refuses the batch while every document is still untouched. Each file's digest travels with its
 * edits, tying the ranges to the contents they were computed for.
 */
#include "app/window/host_workspace_edits.hpp"

#include <fmt/format.h>

#include "app/hosts/command_host.hpp"
#include "app/window/extension_terminals.hpp"
#include "app/window/ostrel.hpp"
#include "app/window/rename.hpp"
#include "base/json_members.hpp"

namespace app::window {

namespace fs = std::filesystem;
using base::json::Value;

namespace {

constexpr std::string_view invalid_ranges = "Language server returned invalid or overlapping text ranges";

// A point missing either member gives no position, which the caller turns into a refusal. The
// character counts UTF-16 units, not bytes.
std::optional<::text::Position> position_of(const Value& point)
{
    auto line = base::json::unsigned_member(point, "line");
    auto character = base::json::unsigned_member(point, "character");
    if (!line || !character)
        return std::nullopt;
    return ::text::Position { ::text::RowCount(*line), ::text::Utf16Count(*character) };
}

// The 32 bytes of a SHA-256 as the host lists them, in the hex form the edit path compares.
std::optional<std::string> digest_of(const Value& bytes)
{
    if (!bytes.is_array() || bytes.size() != 32)
        return std::nullopt;
    std::string out;
    for (const auto& byte : bytes) {
        // A value above 255 would print as three hex digits (256 as "100") and shift everything
        // after it.
        if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255)
            return std::nullopt;
        // Two digits with a leading zero, so 10 becomes "0a" and 32 bytes always give 64
        // characters.
        out += fmt::format("{:02x}", byte.get<unsigned>());
    }
    return out;
}

} // namespace

base::Result<std::vector<operations::FileTextEdits>> host_file_edits(const Value& files)
{
    std::vector<operations::FileTextEdits> out;
    if (!files.is_array())
        return base::fail(std::string(invalid_ranges));
    for (const auto& file : files) {
        if (!file.is_object())
            return base::fail(std::string(invalid_ranges));
        if (file.contains("kind"))
            return base::fail("Renaming, creating and deleting files is not supported here");
        auto uri = base::json::string_member(file, "uri");
        if (!uri)
            return base::fail("Workspace edits require local files");
        // A missing digest becomes null, which `digest_of` refuses, so even a file without edits
        // has to carry one.
        auto digest = digest_of(file.value("digest", Value()));
        if (!digest)
            return base::fail("Contents changed during workspace edit");
        // A file without the member counts as having no edits. The conditional yields a temporary,
        // which the reference keeps alive for the loop below.
        const Value& edits = file.contains("edits") ? file["edits"] : Value::array();
        if (!edits.is_array())
            return base::fail(std::string(invalid_ranges));
        operations::FileTextEdits entry { *uri, *digest, {} };
        for (const auto& edit : edits) {
            // Each key is tested before `[]`, because reading an absent key of a const JSON object
            // is undefined.
            const Value* range = edit.is_object() && edit.contains("range") ? &edit["range"] : nullptr;
            auto text = base::json::string_member(edit, "newText");
            auto start = range && range->contains("start") ? position_of((*range)["start"]) : std::nullopt;
            auto end = range && range->contains("end") ? position_of((*range)["end"]) : std::nullopt;
            if (!text || !start || !end)
                return base::fail(std::string(invalid_ranges));
            entry.edits.push_back({ *start, *end, *text });
        }
        // A file without edits has nothing to do: it is not a bad range.
        if (!entry.edits.empty())
            out.push_back(std::move(entry));
    }
    return out;
}

base::Result<void> apply_host_workspace_edit(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& host, const Value& files,
                                             gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto batch = TRY(host_file_edits(files));
    // An empty batch is a success, and the edit path is not entered.
    if (batch.empty())
        return {};
    // Files outside the editors only inside the host's own trusted root.
    std::vector<fs::path> folders;
    if (auto root = host_terminal_root(ostrel, host))
        folders.push_back(*root);
    TRY(apply_window_text_edits(ostrel, batch, std::move(folders), window, cx));
    return {};
}

} // namespace app::window
