// The panel menu's rows ("Go To": the opposite panel's folder, home, a typed path,
// processes, a temporary panel, bookmarks, mounted drives), the highlight moves over the
// available rows, and Jump To's matcher, which keeps the lower-cased names of the listing
// it last saw and compiles a pattern once per typed text, so a key press in a folder of
// 100,000 entries only scans names.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/panels/location_list.hpp"
#include "app/panels/model.hpp"
#include "search/regex.hpp"

namespace app::dialogs {

struct ShowLocation {
    panels::PanelLocation location;
};
struct ShowProcesses { };
struct NewTemporaryPanel { };
struct OpenBookmark {
    std::string path;
};
struct EnterPath { };
struct Unavailable { };
using JumpTarget = std::variant<ShowLocation, ShowProcesses, NewTemporaryPanel, OpenBookmark, EnterPath, Unavailable>;

struct PanelMenuItem {
    JumpTarget target;
    std::string label;
    std::optional<std::string_view> section;
    bool available() const { return !std::holds_alternative<Unavailable>(target); }
};

struct PanelMenuInputs {
    std::optional<panels::PanelLocation> opposite;
    std::optional<std::filesystem::path> home;
    std::vector<std::pair<std::string, std::string>> bookmarks; // name, path text, in map order
    std::vector<std::filesystem::path> drives;
};

std::vector<PanelMenuItem> panel_menu_items(const PanelMenuInputs& inputs);

// The mounted drives of a mount table in the form of /proc/self/mounts: the mount points
// under "/mnt", "/media" and "/run/media" (octal escapes such as "\040" decoded), sorted,
// each once.
std::vector<std::filesystem::path> mounted_drives(std::string_view mount_table);
// The quick destinations of the panel menu's drive rows: `root` itself, then every folder
// (a link to one counts) directly inside its "mnt", "media" and "run/media" folders, and one
// level further inside "run/media", where removable media mount as USER/LABEL; sorted
// component by component, each once. A folder that cannot be read adds nothing. It touches
// the disk (a network mount may hang), so the window runs it on a thread of its own.
std::vector<std::filesystem::path> list_mount_points(const std::filesystem::path& root = "/");

// Menu keys over the available rows: Up/Down wrap, Home/End go to the ends.
enum class MenuMove : std::uint8_t { Previous, Next, First, Last };
std::size_t move_highlight(const std::vector<PanelMenuItem>& items, std::size_t highlighted, MenuMove move);

// The menu's width: 336 px in jump mode, 270 px in menu mode, never more than the panel − 2.
float panel_menu_width(bool jump_mode, float panel_width);
// The right offset of the menu surface for panel `side` given the right panel's width.
float panel_menu_right_offset(std::size_t side, float right_panel_width);

// The row indices of a listing whose names match the typed text (case ignored, anywhere in
// the name); literal unless `pattern`, and nothing for an empty text or a bad pattern. The
// parent entry never matches. Over a listing, two or more matches come in jump order:
// folders first, then by lower-cased name, then by position.
class JumpMatcher {
public:
    // The matcher holds the listing it last saw; another one rebuilds the lower-cased names once.
    const std::vector<std::size_t>& matches(const panels::SharedListing& listing, std::string_view text, bool pattern);
    // Plain names (no folders, no parent entry), in listing order; `generation` names the list.
    const std::vector<std::size_t>& matches(std::uint64_t generation, const std::vector<std::string>& names,
                                            std::string_view text, bool pattern);
    std::size_t names_lowered() const { return m_lowered_count; }
    std::size_t patterns_compiled() const { return m_compiled_count; }

private:
    template <typename NameAt>
    void refresh(std::size_t count, const NameAt& name_at);
    template <typename NameAt>
    void find(std::size_t count, const NameAt& name_at, std::string_view text, bool pattern);
    void put_in_jump_order(const std::vector<panels::FolderEntry>& entries);

    std::optional<std::uint64_t> m_generation;
    panels::SharedListing m_listing;
    std::vector<std::string> m_lower;
    // The names joined by "\n" with each name's start, so a pattern scans once per keystroke.
    std::string m_joined;
    std::vector<std::size_t> m_starts;
    std::vector<std::size_t> m_multiline_names; // names holding "\n", matched one by one
    // Jump order of the listing (built when first needed) and a scratch mark per row.
    std::vector<std::size_t> m_order;
    std::vector<std::uint32_t> m_rank;
    std::vector<char> m_hit;
    std::optional<std::pair<std::string, bool>> m_query;
    std::optional<search::Regex> m_regex;
    std::vector<std::size_t> m_matches;
    std::size_t m_lowered_count { 0 };
    std::size_t m_compiled_count { 0 };
};

// Step 0 first, 1 next, 2 previous over `count` matches; none without matches.
std::optional<std::size_t> step_match(std::size_t current, std::size_t count, int step);

class ModalSurface;

// Accepting a row of the open Go To menu: the menu closes and the row's target comes back
// for the window; nothing for a missing or unavailable row or another open dialog.
std::optional<JumpTarget> panel_menu_accept(ModalSurface& surface, const std::vector<PanelMenuItem>& rows,
                                            std::size_t row);
// Jump To's step over the current matches: the listing row to put the cursor on, after
// storing the new match index; none without matches or outside jump mode.
std::optional<std::size_t> panel_menu_move_match(ModalSurface& surface, const std::vector<std::size_t>& matches, int step);
// Enter in Jump To: true (the menu is dismissed, the window opens the entry) when the
// cursor's row is one of the matches.
bool panel_menu_jump_open(ModalSurface& surface, const std::vector<std::size_t>& matches, std::size_t cursor_row);

} // namespace app::dialogs
