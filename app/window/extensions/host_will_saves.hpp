// The command hosts' will-save listeners as the editor's save participants (editor/hooks.hpp):
// which host is asked next, the request sent, and the edits it answered.
#pragma once

#include <cstdint>
#include <optional>

#include "app/editor/documents.hpp"
#include "app/window/editor/hooks.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace gui {
class App;
}

namespace app::window {

class Ostrel;

// The hosts' workspace folder and trust, which a save's participants must find unchanged.
HostSaveScope host_save_scope(const Ostrel& ostrel);

// The next command host after `resume` (by id) that listens before saves, when the document
// may go to the hosts at all: a local file inside their workspace folder, of their trust.
std::optional<std::uint64_t> next_listening_host(const Ostrel& ostrel, const editor::EditorDocument& document, std::uint64_t resume);

// Asks that host before the document's save: the request's id, none when it could not be sent.
std::optional<std::uint64_t> ask_will_save(Ostrel& ostrel, std::uint64_t host_id, const editor::EditorDocument& document,
    const gui::App& app);

// The host's answer to the request: none while it is out, the edit groups it answered, or
// "Command host workspace changed" once the host or its workspace went.
std::optional<base::Result<base::json::Value>> will_save_answer(Ostrel& ostrel, std::uint64_t request, std::uint64_t host_id);

} // namespace app::window
