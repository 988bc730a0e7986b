#include "remote/api/testing/streams.hpp"

#include "remote/api/testing/memory_source.hpp"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

namespace remote_testing {

std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7919 + i / 251) & 0xff);
    return bytes;
}

std::map<std::string, remote_api::RemoteEntry> list_by_name(const remote_api::RemoteBackend& backend, const std::string& path)
{
    std::map<std::string, remote_api::RemoteEntry> by_name;
    auto listed = backend.list(path, core::CancelFlag());
    EXPECT_TRUE(listed) << path << ": " << listed.error().message();
    if (listed)
        for (auto& entry : *listed)
            by_name[entry.name] = entry;
    return by_name;
}

bool holds_staging_file(const std::string& folder)
{
    for (auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".ostrel-upload-"))
            return true;
    return false;
}

base::Result<void> upload_bytes(const remote_api::RemoteBackend& backend, const std::string& path, const std::string& bytes,
                                std::optional<remote_api::RemoteVersion> expected, const core::CancelFlag& cancel,
                                std::function<void(std::size_t)> after_piece, std::vector<std::uint64_t>* reports)
{
    MemorySource source(bytes, std::move(after_piece));
    std::uint64_t last = 0;
    remote_api::UploadRequest request { &source,
                                        [&](std::uint64_t sent) {
                                            last = sent;
                                            if (reports)
                                                reports->push_back(sent);
                                        },
                                        bytes.size(), std::move(expected) };
    auto done = backend.upload(path, std::move(request), cancel);
    if (done) {
        EXPECT_EQ(last, bytes.size()) << path;
    }
    return done;
}

std::string read_to_end(remote_api::RemoteReader& reader)
{
    std::string out;
    std::vector<unsigned char> buffer(1 << 20);
    while (true) {
        auto got = reader.read(buffer);
        EXPECT_TRUE(got) << got.error().message();
        if (!got || *got == 0)
            return out;
        out.append(reinterpret_cast<const char*>(buffer.data()), *got);
    }
}

} // namespace remote_testing
