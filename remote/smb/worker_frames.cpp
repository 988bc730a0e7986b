/*
 * Builds and reads the frames that pass between the program and its SMB worker. A frame is a
 * 4-byte length and then a body of that many bytes; numbers inside take 8 bytes, and a text is its
 * length followed by its bytes. FrameBuilder puts a request together, send_frame() and
 * receive_frame() move frames over a descriptor, FrameFields takes fields off in the order they
 * were added, and answer_frame() makes the reply.
 */
#include "remote/smb/worker_frames.hpp"

#include <cerrno>
#include <cstring>

#include "base/wipe.hpp"

namespace remote_smb {

namespace {

void put_number(std::string& out, std::uint64_t value, int bytes)
{
    // Lowest byte first, whatever the machine's order: 258 in 4 bytes is 02 01 00 00.
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

std::uint64_t get_number(std::string_view in, int bytes)
{
    std::uint64_t value = 0;
    // The step through unsigned char keeps a byte such as 0xff from becoming negative and setting
    // all the higher bits.
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[static_cast<std::size_t>(i)])) << (8 * i);
    return value;
}

} // namespace

FrameBuilder::FrameBuilder(WorkerRequest kind)
{
    // Holds the place of the length, which finish() fills in once the body is known.
    m_bytes.assign(4, '\0');
    m_bytes.push_back(static_cast<char>(kind));
}

// A start frame holds the password.
FrameBuilder::~FrameBuilder() { base::wipe(m_bytes); }

FrameBuilder& FrameBuilder::number(std::uint64_t value)
{
    put_number(m_bytes, value, 8);
    return *this;
}

FrameBuilder& FrameBuilder::text(std::string_view value)
{
    number(value.size());
    m_bytes.append(value);
    return *this;
}

const std::string& FrameBuilder::finish(std::size_t trailing)
{
    std::string length;
    // The length leaves out its own 4 bytes but counts bytes sent separately: a kind and one
    // number with 100 trailing bytes give 9 + 100 = 109.
    put_number(length, m_bytes.size() - 4 + trailing, 4);
    m_bytes.replace(0, 4, length);
    return m_bytes;
}

std::optional<std::uint64_t> FrameFields::number()
{
    if (m_rest.size() < 8)
        return std::nullopt;
    std::uint64_t value = get_number(m_rest, 8);
    m_rest.remove_prefix(8);
    return value;
}

std::optional<std::string_view> FrameFields::text()
{
    auto length = number();
    // Compared in full 64 bits before it is narrowed. After a failure the length is already taken
    // off, so reading must stop there.
    if (!length || *length > m_rest.size())
        return std::nullopt;
    std::string_view value = m_rest.substr(0, static_cast<std::size_t>(*length));
    m_rest.remove_prefix(static_cast<std::size_t>(*length));
    return value;
}

base::OsResult<void> send_frame(int fd, const std::string& frame, std::span<const unsigned char> trailing)
{
    if (auto sent = base::write_all(fd, frame); !sent)
        return sent;
    if (trailing.empty())
        return {};
    return base::write_all(fd, std::string_view(reinterpret_cast<const char*>(trailing.data()), trailing.size()));
}

std::size_t frame_length(std::string_view header) { return static_cast<std::size_t>(get_number(header, 4)); }

base::Result<std::string> receive_frame(int fd)
{
    char header[4];
    auto got = base::read_full(fd, header, sizeof header);
    if (!got)
        return base::fail(std::string(std::strerror(got.error().code)));
    if (*got != sizeof header)
        return base::fail("The SMB worker ended");
    std::size_t length = frame_length(std::string_view(header, 4));
    // Checked before the body is allocated, so a bad length cannot ask for more than the limit.
    if (length == 0 || length > worker_frame_limit)
        return base::fail("The SMB worker sent a malformed frame");
    std::string body(length, '\0');
    got = base::read_full(fd, body.data(), length);
    if (!got)
        return base::fail(std::string(std::strerror(got.error().code)));
    if (*got != length)
        return base::fail("The SMB worker ended");
    return body;
}

// The body reads back as number() and then text(). With "abc" it has 8 + 8 + 3 = 19 bytes, and the
// frame 23.
std::string answer_frame(int error, std::string_view text)
{
    std::string body;
    put_number(body, static_cast<std::uint64_t>(error), 8);
    put_number(body, text.size(), 8);
    body.append(text);
    std::string frame;
    put_number(frame, body.size(), 4);
    return frame + body;
}

} // namespace remote_smb
