/*
 * Checks the dialog layer of the window without drawing anything: a ModalSurface is driven by
 * direct calls and key presses, and its public fields are then read back. The surface holds at
 * most one dialog, as an optional variant, next to queued prompts, a running save and cancel flags
 * that take Escape in a fixed order. handle_modal_key changes the surface or returns an outcome
 * that the caller has to act on. Workers and extension hosts are played by channels, futures and
 * recording callbacks, so the tests can show that closing or replacing a dialog still answers
 * whoever waits on it.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/dialogs/modal_keys.hpp"
#include "app/dialogs/modal_state.hpp"
#include "app/dialogs/quick_input.hpp"
#include "app/prompts/prompt_action.hpp"
#include "base/testing/temp_dir.hpp"

using namespace app::dialogs;
using app::prompts::PromptAction;
using app::prompts::PromptKind;
using std::chrono::steady_clock;
using app::panels::PanelLocation;

namespace {

// Builds a small but valid state for a kind, so tables can loop over ModalKind. Some field values
// are tied to expectations elsewhere: "notes.txt", "New Folder" and "Color Theme" come back in the
// title table, and the ExternalChange flags decide which button is selected first. Change them
// together with those rows.
ModalState state_of(ModalKind kind)
{
    switch (kind) {
    case ModalKind::History:
        return HistoryModal { "notes.txt", false };
    case ModalKind::CustomizeToolbar:
        return CustomizeToolbarModal {};
    case ModalKind::NodeRuntimes:
        return NodeRuntimesModal {};
    case ModalKind::WorkspaceTrust:
        return WorkspaceTrustModal { "/work", false, false };
    case ModalKind::QuickInput:
        // The event sink is null. The Escape loop closes this state too, so a QuickInput has to
        // get through closing with no host listening.
        return QuickInputModal { std::make_shared<QuickInput>(1, nullptr, QuickInputFields { "pick" }) };
    case ModalKind::ExternalChange:
        return ExternalChangeModal { 1, "/a.txt", true, false };
    case ModalKind::TextPrompt:
        return TextPromptModal { "New Folder", "", PromptAction::of(PromptKind::NewFolder) };
    case ModalKind::CommandPalette:
        return CommandPaletteModal {};
    case ModalKind::CreateArchive:
        return CreateArchiveModal { 3, "ostrel.zip", {}, {} };
    case ModalKind::UnlockArchive:
        return UnlockArchiveModal { "/a.zip", "", false, std::nullopt, {} };
    case ModalKind::OptionPick:
        return OptionPickModal {};
    case ModalKind::PanelMenu:
        return PanelMenuModal {};
    case ModalKind::RemoteConnections:
        return RemoteConnectionsModal {};
    case ModalKind::Extensions:
        return ExtensionsModal {};
    case ModalKind::MarketplacePage:
        return MarketplacePageModal {};
    case ModalKind::ExtensionLogs:
        return ExtensionLogsModal {};
    case ModalKind::FindFiles:
        return FindFilesModal {};
    case ModalKind::Conflict:
        // The reply slot is nullopt, so no worker waits on this conflict. The tests that need a
        // real answer build their own ConflictModal with a live reply.
        return ConflictModal { "/src/a", "/dst/a", std::nullopt };
    case ModalKind::AppearancePicker: {
        // The title lives inside the nested pick, so it has to be set after construction for
        // modal_title to have something to show.
        AppearancePickerModal picker;
        picker.pick.title = "Color Theme";
        return picker;
    }
    }
    // Reached only by a value that no case names. It keeps a return on each path while the switch
    // goes without a default.
    return CommandPaletteModal {};
}

// Events pile up in the surface until someone clears them, so a hit means "at some point since the
// last clear", not "by the last call". Tests that care about one step clear the list before it.
bool has_event(const ModalSurface& surface, SurfaceEvent event)
{
    return std::find(surface.events.begin(), surface.events.end(), event) != surface.events.end();
}

} // namespace

TEST(ModalSurface, EveryKindOpensWithItsTitleFocusAndOutsideClickRule)
{
    // One row per kind: the title and focus expected right after open, and whether a click outside
    // may close the dialog.
    struct Row {
        ModalKind kind;
        const char* title;
        FocusTarget focus;
        bool input_focused;
        bool outside_closes;
    };
    using K = ModalKind;
    using F = FocusTarget;
    const Row rows[] = {
        { K::History, "File History · notes.txt", F::ModalHandle, false, true },
        { K::CustomizeToolbar, "Customize Toolbar", F::ModalInput, true, true },
        { K::NodeRuntimes, "Node.js Runtimes", F::ModalInput, true, true },
        { K::WorkspaceTrust, "Workspace Trust", F::ModalHandle, false, true },
        { K::QuickInput, "Select an option", F::QuickInputField, false, true },
        { K::ExternalChange, "Editor", F::ModalHandle, false, false },
        { K::TextPrompt, "New Folder", F::ModalHandle, false, true }, // opened with `open`, not as a prompt
        { K::CommandPalette, "Commands", F::ModalInput, true, true },
        { K::CreateArchive, "Create Archive", F::ModalInput, true, true },
        { K::UnlockArchive, "Unlock Archive", F::PasswordField, false, false },
        { K::OptionPick, "Select an option", F::ModalInput, true, true },
        { K::PanelMenu, "Go To", F::ModalHandle, false, true },
        { K::RemoteConnections, "Remote Connections", F::ModalHandle, false, true },
        { K::Extensions, "Extensions", F::ModalHandle, false, true },
        { K::MarketplacePage, "Extensions", F::ModalInput, true, true },
        { K::ExtensionLogs, "Extension Logs", F::ModalHandle, false, true },
        { K::FindFiles, "Find Files", F::ModalInput, true, true },
        { K::Conflict, "File already exists", F::ModalHandle, false, false },
        { K::AppearancePicker, "Color Theme", F::ModalInput, true, true },
    };
    // Ties the table to the number of kinds, so a new kind fails here until it gets a row of its
    // own.
    ASSERT_EQ(std::size(rows), modal_kind_count);
    for (const auto& row : rows) {
        // Names the kind in a failure message, since the loop runs the same checks for all rows.
        SCOPED_TRACE(static_cast<int>(row.kind));
        ModalSurface surface;
        // Leftovers from an earlier dialog. With fresh defaults the checks for empty text and the
        // starting selection would pass even if open reset nothing.
        surface.input_text = "left over";
        surface.selection = 4;
        surface.open(state_of(row.kind));
        ASSERT_TRUE(surface.state);
        // The variant's alternatives must stand in the same order as the ModalKind enumerators,
        // because the index is compared with the enum value. Inserting a kind in one list only
        // shifts the later ones and fails here.
        EXPECT_EQ(surface.state->index(), static_cast<std::size_t>(row.kind));
        EXPECT_EQ(modal_title(*surface.state), row.title);
        // The outside change's question starts on its Cancel (below).
        EXPECT_EQ(surface.selection, row.kind == K::ExternalChange ? external_change_cancel : 0u);
        EXPECT_EQ(surface.input_text, "");
        EXPECT_EQ(surface.input_focused, row.input_focused);
        // Focus for a text prompt depends on the prompt's action, so it has its own table in
        // TextPromptsFocusTheirInputOrTheDialog.
        if (row.kind != ModalKind::TextPrompt) {
            EXPECT_EQ(surface.focus, row.focus);
        }
        EXPECT_EQ(surface.closes_on_outside_click(), row.outside_closes);
        EXPECT_TRUE(has_event(surface, SurfaceEvent::Redraw));
    }
}

// One surface is reopened three times, so the empty placeholder of the palette also shows that
// open replaces the text set by the dialog before it.
TEST(ModalSurface, PlaceholdersWidthsAndSubtitles)
{
    ModalSurface surface;
    surface.open(CustomizeToolbarModal {});
    EXPECT_EQ(surface.placeholder, "Search commands to add");
    surface.open(MarketplacePageModal {});
    EXPECT_EQ(surface.placeholder, "Search extensions");
    surface.open(CommandPaletteModal {});
    EXPECT_EQ(surface.placeholder, "");

    // The second argument is the space available. The marketplace page takes 1100 out of 2000 but
    // only 950 out of 1000, so a dialog has an upper limit and still stays narrower than a small
    // window.
    EXPECT_FLOAT_EQ(modal_width(ModalKind::MarketplacePage, 2000), 1100);
    EXPECT_FLOAT_EQ(modal_width(ModalKind::MarketplacePage, 1000), 950);
    EXPECT_FLOAT_EQ(modal_width(ModalKind::TextPrompt, 600), 540);
    EXPECT_FLOAT_EQ(modal_width(ModalKind::WorkspaceTrust, 2000), 800);
    EXPECT_FLOAT_EQ(modal_width(ModalKind::CustomizeToolbar, 2000), 760);

    EXPECT_EQ(modal_subtitle(ConflictModal { "/a/x", "/b/x", std::nullopt }), "/a/x\n→ /b/x");
    EXPECT_EQ(modal_subtitle(CreateArchiveModal { 3, "", {}, {} }), "3 selected item(s)");
    // The two flags choose the question. With the first one false the file is gone and the text
    // offers to recreate it; with both true the destination exists and the text asks about
    // replacing it. The path follows on a second line either way.
    EXPECT_EQ(modal_subtitle(ExternalChangeModal { 1, "/f", false, false }),
              "The file was removed by an external program. Recreate it?\n/f");
    EXPECT_EQ(modal_subtitle(ExternalChangeModal { 1, "/f", true, true }), "The destination already exists. Replace it?\n/f");
    // An archive inside another one adds its own name on a second line, so the user can tell which
    // password is wanted.
    EXPECT_EQ(modal_subtitle(UnlockArchiveModal { "/a.zip", "inner.zip", false, std::nullopt, {} }), "/a.zip\ninner.zip");
    // Find Files keeps no folder in its state here; the subtitle is the second argument passed by
    // the caller.
    EXPECT_EQ(modal_subtitle(FindFilesModal {}, "/root"), "/root");
    // The first flag switches from the connection list to the form, and the second tells an edit
    // from a new entry. With both false the title is "Remote Connections", as in the table above.
    EXPECT_EQ(modal_title(RemoteConnectionsModal { true, false, false }), "New Connection");
    EXPECT_EQ(modal_title(RemoteConnectionsModal { true, true, false }), "Edit Connection");
    // A leading 1 selects the Jump To page of the panel menu; the default page is titled "Go To".
    EXPECT_EQ(modal_title(PanelMenuModal { 1 }), "Jump To");
    EXPECT_EQ(modal_title(HistoryModal { "proj", true }), "Workspace History · proj");
}

// For a text prompt the action decides two separate things: whether the text field takes the
// focus, and whether an outside click closes it. ForgetCollection shows that they are independent,
// as it has a focused input and still stays open on a click outside.
TEST(ModalSurface, TextPromptsFocusTheirInputOrTheDialog)
{
    struct Row {
        PromptKind kind;
        const char* initial;
        bool input_focused;
        FocusTarget focus;
        bool outside_closes;
    };
    const Row rows[] = {
        { PromptKind::Delete, "", false, FocusTarget::ModalHandle, false },
        { PromptKind::GoToFolder, "/home", true, FocusTarget::ModalInput, true },
        { PromptKind::StopProcess, "", false, FocusTarget::ModalHandle, false },
        { PromptKind::ForgetCollection, "", true, FocusTarget::ModalInput, false },
        { PromptKind::NewFolder, "", true, FocusTarget::ModalInput, true },
    };
    for (const auto& row : rows) {
        ModalSurface surface;
        surface.open_text_prompt(PromptAction::of(row.kind), "Title", "Hint", row.initial);
        EXPECT_EQ(surface.input_text, row.initial);
        EXPECT_EQ(surface.input_focused, row.input_focused);
        EXPECT_EQ(surface.focus, row.focus);
        EXPECT_EQ(surface.closes_on_outside_click(), row.outside_closes);
        // click_outside reports whether it closed the dialog, and the state must agree with that
        // report. The closes_on_outside_click call before it only asks, so the dialog is still
        // open at this point.
        EXPECT_EQ(surface.click_outside(), row.outside_closes);
        EXPECT_EQ(surface.state.has_value(), !row.outside_closes);
    }
}

// Keys have two kinds of effect. Moves are applied inside handle_modal_key and return Handled,
// while actions such as Accept or AcceptMenuRow leave the dialog open and are passed back for the
// caller to carry out.
TEST(ModalSurface, KeysByKindMoveTheSelectionOrAskTheWindow)
{
    std::vector<PanelMenuItem> menu = panel_menu_items({ std::nullopt, std::nullopt, {}, {} }); // rows 0, 1 unavailable
    // Thirty palette commands, the panel menu rows and three Jump To matches; the last number
    // counts Find Files results, none here. The key handler takes these sizes from the caller
    // because the surface does not hold the lists.
    ModalLists lists { 30, 20, &menu, 3, 0 };
    using K = ModalKind;
    using Key = ModalKey;
    using O = KeyOutcome::Kind;
    // The start is planted before the key press, and the selection is what must be found after it,
    // also for ignored keys.
    struct Row {
        K kind;
        std::size_t start;
        KeyPress press;
        O outcome;
        std::size_t selection; // the surface's selection, or the menu highlight
    };
    // Lists stop at their ends while buttons wrap. In the palette a page is 12 rows, so 3 goes to
    // 15, but 25 stops at 29, the last of 30. In OptionPick a page is 9, so 12 goes to 3 and 2
    // stops at 0. The five conflict buttons wrap from 4 to 0 and back, and the three outside
    // change buttons wrap between 2 and 0. Down with a modifier set is ignored and moves nothing.
    const Row rows[] = {
        { K::CommandPalette, 0, { Key::Down }, O::Handled, 1 },
        { K::CommandPalette, 0, { Key::Up }, O::Handled, 0 },
        { K::CommandPalette, 3, { Key::PageDown }, O::Handled, 15 },
        { K::CommandPalette, 25, { Key::PageDown }, O::Handled, 29 },
        { K::CommandPalette, 5, { Key::Home }, O::Handled, 0 },
        { K::CommandPalette, 5, { Key::End }, O::Handled, 29 },
        { K::CommandPalette, 5, { Key::Down, true }, O::Ignored, 5 },
        { K::CommandPalette, 5, { Key::Enter }, O::Accept, 5 },
        { K::OptionPick, 2, { Key::PageUp }, O::Handled, 0 },
        { K::OptionPick, 12, { Key::PageUp }, O::Handled, 3 },
        { K::OptionPick, 0, { Key::Space }, O::Ignored, 0 },
        { K::Conflict, 2, { Key::Right }, O::Handled, 3 },
        { K::Conflict, 4, { Key::Right }, O::Handled, 0 },
        { K::Conflict, 0, { Key::ShiftTab }, O::Handled, 4 },
        { K::Conflict, 2, { Key::Enter }, O::Accept, 2 },
        { K::ExternalChange, 2, { Key::Tab }, O::Handled, 0 },
        { K::ExternalChange, 0, { Key::Left }, O::Handled, 2 },
        { K::ExternalChange, 0, { Key::Down }, O::Ignored, 0 },
        { K::PanelMenu, 2, { Key::Up }, O::Handled, 4 },    // wraps past the two unavailable rows
        { K::PanelMenu, 4, { Key::Down }, O::Handled, 2 },
        { K::PanelMenu, 3, { Key::Home }, O::Handled, 2 },
        { K::PanelMenu, 2, { Key::PageDown }, O::Handled, 4 },
        { K::PanelMenu, 3, { Key::Tab }, O::Handled, 4 },
        { K::PanelMenu, 3, { Key::Enter }, O::AcceptMenuRow, 3 },
        { K::FindFiles, 0, { Key::Enter }, O::Accept, 0 },
        { K::WorkspaceTrust, 0, { Key::Down }, O::Ignored, 0 },
        { K::TextPrompt, 0, { Key::Enter }, O::Accept, 0 },
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        ModalSurface surface;
        surface.open(state_of(row.kind));
        // The panel menu keeps its highlight in its own state, so the start goes there, and the
        // result is read from there too, instead of the surface's selection.
        if (row.kind == K::PanelMenu)
            std::get<PanelMenuModal>(*surface.state).highlighted = row.start;
        else
            surface.selection = row.start;
        auto outcome = handle_modal_key(surface, row.press, lists);
        EXPECT_EQ(outcome.kind, row.outcome) << "row " << i;
        std::size_t now = row.kind == K::PanelMenu ? std::get<PanelMenuModal>(*surface.state).highlighted : surface.selection;
        EXPECT_EQ(now, row.selection) << "row " << i;
    }

    // Jump To steps through matches; Find Files moves results and opens with the platform key.
    ModalSurface jump;
    jump.open(PanelMenuModal { 1 });
    EXPECT_EQ(jump.focus, FocusTarget::JumpInput);
    // The value is a forward step, not a target. With three matches, going back one is a step of 3
    // - 1 = 2, and going forward is 1. panel_menu_move_match later applies it modulo the number of
    // matches.
    EXPECT_EQ(handle_modal_key(jump, { Key::Up }, lists).value, 2u);
    EXPECT_EQ(handle_modal_key(jump, { Key::Down }, lists).value, 1u);
    EXPECT_EQ(handle_modal_key(jump, { Key::Enter }, lists).kind, O::JumpOpen);
    ModalSurface find;
    find.open(FindFilesModal {});
    // Only the count of four results matters here. The other lists are empty and the menu pointer
    // is null, which Find Files does not need.
    ModalLists with_results { 0, 0, nullptr, 0, 4 };
    EXPECT_EQ(handle_modal_key(find, { Key::Enter, false, false, false, true }, with_results).kind, O::OpenResult);
    EXPECT_EQ(handle_modal_key(find, { Key::Down }, with_results).kind, O::MoveResult);
    // Without the platform key Enter stays an Accept even when there are results to open, so the
    // search field keeps its plain Enter.
    EXPECT_EQ(handle_modal_key(find, { Key::Enter }, with_results).kind, O::Accept);

    // Escape closes every kind.
    for (std::size_t k = 0; k < modal_kind_count; ++k) {
        ModalSurface surface;
        // This includes Conflict, ExternalChange and UnlockArchive, which refuse an outside click
        // but still give way to Escape.
        surface.open(state_of(static_cast<K>(k)));
        handle_modal_key(surface, { Key::Escape }, lists);
        EXPECT_FALSE(surface.state) << k;
    }
}

// Each dismiss serves one layer and leaves the ones below it alone. The order is queued prompts
// first, then the dialog or operation, so a single Escape cannot drop several things at once.
TEST(ModalSurface, EscapeServesQueuedPromptsThenTheOperationThenTheDialog)
{
    ModalSurface surface;
    surface.open(CommandPaletteModal {});
    surface.queue_prompt({ 1, "a", "Pick" });
    surface.queue_prompt({ 1, "a", "Pick" });
    surface.queue_prompt({ 2, "b", "Other" });
    // The second request is identical to the first and is dropped, so three calls leave two
    // prompts.
    EXPECT_EQ(surface.prompts.size(), 2u);
    // The palette is still open, but a queued prompt takes the focus ahead of it.
    EXPECT_EQ(surface.focus_target(), FocusTarget::PromptHandle);
    // Keys other than Escape and Enter belong to the prompt.
    EXPECT_EQ(handle_modal_key(surface, { ModalKey::Down }, { 10 }).kind, KeyOutcome::Kind::Ignored);
    // Three calls in all empty the stack: the first removes "a", the second "b", and only the
    // third closes the palette.
    surface.dismiss();
    EXPECT_EQ(surface.prompts.front().id, "b");
    EXPECT_TRUE(surface.state);
    surface.dismiss();
    surface.dismiss();
    EXPECT_FALSE(surface.state);

    // A copy with nothing open: Escape cancels it.
    auto flag = core::new_cancel_flag();
    // The surface gets a copy of the flag that shares its state with ours, which is how a cancel
    // set through the surface can be seen here and by a worker.
    surface.operation_cancel = flag;
    EXPECT_TRUE(surface.has_pending_prompt());
    surface.dismiss();
    EXPECT_TRUE(flag.is_set());

    // Closing with a search running stops the search.
    surface.operation_cancel.reset();
    // The operation flag was dropped first, so what follows concerns the search alone. Closing the
    // dialog must set this flag, or the search would run on with nobody left to read its results.
    auto search = core::new_cancel_flag();
    surface.file_search_cancel = search;
    surface.open(FindFilesModal {});
    surface.close();
    EXPECT_TRUE(search.is_set());
}

// The methods take the current time as an argument, so the deadline is tested with computed times
// and no sleeping.
TEST(ModalSurface, AHangingSaveGivesTheKeysBackAfterItsDeadline)
{
    ModalSurface surface;
    auto start = steady_clock::now();
    surface.save = SaveProgress { "/doc.txt", start };
    // Copied now because the late dismiss clears surface.save, and the flag could not be reached
    // through it afterwards.
    auto cancel = surface.save->cancel;
    EXPECT_TRUE(surface.has_pending_prompt(start + std::chrono::seconds(1)));
    surface.dismiss(start + std::chrono::seconds(1));
    EXPECT_TRUE(surface.save); // Escape during a save does nothing
    EXPECT_FALSE(cancel.is_set());

    // One second past the limit. From here the save no longer holds the keys: the focus goes back
    // to the pane, and Escape drops the save and also sets its cancel flag, so the stuck writer is
    // told to stop.
    auto late = start + save_wait_limit + std::chrono::seconds(1);
    EXPECT_FALSE(surface.has_pending_prompt(late));
    EXPECT_EQ(surface.focus_target(late), FocusTarget::Pane);
    surface.dismiss(late);
    EXPECT_FALSE(surface.save);
    EXPECT_TRUE(cancel.is_set());
    EXPECT_TRUE(has_event(surface, SurfaceEvent::ActivatePane));
}

// A worker thread blocks until its conflict is answered. Whatever happens to the dialog must
// therefore end in an answer or a closed reply channel, or the copy would hang.
TEST(ModalSurface, AConflictAnswersItsWorkerWhetherClosedReplacedOrAnswered)
{
    // Plays both sides. A worker asks through resolve_conflict_via_window and blocks, while this
    // thread acts as the window: it receives the query, moves the reply sender into the dialog and
    // returns the future with the worker's answer. After the move the dialog owns the only way to
    // reply, so destroying its state closes the channel.
    auto ask = [](ModalSurface& surface, core::CancelFlag cancel) {
        auto [events_out, events_in] = base::channel<core::OperationEvent>();
        // launch::async forces a real thread. A deferred task would not start until get, and the
        // recv below would wait for a query that nobody sends. The lambda is mutable because it
        // moves the sender out of its capture.
        auto answer = std::async(std::launch::async, [sender = std::move(events_out), cancel]() mutable {
            core::ProgressForwarder forwarder(std::move(sender), cancel);
            return core::resolve_conflict_via_window(forwarder, "/src/a", "/dst/a");
        });
        auto event = events_in.recv();
        auto* query = event ? std::get_if<core::ConflictQuery>(&*event) : nullptr;
        EXPECT_TRUE(query);
        surface.open(ConflictModal { query->source.string(), query->destination.string(), std::move(query->reply) });
        return answer;
    };

    // Escape: the whole operation is cancelled, not just this file.
    {
        ModalSurface surface;
        auto cancel = core::new_cancel_flag();
        surface.operation_cancel = cancel;
        auto answer = ask(surface, cancel);
        surface.dismiss();
        // The worker reads Cancel here and also when the dialog is replaced, so the answer cannot
        // tell the two apart. The operation's flag can: Escape sets it, replacement leaves it
        // clear.
        EXPECT_EQ(answer.get().kind, core::ConflictAnswer::Kind::Cancel);
        EXPECT_TRUE(cancel.is_set());
    }
    // Replaced by another dialog (F1): the reply channel closes; the worker stops waiting.
    {
        ModalSurface surface;
        auto cancel = core::new_cancel_flag();
        surface.operation_cancel = cancel;
        auto answer = ask(surface, cancel);
        surface.open(CommandPaletteModal {});
        // A bounded wait, so a reply channel that stays open shows up as a failed check before get
        // is called, which would block with no limit.
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_EQ(answer.get().kind, core::ConflictAnswer::Kind::Cancel);
        EXPECT_FALSE(cancel.is_set());
    }
    // Answered with the focused button.
    const core::ConflictAnswer::Kind expected[] = { core::ConflictAnswer::Kind::Overwrite, core::ConflictAnswer::Kind::Skip,
                                                    core::ConflictAnswer::Kind::OverwriteAll,
                                                    core::ConflictAnswer::Kind::SkipAll, core::ConflictAnswer::Kind::Cancel };
    // The button index maps to the answer by position, so index 2 must give OverwriteAll. The
    // button order on screen has to follow the same list.
    for (std::size_t index = 0; index < 5; ++index) {
        ModalSurface surface;
        auto answer = ask(surface, core::new_cancel_flag());
        surface.answer_conflict(index);
        EXPECT_EQ(answer.get().kind, expected[index]);
        EXPECT_FALSE(surface.state);
        EXPECT_TRUE(has_event(surface, SurfaceEvent::ActivatePane));
    }
}

// As with conflicts, the dialog owns the reply sender. It either sends the password through it or
// closes the channel by going away.
TEST(ModalSurface, AnArchivePasswordRequestIsAnsweredOrReleased)
{
    auto [reply, replies] = base::channel<base::Result<archive_api::SecretText>>();
    ModalSurface surface;
    surface.open(UnlockArchiveModal { "/a.zip", "", false, std::move(reply), {} });
    // The typed password lives in the dialog's state, so it can be set only once the dialog is
    // open.
    std::get<UnlockArchiveModal>(*surface.state).password = archive_api::SecretText("s3cret");
    surface.unlock_archive();
    auto got = replies.recv();
    // Two layers to check: an empty outer value means the channel closed without an answer, and a
    // false inner one means an error was sent instead of a password.
    ASSERT_TRUE(got && *got);
    EXPECT_EQ((*got)->view(), "s3cret");

    auto [reply2, replies2] = base::channel<base::Result<archive_api::SecretText>>();
    surface.open(UnlockArchiveModal { "/a.zip", "", true, std::move(reply2), {} });
    surface.open(CommandPaletteModal {}); // replaced: the worker reads a dismissal
    // Both checks are needed. The channel is closed, and nothing was sent before it closed, so a
    // worker cannot mistake the dismissal for a password.
    EXPECT_TRUE(replies2.disconnected());
    EXPECT_FALSE(replies2.try_recv());
}

TEST(ModalSurface, ARefusedAcceptReopensTheSamePromptWithItsText)
{
    base::testing::TempDir dir;
    app::prompts::PromptContext context;
    ModalSurface surface;
    // Passes the action's error on to the surface and drops its success value, since
    // accept_text_prompt only needs to know whether it worked.
    auto runner = [&](const PromptAction& action, std::string_view text) -> base::Result<void> {
        TRY(app::prompts::run_prompt_action(action, text, context));
        return {};
    };
    surface.open_text_prompt(PromptAction::of(PromptKind::RenameListEntry, app::prompts::PathRef { dir / "a" }), "Rename",
                             "", "a");
    // The slash makes this a path and not one file name, so the action refuses it.
    surface.input_text = "b/c";
    surface.accept_text_prompt(runner);
    ASSERT_TRUE(surface.state);
    // A reference into surface.state. It holds only until the next accept changes that state, so
    // it must not be read after that.
    const auto& prompt = std::get<TextPromptModal>(*surface.state);
    EXPECT_EQ(prompt.title, "Rename");
    // The action has to survive the refusal together with its target, or the second try would have
    // nothing to run.
    EXPECT_EQ(prompt.action.kind, PromptKind::RenameListEntry);
    EXPECT_EQ(surface.input_text, "b/c");
    EXPECT_TRUE(surface.input_focused);
    ASSERT_EQ(surface.notices.size(), 1u);
    EXPECT_EQ(surface.notices[0].title, "Error");
    EXPECT_EQ(surface.notices[0].message, "Enter one valid file name");

    // Cleared so that the ActivatePane found below can come only from the accept that succeeds.
    surface.events.clear();
    surface.input_text = "b";
    surface.accept_text_prompt(runner);
    EXPECT_FALSE(surface.state);
    EXPECT_TRUE(has_event(surface, SurfaceEvent::ActivatePane));

    // An action that opens another dialog keeps it open and the pane unfocused.
    surface.events.clear();
    surface.open_text_prompt(PromptAction::of(PromptKind::GoToFolder), "Go to Folder", "", "/x");
    // The callback opens a dialog while the accept is still running. accept_text_prompt therefore
    // must not clear the state after the callback returns, or it would close the palette that was
    // just opened.
    surface.accept_text_prompt([&](const PromptAction&, std::string_view) -> base::Result<void> {
        surface.open(CommandPaletteModal {});
        return {};
    });
    ASSERT_TRUE(surface.state);
    EXPECT_EQ(kind_of(*surface.state), ModalKind::CommandPalette);
}

TEST(ModalSurface, ATransferPromptResetsItsSwitchesAndRewritesTextWhenListsTurnOn)
{
    // Everything starts away from its default, so each reset and each value left alone can be
    // seen. The text filter, the conflict policies and the cache switch belong to one transfer,
    // while other choices outlive it.
    ModalSurface surface;
    surface.multiple_destinations = true;
    surface.file_filter_enabled = true;
    surface.file_filter = "*.txt";
    surface.copy_options.conflict = core::ConflictPolicy::Resume;
    surface.copy_options.no_write_cache = true;
    surface.move_options.conflict = core::ConflictPolicy::Skip;
    surface.move_options.copy_xattrs = false;
    surface.process_multiple_names = true;

    surface.open_text_prompt(PromptAction::of(PromptKind::Transfer, {}, 0), "Copy", "Copy a", "/data/x,y");
    EXPECT_FALSE(surface.multiple_destinations);
    EXPECT_FALSE(surface.file_filter_enabled);
    EXPECT_EQ(surface.file_filter, "");
    EXPECT_EQ(surface.copy_options.conflict, core::ConflictPolicy::Ask);
    EXPECT_FALSE(surface.copy_options.no_write_cache);
    EXPECT_EQ(surface.move_options.conflict, core::ConflictPolicy::Ask);
    EXPECT_FALSE(surface.move_options.copy_xattrs); // the user's choice stays for the window
    EXPECT_TRUE(surface.process_multiple_names);

    // Turning lists on puts the single path in quotes, comma included, so it stays one entry.
    // Turning them off gives back the exact text, so flipping the switch loses nothing.
    surface.set_multiple_destinations(true);
    EXPECT_EQ(surface.input_text, "\"/data/x,y\"");
    surface.set_multiple_destinations(false);
    EXPECT_EQ(surface.input_text, "/data/x,y");

    surface.open_text_prompt(PromptAction::of(PromptKind::NewFolder), "New Folder", "", "");
    // A New Folder prompt clears this switch, which the transfer prompt above left alone. Which
    // switches reset depends on the action being opened.
    EXPECT_FALSE(surface.process_multiple_names);

    // Extended attributes differ by default: a copy leaves them out and a move takes them along.
    EXPECT_TRUE(initial_copy_options().copy_permissions);
    EXPECT_FALSE(initial_copy_options().copy_xattrs);
    EXPECT_TRUE(initial_move_options().copy_xattrs);
    EXPECT_EQ(initial_copy_options().symlinks, core::SymlinkPolicy::AlwaysCopyLink);
}

TEST(ModalSurface, ClosingRuntimesReturnsToTheExtensionsSurfaceAndSavingConnectionsStaysOpen)
{
    // The return fields must be set before close, which reads them to decide what to open in place
    // of the runtimes dialog. The filter comes back as the input text, so the user's search is
    // still there.
    ModalSurface surface;
    surface.return_kind = ModalKind::MarketplacePage;
    surface.return_filter = "python";
    surface.open(NodeRuntimesModal {});
    surface.close();
    ASSERT_TRUE(surface.state);
    EXPECT_EQ(kind_of(*surface.state), ModalKind::MarketplacePage);
    EXPECT_EQ(surface.input_text, "python");

    // The third flag marks a save in progress. While it is set, neither close nor an outside click
    // removes the dialog.
    surface.open(RemoteConnectionsModal { true, false, true });
    surface.close();
    EXPECT_TRUE(surface.state);
    EXPECT_FALSE(surface.click_outside());

    // open still replaces the dialog that close just refused to remove.
    surface.open(WorkspaceTrustModal {});
    surface.set_trust_parent(true);
    EXPECT_TRUE(std::get<WorkspaceTrustModal>(*surface.state).trust_parent);
}

// open_panel_menu takes a pane and a page and returns whether the menu is open afterwards because
// of the call. Only the same pane and page again act as a toggle.
TEST(ModalSurface, PanelMenuKeyTogglesItsPaneAndEnterCanOpenANewTab)
{
    ModalSurface surface;
    EXPECT_TRUE(surface.open_panel_menu(0, 0));
    EXPECT_FALSE(surface.open_panel_menu(0, 0)); // the same pane's key closes it
    EXPECT_FALSE(surface.state);
    EXPECT_TRUE(surface.open_panel_menu(0, 0));
    EXPECT_TRUE(surface.open_panel_menu(1, 0)); // the other pane's key takes over
    EXPECT_EQ(std::get<PanelMenuModal>(*surface.state).side, 1u);
    // Same pane, other page: the menu stays open and moves to Jump To, so the toggle compares both
    // arguments and not just the pane.
    EXPECT_TRUE(surface.open_panel_menu(1, 1));
    EXPECT_EQ(surface.focus, FocusTarget::JumpInput);
    surface.open(CommandPaletteModal {});
    EXPECT_FALSE(surface.open_panel_menu(0, 0)); // another dialog is open
    EXPECT_EQ(kind_of(*surface.state), ModalKind::CommandPalette);

    auto menu = panel_menu_items({ std::nullopt, std::nullopt, {}, {} });
    ModalLists lists { 0, 0, &menu, 0, 0 };
    // Highlights row 3, which is available in this menu. Enter does not close the menu by itself,
    // so the three presses below can use one surface.
    surface.open(PanelMenuModal { 0, false, 0, 0, 3 });
    EXPECT_FALSE(handle_modal_key(surface, { ModalKey::Enter }, lists).new_tab);
    EXPECT_TRUE(handle_modal_key(surface, { ModalKey::Enter, false, true }, lists).new_tab);
    // Two different modifiers ask for a new tab, and a plain Enter does not. The choice is
    // returned in the outcome for the caller to apply.
    EXPECT_TRUE(handle_modal_key(surface, { ModalKey::Enter, false, false, false, true }, lists).new_tab);

    surface.open_load_icon_theme_prompt(std::filesystem::path("/themes/icons"));
    const auto& prompt = std::get<TextPromptModal>(*surface.state);
    EXPECT_EQ(prompt.title, "Load file icon theme");
    EXPECT_EQ(prompt.message, "Enter the extension folder containing package.json and its icon assets.");
    EXPECT_EQ(surface.input_text, "/themes/icons");
    surface.open_load_icon_theme_prompt(std::nullopt);
    EXPECT_EQ(surface.input_text, "");
}

// Trust is granted for a folder checked again at the moment of accepting, not for the text the
// dialog was opened with. A refusal writes a notice and keeps the dialog.
TEST(ModalSurface, TrustingTheReviewedFolderWritesTheGrantOrStaysOpen)
{
    base::testing::TempDir dir;
    std::filesystem::create_directories(dir / "projects/app");
    app::settings::ProfileSettings profile;
    profile.path = dir / "settings.json";
    // The temporary directory may be reached through a symbolic link, so the canonical path is
    // used on both sides of the comparison below.
    auto folder = std::filesystem::canonical(dir / "projects/app");

    ModalSurface surface;
    surface.open(WorkspaceTrustModal { folder.string(), true, false });
    surface.trust_reviewed_folder(profile, 1);
    EXPECT_FALSE(surface.state);
    ASSERT_EQ(profile.settings.trusted_folders.size(), 1u);
    // With the parent switch on, reviewing projects/app grants projects, and only that one entry
    // is added.
    EXPECT_EQ(profile.settings.trusted_folders[0], folder.parent_path());

    // The folder went away after the dialog opened.
    surface.open(WorkspaceTrustModal { (dir / "gone").string(), false, false });
    surface.trust_reviewed_folder(profile, 2);
    ASSERT_TRUE(surface.state);
    ASSERT_EQ(surface.notices.size(), 1u);
    EXPECT_EQ(surface.notices[0].title, "Could Not Trust Folder");
    EXPECT_EQ(surface.notices[0].message, "This folder changed. Reopen Workspace Trust to review its location.");

    // Notices accumulate, so the list is emptied for the count of one below to concern this
    // attempt alone.
    surface.notices.clear();
    // The parent_path of "/" is "/" again and not empty, so the root needs a check of its own
    // before a parent can be granted.
    surface.open(WorkspaceTrustModal { "/", true, false });
    surface.trust_reviewed_folder(profile, 3);
    ASSERT_EQ(surface.notices.size(), 1u);
    EXPECT_EQ(surface.notices[0].message, "This folder has no parent");
}

// Each quick input belongs to a host that must hear "hide" exactly when its input is refused,
// replaced or hidden. Updates and hides carry an id, so a late message from an old host cannot
// touch a newer input.
TEST(ModalSurface, HostQuickInputsShowUpdateAndHideOnlyTheirOwn)
{
    // Shared ownership lets the copies of the sink inside the quick inputs write to the same list
    // for as long as any of them lives.
    auto events = std::make_shared<std::vector<std::string>>();
    auto sink = [events](nlohmann::json e) { events->push_back(e["kind"]); };
    ModalSurface surface;
    surface.open(CommandPaletteModal {});
    surface.show_quick_input(std::make_shared<QuickInput>(1, sink, QuickInputFields { "pick" }));
    EXPECT_EQ(*events, std::vector<std::string> { "hide" }); // refused while the palette is open
    EXPECT_EQ(kind_of(*surface.state), ModalKind::CommandPalette);

    events->clear();
    surface.close();
    surface.show_quick_input(std::make_shared<QuickInput>(2, sink, QuickInputFields { "pick" }));
    ASSERT_EQ(kind_of(*surface.state), ModalKind::QuickInput);
    bool updated = false;
    // Id 3 is not the input on screen, so the callback must not run at all.
    surface.update_quick_input(3, [&](QuickInput&) { updated = true; });
    EXPECT_FALSE(updated);
    surface.update_quick_input(2, [&](QuickInput&) { updated = true; });
    EXPECT_TRUE(updated);
    // A second "show" replaces the first, whose host hears "hide".
    surface.show_quick_input(std::make_shared<QuickInput>(4, sink, QuickInputFields { "pick" }));
    EXPECT_EQ(std::count(events->begin(), events->end(), "hide"), 1);
    // Input 2 was already replaced by 4, so this late hide has to be ignored.
    surface.hide_quick_input(2);
    EXPECT_TRUE(surface.state);
    surface.hide_quick_input(4);
    EXPECT_FALSE(surface.state);
    // One "hide" came from replacing input 2 and one from hiding input 4. The stale request in
    // between added none.
    EXPECT_EQ(std::count(events->begin(), events->end(), "hide"), 2);
}

TEST(ModalSurface, PaletteAcceptAndPanelMenuRowsAndMatches)
{
    ModalSurface surface;
    surface.open(CommandPaletteModal {});
    surface.selection = 4;
    EXPECT_EQ(surface.accept_palette(10), 4u);
    EXPECT_FALSE(surface.state);
    surface.open(CommandPaletteModal {});
    surface.selection = 4;
    // Selection 4 lies outside a list of 3, which can happen when the list shrinks after the
    // selection was made. Nothing is returned, so no wrong command runs.
    EXPECT_EQ(surface.accept_palette(3), std::nullopt);

    auto rows = panel_menu_items({ PanelLocation::local("/other"), std::nullopt, {}, {} });
    surface.open(PanelMenuModal {});
    // Row 1 has no location and row 9 is refused in the same way, which leaves the menu open for
    // another choice.
    EXPECT_FALSE(panel_menu_accept(surface, rows, 1)); // unavailable: the menu stays
    EXPECT_FALSE(panel_menu_accept(surface, rows, 9));
    EXPECT_TRUE(surface.state);
    auto target = panel_menu_accept(surface, rows, 0);
    ASSERT_TRUE(target);
    EXPECT_EQ(std::get<ShowLocation>(*target).location, PanelLocation::local("/other"));
    EXPECT_FALSE(surface.state);

    surface.open(PanelMenuModal { 1 });
    // The entries are the row numbers that matched, while match_index is a position in this list.
    // panel_menu_move_match returns the row and stores the position.
    std::vector<std::size_t> matches = { 4, 9, 20 };
    EXPECT_EQ(panel_menu_move_match(surface, matches, 2), 20u); // "↑" from match 0 goes to match 2
    // The call before left the position at 2, so a step of 1 gives (2 + 1) % 3 = 0 and the row is
    // 4.
    EXPECT_EQ(panel_menu_move_match(surface, matches, 1), 4u);
    // With no matches there is nothing to step through, and the stored position stays at 0.
    EXPECT_EQ(panel_menu_move_match(surface, {}, 1), std::nullopt);
    EXPECT_EQ(std::get<PanelMenuModal>(*surface.state).match_index, 0u);
    // Row 5 is not among the matches, so it is refused and the menu stays. Row 9 is listed, so it
    // opens and closes the menu.
    EXPECT_FALSE(panel_menu_jump_open(surface, matches, 5));
    EXPECT_TRUE(surface.state);
    EXPECT_TRUE(panel_menu_jump_open(surface, matches, 9));
    EXPECT_FALSE(surface.state);
}

// The setting in memory and the file must agree, so the theme is dropped only if the profile can
// be written.
TEST(ModalSurface, BuiltInIconsDropTheThemeOrSayWhyNot)
{
    base::testing::TempDir dir;
    app::settings::ProfileSettings profile;
    profile.path = dir / "settings.json";
    profile.settings.icon_theme = dir / "theme";
    ModalSurface surface;
    EXPECT_EQ(surface.use_builtin_icons(profile, 1), "Using built-in file icons");
    EXPECT_FALSE(profile.settings.icon_theme);

    profile.settings.icon_theme = dir / "theme";
    // A folder where the file should be: the write fails.
    std::filesystem::remove(profile.path);
    // The earlier success may have left a regular file at this path, and a directory cannot be
    // created over it, which is why it is removed first.
    std::filesystem::create_directories(profile.path / "x");
    EXPECT_EQ(surface.use_builtin_icons(profile, 2), std::nullopt);
    ASSERT_EQ(surface.notices.size(), 1u);
    EXPECT_EQ(surface.notices[0].title, "Could Not Set File Icons");
    EXPECT_TRUE(profile.settings.icon_theme); // the theme stays active
}

// Questions that destroy something start on the button that keeps it, so Enter pressed by habit
// does no harm. The outcome shows which button answered: Handled means the dialog closed with
// nothing to run, Accept means the caller runs the action.
TEST(ModalSurface, EnterOnAQuestionThatThrowsWorkAwayAnswersTheButtonThatKeepsIt)
{
    // The flag tells the variants of one prompt kind apart. For Delete, 1 counts as throwing work
    // away and 0 does not.
    auto with_flag = [](PromptKind kind, std::uint8_t flag) {
        auto action = PromptAction::of(kind);
        action.flag = flag;
        return action;
    };
    struct Row {
        PromptAction action;
        bool discards;
    };
    const Row rows[] = {
        { PromptAction::of(PromptKind::DiscardTab), true },
        { PromptAction::of(PromptKind::DiscardOtherTabs), true },
        { PromptAction::of(PromptKind::CloseWindow), true },
        { PromptAction::of(PromptKind::Quit), true },
        { with_flag(PromptKind::Delete, 1), true },
        { PromptAction::of(PromptKind::DeleteArchiveEntries), true },
        { PromptAction::of(PromptKind::DeleteRemoteEntries), true },
        { with_flag(PromptKind::Delete, 0), false }, // the trash keeps what it takes
        { PromptAction::of(PromptKind::RunOrOpen), false },
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        ModalSurface surface;
        surface.open_text_prompt(row.action, "Title", "Message", "");
        auto enter = handle_modal_key(surface, { ModalKey::Enter }, {});
        if (!row.discards) {
            EXPECT_EQ(enter.kind, KeyOutcome::Kind::Accept) << "row " << i;
            continue;
        }
        // Handled and not Accept matters here, because a caller that saw Accept would go on and
        // run the destructive action.
        EXPECT_EQ(enter.kind, KeyOutcome::Kind::Handled) << "row " << i;
        EXPECT_FALSE(surface.state) << "row " << i << ": Enter closed the question without its confirm";

        // A move to the confirm button, and Enter confirms; a move back, and it keeps again.
        surface.open_text_prompt(row.action, "Title", "Message", "");
        // Enter has just closed the dialog, so it was opened again, and one Tab moves from the
        // keeping button to the confirming one.
        EXPECT_EQ(handle_modal_key(surface, { ModalKey::Tab }, {}).kind, KeyOutcome::Kind::Handled);
        EXPECT_EQ(handle_modal_key(surface, { ModalKey::Enter }, {}).kind, KeyOutcome::Kind::Accept) << "row " << i;
        surface.open_text_prompt(row.action, "Title", "Message", "");
        handle_modal_key(surface, { ModalKey::Right }, {});
        handle_modal_key(surface, { ModalKey::Left }, {});
        EXPECT_EQ(handle_modal_key(surface, { ModalKey::Enter }, {}).kind, KeyOutcome::Kind::Handled) << "row " << i;
        EXPECT_FALSE(surface.state);
    }
}

// The starting button depends on what a quick Enter would cost: Cancel where saving would replace
// a file on disk, and the first button where the file is gone and nothing can be overwritten.
TEST(ModalSurface, AnOutsideChangesQuestionStartsOnTheButtonThatKeepsBothVersions)
{
    struct Row {
        ExternalChangeModal change;
        std::size_t start; // the button Enter answers at once
    };
    const Row rows[] = {
        { { 1, "/a.txt", true, false }, external_change_cancel }, // "changed … Save?" would overwrite theirs
        { { 1, "/a.txt", true, true }, external_change_cancel },  // "… already exists. Replace it?"
        { { 1, "/a.txt", false, false }, 0 },                     // "removed … Recreate it?" loses nothing
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        ModalSurface surface;
        // Left over from an earlier dialog, so open has to set the starting button itself in both
        // directions.
        surface.selection = 1;
        surface.open(rows[i].change);
        EXPECT_EQ(surface.selection, rows[i].start) << "row " << i;
        EXPECT_EQ(handle_modal_key(surface, { ModalKey::Enter }, {}).kind, KeyOutcome::Kind::Accept) << "row " << i;
        // Enter leaves the selection as it is, because the caller reads the chosen button from it
        // after Accept.
        EXPECT_EQ(surface.selection, rows[i].start) << "row " << i;
        // "Yes" is one move away, as the buttons wrap.
        handle_modal_key(surface, { ModalKey::Tab }, {});
        // There are three buttons, so a start on 2 wraps to 0, and a start on 0 goes to 1.
        EXPECT_EQ(surface.selection, (rows[i].start + 1) % 3) << "row " << i;
    }
}
