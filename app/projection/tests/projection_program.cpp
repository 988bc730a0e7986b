// A projection program for the tests: what it does is chosen by the name of the file it is
// asked to project ("ok.astro", "sleep.astro" …). It writes its process id to the file named
// by OSTREL_TEST_PID_FILE when that is set.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

void write_pid()
{
    // Without the variable nothing is written, so a caller that doesn't wait for the process id
    // gets no stray file.
    if (const char* file = std::getenv("OSTREL_TEST_PID_FILE")) {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // it before the rename. Whoever waits for the final name therefore finds the whole number
        // or no file.
        std::ofstream(std::string(file) + ".tmp") << ::getpid();
        std::rename((std::string(file) + ".tmp").c_str(), file);
    }
}

// Spans left out give an empty array: text that stands for nothing in the source.
Json output(std::string text, Json spans = Json::array())
{
    return { { "id", "main" }, { "language", "typescriptreact" }, { "text", std::move(text) }, { "spans", std::move(spans) } };
}

void reply(const Json& outputs, const Json& metadata)
{
    // What follows the value is only JSON whitespace, so the output still parses as one document.
    std::cout << Json::array({ outputs, metadata }).dump() << "\n  \n";
    std::cout.flush();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || std::string(argv[1]) != "--ostrel-project-v1")
        return 2;
    // Done before any input is read, so the id is there even for a request that stalls.
    write_pid();
    char head[32] {};
    // Takes at most 31 bytes, enough to recognise a stalling request without reading the rest. A
    // shorter request ends at end of file and got holds its real length.
    std::size_t got = std::fread(head, 1, sizeof head - 1, stdin);
    std::string start(head, got);
    if (start.starts_with("[\"stall")) {
        // never reads the rest, never ends
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
    // std::cin is still synchronised with stdio, so it carries on exactly where fread stopped,
    // including bytes stdin has already buffered.
    std::string rest((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    Json request = Json::parse(start + rest);
    std::string name = request[0];
    std::string text = request[1];
    // A name without a dot is used whole, since find then returns npos.
    std::string mode = name.substr(0, name.find('.'));
    Json empty_metadata = { { "imports", Json::array() }, { "diagnostics", Json::array() } };

    if (mode == "ok") {
        Json metadata = empty_metadata;
        metadata["component"] = nullptr;
        // The span pairs source byte 0 with generated byte 15, the first digit after "export
        // default ", which is 15 bytes long.
        reply(Json::array({ output("export default " + std::to_string(text.size()) + ";",
                                   Json::array({ Json::array({ Json::array({ 0, 1 }), Json::array({ 15, 16 }) }) })) }),
              metadata);
    } else if (mode == "frontmatter") {
        // The code between the first two "---" lines, mapped one to one.
        std::size_t open = text.find("---\n");
        // The search starts behind the opening line. A missing opening passes npos on, so one test
        // below covers both cases.
        std::size_t close = open == std::string::npos ? open : text.find("\n---", open + 4);
        Json metadata = empty_metadata;
        metadata["component"] = nullptr;
        if (close == std::string::npos) {
            reply(Json::array({ output("export {};") }), metadata);
        } else {
            std::size_t start = open + 4;
            // The closing newline stays in the code: "---\nlet a\n---" has close at 9, so bytes 4
            // to 10 are copied and "export {};" starts a line of its own.
            std::size_t end = close + 1;
            std::string code = text.substr(start, end - start);
            reply(Json::array({ output(code + "export {};\n", Json::array({ Json::array({ Json::array({ start, end }),
                                                                   Json::array({ 0, code.size() }) }) })) }),
                  metadata);
        }
    } else if (mode == "sleep") {
        // Unlike "stall", this waits after the request has been read completely.
        std::this_thread::sleep_for(std::chrono::hours(1));
    } else if (mode == "exit1") {
        // The reply is well formed, so only the exit code tells of the failure.
        reply(Json::array({ output("export {};") }), empty_metadata);
        return 1;
    } else if (mode == "huge") {
        std::string block(1024 * 1024, ' ');
        // 64 blocks of 1 MiB and the one blank after them make 64 MiB plus one byte.
        for (int i = 0; i < 64; ++i)
            std::fwrite(block.data(), 1, block.size(), stdout);
        std::fputc(' ', stdout);
        std::fflush(stdout);
    } else if (mode == "invalid") {
        std::cout << "{not json";
    } else if (mode == "twolines") {
        std::cout << "[[],{\"imports\":[],\"diagnostics\":[]}]\n[]\n";
    } else if (mode == "two") {
        reply(Json::array({ output("a"), output("b") }), empty_metadata);
    } else if (mode == "manyspans") {
        Json spans = Json::array();
        // One more than 262,144 (2^18), each span an empty range on both sides.
        for (int i = 0; i < 262'145; ++i)
            spans.push_back(Json::array({ Json::array({ 0, 0 }), Json::array({ 0, 0 }) }));
        reply(Json::array({ output("x", std::move(spans)) }), empty_metadata);
    } else if (mode == "splitchar") {
        Json metadata = empty_metadata;
        // The text is one character of two bytes, so an import ending at byte 1 cuts it in half.
        metadata["imports"] = Json::array({ { { "start", 0 }, { "end", 1 } } });
        reply(Json::array({ output("\xC3\xA9") }), metadata);
    } else if (mode == "baddiagnostic") {
        Json metadata = empty_metadata;
        // The range ends one byte past the source: for a text of 5 bytes it is 0 to 6.
        metadata["diagnostics"] = Json::array({ Json::array({ Json::array({ 0, text.size() + 1 }), "bad" }) });
        reply(Json::array({ output("x") }), metadata);
    }
    // "empty": nothing at all
    return 0;
}
