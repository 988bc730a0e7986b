// The Create Archive form in the window (see menu_window.hpp).
#include <thread>

#include "app/archives/create_form.hpp"
#include "app/archives/opened.hpp"
#include "app/archives/write.hpp"
#include "app/commands/file_commands.hpp"
#include "app/prompts/path_input.hpp"
#include "app/window/core/frame.hpp"
#include "app/window/core/menus.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/notices/notices.hpp"
#include "app/operations/operation_results.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/modal.hpp"
#include "base/utf8.hpp"
#include "gui/window.hpp"
#include "ui-components/input/input.hpp"

namespace app::window {

namespace {

// Heads each notice the form raises and prefixes its log line, as in "Create Archive: Wait for the
// current operation to finish".
constexpr const char* form_title = "Create Archive";

// Backends without a create descriptor are left out, so what this returns can have its descriptor
// dereferenced unchecked. The table's order is kept, and the first entry is the one a new form
// starts with.
std::vector<const archive_api::ArchiveBackend*> creating_backends()
{
    std::vector<const archive_api::ArchiveBackend*> out;
    for (const auto* backend : archives::backend_table())
        if (backend->create_descriptor())
            out.push_back(backend);
    return out;
}

// The result points into the modal surface's own state, so writing through it edits the open form,
// and it must not be used once that state changes. Null when no surface is open or the open one is
// another dialog.
dialogs::CreateArchiveModal* open_form(Ostrel& ostrel)
{
    auto& state = ostrel.modal.surface.state;
    return state ? std::get_if<dialogs::CreateArchiveModal>(&*state) : nullptr;
}

// The form stores just the backend's id, so it is looked up again on each use. Null for an unknown
// id or a backend that cannot create archives; a non-null result has a create descriptor.
const archive_api::ArchiveBackend* form_backend(const dialogs::CreateArchiveModal& form)
{
    const auto* backend = archives::backend_for_id(form.backend);
    return backend && backend->create_descriptor() ? backend : nullptr;
}

// The form's options for a backend, each at its default value. A secret option (a
// password) starts empty and is never drawn as text.
void set_backend(dialogs::CreateArchiveModal& form, const archive_api::ArchiveBackend& backend)
{
    // The backend must have a create descriptor; callers check that before they come here.
    const auto& create = *backend.create_descriptor();
    form.backend = backend.read_descriptor().id;
    // `options` and `values` run in parallel: both are emptied here and get one entry per option
    // below, so one index serves both.
    form.options.clear();
    form.values.clear();
    for (const auto& option : create.options) {
        dialogs::ArchiveOption shown;
        shown.id = option.key;
        shown.label = option.label;
        bool secret = option.kind == archive_api::ArchiveCreateOption::Kind::Secret;
        // Every option that is not a secret becomes a choice, so in a form built here the text
        // options are exactly the secret ones.
        shown.kind = secret ? dialogs::ArchiveOption::Kind::Text : dialogs::ArchiveOption::Kind::Choice;
        shown.secret = secret;
        for (const auto& choice : option.choices)
            shown.values.push_back({ choice.value, choice.label });
        form.options.push_back(std::move(shown));
        // A secret's entry stays empty but is still pushed, which keeps the indices aligned. The
        // typed text lives in the input field until the form is accepted.
        form.values.push_back(secret ? std::string() : option.default_value);
    }
}

void notice(Ostrel& ostrel, std::string message)
{
    // Built before `message` is moved into the notice.
    std::string log = std::string(form_title) + ": " + message;
    ostrel.push_notice(notices::Notice { form_title, std::move(message) }, log);
}

using TextInput = ui_base::input::state::TextInputState;

// A password field is emptied before it goes, so its text does not outlive the form.
void clear_archive_inputs(Ostrel& ostrel, gui::Window& window, gui::App& app)
{
    auto& inputs = ostrel.modal.menus.archive_inputs;
    for (auto& input : inputs)
        if (input && input->read(app).masked())
            input->update(app, [&](TextInput& s, auto& c) { s.set_value("", window, c); });
    // Plain fields and the empty slots of choices need no emptying of their own and just go with
    // the list.
    inputs.clear();
}

// One live field per text option of the open form, holding its start value; a password's
// field is masked and starts empty.
void build_archive_inputs(Ostrel& ostrel, const dialogs::CreateArchiveModal& form, gui::Window& window,
                          gui::Context<Ostrel>& cx)
{
    // Fields of an earlier backend go first, so the slots below count from index 0 again.
    clear_archive_inputs(ostrel, window, cx.app());
    auto& inputs = ostrel.modal.menus.archive_inputs;
    for (std::size_t i = 0; i < form.options.size(); ++i) {
        if (form.options[i].kind != dialogs::ArchiveOption::Kind::Text) {
            // A choice gets an empty slot, so that a field's index equals its option's index: a
            // choice followed by a password gives [none, field], and option 1 finds its field at
            // 1.
            inputs.emplace_back();
            continue;
        }
        bool secret = form.options[i].secret;
        std::string start = i < form.values.size() && !secret ? form.values[i] : std::string();
        auto input = cx.app().new_entity<TextInput>([&](auto& c) { return TextInput(window, c); });
        input.update(cx.app(), [&](TextInput& s, auto& c) {
            s.set_masked(secret, c);
            s.set_value(start, window, c);
        });
        inputs.emplace_back(std::move(input));
    }
}

// Empty when the active pane has no folder view or its location has no local path; callers then
// work without a folder.
std::filesystem::path pane_folder(Ostrel& ostrel)
{
    const panels::FolderView* view = ostrel.pane_folder_view(ostrel.panes.layout.active_pane);
    auto local = view ? view->location.local_path() : std::nullopt;
    return local.value_or(std::filesystem::path());
}

} // namespace

// Does nothing unless the active pane has a folder view, some backend can create archives and at
// least one entry is marked or current.
void open_create_archive(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    const panels::FolderView* view = ostrel.pane_folder_view(ostrel.panes.layout.active_pane);
    auto backends = creating_backends();
    if (!view || backends.empty())
        return;
    auto entries = commands::collect_entries(*view, commands::WhichEntries::MarkedOrCurrent);
    if (entries.empty())
        return;
    dialogs::CreateArchiveModal form;
    form.selected = entries.size();
    set_backend(form, *backends.front());
    std::vector<panels::PanelLocation> items;
    // The locations are fixed here and packed on accept, so a selection changed in the meantime
    // does not alter what goes into the archive.
    for (const auto& entry : entries)
        items.push_back(entry.location);
    std::string base = commands::archive_base_name(entries, view->location.file_name().value_or(""));
    // Read after `set_backend`, because the extension is chosen from the option values that call
    // filled in.
    std::string extension = archives::selected_extension(*backends.front()->create_descriptor(), form.values);
    std::filesystem::path folder = pane_folder(ostrel);
    std::string file = base + "." + extension;
    // With folder "/home/u", base "docs" and extension "zip" the text is "/home/u/docs.zip", 16
    // bytes, of which the file name is 8. The selection starts at 16 - 8 = 8 and ends at 12.
    // Counting from the end keeps this right when the lossy conversion changes the folder's
    // length.
    std::string output = folder.empty() ? file : base::utf8::lossy((folder / file).native());
    // The base name is selected, so typing replaces it and keeps the folder and extension.
    std::size_t base_start = output.size() - file.size();
    // Passed without a move, since `build_archive_inputs` still reads `form` below.
    ostrel.modal.surface.open(form);
    ostrel.modal.menus.archive_items = std::move(items);
    build_archive_inputs(ostrel, form, window, cx);
    // Has to come before the selection is set, which dereferences `modal.input` without a check.
    open_modal_input(ostrel, window, cx, std::move(output));
    ostrel.modal.input->update(cx.app(), [&](TextInput& s, auto& c) {
        s.select_range(::text::ByteCount(base_start), ::text::ByteCount(base_start + base.size()), c);
    });
    cx.notify();
}

void fill_archive_inputs(Ostrel& ostrel, dialogs::SurfaceViewData& data, gui::Window& window, gui::App& app)
{
    if (!open_form(ostrel) || ostrel.modal.menus.archive_inputs.empty())
        return;
    // The callback holds its own copy of the field list but refers to `window` and `app`, so it
    // must run while both are alive. A choice's slot or an index past the end gives an empty
    // element.
    data.option_input = [inputs = ostrel.modal.menus.archive_inputs, &window, &app](
                            std::size_t option, std::string_view placeholder, bool) {
        if (option >= inputs.size() || !inputs[option])
            return gui::AnyElement();
        return ui_components::input::Input(*inputs[option])
            .id(gui::ElementId("archive-option-input", static_cast<std::int64_t>(option)))
            .placeholder(std::string(placeholder))
            .render(window, app);
    };
}

// Cleans up after a form that closed without being accepted, passwords included. True only when
// fields were left over and have now been dropped; while the form is open they stay.
bool drop_archive_inputs(Ostrel& ostrel, gui::Window& window, gui::App& app)
{
    if (ostrel.modal.menus.archive_inputs.empty() || open_form(ostrel))
        return false;
    clear_archive_inputs(ostrel, window, app);
    return true;
}

// Handles come in option order with choices skipped, so a position in this list is not an option
// index.
std::vector<gui::FocusHandle> archive_field_handles(Ostrel& ostrel, gui::App& app)
{
    std::vector<gui::FocusHandle> handles;
    if (!open_form(ostrel))
        return handles;
    for (const auto& input : ostrel.modal.menus.archive_inputs)
        if (input)
            handles.push_back(input->read(app).focus_handle());
    return handles;
}

void fill_archive_view_data(Ostrel& ostrel, dialogs::SurfaceViewData& data)
{
    if (!open_form(ostrel))
        return;
    // Emptied first, so filling the same data twice does not list a backend twice.
    data.archive_backends.clear();
    for (const auto* backend : creating_backends())
        data.archive_backends.push_back({ backend->read_descriptor().id, backend->create_descriptor()->display });
}

// True means the action was consumed, even if it changed nothing. False leaves it to the caller:
// no form is open, its backend cannot be used, or the action is of another kind.
bool archive_surface_action(Ostrel& ostrel, const dialogs::SurfaceAction& action, gui::Window& window,
                            gui::Context<Ostrel>& cx)
{
    dialogs::CreateArchiveModal* form = open_form(ostrel);
    if (!form)
        return false;
    const archive_api::ArchiveBackend* backend = form_backend(*form);
    if (!backend)
        return false;
    // Taken before the action changes the backend or a value, so that it can be compared with the
    // extension afterwards.
    std::string before = archives::selected_extension(*backend->create_descriptor(), form->values);
    if (const auto* choose = std::get_if<dialogs::action::ChooseBackend>(&action)) {
        const auto* next = archives::backend_for_id(choose->id);
        // Choosing the current backend stops here too; going on would reset its options to their
        // defaults and empty a typed password.
        if (!next || !next->create_descriptor() || choose->id == form->backend)
            return true;
        set_backend(*form, *next);
        build_archive_inputs(ostrel, *form, window, cx);
        // The extension below must come from the new backend's descriptor, as `form->values` now
        // holds that backend's options.
        backend = next;
    } else if (const auto* set = std::get_if<dialogs::action::SetArchiveOption>(&action)) {
        // Text options are refused because their text is held by the input fields, not by
        // `values`.
        if (set->option >= form->values.size() || form->options[set->option].kind != dialogs::ArchiveOption::Kind::Choice)
            return true;
        form->values[set->option] = set->value;
    } else if (std::holds_alternative<dialogs::action::Accept>(action)) {
        // Accepting may dismiss the surface that `form` points into, so nothing after this call
        // touches it.
        accept_create_archive(ostrel, window, cx);
        return true;
    } else {
        return false;
    }
    std::string after = archives::selected_extension(*backend->create_descriptor(), form->values);
    if (after != before) {
        std::string switched = archives::switch_extension(ostrel.modal.surface.input_text, before, after);
        // Only the extension changes: a selection before it (the base name the dialog opened
        // with selected) stays, so typing still replaces the name.
        std::optional<::text::ByteRange> kept;
        // If the text becomes "/home/u/docs.tar.gz" (19 bytes) with "tar.gz" (6) as the new
        // extension, the first 13 bytes count as unchanged. A selection of 8 to 12 ends within
        // them and is kept; one reaching into the extension is not.
        std::size_t unchanged = switched.size() >= after.size() ? switched.size() - after.size() : 0;
        if (ostrel.modal.input) {
            auto range = ostrel.modal.input->read(cx.app()).selections().primary().range();
            if (range.end.value <= unchanged)
                kept = range;
        }
        // The selection was read above because this replaces the text it belongs to; it is put
        // back afterwards.
        set_modal_input(ostrel, window, cx, std::move(switched));
        if (kept && ostrel.modal.input)
            ostrel.modal.input->update(cx.app(), [&](TextInput& s, auto& c) { s.select_range(kept->start, kept->end, c); });
    }
    cx.notify();
    return true;
}

// Each check that fails returns before the surface is dismissed, so the form stays open with its
// text and the user can correct it.
void accept_create_archive(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    dialogs::CreateArchiveModal* form = open_form(ostrel);
    const archive_api::ArchiveBackend* backend = form ? form_backend(*form) : nullptr;
    if (!backend)
        return;
    // `ostrel.operation` has room for one job, and starting a second would replace the running
    // one.
    if (ostrel.operation) {
        notice(ostrel, "Wait for the current operation to finish");
        return;
    }
    std::string_view typed = prompts::trim_space(ostrel.modal.surface.input_text);
    auto path = prompts::expand_user_path(typed, pane_folder(ostrel), prompts::home_folder());
    if (!path) {
        notice(ostrel, path.error().message());
        return;
    }
    std::string selected = archives::selected_extension(*backend->create_descriptor(), form->values);
    auto destination = archives::archive_destination(typed, *path, backend->read_descriptor().extensions, selected);
    if (!destination) {
        notice(ostrel, destination.error().message());
        return;
    }
    // Everything the job needs is copied out of the form and its fields here, before the dismissal
    // below ends them.
    archives::CreateArchiveRequest request;
    request.sources = ostrel.modal.menus.archive_items;
    request.archive_path = *destination;
    request.backend = backend;
    const auto& inputs = ostrel.modal.menus.archive_inputs;
    // Text comes from the live field, since typing does not update `values`; choices come from
    // `values`. The smaller of the two sizes keeps both lookups in range.
    for (std::size_t i = 0; i < std::min(form->options.size(), form->values.size()); ++i) {
        bool text = form->options[i].kind == dialogs::ArchiveOption::Kind::Text;
        if (text && i < inputs.size() && inputs[i])
            request.options[form->options[i].id] = inputs[i]->read(cx.app()).value();
        else
            request.options[form->options[i].id] = form->values[i];
    }
    // `form` points into this surface and must not be used from here on. The fields are emptied
    // only now that their text is in the request.
    ostrel.modal.surface.dismiss();
    ostrel.modal.menus.archive_items.clear();
    clear_archive_inputs(ostrel, window, cx.app());
    if (auto& focus = ostrel.commands.pane_focus[ostrel.panes.layout.active_pane])
        window.focus(*focus);
    // The job owns its inputs; the window drains its channel as for any file operation.
    auto [sender, receiver] = base::channel<core::OperationEvent>();
    // Set before the worker starts, so even its first event can wake the window.
    receiver.set_wake(frame_waker(window, ostrel.wake_queued));
    // One flag is shared by the job, the operation and the worker's handle, so cancelling through
    // one reaches the others.
    core::CancelFlag cancel = core::new_cancel_flag();
    std::thread worker([request = std::move(request), sender = std::move(sender), cancel]() mutable {
        archives::run_create_archive_operation(std::move(request), std::move(sender), cancel);
    });
    // Filling this slot is what makes a further accept wait.
    ostrel.operation.emplace(std::move(receiver), cancel, core::OperationKind::CreateArchive);
    ostrel.operation->worker = operations::WorkerThread(std::move(worker), cancel);
    cx.notify();
}

} // namespace app::window
