// Libraries keep their own channel types and stay free of the window's: what they send reaches
// the window's app-event channel, each value wrapped as one app event.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "app/window/core/app_events.hpp"
#include "base/channel.hpp"

namespace app::window {

// Passes on what `receiver` gets, `wrap(T&&)` making each app event; when its channel closes
// without having carried a value, `closed()` gives the event to send instead (none sends
// nothing). Values are passed on by the sending thread right after each send, under one lock,
// so the app channel gets them in the order they were queued; once the last sender is gone the
// relay lets go of itself.
template <typename T, typename Wrap, typename Closed>
void relay_app_events(base::Receiver<T> receiver, base::Sender<AppEvent> target, Wrap wrap, Closed closed)
{
    struct Relay {
        Relay(base::Receiver<T> r, base::Sender<AppEvent> t, Wrap w, Closed c)
            : receiver(std::move(r))
            , target(std::move(t))
            , wrap(std::move(w))
            , closed(std::move(c))
        {
        }
        std::mutex mutex;
        base::Receiver<T> receiver;
        base::Sender<AppEvent> target;
        Wrap wrap;
        Closed closed;
        bool carried { false };
        bool ended { false };
    };
    auto relay = std::make_shared<Relay>(std::move(receiver), std::move(target), std::move(wrap), std::move(closed));
    // The channel calls a copy of this hook, so dropping the stored one from inside it is safe.
    auto pass_on = [relay] {
        std::lock_guard lock(relay->mutex);
        while (auto value = relay->receiver.try_recv()) {
            relay->carried = true;
            relay->target.send(relay->wrap(std::move(*value)));
        }
        if (relay->ended || !relay->receiver.disconnected())
            return;
        relay->ended = true;
        if (!relay->carried)
            if (std::optional<AppEvent> event = relay->closed())
                relay->target.send(std::move(*event));
        relay->receiver.set_wake({});
    };
    relay->receiver.set_wake(pass_on);
    // What was sent before the hook was in place.
    pass_on();
}

// A sender of a library's own payload type for a worker to report through.
template <typename T, typename Wrap>
base::Sender<T> app_event_relay(base::Sender<AppEvent> target, Wrap wrap)
{
    auto [sender, receiver] = base::channel<T>();
    relay_app_events(std::move(receiver), std::move(target), std::move(wrap),
                     [] { return std::optional<AppEvent> {}; });
    return std::move(sender);
}

} // namespace app::window
