// Overwriting a secret (a password, a key) before its memory is freed or reused: every byte
// of the string's buffer, also those a short string keeps inside itself after a move.
#pragma once

#include <string>
#include <string.h>

namespace base {

inline void wipe(std::string& text)
{
    text.resize(text.capacity());
    explicit_bzero(text.data(), text.size());
    text.clear();
}

// Wipes the string it watches when the scope ends, however it ends.
class WipeOnExit {
public:
    explicit WipeOnExit(std::string& text)
        : m_text(text)
    {
    }
    ~WipeOnExit() { wipe(m_text); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    std::string& m_text;
};

} // namespace base
