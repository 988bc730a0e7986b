/*
 * Gives the editor features their server documents through the room hook, and turns polled replies
 * into coroutines. Both waiters look first and pause only when nothing is there.
 */
#include "app/window/editor/server_documents.hpp"

#include <chrono>
#include <string>
#include <utility>
#include <variant>

#include "app/language/command_results.hpp"
#include "app/window/core/room_hooks.hpp"
#include "app/window/editor/hooks.hpp"
#include "gui/executor.hpp"

namespace app::window {

using namespace std::chrono_literals;

// How often a provider's task looks at its reply slot; the slot never blocks.
constexpr auto reply_poll = 10ms;

// Callers compare an iterator from one call with end() from another, so the hook has to return the
// same map both times.
const ServerDocuments& server_documents(const Ostrel& ostrel)
{
    return room_hooks<EditorHooks>().server_documents(ostrel);
}

gui::Task<base::Result<language::Json>> await_gate(language::RequestGate gate)
{
    // Has no time limit of its own; it runs until the gate gives an outcome.
    for (;;) {
        if (auto outcome = gate.poll())
            co_return std::move(*outcome);
        co_await gui::timer(reply_poll);
    }
}

gui::Task<base::Result<language::Json>> await_reply(language::PendingReply reply)
{
    for (;;) {
        if (auto outcome = reply.take()) {
            if (auto* value = std::get_if<language::Json>(&*outcome))
                co_return std::move(*value);
            if (auto* error = std::get_if<base::Error>(&*outcome))
                co_return tl::unexpected(std::move(*error));
            // Neither a value nor an error: the connection went away.
            co_return base::fail(std::string(language::language_disconnected));
        }
        co_await gui::timer(reply_poll);
    }
}

} // namespace app::window
