/*
 * Parses a host's output event into a typed action and applies it to the list of channels and the
 * choice of the shown one. read_output_event checks the fields an action needs before it returns,
 * so apply works on complete events and reports through OutputOutcome what the window must do. The
 * shown channel is remembered by host and handle, not by position, so it survives the removal of
 * other channels. Text is trimmed after every append or replace.
 */
#include "app/hosts/output_channels.hpp"

#include <algorithm>

#include "base/utf8.hpp"

namespace app::hosts {

namespace {

// A field of the wrong type gives the same "missing field" error as an absent one.
base::Result<std::string> string_field(const base::json::Value& event, const char* name)
{
    auto found = event.find(name);
    if (found == event.end() || !found->is_string())
        return base::fail(std::string("missing field `") + name + "`");
    return found->get<std::string>();
}

} // namespace

base::Result<OutputEvent> read_output_event(const base::json::Value& event)
{
    auto fail = [](base::Error error) { return tl::unexpected(std::move(error).context("Output event")); };
    if (!event.is_object())
        return fail(base::Error("expected an object"));
    auto handle = event.find("handle");
    // The JSON number must be stored as unsigned, so -1 and 1.0 are both refused.
    if (handle == event.end() || !handle->is_number_unsigned())
        return fail(base::Error("missing field `handle`"));
    auto action = string_field(event, "action");
    if (!action)
        return fail(action.error());
    OutputEvent out;
    out.handle = handle->get<std::uint64_t>();
    if (*action == "create") {
        auto name = string_field(event, "name");
        auto owner = string_field(event, "owner");
        // When both fields are bad, the error for the name is the one reported.
        if (!name || !owner)
            return fail(name ? owner.error() : name.error());
        out.action = output::Create { std::move(*name), std::move(*owner) };
    } else if (*action == "append" || *action == "replace") {
        auto text = string_field(event, "text");
        if (!text)
            return fail(text.error());
        if (*action == "append")
            out.action = output::Append { std::move(*text) };
        else
            out.action = output::Replace { std::move(*text) };
    } else if (*action == "show") {
        auto preserve = event.find("preserveFocus");
        if (preserve == event.end() || !preserve->is_boolean())
            return fail(base::Error("missing field `preserveFocus`"));
        out.action = output::Show { preserve->get<bool>() };
    } else if (*action == "hide") {
        out.action = output::Hide {};
    } else if (*action == "dispose") {
        out.action = output::Dispose {};
    } else {
        return fail(base::Error("unknown variant `" + *action
                                + "`, expected one of `create`, `append`, `replace`, `show`, `hide`, `dispose`"));
    }
    return out;
}

void keep_tail(std::string& text, std::size_t limit)
{
    if (text.size() <= limit)
        return;
    std::size_t cut = text.size() - limit;
    // The cut may land inside a character, so it moves past continuation bytes. With a limit of 3,
    // the five bytes of "aébc" are first cut at 2, the second byte of é; the cut moves to 3 and
    // "bc" stays. The result can thus be shorter than the limit.
    while (cut < text.size() && base::utf8::is_continuation(text[cut]))
        ++cut;
    text.erase(0, cut);
}

// The pointer leads into m_channels and holds only until that vector grows or shrinks.
OutputChannel* OutputChannels::find(std::uint64_t host, std::uint64_t handle)
{
    auto it = std::find_if(m_channels.begin(), m_channels.end(),
                           [&](const OutputChannel& c) { return c.host == host && c.handle == handle; });
    return it == m_channels.end() ? nullptr : &*it;
}

OutputOutcome OutputChannels::apply(std::uint64_t host, const OutputEvent& event)
{
    OutputOutcome outcome;
    if (const auto* create = std::get_if<output::Create>(&event.action)) {
        m_channels.push_back({ create->name, create->owner, {}, host, event.handle, false });
        outcome.redraw = true;
        return outcome;
    }
    OutputChannel* channel = find(host, event.handle);
    // An event for a handle that was not created, or is already disposed, changes nothing and asks
    // for nothing.
    if (!channel)
        return outcome;
    // Worked out before the visit, because a dispose erases the channel that the comparison is
    // about.
    const bool is_shown = m_shown && m_shown->host == host && m_shown->handle == event.handle;
    std::visit(
        [&](const auto& action) {
            using A = std::decay_t<decltype(action)>;
            if constexpr (std::is_same_v<A, output::Append> || std::is_same_v<A, output::Replace>) {
                if constexpr (std::is_same_v<A, output::Append>)
                    channel->text += action.text;
                else
                    channel->text = action.text;
                keep_tail(channel->text);
                channel->changed = true;
                // Text written to a hidden channel is stored and marked as changed, but needs no
                // drawing.
                outcome.redraw = is_shown;
            } else if constexpr (std::is_same_v<A, output::Show>) {
                m_shown = Key { host, event.handle };
                outcome.redraw = true;
                outcome.take_focus = !action.preserve_focus;
            } else if constexpr (std::is_same_v<A, output::Hide> || std::is_same_v<A, output::Dispose>) {
                if constexpr (std::is_same_v<A, output::Dispose>) {
                    // The pointer is turned into a position in the vector. After the erase,
                    // channel must not be used again.
                    m_channels.erase(m_channels.begin() + (channel - m_channels.data()));
                    outcome.redraw = true;
                }
                // Hiding a channel that is not the shown one has no effect. Disposing of such a
                // channel still asks for a redraw, because the list became shorter.
                if (is_shown) {
                    m_shown.reset();
                    outcome.redraw = true;
                    outcome.shown_closed = true;
                }
            }
        },
        event.action);
    return outcome;
}

bool OutputChannels::remove_host(std::uint64_t host)
{
    std::erase_if(m_channels, [host](const OutputChannel& c) { return c.host == host; });
    // The key is cleared along with the channels; otherwise it would name a channel that is no
    // longer in the list.
    if (m_shown && m_shown->host == host) {
        m_shown.reset();
        return true;
    }
    return false;
}

void OutputChannels::show_index(std::size_t index)
{
    // An index past the end leaves the shown channel as it was.
    if (index < m_channels.size())
        m_shown = Key { m_channels[index].host, m_channels[index].handle };
}

bool OutputChannels::hide() { return std::exchange(m_shown, std::nullopt).has_value(); }

std::optional<std::size_t> OutputChannels::shown_index() const
{
    if (!m_shown)
        return std::nullopt;
    // Looked up on each call, since an erase shifts the positions of later channels.
    for (std::size_t i = 0; i < m_channels.size(); ++i)
        if (m_channels[i].host == m_shown->host && m_channels[i].handle == m_shown->handle)
            return i;
    return std::nullopt;
}

const OutputChannel* OutputChannels::shown() const
{
    auto index = shown_index();
    return index ? &m_channels[*index] : nullptr;
}

} // namespace app::hosts
