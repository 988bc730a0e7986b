/*
 * Walks the import graph outward from the open projected documents and keeps a projected copy of
 * each file it reaches open on the server. refresh works off a stack of paths, reuses an entry of
 * m_entries while the file's time and size still match, and otherwise projects the file anew and
 * sends it. Entries that the walk did not confirm are removed and closed at the end. find and
 * forget work on the same map; the pointer from find lasts only as long as the entry keeps its
 * record.
 */
#include "app/projection/projected_imports.hpp"

#include <set>
#include <sys/stat.h>
#include <system_error>
#include <vector>

#include "base/file_uri.hpp"
#include "base/fs.hpp"
#include "base/utf8.hpp"

namespace app::projection {

namespace fs = std::filesystem;

const ProjectedDocument* ProjectedImports::find(std::string_view projected_uri) const
{
    auto it = m_entries.find(projected_uri);
    return it == m_entries.end() ? nullptr : it->second.record.get();
}

bool ProjectedImports::forget(std::string_view projected_uri)
{
    auto it = m_entries.find(projected_uri);
    if (it == m_entries.end())
        return false;
    m_entries.erase(it);
    return true;
}

base::Result<void> ProjectedImports::refresh(std::span<const OpenServerDocument> open, const std::optional<fs::path>& root,
                                             const NotificationSender& send)
{
    // Without a root that resolves, nothing is walked and the entries already open stay as they
    // are.
    if (!root)
        return {};
    std::error_code ec;
    fs::path canonical_root = fs::canonical(*root, ec);
    if (ec)
        return {};

    using Item = std::pair<fs::path, std::shared_ptr<const ProjectionProvider>>;
    std::vector<Item> work;
    std::set<std::string, std::less<>> open_uris;
    for (const auto& document : open) {
        open_uris.insert(document.server_uri);
        if (document.projection)
            for (auto& item : collect_projected_imports(*document.projection))
                work.push_back(std::move(item));
    }
    auto push_imports = [&](const ProjectedDocument& record) {
        for (auto& item : collect_projected_imports(record))
            work.push_back(std::move(item));
    };

    std::uint64_t budget = projected_import_budget;
    std::set<std::string> visited;
    std::set<std::string> kept;
    // The limit counts distinct URIs, including files that are open already or get skipped further
    // down, because a URI is added to visited before those checks.
    while (!work.empty() && visited.size() < max_projected_imports) {
        auto [path, provider] = std::move(work.back());
        work.pop_back();
        // Resolving links first means that a link inside the root to a file outside it is refused,
        // and that two paths to one file share one URI.
        fs::path file = fs::canonical(path, ec);
        if (ec || !base::path_lies_within(file, canonical_root))
            continue;
        // A real TSX twin is what the server should see instead.
        if (fs::exists(file.native() + ".tsx", ec))
            continue;
        auto file_uri = base::path_to_file_uri(file);
        if (!file_uri)
            continue;
        std::string uri = *file_uri + ".tsx";
        // Import cycles end here: the second arrival at a URI fails to insert.
        if (!visited.insert(uri).second || open_uris.contains(uri))
            continue;
        struct stat st {};
        // A file over the remaining budget is skipped, but smaller ones may still fit: after 10
        // MiB of 16, one of 8 is passed over and one of 5 is taken.
        if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > budget)
            continue;
        std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
        budget -= size;
        WallTime modified { st.st_mtim.tv_sec, st.st_mtim.tv_nsec };
        if (st.st_mtim.tv_nsec < 0 || st.st_mtim.tv_nsec >= 1'000'000'000)
            modified = {};

        auto known = m_entries.find(uri);
        if (known != m_entries.end() && known->second.modified == modified && known->second.size == size) {
            // An unchanged file still has its imports walked, or the files reached only through it
            // would be closed below.
            push_imports(*known->second.record);
            kept.insert(uri);
            continue;
        }
        auto text = base::read_file(file);
        if (!text || !base::utf8::is_valid(*text))
            continue;
        auto record = TRY(resolve_projection_imports(provider, *file_uri, *text, root));
        // The protocol allows one open per URI, so the old text is closed before the new one is
        // opened at version 1 again.
        if (known != m_entries.end())
            TRY(send("textDocument/didClose", Json { { "textDocument", { { "uri", uri } } } }));
        TRY(send("textDocument/didOpen",
                 Json { { "textDocument",
                          { { "uri", uri }, { "languageId", "typescriptreact" }, { "version", 1 }, { "text", record.projected_text } } } }));
        ProjectedImportEntry entry { std::make_shared<const ProjectedDocument>(std::move(record)), std::move(*text), modified, size };
        auto stored = m_entries.insert_or_assign(uri, std::move(entry)).first;
        kept.insert(uri);
        push_imports(*stored->second.record);
    }

    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (kept.contains(it->first)) {
            ++it;
            continue;
        }
        // Copied because erase destroys the key that the message still needs.
        std::string uri = it->first;
        it = m_entries.erase(it);
        TRY(send("textDocument/didClose", Json { { "textDocument", { { "uri", uri } } } }));
    }
    return {};
}

} // namespace app::projection
