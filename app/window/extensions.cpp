/*
 * Loads script extensions from the profile on a QuickJS host and carries their commands to it
 * without blocking the window. The first poll scans the folder, starts the host if anything was
 * found and sends one load request for each extension. Later polls take whatever replies have
 * arrived: a load adds commands to the list that the palette and run_extension_command read, and a
 * finished call shows its message or error. Requests wait in the `loads` and `calls` lists until
 * their reply is taken or their channel disconnects.
 */
#include "app/window/extensions.hpp"

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "app/window/ostrel.hpp"
#include "base/fs.hpp"
#include "base/json.hpp"

namespace app::window {

namespace {

namespace fs = std::filesystem;

// The host keeps its compiled modules in "quickjs" in the program's cache folder.
fs::path quickjs_cache_folder() { return base::program_cache_folder() / "quickjs"; }

// "declarative" and "node" extensions belong to the language client and the file-system
// providers; any other runtime, none, or a file that does not parse is the QuickJS host's.
bool runs_on_quickjs(const fs::path& manifest)
{
    // A manifest that cannot be read rules the folder out, while one that reads but does not parse
    // is still sent to the host, whose error reply then reaches the user through the poll.
    auto text = base::read_file(manifest);
    if (!text)
        return false;
    auto value = base::json::parse(*text);
    if (!value || !value->is_object())
        return true;
    auto runtime = value->find("runtime");
    if (runtime == value->end() || !runtime->is_string())
        return true;
    const auto& name = runtime->get_ref<const std::string&>();
    return name != "declarative" && name != "node";
}

void discover(Ostrel& ostrel)
{
    auto& extensions = ostrel.extensions;
    // Set before the scan, so a missing or empty folder is not searched again at each poll.
    extensions.discovered = true;
    const fs::path folder = ostrel.workspace.borrow()->settings_path().parent_path() / "extensions";
    std::error_code error;
    std::vector<fs::path> found;
    // The error-code forms end the loop quietly when the folder is missing, where the throwing
    // ones would raise an exception.
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        if (fs::is_regular_file(it->path() / "extension.json") && runs_on_quickjs(it->path() / "extension.json"))
            found.push_back(it->path());
    }
    // Directory order is unspecified; sorting makes the load requests go out in the same order
    // each time.
    std::sort(found.begin(), found.end());
    if (found.empty())
        return;
    // The host is started only once there is something to load. Without it `extensions.host` stays
    // empty, and run_extension_command finds nothing to run.
    extensions.host.emplace(quickjs_host::QuickJsHost::start(quickjs_cache_folder()));
    for (const auto& path : found)
        extensions.loads.emplace_back(path.string(), extensions.host->request_load(path));
}

} // namespace

bool poll_native_extensions(Ostrel& ostrel)
{
    auto& extensions = ostrel.extensions;
    bool changed = false;
    if (!extensions.discovered)
        discover(ostrel);
    std::erase_if(extensions.loads, [&](auto& load) {
        // Two layers: the outer one says whether a reply has come, the inner one whether the load
        // succeeded. Returning true removes the entry, so a pending load stays until it is
        // answered or its channel closes.
        auto reply = load.second.try_recv();
        if (!reply)
            return load.second.disconnected();
        if (!*reply) {
            ostrel.notices.log_line(fmt::format("{}: {}", load.first, reply->error().chain()));
            ostrel.show_error("Extension Not Loaded", base::Error(reply->error()).context(load.first));
        } else {
            for (auto& contribution : (*reply)->contributions) {
                // Viewers are left out of the command list, and with that out of the palette.
                if (!contribution.viewer)
                    extensions.commands.push_back({ (*reply)->manifest.id, std::move(contribution) });
            }
            ++extensions.revision;
        }
        changed = true;
        return true;
    });
    std::erase_if(extensions.calls, [&](PendingExtensionCall& call) {
        auto reply = call.reply.try_recv();
        if (!reply) {
            if (!call.reply.disconnected())
                return false;
            // A call whose channel closed without an answer is reported, so a command the user
            // started does not vanish silently.
            ostrel.show_error(call.title, base::Error("The extension host ended before it answered"));
            changed = true;
            return true;
        }
        if (!*reply) {
            ostrel.show_error(call.title, reply->error());
        } else if ((*reply)->panel || (*reply)->listing) {
            ostrel.show_error(call.title, base::Error("Panels and listings of script extensions are not shown yet."));
        } else if ((*reply)->message) {
            // The window's one way to say something that waits for the user: a titled notice.
            ostrel.show_error(call.title, base::Error(*(*reply)->message));
        }
        changed = true;
        return true;
    });
    return changed;
}

std::vector<commands::PaletteEntry> extension_palette_entries(const Ostrel& ostrel)
{
    std::vector<commands::PaletteEntry> entries;
    for (const auto& command : ostrel.extensions.commands)
        entries.push_back({ command.contribution.id, command.contribution.title, "Extension" });
    return entries;
}

bool run_extension_command(Ostrel& ostrel, std::string_view id)
{
    auto& extensions = ostrel.extensions;
    for (const auto& command : extensions.commands) {
        // The first command with this id wins when two extensions use the same one.
        if (command.contribution.id != id || !extensions.host)
            continue;
        // The command gets an empty context: both paths null and nothing selected, whatever the
        // panes show.
        base::json::Value context = base::json::Value::object();
        context["path"] = nullptr;
        context["oppositePath"] = nullptr;
        context["selected"] = base::json::Value::array();
        // True means that the request was sent. The title is kept with the receiver because the
        // poll needs it to head the notice when the answer comes.
        extensions.calls.push_back({ command.contribution.title,
                                     extensions.host->request_call(command.extension_id, command.contribution.id,
                                                                   std::move(context), nullptr) });
        return true;
    }
    return false;
}

} // namespace app::window
