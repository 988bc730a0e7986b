/*
 * Drives the message framing from both ends: FrameReader is fed byte streams from memory, in read
 * sizes the tests choose, and StdoutMessageWriter writes into a pipe that is read back afterwards.
 * On the reading side the tests tell apart a message, a clean end between messages and an error.
 * On the writing side the exact bytes count, including the order of members and the silence after
 * a refused message.
 */
#include "typescript-server/framing.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include "base/io.hpp"

namespace typescript_server {
namespace {

FrameReader reader_of(std::string bytes, std::size_t chunk = 7)
{
    // The bytes and the position are shared pointers because the lambda outlives this call and a
    // copy of it must go on from the same place. Once the position reaches the end, n is 0, which
    // the reader takes as end of input.
    auto data = std::make_shared<std::string>(std::move(bytes));
    auto at = std::make_shared<std::size_t>(0);
    return FrameReader([data, at, chunk](char* buffer, std::size_t size) -> base::Result<std::size_t> {
        // Small reads, so that headers and bodies straddle them.
        std::size_t n = std::min<std::size_t>({ size, chunk, data->size() - *at });
        std::memcpy(buffer, data->data() + *at, n);
        *at += n;
        return n;
    });
}

// What a reader makes of a stream: the messages read before it ended, and whether it
// ended cleanly.
std::pair<std::vector<Json>, bool> read_all(const std::string& bytes)
{
    // Seven bytes at a time would make the test of a body at the size limit very slow, so long
    // streams come in larger reads.
    auto reader = reader_of(bytes, bytes.size() > 4096 ? 4096 : 7);
    std::vector<Json> messages;
    for (;;) {
        auto next = reader.next();
        if (!next)
            return { messages, false };
        // An empty optional is the end of input between two messages; an end inside a header or
        // body is an error and was caught above.
        if (!*next)
            return { messages, true };
        messages.push_back(**next);
    }
}

TEST(FrameReader, ReadsHeadersAsTheHostMayWriteThem)
{
    struct Case {
        std::string bytes;
        std::size_t messages;
        bool clean;
    };
    // The length is trusted over the content: with 4 announced, "{}{}" is taken whole and is not
    // one JSON value, and with 5 announced the two bytes of "{}" are a body cut short. A line of
    // blanks ends the headers just as an empty one does. An empty stream is a clean end with no
    // messages.
    const Case cases[] = {
        { "Content-Length: 2\r\n\r\n{}", 1, true },
        { "content-length: 2\n\n{}", 1, true },
        { "CONTENT-LENGTH:+2  \r\nX-Other: 1\r\n  \r\n{}", 1, true },
        // The later of two lengths wins.
        { "Content-Length: 9\r\nContent-Length: 2\r\n\r\n{}", 1, true },
        // A blank before the name hides the header: no length, the stream stops.
        { " Content-Length: 2\r\n\r\n{}", 0, false },
        { "Content-Length : 2\r\n\r\n{}", 0, false },
        { "Content-Length: -2\r\n\r\n{}", 0, false },
        { "Content-Length: 5\r\n\r\n{}", 0, false },
        { "Content-Length: 4\r\n\r\n{}{}", 0, false },
        { "Content-Length: 2\r\n\r\n{}Content-Length: 2\r\n\r\n[]", 2, true },
        { "X: \xff\r\n\r\n{}", 0, false },
        { "", 0, true },
    };
    for (const auto& c : cases) {
        auto [messages, clean] = read_all(c.bytes);
        EXPECT_EQ(messages.size(), c.messages) << c.bytes;
        EXPECT_EQ(clean, c.clean) << c.bytes;
    }
}

TEST(FrameReader, AcceptsABodyOfExactlyTheLimitAndRefusesOneMore)
{
    // The two quotes count towards the body, hence the - 2: the JSON text is exactly
    // max_body_bytes long.
    std::string body = "\"" + std::string(max_body_bytes - 2, 'a') + "\"";
    auto [messages, clean] = read_all("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(clean);
    std::size_t reads = 0;
    FrameReader over([&](char* buffer, std::size_t) -> base::Result<std::size_t> {
        // The header alone: a reader that went on to the body would ask again.
        if (reads++ > 0)
            return 0;
        std::string header = "Content-Length: " + std::to_string(max_body_bytes + 1) + "\r\n\r\n";
        std::memcpy(buffer, header.data(), header.size());
        return header.size();
    });
    EXPECT_FALSE(over.next());
    EXPECT_EQ(reads, 1u);
}

// A body taken piece by piece is the body, whatever the reads were, and the stream goes on
// after it; one cut short fails.
TEST(FrameReader, HandsALongBodyOnInPiecesAsItArrives)
{
    // Chunk 1 separates every byte from the next; 1 << 20 is longer than the whole stream, so only
    // the buffer the reader offers limits a read.
    for (std::size_t chunk : { std::size_t(1), std::size_t(7), std::size_t(4096), std::size_t(1) << 20 }) {
        // Size 0 matters too: an empty body must still produce one call with `last` set, or a
        // consumer would never learn that it ended.
        for (std::size_t size : { std::size_t(0), std::size_t(5), std::size_t(200000) }) {
            std::string body(size, 'b');
            for (std::size_t i = 0; i < size; ++i)
                body[i] = char('a' + i % 26);
            auto reader = reader_of("Content-Length: " + std::to_string(size) + "\r\n\r\n" + body + "Content-Length: 2\r\n\r\n[]", chunk);
            auto length = reader.next_length();
            ASSERT_TRUE(length && *length) << chunk << " " << size;
            EXPECT_EQ(**length, size);
            std::string pieces;
            int lasts = 0;
            ASSERT_TRUE(reader.stream_body(**length, [&](std::string_view piece, bool last) -> base::Result<void> {
                EXPECT_EQ(lasts, 0) << "a piece after the last";
                pieces.append(piece);
                lasts += last;
                return {};
            }));
            EXPECT_EQ(pieces, body) << chunk << " " << size;
            EXPECT_EQ(lasts, 1) << chunk << " " << size;
            // This succeeds only if stream_body took exactly `size` bytes and left the next header
            // untouched.
            auto next = reader.next();
            ASSERT_TRUE(next && *next) << chunk << " " << size;
            EXPECT_EQ(**next, Json::array());
        }
    }
    auto cut = reader_of("Content-Length: 10\r\n\r\n12345");
    auto length = cut.next_length();
    ASSERT_TRUE(length && *length);
    std::string pieces;
    EXPECT_FALSE(cut.stream_body(**length, [&](std::string_view piece, bool) -> base::Result<void> {
        pieces.append(piece);
        return {};
    }));
    // The five bytes that did arrive were handed on before the failure was known, so a piece
    // received is no promise of a complete body.
    EXPECT_EQ(pieces, "12345");
}

TEST(StdoutMessageWriter, WritesFramedMessagesInProtocolOrder)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    base::Fd read_end(fds[0]), write_end(fds[1]);
    StdoutMessageWriter writer(write_end.get());
    // The members are given out of order on purpose: the writer puts jsonrpc, id, method and
    // params in that order, and code before message in an error. A result without an id gets
    // "id":null, while a method without one is a notification and gets no id.
    ASSERT_TRUE(writer.write_jsonrpc_message(Json::parse(R"({"params":{"a":1},"method":"m","id":3})")));
    ASSERT_TRUE(writer.write_jsonrpc_message(Json::parse(R"({"result":null})")));
    ASSERT_TRUE(writer.write_jsonrpc_message(Json::parse(R"({"error":{"message":"no","code":-1},"id":"x"})")));
    // Nothing reads the pipe until all four messages are written, so together they must fit into
    // its buffer or the write would block.
    std::string big(10000, 'b');
    ASSERT_TRUE(writer.write_jsonrpc_message(Json { { "method", big } }));
    // Without closing the write end, read_all would wait for an end of file that never comes.
    write_end = base::Fd();
    std::string out = *base::read_all(read_end.get());
    std::string expected = frame_body(R"({"jsonrpc":"2.0","id":3,"method":"m","params":{"a":1}})")
        + frame_body(R"({"jsonrpc":"2.0","id":null,"result":null})")
        + frame_body(R"({"jsonrpc":"2.0","id":"x","error":{"code":-1,"message":"no"}})")
        + frame_body(R"({"jsonrpc":"2.0","method":")" + big + "\"}");
    EXPECT_EQ(out, expected);
}

TEST(StdoutMessageWriter, RefusesNestingOfTenThousandLevelsAndWritesNothing)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    base::Fd read_end(fds[0]), write_end(fds[1]);
    StdoutMessageWriter writer(write_end.get());
    auto nested = [](int levels) {
        Json value = 1;
        for (int i = 0; i < levels; ++i) {
            Json array = Json::array();
            array.push_back(std::move(value));
            value = std::move(array);
        }
        Json message = Json::object();
        message["method"] = "m";
        message["params"] = std::move(value);
        return message;
    };
    // The message is level 0 and its params array level 1: 9999 nested arrays reach level
    // 9999, one more reaches 10000.
    EXPECT_FALSE(nesting_reaches(nested(9999), max_written_depth));
    EXPECT_TRUE(nesting_reaches(nested(10000), max_written_depth));
    // One accepted message comes first, so that the output starts with a known header.
    EXPECT_TRUE(writer.write_jsonrpc_message(nested(50)));
    auto refused = writer.write_jsonrpc_message(nested(10000));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "jsontext: exceeded max depth");
    write_end = base::Fd();
    std::string out = *base::read_all(read_end.get());
    // Searching from offset 1 skips the accepted message's header at offset 0; a second one would
    // mean the refused message had left bytes behind.
    EXPECT_EQ(out.find("Content-Length: ", 1), std::string::npos);
}

} // namespace
} // namespace typescript_server
