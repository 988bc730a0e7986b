// Editors attached again when what chose their server changed: the workspace scope that
// serves them (a folder's settings, its trust, the root markers) or the server their
// language gets. Their next frame attaches them to the right server; servers left
// without editors stop.
#pragma once

#include "gui/context.hpp"

namespace app::window {

class Ostrel;

// Editors whose workspace scope is no longer the one their connection serves are detached
// (keeping their language); idle connections are pruned.
void reattach_changed_scopes(Ostrel& ostrel, gui::App& app);

// Editors whose file's resolved path changed trust (a trusted folder swapped for a link to
// another one) leave the connection that served them under the old trust, and are attached
// again under the new one by their next frame; the extension hosts' view of them follows. A
// trusted connection whose folder no longer leads into a trusted folder ends, without a
// notice. True when something changed.
bool reattach_changed_trust(Ostrel& ostrel, gui::App& app);

// Editors whose path now names another language (a file renamed to another extension) go
// back to detecting their language; editors whose file was renamed, or whose language would
// now get another server (or none), are attached again. The connections they leave stop
// unless another open editor still chooses that server.
void reattach_changed_languages(Ostrel& ostrel, gui::App& app);

} // namespace app::window
