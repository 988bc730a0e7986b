// An extension's README as the Extensions page shows it: the raw HTML image tags rewritten
// into one plain form (only `src`, `alt`, `title`, `width`, `height` and `style` kept, values
// escaped), and the address where the extension's repository serves its files raw, the second
// base of the README's relative media.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app::packages {

inline constexpr std::uint64_t readme_limit = 524'288;

// The code-hosting sites whose repositories have a raw file address.
struct CodeHosts {
    std::string primary { "github.com" };
    std::string primary_raw { "raw.githubusercontent.com" };
    std::string secondary { "gitlab.com" };
};

// Every `<img …>` of the README's raw HTML (never inside code or plain text) in its plain form.
std::string normalize_readme_images(std::string_view text);
// "https://raw…/owner/repo/HEAD/" or "https://gitlab…/owner/repo/-/raw/HEAD/"; none for other
// hosts, other schemes or a path without owner and repository.
std::optional<std::string> repository_raw_base(const std::optional<std::string>& repository, const CodeHosts& hosts = {});

// The images a README names, each once in document order: Markdown images and the `src` of
// raw HTML images.
std::vector<std::string> readme_image_references(std::string_view text);
// A reference resolved against the README's own address (absolute references stay as they are);
// none when it does not make an address.
std::optional<std::string> resolve_readme_reference(std::string_view reference, std::string_view readme_address);

} // namespace app::packages
