#include "app/state/schema.hpp"

#include <algorithm>
#include <mutex>
#include <ranges>
#include <set>

#include <fmt/format.h>

namespace app::state {

namespace {

constexpr std::string_view schema_batch
    = "CREATE TABLE IF NOT EXISTS collections (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT UNIQUE NOT NULL, "
      "entries TEXT NOT NULL);\n"
      "CREATE TABLE IF NOT EXISTS panel_layouts (provider TEXT PRIMARY KEY, layout TEXT NOT NULL);\n"
      "CREATE TABLE IF NOT EXISTS git_fetch_prompt (id INTEGER PRIMARY KEY CHECK(id=1));\n"
      "CREATE TABLE IF NOT EXISTS extension_updates (id INTEGER PRIMARY KEY CHECK(id=1), cache TEXT NOT NULL);\n"
      "CREATE TABLE IF NOT EXISTS text_drafts (window INTEGER NOT NULL, document INTEGER NOT NULL, text TEXT NOT "
      "NULL, PRIMARY KEY(window,document));\n"
      "CREATE TABLE IF NOT EXISTS windows (id INTEGER PRIMARY KEY, session TEXT NOT NULL);\n"
      "CREATE TABLE IF NOT EXISTS cursors (\n"
      "    location TEXT PRIMARY KEY, position TEXT NOT NULL, recent INTEGER NOT NULL\n"
      ");\n"
      "CREATE INDEX IF NOT EXISTS cursors_recent ON cursors(recent);\n"
      "CREATE TABLE IF NOT EXISTS path_history (id INTEGER PRIMARY KEY CHECK(id=1), entries TEXT NOT NULL);\n"
      "CREATE TABLE IF NOT EXISTS window_ids (id INTEGER PRIMARY KEY CHECK(id=1), next INTEGER NOT NULL);\n"
      // The mementos of VS Code extensions: the extension hosts read and write the rows.
      "CREATE TABLE IF NOT EXISTS extension_state (extension TEXT NOT NULL, scope TEXT NOT NULL, key TEXT NOT NULL, "
      "value TEXT NOT NULL, PRIMARY KEY(extension, scope, key)) WITHOUT ROWID;\n";

// The columns of the tables that hold the windows and their unsaved text. A table of that
// name that lacks one (made by another program, or left by a damaged upgrade) would take
// every save and give nothing back at the next start; the other tables only fail their own
// statements. Columns a later version added are read past: every statement names its
// columns.
constexpr std::pair<std::string_view, std::string_view> table_columns[] = {
    { "text_drafts", "window,document,text" },
    { "windows", "id,session" },
    { "window_ids", "id,next" },
};

base::Result<void> check_table_columns(Database& db)
{
    for (const auto& [table, expected] : table_columns) {
        SqlValue params[] = { std::string(table) };
        auto columns = TRY(db.query_optional_text(
            "SELECT group_concat(name, ',') FROM (SELECT name FROM pragma_table_info(?1) ORDER BY cid)", params));
        std::string found = columns.value_or("");
        std::set<std::string_view, std::less<>> present;
        for (auto part : std::views::split(std::string_view(found), ','))
            present.emplace(part.begin(), part.end());
        bool complete = std::ranges::all_of(std::views::split(expected, ','), [&](auto part) {
            return present.contains(std::string_view(part.begin(), part.end()));
        });
        if (!complete)
            return base::fail(fmt::format("The state database has a foreign schema: table {} has the columns ({}), "
                                          "expected ({})",
                                          table, found, expected));
    }
    return {};
}

std::mutex identity_mutex;
std::optional<std::string> identity_text;

} // namespace

base::Result<Database> create_state_schema(Database db)
{
    auto result = db.execute_batch(schema_batch);
    if (result)
        result = check_table_columns(db);
    if (!result) {
        db.close();
        return base::fail(std::move(result).error());
    }
    return db;
}

base::Result<AppIdentity> establish_app_identity(Database& db)
{
    TRY(db.execute("CREATE TABLE IF NOT EXISTS app_identity (id INTEGER PRIMARY KEY CHECK(id=1), token TEXT NOT "
                   "NULL)"));
    auto inserted = TRY(db.execute("INSERT OR IGNORE INTO app_identity VALUES(1,lower(hex(randomblob(32))))"));
    auto statement = TRY(db.prepare("SELECT token,lower(hex(randomblob(16))) FROM app_identity WHERE id=1"));
    TRY(statement.bind({}));
    if (!TRY(statement.step()))
        return base::fail(std::string(no_rows_message));
    AppIdentity identity;
    identity.machine_id = TRY(statement.column_text(0));
    identity.session_id = TRY(statement.column_text(1));
    identity.is_new_app_install = inserted == 1;
    return identity;
}

std::string app_identity_json(const AppIdentity& identity)
{
    // Both ids are hexadecimal digits from SQLite, or a token somebody stored by
    // hand; escape anyway so the text is always one valid JSON object.
    auto quote = [](std::string_view s) {
        std::string out = "\"";
        for (char c : s) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += c;
            } else if (static_cast<unsigned char>(c) < 0x20) {
                out += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
            } else {
                out += c;
            }
        }
        return out + "\"";
    };
    return fmt::format("{{\"machineId\":{},\"sessionId\":{},\"isNewAppInstall\":{}}}", quote(identity.machine_id),
        quote(identity.session_id), identity.is_new_app_install ? "true" : "false");
}

void set_host_identity(std::string json)
{
    std::lock_guard lock(identity_mutex);
    if (!identity_text)
        identity_text = std::move(json);
}

std::optional<std::string> host_identity()
{
    std::lock_guard lock(identity_mutex);
    return identity_text;
}

} // namespace app::state
