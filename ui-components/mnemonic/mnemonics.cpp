/*
 * Maps characters to physical keys and gives the labels of a frame letters that do not share one.
 * Opening a pass empties the registry, labels join while it collects, and closing it writes the
 * letters into cells that the labels already hold. Assignment and key lookup both go through
 * `mnemonic_key`, so they must be given the same map. The map is probed again only when the layout
 * changes or mnemonics become active again.
 */
#include "ui-components/mnemonic/mnemonics.hpp"

#include <algorithm>
#include <set>

#include <unicode/uchar.h>

#include "ui-components/mnemonic/layout_probe.h"
#include "base/utf8.hpp"

namespace ui_components {

namespace {

// The two strings run in parallel: the index of a letter here is the index of its key below, so й
// at 1 gives 'q'. They must keep the same length and order.
constexpr std::u32string_view russian_letters = U"ёйцукенгшщзхъфывапролджэячсмитьбю";
constexpr std::string_view russian_keys = "`qwertyuiop[]asdfghjkl;'zxcvbnm,.";

char32_t lower(char32_t c) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))); }

bool is_letter(char32_t c) { return c <= 0x10FFFF && u_isalpha(static_cast<UChar32>(c)); }

// Counts characters, not bytes, so that "Да" (four bytes) ranks as 2, level with "OK". An invalid
// byte counts as one.
std::size_t label_length(const std::string& label)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < label.size();) {
        auto decoded = base::utf8::decode(label, i);
        i += decoded ? decoded->length : 1;
        ++count;
    }
    return count;
}

} // namespace

void XkbLayoutProbe::probe(const std::function<void(char32_t, char)>& letter) const
{
    // Without captures the lambda converts to a C function pointer; the real callback travels
    // through `user_data`.
    auto trampoline = [](void* user_data, std::uint32_t code_point, char key) {
        (*static_cast<const std::function<void(char32_t, char)>*>(user_data))(code_point, key);
    };
    ostrel_probe_keyboard_layouts(trampoline, const_cast<std::function<void(char32_t, char)>*>(&letter));
}

void add_layout_letter(LayoutMap& map, char32_t code_point, char us_key)
{
    if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF) || !is_letter(code_point))
        return;
    // `try_emplace` leaves an existing entry alone, so the layout reported first wins.
    map.try_emplace(lower(code_point), static_cast<char32_t>(static_cast<unsigned char>(us_key)));
}

LayoutMap probe_layout_map(const LayoutProbe& probe)
{
    LayoutMap map;
    probe.probe([&map](char32_t code_point, char key) { add_layout_letter(map, code_point, key); });
    return map;
}

char32_t mnemonic_key(char32_t character, const LayoutMap& map)
{
    char32_t c = lower(character);
    // The probed map goes before the fixed table, so an actual layout overrides the assumed
    // Russian one.
    if (auto found = map.find(c); found != map.end())
        return found->second;
    if (auto at = russian_letters.find(c); at != std::u32string_view::npos)
        return static_cast<char32_t>(russian_keys[at]);
    return c;
}

std::shared_ptr<MnemonicAssignment> MnemonicRegistry::register_label(std::string_view label)
{
    if (!m_collecting)
        return nullptr;
    for (const MnemonicEntry& entry : m_entries)
        if (*entry.label == label)
            return entry.assignment;
    m_entries.push_back({ std::make_shared<const std::string>(label), std::make_shared<MnemonicAssignment>(), {} });
    return m_entries.back().assignment;
}

std::shared_ptr<MnemonicAssignment> MnemonicRegistry::bind_handler(std::string_view label, MnemonicHandler handler,
                                                                    MnemonicRank rank)
{
    if (!m_collecting)
        return nullptr;
    // An entry that already has a handler is passed over, so two buttons with the same label get
    // separate entries and letters.
    for (MnemonicEntry& entry : m_entries)
        if (*entry.label == label && !entry.handler) {
            entry.handler = std::move(handler);
            entry.rank = rank;
            return entry.assignment;
        }
    m_entries.push_back(
        { std::make_shared<const std::string>(label), std::make_shared<MnemonicAssignment>(), std::move(handler), rank });
    return m_entries.back().assignment;
}

void MnemonicRegistry::assign(const LayoutMap& map)
{
    std::vector<std::size_t> order(m_entries.size());
    std::vector<std::size_t> lengths(m_entries.size());
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        order[i] = i;
        lengths[i] = label_length(*m_entries[i].label);
    }
    // Short labels choose first because they have fewer letters to fall back on: "OK" takes O, and
    // "Open" moves on to p at offset 1.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::pair(m_entries[a].rank, lengths[a]) < std::pair(m_entries[b].rank, lengths[b]);
    });
    std::set<char32_t> used;
    for (std::size_t index : order) {
        const std::string& label = *m_entries[index].label;
        MnemonicAssignment& assignment = *m_entries[index].assignment;
        // Clears any earlier result; a label whose keys are all taken ends up without a letter.
        assignment = {};
        for (std::size_t i = 0; i < label.size();) {
            auto decoded = base::utf8::decode(label, i);
            if (!decoded) {
                ++i;
                continue;
            }
            // The set holds keys, not letters, so Q and Й collide where both sit on 'q'.
            if (is_letter(decoded->code_point) && used.insert(mnemonic_key(decoded->code_point, map)).second) {
                assignment.letter = decoded->code_point;
                assignment.offset = i;
                break;
            }
            i += decoded->length;
        }
    }
}

void MnemonicRegistry::open_pass(bool collecting)
{
    m_entries.clear();
    m_collecting = collecting;
}

void MnemonicRegistry::close_pass(const LayoutMap& map)
{
    // The entries stay until the next pass opens, so key presses between frames can still find
    // them.
    m_collecting = false;
    assign(map);
}

const MnemonicEntry* MnemonicRegistry::find(char32_t pressed, const LayoutMap& map) const
{
    const char32_t key = mnemonic_key(pressed, map);
    // The pointer returned from here leads into the vector and is valid only until entries are
    // added or cleared.
    for (const MnemonicEntry& entry : m_entries)
        if (entry.assignment->letter && mnemonic_key(*entry.assignment->letter, map) == key)
            return &entry;
    return nullptr;
}

void MnemonicLayout::update(bool active, const std::string& platform_layout_id, const LayoutProbe& probe)
{
    if (!active) {
        // Only the id is dropped, which forces a new probe at the next activation even if the
        // layout is the same.
        layout_id.reset();
        return;
    }
    if (layout_id && *layout_id == platform_layout_id)
        return;
    map = probe_layout_map(probe);
    layout_id = platform_layout_id;
}

} // namespace ui_components
