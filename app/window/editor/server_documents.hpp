// The language servers' documents of the editors, as the editor's features read them: the
// language room keeps them (one per editor that has a server) and fills the hook that hands
// them out, and the replies of their requests are awaited here.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "app/language/documents.hpp"
#include "gui/executor.hpp"

namespace app::window {

class Ostrel;

// The server document of each editor (by editor document id) that has one.
using ServerDocuments = std::map<std::uint64_t, std::shared_ptr<language::SyncedDocument>>;
const ServerDocuments& server_documents(const Ostrel& ostrel);

// Waits for a gate's answer without blocking the UI thread.
gui::Task<base::Result<language::Json>> await_gate(language::RequestGate gate);
// The same for a reply without a version gate: the value, the server's error or
// "Language server disconnected".
gui::Task<base::Result<language::Json>> await_reply(language::PendingReply reply);

} // namespace app::window
