/*
 * Builds one error value from an errno or from a sentence, and words it again for callers and for
 * the user. The errno stays beside the code, so text() can give the short code name while
 * to_error() still words the exact system error. The first non-empty place or stopping entry wins.
 */
#include "core/fs_error.hpp"

#include <cerrno>

#include "base/fs.hpp"

namespace core {

FsError FsError::from_errno(int errnum)
{
    FsError e;
    e.m_errno = errnum;
    switch (errnum) {
    case ENOENT:
        e.m_code = FsCode::Enoent;
        break;
    // Both share one code; m_errno still tells them apart in to_error().
    case EACCES:
    case EPERM:
        e.m_code = FsCode::Eacces;
        break;
    case EEXIST:
        e.m_code = FsCode::Eexist;
        break;
    default:
        e.m_code = FsCode::Io;
        // EINTR makes is_cancelled() true from here on, so no place or entry is added to it.
        e.m_kind = errnum == EINTR ? IoKind::Interrupted : IoKind::Other;
        e.m_message = base::os_error(errnum);
        break;
    }
    return e;
}

FsError FsError::code(FsCode code)
{
    FsError e;
    e.m_code = code;
    return e;
}

FsError FsError::message(std::string text, IoKind kind)
{
    FsError e;
    e.m_code = FsCode::Io;
    e.m_kind = kind;
    e.m_message = std::move(text);
    return e;
}

void FsError::set_where(std::string where)
{
    if (m_where.empty() && m_errno != 0 && !is_cancelled())
        m_where = std::move(where);
}

void FsError::set_stopped_at(std::string entry)
{
    if (m_stopped_at.empty() && !is_cancelled())
        m_stopped_at = std::move(entry);
}

base::Error FsError::to_error() const
{
    // An Io error already holds its words in m_message. Errors made by code() have errno 0 and
    // show the bare name, such as "EINVAL".
    std::string readable = m_errno != 0 && m_code != FsCode::Io ? base::os_error(m_errno) : text();
    std::string message = m_where.empty() ? readable : readable + " (" + m_where + ")";
    // A cancellation stays one by its kind, whatever its text.
    return is_cancelled() ? base::Error::cancelled(std::move(message)) : base::Error(std::move(message));
}

FsError FsError::cancelled() { return message("cancelled", IoKind::Interrupted); }

std::string FsError::text() const
{
    switch (m_code) {
    case FsCode::Enoent:
        return "ENOENT";
    case FsCode::Eacces:
        return "EACCES";
    case FsCode::Enotdir:
        return "ENOTDIR";
    case FsCode::Eisdir:
        return "EISDIR";
    case FsCode::Enomem:
        return "ENOMEM";
    case FsCode::Eexist:
        return "EEXIST";
    case FsCode::Ebadf:
        return "EBADF";
    case FsCode::Einval:
        return "EINVAL";
    case FsCode::Io:
        break;
    }
    return m_message;
}

} // namespace core
