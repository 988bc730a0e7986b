/*
 * Builds, compares, hashes and walks panel locations, and converts them to and from their saved
 * form. An archive location holds a shared source whose own location may again lie in an archive,
 * so several operations recurse through the source until they meet a local or provider path. Text
 * paths are cut up by split_path, which equality, hashing and parent share so that different
 * spellings of one path agree. Restoring brings back the source file first and then builds the
 * archive location on top of it.
 */
#include "app/panels/model.hpp"

#include <sys/stat.h>

#include "base/path_names.hpp"
#include "base/utf8.hpp"

namespace app::panels {

namespace {

// Components of a slash-separated path with empty and "." pieces dropped.
struct PathParts {
    bool absolute { false };
    std::vector<std::string_view> parts;
};

// The pieces are views into path, so that text must outlive the result. "/a//./b/" gives an
// absolute path with a and b; ".." is kept as an ordinary piece and not resolved.
PathParts split_path(std::string_view path)
{
    PathParts out;
    out.absolute = !path.empty() && path.front() == '/';
    std::size_t pos = 0;
    while (pos < path.size()) {
        std::size_t slash = path.find('/', pos);
        std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        std::string_view piece = path.substr(pos, end - pos);
        if (!piece.empty() && piece != ".")
            out.parts.push_back(piece);
        pos = end + 1;
    }
    return out;
}

bool same_parts(std::string_view a, std::string_view b)
{
    if (a == b)
        return true;
    // The absolute flag keeps "/a" and "a" apart, whose pieces are the same.
    auto pa = split_path(a);
    auto pb = split_path(b);
    return pa.absolute == pb.absolute && pa.parts == pb.parts;
}

void hash_mix(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

// Must see a path just as same_parts does, since equal locations need equal hashes: "/a/" and "/a"
// both start from 1 and mix in only a.
std::size_t hash_parts(std::string_view path)
{
    auto parts = split_path(path);
    std::size_t seed = parts.absolute ? 1 : 2;
    for (auto part : parts.parts)
        hash_mix(seed, std::hash<std::string_view> {}(part));
    return seed;
}

// The final component as Rust-like path logic sees it: a trailing "/" and a trailing "."
// are ignored; ".." and a bare root have none.
std::optional<std::string> final_component(std::string_view path)
{
    // The last piece that split_path keeps: every row of a listing asks for its name's kind.
    return base::final_path_component(path);
}

// An empty folder adds no slash, so a member path built up from nothing stays relative: "a" first,
// then "a/b".
std::string join_member(std::string_view folder, std::string_view name)
{
    if (folder.empty())
        return std::string(name);
    std::string out(folder);
    if (out.back() != '/')
        out += '/';
    out += name;
    return out;
}

const std::string& path_text(const LocalPath& path) { return path.native(); }

// A slash would turn one name into two components, and a null byte would end the name early
// wherever it is read as a C string.
bool is_valid_member_name(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
        && name.find('\0') == std::string_view::npos;
}

} // namespace

const std::vector<ArchiveBackend>& archive_backends()
{
    // Sources keep pointers to these entries and saved locations store their ids. The entries must
    // therefore stay in place while any source lives, and from_saved would no longer find a format
    // saved under an id that was renamed.
    static const std::vector<ArchiveBackend> table = {
        { "iso", false },
        { "ostrel.zip", true },
        { "ostrel.7z", false },
        { "ostrel.tar", false },
    };
    return table;
}

const ArchiveBackend* archive_backend_by_id(std::string_view id)
{
    for (const auto& backend : archive_backends())
        if (backend.id == id)
            return &backend;
    return nullptr;
}

std::shared_ptr<const ArchiveSource> make_archive_source(PanelLocation location, const ArchiveBackend& backend)
{
    // An archive file on disk or at a provider gets depth 1, and an archive inside that one gets
    // 2.
    std::uint32_t depth = 1;
    if (const auto* inner = location.as_archive())
        depth = inner->source->depth() + 1;
    return std::make_shared<const ArchiveSource>(std::move(location), backend, depth);
}

std::string PanelLocation::to_display_string() const
{
    if (const auto* local = as_local())
        return base::utf8::lossy(path_text(local->path));
    if (const auto* provider = as_provider())
        return provider->path.to_uri();
    // Each level of nesting adds one "!/": c.txt in b.zip in /x/a.zip reads
    // "/x/a.zip!/b.zip!/c.txt". At an archive root the text ends in "!/".
    const auto& archive = std::get<Archive>(m_value);
    return archive.source->location().to_display_string() + "!/" + archive.member;
}

namespace {

// The last component of the innermost path, lossy; none when it has none.
std::optional<std::string> innermost_last(const PanelLocation& location)
{
    if (const auto* local = location.as_local()) {
        auto parts = split_path(path_text(local->path));
        if (parts.parts.empty())
            return std::nullopt;
        return base::utf8::lossy(parts.parts.back());
    }
    if (const auto* provider = location.as_provider()) {
        if (provider->path.components.empty())
            return std::nullopt;
        return provider->path.components.back();
    }
    const auto* archive = location.as_archive();
    // An archive root has no member to name it, so it goes by the name of the archive file.
    if (archive->member.empty())
        return innermost_last(archive->source->location());
    auto parts = split_path(archive->member);
    if (parts.parts.empty())
        return std::nullopt;
    return base::utf8::lossy(parts.parts.back());
}

} // namespace

std::string PanelLocation::display_name() const
{
    if (auto last = innermost_last(*this))
        return *last;
    if (as_provider())
        return to_display_string();
    if (as_archive())
        return "/";
    // Without a component the path is empty or made only of slashes and single dots. An absolute
    // one is shown as written; an empty one or "." becomes "/".
    std::string path = path_text(as_local()->path);
    return path.starts_with('/') ? path : "/";
}

std::optional<std::string> PanelLocation::file_name() const
{
    if (const auto* provider = as_provider()) {
        if (provider->path.components.empty())
            return std::nullopt;
        return provider->path.components.back();
    }
    if (const auto* local = as_local())
        return final_component(path_text(local->path));
    const auto& archive = std::get<Archive>(m_value);
    if (archive.member.empty())
        return archive.source->location().file_name();
    return final_component(archive.member);
}

bool location_or_parent_matches(const PanelLocation& folder, const PanelLocation& location)
{
    if (location == folder)
        return true;
    // The parent of an archive root is the folder that holds the archive file, so that root
    // matches this folder too.
    auto parent = location.parent();
    return parent && *parent == folder;
}

std::optional<PanelLocation> PanelLocation::parent() const
{
    if (const auto* local = as_local()) {
        auto parts = split_path(path_text(local->path));
        if (parts.parts.empty())
            return std::nullopt;
        std::string out = parts.absolute ? "/" : "";
        // Joins all pieces but the last: "/a/b" gives "/a" and "/a" gives "/". The test on i sets
        // slashes only between pieces, because an absolute result already starts with one.
        for (std::size_t i = 0; i + 1 < parts.parts.size(); ++i) {
            if (i)
                out += '/';
            out += parts.parts[i];
        }
        if (out.empty())
            return std::nullopt; // a single relative component has no parent
        return PanelLocation::local(std::move(out));
    }
    if (const auto* provider = as_provider()) {
        if (provider->path.components.empty())
            return std::nullopt;
        ProviderPath up = provider->path;
        up.components.pop_back();
        return PanelLocation::provider(std::move(up));
    }
    const auto& archive = std::get<Archive>(m_value);
    // Going up from an archive root leaves the archive: from the root of /x/a.zip the next step is
    // /x.
    if (archive.member.empty())
        return archive.source->location().parent();
    auto parts = split_path(archive.member);
    std::string member;
    for (std::size_t i = 0; i + 1 < parts.parts.size(); ++i) {
        if (i)
            member += '/';
        member += parts.parts[i];
    }
    // The parent shares the same source and with it the opened index. A member of one piece leads
    // to the empty member, the archive root.
    return PanelLocation::archive(archive.source, std::move(member));
}

std::optional<std::filesystem::path> PanelLocation::root_local_path() const
{
    if (const auto* local = as_local())
        return local->path;
    if (const auto* archive = as_archive())
        return archive->source->location().root_local_path();
    return std::nullopt;
}

std::optional<std::filesystem::path> PanelLocation::local_path() const
{
    if (const auto* local = as_local())
        return local->path;
    return std::nullopt;
}

bool PanelLocation::is_writable() const
{
    if (as_local())
        return true;
    // The whole chain has to be writable: a ZIP inside an ISO is not, because the ISO around it
    // cannot be changed.
    if (const auto* archive = as_archive())
        return archive->source->backend().writable && archive->source->location().is_writable();
    return false;
}

std::optional<std::string> PanelLocation::archive_member() const
{
    if (const auto* archive = as_archive())
        return archive->member;
    return std::nullopt;
}

std::string PanelLocation::path_str() const
{
    if (const auto* local = as_local())
        return base::utf8::lossy(path_text(local->path));
    if (const auto* archive = as_archive())
        return archive->member.empty() ? archive->source->location().path_str() : archive->member;
    const auto& components = as_provider()->path.components;
    return components.empty() ? std::string() : components.back();
}

std::optional<std::string> PanelLocation::extension() const
{
    std::string path = path_str();
    auto slash = path.find_last_of('/');
    std::string_view last = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    auto dot = last.find_last_of('.');
    // A leading dot starts a name, not an extension, so ".profile" has none, while "a.tar.gz"
    // gives "gz" and "a." gives an empty text. The name ".." needs its own test, as its last dot
    // is at position 1.
    if (dot == std::string_view::npos || last == ".." || dot == 0)
        return std::nullopt;
    return std::string(last.substr(dot + 1));
}

bool PanelLocation::operator==(const PanelLocation& other) const
{
    if (m_value.index() != other.m_value.index())
        return false;
    if (const auto* a = as_local())
        return same_parts(path_text(a->path), path_text(other.as_local()->path));
    if (const auto* a = as_provider())
        return a->path == other.as_provider()->path;
    const auto& a = std::get<Archive>(m_value);
    const auto& b = std::get<Archive>(other.m_value);
    if (!same_parts(a.member, b.member))
        return false;
    // One shared source settles it at once. Sources made separately for the same file still
    // compare equal when the backend id and, by recursion, the location agree.
    if (a.source == b.source)
        return true;
    return a.source->backend().id == b.source->backend().id && a.source->location() == b.source->location();
}

std::size_t PanelLocation::hash() const
{
    // Only what operator== compares may go in here. Mixing in the source pointer, for example,
    // would give equal locations with separate sources different hashes, and a hash table would
    // miss them.
    std::size_t seed = m_value.index();
    if (const auto* local = as_local()) {
        hash_mix(seed, hash_parts(path_text(local->path)));
    } else if (const auto* provider = as_provider()) {
        hash_mix(seed, std::hash<std::string> {}(provider->path.scheme));
        for (const auto& c : provider->path.components)
            hash_mix(seed, std::hash<std::string> {}(c));
    } else {
        const auto& archive = std::get<Archive>(m_value);
        hash_mix(seed, hash_parts(archive.member));
        hash_mix(seed, std::hash<std::string_view> {}(archive.source->backend().id));
        hash_mix(seed, archive.source->location().hash());
    }
    return seed;
}

SavedLocation to_saved(const PanelLocation& location)
{
    if (const auto* local = location.as_local())
        return SavedLocation { SavedLocation::Local { path_text(local->path) } };
    if (const auto* provider = location.as_provider())
        return SavedLocation { SavedLocation::Provider { provider->path.to_uri() } };
    const auto* archive = location.as_archive();
    // The recursion saves the whole chain of sources. Depth and opened index are not stored:
    // from_saved makes new sources, which count their depth again.
    return SavedLocation { SavedLocation::Archive { std::string(archive->source->backend().id),
                                     std::make_shared<const SavedLocation>(to_saved(archive->source->location())),
                                     archive->member } };
}

std::optional<PanelLocation> from_saved(const SavedLocation& saved, std::uint32_t depth, WantFile want_file)
{
    if (const auto* local = std::get_if<SavedLocation::Local>(&saved.value)) {
        struct stat st;
        if (::stat(local->path.c_str(), &st) != 0)
            return std::nullopt;
        // Only a local path at the top can be wanted as a folder. One reached through an archive
        // is the archive file itself and must be a regular file. stat follows links, so a link to
        // a folder passes as a folder.
        bool want_folder = depth == 0 && want_file == WantFile::No;
        if (want_folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
            return std::nullopt;
        return PanelLocation::local(local->path);
    }
    if (const auto* provider = std::get_if<SavedLocation::Provider>(&saved.value)) {
        auto parsed = ProviderPath::parse(provider->uri);
        // The result may hold an error or an empty optional, and both mean there is no location to
        // restore.
        if (!parsed || !*parsed)
            return std::nullopt;
        return PanelLocation::provider(std::move(**parsed));
    }
    const ArchiveBackend* backend = nullptr;
    const SavedLocation* source = nullptr;
    // Declared at this level because source may point to it until the recursive call below has
    // returned.
    SavedLocation legacy_source;
    std::string member;
    if (const auto* archive = std::get_if<SavedLocation::Archive>(&saved.value)) {
        backend = archive_backend_by_id(archive->format);
        source = archive->source.get();
        member = archive->member;
    } else if (const auto* zip = std::get_if<SavedLocation::LegacyZip>(&saved.value)) {
        backend = archive_backend_by_id("ostrel.zip");
        legacy_source = SavedLocation { SavedLocation::Local { zip->archive } };
        source = &legacy_source;
        member = zip->member;
    } else if (const auto* nested = std::get_if<SavedLocation::LegacyNestedZip>(&saved.value)) {
        backend = archive_backend_by_id("ostrel.zip");
        source = nested->source.get();
        member = nested->member;
    }
    // The outermost archive is at depth 0 and each source adds one, so the eighth archive, at 7,
    // passes and a ninth, at 8, is refused. This also bounds the recursion, whatever the saved
    // data holds.
    if (!backend || !source || depth > 7)
        return std::nullopt;
    auto restored = from_saved(*source, depth + 1, WantFile::Yes);
    if (!restored)
        return std::nullopt;
    return PanelLocation::archive(make_archive_source(std::move(*restored), *backend), std::move(member));
}

base::Result<void> validate_member_path(std::string_view member)
{
    if (member.empty() || member.front() == '/')
        return base::fail("Invalid archive member path");
    std::size_t pos = 0;
    // Running up to pos == size() also checks what follows a final slash: "a/" yields a and then
    // an empty piece, which is refused.
    while (pos <= member.size()) {
        std::size_t slash = member.find('/', pos);
        std::size_t end = slash == std::string_view::npos ? member.size() : slash;
        if (!is_valid_member_name(member.substr(pos, end - pos)))
            return base::fail("Invalid archive member path");
        pos = end + 1;
    }
    return {};
}

base::Result<PanelLocation> join_location(const PanelLocation& location, std::string_view relative)
{
    if (relative.empty())
        return location;
    // The path operator replaces the folder when relative is itself absolute, and it keeps ".." in
    // the text unresolved.
    if (const auto* local = location.as_local())
        return PanelLocation::local(local->path / std::filesystem::path(std::string(relative)));
    if (const auto* provider = location.as_provider())
        return PanelLocation::provider(TRY(provider->path.join_relative(relative)));
    std::vector<std::string_view> pieces;
    std::size_t pos = 0;
    while (pos <= relative.size()) {
        std::size_t slash = relative.find('/', pos);
        std::size_t end = slash == std::string_view::npos ? relative.size() : slash;
        std::string_view piece = relative.substr(pos, end - pos);
        // Leading, doubled and trailing slashes make no difference here, unlike in
        // validate_member_path.
        if (!piece.empty())
            pieces.push_back(piece);
        pos = end + 1;
    }
    const auto* archive = location.as_archive();
    std::vector<std::string> parts;
    for (auto part : split_path(archive->member).parts)
        parts.emplace_back(part);
    for (auto piece : pieces) {
        if (piece == ".")
            continue;
        // At the archive root ".." has no effect, so the result stays in the same archive: "../c"
        // on member a/b gives a/c, and on the root it gives c.
        if (piece == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        if (!is_valid_member_name(piece))
            return base::fail("Invalid archive member path");
        parts.emplace_back(piece);
    }
    std::string member;
    for (const auto& part : parts)
        member = join_member(member, part);
    return PanelLocation::archive(archive->source, std::move(member));
}

} // namespace app::panels
