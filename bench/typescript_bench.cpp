// The TypeScript server against the checker's own language server started directly on the
// same project: the first hover in a generated 200-file project (process start to hover
// text), and completion after a keystroke in a 5,000-line file. `ostrel-typescript` serves
// the folder itself and, as for an archive, through a host that answers its file requests;
// the archive figures are also given against our own local ones.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/fs.hpp"
#include "base/io.hpp"
#include "base/spawn.hpp"
#include "base/testing/temp_dir.hpp"
#include "bench/bench_util.hpp"
#include "typescript-server/framing.hpp"

namespace fs = std::filesystem;
using typescript_server::Json;

namespace {

constexpr const char* virtual_root = "/.ostrel-archive-1-1";

// One language server on pipes; file requests of a ROOT session are answered from `tree`.
class Client {
public:
    Client(std::vector<std::string> argv, fs::path tree, bool local)
        : m_tree(std::move(tree))
    {
        base::SpawnOptions options;
        options.program = argv[0];
        options.args.assign(argv.begin() + 1, argv.end());
        options.err = base::Stdio::null();
        if (local)
            options.cwd = m_tree;
        m_child = *base::spawn(options);
        m_in = m_child.take_stdin();
        auto out = std::make_shared<base::Fd>(m_child.take_stdout());
        m_reader.emplace([out](char* buffer, std::size_t size) -> base::Result<std::size_t> {
            return TRY(base::read_some(out->get(), buffer, size));
        });
    }
    ~Client()
    {
        m_in = base::Fd();
        if (!m_child.wait_for(std::chrono::seconds(10)))
            m_child.kill_and_reap();
    }

    void send(const Json& message) { (void)base::write_all(m_in.get(), typescript_server::frame_body(message.dump())); }
    void notify(const std::string& method, Json params) { send({ { "jsonrpc", "2.0" }, { "method", method }, { "params", std::move(params) } }); }
    Json request(const std::string& method, Json params)
    {
        int id = ++m_id;
        send({ { "jsonrpc", "2.0" }, { "id", id }, { "method", method }, { "params", std::move(params) } });
        for (;;) {
            auto next = m_reader->next();
            if (!next || !*next)
                return nullptr;
            const Json& message = **next;
            if (message.value("method", "") == "ostrel/archiveFile") {
                send({ { "jsonrpc", "2.0" }, { "id", message["id"] }, { "result", answer(message["params"]) } });
                continue;
            }
            if (message.contains("method") && message.contains("id")) {
                send({ { "jsonrpc", "2.0" }, { "id", message["id"] }, { "result", nullptr } });
                continue;
            }
            if (!message.contains("method") && message.value("id", Json(nullptr)) == Json(id))
                return message;
        }
    }

private:
    Json answer(const Json& params)
    {
        std::string operation = params["operation"], relative = params["path"];
        fs::path path = relative.empty() ? m_tree : m_tree / relative;
        std::error_code error;
        if (operation == "fileExists")
            return fs::is_regular_file(path, error);
        if (operation == "directoryExists")
            return fs::is_directory(path, error);
        if (operation == "readFile") {
            auto text = base::read_file(path);
            return text ? Json(*text) : Json(nullptr);
        }
        Json entries = { { "files", Json::array() }, { "directories", Json::array() } };
        for (const auto& entry : fs::directory_iterator(path, error))
            entries[entry.is_directory() ? "directories" : "files"].push_back(entry.path().filename().string());
        return entries;
    }

    fs::path m_tree;
    base::Child m_child;
    base::Fd m_in;
    std::optional<typescript_server::FrameReader> m_reader;
    int m_id { 0 };
};

Json text_document(const std::string& uri, const std::string& text)
{
    return { { "textDocument", { { "uri", uri }, { "languageId", "typescript" }, { "version", 1 }, { "text", text } } } };
}

Json at(const std::string& uri, int line, int character)
{
    return { { "textDocument", { { "uri", uri } } }, { "position", { { "line", line }, { "character", character } } } };
}

struct Server {
    std::vector<std::string> argv;
    bool local;
    std::string root_path; // where the server believes the project lies
};

// Seconds from the start of the server to the text of the first hover.
double first_hover(const Server& server, const fs::path& tree, const std::string& file, const std::string& text, int line, int character)
{
    auto start = std::chrono::steady_clock::now();
    Client client(server.argv, tree, server.local);
    std::string root_uri = "file://" + server.root_path;
    client.request("initialize", { { "processId", nullptr }, { "rootUri", root_uri }, { "capabilities", Json::object() } });
    client.notify("initialized", Json::object());
    std::string uri = root_uri + "/" + file;
    client.notify("textDocument/didOpen", text_document(uri, text));
    Json hover = client.request("textDocument/hover", at(uri, line, character));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (hover.dump().find("value") == std::string::npos)
        std::fprintf(stderr, "no hover from %s: %s\n", server.argv[0].c_str(), hover.dump().substr(0, 200).c_str());
    return seconds;
}

// Seconds from a keystroke (the change and the completion request) to the items.
double completion_after_keystroke(Client& client, const std::string& uri, int version, int line)
{
    auto start = std::chrono::steady_clock::now();
    client.notify("textDocument/didChange", { { "textDocument", { { "uri", uri }, { "version", version } } },
        { "contentChanges", { { { "range", { { "start", { { "line", line }, { "character", 0 } } }, { "end", { { "line", line }, { "character", 0 } } } } },
            { "text", "value." } } } } });
    Json items = client.request("textDocument/completion", at(uri, line, 6));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (items.dump().find("toFixed") == std::string::npos)
        std::fprintf(stderr, "no completion items: %s\n", items.dump().substr(0, 200).c_str());
    return seconds;
}

} // namespace

int main()
{
    base::testing::TempDir dir;
    fs::path project = dir / "project";
    dir.write("project/tsconfig.json", R"({"compilerOptions":{"strict":true,"target":"es2022","module":"esnext"}})");
    for (int i = 0; i < 200; ++i) {
        std::string text;
        if (i > 0)
            text += "import { f" + std::to_string(i - 1) + " } from \"./f" + std::to_string(i - 1) + "\";\n";
        text += "/** Step " + std::to_string(i) + ". */\nexport function f" + std::to_string(i) + "(n: number): number {\n    return "
            + (i > 0 ? "f" + std::to_string(i - 1) + "(n) + 1" : std::string("n")) + ";\n}\n";
        dir.write("project/f" + std::to_string(i) + ".ts", text);
    }
    std::string last = *base::read_file(project / "f199.ts");
    std::string checker = std::string(OSTREL_APP_DIR) + "/typescript-checker/tsc";
    Server direct { { checker, "--lsp", "--stdio" }, true, project.string() };
    Server ours_local { { OSTREL_TYPESCRIPT_EXE, "--ostrel-v1", "serve" }, true, project.string() };
    Server ours_tree { { OSTREL_TYPESCRIPT_EXE, "--ostrel-v1", "serve", virtual_root }, false, virtual_root };
    // The hover rests on the call of f198 in the last file's body.
    auto hover = [&](const Server& server) { return [&, server] { first_hover(server, project, "f199.ts", last, 3, 12); }; };

    // Each line is the median of nine pairs' own ratios: the two sessions of a pair start back
    // to back under one load, while the load of a shared machine moves between pairs.
    constexpr int hover_pairs = 9;
    bench::report("typescript_first_hover", bench::paired_times(hover_pairs, hover(ours_local), hover(direct)), "tsc --lsp");
    bench::report("typescript_first_hover_archive", bench::paired_times(hover_pairs, hover(ours_tree), hover(direct)), "tsc --lsp");
    // The archive against our own local session, side by side.
    bench::report("typescript_first_hover_archive_vs_local", bench::paired_times(hover_pairs, hover(ours_tree), hover(ours_local)),
        "ours local");

    // Completion in a 5,000-line file, after the first answers have warmed each server up.
    std::string big = "export const value = 1;\n";
    for (int i = 1; i < 5000; ++i)
        big += "export function g" + std::to_string(i) + "(x: number): number { return x * " + std::to_string(i) + "; }\n";
    dir.write("project/big.ts", big);
    auto completion_median = [&](const Server& server) {
        Client client(server.argv, project, server.local);
        std::string root_uri = "file://" + server.root_path;
        client.request("initialize", { { "processId", nullptr }, { "rootUri", root_uri }, { "capabilities", Json::object() } });
        client.notify("initialized", Json::object());
        std::string uri = root_uri + "/big.ts";
        client.notify("textDocument/didOpen", text_document(uri, big));
        client.request("textDocument/hover", at(uri, 0, 14));
        std::vector<double> times;
        for (int k = 0; k < 7; ++k)
            times.push_back(completion_after_keystroke(client, uri, k + 2, 2500 + k));
        return bench::median(times);
    };
    double direct_completion = completion_median(direct);
    double local_completion = completion_median(ours_local);
    double tree_completion = completion_median(ours_tree);
    bench::report("typescript_completion_5000_lines", local_completion, "tsc --lsp", direct_completion);
    bench::report("typescript_completion_5000_lines_archive", tree_completion, "tsc --lsp", direct_completion);
    bench::report("typescript_completion_5000_lines_archive_vs_local", tree_completion, "ours local", local_completion);
    return 0;
}
