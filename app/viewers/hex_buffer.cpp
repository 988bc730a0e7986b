/*
 * Keeps edits to a file's bytes as a sparse overlay on its source, and works out which part of the
 * file a view shows. A typed digit goes through `HexViewModel`, which combines the disk byte from
 * its loaded window with the buffer's edit and returns a `HexKeyEdit` for the caller to pass to
 * `set_hex_edit`. Windows load in a cycle: `window_needed` names a range, the caller reads it,
 * `window_read` stores the outcome. The buffer's generation ties the two together: a successful
 * save raises it, and bytes read under an older one no longer count.
 */
#include "app/viewers/hex_buffer.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <limits>

#include "base/utf8.hpp"

namespace app::viewers {

namespace {

constexpr std::uint64_t max_u64 = std::numeric_limits<std::uint64_t>::max();

// These helpers stop at the ends of the 64-bit range instead of wrapping, so a step past either
// end cannot land at the opposite end of the file.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > max_u64 - b ? max_u64 : a + b; }
std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a < b ? 0 : a - b; }
// Dividing the limit by `a` tests for overflow without causing it; the zero test keeps that
// division defined.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) { return a != 0 && b > max_u64 / a ? max_u64 : a * b; }

// Exactly one character is accepted, so key names such as "down" and "end" are not taken for
// digits although they begin with one.
std::optional<std::uint8_t> hex_digit(std::string_view typed)
{
    if (typed.size() != 1)
        return std::nullopt;
    char c = typed[0];
    if (c >= '0' && c <= '9')
        return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<std::uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

} // namespace

HexBuffer::HexBuffer(archive_api::VirtualFile source, std::optional<SavedFileState> state,
                     std::optional<std::filesystem::path> path)
    : m_source(std::move(source))
    , m_state(state ? std::make_shared<const SavedFileState>(std::move(*state)) : nullptr)
    , m_path(std::move(path))
    , m_overlay(std::make_shared<HexOverlay>())
{
}

std::optional<std::uint8_t> HexBuffer::edited_byte(std::uint64_t offset) const
{
    auto it = m_overlay->find(offset);
    if (it == m_overlay->end())
        return std::nullopt;
    return it->second.new_byte;
}

void HexBuffer::set_hex_edit(std::uint64_t offset, std::uint8_t file_byte, std::uint8_t new_byte,
                             gui::Context<HexBuffer>& cx)
{
    // Copy on write: whoever holds the current map keeps it as it was.
    if (m_overlay.use_count() > 1)
        m_overlay = std::make_shared<HexOverlay>(*m_overlay);
    // Typing the disk value back removes the entry, so the overlay's size is the number of
    // modified bytes: 41 to 42 adds an entry, 42 back to 41 erases it.
    if (file_byte == new_byte)
        m_overlay->erase(offset);
    else
        m_overlay->insert_or_assign(offset, HexEdit { file_byte, new_byte });
    cx.notify();
}

void HexBuffer::discard_edits(gui::Context<HexBuffer>& cx)
{
    // A new map instead of a clear: a save job that shares the old one keeps its edits.
    m_overlay = std::make_shared<HexOverlay>();
    cx.notify();
}

// The job shares the overlay without copying it; `set_hex_edit` copies the map if it has to change
// meanwhile. Each job must end in `finish_save`, failed or not: until then no other save starts
// and typed digits keep waiting.
std::optional<HexBuffer::SaveJob> HexBuffer::begin_save(gui::Context<HexBuffer>& cx)
{
    if (!m_state || !m_path || m_overlay->empty() || m_saving)
        return std::nullopt;
    m_saving = true;
    cx.notify();
    return SaveJob { *m_path, m_state, m_overlay };
}

// A failed save only lowers the flag. Edits, state and generation stay, so the same edits can be
// saved again.
void HexBuffer::finish_save(base::Result<SavedFileState> result, gui::Context<HexBuffer>& cx)
{
    m_saving = false;
    if (result) {
        m_state = std::make_shared<const SavedFileState>(std::move(*result));
        // The whole overlay goes, which relies on no edit arriving during the save; `use_key`
        // holds typed digits back for that reason.
        m_overlay = std::make_shared<HexOverlay>();
        ++m_generation;
        // The source reads through a buffer that still holds the bytes from before the save:
        // the saved file is read afresh through its own descriptor (the inode the save
        // verified).
        if (m_state->handle && m_state->handle->get() >= 0) {
            // The state keeps its handle and the source gets a duplicate, closed on exec so that
            // child processes do not inherit it. If the duplicate or the open fails, the earlier
            // source stays in use.
            int fd = ::fcntl(m_state->handle->get(), F_DUPFD_CLOEXEC, 0);
            if (fd >= 0)
                if (auto fresh = archive_api::VirtualFile::open_local_fd(fd))
                    m_source = std::move(*fresh);
        }
    }
    cx.notify();
}

HexViewModel::HexViewModel(std::uint64_t length, bool read_only, bool dump)
    : m_length(length)
    , m_read_only(read_only)
    , m_dump(dump && read_only)
{
}

std::uint64_t HexViewModel::row_count() const
{
    // A partial last row counts as a row: 33 bytes at 16 a row give 2 + 1 = 3. Adding the
    // remainder separately avoids the overflow that rounding up beforehand could cause for huge
    // lengths.
    std::uint64_t b = bytes_per_row();
    return m_length / b + (m_length % b ? 1 : 0);
}

std::uint64_t HexViewModel::highest_top_row() const { return saturating_sub(row_count(), m_rows); }

// Scrolls just far enough to show the cursor. With 10 rows and top row 0, a cursor in row 12 gives
// top row 3, so rows 3 to 12 show. The chosen top already contains the cursor, so `set_top_row`
// does not move it again.
void HexViewModel::set_cursor(std::uint64_t offset)
{
    m_cursor = m_length == 0 ? 0 : std::min(offset, m_length - 1);
    // Any move abandons a half-typed byte; the next digit is a high one again.
    m_low_pending = false;
    std::uint64_t row = m_cursor / bytes_per_row();
    if (row < m_top)
        set_top_row(row);
    else if (row >= m_top + m_rows)
        set_top_row(row - m_rows + 1);
}

// The cursor is dragged along into the shown rows and keeps its column. At 16 bytes a row, a
// cursor at 0x05 with the top set to row 4 moves to 4 * 16 + 5 = 0x45. A short last row may lack
// that column, hence the limit to the last byte.
void HexViewModel::set_top_row(std::uint64_t row)
{
    m_top = std::min(row, highest_top_row());
    const std::uint64_t b = bytes_per_row();
    std::uint64_t cursor_row = m_cursor / b;
    if (cursor_row < m_top || cursor_row >= m_top + m_rows) {
        std::uint64_t target = cursor_row < m_top ? m_top : m_top + m_rows - 1;
        std::uint64_t column = m_cursor % b;
        std::uint64_t offset = saturating_add(saturating_mul(target, b), column);
        m_cursor = m_length == 0 ? 0 : std::min(offset, m_length - 1);
        m_low_pending = false;
    }
}

// Brings the row of `offset` to the top as far as the cursor permits: here the cursor stays and
// the scroll gives way, the reverse of `set_top_row`. With the cursor in row 20 and 10 rows shown,
// the top may be 11 to 20.
void HexViewModel::scroll_to_offset(std::uint64_t offset)
{
    const std::uint64_t b = bytes_per_row();
    std::uint64_t cursor_row = m_cursor / b;
    std::uint64_t low = saturating_sub(cursor_row + 1, m_rows);
    std::uint64_t top = std::clamp(offset / b, low, cursor_row);
    m_top = std::min(top, highest_top_row());
}

void HexViewModel::set_dump(bool dump)
{
    if (!m_read_only || dump == m_dump)
        return;
    // The top is stored as a row number and the row width can change with the mode, so the place
    // is remembered as a byte offset before the switch.
    std::uint64_t first = first_shown();
    m_dump = dump;
    m_wheel_remainder = 0;
    scroll_to_offset(first);
}

bool HexViewModel::allow_edits()
{
    if (!m_read_only)
        return false;
    // Must come before the flag is cleared: `set_dump` does nothing on an editable view, and the
    // dump would stay on.
    set_dump(false);
    m_read_only = false;
    m_low_pending = false;
    return true;
}

void HexViewModel::layout_update(std::uint64_t rows, std::uint64_t dump_width)
{
    std::uint64_t first = first_shown();
    // At least one row keeps the lower bound in `scroll_to_offset` from passing the upper one; the
    // limit of 256 bounds the window that `window_needed` asks for.
    m_rows = std::clamp<std::uint64_t>(rows, 1, 256);
    m_dump_width = std::clamp<std::uint64_t>(dump_width, 1, 1024);
    scroll_to_offset(first);
}

// Hands out one read at a time. Every read returned has to come back through `window_read`, even
// if it failed or is outdated, or no further one is issued.
std::optional<HexWindowRead> HexViewModel::window_needed(std::uint64_t generation)
{
    if (m_in_flight || m_length == 0)
        return std::nullopt;
    const std::uint64_t b = bytes_per_row();
    std::uint64_t first = first_shown();
    // Rounding down to a block boundary keeps the same start over small scrolls, so the loaded
    // window serves them all.
    std::uint64_t start = first / hex_window_alignment * hex_window_alignment;
    // The 7 bytes past the last row let an eight-byte value starting at the last shown byte be
    // read whole.
    std::uint64_t end = std::min(saturating_add(saturating_add(first, saturating_mul(b, m_rows)), 7), m_length);
    // The size is compared too, because a view that grew can need more bytes from the same start.
    if (m_window && m_window->generation == generation && m_window->start == start
        && m_window->bytes.size() >= end - start)
        return std::nullopt;
    // A failed range is not asked for again until the start or the generation changes, which
    // prevents an endless retry.
    if (m_window_error && m_window_error->generation == generation && m_window_error->start == start)
        return std::nullopt;
    // The extra block makes up for the distance between the rounded start and the first shown
    // byte.
    std::uint64_t length = std::min(b * m_rows + 7 + hex_window_alignment, m_length - start);
    m_in_flight = HexWindowRead { generation, start, length };
    return m_in_flight;
}

void HexViewModel::window_read(const HexWindowRead& read, std::uint64_t current_generation,
                               base::Result<std::vector<std::uint8_t>> bytes)
{
    // Cleared before the generation check, so an outdated result still makes room for the next
    // read.
    m_in_flight.reset();
    if (read.generation != current_generation)
        return;
    if (bytes) {
        m_window = Window { std::move(*bytes), read.generation, read.start };
        m_window_error.reset();
    } else {
        // The previous window is kept: its bytes remain readable if their generation is still
        // current.
        m_window_error = WindowError { read.generation, read.start, bytes.error().chain() };
    }
}

std::optional<std::uint8_t> HexViewModel::window_byte(std::uint64_t offset, std::uint64_t generation) const
{
    // The lower bound is tested first, so the subtraction cannot wrap, and no sum near the 64-bit
    // limit is needed.
    if (!m_window || m_window->generation != generation || offset < m_window->start
        || offset - m_window->start >= m_window->bytes.size())
        return std::nullopt;
    return m_window->bytes[offset - m_window->start];
}

std::optional<std::uint8_t> HexViewModel::shown_byte(std::uint64_t offset, const HexBuffer& buffer) const
{
    auto on_disk = window_byte(offset, buffer.generation());
    if (!on_disk)
        return std::nullopt;
    return buffer.edited_byte(offset).value_or(*on_disk);
}

std::optional<std::string> HexViewModel::window_error(std::uint64_t generation) const
{
    // Only an error for the block now at the top is reported; scrolling to another block hides it.
    std::uint64_t start = first_shown() / hex_window_alignment * hex_window_alignment;
    if (m_window_error && m_window_error->generation == generation && m_window_error->start == start)
        return m_window_error->message;
    return std::nullopt;
}

bool HexViewModel::key(const HexKey& key, const HexBuffer& buffer, std::optional<HexKeyEdit>& edit)
{
    edit.reset();
    if (!m_waiting_keys.empty()) {
        // Behind a waiting digit, the view's own keys wait their turn; others are not ours.
        if (!is_view_key(key))
            return false;
        m_waiting_keys.push_back(key);
        return true;
    }
    switch (use_key(key, buffer, edit)) {
    case KeyUse::NotOurs:
        return false;
    case KeyUse::Waits:
        m_waiting_keys.push_back(key);
        return true;
    case KeyUse::Taken:
        return true;
    }
    return true;
}

// Handles one key per call and returns false when none waits or the first still cannot be used.
// The caller applies `edit` before calling again, since a low digit builds on the edited byte.
bool HexViewModel::take_waiting_key(const HexBuffer& buffer, std::optional<HexKeyEdit>& edit)
{
    edit.reset();
    if (m_waiting_keys.empty() || use_key(m_waiting_keys.front(), buffer, edit) == KeyUse::Waits)
        return false;
    m_waiting_keys.erase(m_waiting_keys.begin());
    return true;
}

namespace {

// Ctrl+Home and Ctrl+End go to the file's first and last byte, as Home and End do here and as
// they do in the text editor.
bool file_end_key(const HexKey& key)
{
    return key.control && !key.alt && !key.platform && (key.name == "home" || key.name == "end");
}

} // namespace

bool HexViewModel::is_view_key(const HexKey& key) const
{
    if (file_end_key(key))
        return true;
    if (key.control || key.alt || key.platform)
        return false;
    static constexpr std::string_view moves[] = { "left", "right", "up", "down", "pageup", "pagedown", "home", "end" };
    for (std::string_view move : moves)
        if (key.name == move)
            return true;
    // Has to agree with `use_key`, where a key queued on this answer is tried later.
    return !m_read_only && hex_digit(key.character.value_or(key.name)).has_value();
}

HexViewModel::KeyUse HexViewModel::use_key(const HexKey& key, const HexBuffer& buffer, std::optional<HexKeyEdit>& edit)
{
    edit.reset();
    if ((key.control || key.alt || key.platform) && !file_end_key(key))
        return KeyUse::NotOurs;
    const std::uint64_t b = bytes_per_row();
    const std::uint64_t page = saturating_mul(b, m_rows);
    const std::string& name = key.name;
    std::optional<std::uint64_t> target;
    if (name == "left")
        target = saturating_sub(m_cursor, 1);
    else if (name == "right")
        target = saturating_add(m_cursor, 1);
    else if (name == "up")
        target = saturating_sub(m_cursor, b);
    else if (name == "down")
        target = saturating_add(m_cursor, b);
    else if (name == "pageup")
        target = saturating_sub(m_cursor, page);
    else if (name == "pagedown")
        target = saturating_add(m_cursor, page);
    else if (name == "home")
        target = 0;
    else if (name == "end")
        target = m_length == 0 ? 0 : m_length - 1;
    // A target may lie past the end, and `set_cursor` limits it: in a file of 100 bytes, a step of
    // 16 down from 90 gives 106 and ends at 99.
    if (target) {
        set_cursor(*target);
        return KeyUse::Taken;
    }
    auto digit = hex_digit(key.character.value_or(name));
    if (!digit || m_read_only)
        return KeyUse::NotOurs;
    // True for an empty file, whose cursor is 0: the digit is swallowed without an edit.
    if (m_cursor >= m_length)
        return KeyUse::Taken;
    // Editing waits for a running save and for the byte on disk.
    auto on_disk = window_byte(m_cursor, buffer.generation());
    if (buffer.saving() || !on_disk)
        return KeyUse::Waits;
    std::uint8_t current = buffer.edited_byte(m_cursor).value_or(*on_disk);
    // Each digit replaces one half of the byte. On 3A, typing 7 gives 7A, and F then gives 7F.
    auto written = m_low_pending ? static_cast<std::uint8_t>((current & 0xF0) | *digit)
                                 : static_cast<std::uint8_t>((*digit << 4) | (current & 0x0F));
    // The disk byte goes along, not the edited one, so that `set_hex_edit` can recognise a
    // restored value.
    edit = HexKeyEdit { m_cursor, *on_disk, written };
    // The low digit completes the byte, and `set_cursor` also resets the pending flag. On the last
    // byte the cursor stays put and the next digit is a high one.
    if (m_low_pending)
        set_cursor(saturating_add(m_cursor, 1));
    else
        m_low_pending = true;
    return KeyUse::Taken;
}

// Fractions of a row are carried over to the next event. If rows were 20 pixels high, two deltas
// of -15 would give 0.75, no move, then 1.5: one row down with 0.5 kept.
void HexViewModel::wheel(float delta_y_pixels)
{
    float pending = m_wheel_remainder - delta_y_pixels / static_cast<float>(hex_row_height);
    float rows = std::trunc(pending);
    m_wheel_remainder = pending - rows;
    if (rows == 0)
        return;
    std::uint64_t top = rows > 0 ? saturating_add(m_top, static_cast<std::uint64_t>(rows))
                                 : saturating_sub(m_top, static_cast<std::uint64_t>(-rows));
    set_top_row(top);
}

// The scale runs from 1,000,000 at the first row down to 0 at the highest top row. With a highest
// top row of 200, a value of 250,000 gives row 150, and `slider_value` turns 150 back into
// 250,000.
void HexViewModel::slider(float value)
{
    double t = static_cast<double>(highest_top_row());
    double row = std::round(t * (1'000'000.0 - static_cast<double>(value)) / 1'000'000.0);
    row = std::clamp(row, 0.0, static_cast<double>(max_u64));
    set_top_row(static_cast<std::uint64_t>(row));
}

float HexViewModel::slider_value() const
{
    // At least 1, so a file that fits the view does not divide by zero and reports 1,000,000.
    double t = static_cast<double>(std::max<std::uint64_t>(highest_top_row(), 1));
    return static_cast<float>((1.0 - static_cast<double>(m_top) / t) * 1'000'000.0);
}

bool HexViewModel::submit_goto(std::string_view text)
{
    while (!text.empty() && base::utf8::is_ascii_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && base::utf8::is_ascii_space(text.back()))
        text.remove_suffix(1);
    if (text.starts_with("0x") || text.starts_with("0X"))
        text.remove_prefix(2);
    if (text.starts_with('+'))
        text.remove_prefix(1);
    std::uint64_t value = 0;
    bool ok = !text.empty();
    for (char c : text) {
        auto digit = hex_digit(std::string_view(&c, 1));
        // Checked before the shift, so no high digit is lost: sixteen significant digits fit, a
        // seventeenth is refused, and leading zeros do not count.
        if (!digit || value > (max_u64 >> 4)) {
            ok = false;
            break;
        }
        value = value << 4 | *digit;
    }
    // An empty file refuses every offset. A refusal leaves the cursor where it was.
    if (!ok || value >= m_length) {
        m_goto_error = "Enter a hexadecimal offset within the file";
        return false;
    }
    m_goto_error.reset();
    set_cursor(value);
    return true;
}

std::string hex_row_offset(std::uint64_t offset) { return fmt::format("{:016X}", offset); }

std::string hex_cell(std::uint8_t byte, bool high_digit_only)
{
    // The dot holds the place of the low digit, so the cell stays two characters wide: 0x7A gives
    // "7·".
    if (high_digit_only)
        return fmt::format("{:X}\u00B7", byte >> 4);
    return fmt::format("{:02X}", byte);
}

char hex_text_column(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '.'; }

// Gives one glyph for each byte and never a control character, so a line feed in the file cannot
// break a row: 0x0A becomes U+25D9. Bytes from 0x80 up share the bullet that 0x07 also has.
char32_t dump_glyph(std::uint8_t byte)
{
    static constexpr char32_t controls[32] = {
        U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
        U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
        U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
        U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    };
    if (byte < 0x20)
        return controls[byte];
    if (byte < 0x7F)
        return byte;
    if (byte == 0x7F)
        return U'\u2302';
    return U'\u2022';
}

std::string hex_status_line(const HexViewModel& view, const HexBuffer& buffer)
{
    std::string status;
    std::size_t edits = buffer.overlay()->size();
    // The first match wins: an empty file has nothing to overwrite, and a running save hides the
    // count of edits.
    if (view.length() == 0)
        status = "Empty file";
    else if (buffer.saving())
        status = "Saving\u2026";
    else if (view.read_only())
        status = "Read only";
    else if (edits == 0)
        status = "Type hex digits to overwrite bytes";
    else if (edits == 1)
        status = "1 modified byte \u00B7 F2 to save";
    else
        status = fmt::format("{} modified bytes \u00B7 F2 to save", edits);
    return fmt::format("0x{:X} / {} bytes \u00B7 {}", view.cursor(), view.length(), status);
}

std::string hex_inspector_byte(std::uint8_t byte) { return fmt::format("Byte 0x{:02X} \u00B7 {} dec", byte, byte); }

std::string hex_inspector_integer(std::uint64_t value, int width)
{
    // `width` is in bytes and two digits are shown for each: 255 with width 2 gives "0x00FF · 255
    // dec". The nested braces take the width, so it stands between the two uses of the value.
    return fmt::format("0x{:0{}X} \u00B7 {} dec", value, width * 2, value);
}

} // namespace app::viewers
