/*
 * Turns the text of a LIST reply into entries. The body is cut at newlines, and each line is
 * consumed field by field from the left through one shrinking view, so the order of the field
 * reads is the format. A line that does not fit is dropped without an error, so a reply in another
 * form gives an empty list. Nothing is kept between calls; the current time is passed in to date
 * entries that carry no year.
 */
#include "remote/ftp/listing.hpp"

#include <array>
#include <charconv>
#include <chrono>

namespace remote_ftp {

namespace {

// The next run of non-blank characters from `rest`, which then starts after it.
std::string_view next_field(std::string_view& rest)
{
    // Only spaces separate fields. The blank that ends a field stays in `rest`, which the name
    // check in parse_list_line relies on; an exhausted line gives empty fields, which the number
    // and month parsers refuse.
    std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    std::size_t end = rest.find(' ', start);
    std::string_view field = rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    rest = end == std::string_view::npos ? std::string_view {} : rest.substr(end);
    return field;
}

template <typename T>
std::optional<T> number(std::string_view text)
{
    T value {};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "12a" is refused, as is a value too large for T.
    if (error != std::errc {} || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::optional<unsigned> month_of(std::string_view name)
{
    static constexpr std::array<std::string_view, 12> months { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    for (unsigned i = 0; i < months.size(); ++i)
        if (name == months[i])
            return i + 1;
    return std::nullopt;
}

std::int64_t seconds_of(int year, unsigned month, unsigned day, int hour, int minute)
{
    using namespace std::chrono;
    // The date must be valid: 29 February 2025 would silently become 1 March here, so time_of
    // checks first.
    sys_days date = year_month_day { std::chrono::year(year), std::chrono::month(month), std::chrono::day(day) };
    return duration_cast<seconds>(date.time_since_epoch()).count() + hour * 3600 + minute * 60;
}

// Milliseconds since 1970 of the three time fields, 0 when they are no time or lie before.
std::optional<std::int64_t> time_of(std::string_view month_text, std::string_view day_text,
                                    std::string_view year_or_clock, std::int64_t now_seconds)
{
    auto month = month_of(month_text);
    auto day = number<unsigned>(day_text);
    // The range is checked before std::chrono::day is built, since that type does not reliably
    // hold values above 255.
    if (!month || !day || *day < 1 || *day > 31)
        return std::nullopt;
    // Without a year, 29 February is valid in a leap year.
    auto valid = [&](int year) {
        return std::chrono::year_month_day { std::chrono::year(year), std::chrono::month(*month), std::chrono::day(*day) }.ok();
    };
    std::int64_t seconds = 0;
    if (std::size_t colon = year_or_clock.find(':'); colon != std::string_view::npos) {
        auto hour = number<int>(year_or_clock.substr(0, colon));
        auto minute = number<int>(year_or_clock.substr(colon + 1));
        if (!hour || !minute || *hour > 23 || *minute > 59)
            return std::nullopt;
        using namespace std::chrono;
        int year = int(year_month_day(floor<days>(sys_seconds(std::chrono::seconds(now_seconds)))).year());
        // A date this year lacks is set one second past the limit below, so last year is tried: in
        // 2025, "Feb 29 10:00" becomes 2024.
        seconds = valid(year) ? seconds_of(year, *month, *day, *hour, *minute) : now_seconds + 86'401;
        // Servers leave the year out for the last six months; a date ahead of now is last year's.
        if (seconds > now_seconds + 86'400) {
            if (!valid(year - 1))
                return std::nullopt;
            // On 2 January 2025, "Dec 28 15:04" first reads as December 2025, far ahead, and so
            // becomes 2024.
            seconds = seconds_of(year - 1, *month, *day, *hour, *minute);
        }
    } else {
        auto year = number<int>(year_or_clock);
        if (!year || !valid(*year))
            return std::nullopt;
        seconds = seconds_of(*year, *month, *day, 0, 0);
    }
    return seconds > 0 ? seconds * 1000 : 0;
}

} // namespace

std::optional<remote_api::RemoteEntry> parse_list_line(std::string_view line, std::int64_t now_seconds)
{
    // Lines are split at '\n' alone, so the '\r' would otherwise end up in the name.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    std::string_view rest = line;
    std::string_view mode = next_field(rest);
    // A type letter and nine permission characters are the minimum; a longer mode, such as one
    // ending in "+", passes too.
    if (mode.size() < 10 || std::string_view("-dlcbps").find(mode[0]) == std::string_view::npos)
        return std::nullopt;
    next_field(rest); // links
    next_field(rest); // owner
    next_field(rest); // group
    auto size = number<std::uint64_t>(next_field(rest));
    std::string_view month = next_field(rest);
    std::string_view day = next_field(rest);
    std::string_view year_or_clock = next_field(rest);
    auto modified = time_of(month, day, year_or_clock, now_seconds);
    // One blank separates the time from the name; further blanks belong to the name.
    if (!size || !modified || rest.size() < 2 || rest[0] != ' ')
        return std::nullopt;
    std::string_view name = rest.substr(1);
    // Only links are cut at the arrow; in a plain file's name it is kept.
    if (mode[0] == 'l')
        if (std::size_t arrow = name.find(" -> "); arrow != std::string_view::npos)
            name = name.substr(0, arrow);
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    remote_api::RemoteEntry entry;
    entry.name = std::string(name);
    entry.is_dir = mode[0] == 'd';
    // A folder's size field must still parse, although its value is discarded.
    entry.size = entry.is_dir ? 0 : *size;
    entry.modified = *modified;
    return entry;
}

std::vector<remote_api::RemoteEntry> parse_list(std::string_view body, std::int64_t now_seconds)
{
    std::vector<remote_api::RemoteEntry> entries;
    while (!body.empty()) {
        std::size_t end = body.find('\n');
        std::string_view line = body.substr(0, end);
        // A last line without a newline is still parsed, and then ends the loop.
        body = end == std::string_view::npos ? std::string_view {} : body.substr(end + 1);
        if (auto entry = parse_list_line(line, now_seconds))
            entries.push_back(std::move(*entry));
    }
    return entries;
}

} // namespace remote_ftp
