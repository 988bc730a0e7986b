// The TypeScript checker: the native program that ships beside `ostrel-typescript` in
// "typescript-checker/" with its standard library declarations. A ROOT session talks to it
// in its API mode, in which every file question comes back to us as a callback, so the
// checker never reads the disk itself for the workspace.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/spawn.hpp"
#include "typescript-server/framing.hpp"

namespace typescript_server {

// The folder of the checker: beside this program's own executable, named with every link
// resolved when it exists.
base::Result<std::filesystem::path> checker_folder();
// The checker executable inside it.
std::filesystem::path checker_program(const std::filesystem::path& folder);
// The major and minor version of a checker version text ("7.1" for "7.1.2" or "7.1.0-beta");
// none when the text is not one.
std::optional<std::string> major_minor_version(std::string_view version);
// That of the checker this program ships with, whose version the build knows.
std::optional<std::string> checker_version();

// One variable of this process's environment.
std::optional<std::string> environment_variable(const char* name);
// The memory this process may use, in bytes: the machine's, or less where a control group
// limits it; none when neither is known.
std::optional<std::uint64_t> usable_memory();
// The collector settings the checker is started with, as environment variables. Its runtime
// collects each time its heap has doubled, from a few megabytes: a first hover of a small
// project collects four or five times while it parses, most of them on a heap of under
// 20 MB. So its heap may grow to five times what survived the last collection (GOGC=400),
// within a quarter of `memory` (GOMEMLIMIT): past that limit it collects as often as staying
// below it needs. Nothing is set when the user's environment (`variable`) sets either, or
// when the memory is not known.
std::map<std::string, std::string> collector_environment(const std::function<std::optional<std::string>(const char*)>& variable,
    std::optional<std::uint64_t> memory);

// The tasks ready to run on the machine at this moment, from the text of /proc/loadavg;
// none when the text is not one.
std::optional<long> runnable_tasks(std::string_view loadavg);

// What a call answers once the checker has ended.
inline constexpr std::string_view checker_stopped = "The TypeScript checker stopped";

// One checker in API mode, asked one request at a time. While a request runs, the file
// questions the checker asks are answered by `answer` on the calling thread, one at a time
// as it asks them (its synchronous mode: a question and its answer go straight between its
// thread and ours, which costs far less per question than its asynchronous one).
class CheckerApi {
public:
    struct Question {
        std::string method;
        Json params;
    };
    // The answer to one question: a value, or, for a file that ships in the checker's own
    // folder (its standard library declarations, megabytes that would otherwise travel as
    // JSON both ways), word that it reads the file from there itself.
    struct Reply {
        Json value = nullptr;
        bool checker_reads { false };
    };
    // One reply per question, in order.
    using Answer = std::function<std::vector<Reply>(const std::vector<Question>& questions)>;

    // Starts the checker over `workspace` (its working folder as the checker sees it; no
    // folder of that name need exist). It runs no plugin code and no type acquisition and
    // has no cache folder: nothing of the workspace can make it run or write anything.
    static base::Result<CheckerApi> start(const std::filesystem::path& program, const std::string& workspace);

    base::Result<Json> call(std::string_view method, Json params, const Answer& answer);
    // The checker ended (its output closed, or it took no more input): every later call fails.
    bool stopped() const { return m_stopped; }
    // A request whose answer nobody waits for (releasing a snapshot): the next call passes
    // over its answer.
    base::Result<void> send(std::string_view method, Json params);

    CheckerApi(CheckerApi&&) = default;
    CheckerApi& operator=(CheckerApi&&) = default;
    ~CheckerApi();

private:
    CheckerApi() = default;
    base::Result<Json> exchange(std::string_view method, Json params, const Answer& answer);
    // Notes that the checker ended, and fails the call.
    base::Result<Json> stop();

    // One message of the checker's synchronous protocol: a MessagePack array of its kind, a
    // name (the method, which also pairs an answer with its question) and a JSON text.
    struct Message {
        int kind { 0 };
        std::string name;
        std::string payload;
    };
    base::Result<void> write_message(int kind, std::string_view name, std::string_view payload);
    // The next message; none when the checker's output ended.
    base::Result<std::optional<Message>> read_message();

    base::Child m_child;
    base::Fd m_in;
    base::Fd m_out;
    // What was read from the checker and not yet taken.
    std::string m_buffer;
    std::size_t m_taken { 0 };
    bool m_stopped { false };
    // Whether more tasks were ready to run than there are processors, and when that was seen.
    bool m_crowded { false };
    std::chrono::steady_clock::time_point m_crowding_seen;
};

} // namespace typescript_server
