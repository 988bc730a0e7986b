/*
 * Turns the text of a path input into suggestions and writes the chosen one back. An update splits
 * the text, filters the history at once, then either reuses the last listing or starts a detached
 * thread that lists the folder and sends its result through a channel. The owner calls poll to
 * receive that result and fill in the folder entries, while handle_key moves and accepts the
 * selection. History matches and folder entries share one index range, history first, and m_job
 * holds the number of the job whose result is still wanted.
 */
#include "app/panels/path_completion.hpp"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "app/panels/destinations.hpp"
#include "app/panels/text_case.hpp"
#include "base/utf8.hpp"

namespace app::panels {

CompletionSplit split_completion_text(std::string_view text, bool list_mode)
{
    // The accept parses the same list, so both go through one tokenizer.
    auto split = split_last_destination(text, list_mode);
    return CompletionSplit { std::move(split.before), std::move(split.destination) };
}

base::Result<PanelLocation> resolve_completion_folder(const std::vector<PanelLocation>& known_roots,
                                                      const PanelLocation& base_folder, std::string_view folder_text,
                                                      const std::optional<std::filesystem::path>& home)
{
    // Roots are tried in order and before the other forms, so the first one that fits wins.
    for (const auto& root : known_roots) {
        std::string shown = root.to_display_string();
        // An empty display text would be a prefix of everything.
        if (shown.empty() || !folder_text.starts_with(shown))
            continue;
        std::string_view rest = folder_text.substr(shown.size());
        // "/home/u" must not swallow "/home/user2/": the root has to end at a separator.
        if (!rest.empty() && shown.back() != '/' && rest.front() != '/')
            continue;
        // Leaves a relative rest: with root "/home/u", "/home/u//docs" gives "docs".
        while (!rest.empty() && rest.front() == '/')
            rest.remove_prefix(1);
        return join_location(root, rest);
    }
    if (folder_text.starts_with('/'))
        return PanelLocation::local(std::filesystem::path(std::string(folder_text)));
    // A parse error is returned from here, while text that yields no provider path goes on to the
    // forms below.
    auto provider = TRY(ProviderPath::parse(folder_text));
    if (provider)
        return PanelLocation::provider(std::move(*provider));
    // Text such as "~x/y" is not a home path and counts as relative to the base folder.
    if (folder_text != "~" && !folder_text.starts_with("~/"))
        return join_location(base_folder, folder_text);
    if (!home)
        return base::fail("Home folder unavailable");
    // "~" and "~/" leave nothing and name the home folder itself; "~/docs" leaves "docs".
    std::string_view rest = folder_text.size() > 2 ? folder_text.substr(2) : std::string_view {};
    return PanelLocation::local(rest.empty() ? *home : *home / std::string(rest));
}

base::Result<std::vector<CompletionCandidate>> list_completion_candidates(const PanelLocation& folder,
                                                                          ShowHidden show_hidden, bool folders_only,
                                                                          const ListingContext& context)
{
    auto entries = TRY(list_folder_entries(folder, context, show_hidden, SortKey::Name));
    std::vector<CompletionCandidate> out;
    out.reserve(entries.size());
    for (const auto& entry : entries) {
        if (entry.parent || (folders_only && !entry.directory))
            continue;
        auto name = entry.location.file_name();
        if (!name || !base::utf8::is_valid(*name))
            continue;
        out.push_back(CompletionCandidate { entry.directory ? *name + "/" : *name, entry.location.to_display_string(),
                                            entry.directory });
    }
    return out;
}

std::vector<CompletionCandidate> filter_completion_candidates(const std::vector<CompletionCandidate>& candidates,
                                                              std::string_view fragment)
{
    std::string lowered = to_lower_full(fragment);
    std::vector<CompletionCandidate> out;
    for (const auto& candidate : candidates) {
        // The cap counts matches, not candidates examined, so a longer fragment can still reach
        // entries late in a big folder.
        if (out.size() == completion_candidate_limit)
            break;
        if (lowered.empty() || to_lower_full(candidate.name).starts_with(lowered))
            out.push_back(candidate);
    }
    return out;
}

PathCompletion::PathCompletion(PathCompletionConfig config, PathCompletionHost host)
    : m_config(std::move(config))
    , m_host(std::move(host))
{
    auto [tx, rx] = base::channel<JobResult>();
    m_sender = std::make_unique<base::Sender<JobResult>>(std::move(tx));
    m_receiver = std::make_unique<base::Receiver<JobResult>>(std::move(rx));
}

// Jobs still running find the receiver gone and drop their result.
PathCompletion::~PathCompletion() = default;

std::string PathCompletion::item_text(std::size_t index) const
{
    if (index < m_history_matches.size())
        return m_history_matches[index];
    // With 3 history matches, index 4 is the second folder entry. An index past both lists makes
    // at() throw.
    return m_shown.at(index - m_history_matches.size()).path_text;
}

void PathCompletion::update(ShowAll show_all, AcceptFirst accept)
{
    std::string text = m_host.input_text ? m_host.input_text() : std::string();
    CompletionSplit split = split_completion_text(text, m_config.list_mode);
    m_selected.reset();
    m_open = true;
    // Kept until the next update, so stepping through items replaces the last one written and
    // preserves the paths before it in a list.
    m_prefix = split.prefix;
    m_accept_pending = accept == AcceptFirst::Yes;

    // History may match anywhere in an entry, while folder entries must match from the start of
    // the name. An empty path matches the whole history.
    std::string lowered_path = to_lower_full(split.path);
    m_history_matches.clear();
    if (m_host.read_history)
        for (auto& entry : m_host.read_history(m_config.history_key))
            if (show_all == ShowAll::Yes || to_lower_full(entry).find(lowered_path) != std::string::npos)
                m_history_matches.push_back(std::move(entry));
    if (accept == AcceptFirst::Yes && !m_history_matches.empty())
        m_selected = 0;

    std::string folder_text;
    // Showing everything takes the whole text as the folder, so "docs/re" lists that folder's
    // contents. Otherwise the last slash splits it into folder "docs/" and fragment "re", and text
    // without a slash is all fragment.
    if (show_all == ShowAll::Yes && !m_config.folders_only) {
        folder_text = split.path;
        m_fragment.clear();
    } else if (split.path == "~") {
        folder_text = "~";
        m_fragment.clear();
    } else {
        std::size_t slash = split.path.rfind('/');
        folder_text = slash == std::string::npos ? std::string() : split.path.substr(0, slash + 1);
        m_fragment = slash == std::string::npos ? split.path : split.path.substr(slash + 1);
    }
    auto folder = resolve_completion_folder(m_config.known_roots, m_config.base_folder, folder_text, m_host.home);
    if (!folder) {
        m_shown.clear();
    } else {
        // A fragment starting with a dot asks for hidden entries even when the setting is off.
        // This flag is part of the reuse check below, so a listing made without them is not
        // reused.
        bool hidden = (m_host.show_hidden && m_host.show_hidden()) || m_fragment.starts_with('.');
        ShowHidden show_hidden = hidden ? ShowHidden::Yes : ShowHidden::No;
        // Same folder and same hidden flag: a changed fragment filters the kept candidates without
        // a new job.
        if (m_listed && m_listed->first == *folder && m_listed->second == show_hidden) {
            m_shown = filter_completion_candidates(m_candidates, m_fragment);
        } else {
            m_shown.clear();
            std::uint64_t job = m_next_job++;
            // Replacing the number makes poll discard the result of an earlier job.
            m_job = job;
            // A copy of everything the job needs; the state may be gone when it ends.
            std::thread([sender = *m_sender, job, location = *folder, show_hidden, folders_only = m_config.folders_only,
                         context = m_host.listing, wake = m_host.wake]() mutable {
                auto candidates = list_completion_candidates(location, show_hidden, folders_only, context);
                // The result is sent before wake runs, so a poll prompted by it can find the
                // result. A failed send skips the wake.
                if (sender.send(JobResult { job, std::move(location), show_hidden, std::move(candidates) }) && wake)
                    wake();
            }).detach();
        }
    }
    // With no items yet, m_accept_pending stays set and poll accepts the first one when the
    // listing arrives.
    if (accept == AcceptFirst::Yes && item_count() > 0)
        select_and_accept_first();
}

bool PathCompletion::poll(std::chrono::milliseconds wait)
{
    bool applied = false;
    // One deadline covers the whole loop, so dropped results do not extend the wait: of 50 ms, one
    // dropped at 20 leaves 30.
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (m_job) {
        auto now = std::chrono::steady_clock::now();
        auto result = now < deadline ? m_receiver->recv_for(deadline - now) : m_receiver->try_recv();
        if (!result)
            break;
        if (result->job != *m_job)
            continue; // a dropped job
        m_job.reset();
        // Recorded for a failed listing too, which then counts as an empty folder, so further
        // typing in that folder does not list it again.
        m_listed = std::make_pair(std::move(result->folder), result->show_hidden);
        m_candidates = result->candidates ? std::move(*result->candidates) : std::vector<CompletionCandidate> {};
        m_shown = filter_completion_candidates(m_candidates, m_fragment);
        if (m_accept_pending && !m_selected && item_count() > 0)
            select_and_accept_first();
        applied = true;
    }
    return applied;
}

// Callers check first that an item exists, since accept ignores a selection past the end but
// leaves it set.
void PathCompletion::select_and_accept_first()
{
    m_selected = 0;
    accept();
}

void PathCompletion::open()
{
    if (!m_open)
        update(ShowAll::Yes, AcceptFirst::No);
}

void PathCompletion::accept()
{
    if (!m_selected || *m_selected >= item_count())
        return;
    std::string item = item_text(*m_selected);
    // Unquoted, these characters would split the item or be read as quoting when the text is next
    // parsed as a list.
    if (m_config.list_mode && item.find_first_of(",;\"") != std::string::npos)
        item = quote_destination(item);
    if (m_host.set_input_text)
        m_host.set_input_text(m_prefix + item);
}

void PathCompletion::choose(std::size_t index)
{
    if (index >= item_count())
        return;
    m_selected = index;
    // accept reads the selection that reset clears, so it has to run first.
    accept();
    reset();
    if (m_host.focus_input)
        m_host.focus_input();
}

void PathCompletion::reset()
{
    m_open = false;
    m_accept_pending = false;
    m_selected.reset();
    // Without this key, candidates listed earlier are not reused. The shown items stay in place,
    // but is_showing reports false because m_open is off.
    m_listed.reset();
}

bool PathCompletion::dismiss()
{
    // An open list without items does not handle Escape, so the key is left to the caller.
    if (!is_showing())
        return false;
    reset();
    return true;
}

// Needs a selected history item, which the Delete case of handle_key checks.
void PathCompletion::remove_selected_history_item()
{
    std::size_t index = *m_selected;
    std::string removed = m_history_matches[index];
    m_history_matches.erase(m_history_matches.begin() + static_cast<std::ptrdiff_t>(index));
    // The matches may be a filtered subset, so the removal is applied to the full history, read
    // again. If saving fails, the error goes to the log and the item stays out of the shown
    // matches.
    std::vector<std::string> all = m_host.read_history ? m_host.read_history(m_config.history_key)
                                                       : std::vector<std::string> {};
    std::erase(all, removed);
    if (m_host.save_history)
        if (auto saved = m_host.save_history(m_config.history_key, all); !saved && m_host.log)
            m_host.log(fmt::format("Saving destination history: {}", saved.error().chain()));
    if (item_count() == 0)
        m_selected.reset();
    else
        m_selected = std::min(index, item_count() - 1);
}

bool PathCompletion::handle_key(PathKey key)
{
    switch (key) {
    case PathKey::Escape:
        return dismiss();
    case PathKey::Up:
    case PathKey::Down: {
        if (!m_open) {
            update(ShowAll::Yes, AcceptFirst::Yes);
            return true;
        }
        std::size_t count = item_count();
        if (count == 0)
            return true;
        // Without a selection Down starts at the first item and Up at the last. The selection
        // stops at both ends and does not wrap around.
        if (key == PathKey::Down)
            m_selected = m_selected ? std::min(*m_selected + 1, count - 1) : 0;
        else
            m_selected = m_selected ? (*m_selected == 0 ? 0 : *m_selected - 1) : count - 1;
        accept();
        return true;
    }
    case PathKey::Enter:
        // False leaves Enter to the caller when the list is closed or nothing is selected.
        if (!m_open || !m_selected)
            return false;
        choose(*m_selected);
        return true;
    case PathKey::Tab:
        if (!m_open)
            return false;
        if (m_selected) {
            choose(*m_selected);
            return true;
        }
        if (item_count() > 0) {
            choose(0);
            return true;
        }
        // Results still pending: take the first item once they arrive.
        m_accept_pending = m_job.has_value();
        // With no job running there is nothing to wait for, and Tab is left to the caller.
        return m_accept_pending;
    case PathKey::Delete:
        if (!m_open || !m_selected || !is_history_item(*m_selected))
            return false;
        remove_selected_history_item();
        return true;
    }
    return false;
}

} // namespace app::panels
