// SecretText: a password or key that is wiped from memory when it goes away, so no copy
// of it outlives its use. Backends, the unlock service and the writers pass passwords in it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace archive_api {

// Overwrites `size` bytes at `data` with zeros in a way the compiler cannot drop.
void wipe(void* data, std::size_t size);

class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::string_view text)
        : m_text(text)
    {
    }
    SecretText(const SecretText& other)
        : m_text(other.m_text)
    {
    }
    SecretText(SecretText&& other) noexcept
    {
        m_text.swap(other.m_text);
    }
    SecretText& operator=(SecretText other) noexcept
    {
        m_text.swap(other.m_text);
        return *this;
    }
    ~SecretText() { clear(); }

    std::string_view view() const { return m_text; }
    bool empty() const { return m_text.empty(); }
    std::size_t size() const { return m_text.size(); }
    // Capacity is wiped too, not only the bytes in use.
    void clear()
    {
        m_text.resize(m_text.capacity());
        wipe(m_text.data(), m_text.size());
        m_text.clear();
    }

private:
    std::string m_text;
};

} // namespace archive_api
