/*
 * Converts a reply one hint at a time, checking its shape, decoding its position and label, and
 * mapping the position to an offset in the rope. A malformed hint fails the whole reply, whereas a
 * well-formed one that cannot be shown is dropped and the rest are kept.
 */
#include "app/editor/inlay_hints.hpp"

#include "app/language/feature_records.hpp"
#include "app/language/records.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"
#include "text/rope_ext.hpp"

namespace app::editor {

namespace {

// An absent member or one that is not a boolean counts as no padding, so it does not fail the
// reply.
bool padded(const language::Json& hint, const char* member)
{
    auto found = hint.find(member);
    return found != hint.end() && found->is_boolean() && found->get<bool>();
}

} // namespace

base::Result<std::vector<ui_base::input::display_map::Inlay>> convert_inlay_hints(const ::text::Rope& text,
                                                                                  const language::Json& reply)
{
    std::vector<ui_base::input::display_map::Inlay> out;
    if (reply.is_null())
        return out;
    if (!reply.is_array())
        return base::fail("invalid type: expected a sequence of inlay hints");
    // Taken once, as the text does not change during the conversion. Rows count from zero, so the
    // last usable one is `rows - 1`.
    const std::uint64_t rows = ::text::RopeExt::lines_len(text).value;
    for (const auto& hint : reply) {
        if (!hint.is_object())
            return base::fail("invalid type: expected struct InlayHint");
        auto position = hint.find("position");
        auto label = hint.find("label");
        if (position == hint.end())
            return base::fail("missing field `position`");
        if (label == hint.end())
            return base::fail("missing field `label`");
        language::ProtocolPosition at;
        // TRY returns the decoding error from this function, discarding the inlays gathered so
        // far.
        TRY(language::decode(base::json::to_node(*position), at));
        std::string text_label = TRY(language::read_inlay_label(*label));
        // Tested before padding is added; otherwise an empty label with padding would become a
        // lone space and pass.
        if (at.line >= rows || text_label.empty() || base::utf8::has_control_character(text_label))
            continue;
        // The column counts UTF-16 units while the result is an offset into the rope. The exact
        // rule yields nothing for a position that does not fit, where a clamped one would put the
        // hint in the wrong place.
        auto offset = ::text::RopeExt::position_to_offset(text, { ::text::RowCount(at.line), ::text::Utf16Count(at.character) },
                                                          ::text::PositionRule::Exact);
        if (!offset)
            continue;
        if (padded(hint, "paddingLeft"))
            text_label.insert(0, " ");
        if (padded(hint, "paddingRight"))
            text_label += " ";
        out.push_back({ offset->value, std::move(text_label) });
    }
    return out;
}

} // namespace app::editor
