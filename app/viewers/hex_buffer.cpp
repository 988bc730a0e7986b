#include "app/viewers/hex_buffer.hpp"

#include <optional>

namespace app::viewers {

HexBuffer::HexBuffer(std::shared_ptr<const std::string> file_bytes)
    : m_file(file_bytes ? std::move(file_bytes) : std::make_shared<const std::string>())
    , m_overlay(std::make_shared<HexOverlay>())
{ }

std::uint8_t HexBuffer::shown_byte(std::uint64_t offset) const
{
    auto it = m_overlay->find(offset);
    return it == m_overlay->end() ? file_byte(offset) : it->second.new_byte;
}

void HexBuffer::set_hex_edit(
    std::uint64_t offset, std::uint8_t file_byte, std::uint8_t new_byte, gui::Context<HexBuffer>& cx)
{
    // Copy on write: whoever holds the current map keeps it as it was.
    if (m_overlay.use_count() > 1)
        m_overlay = std::make_shared<HexOverlay>(*m_overlay);
    if (file_byte == new_byte)
        m_overlay->erase(offset);
    else
        m_overlay->insert_or_assign(offset, HexEdit { file_byte, new_byte });
    cx.notify();
}

namespace {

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

bool type_hex_digit(const gui::Entity<HexBuffer>& buffer, HexCursor& cursor, std::string_view typed, gui::App& app)
{
    auto digit = hex_digit(typed);
    const HexBuffer& read = buffer.read(app);
    if (!digit || cursor.offset >= read.size())
        return false;
    std::uint8_t shown = read.shown_byte(cursor.offset);
    std::uint8_t file = read.file_byte(cursor.offset);
    std::uint8_t written = cursor.awaiting_low_half ? static_cast<std::uint8_t>((shown & 0xF0) | *digit)
                                                    : static_cast<std::uint8_t>((*digit << 4) | (shown & 0x0F));
    std::uint64_t offset = cursor.offset;
    buffer.update(app, [&](HexBuffer& b, gui::Context<HexBuffer>& cx) { b.set_hex_edit(offset, file, written, cx); });
    if (cursor.awaiting_low_half) {
        cursor.awaiting_low_half = false;
        if (cursor.offset + 1 < read.size())
            ++cursor.offset;
    } else {
        cursor.awaiting_low_half = true;
    }
    return true;
}

} // namespace app::viewers
