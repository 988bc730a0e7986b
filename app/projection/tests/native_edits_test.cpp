/*
 * Checks how workspace edits and file operations from a language server are accepted or refused
 * against a snapshot of the open documents. The fixture writes one open, one closed and one
 * outside file, then takes the snapshot with only the work folder as workspace. The tests build
 * edits in both protocol forms, "changes" and "documentChanges", and compare the resulting items
 * or the exact error. File times matter throughout: a closed file counts as unchanged only if its
 * time is not later than the snapshot.
 */
#include "app/projection/native_edits.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/file_uri.hpp"
#include "base/sha256.hpp"
#include "base/testing/temp_dir.hpp"

namespace app::projection {
namespace {

namespace fs = std::filesystem;

// Gives the digest as a JSON array of 32 numbers. Reading each byte as unsigned char keeps the
// numbers between 0 and 255.
Json digest_of(std::string_view content)
{
    Json out = Json::array();
    for (unsigned char byte : base::sha256(content))
        out.push_back(byte);
    return out;
}

// One edit that replaces the first character of the first line, since the end of a range is
// exclusive.
Json text_edits(std::string text = "y")
{
    return Json::array({ { { "range", { { "start", { { "line", 0 }, { "character", 0 } } }, { "end", { { "line", 0 }, { "character", 1 } } } } },
                           { "newText", std::move(text) } } });
}

// Sets access and modification time alike. The assertion returns only from this helper, so a
// failure is recorded but the calling test goes on.
void set_mtime(const fs::path& path, WallTime time)
{
    struct timespec times[2] = { { time.seconds, time.nanoseconds }, { time.seconds, time.nanoseconds } };
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class NativeEdits : public ::testing::Test {
protected:
    void SetUp() override
    {
        open_path = dir.write("work/open.ts", "on disk");
        closed_path = dir.write("work/closed.ts", "closed text");
        outside_path = dir.write("elsewhere/secret.ts", "not yours");
        std::string open_uri_text = uri(open_path);
        // The editor text differs from the text on disk, so a digest shows which of the two was
        // used. Version 8 is the one later edits must name.
        OpenDocumentView views[] = { { open_uri_text, 8, "in the editor" } };
        fs::path folders[] = { dir / "work" };
        snapshot = snapshot_open_documents(views, folders);
        // Files were written before the snapshot; pin their times just below it.
        set_mtime(closed_path, { snapshot.taken_at.seconds - 1, 0 });
    }

    // Dereferences without a check, so the path must be one that converts to a file URI.
    static std::string uri(const fs::path& path) { return *base::path_to_file_uri(path); }

    Json document_changes(Json entries) { return { { "documentChanges", std::move(entries) } }; }
    // Without a version the identifier carries an explicit null, the protocol's way to say that
    // the file on disk is meant and not an open document.
    Json document_edit(const fs::path& path, std::optional<int> version, Json edits = text_edits())
    {
        Json identifier { { "uri", uri(path) } };
        identifier["version"] = version ? Json(*version) : Json(nullptr);
        return { { "textDocument", identifier }, { "edits", std::move(edits) } };
    }

    base::testing::TempDir dir;
    fs::path open_path;
    fs::path closed_path;
    fs::path outside_path;
    DocumentSnapshot snapshot;
};

TEST_F(NativeEdits, TextEditsBecomeItemsWithTheDigestOfWhatTheyWereMadeFor)
{
    // The open file is listed first and expected first, although closed.ts would sort before
    // open.ts, so the order of the entries has to survive.
    Json changes { { "changes", { { uri(open_path), text_edits() }, { uri(closed_path), text_edits("z") } } } };
    auto items = check_text_only_workspace_edit(snapshot, changes);
    ASSERT_TRUE(items) << items.error().message();
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[0], (Json { { "uri", uri(open_path) }, { "digest", digest_of("in the editor") }, { "edits", text_edits() } }));
    EXPECT_EQ((*items)[1]["digest"], digest_of("closed text"));

    auto versioned = check_text_only_workspace_edit(
        snapshot, document_changes(Json::array({ document_edit(open_path, 8), document_edit(closed_path, std::nullopt),
                                                 document_edit(closed_path, std::nullopt, Json::array()) })));
    ASSERT_TRUE(versioned) << versioned.error().message();
    EXPECT_EQ(versioned->size(), 2u); // the empty edit list adds nothing

    fs::path empty = dir.write("work/empty.ts", "");
    // Sets the time by hand because the file is written after the snapshot and would otherwise
    // count as changed.
    set_mtime(empty, snapshot.taken_at); // exactly at the snapshot: accepted
    auto empty_item = check_text_only_workspace_edit(snapshot, Json { { "changes", { { uri(empty), text_edits() } } } });
    ASSERT_TRUE(empty_item) << empty_item.error().message();
    EXPECT_EQ((*empty_item)[0]["digest"], digest_of(""));
}

TEST_F(NativeEdits, EditsThatCannotBeCheckedOrReachOutsideAreRefusedWhole)
{
    fs::path touched = dir.write("work/touched.ts", "x");
    set_mtime(touched, { snapshot.taken_at.seconds, snapshot.taken_at.nanoseconds + 1 });
    Json annotated_edits = text_edits();
    annotated_edits[0]["annotationId"] = "rename";
    // Creating a file is a resource operation, which has no "edits" and so is no text edit.
    Json resource = { { "kind", "create" }, { "uri", uri(dir / "work/new.ts") } };
    struct Case {
        const char* name;
        Json edit;
        std::string message;
    };
    // In the resource case a valid edit of the open file comes first, and still the whole result
    // is an error, not a list with the good part. Messages with paths use the canonical form, so
    // the paths in them have their links resolved.
    const Case cases[] = {
        { "an outdated version", document_changes(Json::array({ document_edit(open_path, 7) })),
          "Workspace edit refers to an outdated document" },
        { "a version of a file that is not open", document_changes(Json::array({ document_edit(closed_path, 3) })),
          "Workspace edit refers to an unknown document version" },
        { "a file changed after the snapshot", Json { { "changes", { { uri(touched), text_edits() } } } },
          fs::canonical(touched).string() + " changed during workspace edit" },
        { "both forms", Json { { "changes", Json::object() }, { "documentChanges", Json::array() } },
          "Expected a text-only workspace edit" },
        { "neither form", Json::object(), "Expected a text-only workspace edit" },
        { "a resource operation", document_changes(Json::array({ document_edit(open_path, 8), resource })),
          "Expected a text-only workspace edit" },
        { "an annotated edit", document_changes(Json::array({ document_edit(open_path, 8, annotated_edits) })),
          "Annotated edits require review" },
        { "a remote file", Json { { "changes", { { "sftp://host/a.ts", text_edits() } } } }, "Workspace edit requires local files" },
        { "a missing file", Json { { "changes", { { uri(dir / "work/missing.ts"), text_edits() } } } },
          "No such file or directory (os error 2)" },
        { "a file outside the workspace", Json { { "changes", { { uri(outside_path), text_edits() } } } },
          "Workspace edit outside the workspace folders refused: " + fs::canonical(outside_path).string() },
        { "a link out of the workspace", Json { { "changes", { { uri(dir / "work/link.ts"), text_edits() } } } },
          "Workspace edit outside the workspace folders refused: " + fs::canonical(outside_path).string() },
    };
    // The table above needs only the link's path, so the link may be made now, but it must exist
    // before the loop. The expected message names the file behind the link.
    fs::create_symlink(outside_path, dir / "work/link.ts");
    for (const auto& c : cases) {
        auto items = check_text_only_workspace_edit(snapshot, c.edit);
        ASSERT_FALSE(items) << c.name;
        EXPECT_EQ(items.error().message(), c.message) << c.name;
    }
}

TEST_F(NativeEdits, ResourceOperationsNeedALocalNonRootPathInTheWorkspace)
{
    fs::path folders[] = { dir / "work" };
    // new.ts does not exist, so the target of an operation need not be there yet.
    EXPECT_EQ(resource_operation_path(uri(dir / "work/new.ts"), folders).value(), dir / "work/new.ts");
    struct Case {
        std::string uri;
        std::string message;
    };
    // The last path starts with the work folder as text and leaves it through "..", so comparing
    // prefixes alone would let it pass. The message keeps the path as it was given.
    const Case cases[] = {
        { "file:///", "Cannot change a filesystem root" },
        { "untitled:Untitled-1", "File operations require local files" },
        { uri(dir / "elsewhere/new.ts"),
          "File operation outside the workspace folders refused: " + (dir / "elsewhere/new.ts").string() },
        { uri(dir / "work/../elsewhere/secret.ts"),
          "File operation outside the workspace folders refused: " + (dir / "work/../elsewhere/secret.ts").string() },
    };
    for (const auto& c : cases) {
        auto path = resource_operation_path(c.uri, folders);
        ASSERT_FALSE(path) << c.uri;
        EXPECT_EQ(path.error().message(), c.message);
    }
}

} // namespace
} // namespace app::projection
