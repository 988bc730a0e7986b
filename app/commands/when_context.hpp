// The when-clause context: the JSON object of context keys that extensions' when-clauses
// are evaluated against (global keys, editor and language keys, fixed platform and focus
// keys, the resource keys, workspace trust and configuration values), the folder and list
// tests it uses, and the matching of VS Code document selectors. Palette lists, context
// menus and extension key bindings build it; `WhenContextCache` keeps one per change.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace app::commands {

using WhenContext = nlohmann::json;

// The editor whose state the context describes.
struct WhenEditor {
    std::vector<WhenContext> host_keys;           // one object per attached language host
    std::vector<std::string> code_action_kinds;   // of the editor's language servers
    std::optional<std::string> language_id;       // resolved by the caller
    std::optional<std::filesystem::path> document_path;
    std::optional<std::filesystem::path> workspace_folder; // of its first document
    bool input_focused { false };
    bool has_selection { false };
    bool read_only { false };
    bool from_file_system_provider { false };
};

struct WhenInputs {
    WhenContext global_keys = WhenContext::object();
    std::optional<WhenEditor> editor {};
    std::optional<std::filesystem::path> resource {};
    bool resource_is_folder { false };
    // Focus and overlay: the editor-focus value needs them.
    bool panels_shown { true };
    bool overlay_showing { false };
    // Set while the command palette is open: the editor focus when it opened.
    std::optional<bool> palette_editor_focus {};
    // Language id of a resource without an editor (extension contributions, then file names).
    std::optional<std::string> resource_language_id {};
    std::vector<std::string> trusted_folders {};
    bool active_location_trusted { false };
    // "config." keys: property name and effective value, in extension order.
    std::vector<std::pair<std::string, WhenContext>> configuration {};
};

WhenContext build_when_context(const WhenInputs& inputs);

// Keys written over the resource context of an explorer or editor context menu.
enum class MenuTargetKind : std::uint8_t { Explorer, Editor };
void apply_resource_menu_keys(WhenContext& context, MenuTargetKind kind, bool is_folder, std::size_t selected);

// A path lies in a folder when the folder begins with "/" and the path starts with it
// component by component.
bool path_in_folder(std::string_view folder, std::string_view path);
// The deepest listed folder the path lies in (the later of equally deep ones).
std::optional<std::size_t> find_containing_folder(std::span<const std::string> folders, std::string_view path);
// The canonical path (links followed) in one of the folders; false when it cannot resolve.
bool path_in_folder_list(std::span<const std::string> folders, const std::filesystem::path& path);
// ASCII letters without regard to case, other characters exactly; empty list: false.
bool contains_ignoring_ascii_case(std::span<const std::string> list, std::string_view text);

// Two layers: objects merge (override over a non-empty base object), else the override.
std::optional<WhenContext> merge_configuration_layers(const std::optional<WhenContext>& base,
                                                      const std::optional<WhenContext>& override_value);

struct DocumentFacts {
    std::string_view language_id;
    std::string_view scheme;
    std::string_view path;
};
bool document_selector_matches(const nlohmann::json& selector, const DocumentFacts& document);

// A context kept until its inputs change (settings revision, active tab, focus, trust…),
// so that frames and keystrokes do not rebuild it.
class WhenContextCache {
public:
    struct Key {
        std::uint64_t settings_revision { 0 };
        std::uint64_t extension_keys_revision { 0 };
        std::uint64_t active_tab { 0 };
        bool focus { false };
        bool overlay { false };
        bool trusted { false };
        bool operator==(const Key&) const = default;
    };
    template <typename Build>
    const WhenContext& get(const Key& key, Build&& build)
    {
        if (!m_key || !(*m_key == key)) {
            m_context = build();
            m_key = key;
            ++m_builds;
        }
        return m_context;
    }
    std::uint64_t builds() const { return m_builds; }

private:
    std::optional<Key> m_key;
    WhenContext m_context;
    std::uint64_t m_builds { 0 };
};

} // namespace app::commands
