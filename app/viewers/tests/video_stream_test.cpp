/*
 * Checks the functions through which a video player reads a virtual file, which may be a slice of
 * a larger one. A read starts at the source's position and moves it on by the count it returns; 0
 * means the end, and player_general_error a failure that leaves the position alone.
 */
#include "app/viewers/video_stream.hpp"

#include <atomic>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace app::viewers {
namespace {

// A source whose reads fail, as a vanished archive member's would.
class FailingStream final : public archive_api::SeekableStream {
public:
    base::Result<std::uint64_t> position() override { return 0; }
    base::Result<void> seek(std::uint64_t) override { return {}; }
    base::Result<std::size_t> read(std::span<std::uint8_t>) override { return base::fail("Input/output error"); }
};

TEST(VideoStream, ReadsAreCappedAtOneMebibyteAndEndAtTheSliceEnd)
{
    std::string bytes(3 * 1024 * 1024 + 10, 'v');
    auto whole = archive_api::VirtualFile::from_bytes(bytes);
    // The slice skips 5 bytes, so its length is 3 MiB + 5 and positions count from its own start.
    VideoStreamSource source { whole.slice(5, bytes.size() - 5).value(), 0 };
    std::vector<char> buffer(4 * 1024 * 1024);

    EXPECT_EQ(read_video_stream(source, buffer.data(), 0), 0);
    EXPECT_EQ(source.position, 0u);
    // 4 MiB of room and over 3 MiB of data still give 1 MiB; the player must ask again.
    EXPECT_EQ(read_video_stream(source, buffer.data(), buffer.size()), 1024 * 1024);
    EXPECT_EQ(source.position, 1024u * 1024);
    source.position = source.file.length() - 3;
    EXPECT_EQ(read_video_stream(source, buffer.data(), buffer.size()), 3);
    EXPECT_EQ(read_video_stream(source, buffer.data(), buffer.size()), 0);
    // A position past the end reads as the end, where length minus position would wrap around.
    source.position = source.file.length() + 100;
    EXPECT_EQ(read_video_stream(source, buffer.data(), buffer.size()), 0);
    EXPECT_EQ(video_stream_size(source), static_cast<std::int64_t>(bytes.size() - 5));
}

TEST(VideoStream, AFailingSourceOrAnOversizedSliceGivesTheGeneralError)
{
    char buffer[16];
    // Seeking succeeds here, so the error comes from the read itself.
    VideoStreamSource failing { archive_api::VirtualFile::from_stream(std::make_unique<FailingStream>(), 100), 0 };
    EXPECT_EQ(read_video_stream(failing, buffer, sizeof buffer), player_general_error);
    EXPECT_EQ(failing.position, 0u);
    // This length does not fit the signed 64-bit result.
    VideoStreamSource huge { archive_api::VirtualFile::from_stream(std::make_unique<FailingStream>(),
                                                                   std::numeric_limits<std::uint64_t>::max()),
                             0 };
    EXPECT_EQ(video_stream_size(huge), player_general_error);

    std::atomic<bool> flag { false };
    on_render_update(&flag);
    EXPECT_TRUE(flag.load());
}

} // namespace
} // namespace app::viewers
