/*
 * Builds the sorted entry list of a folder and supplies the orderings and texts that go with it.
 * list_folder_entries reads local folders itself and gets archive and provider folders through
 * callbacks in the context, then filters, sorts and puts the parent entry in front. A failed read
 * is returned to the caller in place of a partial list. Number comparisons share total_order_key,
 * so that even NaN has a fixed place. Separate comparators order rows made of listing cells.
 */
#include "app/panels/listing.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>

#include "app/panels/text_case.hpp"
#include "base/fs.hpp"
#include "base/utf8.hpp"

namespace app::panels {

namespace {

// Keeps the fraction of a millisecond: 1 s and 500,000 ns give 1000.5. Times before the epoch
// become 0.
double modified_ms(const struct stat& st)
{
    if (st.st_mtim.tv_sec < 0)
        return 0;
    return (static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9) * 1000.0;
}

std::string lossy_name(std::string_view raw)
{
    if (base::utf8::is_valid(raw))
        return std::string(raw);
    return base::utf8::lossy(raw);
}

// Returns entries in the order the directory yields them; sorting and the parent entry are left to
// list_folder_entries.
base::Result<std::vector<FolderEntry>> list_local(const LocalPath& folder, ShowHidden show_hidden)
{
    const std::string& folder_text = folder.native();
    if (!base::utf8::is_valid(folder_text))
        return base::fail("Folder is not valid UTF-8");
    // O_DIRECTORY makes the open fail on anything but a folder, and O_CLOEXEC keeps the descriptor
    // from programs started by exec.
    int fd = ::open(folder_text.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return base::fail(base::os_error(errno));
    // On success the stream owns `fd`, and closedir closes both. On failure the descriptor still
    // has to be closed here.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        // Saved first, because close may overwrite errno.
        int err = errno;
        ::close(fd);
        return base::fail(base::os_error(err));
    }
    std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    std::vector<FolderEntry> entries;
    std::string prefix = folder_text;
    if (prefix.empty() || prefix.back() != '/')
        prefix += '/';
    while (true) {
        // readdir returns null both at the end and on an error, and only errno tells them apart,
        // so it is cleared before each call.
        errno = 0;
        dirent* d = ::readdir(dir);
        if (!d) {
            if (errno != 0)
                return base::fail(base::os_error(errno));
            break;
        }
        std::string_view raw = d->d_name;
        if (raw == "." || raw == "..")
            continue;
        bool hidden = raw.front() == '.';
        if (hidden && show_hidden == ShowHidden::No)
            continue;
        bool link = d->d_type == DT_LNK;
        bool is_dir = d->d_type == DT_DIR;
        // Some filesystems do not report a type in the directory entry. Asking without following
        // links tells a link from its target; if that fails, both flags stay false.
        if (d->d_type == DT_UNKNOWN) {
            struct stat lst;
            if (::fstatat(fd, d->d_name, &lst, AT_SYMLINK_NOFOLLOW) == 0) {
                link = S_ISLNK(lst.st_mode);
                is_dir = S_ISDIR(lst.st_mode);
            }
        }
        // The display name may contain replacement characters, while the location keeps the raw
        // bytes so that the file can still be opened.
        FolderEntry entry { lossy_name(raw), PanelLocation::local(prefix + std::string(raw)) };
        entry.hidden = hidden;
        entry.link = link;
        struct stat st;
        // This call follows links, so size, time and mode are those of the target. If it fails, as
        // for a dangling link, the entry is still listed without them.
        if (::fstatat(fd, d->d_name, &st, 0) == 0) {
            entry.size = static_cast<std::uint64_t>(st.st_size);
            entry.modified = modified_ms(st);
            entry.mode = st.st_mode;
            // A link is a folder exactly when its target is one.
            entry.directory = link ? S_ISDIR(st.st_mode) : (is_dir || (d->d_type == DT_UNKNOWN && S_ISDIR(st.st_mode)));
        } else {
            entry.directory = !link && is_dir;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Maps a double to an integer whose unsigned order is total. Negative values have all bits
// flipped, others only the sign bit set: -1.0 becomes 0x400FFFFFFFFFFFFF and 1.0 becomes
// 0xBFF0000000000000. -0.0 sorts just before 0.0.
std::uint64_t total_order_key(double value)
{
    auto bits = std::bit_cast<std::uint64_t>(value);
    // Flip so that unsigned comparison follows IEEE total order.
    return (bits >> 63) ? ~bits : bits | (1ULL << 63);
}

// An extension as an ordered key: none sorts before any text.
struct ExtensionKey {
    bool present;
    // Points into the entry's name, so entries must not be moved or renamed while keys are in use.
    std::string_view text;
};

bool extension_less(const ExtensionKey& a, const ExtensionKey& b)
{
    if (a.present != b.present)
        return !a.present;
    return a.text < b.text;
}

} // namespace

// "a.tar.gz" gives "gz", ".profile" gives none, and "name." gives a present but empty extension.
// The result points into the storage of `name`.
std::optional<std::string_view> name_extension(std::string_view name)
{
    if (name == "..")
        return std::nullopt;
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    return name.substr(dot + 1);
}

// The table ranks the kinds 1, 2, 3, 0. The mask keeps the index inside the table, so kind 5 ranks
// like kind 1.
bool kind_order_less(std::uint8_t item_kind, std::uint8_t value)
{
    constexpr std::uint8_t place[4] = { 3, 0, 1, 2 };
    return place[item_kind & 3] < place[value & 3];
}

// Folders come before files under every key, and the key orders entries only within each group.
void sort_folder_entries(std::vector<FolderEntry>& entries, SortKey key)
{
    const std::size_t n = entries.size();
    if (n < 2)
        return;
    // Sort indexes over precomputed keys, then move every entry once.
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    auto folders_first = [&](std::uint32_t a, std::uint32_t b, auto&& then) {
        if (entries[a].directory != entries[b].directory)
            return entries[a].directory;
        return then(a, b);
    };
    switch (key) {
    case SortKey::Name: {
        std::vector<std::string> lower(n);
        // Lower-casing once per entry avoids repeating it in every comparison. Names equal after
        // lower-casing, such as "A" and "a", keep their incoming order because the sort is stable.
        for (std::size_t i = 0; i < n; ++i)
            lower[i] = to_lower_full(entries[i].name);
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return folders_first(a, b, [&](std::uint32_t x, std::uint32_t y) { return lower[x] < lower[y]; });
        });
        break;
    }
    case SortKey::Size:
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return folders_first(a, b, [&](std::uint32_t x, std::uint32_t y) {
                // Larger sizes come first; equal sizes fall back to the bytes of the name, which
                // is case-sensitive.
                if (entries[x].size != entries[y].size)
                    return entries[x].size > entries[y].size;
                return entries[x].name < entries[y].name;
            });
        });
        break;
    case SortKey::Modified: {
        std::vector<std::uint64_t> times(n);
        // Plain comparison of doubles would break the sort's ordering requirement if a time were
        // NaN; the integer keys do not. Newest comes first.
        for (std::size_t i = 0; i < n; ++i)
            times[i] = total_order_key(entries[i].modified);
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return folders_first(a, b, [&](std::uint32_t x, std::uint32_t y) {
                if (times[x] != times[y])
                    return times[x] > times[y];
                return entries[x].name < entries[y].name;
            });
        });
        break;
    }
    case SortKey::Extension: {
        std::vector<ExtensionKey> ext(n);
        for (std::size_t i = 0; i < n; ++i) {
            auto e = name_extension(entries[i].name);
            ext[i] = ExtensionKey { e.has_value(), e.value_or(std::string_view {}) };
        }
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return folders_first(a, b, [&](std::uint32_t x, std::uint32_t y) {
                if (extension_less(ext[x], ext[y]))
                    return true;
                if (extension_less(ext[y], ext[x]))
                    return false;
                return entries[x].name < entries[y].name;
            });
        });
        break;
    }
    }
    std::vector<FolderEntry> sorted;
    sorted.reserve(n);
    // Each index occurs once in `order`, so no entry is moved from twice. The sort keys that view
    // the names are no longer used by now.
    for (auto i : order)
        sorted.push_back(std::move(entries[i]));
    entries = std::move(sorted);
}

namespace {

double as_float(const std::variant<std::uint64_t, std::int64_t, double>& n)
{
    return std::visit([](auto v) { return static_cast<double>(v); }, n);
}

// -1, 0 or 1.
int compare_cells(const ListingCell* a, const ListingCell* b)
{
    // A missing cell compares as a default-constructed one, so short rows need no padding.
    static const ListingCell empty;
    const ListingCell& x = a ? *a : empty;
    const ListingCell& y = b ? *b : empty;
    // A cell without a number sorts before one with a number, whatever their texts.
    if (x.number.has_value() != y.number.has_value())
        return x.number ? 1 : -1;
    if (x.number) {
        const auto* ux = std::get_if<std::uint64_t>(&*x.number);
        const auto* uy = std::get_if<std::uint64_t>(&*y.number);
        // Unsigned pairs are compared as integers because doubles lose precision above 2^53:
        // 9007199254740992 and 9007199254740993 would become equal. Other pairings go through
        // double.
        if (ux && uy) {
            if (*ux != *uy)
                return *ux < *uy ? -1 : 1;
        } else {
            auto kx = total_order_key(as_float(*x.number));
            auto ky = total_order_key(as_float(*y.number));
            if (kx != ky)
                return kx < ky ? -1 : 1;
        }
    }
    // Text decides between equal numbers, and alone when neither cell has a number.
    int c = x.text.compare(y.text);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace

bool compare_listing_rows(const std::vector<ListingCell>& a, const std::vector<ListingCell>& b, std::size_t column,
                          bool reverse)
{
    int c = compare_cells(column < a.size() ? &a[column] : nullptr, column < b.size() ? &b[column] : nullptr);
    // Equal rows give false in both directions, as a sort comparator must; negating the forward
    // result would not.
    return reverse ? c > 0 : c < 0;
}

bool compare_rows_by_first_text(const std::vector<ListingCell>& a, const std::vector<ListingCell>& b)
{
    std::string_view x = a.empty() ? std::string_view {} : std::string_view(a[0].text);
    std::string_view y = b.empty() ? std::string_view {} : std::string_view(b[0].text);
    return x < y;
}

FolderEntry parent_entry(PanelLocation parent)
{
    FolderEntry entry { "..", std::move(parent) };
    entry.directory = true;
    entry.parent = true;
    return entry;
}

base::Result<std::vector<FolderEntry>> list_folder_entries(const PanelLocation& location, const ListingContext& context,
                                                           ShowHidden show_hidden, SortKey sort_key)
{
    std::vector<FolderEntry> entries;
    if (const auto* local = location.as_local()) {
        entries = TRY(list_local(local->path, show_hidden));
    } else if (const auto* archive = location.as_archive()) {
        if (!context.list_archive)
            return base::fail("Archives cannot be read here");
        // TRY returns the callback's failure to the caller at once.
        entries = TRY(context.list_archive(archive->source, archive->member, new_cancel_flag()));
        for (auto& e : entries) {
            // Hidden state is worked out from the leading dot here, replacing whatever the
            // callback set.
            e.hidden = !e.name.empty() && e.name.front() == '.';
            e.mode = 0;
        }
    } else {
        const auto& folder = location.as_provider()->path;
        if (!context.list_provider)
            return base::fail("No filesystem provider for " + folder.scheme + "://");
        auto listed = TRY(context.list_provider(folder, new_cancel_flag()));
        entries.reserve(listed.size());
        for (auto& p : listed) {
            ProviderPath path = folder;
            path.components.push_back(p.name);
            FolderEntry entry { p.name, PanelLocation::provider(std::move(path)) };
            // An unknown size or time is stored as 0; format_entry_date shows such a time as blank
            // for provider entries.
            entry.size = p.size.value_or(0);
            entry.modified = p.modified_ms ? static_cast<double>(*p.modified_ms) : 0.0;
            entry.directory = p.directory;
            entry.hidden = !p.name.empty() && p.name.front() == '.';
            entries.push_back(std::move(entry));
        }
    }
    // Local hidden entries were already skipped while reading, so this matters for archives and
    // providers.
    if (show_hidden == ShowHidden::No)
        std::erase_if(entries, [](const FolderEntry& e) { return e.hidden; });
    // Sorting has to come before the parent is inserted, since the sort gives ".." no special
    // place and could move it from the front.
    sort_folder_entries(entries, sort_key);
    // A listing stays in memory as long as a panel shows it: no growth slack is kept.
    if (auto parent = location.parent()) {
        entries.reserve(entries.size() + 1);
        entries.insert(entries.begin(), parent_entry(std::move(*parent)));
    } else {
        entries.shrink_to_fit();
    }
    return entries;
}

// The order of the checks matters: a link to a folder is labelled "Link", and a folder named
// "a.txt" is "Folder". Among files, "photo.jpg" gives "JPG", while "name." and ".profile" give
// "File".
std::string entry_kind_label(const FolderEntry& entry)
{
    if (entry.parent)
        return "Parent";
    if (entry.link)
        return "Link";
    if (entry.directory)
        return "Folder";
    auto name = entry.location.file_name();
    std::string lossy = name ? base::utf8::lossy(*name) : entry.name;
    auto ext = name_extension(lossy);
    if (!ext || ext->empty())
        return "File";
    return to_upper_full(*ext);
}

std::string format_entry_date(const FolderEntry& entry)
{
    if (entry.parent)
        return {};
    // Outside local folders a zero time means unknown and stays blank. A local file dated at the
    // epoch still shows its date.
    if (!entry.location.as_local() && entry.modified == 0)
        return {};
    double value = entry.modified;
    std::int64_t ms;
    // Converting NaN or an out-of-range double to an integer is undefined, so those cases are
    // settled before the cast. The upper bound is 2^63, itself one more than INT64_MAX.
    if (std::isnan(value))
        ms = 0;
    else if (value >= 9.2233720368547758e18)
        ms = INT64_MAX;
    else if (value <= -9.2233720368547758e18)
        ms = INT64_MIN;
    else
        ms = static_cast<std::int64_t>(value);
    // Floor division: a time before the epoch still lands on the right second.
    std::int64_t secs = ms / 1000 - ((ms % 1000) < 0 ? 1 : 0);
    // Beyond year 262143 the date is out of range, as in the calendar types others use.
    if (secs > 8210298412799LL || secs < -8334632851200LL)
        return {};
    // By now -1 ms has become second -1, and -1000 ms also second -1. The conversion below uses
    // the system's local time zone.
    std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm {};
    if (!::localtime_r(&t, &tm))
        return {};
    char buffer[64];
    std::size_t n = std::strftime(buffer, sizeof buffer, "%d.%m.%Y %H:%M", &tm);
    return std::string(buffer, n);
}

} // namespace app::panels
