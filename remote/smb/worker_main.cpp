// `ostrel-smb-worker`: one libsmbclient context in a process of its own, driven by the SMB
// backend over its standard input and output (worker_frames.hpp). It ends at the end of its
// input, which comes also when the program that started it ends however it ends (a parent-death
// signal would come when the thread that started it ends), and prints nothing: the password comes in the
// start frame and is never written anywhere.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <span>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/io.hpp"
#include "base/wipe.hpp"
#include "remote/smb/smb_context.hpp"
#include "remote/smb/worker_frames.hpp"

namespace {

using namespace remote_smb;

class Worker {
public:
    // The answer to one request's body.
    std::string serve(std::string_view body)
    {
        FrameFields fields(body.substr(1));
        switch (static_cast<WorkerRequest>(body.front())) {
        case WorkerRequest::Start:
            return start(fields);
        case WorkerRequest::Create:
            return open(fields, O_CREAT | O_EXCL | O_WRONLY);
        case WorkerRequest::Open:
            return open(fields, O_WRONLY);
        case WorkerRequest::Write:
            return write(fields);
        case WorkerRequest::WriteShared:
            return write_shared(fields);
        case WorkerRequest::Close:
            return close();
        case WorkerRequest::Rename:
            return rename(fields);
        case WorkerRequest::Unlink:
            return unlink(fields);
        case WorkerRequest::MakeFolder:
            return on_folder(fields, true);
        case WorkerRequest::RemoveFolder:
            return on_folder(fields, false);
        case WorkerRequest::Fetch:
            return fetch(fields);
        }
        return answer_frame(EINVAL, "Unknown SMB worker request");
    }
    // The buffer shared with the program, none when it handed over none.
    void share(std::span<const unsigned char> shared) { m_shared = shared; }
    ~Worker()
    {
        if (m_context)
            m_smb->smbc_free_context(m_context, 1);
    }

private:
    static std::string failed(int error) { return answer_frame(error ? error : EIO, std::strerror(error ? error : EIO)); }
    static std::string done() { return answer_frame(0, ""); }
    std::string malformed() const { return answer_frame(EINVAL, "Malformed SMB worker request"); }
    std::string not_started() const { return answer_frame(ENOTCONN, "The SMB worker is not connected"); }

    std::string start(FrameFields& fields)
    {
        if (m_context)
            return answer_frame(EISCONN, "The SMB worker is already connected");
        SmbContextSettings settings;
        auto configuration = fields.text();
        auto address = fields.text();
        auto port = fields.number();
        auto timeout = fields.number();
        auto user = fields.text();
        auto domain = fields.text();
        auto password = fields.text();
        if (!configuration || !address || !port || !timeout || !user || !domain || !password)
            return malformed();
        settings.configuration = *configuration;
        settings.address = *address;
        settings.port = static_cast<int>(*port);
        settings.timeout = std::chrono::milliseconds(*timeout);
        m_login.user = *user;
        m_login.domain = *domain;
        m_login.password = *password;
        auto library = load_smbclient();
        if (!library)
            return answer_frame(ELIBACC, "Starting the SMB client: " + library.error().message());
        m_smb = *library;
        auto context = open_smb_context(*m_smb, settings, m_login);
        if (!context)
            return answer_frame(EACCES, context.error().message());
        m_context = *context;
        return done();
    }

    std::string open(FrameFields& fields, int flags)
    {
        auto url = fields.text();
        if (!url)
            return malformed();
        if (!m_context)
            return not_started();
        if (m_file || m_failure)
            return answer_frame(EBUSY, "The SMB worker has a file open");
        std::string path(*url);
        m_closed_failure = 0;
        m_file = m_smb->smbc_getFunctionOpen(m_context)(m_context, path.c_str(), flags, 0600);
        if (!m_file) {
            m_failure = errno ? errno : EIO;
            return failed(m_failure);
        }
        return done();
    }

    std::string write_shared(FrameFields& fields)
    {
        auto offset = fields.number();
        auto start = fields.number();
        auto length = fields.number();
        if (!offset || !start || !length || *start > m_shared.size() || *length > m_shared.size() - *start)
            return malformed();
        auto data = m_shared.subspan(static_cast<std::size_t>(*start), static_cast<std::size_t>(*length));
        return write_at(*offset, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    }

    std::string write(FrameFields& fields)
    {
        auto offset = fields.number();
        if (!offset)
            return malformed();
        return write_at(*offset, fields.rest());
    }

    std::string write_at(std::uint64_t offset, std::string_view data)
    {
        if (m_failure)
            return failed(m_failure);
        if (!m_file)
            return answer_frame(EBADF, "The SMB worker has no file open");
        // Only the client's own position moves: no request goes out.
        if (m_smb->smbc_getFunctionLseek(m_context)(m_context, m_file, static_cast<off_t>(offset), SEEK_SET) < 0) {
            m_failure = errno ? errno : EIO;
            return failed(m_failure);
        }
        std::size_t written = 0;
        while (written < data.size()) {
            ssize_t n = m_smb->smbc_getFunctionWrite(m_context)(m_context, m_file, data.data() + written, data.size() - written);
            if (n <= 0) {
                m_failure = n < 0 && errno ? errno : EIO;
                return failed(m_failure);
            }
            written += static_cast<std::size_t>(n);
        }
        return done();
    }

    std::string close()
    {
        int failure = m_failure;
        m_failure = 0;
        m_closed_failure = failure ? failure : EBADF;
        if (!m_file)
            return failure ? failed(failure) : answer_frame(EBADF, "The SMB worker has no file open");
        SMBCFILE* file = m_file;
        m_file = nullptr;
        if (m_smb->smbc_getFunctionClose(m_context)(m_context, file) < 0 && !failure)
            failure = errno ? errno : EIO;
        m_closed_failure = failure;
        return failure ? failed(failure) : done();
    }

    std::string rename(FrameFields& fields)
    {
        auto from = fields.text();
        auto to = fields.text();
        auto replace = fields.number();
        if (!from || !to || !replace)
            return malformed();
        if (!m_context)
            return not_started();
        // The file just closed went wrong: it is not published.
        if (m_closed_failure)
            return failed(m_closed_failure);
        std::string from_url(*from);
        std::string to_url(*to);
        // The client's rename replaces what it finds: without `replace` look first, and refuse
        // a destination that another client made since the caller's check.
        if (!*replace) {
            struct stat status {};
            if (m_smb->smbc_getFunctionStat(m_context)(m_context, to_url.c_str(), &status) == 0)
                return answer_frame(EEXIST, "SMB destination changed before publishing");
        }
        if (m_smb->smbc_getFunctionRename(m_context)(m_context, from_url.c_str(), m_context, to_url.c_str()) < 0)
            return failed(errno);
        return done();
    }

    std::string unlink(FrameFields& fields)
    {
        auto url = fields.text();
        if (!url)
            return malformed();
        if (!m_context)
            return not_started();
        std::string path(*url);
        if (m_smb->smbc_getFunctionUnlink(m_context)(m_context, path.c_str()) < 0)
            return failed(errno);
        return done();
    }

    // Opened, read and closed here, apart from the file an upload keeps open.
    std::string fetch(FrameFields& fields)
    {
        auto url = fields.text();
        auto most = fields.number();
        auto size = fields.number();
        auto modified = fields.number();
        if (!url || !most || !size || !modified)
            return malformed();
        if (!m_context)
            return not_started();
        std::string path(*url);
        SMBCFILE* file = m_smb->smbc_getFunctionOpen(m_context)(m_context, path.c_str(), O_RDONLY, 0);
        if (!file)
            return failed(errno);
        std::string bytes;
        int failure = 0;
        struct stat status {};
        if (m_smb->smbc_getFunctionFstat(m_context)(m_context, file, &status) < 0)
            failure = errno ? errno : EIO;
        else if (!S_ISREG(status.st_mode))
            failure = EISDIR;
        else if (static_cast<std::uint64_t>(status.st_size) != *size || static_cast<std::uint64_t>(smb_millis(status.st_mtim)) != *modified)
            failure = ESTALE;
        else if (static_cast<std::uint64_t>(status.st_size) > *most)
            failure = EFBIG;
        else
            bytes.resize(static_cast<std::size_t>(status.st_size));
        std::size_t got = 0;
        while (!failure && got < bytes.size()) {
            ssize_t n = m_smb->smbc_getFunctionRead(m_context)(m_context, file, bytes.data() + got, bytes.size() - got);
            if (n < 0)
                failure = errno ? errno : EIO;
            else if (n == 0)
                break;
            else
                got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        m_smb->smbc_getFunctionClose(m_context)(m_context, file);
        return failure ? failed(failure) : answer_frame(0, bytes);
    }

    std::string on_folder(FrameFields& fields, bool make)
    {
        auto url = fields.text();
        if (!url)
            return malformed();
        if (!m_context)
            return not_started();
        std::string path(*url);
        int done = make ? m_smb->smbc_getFunctionMkdir(m_context)(m_context, path.c_str(), 0700)
                        : m_smb->smbc_getFunctionRmdir(m_context)(m_context, path.c_str());
        return done < 0 ? failed(errno) : this->done();
    }

    std::span<const unsigned char> m_shared;
    const SmbclientLibrary* m_smb { nullptr };
    SMBCCTX* m_context { nullptr };
    SmbLogin m_login;
    SMBCFILE* m_file { nullptr };
    int m_failure { 0 };
    // How the last file closed; none before the first.
    int m_closed_failure { 0 };
};

// The program's frames, read in as large pieces as the pipe holds, so that the frames of a file
// sent together come in with one read.
class FrameInput {
public:
    explicit FrameInput(int fd)
        : m_fd(fd)
    {
    }

    // Whether a frame, or part of one, is there to be read without waiting.
    bool waiting()
    {
        if (m_at < m_buffer.size())
            return true;
        pollfd input { m_fd, POLLIN, 0 };
        return ::poll(&input, 1, 0) > 0 && (input.revents & POLLIN);
    }

    // The next frame's body; none at the end of the input or for a frame over the limit.
    std::optional<std::string> next()
    {
        if (!fill(4))
            return std::nullopt;
        std::size_t length = frame_length(std::string_view(m_buffer).substr(m_at, 4));
        if (length == 0 || length > worker_frame_limit)
            return std::nullopt;
        m_at += 4;
        std::string body;
        body.reserve(length);
        std::size_t from_buffer = std::min(length, m_buffer.size() - m_at);
        body.append(m_buffer, m_at, from_buffer);
        m_at += from_buffer;
        // The rest of a large write goes straight into its body.
        if (body.size() < length) {
            std::size_t have = body.size();
            body.resize(length);
            auto got = base::read_full(m_fd, body.data() + have, length - have);
            if (!got || *got != length - have)
                return std::nullopt;
        }
        return body;
    }

    // Overwrites what was read so far, which a frame that held the password left behind.
    void wipe_read() { std::fill(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_at), '\0'); }

private:
    static constexpr std::size_t piece = 64u << 10;

    // At least `count` unread bytes in the buffer, reading as needed.
    bool fill(std::size_t count)
    {
        if (m_at == m_buffer.size()) {
            m_buffer.clear();
            m_at = 0;
        }
        while (m_buffer.size() - m_at < count) {
            std::size_t had = m_buffer.size();
            m_buffer.resize(had + piece);
            auto got = base::read_some(m_fd, m_buffer.data() + had, piece);
            m_buffer.resize(had + (got ? *got : 0));
            if (!got || *got == 0)
                return false;
        }
        return true;
    }

    int m_fd;
    std::string m_buffer;
    std::size_t m_at { 0 };
};

// Whether the program waits on this request's answer to send more of the same file: a full
// piece of a larger file, whose slot the next piece takes.
bool answer_at_once(std::string_view body)
{
    auto kind = static_cast<WorkerRequest>(body.front());
    FrameFields fields(body.substr(1));
    if (kind == WorkerRequest::Write)
        return fields.number() && fields.rest().size() >= worker_write_size;
    if (kind == WorkerRequest::WriteShared) {
        auto offset = fields.number();
        auto start = fields.number();
        auto length = fields.number();
        return offset && start && length && *length >= worker_write_size;
    }
    return kind == WorkerRequest::Fetch;
}

} // namespace

int main()
{
    std::signal(SIGPIPE, SIG_IGN);
    Worker worker;
    struct stat shared {};
    if (::fstat(STDERR_FILENO, &shared) == 0 && S_ISREG(shared.st_mode) && shared.st_size > 0) {
        void* mapped = ::mmap(nullptr, static_cast<std::size_t>(shared.st_size), PROT_READ, MAP_SHARED, STDERR_FILENO, 0);
        if (mapped != MAP_FAILED)
            worker.share({ static_cast<const unsigned char*>(mapped), static_cast<std::size_t>(shared.st_size) });
    }
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    // Answers wait while more requests are there to serve, and go out together before the
    // worker waits for input: the frames of a small file, sent together, wake the program
    // once instead of once for each.
    FrameInput input(STDIN_FILENO);
    std::string answers;
    for (;;) {
        if (!answers.empty() && !input.waiting()) {
            if (!base::write_all(STDOUT_FILENO, answers))
                return 0;
            answers.clear();
        }
        auto body = input.next();
        if (!body) {
            (void)base::write_all(STDOUT_FILENO, answers);
            return 0;
        }
        answers += worker.serve(*body);
        bool now = answer_at_once(*body);
        // The start frame held the password.
        if (static_cast<WorkerRequest>(body->front()) == WorkerRequest::Start) {
            base::wipe(*body);
            input.wipe_read();
        }
        if (now) {
            if (!base::write_all(STDOUT_FILENO, answers))
                return 0;
            answers.clear();
        }
    }
}
