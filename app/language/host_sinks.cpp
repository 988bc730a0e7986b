/*
 * Turns JSON values into JSON-RPC notifications and pushes them through one shared writer that can
 * be closed. A sink is a closure over a method name and a shared HostOutlet, so closing the outlet
 * silences its sinks together while they stay callable. Notifications carry no id, so nothing here
 * waits for an answer.
 */
#include "app/language/host_sinks.hpp"

namespace app::language {

bool HostOutlet::send(Json message) const
{
    std::lock_guard lock(m_mutex);
    return m_writer && m_writer->send(std::move(message));
}

void HostOutlet::close()
{
    // Declared before the lock so that it is destroyed after it: the sender is released with the
    // mutex already free.
    std::optional<base::Sender<Json>> dropped;
    std::lock_guard lock(m_mutex);
    dropped.swap(m_writer);
}

Json host_notification(std::string_view method, Json params)
{
    Json message = Json::object();
    message["jsonrpc"] = "2.0";
    message["method"] = std::string(method);
    message["params"] = std::move(params);
    return message;
}

HostMessageSink host_message_sink(std::shared_ptr<HostOutlet> outlet, std::string method)
{
    return [outlet = std::move(outlet), method = std::move(method)](Json value) {
        (void)outlet->send(host_notification(method, std::move(value)));
    };
}

HostSinks make_host_sinks(const std::shared_ptr<HostOutlet>& outlet)
{
    return { std::make_shared<HostMessageSink>(host_message_sink(outlet, "ostrel/window")),
        std::make_shared<HostMessageSink>(host_message_sink(outlet, "ostrel/promptEvent")),
        std::make_shared<HostMessageSink>(host_message_sink(outlet, "ostrel/filesystem")) };
}

void window_notification(const HostMessageSink& sink, Json event) { sink(std::move(event)); }
void prompt_event_notification(const HostMessageSink& sink, Json event) { sink(std::move(event)); }
void filesystem_notification(const HostMessageSink& sink, Json message) { sink(std::move(message)); }

bool post_to_host_if_alive(const std::weak_ptr<HostMessageSink>& sink, Json value)
{
    // The locked pointer keeps the sink alive through the call. True means the sink ran, not that
    // the host got the value, since host_message_sink discards what send() returns.
    auto alive = sink.lock();
    if (!alive)
        return false;
    (*alive)(std::move(value));
    return true;
}

VirtualDocumentHandle::~VirtualDocumentHandle()
{
    if (m_outlet)
        (void)m_outlet->send(host_notification("ostrel/closeVirtualDocument", Json { { "view", m_view } }));
}

} // namespace app::language
