/*
 * Turns window requests into JSON lines for a host and turns the host's output back into checked
 * replies. The request builders only gather members under a kind; `encode_request` adds the wire
 * name and the line feed when the line is written. In the other direction `ReplyLineReader::next`
 * cuts the byte stream into lines, and `decode_reply` repairs escapes, parses the line, finds the
 * kind and checks the members that kind needs. `done_error` then relies on those checks to read a
 * finished run's error. The names on the wire come from arrays indexed by the enums, so each array
 * and its enum must keep the same order.
 */
#include "app/hosts/command_host_protocol.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "base/hex.hpp"
#include "base/io.hpp"

namespace app::hosts {

using base::json::Value;

namespace {

Request make(RequestKind kind, Value members)
{
    return Request { kind, std::move(members) };
}

// The code unit of the "\uXXXX" escape at `at`, none when there is none there.
std::optional<std::uint32_t> escape_at(const std::string& text, std::size_t at)
{
    // The length test comes first, so `at` may lie at or past the end of the text, as when a
    // caller looks for a partner after the last escape.
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return std::nullopt;
    std::uint32_t unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        int digit = base::hex_digit_value(text[i]);
        if (digit < 0)
            return std::nullopt;
        unit = unit * 16 + std::uint32_t(digit);
    }
    return unit;
}

enum class Type : std::uint8_t { Number, String, Bool, Object, Array, Any, ObjectOrNull };

struct MemberRule {
    std::string_view name;
    Type type;
};

bool has_type(const Value& value, Type type)
{
    switch (type) {
    // Accepts a non-negative integer whether it is stored signed or unsigned; -1 and 1.5 fail. A
    // value held as unsigned passes on the first test, so a very large one never goes through the
    // signed conversion.
    case Type::Number: return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
    case Type::String: return value.is_string();
    case Type::Bool: return value.is_boolean();
    case Type::Object: return value.is_object();
    case Type::Array: return value.is_array();
    case Type::Any: return true;
    case Type::ObjectOrNull: return value.is_object() || value.is_null();
    }
    return false;
}

std::string_view type_name(Type type)
{
    switch (type) {
    case Type::Number: return "an unsigned integer";
    case Type::String: return "a string";
    case Type::Bool: return "a boolean";
    case Type::Object: return "an object";
    case Type::Array: return "a sequence";
    case Type::Any: return "a value";
    case Type::ObjectOrNull: return "an object or null";
    }
    return "a value";
}

// The members each reply kind must carry; `context`'s value is optional.
std::vector<MemberRule> required_members(ReplyKind kind)
{
    switch (kind) {
    case ReplyKind::Window: return { { "event", Type::Object } };
    case ReplyKind::UpdateUserConfiguration: return { { "id", Type::Number }, { "update", Type::Object } };
    case ReplyKind::SaveListeners: return { { "active", Type::Bool } };
    case ReplyKind::SaveEdits: return { { "id", Type::Number }, { "batches", Type::Array } };
    case ReplyKind::UpdateConfiguration:
        return { { "id", Type::Number }, { "directory", Type::String }, { "update", Type::Object } };
    case ReplyKind::Prompt:
    case ReplyKind::Progress:
    case ReplyKind::ShowMessage: return { { "request", Type::Object } };
    case ReplyKind::Filesystem: return { { "message", Type::Object } };
    case ReplyKind::Context: return { { "key", Type::String } };
    case ReplyKind::Log: return { { "extension", Type::String }, { "message", Type::String } };
    case ReplyKind::Edit:
        return { { "id", Type::Number }, { "serial", Type::Number }, { "version", Type::Number },
            { "edits", Type::Array } };
    case ReplyKind::WorkspaceEdit:
        return { { "id", Type::Number }, { "serial", Type::Number }, { "version", Type::Number },
            { "files", Type::Array } };
    // A successful run must still carry `error`, as null; a reply that leaves it out is refused.
    case ReplyKind::Done: return { { "id", Type::Number }, { "error", Type::ObjectOrNull } };
    }
    return {};
}

std::string expected_list(std::span<const std::string_view> names)
{
    std::string out;
    for (auto name : names) {
        if (!out.empty())
            out += ", ";
        out += fmt::format("`{}`", name);
    }
    return out;
}

// Checks nothing but `kind`; the event's other members reach the window as the host sent them. The
// match is exact, including case.
base::Result<void> check_event(const Value& event)
{
    auto kind = event.find("kind");
    if (kind == event.end())
        return base::fail("missing field `kind`");
    if (!kind->is_string())
        return base::fail("invalid type for `kind`, expected a string");
    const auto& text = kind->get_ref<const std::string&>();
    if (std::find(event_names.begin(), event_names.end(), text) == event_names.end())
        return base::fail(fmt::format("unknown variant `{}`, expected one of {}", text, expected_list(event_names)));
    return {};
}

} // namespace

Request window_request(Value event) { return make(RequestKind::Window, Value { { "event", std::move(event) } }); }

Request prompt_event_request(Value event)
{
    return make(RequestKind::PromptEvent, Value { { "event", std::move(event) } });
}

Request filesystem_request(Value message)
{
    return make(RequestKind::Filesystem, Value { { "message", std::move(message) } });
}

Request workspace_request(const std::optional<std::string>& directory, Value values)
{
    Value members = Value::object();
    // With no folder open the member is written as null rather than left out.
    members["directory"] = directory ? Value(*directory) : Value(nullptr);
    // Anything but an object, null included, is sent as an empty object, so `values` has one shape
    // on the wire.
    members["values"] = values.is_object() ? std::move(values) : Value::object();
    return make(RequestKind::Workspace, std::move(members));
}

Request user_configuration_request(Value overrides)
{
    return make(RequestKind::UserConfiguration, Value { { "overrides", std::move(overrides) } });
}

Request run_request(std::uint64_t id, std::string_view extension, std::string_view command,
                    const std::optional<Value>& args, Value editor)
{
    Value members = Value::object();
    // Without arguments the member is absent, which the host can tell apart from an explicit null
    // argument.
    if (args)
        members["args"] = *args;
    members["id"] = id;
    members["extension"] = std::string(extension);
    members["command"] = std::string(command);
    members["editor"] = std::move(editor);
    return make(RequestKind::Run, std::move(members));
}

Request activate_request(std::string_view extension)
{
    return make(RequestKind::Activate, Value { { "extension", std::string(extension) } });
}

Request message_choice_request(std::uint64_t id, std::optional<std::uint64_t> choice)
{
    Value members = Value::object();
    members["id"] = id;
    // Null stands for no choice, so that choice 0 stays distinct from it.
    members["choice"] = choice ? Value(*choice) : Value(nullptr);
    return make(RequestKind::MessageChoice, std::move(members));
}

Request cancel_progress_request(std::uint64_t id) { return make(RequestKind::CancelProgress, Value { { "id", id } }); }

Request will_save_request(std::uint64_t id, Value editor, bool dirty)
{
    Value members = Value::object();
    members["id"] = id;
    members["editor"] = std::move(editor);
    members["dirty"] = dirty;
    return make(RequestKind::WillSave, std::move(members));
}

Request ack_request(std::uint64_t id, std::uint64_t serial, Value editor)
{
    Value members = Value::object();
    members["id"] = id;
    members["serial"] = serial;
    members["editor"] = std::move(editor);
    return make(RequestKind::Ack, std::move(members));
}

Request configuration_result_request(std::uint64_t id, Value result)
{
    Value members = Value::object();
    members["id"] = id;
    members["result"] = std::move(result);
    return make(RequestKind::ConfigurationResult, std::move(members));
}

base::Result<std::string> encode_request(const Request& request)
{
    Value object = Value::object();
    // The enumerator's value is the index of the name: `Workspace` is 9 and `request_names[9]` is
    // "workspace". A kind added in one place only would shift the names after it.
    object["type"] = std::string(request_names[static_cast<std::size_t>(request.kind)]);
    // Null members give a line with `type` alone; an array, string or number is an error. A member
    // called `type` would replace the name set above, so builders must not use that key.
    if (request.members.is_object())
        for (const auto& [key, value] : request.members.items())
            object[key] = value;
    else if (!request.members.is_null())
        return base::fail("a request's members must be an object");
    // JSON escapes line feeds inside strings, so the one appended below is the only one in the
    // line and marks its end for the reader.
    auto text = TRY(base::json::write(object, base::json::Style::Compact));
    text += '\n';
    return text;
}

void replace_lone_surrogate_escapes(std::string& text)
{
    // As long as the escape it replaces, six characters, so the replacement shifts nothing and the
    // scan can step over it by the same count.
    constexpr std::string_view replacement = "\\uFFFD";
    std::size_t i = 0;
    while ((i = text.find('\\', i)) != std::string::npos) {
        auto unit = escape_at(text, i);
        if (!unit) {
            i += 2; // an escape of one character (or the backslash of "\\")
            continue;
        }
        if (*unit >= 0xD800 && *unit <= 0xDBFF) {
            auto low = escape_at(text, i + 6);
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                i += 12;
                continue;
            }
            text.replace(i, 6, replacement);
        } else if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
            text.replace(i, 6, replacement);
        }
        i += 6;
    }
}

base::Result<Reply> decode_reply(std::string_view line)
{
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    Value message;
    // Only a line holding an escape of this form is copied and scanned; the others, which may be
    // very large, are parsed in place.
    if (line.find("\\u") != std::string_view::npos) {
        std::string mended(line);
        replace_lone_surrogate_escapes(mended);
        message = TRY(base::json::parse(mended));
    } else {
        message = TRY(base::json::parse(line));
    }
    if (!message.is_object())
        return base::fail("invalid type: expected a reply object");
    auto type = message.find("type");
    if (type == message.end())
        return base::fail("missing field `type`");
    if (!type->is_string())
        return base::fail("invalid type for `type`, expected a string");
    const auto& name = type->get_ref<const std::string&>();
    auto found = std::find(reply_names.begin(), reply_names.end(), name);
    if (found == reply_names.end())
        return base::fail(fmt::format("unknown variant `{}`, expected one of {}", name, expected_list(reply_names)));
    // The position in `reply_names` becomes the kind: "done" is at index 13, the value of
    // `ReplyKind::Done`.
    Reply reply { static_cast<ReplyKind>(found - reply_names.begin()), {} };
    for (const auto& rule : required_members(reply.kind)) {
        auto member = message.find(rule.name);
        if (member == message.end())
            return base::fail(fmt::format("missing field `{}`", rule.name));
        if (!has_type(*member, rule.type))
            return base::fail(fmt::format("invalid type for `{}`, expected {}", rule.name, type_name(rule.type)));
    }
    // The loop above has already proved that `event` is present and an object, which the lookup
    // here and the one in `check_event` depend on.
    if (reply.kind == ReplyKind::Window)
        TRY(check_event(message["event"]));
    // A null error needs no further checks. An object must have a text `message`, while `stack`
    // may be a string, null or absent.
    if (reply.kind == ReplyKind::Done && message["error"].is_object()) {
        const auto& error = message["error"];
        auto text = error.find("message");
        if (text == error.end() || !text->is_string())
            return base::fail("missing field `message`");
        auto stack = error.find("stack");
        if (stack != error.end() && !stack->is_string() && !stack->is_null())
            return base::fail("invalid type for `stack`, expected a string");
    }
    // Moved last, because `type`, `name` and the other lookups above refer into `message`.
    reply.message = std::move(message);
    return reply;
}

// Expects a reply that passed `decode_reply`, which ensures that `message` is a string. A null
// stack is treated like a missing one.
std::optional<CommandError> done_error(const Reply& done)
{
    auto error = done.message.find("error");
    if (error == done.message.end() || !error->is_object())
        return std::nullopt;
    CommandError out;
    out.message = error->value("message", std::string());
    auto stack = error->find("stack");
    if (stack != error->end() && stack->is_string())
        out.stack = stack->get<std::string>();
    return out;
}

base::Result<std::string> ReplyLineReader::next()
{
    std::string line;
    for (;;) {
        // The buffer is refilled only once it is used up, so bytes that followed the previous
        // line's feed are served first, without a read.
        if (m_start == m_end) {
            auto n = base::read_some(m_fd, m_buffer.data(), m_buffer.size());
            if (!n)
                return base::fail(base::Error(n.error()));
            if (*n == 0) {
                if (line.empty())
                    return base::fail(std::string(host_exited_message));
                return base::fail(std::string(invalid_host_message));
            }
            m_start = 0;
            m_end = *n;
        }
        const char* begin = m_buffer.data() + m_start;
        const char* end = m_buffer.data() + m_end;
        const char* feed = static_cast<const char*>(std::memchr(begin, '\n', std::size_t(end - begin)));
        // The line feed is taken with its line. With "ab\ncd" in the buffer, three bytes are taken
        // and the next call begins at "cd"; without a feed the whole rest is taken and the loop
        // reads more.
        std::size_t take = feed ? std::size_t(feed - begin) + 1 : std::size_t(end - begin);
        // Tested before the append, so `line` never grows beyond the limit even if the host sends
        // no line feed at all. A line of exactly `m_limit` bytes still passes.
        if (line.size() + take > m_limit)
            return base::fail(std::string(invalid_host_message));
        line.append(begin, take);
        m_start += take;
        if (feed)
            return line;
    }
}

} // namespace app::hosts
