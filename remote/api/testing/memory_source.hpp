// An upload source over bytes in memory, with a hook after each piece it hands out (to
// cancel, change the server or kill it in the middle of a transfer).
#pragma once

#include <functional>
#include <string>

#include "remote/api/backend.hpp"

namespace remote_testing {

class MemorySource final : public remote_api::UploadSource {
public:
    explicit MemorySource(std::string bytes, std::function<void(std::size_t)> after_piece = {})
        : m_bytes(std::move(bytes))
        , m_after_piece(std::move(after_piece))
    {
    }
    base::Result<std::size_t> read(std::span<unsigned char> out) override;
    base::Result<void> rewind() override;

    std::size_t size() const { return m_bytes.size(); }

private:
    std::string m_bytes;
    std::function<void(std::size_t)> m_after_piece;
    std::size_t m_position { 0 };
};

} // namespace remote_testing
