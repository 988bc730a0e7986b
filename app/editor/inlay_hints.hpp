// A language server's inlay hints (parameter names, inferred types) turned into the code
// editor's inlays: document byte offsets and display texts. Hints that do not fit the text
// (a row past its end, a column past its row or inside a surrogate pair) and labels that are
// empty or hold control characters are skipped.
#pragma once

#include <vector>

#include "app/language/framing.hpp"
#include "base/result.hpp"
#include "text/rope.hpp"
#include "ui-base/input/display_map.hpp"

namespace app::editor {

// The hints of a reply in reply order; a null reply has none; anything but an array of hints
// is an error.
base::Result<std::vector<ui_base::input::display_map::Inlay>> convert_inlay_hints(const ::text::Rope& text,
                                                                                  const language::Json& reply);

} // namespace app::editor
