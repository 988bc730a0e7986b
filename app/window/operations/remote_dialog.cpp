// The Remote Connections dialog in the window: the list of saved connections and the form
// of one, its live fields, the keys (arrows and Enter on the list, Tab through the form,
// Enter to save, Alt and a letter for every button and field), and the save that stores the
// secret off the UI thread, writes the settings and opens the connection. Also F3 on a file
// of a connection.
#include <cerrno>
#include <cstdlib>

#include "app/remote/connection_form.hpp"
#include "app/remote/connections.hpp"
#include "app/remote/credentials.hpp"
#include "app/remote/profiles.hpp"
#include "app/settings/profile_mutations.hpp"
#include "app/operations/opening.hpp"
#include "app/window/core/back_in_window.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/core/room_hooks.hpp"
#include "app/window/core/room_parts.hpp"
#include "app/window/core/shared_commands.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/operations/remote.hpp"
#include "app/window/operations/hooks.hpp"
#include "base/fs.hpp"
#include "base/wipe.hpp"
#include "gui/window.hpp"
#include "remote/api/paths.hpp"
#include "ui-components/input/input.hpp"

namespace app::window {

namespace {

using TextInput = ui_base::input::state::TextInputState;
using Profile = settings::remote::Profile;
using Protocol = settings::remote::Protocol;
using remote::FormField;
using Button = dialogs::action::RemoteConnectionButton;

// Position of the secret among the live fields: remote_inputs is indexed by FormField value, so
// this one number serves to mask the field, empty it before the others go and keep its text out of
// the form's plain texts.
constexpr std::size_t secret_field = static_cast<std::size_t>(FormField::Secret);

// Points into the surface's own state, or is null when no dialog or another kind is open. Opening
// or closing the surface replaces that state, so take what is needed from the pointer before
// calling show_list, open_form or open_saved_connection.
dialogs::RemoteConnectionsModal* open_dialog(Ostrel& ostrel)
{
    auto& state = ostrel.modal.surface.state;
    return state ? std::get_if<dialogs::RemoteConnectionsModal>(&*state) : nullptr;
}

const std::vector<Profile>& saved_profiles(const Ostrel& ostrel) { return ostrel.settings.settings.remote_connections; }

std::string location_text(const Profile& profile)
{
    return panels::PanelLocation::provider(remote::connection_location(profile)).to_display_string();
}

// A saved connection keeps the protocol it was saved with; the dialog's own number counts only
// while a new connection is being written.
Protocol protocol_of(const dialogs::RemoteConnectionsModal& dialog)
{
    return dialog.edited ? dialog.edited->protocol : static_cast<Protocol>(dialog.protocol);
}

// The fields on show for this protocol, in Tab order. It can be a subset: remote_inputs holds an
// entry for every form field, shown or not.
std::vector<FormField> form_fields(const dialogs::RemoteConnectionsModal& dialog)
{
    return remote::shown_fields(protocol_of(dialog), dialog.edited.has_value());
}

// Reads as empty when the form has no live fields or the index is past them, so it can be asked
// before the inputs exist.
std::string field_text(Ostrel& ostrel, std::size_t field, gui::App& app)
{
    const auto& inputs = ostrel.modal.remote_inputs;
    return field < inputs.size() && inputs[field] ? inputs[field]->read(app).value() : std::string();
}

// The secret's field is emptied before the fields go, so its text does not outlive the form.
void drop_fields(Ostrel& ostrel, gui::Window& window, gui::App& app)
{
    // On the list there are no inputs, and the bounds check makes this a harmless call there.
    auto& inputs = ostrel.modal.remote_inputs;
    if (secret_field < inputs.size() && inputs[secret_field])
        inputs[secret_field]->update(app, [&](TextInput& s, auto& c) { s.set_value("", window, c); });
    // This releases only the handles held here. The input callback made in fill_remote_dialog_view
    // carries copies of them, so a field can live a little longer, by then without the secret's
    // text.
    inputs.clear();
    ostrel.modal.remote_subscriptions.clear();
}

void focus_field(Ostrel& ostrel, FormField field, gui::Window& window, gui::App& app)
{
    auto& inputs = ostrel.modal.remote_inputs;
    auto at = static_cast<std::size_t>(field);
    if (at < inputs.size() && inputs[at])
        window.focus(inputs[at]->read(app).focus_handle());
}

// Also the way back from the form: a fresh modal value replaces the old one, so the edited profile
// and the choices made in the form are gone, and the highlight returns to the first row.
void show_list(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    drop_fields(ostrel, window, cx.app());
    ostrel.modal.surface.open(dialogs::RemoteConnectionsModal {});
    ostrel.modal.surface.selection = 0;
    // The field that had the focus may just have been dropped, so the focus moves to the window's
    // root.
    if (ostrel.commands.root_focus)
        window.focus(*ostrel.commands.root_focus);
    cx.notify();
}

// The form with each field at its start text: the edited connection's, or empty.
void open_form(Ostrel& ostrel, std::optional<Profile> edited, gui::Window& window, gui::Context<Ostrel>& cx)
{
    // The loop below appends, so old inputs must be gone first; otherwise the new ones would land
    // behind them and an index by FormField would reach the previous form's text.
    drop_fields(ostrel, window, cx.app());
    dialogs::RemoteConnectionsModal dialog;
    dialog.editor_open = true;
    dialog.editing_saved = edited.has_value();
    dialog.protocol = edited ? static_cast<std::uint8_t>(edited->protocol) : 0;
    // The start texts, by FormField value. The secret's entry stays empty even for a saved
    // connection, so a stored secret is not shown and an empty field on saving means that none was
    // typed.
    std::vector<std::string> start(remote::form_field_count);
    if (edited) {
        start[std::size_t(FormField::Name)] = edited->name;
        start[std::size_t(FormField::Endpoint)] = edited->endpoint;
        start[std::size_t(FormField::Share)] = edited->share;
        start[std::size_t(FormField::Region)] = edited->region;
        start[std::size_t(FormField::AwsProfile)] = edited->aws_profile;
        start[std::size_t(FormField::Root)] = edited->root;
        start[std::size_t(FormField::User)] = edited->user;
    }
    // Moved only now, because the protocol number and the start texts above are read from it.
    dialog.edited = std::move(edited);
    auto& inputs = ostrel.modal.remote_inputs;
    // An input is made for hidden fields too. That keeps position and FormField value equal, and
    // lets a new connection change protocol without losing what was typed.
    for (std::size_t i = 0; i < remote::form_field_count; ++i) {
        auto input = cx.app().new_entity<TextInput>([&](auto& c) { return TextInput(window, c); });
        input.update(cx.app(), [&](TextInput& s, auto& c) {
            s.set_masked(i == secret_field, c);
            s.set_value(start[i], window, c);
        });
        // The cleartext warning follows the server text as it is typed.
        if (i == std::size_t(FormField::Endpoint))
            ostrel.modal.remote_subscriptions.push_back(cx.template subscribe<ui_base::input::state::InputEvent>(
                input, [](Ostrel&, const gui::Entity<TextInput>&, const ui_base::input::state::InputEvent& event,
                          gui::Context<Ostrel>& c) {
                    // The redraw is enough: fill_remote_dialog_view reads the server field again
                    // and judges it each time it fills the view.
                    if (event.kind == ui_base::input::state::InputEvent::Kind::Change)
                        c.notify();
                }));
        inputs.emplace_back(std::move(input));
    }
    // Worked out before the dialog is moved into the surface on the next line.
    FormField first = remote::shown_fields(protocol_of(dialog), dialog.edited.has_value()).front();
    ostrel.modal.surface.open(std::move(dialog));
    focus_field(ostrel, first, window, cx.app());
    cx.notify();
}

void notice(Ostrel& ostrel, std::string title, std::string message)
{
    // Joined first, since title and message are moved into the notice.
    std::string log = title + ": " + message;
    ostrel.push_notice(notices::Notice { std::move(title), std::move(message) }, log);
}

// Deletes a secret that is no longer any saved connection's; a failure is only reported.
void forget_secret(Ostrel& ostrel, Profile profile, gui::Context<Ostrel>& cx)
{
    // Read here and handed to the background task by value, so that the task does not reach for
    // the connections itself.
    std::filesystem::path config = remote::connections().config_dir();
    // The task owns its copy of the profile, because the settings and the dialog may have dropped
    // theirs by the time it runs. The weak handle lets the window go meanwhile; an error then has
    // nobody to be shown to and is dropped.
    cx.app().spawn([weak = cx.weak_entity(), profile = std::move(profile), config](gui::AsyncApp& async) -> gui::Task<void> {
            auto work = async.background_spawn([profile, config] { return remote::delete_saved_credential(profile, config); });
            base::Result<void> deleted = co_await work;
            if (deleted)
                co_return;
            (void)async.update([&](gui::App& a) {
                if (auto strong = weak.upgrade())
                    strong->update(a, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                        self.show_error("Could Not Remove Saved Credential", deleted.error());
                        c.notify();
                    });
            });
        }).detach();
    (void)ostrel;
}

// The profile must not be a reference into the dialog's state, which close() ends before the
// location is worked out. The callers pass a copy of their own.
void open_saved_connection(Ostrel& ostrel, const Profile& profile, gui::Window& window, gui::Context<Ostrel>& cx)
{
    drop_fields(ostrel, window, cx.app());
    ostrel.modal.surface.close();
    focus_active_pane(ostrel, window);
    ostrel.navigate_folder(ostrel.panes.layout.active_pane,
                           panels::PanelLocation::provider(remote::connection_location(profile)), cx);
    cx.notify();
}

// After the secret is stored: the settings take the profile (at the end of the list), and
// the connection opens; a failed write leaves no new secret behind.
void finish_save(Ostrel& ostrel, Profile profile, std::optional<Profile> edited, bool secret_typed,
                 base::Result<void> stored, gui::Window& window, gui::Context<Ostrel>& cx)
{
    // The dialog may have been closed while the secret was being stored, hence the check. The flag
    // is cleared before the results are looked at, so after a failure the form can be saved again.
    if (auto* dialog = open_dialog(ostrel))
        dialog->saving = false;
    // No secret stored, no profile written: the settings are untouched and the form keeps its
    // text.
    if (!stored) {
        ostrel.show_error("Could Not Save Connection", stored.error());
        cx.notify();
        return;
    }
    // The borrowed workspace is a temporary that ends with this statement, before apply_settings
    // and the rest run.
    auto written = settings::mutate_profile_settings(ostrel.workspace.borrow_mut()->settings(), settings::unix_now(),
                                                     [&](settings::Settings& s) { settings::save_connection(s, profile); });
    if (!written) {
        ostrel.show_error("Could Not Save Connection", written.error());
        // With nothing typed there is no new secret to take back, and deleting here could hit a
        // credential that the saved connection still uses.
        if (secret_typed)
            forget_secret(ostrel, profile, cx);
        cx.notify();
        return;
    }
    ostrel.apply_settings(window);
    // The earlier secret goes last, and only when a typed one took its place. Had it been deleted
    // before the write, a failed write would leave the saved settings naming a credential that no
    // longer exists.
    if (edited && secret_typed && edited->credential_id)
        forget_secret(ostrel, *edited, cx);
    // If the user closed the dialog during the save, the folder still opens, but whatever is on
    // the surface now and the focus are left alone.
    if (open_dialog(ostrel))
        open_saved_connection(ostrel, profile, window, cx);
    else
        ostrel.navigate_folder(ostrel.panes.layout.active_pane,
                               panels::PanelLocation::provider(remote::connection_location(profile)), cx);
    cx.notify();
}

// Saves in three steps: the form is checked here, the secret is stored on a background thread, and
// finish_save writes the settings back in the window. The Save button and Enter both come here.
void confirm_remote_connection(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    dialogs::RemoteConnectionsModal* dialog = open_dialog(ostrel);
    // The saving flag makes a second Enter or click do nothing while the first save is still
    // running.
    if (!dialog || !dialog->editor_open || dialog->saving)
        return;
    remote::ConnectionForm form;
    form.edited = dialog->edited;
    form.protocol = protocol_of(*dialog);
    form.allow_cleartext = dialog->allow_cleartext;
    // The secret is left out of the form's texts; profile_from_form is told only whether one was
    // typed.
    for (std::size_t i = 0; i < remote::form_field_count; ++i)
        if (i != secret_field)
            form.texts[i] = field_text(ostrel, i, cx.app());
    // Exactly as typed: a space in a password is part of it.
    std::string secret = field_text(ostrel, secret_field, cx.app());
    auto profile = remote::profile_from_form(form, !secret.empty(), saved_profiles(ostrel), remote_api::random_uuid_v4);
    // Nothing has been stored yet at this point, so a refused form needs only its secret copy
    // wiped. The dialog stays open with its text for another try.
    if (!profile) {
        base::wipe(secret);
        notice(ostrel, "Remote Connection", profile.error().message());
        cx.notify();
        return;
    }
    // Until finish_save clears it, this blocks another save, Remove, Back and a change of
    // protocol.
    dialog->saving = true;
    // Must be read before the text is moved out below; afterwards the string no longer tells.
    bool secret_typed = !secret.empty();
    std::filesystem::path config = remote::connections().config_dir();
    // One buffer however the tasks are copied, wiped when the last of them lets it go.
    std::shared_ptr<std::string> held(new std::string(std::move(secret)), [](std::string* text) {
        base::wipe(*text);
        delete text;
    });
    // Moving a short string copies its characters instead of handing over a buffer, so the source
    // is wiped as well.
    base::wipe(secret);
    // The task can outlast both the window and the Ostrel, so it carries a weak handle and the
    // window's id, and takes the rest by value.
    cx.app().spawn([weak = cx.weak_entity(), window_id = window.id(), profile = *profile, edited = form.edited, held,
                    secret_typed, config](gui::AsyncApp& async) mutable -> gui::Task<void> {
            auto work = async.background_spawn([profile, config, held]() {
                // The exchange hands the text to the store call and leaves an empty string in the
                // shared buffer, so the secret can be taken from it once.
                return remote::store_saved_credential(profile, std::exchange(*held, std::string()), config);
            });
            base::Result<void> stored = co_await work;
            back_in_window(async, weak, window_id, [&](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
                finish_save(self, profile, edited, secret_typed, std::move(stored), w, c);
            });
        }).detach();
    cx.notify();
}

// Works from the form alone: the connection must be a saved one, open for editing, with no save
// under way.
void remove_connection(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    dialogs::RemoteConnectionsModal* dialog = open_dialog(ostrel);
    if (!dialog || !dialog->editor_open || dialog->saving || !dialog->edited)
        return;
    // A copy, because show_list replaces the dialog state that holds the original and the profile
    // is still needed after that.
    Profile removed = *dialog->edited;
    auto written = settings::mutate_profile_settings(ostrel.workspace.borrow_mut()->settings(), settings::unix_now(),
                                                     [&](settings::Settings& s) { settings::remove_connection(s, removed); });
    // On a failed write the form stays open and the secret is kept, since the saved connection
    // still needs it.
    if (!written) {
        ostrel.show_error("Could Not Remove Connection", written.error());
        cx.notify();
        return;
    }
    ostrel.apply_settings(window);
    show_list(ostrel, window, cx);
    // Deleted once the settings no longer hold the connection. One saved without a credential has
    // nothing to delete.
    if (removed.credential_id)
        forget_secret(ostrel, removed, cx);
}

// Clicks and Enter on the list both arrive here. Every case checks the state it needs itself or
// leaves that to the function it calls, because an action can come from a view drawn before the
// list or the form changed. Cases that break end in a redraw; those that return leave it to the
// function they called.
void press(Ostrel& ostrel, const Button& button, gui::Window& window, gui::Context<Ostrel>& cx)
{
    dialogs::RemoteConnectionsModal* dialog = open_dialog(ostrel);
    if (!dialog)
        return;
    const auto& saved = saved_profiles(ostrel);
    switch (button.kind) {
    case Button::Kind::Connect:
        // The profile is copied out of the settings list, so it stays whole while the dialog
        // closes and the pane navigates. A row past the end is ignored.
        if (!dialog->editor_open && button.value < saved.size())
            open_saved_connection(ostrel, Profile(saved[button.value]), window, cx);
        return;
    case Button::Kind::Edit:
        if (!dialog->editor_open && button.value < saved.size())
            open_form(ostrel, saved[button.value], window, cx);
        return;
    case Button::Kind::New:
        if (!dialog->editor_open)
            open_form(ostrel, std::nullopt, window, cx);
        return;
    case Button::Kind::Protocol:
        // The protocol can be chosen for a new connection only. Values 0 to 3 pass and 4 is
        // ignored, which matters because protocol_of casts the stored number without a check.
        if (dialog->editor_open && !dialog->edited && !dialog->saving && button.value < 4)
            dialog->protocol = static_cast<std::uint8_t>(button.value);
        break;
    case Button::Kind::AllowCleartext:
        if (dialog->editor_open)
            dialog->allow_cleartext = !dialog->allow_cleartext;
        break;
    case Button::Kind::Save:
        confirm_remote_connection(ostrel, window, cx);
        return;
    case Button::Kind::Remove:
        remove_connection(ostrel, window, cx);
        return;
    case Button::Kind::Back:
        if (!dialog->saving)
            show_list(ostrel, window, cx);
        return;
    case Button::Kind::FocusField:
        // The number needs no check here: focus_field ignores one that has no input.
        if (dialog->editor_open)
            focus_field(ostrel, static_cast<FormField>(button.value), window, cx.app());
        break;
    }
    cx.notify();
}

} // namespace

// Running the command while the form is open goes back to the list and drops what was typed.
void open_remote_connections(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    show_list(ostrel, window, cx);
}

// Fills the dialog's part of the view from the current state. The rows are filled in both modes,
// the fields only while the form is open.
void fill_remote_dialog_view(Ostrel& ostrel, dialogs::SurfaceViewData& data, gui::Window& window, gui::App& app)
{
    dialogs::RemoteConnectionsModal* dialog = open_dialog(ostrel);
    // Cleared before the check, so that rows and fields of a closed dialog do not linger under
    // another one.
    data.remote = {};
    if (!dialog)
        return;
    const auto& saved = saved_profiles(ostrel);
    for (const auto& profile : saved)
        data.remote.rows.push_back(location_text(profile));
    data.remote.highlighted = ostrel.modal.surface.selection;
    if (!dialog->editor_open)
        return;
    Protocol protocol = protocol_of(*dialog);
    // Affects the labels only: a field can be worded differently when a credential is already
    // saved.
    bool has_credential = dialog->edited && dialog->edited->credential_id.has_value();
    for (FormField field : form_fields(*dialog))
        data.remote.fields.push_back({ static_cast<std::uint8_t>(field),
                                       std::string(remote::field_label(field, protocol, has_credential)),
                                       field == FormField::Secret, field == FormField::Endpoint });
    if (dialog->edited)
        data.remote.location_text = location_text(*dialog->edited);
    data.remote.cleartext = remote::is_cleartext_endpoint(field_text(ostrel, std::size_t(FormField::Endpoint), app));
    // The handles are copied into the callback, but window and app are held by reference, so it
    // must be called while both are still valid and not kept for later.
    data.remote.input = [inputs = ostrel.modal.remote_inputs, &window, &app](std::uint8_t field, std::string_view label,
                                                                             bool) {
        // A field without a live input draws as an empty element.
        if (field >= inputs.size() || !inputs[field])
            return gui::AnyElement();
        return ui_components::input::Input(*inputs[field])
            .id(gui::ElementId("remote-field", static_cast<std::int64_t>(field)))
            .placeholder(std::string(label))
            .render(window, app);
    };
}

// Catches the ways of leaving the form that do not pass through this dialog's own functions, which
// drop the fields themselves.
bool drop_remote_dialog_fields(Ostrel& ostrel, gui::Window& window, gui::App& app)
{
    const auto* dialog = open_dialog(ostrel);
    // An open form still needs its fields, and with no inputs there is nothing to drop; either way
    // nothing has changed.
    if (ostrel.modal.remote_inputs.empty() || (dialog && dialog->editor_open))
        return false;
    drop_fields(ostrel, window, app);
    return true;
}

bool remote_dialog_action(Ostrel& ostrel, const dialogs::SurfaceAction& action, gui::Window& window,
                          gui::Context<Ostrel>& cx)
{
    const auto* button = std::get_if<Button>(&action);
    if (!button)
        return false;
    press(ostrel, *button, window, cx);
    return true;
}

// Returning false leaves the key to others. In the form that covers ordinary typing, as only Enter
// and Tab are taken here.
bool remote_dialog_key(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window, gui::Context<Ostrel>& cx)
{
    dialogs::RemoteConnectionsModal* dialog = open_dialog(ostrel);
    const auto& m = keystroke.modifiers;
    // Shift is let through, since Shift+Tab is needed below. A pending prompt has the keys before
    // the list or the form.
    if (!dialog || m.control || m.alt || m.platform || ostrel.modal.surface.has_pending_prompt())
        return false;
    const std::string& key = keystroke.key;
    if (!dialog->editor_open) {
        std::size_t rows = saved_profiles(ostrel).size();
        std::size_t& at = ostrel.modal.surface.selection;
        // The highlight stops at the ends instead of wrapping: with 3 rows and the last (2)
        // highlighted, Down gives min(3, 2) = 2. With no rows Down and Enter are not taken, and
        // rows - 1 is never computed from zero.
        if (key == "down" && rows)
            at = std::min(at + 1, rows - 1);
        else if (key == "up")
            at = at ? at - 1 : 0;
        else if (key == "enter" && rows)
            press(ostrel, Button { Button::Kind::Connect, std::min(at, rows - 1) }, window, cx);
        else
            return false;
        cx.notify();
        return true;
    }
    // Taken even while a save is running, when confirm_remote_connection does nothing.
    if (key == "enter") {
        confirm_remote_connection(ostrel, window, cx);
        return true;
    }
    if (key != "tab")
        return false;
    // Tab to the next field, Shift+Tab to the previous one, round the ends.
    std::vector<FormField> fields = form_fields(*dialog);
    // Stays 0 when no shown field has the focus, so Tab then goes to the second field and
    // Shift+Tab to the last.
    std::size_t at = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        auto index = static_cast<std::size_t>(fields[i]);
        const auto& inputs = ostrel.modal.remote_inputs;
        if (index < inputs.size() && inputs[index] && window.input().is_focused(inputs[index]->read(cx.app()).focus_handle()))
            at = i;
    }
    // With 5 fields, Tab on the last gives (4 + 1) % 5 = 0, and Shift+Tab on the first gives (0 +
    // 5 - 1) % 5 = 4. The size is added before 1 is taken away, because an unsigned 0 - 1 would
    // wrap to a huge number.
    std::size_t next = m.shift ? (at + fields.size() - 1) % fields.size() : (at + 1) % fields.size();
    focus_field(ostrel, fields[next], window, cx.app());
    cx.notify();
    return true;
}

namespace {

// F3 on a file of a saved connection.
bool view_remote_file(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    std::size_t pane = ostrel.panes.layout.active_pane;
    const panels::FolderView* view = ostrel.pane_folder_view(pane);
    // In an empty folder the cursor is 0 and so is the size, which ends here before the entry is
    // read.
    if (!view || view->cursor >= view->entries->size())
        return false;
    const panels::FolderEntry& entry = (*view->entries)[view->cursor];
    // Folders and the parent row are not files to download, so the command is not claimed for
    // them.
    if (entry.directory || entry.parent)
        return false;
    return view_connection_file(ostrel, pane, entry.location, window, cx);
}

} // namespace

// Checks on the UI thread that a saved connection owns the location, downloads in the background,
// then opens the copy in the window. True means that the download was started, not that it
// succeeded: later errors are shown as a message.
bool view_connection_file(Ostrel& ostrel, std::size_t pane, const panels::PanelLocation& location, gui::Window& window,
                          gui::Context<Ostrel>& cx)
{
    const auto* provider = location.as_provider();
    if (!provider || !remote::connections().find(provider->path))
        return false;
    // Copied, as the location can be a reference into the folder's entries, which may be reloaded
    // during the download.
    locations::ProviderPath path = provider->path;
    ostrel.notices.set_status_text("Downloading " + location.display_name() + "…");
    // The pane is remembered by its index, so the file opens where it was asked for even if
    // another pane has become active.
    cx.app().spawn([weak = cx.weak_entity(), window_id = window.id(), pane, path](gui::AsyncApp& async) -> gui::Task<void> {
            auto work = async.background_spawn([path]() -> base::Result<std::filesystem::path> {
                core::CancelFlag cancel = core::new_cancel_flag();
                auto place = TRY(remote::connections().place_of(path, cancel));
                std::filesystem::path folder = TRY(base::program_cache_folder()) / "remote-view";
                TRY(base::prepare_private_folder(folder));
                std::string pattern = (folder / "XXXXXX").string();
                // mkdtemp writes the chosen letters over the X's in place, so pattern then holds
                // the real folder. A new folder for each view keeps two remote files both called
                // notes.txt apart.
                if (!::mkdtemp(pattern.data()))
                    return base::fail(base::Error(base::os_error(errno)).context("Making a folder for the copy"));
                remote::RemoteTransfer transfer;
                transfer.sources = { place };
                transfer.destination = std::filesystem::path(pattern);
                TRY(remote::run_remote_transfer(std::move(transfer), {}, cancel));
                // The copy keeps the file's own name inside the new folder. The path must have at
                // least one component, since back() on an empty list is undefined.
                return std::filesystem::path(pattern) / path.components.back();
            });
            base::Result<std::filesystem::path> copied = co_await work;
            back_in_window(async, weak, window_id, [&](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
                // Cleared before the result is looked at, so the download text goes on failure
                // too.
                self.notices.set_status_text({});
                if (!copied)
                    self.show_error("Could Not View File", copied.error());
                else if (operations::image_format_for(*copied))
                    room_hooks<OperationsHooks>().open_picture_viewer(self, pane, *copied, w, c, std::nullopt, viewers::Presentation::Auto);
                else
                    room_parts().open_editor_file(self, pane, *copied, true, w, c);
                c.notify();
            });
        }).detach();
    cx.notify();
    return true;
}

void fill_remote_entry_points(commands::EntryPoints& entries)
{
    // The handler answers false for folders, the parent row and files on no saved connection, so
    // it claims the command only for a connection's file.
    entries.set("view", chain_command(entries, "view", [](commands::CommandHost& h) {
        HostWindow host = host_window(h);
        return view_remote_file(host.ostrel, host.window, host.cx);
    }));
    entries.set("remote-connections", [](commands::CommandHost& h) {
        HostWindow host = host_window(h);
        open_remote_connections(host.ostrel, host.window, host.cx);
    });
}

} // namespace app::window
