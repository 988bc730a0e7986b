#include "typescript-server/local_relay.hpp"

#include <gtest/gtest.h>

#include <thread>

#include <sys/ioctl.h>
#include <unistd.h>

#include "base/io.hpp"

namespace typescript_server {
namespace {

std::pair<base::Fd, base::Fd> make_pipe()
{
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    return { base::Fd(ends[0]), base::Fd(ends[1]) };
}

FrameReader fd_reader(int fd)
{
    return FrameReader([fd](char* buffer, std::size_t size) -> base::Result<std::size_t> { return TRY(base::read_some(fd, buffer, size)); });
}

// A local session's relay over real pipes: the test plays the host on one side and the
// checker on the other.
struct RelayRig {
    base::Fd relay_in, host_writes, host_reads, relay_out;
    base::Fd checker_reads, checker_writes;
    std::optional<FrameReader> host, checker;
    int relay_from_checker { -1 }; // the relay's end, which it keeps open until it returns
    std::thread relay;

    RelayRig()
    {
        std::tie(relay_in, host_writes) = make_pipe();
        std::tie(host_reads, relay_out) = make_pipe();
        auto [checker_in_read, checker_in] = make_pipe();
        auto [checker_out, checker_out_write] = make_pipe();
        checker_reads = std::move(checker_in_read);
        checker_writes = std::move(checker_out_write);
        host.emplace(fd_reader(host_reads.get()));
        checker.emplace(fd_reader(checker_reads.get()));
        relay_from_checker = checker_out.get();
        relay = std::thread([this, in = std::move(checker_in), out = std::move(checker_out)]() mutable {
            EXPECT_TRUE(relay_local_session(relay_in.get(), relay_out.get(), std::move(in), std::move(out)));
        });
    }
    ~RelayRig()
    {
        finish_writing();
        checker_writes = base::Fd();
        relay.join();
    }

    // Writes `message` framed, `piece` bytes at a time, each once the relay has read all
    // before it (`relay_reads` holds nothing), so that the relay reads it in pieces of that
    // size; on a thread of its own, as the peers do, since a long message passes on while
    // it is written.
    void write(int fd, int relay_reads, const Json& message, std::size_t piece)
    {
        finish_writing();
        writer = std::thread([fd, relay_reads, piece, frame = frame_body(message.dump())] {
            for (std::size_t at = 0; at < frame.size(); at += piece) {
                int unread = 0;
                while (ioctl(relay_reads, FIONREAD, &unread) == 0 && unread > 0)
                    std::this_thread::yield();
                ASSERT_TRUE(base::write_all(fd, std::string_view(frame).substr(at, piece)));
            }
        });
    }
    void finish_writing()
    {
        if (writer.joinable())
            writer.join();
    }
    void from_host(const Json& message, std::size_t piece = std::size_t(1) << 30) { write(host_writes.get(), relay_in.get(), message, piece); }
    void from_checker(const Json& message, std::size_t piece = std::size_t(1) << 30) { write(checker_writes.get(), relay_from_checker, message, piece); }
    Json to_checker() { return received(*checker); }
    Json to_host() { return received(*host); }
    Json received(FrameReader& reader)
    {
        auto message = reader.next();
        finish_writing();
        return message && *message ? **message : Json("nothing");
    }

    std::thread writer;
};

// Long messages pass whole both ways, however they were written; a configuration request,
// however long and however it arrived, still has its answer changed; the host's "exit" ends
// the checker's input.
TEST(LocalRelay, CarriesLongMessagesAndChangesTheAnswerToAConfigurationRequest)
{
    struct Case {
        std::size_t length;
        std::size_t piece;
    };
    const Case cases[] = { { 10, 1 }, { 300000, 4093 }, { 300000, std::size_t(1) << 30 } };
    for (const auto& c : cases) {
        RelayRig rig;
        rig.from_host({ { "jsonrpc", "2.0" }, { "id", 1 }, { "method", "initialize" }, { "params", Json::object() } });
        Json initialize = rig.to_checker();
        EXPECT_EQ(initialize["params"]["initializationOptions"]["userPreferences"]["disableAutomaticTypeAcquisition"], true);

        std::string text(c.length, 'x');
        Json open = { { "jsonrpc", "2.0" }, { "method", "textDocument/didOpen" }, { "params", { { "text", text } } } };
        rig.from_host(open, c.piece);
        EXPECT_EQ(rig.to_checker(), open) << c.length << " " << c.piece;
        Json items = Json::array({ { { "section", std::string(c.length, 's') } }, { { "section", "js/ts" } } });
        Json answer = { { "jsonrpc", "2.0" }, { "id", 2 }, { "result", { { "items", Json::array({ text }) } } } };
        rig.from_checker(answer, c.piece);
        EXPECT_EQ(rig.to_host(), answer) << c.length << " " << c.piece;

        Json request = { { "jsonrpc", "2.0" }, { "id", "ts7" }, { "method", "workspace/configuration" }, { "params", { { "items", items } } } };
        rig.from_checker(request, c.piece);
        EXPECT_EQ(rig.to_host(), request) << c.length << " " << c.piece;
        rig.from_host({ { "jsonrpc", "2.0" }, { "id", "ts7" }, { "result", Json::array({ nullptr, nullptr }) } });
        Json changed = rig.to_checker();
        EXPECT_EQ(changed["result"][0], nullptr) << c.length << " " << c.piece;
        EXPECT_EQ(changed["result"][1]["disableAutomaticTypeAcquisition"], true) << c.length << " " << c.piece;

        rig.from_host({ { "jsonrpc", "2.0" }, { "method", "exit" } }, c.piece);
        EXPECT_EQ(rig.to_checker()["method"], "exit");
        auto end = rig.checker->next();
        ASSERT_TRUE(end);
        EXPECT_FALSE(*end) << "the checker's input goes on after exit";
    }
}

} // namespace
} // namespace typescript_server
