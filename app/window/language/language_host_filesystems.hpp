// The file systems of language hosts in the window, as a command host's are: each running
// language host gets a provider bridge of its own (made on its first file-system message,
// stopped once the host's sink is gone), so the schemes it registers are listed by the panels
// and reached by every other host, its watches of other hosts' schemes are relayed and their
// changes come back to it, and its requests are served with the trust the window holds for
// its folder. Answers to the window's calls into its providers are taken on the connection
// thread, so a call waiting on the window's thread is never left waiting for a frame.
#pragma once

#include <memory>

#include "app/language/messages.hpp"
#include "gui/context.hpp"

namespace app::hosts {
class FilesystemProviderBridge;
}
namespace app::language {
class LanguageConnection;
}

namespace app::window {

class Ostrel;

// Whether the weak sink and the live one are the same host's.
bool same_host_sink(const std::weak_ptr<language::HostMessageSink>& a, const std::shared_ptr<language::HostMessageSink>& b);

// The running language host whose file-system sink this is; none when it ended.
std::shared_ptr<language::LanguageConnection> language_host_connection(const Ostrel& ostrel,
                                                                       const std::weak_ptr<language::HostMessageSink>& sink);

// On the connection thread: a host's answer to one of the window's calls is handed to the
// call's bridge; true when it was one (the event needs no frame then).
bool take_language_host_filesystem_result(const language::LanguageEvent& event);

// A language host's file-system message on the window's thread: registrations, disposals,
// watches, change events and requests (the Git stand-ins' go to the host's Git worker).
void apply_language_host_filesystem_message(Ostrel& ostrel, const language::event::FileSystemMessage& event, gui::Context<Ostrel>& cx);

// Frame duty: the bridges of hosts that ended stop (their schemes go, their watches end).
void prune_language_host_filesystems();

} // namespace app::window
