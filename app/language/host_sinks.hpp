// The program's own notifications to a language host from outside the session's routing:
// window events ("ostrel/window"), quick-input events ("ostrel/promptEvent"), file-system
// bridge messages ("ostrel/filesystem") and the close of a virtual document's view
// ("ostrel/closeVirtualDocument"). The rest of the program delivers through sinks and never
// learns the host's wire form.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/language/framing.hpp"
#include "base/channel.hpp"

namespace app::language {

// The connection's writer as the sinks hold it. The connection closes it when it ends, so a
// sink or handle that outlives the host can never keep the writer thread waiting; sends
// after that are dropped without a word.
class HostOutlet {
public:
    explicit HostOutlet(base::Sender<Json> writer)
        : m_writer(std::move(writer))
    {
    }
    // False once the outlet is closed or the writer has ended.
    bool send(Json message) const;
    void close();

private:
    mutable std::mutex m_mutex;
    std::optional<base::Sender<Json>> m_writer;
};

// {"jsonrpc":"2.0","method":…,"params":…}, in that order, params kept as given (null too).
Json host_notification(std::string_view method, Json params);

// Takes one value and delivers it to its host.
using HostMessageSink = std::function<void(Json)>;
HostMessageSink host_message_sink(std::shared_ptr<HostOutlet> outlet, std::string method);

// The three sinks of a language host, made once when it starts.
struct HostSinks {
    std::shared_ptr<HostMessageSink> window;
    std::shared_ptr<HostMessageSink> prompt;
    std::shared_ptr<HostMessageSink> filesystem;
};
HostSinks make_host_sinks(const std::shared_ptr<HostOutlet>& outlet);

void window_notification(const HostMessageSink& sink, Json event);
void prompt_event_notification(const HostMessageSink& sink, Json event);
void filesystem_notification(const HostMessageSink& sink, Json message);
// Delivers through a weak reference; the value is dropped once the sink is gone.
bool post_to_host_if_alive(const std::weak_ptr<HostMessageSink>& sink, Json value);

// The host's view of one of its virtual documents, owned by the tab that shows it: its
// release tells the host, exactly once, that the view is gone.
class VirtualDocumentHandle {
public:
    VirtualDocumentHandle(std::shared_ptr<HostOutlet> outlet, std::uint64_t view)
        : m_outlet(std::move(outlet))
        , m_view(view)
    {
    }
    VirtualDocumentHandle(const VirtualDocumentHandle&) = delete;
    VirtualDocumentHandle& operator=(const VirtualDocumentHandle&) = delete;
    ~VirtualDocumentHandle();

    std::uint64_t view() const { return m_view; }

private:
    std::shared_ptr<HostOutlet> m_outlet;
    std::uint64_t m_view;
};

} // namespace app::language
