// The window object: one per file-manager window, the root view's content inside a Root.
// It is small on purpose: it composes the records that the subsystem folders own (the
// pane model and session bookkeeping of app/state, the notice board of app/notices, the
// running file operation of app/operations, the hosts of app/hosts, the app-event
// channel and the timed tasks here) and keeps the operations that tie them to the
// window under their own names. app/README.md lists which folder owns which record.
//
// Every window module includes this header, so it names each record by a forward
// declaration and holds it in a box (held.hpp): a module that reads a record includes the
// record's own header, or `window_records.hpp` for all of the core's; a shared record is a
// `SharedRecord` (shared_record.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/window/core/held.hpp"
#include "gui/forward.hpp"

namespace tl {
template <class T, class E> class expected;
}

namespace base {
class Error;
struct Instant;
template <typename T> class Sender;
}

namespace gui {
using base::Instant;
class ScrollHandle;
}

namespace app::settings {
enum class Presentation;
}

namespace app::state {
template <typename T> class SharedCell;
class ProfileWorkspace;
using WorkspaceHandle = SharedCell<ProfileWorkspace>;
struct WindowSession;
struct PaneTab;
struct PageGeometry;
class PaneModel;
class SessionBookkeeping;
}

namespace app::chrome {
struct ContentBounds;
struct PaneWidths;
struct TabStripState;
}

namespace app::panels {
struct FolderView;
struct LocationList;
class PanelLocation;
class ListingCache;
struct TypeToFind;
}

namespace app::panel_view {
struct EntryPress;
class EntryRows;
}

namespace app::notices {
struct Notice;
class NoticeBoard;
}

namespace app::operations {
struct RunningOperation;
class FolderReloads;
class FileDecorations;
}

namespace app::hosts {
class HostConnections;
}

namespace app::settings_page {
class SettingsHost;
class SettingsPageView;
}

namespace app::window {

// The rooms' records, made and dropped by the room that defines each (held.hpp).
struct TabDropHover;
struct FolderWatches;
struct ListingFilters;
struct CommandLine;
struct WindowQuickView;
struct ResultsTabs;
struct ResourceMenus;
struct WindowEditors;
struct EditorColouring;
struct WindowHover;
struct WindowLinkedEditing;
struct WindowSelectionChain;
struct WindowSignature;
struct WindowSymbols;
struct QuickActions;
struct WindowTextDocuments;
struct FolderSizes;
struct UnlockQuestion;
struct WindowGit;
struct HostBridgeSinks;
struct ReviewWindow;
struct TimelineWindow;
struct SourceControlTabs;
struct GitComparisonTabs;
struct WindowLanguage;
struct TerminalWindow;
struct WindowViewers;
struct ProcessesPanels;
struct WindowWebviews;
struct OutputWindow;
struct WindowStatusItems;
struct WindowExtensions;
struct InstalledExtensions;
struct MarketplaceWindow;
struct WindowExtensionUpdates;
struct WindowDesktopUpdates;
struct NodeRuntimesWindow;
struct ViewTitleMenu;
OSTREL_ROOM_RECORD(TabDropHover);
OSTREL_ROOM_RECORD(FolderWatches);
OSTREL_ROOM_RECORD(ListingFilters);
OSTREL_ROOM_RECORD(CommandLine);
OSTREL_ROOM_RECORD(WindowQuickView);
OSTREL_ROOM_RECORD(ResultsTabs);
OSTREL_ROOM_RECORD(ResourceMenus);
OSTREL_ROOM_RECORD(WindowEditors);
OSTREL_ROOM_RECORD(EditorColouring);
OSTREL_ROOM_RECORD(WindowHover);
OSTREL_ROOM_RECORD(WindowLinkedEditing);
OSTREL_ROOM_RECORD(WindowSelectionChain);
OSTREL_ROOM_RECORD(WindowSignature);
OSTREL_ROOM_RECORD(WindowSymbols);
OSTREL_ROOM_RECORD(QuickActions);
OSTREL_ROOM_RECORD(WindowTextDocuments);
OSTREL_ROOM_RECORD(FolderSizes);
OSTREL_ROOM_RECORD(UnlockQuestion);
OSTREL_ROOM_RECORD(WindowGit);
OSTREL_ROOM_RECORD(HostBridgeSinks);
OSTREL_ROOM_RECORD(ReviewWindow);
OSTREL_ROOM_RECORD(TimelineWindow);
OSTREL_ROOM_RECORD(SourceControlTabs);
OSTREL_ROOM_RECORD(GitComparisonTabs);
OSTREL_ROOM_RECORD(WindowLanguage);
OSTREL_ROOM_RECORD(TerminalWindow);
OSTREL_ROOM_RECORD(WindowViewers);
OSTREL_ROOM_RECORD(ProcessesPanels);
OSTREL_ROOM_RECORD(WindowWebviews);
OSTREL_ROOM_RECORD(OutputWindow);
OSTREL_ROOM_RECORD(WindowStatusItems);
OSTREL_ROOM_RECORD(WindowExtensions);
OSTREL_ROOM_RECORD(InstalledExtensions);
OSTREL_ROOM_RECORD(MarketplaceWindow);
OSTREL_ROOM_RECORD(WindowExtensionUpdates);
OSTREL_ROOM_RECORD(WindowDesktopUpdates);
OSTREL_ROOM_RECORD(NodeRuntimesWindow);
OSTREL_ROOM_RECORD(ViewTitleMenu);

// Whether a listing's failure is shown as a notice (the user asked for it) or in the pane alone.
enum class ListingErrors : unsigned char { Report, Quiet };

// The core's own records (window_records.hpp and the headers it names).
struct AppEvent;
struct AppEvents;
class RedrawDeadline;
struct WindowCommands;
struct ModalWindow;
struct AppearancePickerWindow;
struct WindowFileIcons;
struct ToolbarWindow;
struct TrustedUsage;
class PaneView;
class WindowPartView;
struct WindowSettings;
struct KeystrokeDisplay;
struct PaneSlot;
struct ColumnsGlide;
struct FrameWakeFlag;
struct VSCodeExtensions;
using OptionalOperation = std::optional<operations::RunningOperation>;
using PaneSlots = std::array<PaneSlot, 2>;
using TabStrips = std::array<chrome::TabStripState, 2>;
using StripScrolls = std::array<gui::ScrollHandle, 2>;
using StripResumes = std::array<std::optional<gui::Task<void>>, 2>;
using EntryRowsPair = std::array<panel_view::EntryRows, 2>;
struct SettingsPages;
using PaneViews = std::array<std::optional<gui::Entity<PaneView>>, 2>;
using OptionalPartView = std::optional<gui::Entity<WindowPartView>>;
using OptionalSubscription = std::optional<gui::Subscription>;
using Subscriptions = std::vector<gui::Subscription>;
using ColumnsGlides = std::array<ColumnsGlide, 2>;
OSTREL_HELD_RECORD(state::WorkspaceHandle);
OSTREL_HELD_RECORD(state::PaneModel);
OSTREL_HELD_RECORD(state::SessionBookkeeping);
OSTREL_HELD_RECORD(RedrawDeadline);
OSTREL_HELD_RECORD(notices::NoticeBoard);
OSTREL_HELD_RECORD(OptionalOperation);
OSTREL_HELD_RECORD(operations::FolderReloads);
OSTREL_HELD_RECORD(AppEvents);
OSTREL_HELD_RECORD(WindowSettings);
OSTREL_HELD_RECORD(hosts::HostConnections);
OSTREL_HELD_RECORD(KeystrokeDisplay);
OSTREL_HELD_RECORD(WindowCommands);
OSTREL_HELD_RECORD(PaneSlots);
OSTREL_HELD_RECORD(panels::ListingCache);
OSTREL_HELD_RECORD(TrustedUsage);
OSTREL_HELD_RECORD(panels::TypeToFind);
OSTREL_HELD_RECORD(chrome::ContentBounds);
OSTREL_HELD_RECORD(TabStrips);
OSTREL_HELD_RECORD(StripScrolls);
OSTREL_HELD_RECORD(StripResumes);
OSTREL_HELD_RECORD(EntryRowsPair);
OSTREL_HELD_RECORD(ModalWindow);
OSTREL_HELD_RECORD(AppearancePickerWindow);
OSTREL_HELD_RECORD(WindowFileIcons);
OSTREL_HELD_RECORD(ToolbarWindow);
OSTREL_HELD_RECORD(operations::FileDecorations);
OSTREL_HELD_RECORD(SettingsPages);
OSTREL_HELD_RECORD(PaneViews);
OSTREL_HELD_RECORD(OptionalPartView);
OSTREL_HELD_RECORD(OptionalSubscription);
OSTREL_HELD_RECORD(Subscriptions);
OSTREL_HELD_RECORD(ColumnsGlides);
OSTREL_HELD_RECORD(FrameWakeFlag);
OSTREL_HELD_RECORD(SharedRecord<VSCodeExtensions>);
OSTREL_HELD_RECORD(SharedRecord<settings_page::SettingsHost>);
OSTREL_HELD_RECORD(SharedRecord<bool>);


inline constexpr std::string_view close_failed_title = "Could not preserve window session";
inline constexpr std::string_view cancelling_before_close = "Cancelling the operation before closing…";
inline constexpr std::string_view quit_refused_while_busy = "Finish or cancel pending operations before quitting Ostrel.";
inline constexpr std::string_view quit_title = "Quit Ostrel";
inline constexpr std::string_view quit_question = "Discard unsaved changes that cannot be restored across all windows?";
inline constexpr std::string_view quit_save_failed_title = "Could not preserve window sessions";
inline constexpr std::string_view settings_problem_title = "Invalid settings.json";
inline constexpr std::string_view desktop_open_failed_title = "Could Not Open File";

class Ostrel {
public:
    Ostrel(state::WorkspaceHandle workspace, const state::WindowSession& session, gui::Window& window,
           gui::Context<Ostrel>& cx);

    gui::AnyElement render(gui::Window& window, gui::Context<Ostrel>& cx);
    // What the views of the window's parts show (`PaneView`, `WindowPartView`).
    gui::AnyElement render_pane(std::size_t pane, gui::Window& window, gui::Context<Ostrel>& cx);
    gui::AnyElement render_bottom_bar(gui::Window& window, gui::Context<Ostrel>& cx);
    gui::AnyElement render_operation_dialog(gui::Window& window, gui::Context<Ostrel>& cx);
    std::optional<gui::AnyElement> render_blocking_dialog(gui::Window& window, gui::Context<Ostrel>& cx);
    // The error dialog's OK: drops the oldest notice and gives the keys back to the pane.
    void dismiss_oldest_notice(gui::Context<Ostrel>& cx);
    // Redraws one pane alone (and the toolbar, which follows the active pane), for a change
    // that nothing else in the window shows (a cursor step, a mark, a wheel scroll);
    // anything else notifies the window object.
    void redraw_pane(std::size_t pane, gui::Context<Ostrel>& cx);
    // Redraws the running operation's dialog alone (a progress report).
    void redraw_operation_dialog(gui::Context<Ostrel>& cx);

    // ---- session ----
    state::WindowSession session_snapshot() const;
    tl::expected<void, base::Error> save_window_session();
    // A failure goes to standard error only.
    void save_window_session_logged();
    // Reads the window's bounds and maximized state; marks the session dirty.
    void read_placement(gui::Window& window, gui::Instant now);

    // ---- settings ----
    // Brings the window's copy up to the profile's revision; true when it applied one.
    bool apply_settings(gui::Window& window);
    // The settings pages are views of their own: they redraw from the window's values only when told.
    void redraw_settings_pages(gui::App& app);

    // ---- notices ----
    void push_notice(notices::Notice notice, std::string_view log_text);
    void show_error(std::string title, const base::Error& error);
    // What a status line would say (a reply for an older text, an edit refused, a file too
    // large to open): a card in the notification list that holds neither keys nor the window.
    void show_error_card(std::string title, const base::Error& error);
    void show_error_string(std::string message);
    // Hands queued notices to the window's notification list.
    bool show_queued_notices(gui::Window& window, gui::Context<Ostrel>& cx);

    // ---- closing ----
    // The close request: granted once the session is saved; otherwise refused while the
    // close path runs (it removes the window itself).
    bool on_close_request(gui::Window& window, gui::Context<Ostrel>& cx);
    void confirm_window_close(gui::Window& window, gui::Context<Ostrel>& cx);
    void close_window_session(gui::Window& window, gui::Context<Ostrel>& cx);
    // Quits the program: refused while any window runs an operation; asks first when a
    // window holds changes that cannot be restored (unless `discard`); otherwise saves the
    // session of this window and then of every other one, and quits only when all saved.
    void quit(gui::Window& window, gui::Context<Ostrel>& cx, bool discard);
    // A background job runs, or a modal that stands for one shows.
    bool has_pending_operations() const;
    // Unsaved changes that the next start cannot give back: any that no draft can hold, and
    // all of them with hot exit "off".
    bool has_unrestorable_changes(const gui::App& app) const;

    // ---- timed tasks ----
    void show_keystroke(std::string text, gui::Window& window, gui::Context<Ostrel>& cx);
    void pane_tab_bar_hover(std::size_t pane, bool hovered, gui::Window& window, gui::Context<Ostrel>& cx);

    // ---- panes, tabs and folder tabs ----
    // The pane's effective presentation.
    settings::Presentation pane_presentation(std::size_t pane) const;
    state::PageGeometry pane_page_geometry(std::size_t pane) const;
    chrome::PaneWidths pane_widths() const;
    // The current column of the active tab when that tab is a folder tab.
    panels::FolderView* pane_folder_view(std::size_t pane);
    panels::LocationList* pane_location_list(std::size_t pane);
    void activate_pane(std::size_t pane, gui::Context<Ostrel>& cx);
    void select_tab(std::size_t pane, std::size_t index, gui::Context<Ostrel>& cx);
    void close_tab_now(std::size_t pane, std::uint64_t tab_id, gui::Context<Ostrel>& cx);
    // Moves (or with `duplicate`, copies into the other pane) the tab with this id; a tab
    // dropped within its own pane moves unless `within` says a copy is wanted there too.
    enum class DropWithinPane { Moves, Duplicates };
    void move_tab(std::uint64_t tab_id, std::size_t pane, std::size_t index, bool duplicate, gui::Context<Ostrel>& cx,
                  DropWithinPane within = DropWithinPane::Moves);
    // A copy of the tab inserted at `index` of `pane` (its own pane too) and selected.
    void duplicate_tab(std::uint64_t tab_id, std::size_t pane, std::size_t index, gui::Context<Ostrel>& cx);
    void open_folder_tab(std::size_t pane, panels::PanelLocation location, gui::Context<Ostrel>& cx);
    // Navigates the pane's active folder tab (or opens one) to `location`.
    void navigate_folder(std::size_t pane, panels::PanelLocation location, gui::Context<Ostrel>& cx);
    void set_pane_presentation(std::size_t pane, settings::Presentation presentation, gui::Context<Ostrel>& cx);
    // In the Columns presentation, the folder under the current column's cursor becomes the
    // next column (listed when it is new); the strip glides to show it.
    void refresh_columns(std::size_t pane, gui::Context<Ostrel>& cx);
    // Opens the entry under the pane's cursor: folders and the parent entry navigate.
    void activate_entry(std::size_t pane, gui::Context<Ostrel>& cx);
    // Lists the view's folder on a background job; the result lands only while the view
    // still has the generation this load gave it. A failure shows a notice only for a
    // listing the user asked for (`ListingErrors::Report`); one the program started after
    // something changed (a watch, a save, a finished operation) says it in the pane alone.
    void load_folder_view(std::uint64_t view_id, gui::Context<Ostrel>& cx, ListingErrors errors = ListingErrors::Report);
    void refresh_all_listings(gui::Context<Ostrel>& cx, ListingErrors errors = ListingErrors::Quiet);
    // Lists again every view of the folder tab with this id (or the folder view with it).
    void reload_folder_tab(std::uint64_t id, gui::Context<Ostrel>& cx);
    // Mouse input of the file panels.
    void click_folder_entry(const panel_view::EntryPress& press, gui::Context<Ostrel>& cx);
    void scroll_folder_entries(std::size_t pane, std::size_t column, float delta_y, gui::Context<Ostrel>& cx);
    // A splitter drag to window x `pointer_x`.
    void drag_splitter(float pointer_x, gui::Window& window, gui::Context<Ostrel>& cx);

    // ---- what the panes room answers (pane_hooks.hpp) ----
    // The panes room's own members behind `render`, `render_pane`, `render_bottom_bar`,
    // `render_operation_dialog`, `pane_page_geometry`, `close_tab_now`, `duplicate_tab`,
    // `activate_entry` and `load_folder_view`, which reach them through the panes' hooks.
    gui::AnyElement panes_render(gui::Window& window, gui::Context<Ostrel>& cx);
    gui::AnyElement panes_render_pane(std::size_t pane, gui::Window& window, gui::Context<Ostrel>& cx);
    gui::AnyElement panes_render_bottom_bar(gui::Window& window, gui::Context<Ostrel>& cx);
    gui::AnyElement panes_render_operation_dialog(gui::Window& window, gui::Context<Ostrel>& cx);
    state::PageGeometry panes_page_geometry(std::size_t pane) const;
    void panes_close_tab_now(std::size_t pane, std::uint64_t tab_id, gui::Context<Ostrel>& cx);
    void panes_duplicate_tab(std::uint64_t tab_id, std::size_t pane, std::size_t index, gui::Context<Ostrel>& cx);
    void panes_activate_entry(std::size_t pane, gui::Context<Ostrel>& cx);
    void panes_load_folder_view(std::uint64_t view_id, gui::Context<Ostrel>& cx, ListingErrors errors);

    // ---- the settings page ----
    // Opens (or brings forward) the settings tab of the folder in view; with a key, the
    // search shows that key.
    void open_settings_page(std::optional<std::string> key, gui::Window& window, gui::Context<Ostrel>& cx);
    std::optional<gui::AnyElement> render_settings_tab(const state::PaneTab& tab);
    // Commits a built-in colour theme ("Could Not Set Color Theme" when settings.json cannot
    // take it) and shows it in every window.
    void set_builtin_color_theme(const std::string& name, gui::Context<Ostrel>& cx);

    // ---- app events ----
    base::Sender<AppEvent> app_event_sender() const;
    void handle_app_event(AppEvent event, gui::Window& window, gui::Context<Ostrel>& cx);

    // The records.
    std::uint64_t window_id { 0 };
    RecordBox<state::WorkspaceHandle> held_workspace;
    state::WorkspaceHandle& workspace { held_workspace.record() };
    RecordBox<state::PaneModel> held_panes;
    state::PaneModel& panes { *held_panes };
    RecordBox<state::SessionBookkeeping> held_session;
    state::SessionBookkeeping& session { *held_session };
    // The frame that runs the session save when its deadline comes.
    RecordBox<RedrawDeadline> held_session_save_redraw;
    RedrawDeadline& session_save_redraw { *held_session_save_redraw };
    RecordBox<notices::NoticeBoard> held_notices;
    notices::NoticeBoard& notices { *held_notices };
    RecordBox<OptionalOperation> held_operation;
    OptionalOperation& operation { held_operation.record() };
    RecordBox<operations::FolderReloads> held_folder_reloads;
    operations::FolderReloads& folder_reloads { *held_folder_reloads };
    RecordBox<AppEvents> held_events;
    AppEvents& events { *held_events };
    RecordBox<WindowSettings> held_settings;
    WindowSettings& settings { *held_settings };
    RecordBox<hosts::HostConnections> held_hosts;
    hosts::HostConnections& hosts { *held_hosts };
    RecordBox<KeystrokeDisplay> held_keystroke;
    KeystrokeDisplay& keystroke { *held_keystroke };
    RecordBox<WindowCommands> held_commands;
    WindowCommands& commands { *held_commands };
    RecordBox<PaneSlots> held_pane_slots;
    PaneSlots& pane_slots { held_pane_slots.record() };
    bool url_prompt_open { false };
    RecordBox<ResourceMenus> held_resource_menus;
    ResourceMenus& resource_menus { *held_resource_menus };
    RecordBox<ViewTitleMenu> held_view_title;
    ViewTitleMenu& view_title { *held_view_title };
    RecordBox<UnlockQuestion> held_unlock_question;
    UnlockQuestion& unlock_question { *held_unlock_question };
    // Recent listings, shared with the views that show them.
    RecordBox<panels::ListingCache> held_listings;
    panels::ListingCache& listings { *held_listings };
    // The folder-size job and the sizes counted.
    RecordBox<FolderSizes> held_folder_sizes;
    FolderSizes& folder_sizes { *held_folder_sizes };
    // The watches of the folders the panes show.
    RecordBox<FolderWatches> held_folder_watches;
    FolderWatches& folder_watches { *held_folder_watches };
    // When the active folder's trusted use was last recorded.
    RecordBox<TrustedUsage> held_trusted_usage;
    TrustedUsage& trusted_usage { *held_trusted_usage };
    // The process list behind the Processes tabs.
    RecordBox<ProcessesPanels> held_processes;
    ProcessesPanels& processes { *held_processes };
    // The Git status of the folders on screen.
    RecordBox<WindowGit> held_git;
    WindowGit& git { *held_git };
    // The language servers of the editors and their documents.
    RecordBox<WindowLanguage> held_language;
    WindowLanguage& language { *held_language };
    // The signature hint of the active editor and its request.
    RecordBox<WindowSignature> held_signature;
    WindowSignature& signature { *held_signature };
    // The pointer's hover popup over the editors of both panes.
    RecordBox<WindowHover> held_hover;
    WindowHover& hover { *held_hover };
    // The ranges linked around each editor's caret and their requests.
    RecordBox<WindowLinkedEditing> held_linked_editing;
    WindowLinkedEditing& linked_editing { *held_linked_editing };
    // The chain of Expand / Shrink Selection and its request.
    RecordBox<WindowSelectionChain> held_selection_chain;
    WindowSelectionChain& selection_chain { *held_selection_chain };
    // The symbol picks, location lists and location commands of the editors.
    RecordBox<WindowSymbols> held_symbols;
    WindowSymbols& symbols { *held_symbols };
    // The semantic colours and inlay hints asked for the active editors.
    RecordBox<EditorColouring> held_colouring;
    EditorColouring& colouring { *held_colouring };
    // The listing tabs' filter bars.
    RecordBox<ListingFilters> held_listing_filters;
    ListingFilters& listing_filters { *held_listing_filters };
    // The characters typed into the panels and listings to find an entry by its name.
    RecordBox<panels::TypeToFind> held_type_to_find;
    panels::TypeToFind& type_to_find { *held_type_to_find };
    // The search results tabs' outcomes and filters.
    RecordBox<ResultsTabs> held_results_tabs;
    ResultsTabs& results_tabs { *held_results_tabs };
    // The Source Control tabs' views and the window's Git busy flag.
    RecordBox<SourceControlTabs> held_source_control;
    SourceControlTabs& source_control { *held_source_control };
    // The Git comparison tabs' records.
    RecordBox<GitComparisonTabs> held_git_comparisons;
    GitComparisonTabs& git_comparisons { *held_git_comparisons };
    // The window's content area as the last frame laid it out.
    RecordBox<chrome::ContentBounds> held_content;
    chrome::ContentBounds& content { *held_content };
    // Columns presentation: the strip offset of each pane in pixels, and its glide to show
    // the current column whenever that changes.
    std::array<float, 2> columns_scroll { 0, 0 };
    using ColumnsGlide = app::window::ColumnsGlide;
    RecordBox<ColumnsGlides> held_columns_glides;
    ColumnsGlides& columns_glides { held_columns_glides.record() };
    // The local folder lies inside none of the trusted folders.
    bool is_restricted(const panels::PanelLocation& location) const;
    // The tab strips: scroll-into-view records, their scroll handles and the 2 s resumes.
    RecordBox<TabStrips> held_tab_strips;
    TabStrips& tab_strips { held_tab_strips.record() };
    RecordBox<StripScrolls> held_strip_scrolls;
    StripScrolls& strip_scrolls { held_strip_scrolls.record() };
    RecordBox<StripResumes> held_strip_resumes;
    StripResumes& strip_resumes { held_strip_resumes.record() };
    // The tab a file drag rests on, brought forward after a second.
    RecordBox<TabDropHover> held_tab_hover;
    TabDropHover& tab_hover { *held_tab_hover };
    // Each pane's entry views, kept so that a cursor step draws only the entries it changed.
    RecordBox<EntryRowsPair> held_entry_rows;
    EntryRowsPair& entry_rows { held_entry_rows.record() };
    // Set while a frame body, started by a channel's wake-up, is already queued.
    RecordBox<FrameWakeFlag> held_wake_queued;
    FrameWakeFlag& wake_queued { *held_wake_queued };
    std::uint64_t frames_run { 0 };
    // The modal surface (palette, prompts, confirmations) and its text field.
    RecordBox<ModalWindow> held_modal;
    ModalWindow& modal { *held_modal };
    // The open appearance picker's rows and its preview job.
    RecordBox<AppearancePickerWindow> held_appearance_picker;
    AppearancePickerWindow& appearance_picker { *held_appearance_picker };
    RecordBox<WindowFileIcons> held_file_icons;
    WindowFileIcons& file_icons { *held_file_icons };
    RecordBox<ToolbarWindow> held_toolbar;
    ToolbarWindow& toolbar { *held_toolbar };
    RecordBox<OutputWindow> held_output;
    OutputWindow& output { *held_output };
    RecordBox<TerminalWindow> held_terminals;
    TerminalWindow& terminals { *held_terminals };
    // The one-line shell input below the panels.
    RecordBox<CommandLine> held_command_line;
    CommandLine& command_line { *held_command_line };
    // What extensions show in the Timeline dialog and the Comments panel, and the sinks those
    // bridges reach the hosts through.
    RecordBox<TimelineWindow> held_timeline;
    TimelineWindow& timeline { *held_timeline };
    RecordBox<ReviewWindow> held_reviews;
    ReviewWindow& reviews { *held_reviews };
    RecordBox<HostBridgeSinks> held_bridge_sinks;
    HostBridgeSinks& bridge_sinks { *held_bridge_sinks };
    RecordBox<WindowViewers> held_viewers;
    WindowViewers& viewers { *held_viewers };
    // The status items the extension hosts placed in the bottom bar.
    RecordBox<WindowStatusItems> held_status_items;
    WindowStatusItems& status_items { *held_status_items };
    // Extensions' file decorations of the panels' entries.
    RecordBox<operations::FileDecorations> held_file_decorations;
    operations::FileDecorations& file_decorations { *held_file_decorations };
    // The texts of the text-document tabs (the details of a process).
    RecordBox<WindowTextDocuments> held_text_documents;
    WindowTextDocuments& text_documents { *held_text_documents };
    // The webview tabs of extension panels and their pages.
    RecordBox<WindowWebviews> held_webviews;
    WindowWebviews& webviews { *held_webviews };
    // What the quick-view tabs were last pointed at.
    RecordBox<WindowQuickView> held_quick_view;
    WindowQuickView& quick_view { *held_quick_view };
    // The program's own script extensions and their host.
    RecordBox<WindowExtensions> held_extensions;
    WindowExtensions& extensions { *held_extensions };
    // The VS Code extensions installed in the profile, one copy each.
    RecordBox<InstalledExtensions> held_installed_extensions;
    InstalledExtensions& installed_extensions { *held_installed_extensions };
    // The Extensions page (F11) and its jobs.
    RecordBox<MarketplaceWindow> held_marketplace;
    MarketplaceWindow& marketplace { *held_marketplace };
    // The extension-update revision this window showed last.
    RecordBox<WindowExtensionUpdates> held_extension_updates;
    WindowExtensionUpdates& extension_updates { *held_extension_updates };
    // The answers of the open "Ostrel Updates" prompt.
    RecordBox<WindowDesktopUpdates> held_desktop_updates;
    WindowDesktopUpdates& desktop_updates { *held_desktop_updates };
    // The VS Code extensions and their command hosts (made on the first frame).
    RecordBox<SharedRecord<VSCodeExtensions>> held_vscode;
    SharedRecord<VSCodeExtensions>& vscode { held_vscode.record() };
    // The Node.js executables found and the "Node.js Runtimes" dialog.
    RecordBox<NodeRuntimesWindow> held_node_runtimes;
    NodeRuntimesWindow& node_runtimes { *held_node_runtimes };
    // The active editor's code-action light bulb.
    RecordBox<QuickActions> held_quick_actions;
    QuickActions& quick_actions { *held_quick_actions };
    // The views of the settings tabs, by tab id, and the window's side of them.
    RecordBox<SettingsPages> held_settings_pages;
    SettingsPages& settings_pages { *held_settings_pages };
    RecordBox<SharedRecord<settings_page::SettingsHost>> held_settings_host;
    SharedRecord<settings_page::SettingsHost>& settings_host { held_settings_host.record() };
    // The open documents of the editor tabs.
    RecordBox<WindowEditors> held_editors;
    WindowEditors& editors { *held_editors };
    // Set when a tab closes: the element that held the keys may have gone with it, so the
    // next frame gives them to the active pane (or the editor it shows).
    bool keys_to_active_pane { false };
    // Rows and columns of each pane's page at the last frame: when a resize or the splitter
    // changes them, the cursor is kept on the page.
    std::array<std::array<std::size_t, 2>, 2> page_shapes {};
    // The views of the two panes and of the bottom bar (made by the first frame).
    RecordBox<PaneViews> held_pane_views;
    PaneViews& pane_views { held_pane_views.record() };
    RecordBox<OptionalPartView> held_toolbar_view;
    OptionalPartView& toolbar_view { held_toolbar_view.record() };
    RecordBox<OptionalPartView> held_bottom_bar_view;
    OptionalPartView& bottom_bar_view { held_bottom_bar_view.record() };
    RecordBox<OptionalPartView> held_operation_view;
    OptionalPartView& operation_view { held_operation_view.record() };
    // Set when the window object itself is notified (its state changed), as opposed to it
    // rendering again only because a view inside it did or its hover changed.
    RecordBox<SharedRecord<bool>> held_notified_since_render;
    SharedRecord<bool>& notified_since_render { held_notified_since_render.record() };
    RecordBox<OptionalSubscription> held_notified_watch;
    OptionalSubscription& notified_watch { held_notified_watch.record() };

private:
    RecordBox<Subscriptions> held_subscriptions;
    Subscriptions& m_subscriptions { held_subscriptions.record() };
};

// The process-wide id of the window that was active last (written by active windows' frames).
std::uint64_t last_active_window_id();
void set_last_active_window_id(std::uint64_t id);

} // namespace app::window
