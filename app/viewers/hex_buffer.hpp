// The hex view below its drawing: `HexBuffer`, the file's bytes source and the user's
// edits over it (shared by every view of the buffer and by a running save), and
// `HexViewModel`, what one view shows: cursor, rows, the one window of bytes it holds
// (never the file), its keys, the wheel, the slider and the go-to-offset input.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/viewers/hex_file.hpp"
#include "archive/api/virtual_file.hpp"
#include "gui/context.hpp"
#include "gui/entity.hpp"

namespace app::viewers {

class HexBuffer {
public:
    // `state` and `path`: a local file opened for editing; without them it cannot be saved.
    HexBuffer(archive_api::VirtualFile source, std::optional<SavedFileState> state = std::nullopt,
              std::optional<std::filesystem::path> path = std::nullopt);

    std::uint64_t size() const { return m_source.length(); }
    const archive_api::VirtualFile& source() const { return m_source; }
    // The edits as they stand, shared, not copied: a holder (a frame being drawn, a save in
    // progress) keeps seeing this map unchanged by later edits.
    std::shared_ptr<const HexOverlay> overlay() const { return m_overlay; }
    std::optional<std::uint8_t> edited_byte(std::uint64_t offset) const;
    // Raised by each successful save: windows read before it are stale.
    std::uint64_t generation() const { return m_generation; }
    bool saving() const { return m_saving; }
    // A local file opened for editing: its edits can be saved in place.
    bool can_save() const { return m_state && m_path; }

    // Records `new_byte` at `offset`; writing the byte on disk back removes the edit.
    void set_hex_edit(std::uint64_t offset, std::uint8_t file_byte, std::uint8_t new_byte, gui::Context<HexBuffer>& cx);
    void discard_edits(gui::Context<HexBuffer>& cx);

    // What a save writes, with its own references to the state and the edits.
    struct SaveJob {
        std::filesystem::path path;
        std::shared_ptr<const SavedFileState> state;
        std::shared_ptr<const HexOverlay> edits;
    };
    // None (nothing starts) without a saved state, without edits or while a save runs.
    std::optional<SaveJob> begin_save(gui::Context<HexBuffer>& cx);
    // Applies the result of `save_hex_edits` for the job begun last: on success the edits
    // are dropped and the generation rises, so every view reads the bytes now on disk.
    void finish_save(base::Result<SavedFileState> result, gui::Context<HexBuffer>& cx);

private:
    archive_api::VirtualFile m_source;
    std::shared_ptr<const SavedFileState> m_state;
    std::optional<std::filesystem::path> m_path;
    std::shared_ptr<HexOverlay> m_overlay;
    std::uint64_t m_generation { 0 };
    bool m_saving { false };
};

inline constexpr std::uint64_t hex_window_alignment = 65536;
inline constexpr int hex_row_height = 20;

// A read the view needs: `length` bytes at `start`, for buffer generation `generation`.
struct HexWindowRead {
    std::uint64_t generation { 0 };
    std::uint64_t start { 0 };
    std::uint64_t length { 0 };
};

// Keys as the view receives them.
struct HexKey {
    std::string name {}; // "left", "pageup", "a", …
    std::optional<std::string> character {};
    bool control { false };
    bool alt { false };
    bool platform { false };
};

// An edit a key asks for (the view applies it to the buffer).
struct HexKeyEdit {
    std::uint64_t offset { 0 };
    std::uint8_t file_byte { 0 };
    std::uint8_t new_byte { 0 };
};

class HexViewModel {
public:
    HexViewModel(std::uint64_t length, bool read_only, bool dump);

    std::uint64_t length() const { return m_length; }
    bool read_only() const { return m_read_only; }
    bool dump() const { return m_dump; }
    std::uint64_t bytes_per_row() const { return m_dump ? m_dump_width : 16; }
    std::uint64_t visible_rows() const { return m_rows; }
    std::uint64_t top_row() const { return m_top; }
    std::uint64_t cursor() const { return m_cursor; }
    bool low_nibble_pending() const { return m_low_pending; }
    std::uint64_t row_count() const;
    std::uint64_t highest_top_row() const;

    void set_cursor(std::uint64_t offset);
    void set_top_row(std::uint64_t row);
    void scroll_to_offset(std::uint64_t offset);
    // Only a read-only view switches; the first byte shown stays first.
    void set_dump(bool dump);
    // A read-only view becomes an editor (a dump shows hex cells again, keeping its first
    // byte); false when it already was one.
    bool allow_edits();
    // A new viewport: rows (1 to 256) and, in dump mode, bytes per row (1 to 1024). The
    // first byte shown stays first.
    void layout_update(std::uint64_t rows, std::uint64_t dump_width);

    // The read the rows on screen need, marked as in flight; none when the window holds them,
    // a read is in flight, or the last read of this start failed for this generation.
    std::optional<HexWindowRead> window_needed(std::uint64_t generation);
    // The outcome of a read; a read for an older generation is dropped.
    void window_read(const HexWindowRead& read, std::uint64_t current_generation,
                     base::Result<std::vector<std::uint8_t>> bytes);
    // The byte the view shows (the edit where there is one); none outside the window.
    std::optional<std::uint8_t> shown_byte(std::uint64_t offset, const HexBuffer& buffer) const;
    // The byte on disk, when it is in the window.
    std::optional<std::uint8_t> window_byte(std::uint64_t offset, std::uint64_t generation) const;
    // The window's error to show: for this generation and the window start of the top row.
    std::optional<std::string> window_error(std::uint64_t generation) const;
    const std::optional<std::string>& goto_error() const { return m_goto_error; }

    // Navigation keys and, in an editor, hex digits; true when the key is the view's. A
    // digit may come back as an edit for the buffer. A digit typed before its byte is read
    // (or while a save runs) waits, and the view's keys after it wait behind it.
    bool key(const HexKey& key, const HexBuffer& buffer, std::optional<HexKeyEdit>& edit);
    // The oldest waiting key, once it can be taken: true when one was taken (its edit, if any,
    // in `edit`, for the buffer before the next is tried).
    bool take_waiting_key(const HexBuffer& buffer, std::optional<HexKeyEdit>& edit);
    bool keys_wait() const { return !m_waiting_keys.empty(); }
    void wheel(float delta_y_pixels);
    // The scroll slider: 0 at the end of the file, 1,000,000 at its start.
    void slider(float value);
    float slider_value() const;
    // The go-to input: "0x1F", "1f" and " 0X1f " go to offset 31; false (with the error
    // "Enter a hexadecimal offset within the file") for anything else or an offset past the end.
    bool submit_goto(std::string_view text);
    void goto_text_changed() { m_goto_error.reset(); }

private:
    enum class KeyUse { NotOurs, Taken, Waits };
    KeyUse use_key(const HexKey& key, const HexBuffer& buffer, std::optional<HexKeyEdit>& edit);
    bool is_view_key(const HexKey& key) const;
    std::uint64_t first_shown() const { return bytes_per_row() * m_top; }

    std::vector<HexKey> m_waiting_keys;

    std::uint64_t m_length;
    bool m_read_only;
    bool m_dump;
    std::uint64_t m_dump_width { 16 };
    std::uint64_t m_rows { 1 };
    std::uint64_t m_top { 0 };
    std::uint64_t m_cursor { 0 };
    bool m_low_pending { false };
    float m_wheel_remainder { 0 };
    struct Window {
        std::vector<std::uint8_t> bytes;
        std::uint64_t generation { 0 };
        std::uint64_t start { 0 };
    };
    std::optional<Window> m_window;
    std::optional<HexWindowRead> m_in_flight;
    struct WindowError {
        std::uint64_t generation { 0 };
        std::uint64_t start { 0 };
        std::string message;
    };
    std::optional<WindowError> m_window_error;
    std::optional<std::string> m_goto_error;
};

// The texts the view draws.
std::string hex_row_offset(std::uint64_t offset); // 16 upper-case digits
std::string hex_cell(std::uint8_t byte, bool high_digit_only); // "0A", or "4·" while half typed
char hex_text_column(std::uint8_t byte); // the byte for 0x20 to 0x7E, else "."
char32_t dump_glyph(std::uint8_t byte); // code page 437's pictures for the controls
// "0x1F / 4096 bytes · Read only" and the other status texts.
std::string hex_status_line(const HexViewModel& view, const HexBuffer& buffer);
// "Byte 0x41 · 65 dec"; "0x0102 · 258 dec" for a `width`-byte integer.
std::string hex_inspector_byte(std::uint8_t byte);
std::string hex_inspector_integer(std::uint64_t value, int width);

} // namespace app::viewers
