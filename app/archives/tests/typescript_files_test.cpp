/*
 * Checks how file requests from a TypeScript server are answered out of an archive instead of a
 * disk. A small zip project is built in a temporary folder, and the first tests call
 * answer_archive_file_request directly with tables of requests and expected values or error texts.
 * The last test starts the real server as a child process and speaks JSON-RPC to it over pipes.
 * While such a test waits for its own answer, ArchiveSession serves the file requests the server
 * sends back, so both directions share one message loop.
 */
#include "app/archives/typescript_files.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "app/archives/opened.hpp"
#include "app/archives/tests/archive_fixtures.hpp"
#include "archive/api/testing/archive_testing.hpp"
#include "base/frame_header.hpp"
#include "base/io.hpp"
#include "base/spawn.hpp"
#include "base/testing/temp_dir.hpp"

using namespace app::archives;
using namespace archive_api::testing;
using app::panels::PanelLocation;
using base::json::Value;

namespace {

using app::archives::testing::plain_context;
using app::archives::testing::zip;

const std::string a_ts = "/** Adds two numbers. */\nexport function add(x: number, y: number): number {\n    return x + y;\n}\n";
const std::string b_ts = "import { add } from \"./a\";\n\nexport const total = add(1, 2);\n";

// Holds one case for each kind of answer: files in the root and in a folder, a folder with nothing
// in it, and `bin.dat`, whose two bytes are not valid UTF-8. The archive is read from a file in
// `dir`, so `dir` has to outlive the handle.
std::shared_ptr<const app::panels::ArchiveSource> project_zip(const base::testing::TempDir& dir)
{
    auto file = dir.write("project.zip",
        create_bytes(zip(), { file_entry("tsconfig.json", R"({"compilerOptions":{"strict":true}})"), folder_entry("src"),
                                file_entry("src/a.ts", a_ts), file_entry("src/b.ts", b_ts), folder_entry("src/empty"),
                                file_entry("bin.dat", "\xff\xfe") })
            .value());
    return make_handle(PanelLocation::local(file), zip());
}

TEST(ArchiveFileRequests, AnswerFromTheArchive)
{
    base::testing::TempDir dir;
    auto archive = project_zip(dir);
    struct Case {
        std::string operation, path;
        Value result;
    };
    // A missing or unsuitable path is a normal answer, not an error: false for the two existence
    // checks, null for reading or listing. The empty path is the archive's root, and "src//a.ts/"
    // shows that doubled and trailing slashes are tolerated. Listings are compared in sorted order
    // and hold bare names, not full paths.
    const Case cases[] = {
        { "fileExists", "src/a.ts", true },
        { "fileExists", "src", false },
        { "fileExists", "src/missing.ts", false },
        { "fileExists", "src//a.ts/", true },
        { "directoryExists", "", true },
        { "directoryExists", "src", true },
        { "directoryExists", "src/a.ts", false },
        { "getAccessibleEntries", "", Value::parse(R"({"files":["bin.dat","tsconfig.json"],"directories":["src"]})") },
        { "getAccessibleEntries", "src", Value::parse(R"({"files":["a.ts","b.ts"],"directories":["empty"]})") },
        { "getAccessibleEntries", "src/a.ts", nullptr },
        { "readFile", "src/b.ts", b_ts },
        { "readFile", "src", nullptr },
        { "readFile", "nothing.ts", nullptr },
        { "realpath", "src/a.ts", "src/a.ts" },
    };
    for (const auto& c : cases) {
        auto answer = answer_archive_file_request(archive, { { "path", c.path }, { "operation", c.operation } }, plain_context());
        ASSERT_TRUE(answer) << c.operation << " " << c.path << ": " << answer.error().message();
        EXPECT_EQ(*answer, c.result) << c.operation << " " << c.path;
    }
}

TEST(ArchiveFileRequests, RefuseBadRequestsWithTheirTexts)
{
    base::testing::TempDir dir;
    auto archive = project_zip(dir);
    struct Case {
        Value params;
        std::string error;
    };
    // A path that is absent or not a string gives the same text. Paths that climb with "..", use
    // backslashes or carry a drive letter are refused, not normalized. The last case has a valid
    // request and fails only on decoding the content.
    const Case cases[] = {
        { Value::object(), "Missing archive path" },
        { { { "path", 3 }, { "operation", "readFile" } }, "Missing archive path" },
        { { { "path", "src/../../etc/passwd" }, { "operation", "readFile" } }, "Invalid archive path" },
        { { { "path", "src\\a.ts" }, { "operation", "readFile" } }, "Invalid archive path" },
        { { { "path", "C:/x" }, { "operation", "fileExists" } }, "Invalid archive path" },
        { { { "path", "src/a.ts" }, { "operation", "writeFile" } }, "Unsupported archive filesystem operation" },
        { { { "path", "src/a.ts" } }, "Unsupported archive filesystem operation" },
        { { { "path", "bin.dat" }, { "operation", "readFile" } }, "stream did not contain valid UTF-8" },
    };
    for (const auto& c : cases) {
        auto answer = answer_archive_file_request(archive, c.params, plain_context());
        ASSERT_FALSE(answer) << c.params.dump();
        EXPECT_EQ(answer.error().message(), c.error) << c.params.dump();
    }
}

TEST(ArchiveFileRequests, PreferTheEditorsTextOfAnOpenMember)
{
    base::testing::TempDir dir;
    auto archive = project_zip(dir);
    // Stands in for the editor: it knows one member that the zip does not contain, and returns
    // nothing for others so that the archive's own text is used.
    OpenMemberText open = [](const std::string& member) -> std::optional<std::string> {
        if (member == "src/new.ts")
            return "export const fresh = 1;\n";
        return std::nullopt;
    };
    // The member exists only in the editor, so both the existence check and the read must consult
    // `open` before they report it missing.
    EXPECT_EQ(*answer_archive_file_request(archive, { { "path", "src/new.ts" }, { "operation", "fileExists" } }, plain_context(), open), Value(true));
    EXPECT_EQ(*answer_archive_file_request(archive, { { "path", "src/new.ts" }, { "operation", "readFile" } }, plain_context(), open),
        Value("export const fresh = 1;\n"));
    EXPECT_EQ(*answer_archive_file_request(archive, { { "path", "src/a.ts" }, { "operation", "readFile" } }, plain_context(), open), Value(a_ts));
}

// `ostrel-typescript` serving the archive's project, with its file requests answered here
// as the window's language client answers them.
class ArchiveSession {
public:
    // The last argument is the root folder the server sees. The file URIs in the test below start
    // with the same path, which is how they fall inside the served project.
    explicit ArchiveSession(std::shared_ptr<const app::panels::ArchiveSource> archive)
        : m_archive(std::move(archive))
    {
        base::SpawnOptions options;
        options.program = OSTREL_TYPESCRIPT_EXE;
        options.args = { "--ostrel-v1", "serve", "/.ostrel-archive-1-1" };
        options.err = base::Stdio::inherit();
        m_child = *base::spawn(options);
        m_in = m_child.take_stdin();
        m_out = m_child.take_stdout();
    }
    ~ArchiveSession()
    {
        // The child's input is given up before the wait, so that the server can see the end of its
        // input and exit; with the pipe still held, the wait could run its full 20 seconds.
        m_in = base::Fd();
        m_child.wait_for(std::chrono::seconds(20));
    }

    // Sends one request and blocks until the message with its id arrives. File requests from the
    // server are answered on the way, and other messages, such as notifications, are dropped. A
    // closed stream yields an object with "error" and no "result".
    Value request(const std::string& method, Value params)
    {
        int id = ++m_id;
        send({ { "jsonrpc", "2.0" }, { "id", id }, { "method", method }, { "params", std::move(params) } });
        for (;;) {
            auto message = read();
            if (!message)
                return { { "error", "no answer" } };
            // Tested before the id, since the server numbers its own requests and one of them may
            // carry the same id as the request waiting here.
            if (message->value("method", "") == "ostrel/archiveFile") {
                auto answer = answer_archive_file_request(m_archive, (*message)["params"], plain_context());
                Value reply = { { "jsonrpc", "2.0" }, { "id", (*message)["id"] } };
                if (answer)
                    reply["result"] = *answer;
                else
                    reply["error"] = { { "code", -32000 }, { "message", answer.error().message() } };
                send(reply);
                continue;
            }
            if (message->value("id", Value(nullptr)) == Value(id))
                return *message;
        }
    }
    // Carries no id and waits for nothing. File requests the server makes because of it stay in
    // the pipe until the next call of request().
    void notify(const std::string& method, Value params)
    {
        send({ { "jsonrpc", "2.0" }, { "method", method }, { "params", std::move(params) } });
    }

private:
    void send(const Value& message)
    {
        std::string body = message.dump();
        // The length counts the bytes of the dumped body, not its characters, as the protocol's
        // framing requires.
        ASSERT_TRUE(base::write_all(m_in.get(), "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
    }
    // Returns one framed message, or nothing once the stream ends or fails.
    std::optional<Value> read()
    {
        std::optional<std::size_t> length;
        for (;;) {
            std::string line;
            char c = 0;
            while (c != '\n') {
                // One byte at a time, so that the header loop never takes bytes that belong to the
                // body.
                auto n = base::read_some(m_out.get(), &c, 1);
                if (!n || *n == 0)
                    return std::nullopt;
                line += c;
            }
            auto header = base::classify_header_line(line);
            if (header.kind == base::HeaderLine::End)
                break;
            if (header.kind == base::HeaderLine::ContentLength)
                length = *base::parse_content_length(header.value);
        }
        std::string body(*length, '\0');
        if (!base::read_full(m_out.get(), body.data(), body.size()))
            return std::nullopt;
        return Value::parse(body);
    }

    std::shared_ptr<const app::panels::ArchiveSource> m_archive;
    base::Child m_child;
    // Named from the child's side: m_in is written to and m_out is read from.
    base::Fd m_in, m_out;
    // Incremented before use, so the first request has id 1.
    int m_id { 0 };
};

TEST(ArchiveFileRequests, ServeTheTypeScriptServerAProjectInsideAZip)
{
    base::testing::TempDir dir;
    ArchiveSession session(project_zip(dir));
    std::string uri_a = "file:///.ostrel-archive-1-1/src/a.ts", uri_b = "file:///.ostrel-archive-1-1/src/b.ts";
    ASSERT_TRUE(session.request("initialize", { { "processId", nullptr } }).contains("result"));
    session.notify("textDocument/didOpen", { { "textDocument", { { "uri", uri_b }, { "languageId", "typescript" }, { "version", 1 }, { "text", b_ts } } } });
    // Character 22 lies inside `add`, which starts at 21 after "export const total = ". Hover and
    // definition use the same spot.
    Value position = { { "textDocument", { { "uri", uri_b } } }, { "position", { { "line", 2 }, { "character", 22 } } } };

    Value hover = session.request("textDocument/hover", position);
    EXPECT_EQ(hover["result"]["contents"]["value"], "add: (x: number, y: number) => number\n\nAdds two numbers.") << hover.dump();
    Value definition = session.request("textDocument/definition", position);
    ASSERT_EQ(definition["result"].size(), 1u) << definition.dump();
    EXPECT_EQ(definition["result"][0]["uri"], uri_a);
    EXPECT_EQ(definition["result"][0]["range"]["start"], Value({ { "line", 1 }, { "character", 16 } }));

    // The change has no range, so its text replaces the whole document. `total` is now declared a
    // string while `add` returns a number, which gives exactly one error. The zip still holds the
    // old text, so the diagnostic proves that the server uses the text it was sent.
    session.notify("textDocument/didChange", { { "textDocument", { { "uri", uri_b }, { "version", 2 } } },
        { "contentChanges", { { { "text", "import { add } from \"./a\";\nexport const total: string = add(1, 2);\n" } } } } });
    Value diagnostics = session.request("textDocument/diagnostic", { { "textDocument", { { "uri", uri_b } } } });
    ASSERT_EQ(diagnostics["result"]["items"].size(), 1u) << diagnostics.dump();
    EXPECT_EQ(diagnostics["result"]["items"][0]["code"], 2322);
    EXPECT_EQ(diagnostics["result"]["items"][0]["message"], "Type 'number' is not assignable to type 'string'.");
}

} // namespace
