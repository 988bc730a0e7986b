// What the extension host and the script projections share of the engine: owned values, their
// texts, the pending exception, and the limits every runtime gets.
#pragma once

#include <cstddef>
#include <string>

#include <quickjs.h>

#include "base/result.hpp"

namespace quickjs_host::engine {

inline constexpr std::size_t max_memory_bytes = 32 * 1024 * 1024;
inline constexpr std::size_t max_stack_bytes = 512 * 1024;

// Owns one engine value of one context.
class Value {
public:
    Value(JSContext* context, JSValue value)
        : m_context(context)
        , m_value(value)
    {
    }
    Value(Value&& other) noexcept
        : m_context(other.m_context)
        , m_value(other.take())
    {
    }
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    ~Value() { JS_FreeValue(m_context, m_value); }

    JSValue get() const { return m_value; }
    JSValue take()
    {
        JSValue out = m_value;
        m_value = JS_UNDEFINED;
        return out;
    }
    bool is_exception() const { return JS_IsException(m_value); }

private:
    JSContext* m_context;
    JSValue m_value;
};

inline std::string to_text(JSContext* context, JSValueConst value)
{
    std::size_t length = 0;
    const char* text = JS_ToCStringLen(context, &length, value);
    if (!text) {
        JS_FreeValue(context, JS_GetException(context));
        return "(a value that cannot be shown)";
    }
    std::string out(text, length);
    JS_FreeCString(context, text);
    return out;
}

// The pending exception as the engine writes it ("TypeError: not a function"), cleared.
inline base::Error take_exception(JSContext* context)
{
    Value exception(context, JS_GetException(context));
    return base::Error(to_text(context, exception.get()));
}

} // namespace quickjs_host::engine
