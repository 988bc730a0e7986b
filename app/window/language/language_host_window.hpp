// What a language host shows and asks of the window besides editor edits and messages: its
// quick inputs on the quick-input modal (their events go back through the host's prompt sink
// while it lives), its window events into the window's command routing (where the host is
// known by a handle that posts through its window sink), its file-system messages, and its
// virtual documents as read-only tabs whose closing tells the host the view is gone.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/language/host_sinks.hpp"
#include "app/language/messages.hpp"
#include "gui/context.hpp"

namespace app::dialogs {
class QuickInput;
}
namespace app::hosts {
class HostSink;
}

namespace app::window {

class Ostrel;

struct LanguageHostWindow {
    // The host's quick input on the modal.
    struct Prompt {
        std::uint64_t generation { 0 };
        std::uint64_t id { 0 };
        std::weak_ptr<dialogs::QuickInput> input;
        std::weak_ptr<language::HostMessageSink> sink;
    };
    std::optional<Prompt> prompt;
    // Each running host's handle in the command routing, by connection generation.
    std::map<std::uint64_t, std::shared_ptr<hosts::HostSink>> routing;
    // The virtual documents on screen, by the tab that shows them: the tab owns the handle.
    struct View {
        std::uint64_t generation { 0 };
        std::uint64_t view { 0 };
        std::shared_ptr<language::VirtualDocumentHandle> handle;
    };
    std::map<std::uint64_t, View> views;
};

// Carries out the events handled here (prompts, window events, file-system messages, virtual
// documents, workspace edits) as they arrive; false for the others.
bool apply_language_host_event(Ostrel& ostrel, language::LanguageEvent& event, gui::Window& window, gui::Context<Ostrel>& cx);

// Frame duty (with the cancelled prompts): a host's quick input whose host went is closed,
// and one the user closed is forgotten. True when the frame changed.
bool close_gone_host_prompt(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

// The handle of the running language host of that connection generation, as the window's
// routing and state push know it; none when it is not running.
std::shared_ptr<hosts::HostSink> language_host_handle(Ostrel& ostrel, std::uint64_t generation);

// Frame duty (with the queued prompts): the handles of hosts that ended leave the routing,
// and the virtual documents whose tabs went are released (each release tells its host). True
// when the frame changed.
bool prune_language_host_window(Ostrel& ostrel);

// For the test builds' inspection file: the host's quick input on screen ("host_prompt":
// its placeholder and its visible rows) and the texts of the virtual documents shown
// ("host_views", by URI).
void inspect_language_host_window(Ostrel& ostrel, language::Json& out, gui::App& app);

} // namespace app::window
