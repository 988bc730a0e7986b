// The Extensions page's state: one `MarketplacePage` per window, kept while the page is
// closed so that reopening finds its query, results and selection. Searches, details and
// feature scans run on workers; each takes a token from the page's job counter and its
// result is applied only while that token is still the current one, so a newer job or a
// switch of view makes older answers stale. The operations here only change the record and
// say which jobs to start (`PageJobs`); the window runs them and hands their answers back.
// No UI here, so every rule is tested without a display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/packages/catalogue.hpp"
#include "app/packages/install.hpp"
#include "app/packages/readme_video.hpp"
#include "app/packages/registry_search.hpp"
#include "app/packages/release_features.hpp"
#include "app/state/update_records.hpp"

namespace app::dialogs {

using packages::RegistrySource;
using state::Entry;

// The last registry page received and the query it answered (none before the first answer).
struct StoredPage {
    std::vector<Entry> entries;
    std::optional<std::string> answered;
    std::uint64_t total { 0 };
    std::uint64_t offset { 0 };
};

// A README's media beyond these are never loaded.
inline constexpr std::size_t readme_media_count = 24;

// A loaded README: its address and the repository's raw base (the two bases of its media),
// its text, and the media the README view asked for, each a candidate list, at most 24. The
// set is guarded: the view asks on the UI thread while the release can come from anywhere.
struct ReadmeDocument {
    std::string address;
    std::optional<std::string> raw_base;
    std::string text;
    // The video blocks of its top level, in order (their controls take mnemonics).
    std::vector<packages::ReadmeVideo> videos;
    mutable std::mutex media_mutex;
    mutable std::vector<std::vector<std::string>> media;
};

// The key of one media item in the window's image cache: its candidate list, one address a
// line; and back.
std::string media_key(const std::vector<std::string>& candidates);
std::vector<std::string> media_candidates(std::string_view key);
// The cache key of a README picture or poster, added to the README's media set; none when no
// address of the reference may be contacted, or when the README already asked for 24 others.
std::optional<std::string> readme_image_source(const ReadmeDocument& document, std::string_view reference);
// Empties the README's media set and gives the keys it held (their images can go).
std::vector<std::string> take_readme_media(const ReadmeDocument& document);

// The selection's details: the registry's record (or the entry itself for local details)
// and its README when the registry names one.
struct ExtensionDetails {
    Entry entry;
    std::shared_ptr<const ReadmeDocument> readme;
};

struct FeaturesNotRequested { };
struct FeaturesFailed {
    std::string message;
};
struct FeaturesLoaded {
    packages::ReleaseFeatures features;
    std::size_t selected_group { 0 };
};
using FeaturesState = std::variant<FeaturesNotRequested, FeaturesFailed, FeaturesLoaded>;

struct Uninstalling {
    std::string id;
    bool was_enabled { false };
};
// The page's one running install or uninstall: its lock.
using PageActivity = std::variant<packages::Installing, packages::InstallingFile, Uninstalling>;

struct InstallNotice {
    bool succeeded { false };
    std::string text;
};
struct InstallFailure {
    std::string id;
    std::string text;
};

// What the window starts for the page.
struct SearchJob {
    std::string query;
    std::uint64_t offset { 0 };
    RegistrySource source { RegistrySource::Public };
    std::uint64_t token { 0 };
};
struct DetailsJob {
    Entry entry;
    std::uint64_t token { 0 };
};
struct FeaturesJob {
    Entry entry;
    std::optional<std::filesystem::path> folder; // the installed copy, read instead of the registry
    std::uint64_t token { 0 };
};
struct PageJobs {
    std::optional<SearchJob> search;
    std::optional<DetailsJob> details;
    std::optional<FeaturesJob> features;
    bool release_readme { false }; // the README media of the old selection can go
};

// Answers of the jobs.
struct DetailsFinished {
    base::Result<ExtensionDetails> result;
    std::uint64_t token { 0 };
};
struct FeaturesFinished {
    base::Result<packages::ReleaseFeatures> result;
    std::uint64_t token { 0 };
};

struct MarketplacePage {
    std::string query;
    RegistrySource source { RegistrySource::Public };
    bool updates_only { false };
    bool installed_view { false };
    std::uint8_t details_tab { 0 }; // 0 Details, 1 Features
    StoredPage stored;
    std::optional<std::string> search_error;
    bool searching { false };
    std::uint64_t search_token { 0 };
    std::uint64_t search_offset { 0 }; // of the search in flight
    std::optional<Entry> selection;
    std::optional<ExtensionDetails> details;
    bool details_loading { false };
    std::uint64_t details_token { 0 };
    std::optional<std::string> details_error;
    FeaturesState features { FeaturesNotRequested {} };
    bool features_loading { false };
    std::uint64_t features_token { 0 };
    std::optional<PageActivity> activity;
    std::optional<InstallNotice> install_notice;
    std::optional<InstallFailure> last_install_failure;
    // The window's job counter: every token comes from here.
    std::uint64_t job_counter { 0 };
    // Set for the view to scroll the list or the Details tab back to the top.
    bool scroll_results_to_top { false };
    bool scroll_details_to_top { false };
};

// What the page reads beside its record.
struct PageContext {
    const packages::InstalledMap& installed;
    // The update cache's `available` map (qualified id to the candidate); none when unknown.
    const std::map<std::string, Entry>* available { nullptr };
    // The search field's text as typed.
    std::string_view field_text;
    bool shown { true }; // the modal surface shows the page
};

std::string entry_qualified_id(const Entry& entry);
// displayName when present, else name.
std::string entry_display_name(const Entry& entry);
// The built-in TypeScript copy: its folder ends with ".../ostrelfm.typescript-1.0.0-builtin/extension".
bool is_builtin_typescript_copy(const packages::InstalledExtension& installed);

std::vector<Entry> visible_extensions(const MarketplacePage& page, const PageContext& context);
void refresh_visible_extensions(MarketplacePage& page, const PageContext& context, PageJobs& jobs);
void select_extension(MarketplacePage& page, const Entry& entry, const PageContext& context, PageJobs& jobs);
void start_feature_scan(MarketplacePage& page, const PageContext& context, PageJobs& jobs);
void start_registry_search(MarketplacePage& page, std::string_view query, std::uint64_t offset,
                           const PageContext& context, PageJobs& jobs);

// The text the search field shows for the current view: empty in installed view, else the query.
std::string field_text_for_view(const MarketplacePage& page);
// After opening or switching views, with the field already showing its text: installed view
// refreshes; registry view searches when the stored page answered another text.
void show_current_view(MarketplacePage& page, const PageContext& context, PageJobs& jobs);
// Sets the view, clears the selection and scrolls the list up; the window then puts
// `field_text_for_view` into the field and calls `show_current_view`.
void set_installed_view(MarketplacePage& page, bool on);
// The view tabs: updates only off; another registry source empties the stored page.
void select_tab(MarketplacePage& page, bool installed, RegistrySource source);
// "ostrelfm." ids live on the maker's marketplace; the query becomes the part after the first ".".
void show_extension(MarketplacePage& page, std::string_view id, bool installed);
void select_details_tab(MarketplacePage& page, std::uint8_t tab, const PageContext& context, PageJobs& jobs);

// An edit of the search field. Installed view refreshes at once; registry view answers true
// when a debounced search of the trimmed text is to start (the window waits 300 ms), after
// making any search in flight stale.
bool query_changed(MarketplacePage& page, const PageContext& context, PageJobs& jobs);

void apply_search_finished(MarketplacePage& page, packages::SearchFinished message, const PageContext& context,
                           PageJobs& jobs);
void apply_details_finished(MarketplacePage& page, DetailsFinished message, const PageContext& context, PageJobs& jobs);
void apply_features_finished(MarketplacePage& page, FeaturesFinished message);

// Install: nothing while an activity runs, without details or for an entry not installable
// here; an installed id is an update instead (`update` set, no activity). Otherwise the
// activity is set and the entry to fetch is returned.
struct InstallStart {
    std::optional<Entry> install;
    std::optional<Entry> update;
};
InstallStart install_selected_extension(MarketplacePage& page, const PageContext& context);

// The pieces of the page's text.
std::string download_count_text(std::uint64_t count);
struct Pager {
    std::optional<std::uint64_t> previous;
    std::optional<std::uint64_t> next;
};
Pager pager_offsets(std::uint64_t offset, std::uint64_t total);
std::string results_heading(const MarketplacePage& page, std::size_t installed_count, bool organization_marketplace);
std::string facts_line(const Entry& entry, bool builtin_typescript);
// "Installing…", "Update available", "Installed" or empty.
std::string result_badge(const MarketplacePage& page, const Entry& entry, const PageContext& context);
// "{base}/extension/{namespace}/{name}".
std::string registry_page_url(const Entry& entry);
// Whether `candidate` is a newer release on the installed version's channel.
bool offers_update(const packages::InstalledExtension& installed, const Entry& candidate);

} // namespace app::dialogs
