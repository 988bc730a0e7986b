// The buffer behind hex views: the file's bytes and the user's byte edits over them, kept
// as an overlay until they are written. Several views show one buffer; each edit notifies
// the buffer's observers so that all of them redraw.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "app/viewers/hex_file.hpp"
#include "gui/context.hpp"
#include "gui/entity.hpp"

namespace app::viewers {

class HexBuffer {
public:
    explicit HexBuffer(std::shared_ptr<const std::string> file_bytes);

    std::uint64_t size() const { return m_file->size(); }
    std::uint8_t file_byte(std::uint64_t offset) const { return static_cast<std::uint8_t>((*m_file)[offset]); }
    // The edited byte where there is one, else the file's.
    std::uint8_t shown_byte(std::uint64_t offset) const;
    bool is_edited(std::uint64_t offset) const { return m_overlay->contains(offset); }

    // The overlay as it stands. It is shared, not copied: a holder (a view drawing a frame,
    // a write in progress) keeps seeing this map unchanged by later edits.
    std::shared_ptr<const HexOverlay> overlay() const { return m_overlay; }

    // Records `new_byte` at `offset`; typing the file's own byte back removes the edit.
    // Notifies the buffer's observers.
    void set_hex_edit(std::uint64_t offset, std::uint8_t file_byte, std::uint8_t new_byte, gui::Context<HexBuffer>& cx);

private:
    std::shared_ptr<const std::string> m_file;
    std::shared_ptr<HexOverlay> m_overlay;
};

// Where a hex view's cursor stands and whether its next digit writes the low half.
struct HexCursor {
    std::uint64_t offset { 0 };
    bool awaiting_low_half { false };
    bool operator==(const HexCursor&) const = default;
};

// A key typed in an editable hex view: one hexadecimal digit (either case) replaces the
// high half of the byte at the cursor, then its low half, and the cursor moves to the next
// byte (it stays on the last one). Anything else, or a cursor past the end, is not taken.
bool type_hex_digit(const gui::Entity<HexBuffer>& buffer, HexCursor& cursor, std::string_view typed, gui::App& app);

} // namespace app::viewers
