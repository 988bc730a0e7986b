/*
 * Reads and writes the rows of saved collections and checks the names typed for them. A new name
 * goes through collection_name_from_input before insert_collection stores it, and forgetting
 * compares input trimmed by the same helper. Entries pass through as opaque text. Failures a user
 * can act on become fixed messages, while other database errors of the listing and the writes are
 * passed on unchanged.
 */
#include "app/state/collection_store.hpp"

#include "base/utf8.hpp"

namespace app::state {

namespace {

using base::utf8::is_control;

// White space as Unicode defines it, as the trim of a typed name sees it.
bool is_white_space(char32_t cp)
{
    return (cp >= 0x09 && cp <= 0x0d) || cp == 0x20 || cp == 0x85 || cp == 0xa0 || cp == 0x1680
        || (cp >= 0x2000 && cp <= 0x200a) || cp == 0x2028 || cp == 0x2029 || cp == 0x202f || cp == 0x205f
        || cp == 0x3000;
}

// Works on whole code points from both ends and returns a view into the argument. Bytes that do
// not decode stop the trim and stay in the result. For an "a" between a space and U+3000 (five
// bytes), the start moves to 1 and the end from 5 to 2, leaving "a".
std::string_view trim(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        auto decoded = base::utf8::decode(text, start);
        if (!decoded || !is_white_space(decoded->code_point))
            break;
        start += decoded->length;
    }
    std::size_t end = text.size();
    while (end > start) {
        std::size_t begin = end - 1;
        // Steps back over continuation bytes to the start of the last character, since decoding
        // must begin at a boundary.
        while (begin > start && !base::utf8::is_boundary(text, begin))
            --begin;
        auto decoded = base::utf8::decode(text, begin);
        if (!decoded || !is_white_space(decoded->code_point))
            break;
        end = begin;
    }
    return text.substr(start, end - start);
}

} // namespace

base::Result<std::vector<CollectionName>> list_collections(Database& db)
{
    auto statement = TRY(db.prepare("SELECT id,name FROM collections ORDER BY name COLLATE NOCASE,id"));
    TRY(statement.bind({}));
    std::vector<CollectionName> out;
    while (TRY(statement.step()))
        out.push_back(CollectionName { TRY(statement.column_int64(0)), TRY(statement.column_text(1)) });
    return out;
}

base::Result<StoredCollection> load_collection(Database& db, std::int64_t id)
{
    auto read = [&]() -> base::Result<StoredCollection> {
        SqlValue params[] = { id };
        auto statement = TRY(db.prepare("SELECT name,entries FROM collections WHERE id=?"));
        TRY(statement.bind(params));
        if (!TRY(statement.step()))
            return base::fail(std::string(no_rows_message));
        return StoredCollection { TRY(statement.column_text(0)), TRY(statement.column_text(1)) };
    };
    auto result = read();
    // The cause is dropped here on purpose of the single message, so a missing row and a failed
    // query look alike to the caller.
    if (!result)
        return base::fail("Could not open saved collection");
    return result;
}

base::Result<std::string> collection_name_from_input(std::string_view typed)
{
    std::string_view name = trim(typed);
    if (name.empty() || !base::utf8::is_valid(name))
        return base::fail("Enter a collection name");
    // Tabs and line breaks at the ends are already trimmed, so this rejects control characters
    // inside the name. The validity check above is what lets the decoded value be used without a
    // test.
    for (std::size_t offset = 0; offset < name.size();) {
        auto decoded = base::utf8::decode(name, offset);
        if (is_control(decoded->code_point))
            return base::fail("Enter a collection name");
        offset += decoded->length;
    }
    return std::string(name);
}

base::Result<std::int64_t> insert_collection(Database& db, const std::string& name, const std::string& entries)
{
    SqlValue params[] = { name, entries };
    auto inserted
        = TRY(db.execute("INSERT INTO collections(name,entries) VALUES (?,?) ON CONFLICT(name) DO NOTHING", params));
    // A taken name inserts no row and raises no SQL error, so the count is the sign of it. Without
    // this test the row id below would belong to an earlier insert.
    if (inserted != 1)
        return base::fail("A collection with that name already exists");
    return db.last_insert_rowid();
}

base::Result<void> update_collection(Database& db, std::int64_t id, const std::string& entries)
{
    SqlValue params[] = { entries, id };
    auto changed = TRY(db.execute("UPDATE collections SET entries=? WHERE id=?", params));
    // SQLite counts a matched row even when the new text equals the old, so zero means that the id
    // is gone.
    if (changed != 1)
        return base::fail("Collection no longer exists");
    return {};
}

base::Result<void> forget_collection(Database& db, std::int64_t id, std::string_view name, std::string_view typed)
{
    // Only the typed text is trimmed; the comparison is exact, including case.
    if (trim(typed) != name)
        return base::fail("Enter the collection name to confirm");
    SqlValue params[] = { id };
    TRY(db.execute("DELETE FROM collections WHERE id=?", params));
    return {};
}

std::string forget_collection_prompt_text(std::string_view name)
{
    return "Enter “" + std::string(name)
        + "” to remove the saved list. Open panels keep their references. Original files are unchanged.";
}

} // namespace app::state
