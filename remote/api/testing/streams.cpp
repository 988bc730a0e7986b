#include "remote/api/testing/streams.hpp"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

namespace remote_api::testing {

std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7919 + i / 251) & 0xff);
    return bytes;
}

StringSource::StringSource(std::string bytes, std::function<void(std::size_t)> on_read)
    : m_bytes(std::move(bytes))
    , m_on_read(std::move(on_read))
{
}

base::Result<std::size_t> StringSource::read(std::span<unsigned char> out)
{
    if (m_on_read)
        m_on_read(m_at);
    std::size_t n = std::min(out.size(), m_bytes.size() - m_at);
    std::memcpy(out.data(), m_bytes.data() + m_at, n);
    m_at += n;
    return n;
}

base::Result<void> StringSource::rewind()
{
    m_at = 0;
    return {};
}

std::map<std::string, RemoteEntry> list_by_name(const RemoteBackend& backend, const std::string& path)
{
    std::map<std::string, RemoteEntry> by_name;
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

std::string read_to_end(RemoteReader& reader)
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

} // namespace remote_api::testing
