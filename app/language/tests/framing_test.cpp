/*
 * Checks how length-prefixed JSON messages are cut out of a byte stream and written back into one.
 * Most cases push a string through a pipe from a second thread and compare the list of messages
 * read, closed by the error that ended the reading, with an expected list. Well-formed, malformed
 * and oversized streams are covered, then the writer, whose frames are read back by the same
 * route. One case drives the pipe by hand, because it needs a stream that stays open.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/language/framing.hpp"
#include "base/io.hpp"
#include "base/spawn.hpp"

namespace {

using app::language::FrameReader;
using app::language::Json;

// What a reader makes of a whole stream: each message, then the error that ended it. The
// stream comes through a pipe, as from a server, written by a thread of its own.
std::vector<std::string> read_stream(const std::string& bytes)
{
    // Without this, a write after the read end is closed would raise SIGPIPE and kill the whole
    // test process instead of failing with EPIPE.
    base::ignore_sigpipe();
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    base::Fd fd(fds[0]);
    // The thread owns the write end, so the pipe closes when it has written everything and the
    // reader then meets the end of the stream. The write's result is dropped because a reader that
    // stops early makes it fail.
    std::thread writer([out = base::Fd(fds[1]), &bytes] { (void)base::write_all(out.get(), bytes); });
    // Joins on the way out, since destroying a joinable std::thread ends the process. Being
    // declared after fd, it runs before fd's destructor, so a writer blocked on a full pipe is
    // freed by the reset below, not by that destructor.
    struct Join {
        std::thread& thread;
        ~Join() { thread.join(); }
    } join { writer };
    FrameReader reader(fd.get());
    std::vector<std::string> out;
    for (;;) {
        auto message = reader.read_message();
        if (!message) {
            out.push_back("error: " + message.error().message());
            fd.reset(); // a writer still writing gets EPIPE and ends
            return out;
        }
        out.push_back(message->dump());
    }
}

// size() counts bytes, not characters, as the header requires: a body with one "é" in UTF-8 counts
// two for it.
std::string frame(const std::string& body) { return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body; }

const std::string closed = "error: Language server closed its output";

TEST(Framing, HeadersAreReadAsServersWriteThem)
{
    std::string body42 = R"({"jsonrpc":"2.0","method":"x"})";
    // The body is 30 bytes long. Twelve blanks bring it to the announced 42, and as they are white
    // space to JSON, the dumped message is the same as without them.
    body42.resize(42, ' ');
    struct Case {
        const char* name;
        std::string stream;
        std::vector<std::string> outcome;
    } cases[] = {
        { "lower-case name", "content-length: 2\r\n\r\n{}", { "{}", closed } },
        { "blanks around the value", "Content-Length:   42  \r\n\r\n" + body42, { Json::parse(body42).dump(), closed } },
        { "a plus sign", "Content-Length: +2\r\n\r\n[]", { "[]", closed } },
        { "the later header wins", "Content-Length: 99\r\nContent-Length: 2\r\n\r\n{}", { "{}", closed } },
        { "other headers and lines without a colon", "Content-Type: application/vscode-jsonrpc; charset=utf-8\r\ngarbage\r\nContent-Length: 1\r\n\r\n7", { "7", closed } },
        { "bare line feeds", "Content-Length: 2\n\n{}", { "{}", closed } },
        { "two frames in one write", frame("1") + frame("[2]"), { "1", "[2]", closed } },
        { "a body larger than the buffer", frame("\"" + std::string(100000, 'z') + "\""), { "\"" + std::string(100000, 'z') + "\"", closed } },
        { "nothing at all", "", { closed } },
        { "end inside the headers", "Content-Length: 2\r\n", { closed } },
        { "a last line without its line feed", "Content-Len", { closed } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_stream(c.stream), c.outcome) << c.name;
}

TEST(Framing, HostileStreamsEndWithTheirOwnError)
{
    // The frame is only 20,000 bytes, far below the length limit, so it is the nesting that stops
    // it.
    std::string deep = std::string(10000, '[') + std::string(10000, ']');
    struct Case {
        const char* name;
        std::string stream;
        std::string error;
    } cases[] = {
        { "a blank before the name", " Content-Length: 2\r\n\r\n{}", "Missing LSP Content-Length" },
        { "no length at all", "\r\n{}", "Missing LSP Content-Length" },
        { "a header without a value", "Content-Length:\r\n\r\n{}", "cannot parse integer from empty string" },
        { "a letter after the digits", "Content-Length: 4x\r\n\r\n{}", "invalid digit found in string" },
        { "a negative length", "Content-Length: -5\r\n\r\n{}", "invalid digit found in string" },
        { "two to the seventieth", "Content-Length: 1180591620717411303424\r\n\r\n{}", "number too large to fit in target type" },
        { "one byte over the limit", "Content-Length: 67108865\r\n\r\n{}", "Language server reply exceeds the message limit" },
        { "a header that is not UTF-8", "X-Name: \xFF\r\nContent-Length: 2\r\n\r\n{}", "stream did not contain valid UTF-8" },
        { "a truncated body", "Content-Length: 10\r\n\r\n{}", "failed to fill whole buffer" },
        { "JSON nested 10,000 deep", frame(deep), "JSON nested deeper than 512 levels" },
    };
    for (const auto& c : cases) {
        auto outcome = read_stream(c.stream);
        // A single entry means that no message came out before the error.
        ASSERT_EQ(outcome.size(), 1u) << c.name;
        EXPECT_EQ(outcome[0], "error: " + c.error) << c.name;
    }
    // The JSON parser's own texts, whatever their wording: never a message.
    for (const std::string& body : { std::string("{x"), std::string("\"\xFF\""), std::string("{} {}") }) {
        // In turn: bad syntax, a string that is not UTF-8, and a second value after the first.
        // Each frame has a correct length, so the failure comes from the body.
        auto outcome = read_stream(frame(body));
        ASSERT_EQ(outcome.size(), 1u);
        EXPECT_NE(outcome[0].find("parse_error"), std::string::npos) << outcome[0];
    }
}

TEST(Framing, TheLimitIsCheckedBeforeAnyBodyByteIsRead)
{
    // The rest of the body never comes: a reader that waited for it would hang here.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    base::Fd read_end(fds[0]), write_end(fds[1]);
    // The header and five body bytes fit in the pipe's buffer, so this thread can write them
    // before anything reads. write_end stays open, so the reader gets no end of stream to save it
    // from waiting.
    ASSERT_TRUE(base::write_all(write_end.get(), "Content-Length: 67108865\r\n\r\n{\"a\":"));
    FrameReader reader(read_end.get());
    auto message = reader.read_message();
    ASSERT_FALSE(message);
    EXPECT_EQ(message.error().message(), "Language server reply exceeds the message limit");

    // Exactly the limit is a message (white space is the cheapest body to parse).
    std::string body = "7" + std::string(app::language::max_message_bytes - 1, ' ');
    EXPECT_EQ(read_stream(frame(body)), (std::vector<std::string> { "7", closed }));
}

TEST(Framing, WrittenFramesCarryOneHeaderAndTheCompactBody)
{
    Json message = { { "jsonrpc", "2.0" }, { "id", 1 }, { "method", "initialize" }, { "params", { { "z", 1 }, { "a", "é" } } } };
    auto framed = app::language::frame_message(message);
    ASSERT_TRUE(framed);
    // "z" stays before "a": members keep the order they were given in, which a sorted object would
    // not do.
    std::string body = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"z":1,"a":"é"}})";
    EXPECT_EQ(*framed, "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(read_stream(*framed), (std::vector<std::string> { body, closed }));

    // Ids, integers and floats stay what they were.
    auto again = app::language::parse_message_body(R"({"id":18446744073709551615,"n":-3,"f":2.0})");
    ASSERT_TRUE(again);
    EXPECT_TRUE((*again)["id"].is_number_unsigned());
    // This id is the largest 64-bit unsigned value; neither a signed integer nor a double could
    // hold it exactly.
    EXPECT_EQ((*again)["id"].get<std::uint64_t>(), UINT64_MAX);
    EXPECT_TRUE((*again)["n"].is_number_integer());
    EXPECT_TRUE((*again)["f"].is_number_float());

    // A string that is not UTF-8 cannot be written as JSON, and that comes back as a failed
    // result.
    EXPECT_FALSE(app::language::frame_message(Json("\xFF")));
}

} // namespace
