// Errors as values: a sentence with a chain of causes, and Result<T> over tl::expected.
// Every library returns these instead of throwing across its own functions.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace base {

// What kind of failure an error is, where callers must tell them apart: a user's
// cancellation is never reported as a failure.
enum class ErrorKind : unsigned char { Failure, Cancelled };

class Error {
public:
    explicit Error(std::string message) { m_messages.push_back(std::move(message)); }
    // The error of work the user (or the program on the user's behalf) cancelled; the kind
    // stays with every context added around it.
    static Error cancelled(std::string message = "cancelled")
    {
        Error error(std::move(message));
        error.m_kind = ErrorKind::Cancelled;
        return error;
    }

    ErrorKind kind() const { return m_kind; }
    bool is_cancelled() const { return m_kind == ErrorKind::Cancelled; }

    // Wraps this error as the cause of a new outermost message.
    Error context(std::string outer) &&
    {
        m_messages.insert(m_messages.begin(), std::move(outer));
        return std::move(*this);
    }
    Error context(std::string outer) const&
    {
        Error copy = *this;
        return std::move(copy).context(std::move(outer));
    }

    // The outermost message alone.
    const std::string& message() const { return m_messages.front(); }
    // Outermost first, then each cause.
    const std::vector<std::string>& messages() const { return m_messages; }
    // The whole chain joined by ": ".
    std::string chain() const
    {
        std::string out;
        for (const auto& m : m_messages) {
            if (!out.empty())
                out += ": ";
            out += m;
        }
        return out;
    }

    bool operator==(const Error&) const = default;

private:
    std::vector<std::string> m_messages;
    ErrorKind m_kind { ErrorKind::Failure };
};

template <typename T = void>
using Result = tl::expected<T, Error>;

inline tl::unexpected<Error> fail(std::string message) { return tl::unexpected<Error>(Error(std::move(message))); }
inline tl::unexpected<Error> fail(Error error) { return tl::unexpected<Error>(std::move(error)); }

// Adds an outer message to a failed result; a success passes through.
template <typename T>
Result<T> context(Result<T>&& result, std::string outer)
{
    if (!result)
        return tl::unexpected<Error>(std::move(result).error().context(std::move(outer)));
    return std::move(result);
}

namespace detail {
template <typename T, typename E>
T unwrap(tl::expected<T, E>&& r) { return std::move(*r); }
template <typename E>
void unwrap(tl::expected<void, E>&&) { }
} // namespace detail

} // namespace base

// Unwraps a Result or returns its error from the enclosing function.
// `auto v = TRY(read_file(p));`, and `TRY(write_file(p, s));` for Result<void>.
#define TRY(expr)                                                                                                      \
    ({                                                                                                                 \
        auto&& try_result_ = (expr);                                                                                   \
        if (!try_result_)                                                                                              \
            return ::tl::unexpected<::base::Error>(std::move(try_result_).error());                                    \
        ::base::detail::unwrap(std::move(try_result_));                                                                                \
    })

// As TRY, with an outer message added to the error.
#define TRY_CONTEXT(expr, outer)                                                                                       \
    ({                                                                                                                 \
        auto&& try_result_ = (expr);                                                                                   \
        if (!try_result_)                                                                                              \
            return ::tl::unexpected<::base::Error>(std::move(try_result_).error().context(outer));                     \
        ::base::detail::unwrap(std::move(try_result_));                                                                                \
    })
