// The bridge of "serve ROOT": standard input and output carry both the language-server
// conversation with the host and this program's own "ostrel/archiveFile" requests, by
// which the language service reads a workspace that only the host can see (an archive, a
// remote tree). One thread reads standard input, completes waiting file requests with the
// host's answers and forwards every other message to the language service.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/channel.hpp"
#include "typescript-server/framing.hpp"

namespace typescript_server {

// The four questions the host answers.
inline constexpr std::string_view op_file_exists = "fileExists";
inline constexpr std::string_view op_directory_exists = "directoryExists";
inline constexpr std::string_view op_accessible_entries = "getAccessibleEntries";
inline constexpr std::string_view op_read_file = "readFile";

// One question to the host: an operation above and an absolute path.
struct ArchiveQuestion {
    std::string_view operation;
    std::string path;
};

// How long a file request waits for its answer after it has been written.
inline constexpr std::chrono::seconds reply_wait { 15 };

// The relative path the host is asked about: `path` with `root` taken off segment by
// segment, empty and "." segments dropped, joined with "/" ("" for the root itself). None
// when the path lies outside the root or has a ".." segment: such a question is never sent.
std::optional<std::string> relative_to_root(std::string_view root, std::string_view path);

// The ids of requests the host has cancelled ("$/cancelRequest"), noted by the bridge thread
// as the cancellations arrive, so the language service can drop a request cancelled before it
// started even while it is still busy with an earlier one. Any thread.
class CancelledRequests {
public:
    void add(const Json& id);
    // True once for an id that was cancelled; the note goes.
    bool take(const Json& id);
    // The language service reached the cancellation itself: whatever it named has run.
    void forget(const Json& id);

private:
    std::mutex m_mutex;
    std::set<std::string> m_ids;
};

class HostBridge {
public:
    HostBridge(std::string root, std::shared_ptr<SharedMessageWriter> writer,
        std::chrono::milliseconds wait = reply_wait, std::shared_ptr<CancelledRequests> cancelled = nullptr)
        : m_root(std::move(root))
        , m_writer(std::move(writer))
        , m_wait(wait)
        , m_cancelled(std::move(cancelled))
    {
    }

    // Body of the bridge thread: reads `input` until it ends or breaks, sends each message
    // that is not an answer on `forward` as one framed block. On the way out every waiting
    // request is released with null, and dropping `forward` ends the language service's input.
    void read_host_messages(FrameReader input, base::Sender<std::string> forward);

    // Asks the host one question about `path` (absolute, as the language service uses it)
    // and waits for the `result` of its answer: null when none came in time, the bridge
    // has stopped, writing failed, or the path is not one to ask about. Any thread.
    Json archive_file_request(std::string_view operation, std::string_view path);
    // The same question, with none when the host gave no answer (no reply in time, an error
    // reply, the bridge stopped, writing failed). A path that is not one to ask about is
    // answered null without asking: that answer cannot change.
    std::optional<Json> archive_file_answer(std::string_view operation, std::string_view path);
    // Several questions at once: all are written before the first answer is awaited, so the
    // host answers them one after the other without waiting for us in between. The answers
    // come in the order of the questions, each as `archive_file_answer` gives it.
    std::vector<std::optional<Json>> archive_file_answers(const std::vector<ArchiveQuestion>& questions);

    const std::string& root() const { return m_root; }

private:
    struct Pending;

    // Completes the request a reply names; true when the message was such a reply.
    bool route_reply(const Json& message);
    void stop();

    std::string m_root;
    std::shared_ptr<SharedMessageWriter> m_writer;
    std::chrono::milliseconds m_wait;
    std::shared_ptr<CancelledRequests> m_cancelled;
    std::atomic<std::uint64_t> m_next_request { 0 };
    std::mutex m_pending_mutex;
    std::map<std::string, std::shared_ptr<Pending>, std::less<>> m_pending;
    // Set once the bridge has stopped: no answer can come any more, so a request made
    // afterwards returns null at once instead of waiting out its time.
    bool m_stopped { false };
};

} // namespace typescript_server
