/*
 * Holds the rules by which the Extensions page moves between views, selections, searches and
 * installs. A user action changes the page record and may fill a `PageJobs`; the answers come back
 * through the `apply_` functions, which drop those whose loading flag is off or whose token is not
 * the current one. Work chains along this path: a search answer can select an entry, a selection
 * can queue details, and details can queue a feature scan. The remaining functions derive the
 * page's texts, pager offsets and media keys from the same data.
 */
#include "app/dialogs/marketplace_page.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/packages/media_client.hpp"
#include "app/packages/registry_urls.hpp"
#include "app/settings/policy_store.hpp"
#include "base/utf8.hpp"

namespace app::dialogs {

namespace {

std::string trimmed(std::string_view text) { return std::string(base::utf8::trim_ascii_space(text)); }

// The first token is 0, which is also the default of the page's token fields. A matching token
// alone therefore proves nothing, and the `apply_` functions test the loading flag as well.
std::uint64_t take_token(MarketplacePage& page) { return page.job_counter++; }

const packages::InstalledExtension* installed_record(const PageContext& context, const std::string& id)
{
    auto it = context.installed.find(id);
    return it == context.installed.end() ? nullptr : &it->second;
}

// Turning `details_loading` off is what makes a details answer still in flight be ignored; its
// token stays as it was.
void clear_details(MarketplacePage& page)
{
    page.selection.reset();
    page.details.reset();
    page.details_loading = false;
    page.details_error.reset();
}

} // namespace

std::string entry_qualified_id(const Entry& entry) { return packages::extension_qualified_id(entry.namespace_, entry.name); }

std::string entry_display_name(const Entry& entry) { return entry.display_name ? *entry.display_name : entry.name; }

bool is_builtin_typescript_copy(const packages::InstalledExtension& installed)
{
    const auto& folder = installed.folder;
    return folder.filename() == "extension" && folder.parent_path().filename() == packages::builtin_typescript_folder;
}

std::vector<Entry> visible_extensions(const MarketplacePage& page, const PageContext& context)
{
    // The registry has already applied the query to the stored page, so the field text filters
    // only the installed view.
    if (!page.installed_view)
        return page.stored.entries;
    const std::string filter = base::utf8::to_ascii_lower(context.field_text);
    std::vector<Entry> out;
    for (const auto& [id, record] : context.installed) {
        // With updates only on and the update cache unknown, the list is empty rather than
        // complete.
        if (page.updates_only && (!context.available || !context.available->contains(id)))
            continue;
        if (!filter.empty() && id.find(filter) == std::string::npos
            && base::utf8::to_ascii_lower(entry_display_name(record.entry)).find(filter) == std::string::npos)
            continue;
        out.push_back(record.entry);
    }
    return out;
}

// Keeps the selection while its id is still listed, so a refresh queues nothing and leaves the
// loaded details alone. Otherwise the first visible entry takes its place, or the details are
// cleared when the list is empty.
void refresh_visible_extensions(MarketplacePage& page, const PageContext& context, PageJobs& jobs)
{
    auto visible = visible_extensions(page, context);
    if (page.selection) {
        const std::string id = entry_qualified_id(*page.selection);
        for (const auto& entry : visible)
            if (entry_qualified_id(entry) == id)
                return;
    }
    if (!visible.empty()) {
        select_extension(page, visible.front(), context, jobs);
        return;
    }
    jobs.release_readme = true;
    clear_details(page);
}

void select_extension(MarketplacePage& page, const Entry& entry, const PageContext& context, PageJobs& jobs)
{
    const std::string id = entry_qualified_id(entry);
    // Selecting the same entry again does nothing while its details are loaded or on their way.
    // After a failed load both conditions are false, so selecting it again retries.
    if (page.selection && entry_qualified_id(*page.selection) == id && (page.details || page.details_loading))
        return;
    jobs.release_readme = true;
    page.selection = entry;
    // Both resets must come before `start_feature_scan`, which returns at once while a scan runs
    // or features are already present. Clearing the flag also makes the previous selection's scan
    // stale.
    page.features = FeaturesNotRequested {};
    page.features_loading = false;
    page.details.reset();
    page.details_error.reset();
    page.details_loading = false;
    page.scroll_details_to_top = true;
    if (page.installed_view) {
        const auto* record = installed_record(context, id);
        // Built-in copies and those installed from a local file are shown from the installed
        // entry, without a README and without a details job.
        if (record && (is_builtin_typescript_copy(*record) || record->local_vsix)) {
            page.details = ExtensionDetails { entry, nullptr };
            start_feature_scan(page, context, jobs);
            return;
        }
    }
    // An installed copy can be scanned right away from its folder. In the registry view `details`
    // has just been reset, so this call queues nothing and `apply_details_finished` starts the
    // scan instead.
    start_feature_scan(page, context, jobs);
    page.details_loading = true;
    page.details_token = take_token(page);
    jobs.details = DetailsJob { entry, page.details_token };
}

// May be called repeatedly: it queues a job only when something is selected, no scan runs and the
// features state is "not requested". A loaded or failed state blocks it until a new selection or a
// visit to the Features tab resets that state.
void start_feature_scan(MarketplacePage& page, const PageContext& context, PageJobs& jobs)
{
    if (page.features_loading || !std::holds_alternative<FeaturesNotRequested>(page.features) || !page.selection)
        return;
    FeaturesJob job;
    if (const auto* record = page.installed_view ? installed_record(context, entry_qualified_id(*page.selection)) : nullptr) {
        job.entry = record->entry;
        job.folder = record->folder;
    } else {
        // Without an installed copy the scan needs the entry from the loaded details, not the one
        // from the search list.
        if (!page.details)
            return;
        job.entry = page.details->entry;
    }
    page.features_loading = true;
    page.features_token = job.token = take_token(page);
    jobs.features = std::move(job);
}

// In installed view this only selects the first visible entry. In registry view the new token
// replaces that of any running search, while the stored page stays in place until an answer
// arrives.
void start_registry_search(MarketplacePage& page, std::string_view query, std::uint64_t offset, const PageContext& context,
                           PageJobs& jobs)
{
    if (page.installed_view) {
        auto visible = visible_extensions(page, context);
        if (!visible.empty())
            select_extension(page, visible.front(), context, jobs);
        return;
    }
    page.query = trimmed(query);
    page.searching = true;
    page.search_token = take_token(page);
    // Kept on the page so that `apply_search_finished` can store it with the results; the token
    // check ensures that it belongs to the same search.
    page.search_offset = offset;
    page.search_error.reset();
    jobs.search = SearchJob { page.query, offset, page.source, page.search_token };
}

std::string field_text_for_view(const MarketplacePage& page) { return page.installed_view ? std::string() : page.query; }

void show_current_view(MarketplacePage& page, const PageContext& context, PageJobs& jobs)
{
    // Before the first answer `answered` holds no value, which differs even from an empty text, so
    // an empty field still starts the first search.
    if (!page.installed_view && page.stored.answered != std::optional<std::string>(std::string(context.field_text)))
        start_registry_search(page, context.field_text, 0, context, jobs);
    else
        refresh_visible_extensions(page, context, jobs);
}

void set_installed_view(MarketplacePage& page, bool on)
{
    page.installed_view = on;
    page.selection.reset();
    page.scroll_results_to_top = true;
    // A registry answer arriving after the switch is then dropped. On return, `show_current_view`
    // searches again unless the stored page already answers the field's text.
    if (on)
        page.searching = false;
}

void select_tab(MarketplacePage& page, bool installed, RegistrySource source)
{
    page.updates_only = false;
    if (!installed && source != page.source) {
        page.source = source;
        // This also clears `answered`, so `show_current_view` searches the new registry even when
        // the query has not changed.
        page.stored = {};
        page.details.reset();
        page.details_loading = false;
    }
    set_installed_view(page, installed);
}

void show_extension(MarketplacePage& page, std::string_view id, bool installed)
{
    page.updates_only = false;
    page.source = id.starts_with("ostrelfm.") ? RegistrySource::Maker : RegistrySource::Public;
    auto dot = id.find('.');
    page.query = std::string(dot == std::string_view::npos ? id : id.substr(dot + 1));
    set_installed_view(page, installed);
}

void select_details_tab(MarketplacePage& page, std::uint8_t tab, const PageContext& context, PageJobs& jobs)
{
    page.details_tab = tab;
    if (tab != 1)
        return;
    // Features are read again on every visit (the installed copy or the release may have
    // changed); a scan that still runs is not started twice.
    page.features = FeaturesNotRequested {};
    start_feature_scan(page, context, jobs);
}

bool query_changed(MarketplacePage& page, const PageContext& context, PageJobs& jobs)
{
    if (page.installed_view) {
        refresh_visible_extensions(page, context, jobs);
        return false;
    }
    const std::string text = trimmed(context.field_text);
    // Typing "git " after "git" trims to the same query and starts nothing while that search runs
    // or has been answered. After an error the same text counts as changed, which allows a retry.
    if (text == page.query
        && (page.searching || (!page.search_error && page.stored.answered == std::optional<std::string>(text))))
        return false;
    // `page.query` keeps the old text until the new search starts. If the user edits "git" to
    // "gitx" and back during the wait, this cleared flag is what lets "git" be searched again,
    // unless the stored page already answers it.
    page.searching = false;
    return true;
}

void apply_search_finished(MarketplacePage& page, packages::SearchFinished message, const PageContext& context,
                           PageJobs& jobs)
{
    if (!page.searching || message.token != page.search_token)
        return;
    page.searching = false;
    // A failed search leaves the stored page and the selection untouched beside the error.
    if (!message.result) {
        page.search_error = message.result.error().chain();
        return;
    }
    page.stored = StoredPage { std::move(message.result->extensions), std::move(message.query), message.result->total_size,
                               page.search_offset };
    page.scroll_results_to_top = true;
    // A hidden page or the installed view only stores the results; refreshing here could change
    // the selection and queue details.
    if (context.shown && !page.installed_view)
        refresh_visible_extensions(page, context, jobs);
}

void apply_details_finished(MarketplacePage& page, DetailsFinished message, const PageContext& context, PageJobs& jobs)
{
    if (!page.details_loading || message.token != page.details_token)
        return;
    page.details_loading = false;
    if (!message.result) {
        page.details_error = message.result.error().chain();
        return;
    }
    page.details = std::move(*message.result);
    // In installed view the scan has usually been started by `select_extension`, and the guards
    // there make this call do nothing.
    start_feature_scan(page, context, jobs);
}

void apply_features_finished(MarketplacePage& page, FeaturesFinished message)
{
    if (!page.features_loading || message.token != page.features_token)
        return;
    page.features_loading = false;
    if (message.result)
        page.features = FeaturesLoaded { std::move(*message.result), 0 };
    else
        page.features = FeaturesFailed { message.result.error().chain() };
}

// Setting `activity` here takes the page's lock, so a second call returns empty until it is
// cleared. The update case leaves the lock untaken.
InstallStart install_selected_extension(MarketplacePage& page, const PageContext& context)
{
    if (page.activity || !page.details)
        return {};
    const Entry& entry = page.details->entry;
    if (!packages::is_installable(entry))
        return {};
    const std::string id = entry_qualified_id(entry);
    if (installed_record(context, id))
        return { std::nullopt, entry };
    // Reset only after every refusal, so an attempt that starts nothing keeps the earlier failure
    // text.
    page.last_install_failure.reset();
    page.activity = packages::Installing { id };
    return { entry, std::nullopt };
}

std::string download_count_text(std::uint64_t count)
{
    struct Threshold {
        std::uint64_t value;
        char letter;
    };
    for (auto [t, letter] : { Threshold { 1'000'000'000, 'B' }, Threshold { 1'000'000, 'M' }, Threshold { 1'000, 'K' } }) {
        // Each threshold sits slightly below its unit, where rounding to tenths would otherwise
        // give 1000 of the smaller one. 999,949 becomes "999.9K", while 999,950 already counts as
        // one million instead of "1000K". For K the integer division gives 0, so 999 stays "999".
        if (count >= t - t / 20000) {
            double tenths = std::round(static_cast<double>(count) / static_cast<double>(t) * 10.0) / 10.0;
            return fmt::format("{}{}", tenths, letter);
        }
    }
    return std::to_string(count);
}

Pager pager_offsets(std::uint64_t offset, std::uint64_t total)
{
    constexpr std::uint64_t size = packages::search_page_size;
    Pager pager;
    // The test keeps the unsigned subtraction from wrapping below zero.
    if (offset >= size)
        pager.previous = offset - size;
    // Strictly less: when the total ends exactly at this page's end, no empty next page is
    // offered.
    if (offset + size < total)
        pager.next = offset + size;
    return pager;
}

// The order of the tests decides: the view first, then a running search, then a query. The
// organization and source headings appear only for an empty query.
std::string results_heading(const MarketplacePage& page, std::size_t installed_count, bool organization_marketplace)
{
    if (page.installed_view)
        return fmt::format("{} installed", installed_count);
    if (page.searching)
        return "Searching…";
    if (!page.query.empty())
        return fmt::format("{} results", page.stored.total);
    if (organization_marketplace)
        return "Organization extensions";
    if (page.source == RegistrySource::Maker)
        return "Ostrel extensions";
    return "Popular on Open VSX";
}

std::string facts_line(const Entry& entry, bool builtin_typescript)
{
    std::string out = entry.namespace_;
    if (!entry.version.empty())
        out += fmt::format("  ·  v{}", entry.version);
    if (builtin_typescript)
        out += "  ·  Included with Ostrel";
    if (entry.pre_release)
        out += "  ·  Pre-release";
    // Zero downloads and a missing rating are left out rather than shown as 0; a rating of 4.26
    // reads "★ 4.3".
    if (entry.download_count > 0)
        out += fmt::format("  ·  {} downloads", download_count_text(entry.download_count));
    if (entry.average_rating)
        out += fmt::format("  ·  ★ {:.1f}", *entry.average_rating);
    return out;
}

std::string result_badge(const MarketplacePage& page, const Entry& entry, const PageContext& context)
{
    const std::string id = entry_qualified_id(entry);
    if (page.activity)
        if (const auto* installing = std::get_if<packages::Installing>(&*page.activity); installing && installing->id == id)
            return "Installing…";
    // Tested before "Installed", since an extension with an update is normally in both maps.
    if (context.available && context.available->contains(id))
        return "Update available";
    if (context.installed.contains(id))
        return "Installed";
    return {};
}

std::string registry_page_url(const Entry& entry)
{
    auto policy = settings::current_extension_policy();
    return fmt::format("{}/extension/{}/{}", packages::marketplace_base_url(entry.namespace_, *policy), entry.namespace_,
                       entry.name);
}

bool offers_update(const packages::InstalledExtension& installed, const Entry& candidate)
{
    // A pre-release is offered only over an installed pre-release, and a stable release only over
    // a stable one. An equal release key is no update.
    if (!packages::is_installable(candidate) || candidate.pre_release != installed.entry.pre_release)
        return false;
    return packages::compare_release_keys(packages::release_sort_key(candidate), packages::release_sort_key(installed.entry)) > 0;
}

std::string media_key(const std::vector<std::string>& candidates)
{
    std::string key;
    for (const auto& c : candidates) {
        if (!key.empty())
            key += '\n';
        key += c;
    }
    return key;
}

std::vector<std::string> media_candidates(std::string_view key)
{
    std::vector<std::string> out;
    while (!key.empty()) {
        // On the last line `find` gives `npos`, which the minimum turns into the rest of the key.
        // For "a\nb" the loop takes "a" and removes two characters, then takes "b"; the second
        // minimum keeps `remove_prefix` from running past the end.
        const std::size_t end = std::min(key.find('\n'), key.size());
        out.emplace_back(key.substr(0, end));
        key.remove_prefix(std::min(end + 1, key.size()));
    }
    return out;
}

std::optional<std::string> readme_image_source(const ReadmeDocument& document, std::string_view reference)
{
    auto candidates = packages::resolve_media_sources(document.address, document.raw_base, reference);
    if (!candidates)
        return std::nullopt;
    std::lock_guard lock(document.media_mutex);
    // Whole candidate lists are compared, so a picture used twice takes one place. One already in
    // the set still gets its key when the set is full.
    if (std::find(document.media.begin(), document.media.end(), *candidates) == document.media.end()) {
        if (document.media.size() >= readme_media_count)
            return std::nullopt;
        document.media.push_back(*candidates);
    }
    return media_key(*candidates);
}

std::vector<std::string> take_readme_media(const ReadmeDocument& document)
{
    std::vector<std::vector<std::string>> taken;
    {
        std::lock_guard lock(document.media_mutex);
        // The swap keeps the lock short and leaves the set empty, so later requests can fill it
        // again; the keys are built after the lock is released.
        taken.swap(document.media);
    }
    std::vector<std::string> keys;
    for (const auto& candidates : taken)
        keys.push_back(media_key(candidates));
    return keys;
}

} // namespace app::dialogs
