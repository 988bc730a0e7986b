// MemberCache: members of a stream that is decoded only forwards (a compressed TAR, a solid
// 7z block), kept by their place in the archive once read or passed on the way to another.
// Without it a member before every kept cursor costs a pass from the start of its stream; a
// reader asked for a tree's files again and again in no order of the archive (the TypeScript
// server of an archive asks for each file at every program update) gets them from here.
// Bounded; the oldest go first.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "archive/api/virtual_file.hpp"

namespace archive_api {

class MemberCache {
public:
    // A member read is kept up to this size.
    static constexpr std::uint64_t read_member_limit = 1 << 20;
    // A member passed is kept only when small: most of a source tree, not its large files.
    static constexpr std::uint64_t passed_member_limit = 64 << 10;
    static constexpr std::uint64_t total_limit = 8 << 20;

    std::shared_ptr<const std::string> find(std::uint64_t place) const
    {
        std::lock_guard lock(m_mutex);
        auto it = m_bytes.find(place);
        return it == m_bytes.end() ? nullptr : it->second;
    }
    bool contains(std::uint64_t place) const { return find(place) != nullptr; }
    void add(std::uint64_t place, std::shared_ptr<const std::string> bytes)
    {
        std::lock_guard lock(m_mutex);
        if (bytes->size() > total_limit || !m_bytes.emplace(place, bytes).second)
            return;
        m_order.push_back(place);
        m_total += bytes->size();
        while (m_total > total_limit) {
            auto oldest = m_bytes.find(m_order.front());
            m_total -= oldest->second->size();
            m_bytes.erase(oldest);
            m_order.pop_front();
        }
    }

    // The rest of `reader`, read whole (the reader's own checks apply to every byte).
    static base::Result<std::shared_ptr<const std::string>> read_whole(Reader& reader, std::uint64_t size)
    {
        std::string bytes;
        bytes.reserve(static_cast<std::size_t>(size));
        std::uint8_t buffer[65536];
        for (;;) {
            auto n = TRY(reader.read(buffer));
            if (n == 0)
                break;
            bytes.append(reinterpret_cast<const char*>(buffer), n);
        }
        return std::make_shared<const std::string>(std::move(bytes));
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::uint64_t, std::shared_ptr<const std::string>> m_bytes;
    std::deque<std::uint64_t> m_order;
    std::uint64_t m_total { 0 };
};

} // namespace archive_api
