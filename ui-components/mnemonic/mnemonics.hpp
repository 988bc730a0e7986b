// Keyboard mnemonics: while a dialog, panel menu or prompt shows, Alt and a letter of a
// button's label activate it. Letters are handed out anew every frame so that no two
// controls share a key, and compared by the physical key (Alt+Й is Alt+Q), through a map
// from each layout's letters to the US key that the layout probe fills. The window root
// keeps the registry and the layout map and runs one pass per frame: it opens the pass
// before the overlay layers are built, their buttons register while the tree is built,
// and it closes the pass afterwards, which hands out the letters; a label element
// (`mnemonic_label`) reads its letter when it is laid out and painted.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace gui {
class App;
class Window;
} // namespace gui

namespace ui_components {

// Lower-case letter (any script) to the ASCII character of the same key on the US layout.
using LayoutMap = std::unordered_map<char32_t, char32_t>;

// What the layouts report; behind an interface so that tests give their own layouts.
class LayoutProbe {
public:
    virtual ~LayoutProbe() = default;
    // Calls `letter(code point, US key)` for each letter of each layout, effective first.
    virtual void probe(const std::function<void(char32_t, char)>& letter) const = 0;
};

// libxkbcommon: the X server's keymap when "DISPLAY" is set, else the default keymap.
class XkbLayoutProbe final : public LayoutProbe {
public:
    void probe(const std::function<void(char32_t, char)>& letter) const override;
};

// The callback of the probe: only valid alphabetic characters, lower-cased; the first
// layout that reports a letter decides its key.
void add_layout_letter(LayoutMap& map, char32_t code_point, char us_key);
LayoutMap probe_layout_map(const LayoutProbe& probe);

// The key a character sits on: the layout map, then the fixed Russian table, else the
// lower-cased character itself.
char32_t mnemonic_key(char32_t character, const LayoutMap& map);

struct MnemonicAssignment {
    std::optional<char32_t> letter {};
    std::size_t offset { 0 }; // byte offset of the letter in the label
};

using MnemonicHandler = std::function<void(gui::Window&, gui::App&)>;

// A dialog's own controls take their letters before its rows (one per list entry, as many
// as the data has), so a control keeps its key however many rows there are.
enum class MnemonicRank { Fixed, Row };

struct MnemonicEntry {
    std::shared_ptr<const std::string> label;
    std::shared_ptr<MnemonicAssignment> assignment;
    MnemonicHandler handler;
    MnemonicRank rank { MnemonicRank::Fixed };
};

// One frame's registry of a window, entries in registration order.
class MnemonicRegistry {
public:
    // Adds the label unless an entry with it exists; returns its assignment cell (none
    // outside a collecting pass).
    std::shared_ptr<MnemonicAssignment> register_label(std::string_view label);
    // The first entry with this label and no handler receives it; else a new entry.
    // Outside a collecting pass nothing is kept: none, the label draws plain.
    std::shared_ptr<MnemonicAssignment> bind_handler(std::string_view label, MnemonicHandler handler,
                                                     MnemonicRank rank = MnemonicRank::Fixed);
    // Fixed controls before rows, shorter labels first within each (stable); each takes its
    // first letter whose key is still free.
    void assign(const LayoutMap& map);

    // A frame's pass: opening drops the last frame's entries and collects only while an
    // overlay shows; closing stops collecting and hands out the letters.
    void open_pass(bool collecting);
    void close_pass(const LayoutMap& map);
    bool collecting() const { return m_collecting; }
    // The first entry whose letter is on the same key as `pressed`.
    const MnemonicEntry* find(char32_t pressed, const LayoutMap& map) const;
    void clear() { m_entries.clear(); }
    const std::vector<MnemonicEntry>& entries() const { return m_entries; }

private:
    std::vector<MnemonicEntry> m_entries;
    bool m_collecting { true }; // a registry outside a window's passes takes every label
};

// The window's layout map and the layout id it was probed for.
struct MnemonicLayout {
    LayoutMap map;
    std::optional<std::string> layout_id;

    // Once per render: probes when mnemonics are active and the platform's layout id
    // changed (or none was recorded); drops the id when they are not active.
    void update(bool active, const std::string& platform_layout_id, const LayoutProbe& probe);
};

} // namespace ui_components
