#include "typescript-server/local_relay.hpp"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "base/io.hpp"

namespace typescript_server {

namespace {

Json& object_member(Json& parent, const char* name)
{
    Json& member = parent[name];
    if (!member.is_object())
        member = Json::object();
    return member;
}

bool reads_type_acquisition(const Json& item)
{
    if (!item.is_object())
        return false;
    auto section = item.find("section");
    if (section == item.end() || !section->is_string())
        return false;
    const auto& name = section->get_ref<const std::string&>();
    return name == "js/ts" || name == "typescript" || name == "javascript";
}

std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Requests of the checker waiting for the host's answer, by their id as written.
class PendingConfiguration {
public:
    void add(const Json& id, Json items)
    {
        std::lock_guard lock(m_mutex);
        m_items[compact(id)] = std::move(items);
        m_count = m_items.size();
    }
    bool empty() const { return m_count == 0; }
    std::optional<Json> take(const Json& id)
    {
        std::lock_guard lock(m_mutex);
        auto found = m_items.find(compact(id));
        if (found == m_items.end())
            return std::nullopt;
        Json items = std::move(found->second);
        m_items.erase(found);
        m_count = m_items.size();
        return items;
    }

private:
    std::mutex m_mutex;
    std::map<std::string, Json> m_items;
    std::atomic<std::size_t> m_count { 0 };
};

base::Result<std::size_t> read_from(int fd, char* buffer, std::size_t size) { return TRY(base::read_some(fd, buffer, size)); }

// Whether `body` is the host's "exit" notification.
bool is_exit(const std::string& body)
{
    Json message = Json::parse(body, nullptr, false);
    return message.is_object() && message.value("method", Json()) == "exit" && !message.contains("id");
}

// Passes a body on as its bytes arrive, the header with the first piece in one write; tells
// whether `word` is in it (so that the whole can be looked at), with the whole in `body`.
base::Result<bool> pass_on(FrameReader& reader, std::size_t length, int to, std::string_view word, std::string& body,
    const std::function<void()>& before_last = {})
{
    body.clear();
    std::string out = "Content-Length: " + std::to_string(length) + "\r\n\r\n";
    std::size_t searched = 0;
    bool found = false;
    TRY(reader.stream_body(length, [&](std::string_view piece, bool last) -> base::Result<void> {
        body.append(piece);
        if (!found) {
            found = body.find(word, searched) != std::string::npos;
            searched = body.size() < word.size() ? 0 : body.size() - word.size() + 1;
        }
        if (last && found && before_last)
            before_last();
        if (!out.empty()) {
            out.append(piece);
            TRY(base::write_all(to, out));
            out.clear();
            return {};
        }
        TRY(base::write_all(to, piece));
        return {};
    }));
    return found;
}

// The host's messages: the first "initialize" and the answers to configuration requests are
// changed, the rest forwarded as they are, as their bytes arrive. Only those two (taken
// whole first) and "exit" are ever parsed.
base::Result<void> host_to_checker(int host_in, int checker_in, PendingConfiguration& pending)
{
    FrameReader reader([host_in](char* buffer, std::size_t size) { return read_from(host_in, buffer, size); });
    bool initialized = false;
    std::string body;
    for (;;) {
        auto length = TRY(reader.next_length());
        if (!length)
            return {};
        // The checker's own server keeps reading after "exit" until its input ends: the
        // session is over once the host said so, so its input ends with that message.
        // A configuration request is noted before the host can have read it, so no answer to
        // one can come while none is pending.
        if (initialized && pending.empty()) {
            if (TRY(pass_on(reader, *length, checker_in, "\"exit\"", body)) && is_exit(body))
                return {};
            continue;
        }
        body.clear();
        TRY(reader.stream_body(*length, [&](std::string_view piece, bool) -> base::Result<void> {
            body.append(piece);
            return {};
        }));
        bool maybe_initialize = !initialized && body.find("\"initialize\"") != std::string::npos;
        if (body.find("\"exit\"") != std::string::npos && is_exit(body)) {
            TRY(base::write_all(checker_in, frame_body(body)));
            return {};
        }
        if (maybe_initialize || !pending.empty()) {
            Json message = Json::parse(body, nullptr, false);
            if (message.is_object()) {
                auto method = message.find("method");
                if (method != message.end() && *method == "initialize" && !initialized) {
                    initialized = true;
                    disable_type_acquisition_in_initialize(object_member(message, "params"));
                    body = compact(message);
                } else if (method == message.end() && message.contains("id") && message.contains("result")) {
                    if (auto items = pending.take(message["id"])) {
                        disable_type_acquisition_in_configuration(*items, message["result"]);
                        body = compact(message);
                    }
                }
            }
        }
        TRY(base::write_all(checker_in, frame_body(body)));
    }
}

// Notes the checker's configuration request in `body`, whose answer the host's way changes.
void note_configuration_request(const std::string& body, PendingConfiguration& pending)
{
    Json message = Json::parse(body, nullptr, false);
    if (!message.is_object() || message.value("method", Json()) != "workspace/configuration" || !message.contains("id"))
        return;
    const Json* items = nullptr;
    if (auto params = message.find("params"); params != message.end() && params->is_object())
        if (auto found = params->find("items"); found != params->end())
            items = &*found;
    pending.add(message["id"], items ? *items : Json::array());
}

// The checker's messages, passed on as their bytes arrive: a long answer (a completion list
// of thousands of items) reaches the host while the checker still writes it, not after it.
// A configuration request is noted before its last byte goes out, so before the host can
// have answered it.
base::Result<void> checker_to_host(int checker_out, int host_out, PendingConfiguration& pending)
{
    FrameReader reader([checker_out](char* buffer, std::size_t size) { return read_from(checker_out, buffer, size); });
    std::string body;
    for (;;) {
        auto length = TRY(reader.next_length());
        if (!length)
            return {};
        TRY(pass_on(reader, *length, host_out, "workspace/configuration", body, [&] { note_configuration_request(body, pending); }));
    }
}

} // namespace

void disable_type_acquisition_in_initialize(Json& params)
{
    Json& preferences = object_member(object_member(params, "initializationOptions"), "userPreferences");
    preferences["automaticTypeAcquisitionEnabled"] = false;
    preferences["disableAutomaticTypeAcquisition"] = true;
}

void disable_type_acquisition_in_configuration(const Json& items, Json& result)
{
    if (!items.is_array() || !result.is_array())
        return;
    for (std::size_t i = 0; i < items.size() && i < result.size(); ++i) {
        if (!reads_type_acquisition(items[i]))
            continue;
        Json& section = result[i];
        if (!section.is_object())
            section = Json::object();
        // The newer key wins over the older one in the checker, and a later section over an
        // earlier one, so both go into every section.
        object_member(object_member(section, "tsserver"), "automaticTypeAcquisition")["enabled"] = false;
        section["disableAutomaticTypeAcquisition"] = true;
    }
}

base::Result<void> relay_local_session(int host_in, int host_out, base::Fd checker_in, base::Fd checker_out)
{
    auto pending = std::make_shared<PendingConfiguration>();
    // The checker ends when its input does (after the host's "exit" or at the end of the
    // host's input), which ends the other direction too. The thread
    // is left behind when the checker ends first: it may sit in a read of a host that
    // writes nothing more, and the process is about to end.
    std::thread([host_in, in = std::move(checker_in), pending]() mutable {
        (void)host_to_checker(host_in, in.get(), *pending);
        in.reset();
    }).detach();
    return checker_to_host(checker_out.get(), host_out, *pending);
}

} // namespace typescript_server
