/*
 * Flattens the three shapes of hover contents (one marked string, a list of them, a markup record)
 * into a single text, then decides whether there is something to show and whether it is one lone
 * code block.
 */
#include "app/language/hover_content.hpp"

#include "text/markdown/parser.hpp"
#include "text/segmentation.hpp"

namespace app::language {

std::string marked_string_to_markdown(const MarkedString& marked)
{
    if (const auto* plain = std::get_if<std::string>(&marked))
        return *plain;
    const auto& code = std::get<LanguageString>(marked);
    std::string fence = "~~~";
    // A value holding "~~~~" rules out fences of three and four, so it gets one of five.
    while (code.value.find(fence) != std::string::npos)
        fence += '~';
    return fence + code.language + "\n" + code.value + "\n" + fence;
}

namespace {

bool is_code_only(const std::string& markdown)
{
    auto root = text::markdown::parse(markdown);
    return root && root->children.size() == 1 && root->children.front().type == text::markdown::NodeType::Code;
}

} // namespace

std::optional<HoverText> hover_text_of(const HoverContents& contents)
{
    HoverText out;
    if (const auto* one = std::get_if<MarkedString>(&contents)) {
        out.text = marked_string_to_markdown(*one);
        out.is_markdown = true;
    } else if (const auto* many = std::get_if<std::vector<MarkedString>>(&contents)) {
        for (std::size_t i = 0; i < many->size(); ++i) {
            if (i > 0)
                out.text += "\n\n";
            out.text += marked_string_to_markdown((*many)[i]);
        }
        out.is_markdown = true;
    } else {
        const auto& markup = std::get<MarkupContent>(contents);
        out.text = markup.value;
        out.is_markdown = markup.kind == MarkupKind::Markdown;
    }
    // Trimming is only the test: the text returned keeps its outer white space.
    if (text::trim_white_space(out.text).empty())
        return std::nullopt;
    // Plain text is not parsed, so it is not code_only even when it looks like a fenced block.
    out.code_only = out.is_markdown && is_code_only(out.text);
    return out;
}

} // namespace app::language
