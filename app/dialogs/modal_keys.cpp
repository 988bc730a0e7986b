/*
 * Turns one key press into either a direct change of the modal surface or a `KeyOutcome` that the
 * caller has to carry out. `handle_modal_key` tests its cases in a fixed order: Escape, a pending
 * prompt, an empty surface, the panel menu, questions that discard work, Enter, and last the keys
 * of the remaining kinds. The first case that applies decides, so moving a check changes which
 * keys the later ones see. Moves go into `surface.selection`, the menu highlight or the quick
 * input.
 */
#include "app/dialogs/modal_keys.hpp"

#include "app/dialogs/lists.hpp"
#include "app/dialogs/quick_input.hpp"

namespace app::dialogs {

namespace {

using Kind = KeyOutcome::Kind;

// `nullopt` marks a key that does not move through a list; the caller then leaves the press
// ignored.
std::optional<ListKey> list_key(ModalKey key)
{
    switch (key) {
    case ModalKey::Up:
        return ListKey::Up;
    case ModalKey::Down:
        return ListKey::Down;
    case ModalKey::Home:
        return ListKey::Home;
    case ModalKey::End:
        return ListKey::End;
    case ModalKey::PageUp:
        return ListKey::PageUp;
    case ModalKey::PageDown:
        return ListKey::PageDown;
    default:
        return std::nullopt;
    }
}

KeyOutcome handled() { return { Kind::Handled, 0 }; }

// Moves the button focus around a ring. `buttons` is a divisor here, so it must be above zero; the
// callers pass 2, 3 or 5.
KeyOutcome button_focus(ModalSurface& surface, ModalKey key, std::size_t buttons)
{
    bool back = key == ModalKey::Left || key == ModalKey::ShiftTab;
    bool forward = key == ModalKey::Right || key == ModalKey::Tab;
    if (!back && !forward)
        return {};
    std::size_t at = surface.selection % buttons;
    // Adding `buttons` before subtracting keeps the unsigned value from wrapping below zero. With
    // 3 buttons, back from 0 gives (0 + 3 - 1) % 3 = 2, and forward from 2 gives 3 % 3 = 0.
    surface.selection = back ? (at + buttons - 1) % buttons : (at + 1) % buttons;
    surface.events.push_back(SurfaceEvent::Redraw);
    return handled();
}

KeyOutcome panel_menu_key(ModalSurface& surface, PanelMenuModal& menu, KeyPress press, const ModalLists& lists)
{
    // Jump To has no highlighted row: Up and Down step between matches, and the other keys stay
    // ignored.
    if (menu.mode == 1) {
        if (press.key == ModalKey::Up)
            return { Kind::JumpStep, 2 };
        if (press.key == ModalKey::Down)
            return { Kind::JumpStep, 1 };
        if (press.key == ModalKey::Enter)
            return { Kind::JumpOpen, 0 };
        return {};
    }
    // Tested before `lists.menu`, so Enter is answered from the stored highlight even when the
    // caller passed no rows.
    if (press.key == ModalKey::Enter)
        return { Kind::AcceptMenuRow, menu.highlighted, press.shift || press.platform };
    if (!lists.menu)
        return {};
    std::optional<MenuMove> move;
    switch (press.key) {
    case ModalKey::Up:
    case ModalKey::ShiftTab:
        move = MenuMove::Previous;
        break;
    case ModalKey::Tab:
        // Backwards can arrive as `ShiftTab` or as `Tab` with the shift flag; both must give the
        // same move.
        move = press.shift ? MenuMove::Previous : MenuMove::Next;
        break;
    case ModalKey::Down:
        move = MenuMove::Next;
        break;
    case ModalKey::Home:
    case ModalKey::PageUp:
        move = MenuMove::First;
        break;
    case ModalKey::End:
    case ModalKey::PageDown:
        move = MenuMove::Last;
        break;
    default:
        return {};
    }
    // `move` holds a value here, because the default case has already returned.
    menu.highlighted = move_highlight(*lists.menu, menu.highlighted, *move);
    surface.events.push_back(SurfaceEvent::Redraw);
    return handled();
}

} // namespace

KeyOutcome handle_modal_key(ModalSurface& surface, KeyPress press, const ModalLists& lists)
{
    // Escape comes before the prompt check so that it works on each layer. With no overlay it is
    // ignored. While a recent save holds the keys it counts as handled, although `dismiss` leaves
    // that save running.
    if (press.key == ModalKey::Escape) {
        if (!surface.has_overlay())
            return {};
        surface.dismiss();
        return handled();
    }
    if (surface.has_pending_prompt()) {
        // A queued host prompt owns the keys; Enter only dismisses the top-most overlay.
        if (press.key == ModalKey::Enter) {
            // Pending also covers a running file operation with no state open; Enter then reaches
            // `dismiss`, which sets the operation's cancel flag.
            surface.dismiss();
            return handled();
        }
        return {};
    }
    if (!surface.state)
        return {};
    ModalState& state = *surface.state;
    ModalKind kind = kind_of(state);

    if (kind == ModalKind::PanelMenu)
        return panel_menu_key(surface, std::get<PanelMenuModal>(state), press, lists);

    // A question that throws work away starts on Cancel: Enter keeps the work until the user
    // moves to the confirm button (or uses its mnemonic).
    if (const auto* prompt = std::get_if<TextPromptModal>(&state);
        prompt && prompts::prompt_confirm_discards_work(prompt->action)) {
        if (press.key == ModalKey::Enter) {
            // Even is Cancel and odd is confirm. `open_text_prompt` starts at 0, so an immediate
            // Enter dismisses.
            if (surface.selection % 2 == 1)
                return { Kind::Accept, 0 };
            surface.dismiss();
            return handled();
        }
        return button_focus(surface, press.key, 2);
    }

    if (press.key == ModalKey::Enter) {
        // The platform key changes Enter only when there is a result to open; with none it is a
        // normal accept.
        if (kind == ModalKind::FindFiles && press.platform && lists.find_results > 0)
            return { Kind::OpenResult, 0 };
        return { Kind::Accept, 0 };
    }

    if (kind == ModalKind::ExternalChange)
        return button_focus(surface, press.key, 3);
    // Five buttons, matching indexes 0 to 4 of `answer_conflict`.
    if (kind == ModalKind::Conflict)
        return button_focus(surface, press.key, 5);

    if (kind == ModalKind::FindFiles && lists.find_results > 0) {
        if (press.key == ModalKey::Down)
            return { Kind::MoveResult, 1 };
        if (press.key == ModalKey::Up)
            return { Kind::MoveResult, 2 };
        return {};
    }

    if (kind == ModalKind::QuickInput) {
        auto& input = std::get<QuickInputModal>(state).input;
        // The keys below act only on an enabled pick list; an input without one leaves them
        // ignored.
        if (!input || !input->is_pick() || !input->state().enabled)
            return {};
        // Space counts when plain, or with Control but neither Shift nor Alt. If `toggle_active`
        // reports false, the press stays ignored.
        if (press.key == ModalKey::Space && (!press.any_modifier() || (press.control && !press.shift && !press.alt)))
            return input->toggle_active(press.control) ? handled() : KeyOutcome {};
        if (press.any_modifier())
            return {};
        // The sign gives the direction and a page is 8 rows; zero stands for a key that does not
        // move the active row.
        int delta = press.key == ModalKey::Up ? -1
            : press.key == ModalKey::Down     ? 1
            : press.key == ModalKey::PageUp   ? -8
            : press.key == ModalKey::PageDown ? 8
                                              : 0;
        if (delta == 0)
            return {};
        input->move_active(delta);
        surface.events.push_back(SurfaceEvent::Redraw);
        return handled();
    }

    if (kind == ModalKind::CommandPalette || kind == ModalKind::OptionPick || kind == ModalKind::AppearancePicker) {
        auto key = list_key(press.key);
        if (!key || press.any_modifier())
            return {};
        std::size_t count = kind == ModalKind::CommandPalette ? lists.palette_rows : lists.option_rows;
        std::size_t page = kind == ModalKind::CommandPalette ? palette_rows : option_pick_rows;
        std::size_t moved = move_list_selection(surface.selection, count, *key, page);
        // A press that cannot move the selection, such as Up on the first row if the list does not
        // wrap, skips the redraw but is still reported as handled.
        if (moved != surface.selection) {
            surface.selection = moved;
            surface.events.push_back(SurfaceEvent::Redraw);
        }
        return handled();
    }
    return {};
}

} // namespace app::dialogs
