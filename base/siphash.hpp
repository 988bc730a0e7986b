// SipHash with a chosen number of compression and finalisation rounds, for stable 64-bit
// keys of byte strings (cache names of inline data). Not for hashing secrets.
#pragma once

#include <cstdint>
#include <string_view>

namespace base {

struct SipKey {
    std::uint64_t k0 { 0 };
    std::uint64_t k1 { 0 };
};

// SipHash-c-d of `bytes`; SipHash-2-4 is the published reference.
std::uint64_t siphash(std::string_view bytes, SipKey key, int c_rounds, int d_rounds);

// SipHash-1-3, the faster variant hash tables use.
inline std::uint64_t siphash13(std::string_view bytes, SipKey key = {}) { return siphash(bytes, key, 1, 3); }

// Incremental form: bytes written in pieces hash as if written at once.
class SipHasher {
public:
    explicit SipHasher(SipKey key = {}, int c_rounds = 1, int d_rounds = 3);
    void write(std::string_view bytes);
    void write_u64(std::uint64_t value); // little-endian, as 8 bytes
    std::uint64_t finish() const;

private:
    void compress(std::uint64_t m);

    std::uint64_t m_v[4];
    std::uint64_t m_tail { 0 };
    int m_ntail { 0 };
    std::uint64_t m_length { 0 };
    int m_c;
    int m_d;
};

} // namespace base
