/*
 * Computes SipHash over bytes that may arrive in pieces. write gathers them into 8-byte words,
 * which compress mixes into the four-word state; finish adds the last partial word and the length.
 */
#include "base/siphash.hpp"

namespace base {

namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void sip_round(std::uint64_t (&v)[4])
{
    v[0] += v[1];
    v[1] = rotl(v[1], 13);
    v[1] ^= v[0];
    v[0] = rotl(v[0], 32);
    v[2] += v[3];
    v[3] = rotl(v[3], 16);
    v[3] ^= v[2];
    v[0] += v[3];
    v[3] = rotl(v[3], 21);
    v[3] ^= v[0];
    v[2] += v[1];
    v[1] = rotl(v[1], 17);
    v[1] ^= v[2];
    v[2] = rotl(v[2], 32);
}

} // namespace

SipHasher::SipHasher(SipKey key, int c_rounds, int d_rounds)
    : m_v { key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL, key.k0 ^ 0x6c7967656e657261ULL,
        key.k1 ^ 0x7465646279746573ULL }
    , m_c(c_rounds)
    , m_d(d_rounds)
{
}

void SipHasher::compress(std::uint64_t m)
{
    m_v[3] ^= m;
    for (int i = 0; i < m_c; ++i)
        sip_round(m_v);
    m_v[0] ^= m;
}

void SipHasher::write(std::string_view bytes)
{
    for (unsigned char byte : bytes) {
        // The first byte goes lowest, so "abc" leaves 0x636261 in m_tail, whatever the machine's
        // byte order.
        m_tail |= std::uint64_t(byte) << (8 * m_ntail);
        if (++m_ntail == 8) {
            compress(m_tail);
            m_tail = 0;
            m_ntail = 0;
        }
    }
    m_length += bytes.size();
}

void SipHasher::write_u64(std::uint64_t value)
{
    char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    write(std::string_view(bytes, 8));
}

std::uint64_t SipHasher::finish() const
{
    // Working on a copy leaves the hasher open for more writes.
    SipHasher h = *this;
    // At most 7 bytes are pending, so the top byte is free for the length modulo 256: "abc" gives
    // 0x0300000000636261. The length tells "a" from "a" followed by a zero byte.
    std::uint64_t b = (m_length & 0xff) << 56 | h.m_tail;
    h.compress(b);
    h.m_v[2] ^= 0xff;
    for (int i = 0; i < m_d; ++i)
        sip_round(h.m_v);
    return h.m_v[0] ^ h.m_v[1] ^ h.m_v[2] ^ h.m_v[3];
}

std::uint64_t siphash(std::string_view bytes, SipKey key, int c_rounds, int d_rounds)
{
    SipHasher h(key, c_rounds, d_rounds);
    h.write(bytes);
    return h.finish();
}

} // namespace base
