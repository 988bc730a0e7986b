// FsError: the error of every copy, move and removal step, and FsResult over it.
//
// A few system errors keep their code (their text is the code name, "EEXIST"); every
// other system error carries its message; the engines' own sentences are I/O errors of
// kind "invalid input", and "cancelled" is one of kind "interrupted". Workers turn an
// FsError into a base::Error for the window.
#pragma once

#include <cstdint>
#include <string>

#include <tl/expected.hpp>

#include "base/io.hpp"
#include "base/result.hpp"

namespace core {

enum class FsCode : std::uint8_t { Enoent, Eacces, Enotdir, Eisdir, Enomem, Eexist, Ebadf, Einval, Io };

enum class IoKind : std::uint8_t { Other, InvalidInput, Interrupted };

class FsError {
public:
    // From an errno value: not found, permission denied and already exists keep their
    // code; anything else becomes an I/O error with the system's message.
    static FsError from_errno(int errnum);
    static FsError code(FsCode code);
    // One of the engine's own sentences.
    static FsError message(std::string text, IoKind kind = IoKind::InvalidInput);
    static FsError cancelled();

    FsCode code() const { return m_code; }
    IoKind io_kind() const { return m_kind; }
    // The errno this error came from, 0 for the engine's own errors.
    int os_errno() const { return m_errno; }
    bool is_cancelled() const { return m_code == FsCode::Io && m_kind == IoKind::Interrupted; }

    std::string text() const;
    // The entry the error met, as "copying '/a' to '/b'"; set once, by the innermost
    // step that knows it, and only on system errors (the engine's sentences name theirs).
    void set_where(std::string where);
    const std::string& where() const { return m_where; }
    // The entry a copy stopped at; set once, by the innermost entry, for every error but a
    // cancellation.
    void set_stopped_at(std::string entry);
    const std::string& stopped_at() const { return m_stopped_at; }
    // What the user reads: a system error in the system's words ("Permission denied (os
    // error 13)") where `text` keeps the code name, followed by where it happened.
    base::Error to_error() const;

    bool operator==(const FsError&) const = default;

private:
    FsCode m_code { FsCode::Io };
    IoKind m_kind { IoKind::Other };
    int m_errno { 0 };
    std::string m_message;
    std::string m_where;
    std::string m_stopped_at;
};

template <typename T = void>
using FsResult = tl::expected<T, FsError>;

inline tl::unexpected<FsError> fs_fail(FsError error) { return tl::unexpected<FsError>(std::move(error)); }
inline tl::unexpected<FsError> fs_fail_errno(int errnum) { return fs_fail(FsError::from_errno(errnum)); }
inline tl::unexpected<FsError> fs_fail_message(std::string text) { return fs_fail(FsError::message(std::move(text))); }
// A system error of a step that knows its entry: "removing '/a/b'".
inline tl::unexpected<FsError> fs_fail_errno_at(int errnum, std::string where)
{
    auto error = FsError::from_errno(errnum);
    error.set_where(std::move(where));
    return fs_fail(std::move(error));
}

// A result of base's descriptor loops, with its errno kept.
template <typename T>
FsResult<T> fs_result(base::OsResult<T> result)
{
    if (!result)
        return fs_fail_errno(result.error().code);
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*result);
}

namespace detail {
template <typename T>
T fs_unwrap(FsResult<T>&& r) { return std::move(*r); }
inline void fs_unwrap(FsResult<void>&&) { }
} // namespace detail

} // namespace core

// TRY for FsResult: unwraps or returns the FsError from the enclosing function.
#define FS_TRY(expr)                                                                                                   \
    ({                                                                                                                 \
        auto&& fs_try_result_ = (expr);                                                                                \
        if (!fs_try_result_)                                                                                           \
            return ::tl::unexpected<::core::FsError>(std::move(fs_try_result_).error());                               \
        ::core::detail::fs_unwrap(std::move(fs_try_result_));                                                          \
    })
