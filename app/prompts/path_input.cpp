/*
 * Turns text typed into prompts into locations. Variable expansion scans for "$" and builds a new
 * string only once a value is really substituted; otherwise the result is a view of the caller's
 * text, which must outlive it. Trimming, expansion and path resolution are separate steps, and
 * none of them calls another here.
 */
#include "app/prompts/path_input.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include "app/panels/path_completion.hpp"
#include "base/utf8.hpp"

namespace app::prompts {

namespace {

// Explicit ASCII ranges keep the answer independent of the locale and of bytes above 127.
bool name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool name_char(char c) { return name_start(c) || (c >= '0' && c <= '9'); }

// One match of ${NAME} or $NAME at `at` (which holds '$'): the name and the match length.
std::optional<std::pair<std::string_view, std::size_t>> variable_at(std::string_view text, std::size_t at)
{
    std::size_t i = at + 1;
    if (i < text.size() && text[i] == '{') {
        std::size_t start = i + 1;
        std::size_t end = start;
        if (end < text.size() && name_start(text[end])) {
            while (end < text.size() && name_char(text[end]))
                ++end;
            // For "${A}b" at 0, start is 2 and end stops at 3, giving the name "A" and length 4,
            // both braces included.
            if (end < text.size() && text[end] == '}')
                return std::pair { text.substr(start, end - start), end + 1 - at };
        }
        // "${" without a closed name can still be a bare "$" match: it is not ("{" is no name).
        return std::nullopt;
    }
    if (i < text.size() && name_start(text[i])) {
        std::size_t end = i;
        while (end < text.size() && name_char(text[end]))
            ++end;
        return std::pair { text.substr(i, end - i), end - at };
    }
    return std::nullopt;
}

} // namespace

std::string_view trim_space(std::string_view text)
{
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

// The explicit length 3 keeps the NUL in the set; a view made from the bare literal would end
// before it.
bool is_typed_member_path(std::string_view member)
{
    // Archive formats differ on these; a typed name must not depend on which one reads it.
    return member.find_first_of(std::string_view("\\:\0", 3)) == std::string_view::npos;
}

ExpandedPath expand_path_input(std::string_view text)
{
    ExpandedPath out { text, std::nullopt };
    std::size_t copied = 0;
    for (std::size_t at = text.find('$'); at != std::string_view::npos; at = text.find('$', at)) {
        auto match = variable_at(text, at);
        if (!match) {
            // Steps over the "$" alone, so in "$$HOME" the second one still matches.
            ++at;
            continue;
        }
        const char* value = std::getenv(std::string(match->first).c_str());
        // A value that is not valid UTF-8 is treated like an unset one: copied stays put, and the
        // name is carried over later as written.
        if (value && base::utf8::is_valid(value)) {
            if (!out.expanded)
                out.expanded.emplace();
            out.expanded->append(text.substr(copied, at - copied));
            out.expanded->append(value);
            // With X set to "q", "a$X/b" appends "a" and "q" and sets copied to 3; the tail "/b"
            // follows after the loop. The scan continues in the typed text, so a "$" inside a
            // value is not expanded again.
            copied = at + match->second;
        }
        at += match->second;
    }
    if (out.expanded)
        out.expanded->append(text.substr(copied));
    return out;
}

std::optional<std::filesystem::path> home_folder()
{
    // An empty HOME counts as unset and falls through to the password entry.
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home);
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir)
        return std::filesystem::path(entry->pw_dir);
    return std::nullopt;
}

base::Result<panels::PanelLocation> resolve_destination_text(const ResolutionContext& context, std::string_view text)
{
    // The completion list resolves typed folders by the same rules, boundary check included.
    auto resolved = TRY(panels::resolve_completion_folder(context.candidates, context.base, text, context.home));
    if (const auto* archive = resolved.as_archive(); archive && !is_typed_member_path(archive->member))
        return base::fail("Invalid archive member path");
    return resolved;
}

base::Result<std::filesystem::path> expand_user_path(std::string_view text, const std::filesystem::path& folder,
                                                     const std::optional<std::filesystem::path>& home)
{
    // "~name" is not a home form; it ends up as an ordinary entry below the folder.
    if (text == "~" || text.starts_with("~/")) {
        if (!home)
            return base::fail("Home folder unavailable");
        std::string_view rest = text.size() > 2 ? text.substr(2) : std::string_view {};
        // Joining an empty rest would add a trailing slash, so "~" and "~/" return the home folder
        // itself.
        return rest.empty() ? *home : *home / std::string(rest);
    }
    if (text.starts_with('/'))
        return std::filesystem::path(std::string(text));
    return folder / std::string(text);
}

} // namespace app::prompts
