/*
 * Searches below a folder in two ways: by text inside files, returned as one sorted outcome, or by
 * entry name, streamed as events. For a text search, the walking thread appends entries to shared
 * blocks and publishes them in batches; workers claim index ranges, gather matches per line and
 * mark items done. The walking thread merges finished items in walk order, which fixes where the
 * match budget runs out whatever the thread timing. Name search is a single-threaded loop over an
 * explicit stack. FileSearchState folds the resulting events into what a window shows.
 */
#include "app/panels/text_search.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fmt/format.h>
#include <memory>
#include <thread>
#include <set>
#include <sys/stat.h>

#include "base/fs.hpp"
#include "base/processors.hpp"
#include "base/utf8.hpp"
#include "search/glob.hpp"
#include "search/line_searcher.hpp"
#include "search/regex.hpp"
#include "search/walker.hpp"

namespace app::panels {

namespace {

using base::utf8::is_ascii_space;

// Moves forward to the start of a character, or to the end of the text. With "é" at bytes 0 and 1,
// offset 1 becomes 2.
std::size_t next_boundary(std::string_view text, std::size_t offset)
{
    while (offset < text.size() && !base::utf8::is_boundary(text, offset))
        ++offset;
    return offset;
}

// Removes the whole run of trailing '\n' and '\r', so "ab\r\n" becomes "ab" and neither byte
// reaches the matcher or a preview.
std::string_view strip_terminators(std::string_view line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

// Makes "/build/" and "build" equal for the skip list. Inner slashes stay, and a name made up of
// slashes alone comes back empty.
std::string trim_slashes(std::string_view name)
{
    while (!name.empty() && name.front() == '/')
        name.remove_prefix(1);
    while (!name.empty() && name.back() == '/')
        name.remove_suffix(1);
    return std::string(name);
}

} // namespace

// The list is built once, on the first call, and the returned reference stays valid until the
// program exits.
const std::vector<std::string>& search_skip_names()
{
    static const std::vector<std::string> names = { ".git", "node_modules", "target" };
    return names;
}

// Only directories are compared, and by whole name: with "target" excluded, a file called "target"
// and a folder called "targets" both pass.
bool search_directory_filter(const std::vector<std::string>& excluded, const search::WalkEntry& entry)
{
    return entry.type != search::WalkEntryType::Directory
        || std::find(excluded.begin(), excluded.end(), entry.name) == excluded.end();
}

// Called for the lines the searcher hands over, it finds every match on the line by searching
// again from the end of the last one. The caller stops reading the file once this returns false,
// so a line that yields nothing must still return true while budget is left.
bool collect_line_matches(const search::Regex& matcher, std::uint64_t line_number, std::string_view raw_line,
                          std::vector<TextMatch>& out, std::size_t& budget, const CancelFlag& cancel,
                          std::uint64_t* limit_lines)
{
    // A line that is not valid UTF-8 is passed over without ending the file; the boundary and
    // UTF-16 steps below need valid text.
    if (!base::utf8::is_valid(raw_line))
        return budget > 0 && !is_cancelled(cancel);
    std::string_view line = strip_terminators(raw_line);
    // Turns a line number counted from 1 into an index from 0. The test for 0 keeps the unsigned
    // subtraction from wrapping to a huge value.
    auto line_index = static_cast<std::uint32_t>(line_number == 0 ? 0 : line_number - 1);
    std::size_t pos = 0;
    std::size_t utf16_pos = 0, utf16_at = 0; // running UTF-16 column, to avoid quadratic counting
    // The position may equal the line's length, so that an empty line, or the end of any line, can
    // still give an empty match.
    while (pos <= line.size()) {
        if (budget == 0 || is_cancelled(cancel))
            return false;
        auto found = matcher.try_find(line, pos);
        if (!found) {
            // The matcher gave up on this line. Leaving the loop, not the function, keeps the
            // earlier matches and lets the file go on.
            if (limit_lines)
                ++*limit_lines;
            break;
        }
        auto m = *found;
        if (!m)
            break;
        // Adds only the stretch since the previous match, which works because matches come in
        // rising order. In "aé😀b" a match on "b" starts at byte 7 but at UTF-16 column 4 (1 + 1 +
        // 2).
        utf16_pos += base::utf8::utf16_length(line.substr(utf16_at, m->start - utf16_at));
        utf16_at = m->start;

        // The preview takes up to 64 bytes before the match and 256 from its start. The left edge
        // is rounded up and the right edge down to a character boundary, so no character is cut. A
        // match at byte 100 of a long ASCII line gives the window 36 to 356.
        std::size_t window_start = next_boundary(line, m->start >= 64 ? m->start - 64 : 0);
        std::size_t window_end = base::utf8::floor_boundary(line, std::min(line.size(), m->start + 256));
        std::string_view before = line.substr(window_start, m->start - window_start);
        // Drops indentation at the left edge. This must come before match_start is computed, since
        // that offset is the length of what remains.
        while (!before.empty() && is_ascii_space(before.front()))
            before.remove_prefix(1);
        std::string_view rest = line.substr(m->start, window_end - m->start);
        TextMatch match;
        match.preview.reserve(before.size() + rest.size() + 3);
        match.preview.append(before);
        match.preview.append(rest);
        match.match_start = before.size();
        // Both offsets are bytes within the preview, not the line. A match from 100 to 500 with 64
        // bytes before it is cut at 356, giving 64 to 320.
        match.match_end = before.size() + std::min(m->end, window_end) - m->start;
        // The ellipsis goes in after the offsets are set and at the end, so it does not shift
        // them.
        if (window_end < line.size())
            match.preview += "…";
        match.line = line_index;
        match.column = static_cast<std::uint32_t>(utf16_pos);
        out.push_back(std::move(match));
        --budget;

        // The position must grow on every round, or the loop would find the same match again.
        // Continuing at the end of the match also means that matches do not overlap.
        if (m->end > m->start) {
            pos = m->end;
        } else {
            // An empty match: step over one character.
            if (m->start >= line.size())
                break;
            auto d = base::utf8::decode(line, m->start);
            pos = m->start + (d ? d->length : 1);
        }
    }
    return budget > 0 && !is_cancelled(cancel);
}

// Compiles the text as a literal, so characters special to a pattern match themselves. A compile
// error is returned before any folder is walked. The matcher lives in this frame, which is enough
// because the call below joins its workers before it returns.
base::Result<TextSearchOutcome> run_text_search(const TextSearchRequest& request)
{
    auto matcher = TRY(search::Regex::literal(
        request.text,
        { request.match_case ? search::RegexCase::Sensitive : search::RegexCase::Insensitive, search::RegexText::Utf,
          true }));
    return run_text_search_with(request, matcher);
}

namespace {

// One walked entry in walk order: a file to search or an entry the walker could not read.
struct WalkItem {
    std::string path;
    bool walk_error { false };
    // Filled by a worker before it sets `done`:
    bool unreadable { false };
    std::uint64_t limit_lines { 0 };
    std::vector<TextMatch> matches {};
    std::atomic<bool> done { false };
};

// Walked entries in walk order, in blocks that never move: the walk appends while workers
// read what it has published.
struct ItemBlock {
    static constexpr std::size_t size = 256;
    std::array<WalkItem, size> items;
    std::atomic<ItemBlock*> next { nullptr };
};

// Follows the blocks to the item of a given index; indices only grow.
class ItemCursor {
public:
    explicit ItemCursor(ItemBlock* first)
        : m_block(first)
    {
    }

    WalkItem& at(std::size_t index)
    {
        while (index >= m_base + ItemBlock::size) {
            // The acquire pairs with the release in add(), so a thread that sees the link also
            // sees the finished block behind it. The link is not null for a published index, as
            // the block is linked before its first item is counted.
            m_block = m_block->next.load(std::memory_order_acquire);
            m_base += ItemBlock::size;
        }
        return m_block->items[index - m_base];
    }

private:
    ItemBlock* m_block;
    std::size_t m_base { 0 };
};

// Files are searched by a few workers while the walk goes on; the results are then taken
// strictly in walk order, so the match budget and the unreadable count come out exactly
// as a one-by-one search would give them. With many small files the walk sets the pace:
// handing a file over, claiming one and taking back its result cost no lock, and a thread
// is woken only when one sleeps.
class ParallelSearch {
public:
    ParallelSearch(const TextSearchRequest& request, const search::Regex& matcher)
        : m_request(request)
        , m_matcher(matcher)
        , m_first(new ItemBlock)
        , m_tail(m_first)
        , m_merge_cursor(m_first)
    {
        // As many workers as the cores this process may run on (its affinity), at most 12.
        m_worker_count = std::clamp(base::usable_processors(), 1u, 12u);
        // Workers start at once, find nothing published and sleep until the first batch.
        for (unsigned i = 0; i < m_worker_count; ++i)
            m_workers.emplace_back([this] { work(); });
    }

    // Also ends the workers when finish_walk() was not reached. The joins must come before the
    // blocks are freed, since a worker may still be writing to an item.
    ~ParallelSearch()
    {
        m_stop.store(true);
        wake_workers(true);
        for (auto& t : m_workers)
            t.join();
        for (ItemBlock* block = m_first; block;) {
            ItemBlock* next = block->next.load(std::memory_order_relaxed);
            delete block;
            block = next;
        }
    }

    ParallelSearch(const ParallelSearch&) = delete;
    ParallelSearch& operator=(const ParallelSearch&) = delete;

    // Returns false once the budget is used up or the search was cancelled. Items reach the
    // workers in batches, each published at once.
    bool add(std::string path, bool walk_error)
    {
        std::size_t slot = m_count % ItemBlock::size;
        // Item 256 is the first to need a new block; item 0 uses the one made by the constructor.
        if (slot == 0 && m_count > 0) {
            auto* block = new ItemBlock;
            m_tail->next.store(block, std::memory_order_release);
            m_tail = block;
        }
        WalkItem& item = m_tail->items[slot];
        item.path = std::move(path);
        item.walk_error = walk_error;
        ++m_count;
        // Merging here, during the walk, frees finished items early and lets a spent budget stop
        // the walk. Up to 31 items can be waiting unpublished.
        if (m_count - m_published_count >= batch_size) {
            publish();
            merge_done();
        }
        return !m_stopped.load(std::memory_order_relaxed);
    }

    // Publishes the last partial batch, then merges until every item is taken or the search stops.
    // The walk must be marked done after that publish: a worker that sees the mark can then rely
    // on the published count being final.
    void finish_walk()
    {
        publish();
        m_walk_done.store(true);
        wake_workers(true);
        while (!m_stopped.load(std::memory_order_relaxed) && m_merged < m_count) {
            merge_done();
            if (m_stopped.load(std::memory_order_relaxed) || m_merged == m_count)
                break;
            // The order prevents a lost wakeup. The counter is read first, then the flag is
            // raised, then `done` is checked. A worker does the reverse, setting `done` before it
            // reads the flag, so one side sees the other. A bump in between changes the counter
            // and the wait returns at once.
            std::uint32_t seen = m_done_signal.load();
            m_merger_waiting.store(true);
            if (!m_merge_cursor.at(m_merged).done.load())
                m_done_signal.wait(seen);
            m_merger_waiting.store(false);
        }
        m_stop.store(true);
        wake_workers(true);
    }

    std::vector<FileMatches> take_files() { return std::move(m_files); }
    std::size_t budget() const { return m_budget; }
    std::uint64_t unreadable() const { return m_unreadable; }
    std::uint64_t limit_lines() const { return m_limit_lines; }

private:
    static constexpr std::size_t batch_size = 32;

    void publish()
    {
        // The store to m_published comes before the look at m_sleepers, while a worker raises
        // m_sleepers before it looks at m_published. At least one of them therefore notices the
        // other, and no batch is left with all workers asleep.
        m_published_count = m_count;
        m_published.store(m_count);
        // Waking a worker costs a system call, and on another core an interrupt: the walk
        // wakes one when one sleeps, and each woken worker wakes the next while work is left.
        if (m_sleepers.load() > 0)
            wake_workers(false);
    }

    void wake_workers(bool all)
    {
        // The counter must change before the notify, because a waiter goes back to sleep while it
        // still holds the value it read.
        m_signal.fetch_add(1);
        if (all)
            m_signal.notify_all();
        else
            m_signal.notify_one();
    }

    // On the walking thread: takes the results that are done, in walk order.
    void merge_done()
    {
        // Stops at the first unfinished item even when later ones are ready; they wait in their
        // blocks so that the budget is spent in walk order.
        while (!m_stopped.load(std::memory_order_relaxed) && m_merged < m_count) {
            WalkItem& item = m_merge_cursor.at(m_merged);
            if (!item.done.load(std::memory_order_acquire))
                return;
            ++m_merged;
            if (item.walk_error || item.unreadable)
                ++m_unreadable;
            m_limit_lines += item.limit_lines;
            if (!item.matches.empty()) {
                // Cuts the last file to fit. With 10 left and 25 matches found, the first 10 are
                // kept and the budget reaches 0, which also keeps the subtraction below from
                // wrapping.
                if (item.matches.size() > m_budget)
                    item.matches.resize(m_budget);
                m_budget -= item.matches.size();
                m_files.push_back(FileMatches { std::move(item.matches), PanelLocation::local(item.path) });
            }
            // Swapping with an empty value gives the memory back now; the block itself stays until
            // the destructor. The location above has to be built before the path is cleared.
            std::string().swap(item.path);
            std::vector<TextMatch>().swap(item.matches);
            if (m_budget == 0 || is_cancelled(m_request.cancel)) {
                // m_stopped makes workers skip the searches of items they already claimed, and
                // m_stop keeps them from claiming more. The wakeup lets sleeping workers see it
                // and end.
                m_stopped.store(true, std::memory_order_relaxed);
                m_stop.store(true);
                wake_workers(true);
            }
        }
    }

    // Each round claims a range of items, or ends, or sleeps. The searcher and the cursor belong
    // to one thread and are reused for all its files.
    void work()
    {
        // Every file searched is opened and closed here: the process's shared descriptor
        // table, whose lock every open and close takes, is what many workers would wait for.
        base::use_own_descriptor_table();
        search::LineSearcher searcher(m_matcher);
        ItemCursor cursor(m_first);
        while (true) {
            std::size_t published = m_published.load(std::memory_order_acquire);
            std::size_t next = m_next.load(std::memory_order_relaxed);
            if (next < published && !m_stop.load(std::memory_order_relaxed)) {
                // A few items at a time, fewer when little is waiting, so that all workers
                // stay busy.
                std::size_t take = std::clamp<std::size_t>((published - next) / (2 * m_worker_count + 1), 1, 16);
                // Fails when another worker claimed first, and may fail for no reason; both
                // counters are then read again.
                if (!m_next.compare_exchange_weak(next, next + take, std::memory_order_acquire))
                    continue;
                if (next + take < published && m_sleepers.load() > 0)
                    wake_workers(false);
                for (std::size_t i = next; i < next + take; ++i) {
                    WalkItem& item = cursor.at(i);
                    // Entries the walk could not read, and items claimed before a stop, are not
                    // searched but still marked done. An unmarked item would hold up the merge for
                    // good.
                    if (!item.walk_error && !m_stopped.load(std::memory_order_relaxed))
                        search_one(searcher, item);
                    item.done.store(true);
                }
                if (m_merger_waiting.load()) {
                    m_done_signal.fetch_add(1);
                    m_done_signal.notify_one();
                }
                continue;
            }
            // Once the walk is done, a worker ends only when nothing is left to claim.
            if (m_stop.load() || (m_walk_done.load() && next >= m_published.load()))
                return;
            // Sleep until the walk publishes more or ends; whoever changes either after the
            // count of sleepers went up sees it and wakes a worker.
            std::uint32_t seen = m_signal.load();
            m_sleepers.fetch_add(1);
            if (m_published.load() <= m_next.load() && !m_walk_done.load() && !m_stop.load())
                m_signal.wait(seen);
            m_sleepers.fetch_sub(1);
        }
    }

    // Runs on a worker, which cannot know how much of the budget earlier files will use. It
    // therefore gathers up to a full budget, and merge_done() cuts the surplus.
    void search_one(search::LineSearcher& searcher, WalkItem& item)
    {
        // A file never contributes more than the whole budget.
        std::size_t budget = text_match_budget;
        auto visit = [&](std::uint64_t n, std::string_view line, search::MatchRange) {
            return collect_line_matches(m_matcher, n, line, item.matches, budget, m_request.cancel, &item.limit_lines)
                       ? search::LineStep::Continue
                       : search::LineStep::Stop;
        };
        // The editor's text takes the place of the file on disk, so edits not yet saved are
        // searched too. The key must equal the walked path exactly.
        if (auto open = m_request.open_texts.find(item.path); open != m_request.open_texts.end()) {
            item.limit_lines += searcher.search_text(open->second, visit).limit_lines;
        } else if (auto searched = searcher.search_file(item.path, visit); !searched) {
            // Matches found before a read error stay in the item and are still merged, so one file
            // can both show matches and count as unreadable.
            item.unreadable = true;
        } else {
            item.limit_lines += searched->limit_lines;
        }
    }

    const TextSearchRequest& m_request;
    const search::Regex& m_matcher;
    // Has to stay declared before m_tail and m_merge_cursor: members are initialised in
    // declaration order, and both start from it.
    ItemBlock* const m_first;
    // The walking thread's own:
    ItemBlock* m_tail;
    ItemCursor m_merge_cursor;
    std::size_t m_count { 0 };
    std::size_t m_published_count { 0 };
    std::size_t m_merged { 0 };
    std::size_t m_budget { text_match_budget };
    std::uint64_t m_unreadable { 0 };
    std::uint64_t m_limit_lines { 0 };
    std::vector<FileMatches> m_files;
    // Shared:
    std::atomic<std::size_t> m_published { 0 }; // items the workers may claim
    std::atomic<std::size_t> m_next { 0 };      // the first item no worker claimed
    std::atomic<bool> m_walk_done { false };
    std::atomic<bool> m_stop { false };    // workers end
    std::atomic<bool> m_stopped { false }; // budget used up or cancelled: nothing more is searched
    std::atomic<std::uint32_t> m_signal { 0 }; // bumped to wake sleeping workers
    std::atomic<unsigned> m_sleepers { 0 };
    std::atomic<std::uint32_t> m_done_signal { 0 }; // bumped to wake the walk waiting for a result
    std::atomic<bool> m_merger_waiting { false };
    unsigned m_worker_count { 1 };
    std::vector<std::thread> m_workers;
};

} // namespace

// Returns an error only when the name glob does not compile. Entries that cannot be read are
// counted in the summary, and a cancelled search returns what it had merged, so callers check the
// flag themselves.
base::Result<TextSearchOutcome> run_text_search_with(const TextSearchRequest& request, const search::Regex& matcher)
{
    auto names = TRY(search::Glob::compile(request.pattern.empty() ? "*" : request.pattern,
                                           request.glob_case_sensitive ? search::GlobCase::Sensitive
                                                                       : search::GlobCase::Insensitive));
    search::WalkOptions options;
    options.skip_hidden = request.skip_hidden;
    // The filter and the cancel test hold their own copies of the names and the flag.
    options.keep = [excluded = request.skip](const search::WalkEntry& entry) { return search_directory_filter(excluded, entry); };
    options.cancelled = [cancel = request.cancel] { return cancel.is_set(); };

    std::vector<FileMatches> files;
    std::size_t budget = 0;
    std::uint64_t unreadable = 0;
    std::uint64_t limit_lines = 0;
    {
        ParallelSearch parallel(request, matcher);
        search::walk(
            request.root, options,
            [&](const search::WalkEntry& entry) {
                if (is_cancelled(request.cancel))
                    return search::WalkStep::Stop;
                // The glob sees the bare name, not the path. Folders that do not match are still
                // entered, because Continue only passes over the entry itself.
                if (entry.type != search::WalkEntryType::File || !names.matches(entry.name))
                    return search::WalkStep::Continue;
                return parallel.add(entry.path, false) ? search::WalkStep::Continue : search::WalkStep::Stop;
            },
            [&](const std::string& path, const base::Error&) {
                return parallel.add(path, true) ? search::WalkStep::Continue : search::WalkStep::Stop;
            });
        parallel.finish_walk();
        files = parallel.take_files();
        budget = parallel.budget();
        unreadable = parallel.unreadable();
        limit_lines = parallel.limit_lines();
    }

    // Sort by the shown path; display texts are computed once.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        keys.emplace_back(files[i].location.to_display_string(), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    TextSearchOutcome outcome;
    outcome.files.reserve(files.size());
    for (const auto& [key, index] : keys)
        outcome.files.push_back(std::move(files[index]));

    outcome.summary = request.root;
    if (budget == 0)
        outcome.summary += " · First 10,000 matches";
    if (unreadable > 0)
        outcome.summary += fmt::format(" · {} unreadable entries", unreadable);
    if (limit_lines > 0)
        outcome.summary += fmt::format(" · {} lines over the match limit", limit_lines);
    return outcome;
}

std::string text_search_failure_text(const base::Error& error) { return "Search failed · " + error.message(); }

// Sends nothing until the whole text search has ended, then the events in one run. A file counts
// once however many matches it has.
void run_text_file_search(const TextSearchRequest& request, const base::Sender<FileSearchEvent>& sender,
                          std::uint64_t search)
{
    auto send = [&](auto event) { sender.send(FileSearchEvent { search, std::move(event) }); };
    auto outcome = run_text_search(request);
    if (!outcome) {
        send(FileSearchEvent::Failed { 0, outcome.error().chain() });
        send(FileSearchEvent::Finished { 0 });
        return;
    }
    std::uint64_t count = 0;
    for (const FileMatches& file : outcome->files) {
        ++count;
        auto path = file.location.local_path();
        send(FileSearchEvent::Found { path ? base::utf8::lossy(path->string()) : file.location.to_display_string(), false });
    }
    // A cancelled search still reports the files it had found before this closing event.
    if (is_cancelled(request.cancel))
        send(FileSearchEvent::Cancelled { count });
    else
        send(FileSearchEvent::Finished { count });
}

// Walks depth first with its own stack, so deep trees do not use up the call stack. An entry is
// tested, reported and then, if it is a folder, listed.
void run_file_search(const FileSearchRequest& request)
{
    std::uint64_t count = 0;
    auto send = [&](auto event) { request.sender.send(FileSearchEvent { request.search, std::move(event) }); };
    std::optional<search::Glob> glob;
    bool everything = request.pattern.empty() || request.pattern == "*";
    if (!everything) {
        auto compiled = search::Glob::compile(request.pattern, request.glob_case_sensitive
                                                                   ? search::GlobCase::Sensitive
                                                                   : search::GlobCase::Insensitive);
        if (!compiled) {
            send(FileSearchEvent::Failed { 0, compiled.error().message() });
            send(FileSearchEvent::Finished { 0 });
            return;
        }
        glob.emplace(std::move(*compiled));
    }
    std::set<std::string> skip;
    for (const auto& name : request.skip)
        if (auto trimmed = trim_slashes(name); !trimmed.empty())
            skip.insert(std::move(trimmed));
    std::set<std::pair<dev_t, ino_t>> visited;

    std::vector<std::string> stack { request.root };
    bool root = true;
    while (!stack.empty()) {
        if (is_cancelled(request.cancel)) {
            send(FileSearchEvent::Cancelled { count });
            return;
        }
        std::string path = std::move(stack.back());
        stack.pop_back();
        bool is_root = root;
        root = false;
        struct stat st;
        // lstat describes a link itself, so without follow_links a linked folder does not count as
        // a folder. A failure is reported and the search goes on.
        if (::lstat(path.c_str(), &st) != 0) {
            send(FileSearchEvent::Failed { count, base::os_error(errno) });
            continue;
        }
        bool folder = S_ISDIR(st.st_mode);
        if (request.follow_links && S_ISLNK(st.st_mode)) {
            struct stat target;
            // When the target cannot be reached, the link's own data stays: a dangling link can
            // still match by name but is not entered.
            if (::stat(path.c_str(), &target) == 0) {
                folder = S_ISDIR(target.st_mode);
                st = target;
            }
        }
        std::string_view name = path;
        // Takes the part after the last slash. The root "/" has nothing after it and keeps the
        // slash as its name.
        if (auto slash = name.rfind('/'); slash != std::string_view::npos && slash + 1 < name.size())
            name = name.substr(slash + 1);
        // The root is exempt from both filters, so a search can start in a hidden or listed
        // folder. For other entries, leaving here drops the whole subtree, as children are pushed
        // only further down.
        if (!is_root) {
            if (request.skip_hidden && name.starts_with('.'))
                continue;
            if (folder && request.skip_listed_folders && skip.contains(trim_slashes(name)))
                continue;
        }
        if (everything || glob->matches(name)) {
            ++count;
            send(FileSearchEvent::Found { base::utf8::lossy(path), folder });
            if (request.stop_at_first) {
                send(FileSearchEvent::Finished { count });
                return;
            }
        }
        // Without recursion the root is still listed, and its children are tested but not entered.
        if (!folder || (!request.recursive && !is_root))
            continue;
        // Device and inode identify a folder whatever path led to it, so a followed link back to a
        // parent cannot loop. Such a folder is still reported under its second path, just not
        // listed again.
        if (!visited.insert({ st.st_dev, st.st_ino }).second)
            continue;
        DIR* dir = ::opendir(path.c_str());
        if (!dir) {
            send(FileSearchEvent::Failed { count, base::os_error(errno) });
            continue;
        }
        // Closes the directory on every way out of this round, including an exception while names
        // are gathered.
        std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
        std::vector<std::string> children;
        std::string prefix = path.ends_with('/') ? path : path + "/";
        while (dirent* d = ::readdir(dir)) {
            std::string_view child = d->d_name;
            if (child != "." && child != "..")
                children.push_back(prefix + std::string(child));
        }
        // Sorted in descending order because the stack gives back the last one first: c, b, a are
        // pushed, then a is visited with all below it before b.
        std::sort(children.begin(), children.end(), std::greater<>());
        for (auto& child : children)
            stack.push_back(std::move(child));
    }
    send(FileSearchEvent::Finished { count });
}

// Events carrying another search's number are dropped, so late ones from a replaced search cannot
// change this state.
std::optional<std::string> FileSearchState::apply(const FileSearchEvent& event)
{
    if (event.search != search)
        return std::nullopt;
    if (const auto* found = std::get_if<FileSearchEvent::Found>(&event.event)) {
        // Counts past the entry limit: after 12,000 finds the count says 12,000 while 10,000
        // entries are held.
        ++count;
        if (entries.size() < found_entry_limit)
            entries.push_back(Entry { found->path, found->folder });
        return std::nullopt;
    }
    if (const auto* done = std::get_if<FileSearchEvent::Finished>(&event.event)) {
        count = done->count;
        finished = true;
        return std::nullopt;
    }
    if (const auto* cancelled = std::get_if<FileSearchEvent::Cancelled>(&event.event)) {
        count = cancelled->count;
        finished = true;
        return std::nullopt;
    }
    // Failed is the one alternative left here. The newest error text is kept, but only the first
    // is returned for a notification.
    const auto& failed = std::get<FileSearchEvent::Failed>(event.event);
    bool first = !error.has_value();
    error = failed.error;
    if (!first)
        return std::nullopt;
    return failed.error;
}

std::string FileSearchState::status_text() const
{
    std::string text = std::to_string(count) + " matches";
    if (!finished)
        text += " · searching…";
    return text;
}

} // namespace app::panels
