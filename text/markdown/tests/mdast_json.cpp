/*
 * Turns a syntax tree into JSON and finds the first place where two such trees differ. to_json
 * writes a node's type, the fields that type calls for, its position if it has one, and last its
 * children by calling itself. Tests pass the result, with the oracle's tree or that of another
 * parse, to first_difference, which walks both in step and returns the path of the first mismatch.
 * An absent key counts as different from a null one, so the shape has to match exactly and not
 * only the values.
 */
#include "text/markdown/tests/mdast_json.hpp"

namespace text::markdown::testing {

namespace {

nlohmann::ordered_json point(const Point& p)
{
    return { { "line", p.line }, { "column", p.column }, { "offset", p.offset } };
}

// An unset value is written as null instead of being left out, because first_difference reports a
// missing key; a set but empty string stays "" and differs from null.
nlohmann::ordered_json optional_string(const std::optional<std::string>& s)
{
    return s ? nlohmann::ordered_json(*s) : nlohmann::ordered_json(nullptr);
}

std::string_view reference_name(ReferenceType t)
{
    switch (t) {
    case ReferenceType::Shortcut: return "shortcut";
    case ReferenceType::Collapsed: return "collapsed";
    case ReferenceType::Full: return "full";
    }
    return "";
}

} // namespace

nlohmann::ordered_json to_json(const Node& node)
{
    nlohmann::ordered_json out;
    out["type"] = std::string(node_type_name(node.type));
    switch (node.type) {
    case NodeType::Heading:
        out["depth"] = node.depth;
        break;
    case NodeType::List:
        out["ordered"] = node.ordered;
        out["start"] = node.start ? nlohmann::ordered_json(*node.start) : nlohmann::ordered_json(nullptr);
        out["spread"] = node.spread;
        break;
    case NodeType::ListItem:
        out["spread"] = node.spread;
        out["checked"] = node.checked ? nlohmann::ordered_json(*node.checked) : nlohmann::ordered_json(nullptr);
        break;
    case NodeType::Text:
    case NodeType::InlineCode:
    case NodeType::InlineMath:
    case NodeType::Html:
    case NodeType::Yaml:
    case NodeType::Toml:
    case NodeType::MdxFlowExpression:
    case NodeType::MdxTextExpression:
    case NodeType::MdxjsEsm:
        out["value"] = node.value;
        break;
    case NodeType::Code:
        out["lang"] = optional_string(node.lang);
        out["meta"] = optional_string(node.meta);
        out["value"] = node.value;
        break;
    case NodeType::Math:
        out["meta"] = optional_string(node.meta);
        out["value"] = node.value;
        break;
    case NodeType::Definition:
        out["identifier"] = node.identifier;
        out["label"] = node.label;
        out["title"] = optional_string(node.title);
        out["url"] = node.url;
        break;
    case NodeType::Link:
        out["title"] = optional_string(node.title);
        out["url"] = node.url;
        break;
    case NodeType::Image:
        out["title"] = optional_string(node.title);
        out["url"] = node.url;
        out["alt"] = optional_string(node.alt);
        break;
    case NodeType::LinkReference:
        out["identifier"] = node.identifier;
        out["label"] = node.label;
        out["referenceType"] = std::string(reference_name(node.reference_type));
        break;
    case NodeType::ImageReference:
        out["alt"] = optional_string(node.alt);
        out["identifier"] = node.identifier;
        out["label"] = node.label;
        out["referenceType"] = std::string(reference_name(node.reference_type));
        break;
    case NodeType::FootnoteDefinition:
    case NodeType::FootnoteReference:
        out["identifier"] = node.identifier;
        out["label"] = node.label;
        break;
    case NodeType::Table: {
        nlohmann::ordered_json align = nlohmann::ordered_json::array();
        for (Align a : node.align) {
            switch (a) {
            case Align::None: align.push_back(nullptr); break;
            case Align::Left: align.push_back("left"); break;
            case Align::Center: align.push_back("center"); break;
            case Align::Right: align.push_back("right"); break;
            }
        }
        out["align"] = align;
        break;
    }
    case NodeType::MdxJsxFlowElement:
    case NodeType::MdxJsxTextElement: {
        out["name"] = optional_string(node.name);
        nlohmann::ordered_json attrs = nlohmann::ordered_json::array();
        for (const auto& a : node.attributes) {
            nlohmann::ordered_json j;
            j["type"] = a.expression ? "mdxJsxExpressionAttribute" : "mdxJsxAttribute";
            // An expression attribute keeps its text in a.name and has no name of its own in the
            // JSON, so that text is written as the value. For a plain attribute a null value means
            // that none was set.
            if (!a.expression)
                j["name"] = a.name;
            if (a.expression)
                j["value"] = a.name;
            else
                j["value"] = optional_string(a.value);
            attrs.push_back(j);
        }
        out["attributes"] = attrs;
        break;
    }
    // Types such as Paragraph, Break and ThematicBreak have no fields of their own. A new node
    // type also lands here, so fields it carries go unwritten until it gets a case above.
    default:
        break;
    }
    if (node.position)
        out["position"] = { { "start", point(node.position->start) }, { "end", point(node.position->end) } };
    // The types listed below get no children key at all, while the others write one even when it
    // is empty. A new type without children has to join the list, or first_difference reports the
    // key as only in ours.
    bool has_children = true;
    switch (node.type) {
    case NodeType::Text:
    case NodeType::InlineCode:
    case NodeType::InlineMath:
    case NodeType::Html:
    case NodeType::Yaml:
    case NodeType::Toml:
    case NodeType::Code:
    case NodeType::Math:
    case NodeType::Definition:
    case NodeType::Image:
    case NodeType::ImageReference:
    case NodeType::FootnoteReference:
    case NodeType::ThematicBreak:
    case NodeType::Break:
    case NodeType::MdxFlowExpression:
    case NodeType::MdxTextExpression:
    case NodeType::MdxjsEsm:
        has_children = false;
        break;
    default:
        break;
    }
    if (has_children) {
        nlohmann::ordered_json children = nlohmann::ordered_json::array();
        for (const Node& c : node.children)
            children.push_back(to_json(c));
        out["children"] = children;
    }
    return out;
}

std::string first_difference(const nlohmann::json& ours, const nlohmann::json& theirs, const std::string& path)
{
    // type() tells signed from unsigned integers, so a 2 built from a signed int does not match a
    // 2 parsed from text, which nlohmann reads as unsigned. The oracle test therefore dumps and
    // re-parses our tree before it compares.
    if (ours.type() != theirs.type())
        return path + ": ours " + ours.dump() + " theirs " + theirs.dump();
    if (ours.is_object()) {
        // nlohmann::json iterates keys in sorted order, so "children" comes before "position" and
        // "type": a mismatch deep in the tree is reported before one in its parent's position.
        for (auto it = theirs.begin(); it != theirs.end(); ++it) {
            std::string sub = path + "." + it.key();
            // Must come before the lookup below, since operator[] on a const object requires the
            // key to exist.
            if (!ours.contains(it.key()))
                return sub + ": missing in ours, theirs " + it.value().dump();
            std::string d = first_difference(ours[it.key()], it.value(), sub);
            if (!d.empty())
                return d;
        }
        for (auto it = ours.begin(); it != ours.end(); ++it)
            if (!theirs.contains(it.key()))
                return path + "." + it.key() + ": only in ours " + it.value().dump();
        return "";
    }
    if (ours.is_array()) {
        // The shared items are compared first, so an item lost in the middle shows as the first
        // node that no longer lines up; the lengths matter only when all of those match.
        for (size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i) {
            std::string label = path + "[" + std::to_string(i) + "]";
            // Adds the node type, giving paths such as
            // .children[0](paragraph).children[1](text).value.
            if (ours[i].is_object() && ours[i].contains("type"))
                label += "(" + ours[i]["type"].get<std::string>() + ")";
            std::string d = first_difference(ours[i], theirs[i], label);
            if (!d.empty())
                return d;
        }
        if (ours.size() != theirs.size())
            return path + ": " + std::to_string(ours.size()) + " items in ours, " + std::to_string(theirs.size()) +
                   " in theirs";
        return "";
    }
    if (ours != theirs)
        return path + ": ours " + ours.dump() + " theirs " + theirs.dump();
    return "";
}

} // namespace text::markdown::testing
