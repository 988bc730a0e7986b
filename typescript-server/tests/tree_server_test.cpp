// A ROOT session against the real checker: the test plays the host, answering the
// server's file requests from a folder of its own, as the window answers them from an
// archive or a remote tree.
#include "typescript-server/tree_server.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <csignal>
#include <condition_variable>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "base/channel.hpp"
#include "base/file_uri.hpp"
#include "base/fs.hpp"
#include "base/io.hpp"
#include "base/spawn.hpp"
#include "base/testing/temp_dir.hpp"
#include "typescript-server/server.hpp"

namespace typescript_server {
namespace {

namespace fs = std::filesystem;

constexpr const char* virtual_root = "/.ostrel-archive-1-1";

Json host_answer(const fs::path& tree, const std::string& operation, const std::string& relative)
{
    fs::path path = relative.empty() ? tree : tree / relative;
    std::error_code error;
    if (operation == "fileExists")
        return fs::is_regular_file(path, error);
    if (operation == "directoryExists")
        return fs::is_directory(path, error);
    if (operation == "readFile") {
        auto text = base::read_file(path);
        return text ? Json(*text) : Json(nullptr);
    }
    if (operation == "getAccessibleEntries") {
        Json entries = { { "files", Json::array() }, { "directories", Json::array() } };
        for (const auto& entry : fs::directory_iterator(path, error))
            entries[entry.is_directory() ? "directories" : "files"].push_back(entry.path().filename().string());
        return entries;
    }
    return nullptr;
}

class TreeSession {
public:
    explicit TreeSession(fs::path tree, std::optional<std::string> root = virtual_root, std::map<std::string, std::optional<std::string>> env = {},
        std::vector<std::string> command = { OSTREL_TYPESCRIPT_EXE, "--ostrel-v1", "serve" })
        : m_tree(std::move(tree))
    {
        base::SpawnOptions options;
        options.program = command.front();
        options.args.assign(command.begin() + 1, command.end());
        if (root)
            options.args.push_back(*root);
        else
            options.cwd = m_tree;
        options.env = std::move(env);
        options.err = base::Stdio::inherit();
        m_child = *base::spawn(options);
        m_in = m_child.take_stdin();
        auto [sender, receiver] = base::channel<Json>();
        m_messages.emplace(std::move(receiver));
        m_reader = std::thread([this, out = m_child.take_stdout(), sender = std::move(sender)]() mutable {
            FrameReader reader([&](char* buffer, std::size_t size) -> base::Result<std::size_t> {
                return TRY(base::read_some(out.get(), buffer, size));
            });
            for (;;) {
                auto next = reader.next();
                if (!next || !*next)
                    return;
                const Json& message = **next;
                if (message.value("method", "") == "ostrel/archiveFile") {
                    ++requests;
                    std::string operation = message["params"]["operation"], path = message["params"]["path"];
                    bool failing = false, holding = false;
                    std::set<std::string> hidden;
                    {
                        std::lock_guard lock(m_write);
                        questions.push_back(operation + " " + path);
                        failing = fail_once.erase(operation + " " + path) > 0 || failing_questions.contains(operation + " " + path);
                        holding = hold_once.erase(operation + " " + path) > 0;
                        hidden = unlisted;
                    }
                    if (holding) {
                        std::unique_lock lock(m_hold_mutex);
                        m_holding = true;
                        m_hold_changed.notify_all();
                        m_hold_changed.wait(lock, [&] { return m_released; });
                    }
                    Json result = failing ? Json(nullptr) : host_answer(m_tree, operation, path);
                    if (operation == "getAccessibleEntries" && result.is_object()) {
                        auto& names = result["directories"];
                        for (auto name = names.begin(); name != names.end();)
                            name = hidden.contains((path.empty() ? "" : path + "/") + name->get<std::string>()) ? names.erase(name) : name + 1;
                    }
                    Json reply = failing
                        ? Json({ { "jsonrpc", "2.0" }, { "id", message["id"] }, { "error", { { "code", -32000 }, { "message", "Remote read failed" } } } })
                        : Json({ { "jsonrpc", "2.0" }, { "id", message["id"] }, { "result", result } });
                    write(reply);
                    continue;
                }
                sender.send(message);
            }
        });
    }
    ~TreeSession()
    {
        release();
        close_input();
        m_child.wait_for(std::chrono::seconds(20));
        m_child.kill_and_reap();
        m_reader.join();
    }

    void write(const Json& message)
    {
        std::lock_guard lock(m_write);
        if (m_in.get() >= 0)
            (void)base::write_all(m_in.get(), frame_body(message.dump()));
    }
    void close_input()
    {
        std::lock_guard lock(m_write);
        m_in = base::Fd();
    }
    Json request(const std::string& method, Json params) { return reply(send_request(method, std::move(params))); }
    int send_request(const std::string& method, Json params)
    {
        int id = ++m_id;
        write({ { "jsonrpc", "2.0" }, { "id", id }, { "method", method }, { "params", std::move(params) } });
        return id;
    }
    // The reply to request `id`; replies to others that come first are kept for their turn.
    Json reply(int id)
    {
        if (auto kept = m_replies.find(id); kept != m_replies.end()) {
            Json message = std::move(kept->second);
            m_replies.erase(kept);
            return message;
        }
        for (;;) {
            auto message = m_messages->recv_for(std::chrono::seconds(60));
            if (!message)
                return { { "error", "no answer" } };
            if (!message->contains("method") && message->contains("id") && (*message)["id"].is_number_integer()) {
                int other = (*message)["id"];
                if (other == id)
                    return *message;
                m_replies[other] = std::move(*message);
                continue;
            }
            // The server's own requests (registrations) get an empty answer, configuration
            // requests `configuration` for every item when it is set.
            if (message->contains("method") && message->contains("id")) {
                Json result = nullptr;
                if ((*message)["method"] == "workspace/configuration" && configuration) {
                    result = Json::array();
                    for (std::size_t i = 0; i < (*message)["params"]["items"].size(); ++i)
                        result.push_back(*configuration);
                }
                write({ { "jsonrpc", "2.0" }, { "id", (*message)["id"] }, { "result", result } });
            }
        }
    }
    void notify(const std::string& method, Json params)
    {
        write({ { "jsonrpc", "2.0" }, { "method", method }, { "params", std::move(params) } });
    }
    std::optional<base::ExitStatus> wait() { return m_child.wait_for(std::chrono::seconds(20)); }

    // The host holds its answer to `question` the next time it is asked, until `release`.
    void hold_next(const std::string& question)
    {
        std::lock_guard lock(m_write);
        hold_once.insert(question);
    }
    bool wait_until_holding()
    {
        std::unique_lock lock(m_hold_mutex);
        return m_hold_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_holding; });
    }
    void release()
    {
        std::lock_guard lock(m_hold_mutex);
        m_released = true;
        m_hold_changed.notify_all();
    }

    pid_t pid() const { return m_child.pid(); }
    void fail_next(const std::string& question)
    {
        std::lock_guard lock(m_write);
        fail_once.insert(question);
    }
    // The host answers `question` with an error every time until `stop_failing`.
    void fail_every_time(const std::string& question)
    {
        std::lock_guard lock(m_write);
        failing_questions.insert(question);
    }
    void stop_failing(const std::string& question)
    {
        std::lock_guard lock(m_write);
        failing_questions.erase(question);
    }

    std::atomic<int> requests { 0 };
    std::optional<Json> configuration;
    // Questions ("{operation} {path}") the host answers with an error the next time only.
    std::set<std::string> fail_once;
    std::set<std::string> failing_questions;
    std::set<std::string> hold_once;
    // Folders (relative) the host's listings leave out, as a remote tree's listing leaves out
    // the folders that hold no open document; they are there for every other question.
    std::set<std::string> unlisted;
    // Every file question asked, "{operation} {path}" (under the write lock).
    std::vector<std::string> questions;
    std::vector<std::string> asked()
    {
        std::lock_guard lock(m_write);
        return questions;
    }

private:
    fs::path m_tree;
    base::Child m_child;
    base::Fd m_in;
    std::mutex m_write;
    std::optional<base::Receiver<Json>> m_messages;
    std::thread m_reader;
    int m_id { 0 };
    std::map<int, Json> m_replies;
    std::mutex m_hold_mutex;
    std::condition_variable m_hold_changed;
    bool m_holding { false }, m_released { false };
};

std::string uri(const std::string& relative) { return std::string("file://") + virtual_root + "/" + relative; }

Json at(const std::string& relative, int line, int character)
{
    return { { "textDocument", { { "uri", uri(relative) } } }, { "position", { { "line", line }, { "character", character } } } };
}

// Starts the session with `text` open as `file`; when `listing_fails` the host fails its
// first listing of the root, so the tree is not given to the checker with the snapshot.
void open_document(TreeSession& session, bool listing_fails, const std::string& file, const std::string& text)
{
    if (listing_fails)
        session.fail_next("getAccessibleEntries ");
    ASSERT_TRUE(session.request("initialize", { { "processId", nullptr }, { "rootUri", std::string("file://") + virtual_root } }).contains("result"));
    session.notify("textDocument/didOpen", { { "textDocument", { { "uri", uri(file) }, { "languageId", "typescript" }, { "version", 1 }, { "text", text } } } });
}

// The text of the hover at a place of `file` ("" for none).
std::string hover_text(TreeSession& session, const std::string& file, int line, int character)
{
    Json reply = session.request("textDocument/hover", at(file, line, character));
    return reply.value("result", Json::object()).value("contents", Json::object()).value("value", "");
}

const std::string a_ts = "/** Adds two numbers. */\nexport function add(x: number, y: number): number {\n    return x + y;\n}\n";
const std::string b_ts = "import { add } from \"./a\";\n\nexport const total = add(1, 2);\n";

TEST(TreeServer, AnswersHoverDefinitionAndDiagnosticsThroughTheHost)
{
    base::testing::TempDir tree;
    tree.write("tsconfig.json", R"({"compilerOptions":{"strict":true}})");
    tree.write("a.ts", a_ts);
    tree.write("b.ts", b_ts);
    TreeSession session(tree.path());
    Json init = session.request("initialize", { { "processId", nullptr }, { "rootUri", std::string("file://") + virtual_root } });
    ASSERT_TRUE(init.contains("result")) << init.dump();
    EXPECT_EQ(init["result"]["capabilities"]["hoverProvider"], true);
    session.notify("initialized", Json::object());
    session.notify("textDocument/didOpen", { { "textDocument", { { "uri", uri("b.ts") }, { "languageId", "typescript" }, { "version", 1 }, { "text", b_ts } } } });

    Json hover = session.request("textDocument/hover", at("b.ts", 2, 22));
    ASSERT_TRUE(hover.contains("result")) << hover.dump();
    EXPECT_EQ(hover["result"]["contents"]["value"], "add: (x: number, y: number) => number\n\nAdds two numbers.");

    Json definition = session.request("textDocument/definition", at("b.ts", 2, 22));
    ASSERT_TRUE(definition.contains("result")) << definition.dump();
    ASSERT_EQ(definition["result"].size(), 1u) << definition.dump();
    EXPECT_EQ(definition["result"][0]["uri"], uri("a.ts"));
    EXPECT_EQ(definition["result"][0]["range"]["start"], Json({ { "line", 1 }, { "character", 16 } }));
    EXPECT_EQ(definition["result"][0]["range"]["end"], Json({ { "line", 1 }, { "character", 19 } }));

    Json clean = session.request("textDocument/diagnostic", { { "textDocument", { { "uri", uri("b.ts") } } } });
    ASSERT_TRUE(clean.contains("result")) << clean.dump();
    EXPECT_EQ(clean["result"], Json({ { "kind", "full" }, { "items", Json::array() } }));

    // An unsaved edit typed in the editor: a string where a number belongs.
    session.notify("textDocument/didChange", { { "textDocument", { { "uri", uri("b.ts") }, { "version", 2 } } },
        { "contentChanges", { { { "range", { { "start", { { "line", 2 }, { "character", 25 } } }, { "end", { { "line", 2 }, { "character", 26 } } } } }, { "text", "\"1\"" } } } } });
    Json broken = session.request("textDocument/diagnostic", { { "textDocument", { { "uri", uri("b.ts") } } } });
    ASSERT_TRUE(broken.contains("result")) << broken.dump();
    ASSERT_EQ(broken["result"]["items"].size(), 1u) << broken.dump();
    const Json& item = broken["result"]["items"][0];
    EXPECT_EQ(item["severity"], 1);
    EXPECT_EQ(item["code"], 2345);
    EXPECT_EQ(item["source"], "TypeScript");
    EXPECT_EQ(item["range"]["start"], Json({ { "line", 2 }, { "character", 25 } }));

    Json completion = session.request("textDocument/completion", at("b.ts", 2, 21));
    ASSERT_TRUE(completion.contains("result")) << completion.dump();
    auto items = completion["result"]["items"];
    EXPECT_TRUE(std::any_of(items.begin(), items.end(), [](const Json& i) { return i["label"] == "add"; }));

    Json unsupported = session.request("textDocument/references", at("b.ts", 2, 22));
    EXPECT_EQ(unsupported["error"]["message"], "Unsupported archive language request textDocument/references");
    EXPECT_GT(session.requests.load(), 0);

    EXPECT_EQ(session.request("shutdown", nullptr)["result"], Json(nullptr));
    session.close_input();
    auto status = session.wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
}

// Nothing the host answered is kept: an answer that failed (or came too late) is asked again
// at the next snapshot, and a file the host changed is read afresh even before the host says
// the tree changed.
TEST(TreeServer, AsksTheHostAgainAtEverySnapshot)
{
    base::testing::TempDir tree;
    tree.write("tsconfig.json", R"({"compilerOptions":{"strict":true}})");
    tree.write("a.ts", a_ts);
    tree.write("b.ts", b_ts);
    TreeSession session(tree.path());
    ASSERT_TRUE(session.request("initialize", { { "processId", nullptr }, { "rootUri", std::string("file://") + virtual_root } }).contains("result"));
    // Failing while the first snapshot is built, however often it is asked.
    session.fail_every_time("readFile a.ts");
    session.notify("textDocument/didOpen", { { "textDocument", { { "uri", uri("b.ts") }, { "languageId", "typescript" }, { "version", 1 }, { "text", b_ts } } } });
    auto diagnostics = [&] {
        Json reply = session.request("textDocument/diagnostic", { { "textDocument", { { "uri", uri("b.ts") } } } });
        EXPECT_TRUE(reply.contains("result")) << reply.dump();
        return reply.value("result", Json::object()).value("items", Json::array());
    };
    int version = 1;
    auto touch = [&] {
        ++version;
        session.notify("textDocument/didChange", { { "textDocument", { { "uri", uri("b.ts") }, { "version", version } } },
            { "contentChanges", { { { "range", { { "start", { { "line", 1 }, { "character", 0 } } }, { "end", { { "line", 1 }, { "character", 0 } } } } }, { "text", " " } } } } });
    };
    EXPECT_FALSE(diagnostics().empty()) << "a.ts could not be read, so b.ts cannot use it";
    session.stop_failing("readFile a.ts");
    touch();
    EXPECT_TRUE(diagnostics().empty()) << "the failed read was kept";

    // a.ts now takes strings; no change notice from the host.
    tree.write("a.ts", "export function add(x: string, y: string): string {\n    return x + y;\n}\n");
    touch();
    EXPECT_FALSE(diagnostics().empty()) << "the old a.ts was kept";
    auto asked = session.asked();
    EXPECT_GE(std::count(asked.begin(), asked.end(), "readFile a.ts"), 3);
}

// At each snapshot the tree's files are read again side by side, and only those whose text
// changed go to the checker anew: each file is asked once (to compare), and the answers
// follow the new text.
TEST(TreeServer, ReadsAnewOnlyTheFilesWhoseTextChanged)
{
    base::testing::TempDir tree;
    tree.write("tsconfig.json", R"({"compilerOptions":{"strict":true}})");
    tree.write("a.ts", a_ts);
    tree.write("c.ts", "export const name = \"c\";\n");
    const std::string user = "import { add } from \"./a\";\nimport { name } from \"./c\";\n\nexport const total = add(1, 2);\nexport const label = name;\n";
    TreeSession session(tree.path());
    ASSERT_TRUE(session.request("initialize", { { "processId", nullptr }, { "rootUri", std::string("file://") + virtual_root } }).contains("result"));
    session.notify("textDocument/didOpen", { { "textDocument", { { "uri", uri("b.ts") }, { "languageId", "typescript" }, { "version", 1 }, { "text", user } } } });
    auto hover = [&](int line) {
        return session.request("textDocument/hover", at("b.ts", line, 14)).value("result", Json::object()).value("contents", Json::object()).value("value", "");
    };
    int version = 1;
    auto touch = [&] {
        ++version;
        session.notify("textDocument/didChange", { { "textDocument", { { "uri", uri("b.ts") }, { "version", version } } },
            { "contentChanges", { { { "range", { { "start", { { "line", 2 }, { "character", 0 } } }, { "end", { { "line", 2 }, { "character", 0 } } } } }, { "text", " " } } } } });
    };
    // How often each file was read since `from`.
    auto reads_since = [&](std::size_t from, const std::string& file) {
        auto asked = session.asked();
        return std::count(asked.begin() + std::ptrdiff_t(from), asked.end(), "readFile " + file);
    };
    EXPECT_EQ(hover(3), "total: number");

    struct Step {
        const char* a_text; // the new a.ts, or null to leave it
        const char* total;
    };
    const Step steps[] = {
        { nullptr, "total: number" },
        { "export function add(x: number, y: number): string {\n    return String(x + y);\n}\n", "total: string" },
        { nullptr, "total: string" },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.total);
        if (step.a_text)
            tree.write("a.ts", step.a_text);
        std::size_t mark = session.asked().size();
        touch();
        EXPECT_EQ(hover(3), step.total);
        EXPECT_EQ(hover(4), "label: \"c\"");
        // The checker holds the tree's files it was given: the new text of one goes to it
        // with the update, so a changed file is read once too.
        EXPECT_EQ(reads_since(mark, "a.ts"), 1) << (step.a_text ? "a.ts was read more than to compare" : "a.ts did not change");
        EXPECT_EQ(reads_since(mark, "c.ts"), 1) << "c.ts never changed";
    }

    // A file gone from the tree without a word is gone for the checker too.
    fs::remove(tree / "c.ts");
    touch();
    Json reply = session.request("textDocument/diagnostic", { { "textDocument", { { "uri", uri("b.ts") } } } });
    EXPECT_FALSE(reply.value("result", Json::object()).value("items", Json::array()).empty()) << reply.dump();
}

// After listing the project's folder the checker asks whether each of its files exists, one
// question at a time: the listing answers them, and none reaches the host. The configuration
// is read and its folder listed ahead of the checker's questions, each once; a listing asked
// ahead that failed stands for nothing and is asked again when the checker asks.
TEST(TreeServer, AnswersWhetherTheListedFilesExistFromTheListing)
{
    base::testing::TempDir tree;
    tree.write("tsconfig.json", R"({"compilerOptions":{"strict":true}})");
    tree.write("a.ts", a_ts);
    tree.write("c.ts", "export const name = \"c\";\n");
    tree.write("d.ts", "export const other = 2;\n");
    tree.write("notes.txt", "not a source file\n");
    const std::string user = "import { add } from \"./a\";\nimport { name } from \"./c\";\n\nexport const total = add(1, 2);\nexport const label = name;\n";
    for (bool listing_fails : { false, true }) {
        SCOPED_TRACE(listing_fails ? "the first listing fails" : "the listing answers");
        TreeSession session(tree.path());
        open_document(session, listing_fails, "b.ts", user);
        EXPECT_EQ(hover_text(session, "b.ts", 4, 14), "label: \"c\"");
        auto asked = session.asked();
        auto count = [&](const std::string& question) { return std::count(asked.begin(), asked.end(), question); };
        EXPECT_EQ(count("readFile tsconfig.json"), 1);
        EXPECT_EQ(count("getAccessibleEntries "), listing_fails ? 2 : 1);
        for (const char* name : { "a.ts", "c.ts", "d.ts", "notes.txt" })
            EXPECT_EQ(count(std::string("fileExists ") + name), 0) << name;
        EXPECT_EQ(count("directoryExists "), 0) << "a folder whose listing named files was asked whether it is a folder";
    }
}

// The files the host says exist are read while the checker still asks about the others, in
// groups, so their texts wait for it when it asks; each file is read once. When the tree is
// given with the snapshot, they are all read before the checker starts, and it asks nothing
// of them.
TEST(TreeServer, ReadsTheFilesFoundWhileTheCheckerAsksAboutTheOthers)
{
    base::testing::TempDir tree;
    tree.write("tsconfig.json", R"({"compilerOptions":{"strict":true}})");
    constexpr int files = 80;
    // In a folder of their own, whose package.json the checker asks about only once it
    // resolves the imports (that of the document's folder is asked ahead).
    for (int i = 0; i < files; ++i)
        tree.write(fmt::format("src/f{}.ts", i), i == 0 ? std::string("export const f0 = 0;\n")
                                                     : fmt::format("import {{ f{0} }} from \"./f{0}\";\nexport const f{1} = f{0} + 1;\n", i - 1, i));
    const std::string user = fmt::format("import {{ f{0} }} from \"./src/f{0}\";\n\nexport const last = f{0};\n", files - 1);
    tree.write("main.ts", user);
    for (bool listing_fails : { false, true }) {
        SCOPED_TRACE(listing_fails ? "the root's first listing fails" : "the tree is given");
        TreeSession session(tree.path());
        open_document(session, listing_fails, "main.ts", user);
        EXPECT_EQ(hover_text(session, "main.ts", 2, 14), "last: number");
        auto asked = session.asked();
        auto first = [&](const std::string& prefix) {
            return std::find_if(asked.begin(), asked.end(), [&](const std::string& q) { return q.starts_with(prefix); }) - asked.begin();
        };
        if (listing_fails) {
            ASSERT_LT(first("fileExists src/package.json"), asked.size()) << "the checker never asked about the folder's package.json";
            EXPECT_LT(first("readFile src/f"), first("fileExists src/package.json")) << "the files were read only once the checker asked";
        } else {
            EXPECT_EQ(first("fileExists src/"), asked.size()) << "the checker asked about a folder it was given";
        }
        for (int i = 0; i < files; ++i)
            EXPECT_EQ(std::count(asked.begin(), asked.end(), fmt::format("readFile src/f{}.ts", i)), 1) << i;
    }
}

// Where a document's project lies (a configuration or a package.json in its folder or one
// above, up to the root) is asked of the host ahead, once, before the checker reads a
// source file; an answer that failed stands for nothing and the checker's own question goes to
// the host again. When the tree's folders are given to the checker with the snapshot, their
// listings and configurations are asked once and the checker asks nothing of them; when the
// root's listing fails, the questions are asked ahead as the checker would ask them.
TEST(TreeServer, AsksAheadWhereTheDocumentsProjectLies)
{
    base::testing::TempDir tree;
    tree.write("tsconfig.json", R"({"compilerOptions":{"strict":true}})");
    tree.write("src/app/a.ts", a_ts);
    tree.write("src/app/b.ts", b_ts);
    for (bool listing_fails : { false, true }) {
        SCOPED_TRACE(listing_fails ? "the root's first listing fails" : "the tree is given");
        TreeSession session(tree.path());
        session.fail_every_time("fileExists src/package.json");
        open_document(session, listing_fails, "src/app/b.ts", b_ts);
        EXPECT_EQ(hover_text(session, "src/app/b.ts", 2, 22), "add: (x: number, y: number) => number\n\nAdds two numbers.");
        auto asked = session.asked();
        auto count = [&](const std::string& question) { return std::count(asked.begin(), asked.end(), question); };
        auto first_read = std::find_if(asked.begin(), asked.end(), [](const std::string& q) { return q.starts_with("readFile ") && q.ends_with(".ts"); });
        for (std::string folder : { "src/app/", "src/", "" }) {
            for (const char* name : { "tsconfig.json", "jsconfig.json", "package.json" }) {
                std::string question = "fileExists " + folder + name;
                if (!listing_fails) {
                    // The listings say which lie there: the checker asks about none.
                    EXPECT_EQ(count(question), 0) << question;
                    continue;
                }
                EXPECT_NE(std::find(asked.begin(), first_read, question), first_read) << question << " was not asked ahead";
                if (question != "fileExists src/package.json") {
                    EXPECT_EQ(count(question), 1) << question;
                }
            }
            std::string listing = "getAccessibleEntries " + folder.substr(0, folder.size() ? folder.size() - 1 : 0);
            EXPECT_EQ(count(listing), listing_fails && folder.empty() ? 2 : 1) << folder;
            EXPECT_LT(std::find(asked.begin(), asked.end(), listing), first_read) << listing << " was not asked before the sources were read";
        }
        EXPECT_EQ(count("readFile tsconfig.json"), 1);
        if (listing_fails) {
            EXPECT_GE(count("fileExists src/package.json"), 2) << "the failed answer stood for the checker's question";
        }
    }
}

// A fresh snapshot gives the checker the tree's folders and TypeScript files: it asks nothing
// of them, and every other path of the tree still reaches the host: a folder the host's
// listings leave out (as a remote tree leaves out those without open documents), a hidden
// folder, installed packages, a script. A given file that changes, goes or comes back is what
// the next answer sees.
TEST(TreeServer, GivesTheCheckerTheTreeAndAsksTheHostTheRest)
{
    base::testing::TempDir tree;
    tree.write("tsconfig.json", R"({"compilerOptions":{"strict":true,"allowJs":true}})");
    tree.write("a.ts", a_ts);
    tree.write("lib/c.ts", "export const name = \"c\";\n");
    tree.write("notes.txt", "not a source file\n");
    // Where the module lies, its text, how b.ts imports it and the type of what it exports.
    struct Route {
        std::string file, text, import, type;
    };
    const Route routes[] = {
        { "unlisted/d.ts", "export const d = 4;\n", "./unlisted/d", "4" },
        { ".gen/e.ts", "export const e = \"e\";\n", "./.gen/e", "\"e\"" },
        { "node_modules/pkg/index.d.ts", "export declare const p: boolean;\n", "pkg", "boolean" },
        { "script.js", "export const s = 5;\n", "./script", "5" },
    };
    std::string user = "import { add } from \"./a\";\nimport { name } from \"./lib/c\";\n";
    std::string all = "add(1, 2), name";
    std::string shown = "number, \"c\"";
    for (std::size_t i = 0; i < std::size(routes); ++i) {
        tree.write(routes[i].file, routes[i].text);
        user += fmt::format("import {{ {} }} from \"{}\";\n", std::string(1, "deps"[i]), routes[i].import);
        all += fmt::format(", {}", "deps"[i]);
        shown += fmt::format(", {}", routes[i].type);
    }
    tree.write("node_modules/pkg/package.json", R"({"name":"pkg","types":"index.d.ts"})");
    user += "\nexport const all = [" + all + "] as const;\n";
    TreeSession session(tree.path());
    session.unlisted.insert("unlisted");
    ASSERT_TRUE(session.request("initialize", { { "processId", nullptr }, { "rootUri", std::string("file://") + virtual_root } }).contains("result"));
    session.notify("textDocument/didOpen", { { "textDocument", { { "uri", uri("b.ts") }, { "languageId", "typescript" }, { "version", 1 }, { "text", user } } } });
    auto hover = [&] {
        Json reply = session.request("textDocument/hover", at("b.ts", 7, 14));
        return reply.value("result", Json::object()).value("contents", Json::object()).value("value", "");
    };
    auto diagnostics = [&] {
        Json reply = session.request("textDocument/diagnostic", { { "textDocument", { { "uri", uri("b.ts") } } } });
        return reply.value("result", Json::object()).value("items", Json::array());
    };
    EXPECT_EQ(hover(), "all: readonly [" + shown + "]");
    EXPECT_EQ(diagnostics(), Json::array());
    auto asked = session.asked();
    auto count = [&](const std::string& question) { return std::count(asked.begin(), asked.end(), question); };
    for (const char* given : { "a.ts", "lib/c.ts", "tsconfig.json" }) {
        EXPECT_EQ(count(std::string("readFile ") + given), 1) << given;
        EXPECT_EQ(count(std::string("fileExists ") + given), 0) << given;
    }
    for (const char* listing : { "", "lib" })
        EXPECT_EQ(count(std::string("getAccessibleEntries ") + listing), 1) << listing;
    for (const auto& route : routes)
        EXPECT_GE(count("readFile " + route.file), 1) << route.file << " was not asked of the host";
    EXPECT_EQ(count("readFile notes.txt"), 0);

    int version = 1;
    auto touch = [&] {
        ++version;
        session.notify("textDocument/didChange", { { "textDocument", { { "uri", uri("b.ts") }, { "version", version } } },
            { "contentChanges", { { { "range", { { "start", { { "line", 6 }, { "character", 0 } } }, { "end", { { "line", 6 }, { "character", 0 } } } } }, { "text", " " } } } } });
    };
    // A given file's new text, and a given file gone and back, none of them announced by
    // the host.
    tree.write("lib/c.ts", "export const name = 3;\n");
    touch();
    EXPECT_EQ(hover(), "all: readonly [" + std::string("number, 3") + shown.substr(std::string("number, \"c\"").size()) + "]");
    fs::remove(tree / "lib/c.ts");
    touch();
    EXPECT_NE(diagnostics(), Json::array()) << "lib/c.ts is gone";
    tree.write("lib/c.ts", "export const name = true;\n");
    touch();
    EXPECT_EQ(diagnostics(), Json::array()) << "lib/c.ts is back";
    EXPECT_EQ(hover(), "all: readonly [" + std::string("number, true") + shown.substr(std::string("number, \"c\"").size()) + "]");
}

// Messages of any length pass between the checker and us whole: a tree file of hundreds of
// kilobytes goes to it, and a completion list of thousands of names comes back, each longer
// than one read of the pipe.
TEST(TreeServer, CarriesMessagesOfAnyLengthToAndFromTheChecker)
{
    base::testing::TempDir tree;
    tree.write("tsconfig.json", R"({"compilerOptions":{"strict":true}})");
    std::string big;
    constexpr int names = 4000;
    for (int i = 0; i < names; ++i)
        big += fmt::format("export function name{0}(x: number): number {{ return x + {0}; }}\n", i);
    ASSERT_GT(big.size(), 200'000u);
    tree.write("big.ts", big);
    const std::string user = "import * as big from \"./big\";\nexport const last = big.name3999(1);\nbig.\n";
    tree.write("b.ts", user);
    TreeSession session(tree.path());
    ASSERT_TRUE(session.request("initialize", { { "processId", nullptr }, { "rootUri", std::string("file://") + virtual_root } }).contains("result"));
    session.notify("textDocument/didOpen", { { "textDocument", { { "uri", uri("b.ts") }, { "languageId", "typescript" }, { "version", 1 }, { "text", user } } } });
    Json hover = session.request("textDocument/hover", at("b.ts", 1, 25));
    EXPECT_EQ(hover.value("result", Json::object()).value("contents", Json::object()).value("value", ""), "name3999: (x: number) => number") << hover.dump().substr(0, 300);
    Json completion = session.request("textDocument/completion", at("b.ts", 2, 4));
    auto items = completion.value("result", Json::object()).value("items", Json::array());
    EXPECT_EQ(std::count_if(items.begin(), items.end(), [](const Json& i) { return i.value("label", "").starts_with("name"); }), names)
        << completion.dump().substr(0, 300);
}

// The host's texts reach the checker whole: quotes, backslashes and control characters.
TEST(TreeServer, HandsTheCheckerTextsWithCharactersThatNeedEscaping)
{
    base::testing::TempDir tree;
    tree.write("tsconfig.json", R"({"compilerOptions":{"strict":true}})");
    tree.write("c.ts", "// \x01\x1f\n\texport const slash = \"\\\\\";\nexport const quote = '\"';\n");
    const std::string user = "import { slash, quote } from \"./c\";\n\nexport const both = [slash, quote] as const;\n";
    TreeSession session(tree.path());
    ASSERT_TRUE(session.request("initialize", { { "processId", nullptr }, { "rootUri", std::string("file://") + virtual_root } }).contains("result"));
    session.notify("textDocument/didOpen", { { "textDocument", { { "uri", uri("b.ts") }, { "languageId", "typescript" }, { "version", 1 }, { "text", user } } } });
    Json reply = session.request("textDocument/hover", at("b.ts", 2, 14));
    EXPECT_EQ(reply.value("result", Json::object()).value("contents", Json::object()).value("value", ""), R"(both: readonly ["\\", "\""])");
    reply = session.request("textDocument/diagnostic", { { "textDocument", { { "uri", uri("b.ts") } } } });
    EXPECT_EQ(reply["result"]["items"], Json::array()) << reply.dump();
}

// The checker's questions name files whose names need escaping in JSON (a quote) or lie
// beyond ASCII: each reaches the host as the file's own name.
TEST(TreeServer, FindsFilesWhoseNamesNeedEscaping)
{
    base::testing::TempDir tree;
    tree.write("tsconfig.json", R"({"compilerOptions":{"strict":true}})");
    tree.write("q\"uote.ts", "export const one = 1;\n");
    tree.write("two.ts", "export const two = \"2\";\n");
    tree.write("\u00e9t\u00e9.ts", "export const three = true;\n");
    const std::string user = "import { one } from \"./q\\\"uote\";\nimport { two } from \"./two\";\n"
                             "import { three } from \"./\u00e9t\u00e9\";\n\nexport const all = [one, two, three] as const;\n";
    TreeSession session(tree.path());
    ASSERT_TRUE(session.request("initialize", { { "processId", nullptr }, { "rootUri", std::string("file://") + virtual_root } }).contains("result"));
    session.notify("textDocument/didOpen", { { "textDocument", { { "uri", uri("b.ts") }, { "languageId", "typescript" }, { "version", 1 }, { "text", user } } } });
    Json reply = session.request("textDocument/hover", at("b.ts", 4, 14));
    EXPECT_EQ(reply.value("result", Json::object()).value("contents", Json::object()).value("value", ""), "all: readonly [1, \"2\", true]")
        << reply.dump();
    reply = session.request("textDocument/diagnostic", { { "textDocument", { { "uri", uri("b.ts") } } } });
    EXPECT_EQ(reply["result"]["items"], Json::array()) << reply.dump();
}

// The checker's own declarations reach it whole, from its folder: the standard library's
// types and comments answer, the DOM's declarations (the largest, with characters beyond
// ASCII) check cleanly, and the host is never asked about them.
TEST(TreeServer, HandsTheCheckerItsOwnDeclarationsWhole)
{
    base::testing::TempDir tree;
    tree.write("tsconfig.json", R"({"compilerOptions":{"strict":true,"lib":["es2022","dom"]}})");
    const std::string user = "export const loud = \"a\".toUpperCase();\nexport const title: string = document.title;\n";
    tree.write("b.ts", user);
    // The program as built, and a copy of it whose checker folder is a link: the checker names
    // its declarations by the folder with every link resolved.
    base::testing::TempDir linked;
    fs::copy_file(OSTREL_TYPESCRIPT_EXE, linked / "ostrel-typescript");
    fs::permissions(linked / "ostrel-typescript", fs::perms::owner_all);
    fs::create_directory_symlink(TYPESCRIPT_CHECKER_DIR, linked / "typescript-checker");
    for (const std::string& program : { std::string(OSTREL_TYPESCRIPT_EXE), (linked / "ostrel-typescript").string() }) {
        SCOPED_TRACE(program);
        TreeSession session(tree.path(), virtual_root, {}, { program, "--ostrel-v1", "serve" });
        ASSERT_TRUE(session.request("initialize", { { "processId", nullptr }, { "rootUri", std::string("file://") + virtual_root } }).contains("result"));
        session.notify("textDocument/didOpen", { { "textDocument", { { "uri", uri("b.ts") }, { "languageId", "typescript" }, { "version", 1 }, { "text", user } } } });
        Json reply = session.request("textDocument/hover", at("b.ts", 0, 26));
        ASSERT_TRUE(reply["result"].is_object()) << reply.dump();
        EXPECT_EQ(reply["result"].value("contents", Json::object()).value("value", ""),
            "toUpperCase: () => string\n\nConverts all the alphabetic characters in a string to uppercase.")
            << reply.dump();
        reply = session.request("textDocument/diagnostic", { { "textDocument", { { "uri", uri("b.ts") } } } });
        EXPECT_EQ(reply["result"]["items"], Json::array()) << reply.dump();
        for (const auto& question : session.asked())
            EXPECT_EQ(question.find("lib."), std::string::npos) << question;
    }
}

// The checker asks the same existence questions turn after turn while it builds a program
// (whether the root is a folder, whether it holds a package.json): during one checker
// request each reaches the host once, and the next snapshot asks again. Given the tree, the
// checker has the answers from its listings and asks none.
TEST(TreeServer, AsksEachExistenceQuestionOnceWhileTheCheckerBuildsAProgram)
{
    base::testing::TempDir tree;
    tree.write("tsconfig.json", R"({"compilerOptions":{"strict":true}})");
    tree.write("a.ts", a_ts);
    tree.write("c.ts", "export const name = \"c\";\n");
    const std::string user = "import { add } from \"./a\";\nimport { name } from \"./c\";\n\nexport const total = add(1, 2);\nexport const label = name;\n";
    for (bool listing_fails : { true, false }) {
        SCOPED_TRACE(listing_fails ? "the root's first listing fails" : "the tree is given");
        TreeSession session(tree.path());
        open_document(session, listing_fails, "b.ts", user);
        EXPECT_EQ(hover_text(session, "b.ts", 3, 14), "total: number");
        auto asked = session.asked();
        std::map<std::string, int> counts;
        for (const auto& question : asked)
            if (!question.starts_with("readFile "))
                ++counts[question];
        // Given the tree, the checker knows the root holds no package.json and asks nothing.
        EXPECT_EQ(counts["fileExists package.json"], listing_fails ? 1 : 0) << "the root's package.json";
        for (const auto& [question, count] : counts) {
            if (question != "fileExists package.json") {
                // The root's listing that failed was asked again.
                EXPECT_EQ(count, listing_fails && question == "getAccessibleEntries " ? 2 : 1) << question;
            }
        }

        // A package.json that came meanwhile is found by the next program.
        tree.write("package.json", R"({"name":"late","type":"module"})");
        session.notify("ostrel/archiveChanged", Json::object());
        session.notify("textDocument/didChange", { { "textDocument", { { "uri", uri("b.ts") }, { "version", 2 } } },
            { "contentChanges", { { { "range", { { "start", { { "line", 2 }, { "character", 0 } } }, { "end", { { "line", 2 }, { "character", 0 } } } } }, { "text", " " } } } } });
        EXPECT_EQ(hover_text(session, "b.ts", 3, 14), "total: number");
        auto later = session.asked();
        EXPECT_GT(std::count(later.begin() + std::ptrdiff_t(asked.size()), later.end(), "getAccessibleEntries "), 0) << "the next snapshot took the old answers";
        EXPECT_GT(std::count(later.begin() + std::ptrdiff_t(asked.size()), later.end(), "readFile package.json"), 0) << "the new package.json was not read";
        fs::remove(tree / "package.json");
    }
}

// A file that comes to the tree is found once the host says the tree changed.
TEST(TreeServer, FindsAFileThatCameToTheTreeAfterTheHostSaysSo)
{
    base::testing::TempDir tree;
    tree.write("tsconfig.json", R"({"compilerOptions":{"strict":true}})");
    const std::string c_user = "import { add } from \"./c\";\n\nexport const total = add(1, 2);\n";
    tree.write("b.ts", c_user);
    TreeSession session(tree.path());
    ASSERT_TRUE(session.request("initialize", { { "processId", nullptr }, { "rootUri", std::string("file://") + virtual_root } }).contains("result"));
    session.notify("textDocument/didOpen", { { "textDocument", { { "uri", uri("b.ts") }, { "languageId", "typescript" }, { "version", 1 }, { "text", c_user } } } });
    auto diagnostics = [&] {
        Json reply = session.request("textDocument/diagnostic", { { "textDocument", { { "uri", uri("b.ts") } } } });
        EXPECT_TRUE(reply.contains("result")) << reply.dump();
        return reply.value("result", Json::object()).value("items", Json::array());
    };
    EXPECT_FALSE(diagnostics().empty()) << "./c does not exist yet";
    tree.write("c.ts", a_ts);
    session.notify("ostrel/archiveChanged", { { "uri", std::string("file://") + virtual_root } });
    Json items = diagnostics();
    EXPECT_TRUE(items.empty()) << items.dump();
}

// Each edit of an open document is what the next answer sees, also after several edits.
TEST(TreeServer, AnswersFromTheEditedText)
{
    base::testing::TempDir tree;
    tree.write("tsconfig.json", R"({"compilerOptions":{"strict":true}})");
    tree.write("a.ts", a_ts);
    tree.write("b.ts", b_ts);
    TreeSession session(tree.path());
    ASSERT_TRUE(session.request("initialize", { { "processId", nullptr }, { "rootUri", std::string("file://") + virtual_root } }).contains("result"));
    session.notify("textDocument/didOpen", { { "textDocument", { { "uri", uri("b.ts") }, { "languageId", "typescript" }, { "version", 1 }, { "text", b_ts } } } });
    auto hover = [&] { return session.request("textDocument/hover", at("b.ts", 2, 14)).value("result", Json::object()).value("contents", Json::object()).value("value", ""); };
    EXPECT_EQ(hover(), "total: number");
    struct Edit {
        const char* text;
        const char* shown;
    };
    const Edit edits[] = {
        { "import { add } from \"./a\";\n\nexport const total = String(add(1, 2));\n", "total: string" },
        { "import { add } from \"./a\";\n\nexport const total = [add(1, 2)];\n", "total: number[]" },
        { "import { add } from \"./a\";\n\nexport const total = add;\n", "total: (x: number, y: number) => number" },
    };
    int version = 1;
    for (const auto& edit : edits) {
        session.notify("textDocument/didChange", { { "textDocument", { { "uri", uri("b.ts") }, { "version", ++version } } },
            { "contentChanges", { { { "text", edit.text } } } } });
        EXPECT_EQ(hover(), edit.shown) << edit.text;
    }
    // Closed, the file is the tree's again.
    session.notify("textDocument/didClose", { { "textDocument", { { "uri", uri("b.ts") } } } });
    session.notify("textDocument/didOpen", { { "textDocument", { { "uri", uri("a.ts") }, { "languageId", "typescript" }, { "version", 1 }, { "text", a_ts } } } });
    Json definition = session.request("textDocument/definition", at("a.ts", 1, 17));
    EXPECT_EQ(definition.value("result", Json::array()).size(), 1u) << definition.dump();
}

// A request the host cancelled while it waited behind a slow one is answered cancelled and
// never run; the requests around it are answered as usual.
TEST(TreeServer, AnswersARequestCancelledBeforeItStartedAsCancelled)
{
    base::testing::TempDir tree;
    tree.write("tsconfig.json", R"({"compilerOptions":{"strict":true}})");
    tree.write("a.ts", a_ts);
    tree.write("b.ts", b_ts);
    TreeSession session(tree.path());
    ASSERT_TRUE(session.request("initialize", { { "processId", nullptr }, { "rootUri", std::string("file://") + virtual_root } }).contains("result"));
    session.notify("textDocument/didOpen", { { "textDocument", { { "uri", uri("b.ts") }, { "languageId", "typescript" }, { "version", 1 }, { "text", b_ts } } } });
    // The first hover builds the project and waits for a.ts.
    session.hold_next("readFile a.ts");
    int first = session.send_request("textDocument/hover", at("b.ts", 2, 22));
    ASSERT_TRUE(session.wait_until_holding());
    int cancelled = session.send_request("textDocument/diagnostic", { { "textDocument", { { "uri", uri("b.ts") } } } });
    int after = session.send_request("textDocument/hover", at("b.ts", 2, 22));
    session.notify("$/cancelRequest", { { "id", cancelled } });
    session.release();
    const std::string shown = "add: (x: number, y: number) => number\n\nAdds two numbers.";
    Json reply = session.reply(first);
    EXPECT_EQ(reply["result"]["contents"]["value"], shown) << reply.dump();
    reply = session.reply(cancelled);
    EXPECT_EQ(reply["error"]["code"], -32800) << reply.dump();
    EXPECT_FALSE(reply.contains("result")) << reply.dump();
    reply = session.reply(after);
    EXPECT_EQ(reply["result"]["contents"]["value"], shown) << reply.dump();
    // A cancellation of a request already answered changes nothing later.
    session.notify("$/cancelRequest", { { "id", after } });
    reply = session.request("textDocument/diagnostic", { { "textDocument", { { "uri", uri("b.ts") } } } });
    EXPECT_EQ(reply["result"], Json({ { "kind", "full" }, { "items", Json::array() } })) << reply.dump();
}

// The processes `pid` started, as the kernel lists them for each of its threads.
std::vector<pid_t> children_of(pid_t pid)
{
    std::vector<pid_t> out;
    std::error_code error;
    for (const auto& task : fs::directory_iterator(fmt::format("/proc/{}/task", pid), error)) {
        std::istringstream listed(base::read_file(task.path() / "children").value_or(""));
        for (pid_t child; listed >> child;)
            out.push_back(child);
    }
    return out;
}

// Whether `pid` has ended (a zombie its parent has not reaped yet counts as ended).
bool ended(pid_t pid)
{
    auto stat = base::read_file(fmt::format("/proc/{}/stat", pid));
    if (!stat)
        return true;
    std::size_t close = stat->rfind(')');
    return close != std::string::npos && close + 2 < stat->size() && (*stat)[close + 2] == 'Z';
}

// A source file outside the configuration's "include" is served from the checker's inferred
// project; a checker that ended takes down only the request it was serving: the next one
// starts another checker, which builds the programs afresh.
TEST(TreeServer, StartsAnotherCheckerForTheNextRequestAfterTheCheckerEnded)
{
    base::testing::TempDir tree;
    tree.write("tsconfig.json", R"({"compilerOptions":{"strict":true},"include":["src"]})");
    tree.write("src/a.ts", a_ts);
    const std::string x_ts = "import { add } from \"../src/a\";\n\nexport const total = add(1, 2).toFixed();\n";
    tree.write("scripts/x.ts", x_ts);
    TreeSession session(tree.path());
    ASSERT_TRUE(session.request("initialize", { { "processId", nullptr }, { "rootUri", std::string("file://") + virtual_root } }).contains("result"));
    session.notify("textDocument/didOpen", { { "textDocument", { { "uri", uri("scripts/x.ts") }, { "languageId", "typescript" }, { "version", 1 }, { "text", x_ts } } } });
    const std::string shown = "add: (x: number, y: number) => number\n\nAdds two numbers.";
    auto hover = [&] { return session.request("textDocument/hover", at("scripts/x.ts", 2, 22)); };
    Json reply = hover();
    EXPECT_EQ(reply["result"]["contents"]["value"], shown) << reply.dump();
    // The standard library is there too: a number's method, and no problems.
    reply = session.request("textDocument/hover", at("scripts/x.ts", 2, 34));
    EXPECT_EQ(reply["result"]["contents"]["value"].get<std::string>().substr(0, 9), "toFixed: ") << reply.dump();
    reply = session.request("textDocument/diagnostic", { { "textDocument", { { "uri", uri("scripts/x.ts") } } } });
    EXPECT_EQ(reply["result"]["items"], Json::array()) << reply.dump();

    auto checkers = children_of(session.pid());
    ASSERT_EQ(checkers.size(), 1u);
    ASSERT_EQ(::kill(checkers[0], SIGKILL), 0);
    for (int i = 0; i < 6000 && !ended(checkers[0]); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(ended(checkers[0]));
    reply = hover();
    EXPECT_EQ(reply["error"]["message"], "The TypeScript checker stopped") << reply.dump();

    reply = hover();
    EXPECT_EQ(reply["result"]["contents"]["value"], shown) << reply.dump();
    auto now = children_of(session.pid());
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NE(now[0], checkers[0]);
    // Built afresh: every file is read from the host again, and edits reach the new checker.
    session.notify("textDocument/didChange", { { "textDocument", { { "uri", uri("scripts/x.ts") }, { "version", 2 } } },
        { "contentChanges", { { { "range", { { "start", { { "line", 2 }, { "character", 25 } } }, { "end", { { "line", 2 }, { "character", 26 } } } } }, { "text", "\"1\"" } } } } });
    reply = session.request("textDocument/diagnostic", { { "textDocument", { { "uri", uri("scripts/x.ts") } } } });
    ASSERT_EQ(reply["result"]["items"].size(), 1u) << reply.dump();
    EXPECT_EQ(reply["result"]["items"][0]["code"], 2345) << reply.dump();
}

// A normal end: "shutdown" then "exit", with the host's end of the pipe still open, ends the
// process with success in both modes.
TEST(Sessions, EndWithSuccessAfterShutdownAndExit)
{
    base::testing::TempDir folder;
    folder.write("a.ts", a_ts);
    for (bool local : { true, false }) {
        TreeSession session(folder.path(), local ? std::nullopt : std::optional<std::string>(virtual_root));
        std::string root_uri = local ? *base::path_to_file_uri(folder.path()) : std::string("file://") + virtual_root;
        ASSERT_TRUE(session.request("initialize", { { "processId", nullptr }, { "rootUri", root_uri }, { "capabilities", Json::object() } })
                        .contains("result"));
        session.notify("initialized", Json::object());
        session.notify("textDocument/didOpen", { { "textDocument", { { "uri", root_uri + "/a.ts" }, { "languageId", "typescript" }, { "version", 1 }, { "text", a_ts } } } });
        EXPECT_EQ(session.request("shutdown", nullptr)["result"], Json(nullptr)) << local;
        session.notify("exit", nullptr);
        auto status = session.wait();
        ASSERT_TRUE(status) << (local ? "local" : "root") << " mode waited for its input to end";
        EXPECT_EQ(status->code, 0) << local;
        EXPECT_EQ(status->signal, 0) << local;
    }
}

TEST(TreeServer, ReadsOnlyThroughTheHostAndWritesNothing)
{
    // The root names a real folder holding a decoy: the server must still see the host's
    // files, and leave the folder, the home and the cache folders as they were.
    base::testing::TempDir tree, disk, home;
    tree.write("tsconfig.json", "{}");
    tree.write("a.ts", a_ts);
    tree.write("b.ts", b_ts);
    disk.write("tsconfig.json", "{}");
    disk.write("a.ts", "/** Decoy on the disk. */\nexport function add(x: string): string { return x; }\n");
    disk.write("b.ts", b_ts);
    std::string root = disk.path().string();
    TreeSession session(tree.path(), root,
        { { "HOME", home.path().string() }, { "XDG_CACHE_HOME", (home / "cache").string() }, { "XDG_CONFIG_HOME", (home / "config").string() } });
    ASSERT_TRUE(session.request("initialize", { { "processId", nullptr } }).contains("result"));
    std::string b_uri = "file://" + root + "/b.ts";
    session.notify("textDocument/didOpen", { { "textDocument", { { "uri", b_uri }, { "languageId", "typescript" }, { "version", 1 }, { "text", b_ts } } } });
    Json hover = session.request("textDocument/hover", { { "textDocument", { { "uri", b_uri } } }, { "position", { { "line", 2 }, { "character", 22 } } } });
    EXPECT_EQ(hover["result"]["contents"]["value"], "add: (x: number, y: number) => number\n\nAdds two numbers.") << hover.dump();
    session.request("shutdown", nullptr);
    session.close_input();
    ASSERT_TRUE(session.wait());
    EXPECT_TRUE(fs::is_empty(home.path()));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(disk.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "a.ts", "b.ts", "tsconfig.json" }));
}

TEST(LocalServer, ServesAFolderThroughTheCheckersLanguageServer)
{
    base::testing::TempDir folder;
    folder.write("tsconfig.json", R"({"compilerOptions":{"strict":true}})");
    folder.write("a.ts", a_ts);
    folder.write("b.ts", b_ts);
    TreeSession session(folder.path(), std::nullopt);
    std::string root_uri = *base::path_to_file_uri(folder.path());
    Json init = session.request("initialize", { { "processId", nullptr }, { "rootUri", root_uri }, { "capabilities", Json::object() } });
    ASSERT_TRUE(init.contains("result")) << init.dump();
    session.notify("initialized", Json::object());
    std::string b_uri = root_uri + "/b.ts";
    session.notify("textDocument/didOpen", { { "textDocument", { { "uri", b_uri }, { "languageId", "typescript" }, { "version", 1 }, { "text", b_ts } } } });
    Json hover = session.request("textDocument/hover", { { "textDocument", { { "uri", b_uri } } }, { "position", { { "line", 2 }, { "character", 22 } } } });
    EXPECT_NE(hover.dump().find("add(x: number, y: number): number"), std::string::npos) << hover.dump();
    Json definition = session.request("textDocument/definition", { { "textDocument", { { "uri", b_uri } } }, { "position", { { "line", 2 }, { "character", 22 } } } });
    EXPECT_NE(definition.dump().find(root_uri + "/a.ts"), std::string::npos) << definition.dump();
    EXPECT_EQ(session.requests.load(), 0);
    session.request("shutdown", nullptr);
    session.notify("exit", nullptr);
    session.close_input();
    auto status = session.wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
}

// A JavaScript project with a dependency that has no declarations makes the checker's own
// language server install them with npm. The stub `npm` on the path records that it ran.
TEST(LocalServer, NeverStartsNpmForTypeAcquisition)
{
    base::testing::TempDir folder;
    folder.write("project/package.json", R"({"name":"p","dependencies":{"left-pad":"1.3.0"}})");
    folder.write("project/a.js", "const pad = require(\"left-pad\");\npad;\n");
    folder.write("bin/npm", "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/../npm-ran\"\nexit 1\n");
    fs::permissions(folder.path() / "bin/npm", fs::perms::owner_all);
    fs::create_directories(folder.path() / "cache");
    std::map<std::string, std::optional<std::string>> env {
        { "PATH", (folder.path() / "bin").string() + ":/usr/bin:/bin" },
        { "HOME", (folder.path() / "cache").string() },
        { "XDG_CACHE_HOME", (folder.path() / "cache").string() },
    };
    fs::path ran = folder.path() / "npm-ran";
    auto npm_ran_within = [&](std::chrono::milliseconds limit) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (!fs::exists(ran) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return fs::exists(ran);
    };
    auto open_and_hover = [&](TreeSession& session, Json capabilities) {
        std::string root_uri = *base::path_to_file_uri(folder.path() / "project");
        Json init = session.request("initialize", { { "processId", nullptr }, { "rootUri", root_uri }, { "capabilities", capabilities } });
        ASSERT_TRUE(init.contains("result")) << init.dump();
        session.notify("initialized", Json::object());
        std::string a_uri = root_uri + "/a.js";
        session.notify("textDocument/didOpen", { { "textDocument", { { "uri", a_uri }, { "languageId", "javascript" }, { "version", 1 }, { "text", *base::read_file(folder.path() / "project/a.js") } } } });
        Json hover = session.request("textDocument/hover", { { "textDocument", { { "uri", a_uri } } }, { "position", { { "line", 1 }, { "character", 1 } } } });
        ASSERT_TRUE(hover.contains("result")) << hover.dump();
    };
    // The checker by itself installs, which shows the project asks for it and how long it
    // takes to get there.
    auto started = std::chrono::steady_clock::now();
    {
        TreeSession direct(folder.path() / "project", std::nullopt, env, { std::string(TYPESCRIPT_CHECKER_DIR) + "/tsc", "--lsp", "--stdio" });
        open_and_hover(direct, Json::object());
        ASSERT_TRUE(npm_ran_within(std::chrono::seconds(60)));
    }
    auto provoked = std::chrono::steady_clock::now() - started;
    fs::remove(ran);
    struct Case {
        const char* name;
        Json capabilities;
        std::optional<Json> configuration;
    };
    const Case cases[] = {
        { "no configuration requests", Json::object(), std::nullopt },
        { "configuration asking for it", { { "workspace", { { "configuration", true } } } },
            Json { { "tsserver", { { "automaticTypeAcquisition", { { "enabled", true } } } } }, { "disableAutomaticTypeAcquisition", false } } },
        { "configuration of null sections", { { "workspace", { { "configuration", true } } } }, Json(nullptr) },
    };
    for (const auto& c : cases) {
        TreeSession session(folder.path() / "project", std::nullopt, env);
        session.configuration = c.configuration;
        open_and_hover(session, c.capabilities);
        EXPECT_FALSE(npm_ran_within(std::max<std::chrono::milliseconds>(std::chrono::seconds(2),
            4 * std::chrono::duration_cast<std::chrono::milliseconds>(provoked))))
            << c.name << ": " << *base::read_file(ran);
        fs::remove(ran);
    }
}

TEST(LocalServer, TakesItsCacheFolderFromTheEnvironment)
{
    struct Case {
        std::optional<std::string> xdg, home;
        std::optional<std::string> folder;
    };
    const Case cases[] = {
        { "/c", "/h", "/c/typescript/7.1" },
        { "/c/../d/", "/h", "/d/typescript/7.1" },
        { std::nullopt, "/h", "/h/.cache/typescript/7.1" },
        { "\xff", "/h/", "/h/.cache/typescript/7.1" },
        // Set but not from the root: none, and HOME is not asked.
        { "relative", "/h", std::nullopt },
        { "", "/h", std::nullopt },
        { std::nullopt, "relative", std::nullopt },
        { std::nullopt, std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        auto variable = [&](const char* name) { return std::string_view(name) == "XDG_CACHE_HOME" ? c.xdg : c.home; };
        EXPECT_EQ(local_cache_folder(variable, "7.1"), c.folder) << c.xdg.value_or("(unset)") << " " << c.home.value_or("(unset)");
    }
}

TEST(LocalServer, KnowsTheVersionOfTheCheckerItShipsWith)
{
    const std::pair<std::string_view, std::optional<std::string>> versions[] = {
        { "7.1.2", "7.1" }, { "7.1.0-beta", "7.1" }, { "10.22", "10.22" }, { "7", std::nullopt }, { ".1", std::nullopt }, { "7.", std::nullopt },
    };
    for (const auto& [text, expected] : versions)
        EXPECT_EQ(major_minor_version(text), expected) << text;
    // The checker's own word for it ("Version 7.1.2").
    base::SpawnOptions options;
    options.program = fs::path(TYPESCRIPT_CHECKER_DIR) / "tsc";
    options.args = { "--version" };
    options.in = base::Stdio::null();
    auto output = base::run_captured(std::move(options), {}, std::chrono::minutes(1));
    ASSERT_TRUE(output && output->status.success());
    std::string said = output->out.substr(0, output->out.find_last_not_of(" \n") + 1);
    ASSERT_NE(checker_version(), std::nullopt);
    EXPECT_EQ(checker_version(), major_minor_version(said.substr(said.rfind(' ') + 1))) << said;
}

// The checker a session runs, as it was started: its environment (whichever thread of the
// server started it).
std::map<std::string, std::string> checker_environment(pid_t server)
{
    std::string children;
    std::error_code error;
    for (const auto& task : fs::directory_iterator(fmt::format("/proc/{}/task", server), error))
        if (children.empty())
            children = base::read_file(task.path() / "children").value_or("");
    std::map<std::string, std::string> out;
    if (children.empty())
        return out;
    std::string environ = base::read_file(fmt::format("/proc/{}/environ", std::stol(children))).value_or("");
    for (std::size_t start = 0; start < environ.size();) {
        std::size_t end = environ.find('\0', start);
        std::string entry = environ.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (auto eq = entry.find('='); eq != std::string::npos)
            out[entry.substr(0, eq)] = entry.substr(eq + 1);
        start = end == std::string::npos ? environ.size() : end + 1;
    }
    return out;
}

TEST(LocalServer, HandsTheCheckerItsCacheFolderOrNone)
{
    base::testing::TempDir folder;
    folder.write("a.ts", a_ts);
    std::string home = (folder.path() / "home").string(), cache = (folder.path() / "cache").string();
    struct Case {
        std::optional<std::string> xdg;
        // The checker's cache home: its cache folder is "typescript/{version}" below it; a
        // relative one leaves it without.
        std::string expected;
    };
    const Case cases[] = { { cache + "/", cache }, { std::nullopt, home + "/.cache" }, { "relative", "none" } };
    for (const auto& c : cases) {
        TreeSession session(folder.path(), std::nullopt, { { "HOME", home }, { "XDG_CACHE_HOME", c.xdg } });
        ASSERT_TRUE(session.request("initialize", { { "processId", nullptr }, { "rootUri", *base::path_to_file_uri(folder.path()) }, { "capabilities", Json::object() } })
                        .contains("result"));
        auto environment = checker_environment(session.pid());
        ASSERT_FALSE(environment.empty()) << "no checker below the server";
        EXPECT_EQ(environment["XDG_CACHE_HOME"], c.expected) << c.xdg.value_or("(unset)");
    }
}

TEST(Checker, CollectsLessOftenWithinAQuarterOfTheMemoryUnlessTheUserSetsItsCollector)
{
    constexpr std::uint64_t gib = std::uint64_t(1) << 30;
    struct Case {
        std::optional<std::string> gogc, limit;
        std::optional<std::uint64_t> memory;
        std::map<std::string, std::string> expected;
    };
    const Case cases[] = {
        { std::nullopt, std::nullopt, 8 * gib, { { "GOGC", "400" }, { "GOMEMLIMIT", std::to_string(2 * gib) } } },
        { "100", std::nullopt, 8 * gib, {} },
        { std::nullopt, "off", 8 * gib, {} },
        { "", std::nullopt, 8 * gib, {} },
        // Without a known bound the checker keeps its runtime's own settings.
        { std::nullopt, std::nullopt, std::nullopt, {} },
    };
    for (const auto& c : cases) {
        auto variable = [&](const char* name) { return std::string_view(name) == "GOGC" ? c.gogc : std::string_view(name) == "GOMEMLIMIT" ? c.limit : std::nullopt; };
        EXPECT_EQ(collector_environment(variable, c.memory), c.expected) << c.gogc.value_or("(unset)") << " " << c.limit.value_or("(unset)");
    }
    auto memory = usable_memory();
    ASSERT_TRUE(memory);
    EXPECT_LE(*memory, std::uint64_t(::sysconf(_SC_PHYS_PAGES)) * std::uint64_t(::sysconf(_SC_PAGE_SIZE)));

    // Both kinds of session start their checker so; what the user set goes through as it is.
    base::testing::TempDir folder;
    folder.write("a.ts", a_ts);
    for (std::optional<std::string> root : { std::optional<std::string>(), std::optional<std::string>(virtual_root) }) {
        for (std::optional<std::string> user : { std::optional<std::string>(), std::optional<std::string>("150") }) {
            TreeSession session(folder.path(), root, { { "GOGC", user }, { "GOMEMLIMIT", std::nullopt } });
            std::string root_uri = root ? std::string("file://") + *root : *base::path_to_file_uri(folder.path());
            ASSERT_TRUE(session.request("initialize", { { "processId", nullptr }, { "rootUri", root_uri }, { "capabilities", Json::object() } }).contains("result"));
            session.notify("initialized", Json::object());
            session.notify("textDocument/didOpen", { { "textDocument", { { "uri", root_uri + "/a.ts" }, { "languageId", "typescript" }, { "version", 1 }, { "text", a_ts } } } });
            // A ROOT session's checker surely runs once it has answered.
            Json hover = session.request("textDocument/hover", { { "textDocument", { { "uri", root_uri + "/a.ts" } } }, { "position", { { "line", 1 }, { "character", 17 } } } });
            ASSERT_TRUE(hover.contains("result")) << hover.dump();
            auto environment = checker_environment(session.pid());
            ASSERT_FALSE(environment.empty()) << "no checker below the server";
            EXPECT_EQ(environment["GOGC"], user.value_or("400")) << root.value_or("local");
            EXPECT_EQ(environment.contains("GOMEMLIMIT"), !user) << root.value_or("local");
            if (!user) {
                EXPECT_EQ(environment["GOMEMLIMIT"], std::to_string(*memory / 4));
            }
        }
    }
}

TEST(TreeServer, EndsWithSuccessWhenTheHostClosesItsInput)
{
    base::testing::TempDir tree;
    TreeSession session(tree.path());
    session.close_input();
    auto status = session.wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
}

// The checker starts while the host's "initialize" is answered: a checker that cannot start
// (none beside this copy of the program) fails the first request that needs it, and the
// session ends with that failure.
TEST(TreeServer, AnswersInitializeWhileTheCheckerStartsAndEndsWhenItCannotStart)
{
    base::testing::TempDir tree;
    tree.write("a.ts", a_ts);
    base::testing::TempDir alone;
    fs::copy_file(OSTREL_TYPESCRIPT_EXE, alone / "ostrel-typescript");
    fs::permissions(alone / "ostrel-typescript", fs::perms::owner_all);
    TreeSession session(tree.path(), virtual_root, {}, { (alone / "ostrel-typescript").string(), "--ostrel-v1", "serve" });
    Json reply = session.request("initialize", { { "processId", nullptr }, { "rootUri", std::string("file://") + virtual_root } });
    EXPECT_EQ(reply["result"]["capabilities"]["hoverProvider"], true) << reply.dump();
    session.notify("textDocument/didOpen", { { "textDocument", { { "uri", uri("a.ts") }, { "languageId", "typescript" }, { "version", 1 }, { "text", a_ts } } } });
    reply = session.request("textDocument/hover", at("a.ts", 1, 17));
    EXPECT_EQ(reply["error"]["code"], -32000) << reply.dump();
    EXPECT_NE(reply["error"].value("message", std::string()).find("typescript-checker"), std::string::npos) << reply.dump();
    auto status = session.wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 1);
}

TEST(Utf16Offsets, FollowProtocolPositions)
{
    std::u16string text = u"ab\n\u00e9\U0001D4B3x\n";
    EXPECT_EQ(utf16_offset(text, 0, 1), 1u);
    EXPECT_EQ(utf16_offset(text, 1, 3), 6u);
    EXPECT_EQ(utf16_offset(text, 1, 99), text.size());
    EXPECT_EQ(utf16_offset(text, 9, 0), text.size());
    EXPECT_EQ(utf16_position(text, 6), Json({ { "line", 1 }, { "character", 3 } }));
}

TEST(Checker, CountsTheTasksReadyToRunFromTheKernelsLoadLine)
{
    const std::pair<std::string_view, std::optional<long>> lines[] = {
        { "0.52 0.58 0.59 3/467 12345\n", 3 },
        { "21.30 18.02 9.75 17/1204 99881", 17 },
        { "0.52 0.58 0.59 /467 12345", std::nullopt },
        { "0.52 0.58 0.59 3 12345", std::nullopt },
        { "0.52 0.58 0.59", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& [line, expected] : lines)
        EXPECT_EQ(runnable_tasks(line), expected) << line;
    // The machine's own line counts at least the thread reading it.
    auto line = base::read_file("/proc/loadavg");
    ASSERT_TRUE(line);
    auto runnable = runnable_tasks(*line);
    ASSERT_TRUE(runnable) << *line;
    EXPECT_GE(*runnable, 1) << *line;
}

} // namespace
} // namespace typescript_server
