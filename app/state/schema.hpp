// The state database's schema and the application identity kept in it. Used by the
// profile state opening and by the profile workspace start-up.
#pragma once

#include <optional>
#include <string>

#include "app/state/sqlite.hpp"

namespace app::state {

// Creates the tables and the index when missing; existing ones stay as they are
// (nothing is ever altered), and must have our columns, else the schema is foreign and
// an error. On failure the connection is closed.
base::Result<Database> create_state_schema(Database db);

// The identity handed to the extension hosts.
struct AppIdentity {
    std::string machine_id;
    std::string session_id;
    bool is_new_app_install { false };
};

// Creates the identity table when missing, inserts the installation token when there
// is none and reads it back with a fresh session id.
base::Result<AppIdentity> establish_app_identity(Database& db);

// Compact JSON {"machineId","sessionId","isNewAppInstall"}.
std::string app_identity_json(const AppIdentity& identity);

// The process-wide identity text: the first value set stays.
void set_host_identity(std::string json);
std::optional<std::string> host_identity();

} // namespace app::state
