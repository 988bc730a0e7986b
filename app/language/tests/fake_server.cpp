// A scripted language server for the client's tests: it speaks the protocol's framing on
// its standard streams and behaves as FAKE_MODE says, so that the edge cases real servers
// rarely show (oversized headers, truncated bodies, hangs, ignored shutdowns) run for real.
//
//   FAKE_MODE   normal (default), hang, exit-after-initialize, ignore-shutdown, raw
//   FAKE_LOG    a file that gets every received message, one JSON text per line
//   FAKE_CAPS   the capabilities to answer "initialize" with (JSON)
//   FAKE_RAW    for raw: bytes written verbatim right after the "initialize" reply
//   FAKE_CLOSE_AFTER_RAW  when set, its output ends right after them (its input is still read)
//   FAKE_ANSWERS  a JSON object: method → the result to answer that request with, or
//               {"fake/sequence": [...]} for successive answers (the last one repeats), or
//               {"fake/delay_ms": n, "fake/result": r} for r answered n ms late, or
//               {"fake/unanswered": true} for no answer at all
//   FAKE_CHILD  when set, starts `sleep 300` first, as servers start helpers of their own
//               (its pid goes to the log as {"helper": pid})
//
// In normal mode requests are answered with {"method", "params"} of the request, and
// every didOpen and didChange publishes one diagnostic per "ERR" in the text;
// "fake/never" is never answered.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/language/framing.hpp"
#include "base/io.hpp"
#include "base/spawn.hpp"

using app::language::Json;

namespace {

std::string env(const char* name, const char* fallback = "")
{
    const char* value = std::getenv(name);
    return value ? value : fallback;
}

void send(const Json& message)
{
    auto frame = app::language::frame_message(message);
    if (!frame || !base::write_all(1, *frame))
        std::exit(2);
}

// The text after the edits of a didChange, kept per URI to find "ERR" in.
void apply_changes(std::string& text, const Json& changes)
{
    for (const auto& change : changes) {
        if (!change.contains("range")) {
            text = change["text"].get<std::string>();
            continue;
        }
        auto offset = [&](const Json& position) {
            std::size_t line = position["line"].get<std::size_t>(), at = 0;
            for (std::size_t l = 0; l < line && at < text.size(); ++l)
                at = text.find('\n', at) == std::string::npos ? text.size() : text.find('\n', at) + 1;
            // The tests' texts are ASCII: UTF-16 units are bytes.
            return std::min(text.size(), at + position["character"].get<std::size_t>());
        };
        std::size_t start = offset(change["range"]["start"]);
        std::size_t end = offset(change["range"]["end"]);
        text.replace(start, end - start, change["text"].get<std::string>());
    }
}

void publish(const std::string& uri, const std::string& text, int version)
{
    Json diagnostics = Json::array();
    std::size_t line = 0, line_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        } else if (text.compare(i, 3, "ERR") == 0) {
            std::size_t character = i - line_start;
            diagnostics.push_back(Json { { "range", { { "start", { { "line", line }, { "character", character } } }, { "end", { { "line", line }, { "character", character + 3 } } } } },
                { "severity", 1 }, { "source", "fake" }, { "message", "ERR found" } });
        }
    }
    send(Json { { "jsonrpc", "2.0" }, { "method", "textDocument/publishDiagnostics" },
        { "params", { { "uri", uri }, { "version", version }, { "diagnostics", diagnostics } } } });
}

} // namespace

int main()
{
    std::string mode = env("FAKE_MODE", "normal");
    // Several servers of one test may share the log: each line goes out in one append, so
    // lines of two servers never run into each other.
    int log_fd = env("FAKE_LOG").empty() ? -1 : ::open(env("FAKE_LOG").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    auto log_line = [log_fd](const Json& entry) {
        if (log_fd >= 0)
            (void)base::write_all(log_fd, entry.dump() + '\n');
    };
    std::optional<base::Child> helper;
    if (!env("FAKE_CHILD").empty()) {
        base::SpawnOptions options;
        options.program = "/bin/sleep";
        options.args = { "300" };
        options.in = options.out = options.err = base::Stdio::null();
        helper = std::move(*base::spawn(options));
        // Left running on purpose: the client must end it with the server's group.
        log_line(Json { { "helper", helper->pid() } });
    }
    std::map<std::string, std::string> texts;
    Json answers = env("FAKE_ANSWERS").empty() ? Json::object() : Json::parse(env("FAKE_ANSWERS"));
    app::language::FrameReader reader(0);
    for (;;) {
        auto message = reader.read_message();
        if (!message)
            std::_Exit(0); // helpers stay behind, for the client to end

        log_line(*message);
        if (mode == "hang")
            continue;
        std::string method = message->value("method", "");
        Json params = message->value("params", Json());
        if (method == "initialize") {
            Json caps = env("FAKE_CAPS").empty() ? Json { { "hoverProvider", true }, { "definitionProvider", true },
                                                       { "completionProvider", { { "triggerCharacters", { ":" } } } },
                                                       { "textDocumentSync", 2 } }
                                                 : Json::parse(env("FAKE_CAPS"));
            send(Json { { "jsonrpc", "2.0" }, { "id", (*message)["id"] }, { "result", { { "capabilities", caps } } } });
            if (mode == "exit-after-initialize")
                std::_Exit(3);
            if (mode == "raw") {
                std::ifstream raw(env("FAKE_RAW"), std::ios::binary);
                std::string bytes((std::istreambuf_iterator<char>(raw)), {});
                (void)base::write_all(1, bytes);
                if (!env("FAKE_CLOSE_AFTER_RAW").empty()) {
                    ::close(1);
                    mode = "hang";
                }
            }
        } else if (method == "shutdown") {
            if (mode != "ignore-shutdown")
                send(Json { { "jsonrpc", "2.0" }, { "id", (*message)["id"] }, { "result", nullptr } });
        } else if (method == "exit") {
            if (mode != "ignore-shutdown")
                std::_Exit(0);
        } else if (method == "textDocument/didOpen") {
            std::string uri = params["textDocument"]["uri"];
            texts[uri] = params["textDocument"]["text"];
            publish(uri, texts[uri], params["textDocument"]["version"]);
        } else if (method == "textDocument/didChange") {
            std::string uri = params["textDocument"]["uri"];
            apply_changes(texts[uri], params["contentChanges"]);
            publish(uri, texts[uri], params["textDocument"]["version"]);
        } else if (answers.contains(method)) {
            // {"fake/sequence": [a, b, …]} answers the first request with a, the next with b,
            // and every later one with the last.
            Json& answer = answers[method];
            Json result = answer;
            if (answer.is_object() && answer.contains("fake/sequence") && !answer["fake/sequence"].empty()) {
                Json& sequence = answer["fake/sequence"];
                result = sequence.front();
                if (sequence.size() > 1)
                    sequence.erase(sequence.begin());
            }
            if (result.is_object() && result.contains("fake/unanswered"))
                continue;
            if (result.is_object() && result.contains("fake/delay_ms")) {
                ::usleep(useconds_t(result["fake/delay_ms"].get<int>()) * 1000);
                result = Json(result["fake/result"]);
            }
            send(Json { { "jsonrpc", "2.0" }, { "id", (*message)["id"] }, { "result", result } });
        } else if (method == "fake/never") {
            // never answered
        } else if (message->contains("id") && !method.empty()) {
            send(Json { { "jsonrpc", "2.0" }, { "id", (*message)["id"] }, { "result", { { "method", method }, { "params", params } } } });
        }
    }
}
