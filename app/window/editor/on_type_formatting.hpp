// On-type formatting: typing a character that the editor's server formats on (its
// "documentOnTypeFormattingProvider" triggers) asks it for edits around the caret; they go
// in only while the editor still holds the text they were made for.
#pragma once

#include "app/editor/documents.hpp"
#include "gui/context.hpp"

namespace app::window {

class Ostrel;

// Watches the editor of `document` (attached to a server) for typed trigger characters, while
// the language room keeps the subscription.
gui::Subscription watch_typed_triggers(Ostrel& ostrel, editor::EditorDocument& document, gui::Context<Ostrel>& cx);

} // namespace app::window
