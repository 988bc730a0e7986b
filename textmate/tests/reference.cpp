/*
 * Runs the reference tokenizer as a Node.js process and holds its JSON output against our own
 * result for the same file. Both comparisons get the reference output first, split the file into
 * lines, check that the line counts agree, then tokenize line by line, handing each line's end
 * state to the next. One compares whole tokens with their scopes, the other the style of each
 * byte. Setup errors come back through the same string as differences, so an empty string means
 * that everything ran and agreed.
 */
#include "textmate/tests/reference.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cctype>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "base/testing/process.hpp"
#include "textmate/theme.hpp"

namespace textmate::testing {

namespace {

// Turns a row of start, end and scope names into text, such as "[0, 3) source.ts keyword.mine".
// Rows from both sides go through here, so comparing the texts compares offsets and scopes at
// once.
std::string describe(const base::json::Value& token)
{
    std::string out = fmt::format("[{}, {})", token[0].get<int>(), token[1].get<int>());
    for (std::size_t i = 2; i < token.size(); ++i)
        out += " " + token[i].get<std::string>();
    return out;
}

// Takes the arguments by value because the excluded grammar names are appended after the caller's
// own, including after a "--theme=" option.
base::Result<base::json::Value> run_reference(std::vector<std::string> args)
{
    for (const char* name : excluded_grammars)
        args.emplace_back(name);
    base::testing::ProcessOptions options;
    options.timeout = std::chrono::seconds(120);
    auto run = base::testing::run_process(OSTREL_TEXTMATE_NODE, args, options);
    // Keeps only the last 600 bytes of a long error output.
    if (run.exit_code != 0)
        return base::fail("the reference tokenizer failed: " + run.err.substr(run.err.size() > 600 ? run.err.size() - 600 : 0));
    // With exceptions turned off, bad JSON gives a discarded value, which is tested next.
    auto expected = base::json::Value::parse(run.out, nullptr, false);
    if (expected.is_discarded())
        return base::fail("the reference tokenizer printed no JSON");
    return expected;
}

// Splits at line feeds and drops one carriage return before each. "a\r\n\nb\n" gives "a", "" and
// "b": a final line feed adds no empty line, and empty text gives no lines. The count has to agree
// with the reference's way of splitting.
std::vector<std::string> file_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    return lines;
}

std::string upper(std::string text)
{
    // The cast matters because toupper is undefined for negative char values other than EOF.
    for (auto& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::string compare_theme_with_reference(const std::shared_ptr<Registry>& registry, const std::filesystem::path& grammars,
    const std::string& scope, const std::filesystem::path& file, const std::filesystem::path& theme_file)
{
    auto expected = run_reference({ OSTREL_TEXTMATE_REFERENCE, OSTREL_NODE_MODULES, grammars.string(), scope, file.string(),
        "--theme=" + theme_file.string() });
    if (!expected)
        return expected.error().message();
    // The rules go to our theme last first, as the colour theme conversion hands them over.
    auto theme_text = base::read_file(theme_file);
    if (!theme_text)
        return theme_text.error().message();
    auto document = base::json::Value::parse(*theme_text);
    base::json::Value rules = base::json::Value::array();
    const auto& list = document.contains("tokenColors") ? document["tokenColors"] : document["settings"];
    // Theme::load lets the earlier of two equally specific rules win, so the reversal makes the
    // later rule of the theme file win.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        rules.push_back(*it);
    auto theme = Theme::load(base::json::Value { { "tokenColors", rules } }.dump());
    if (!theme)
        return theme.error().message();
    const ThemeStyle& defaults = (*theme)->defaults();
    auto grammar = registry->grammar(scope);
    if (!grammar)
        return "no grammar for " + scope;
    auto read = base::read_file(file);
    if (!read)
        return read.error().message();
    auto lines = file_lines(*read);
    // Equal counts also keep the index into `expected` in range in the loop below.
    if (lines.size() != expected->size())
        return fmt::format("{} lines, the reference read {}", lines.size(), expected->size());
    StateStack state = grammar->initial_state();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The line feed is put back for the tokenizer, so a token may end one past lines[i]. The
        // last argument is true for the first line only, which is where \A may match.
        auto result = grammar->tokenize_line(lines[i] + "\n", state, i == 0);
        state = result.state;
        // One text per byte of the line without its line feed; the loops that fill them stop at
        // that size.
        std::vector<std::string> ours(lines[i].size()), theirs(lines[i].size());
        for (const auto& token : result.tokens) {
            auto style = (*theme)->style(grammar->scope_names(token.scopes));
            // Each attribute falls back from the matched rule to the theme's defaults, then to
            // black on white with no font style. Colours are put in upper case because the
            // comparison below is case-sensitive and takes the reference's text as printed.
            std::string shown = fmt::format("{} {} {}", upper(style.foreground.value_or(defaults.foreground.value_or("#000000"))),
                upper(style.background.value_or(defaults.background.value_or("#ffffff"))),
                style.font_style.value_or(defaults.font_style.value_or(0)));
            // The scopes follow the style only to make the failure message useful.
            for (auto b = token.start; b < token.end && b < ours.size(); ++b)
                ours[b] = shown + " " + fmt::format("{}", fmt::join(grammar->scope_names(token.scopes), " "));
        }
        // A reference run holds start, end, foreground, background and font style, in that order.
        for (const auto& run : (*expected)[i])
            for (auto b = run[0].get<std::size_t>(); b < run[1].get<std::size_t>() && b < theirs.size(); ++b)
                theirs[b] = fmt::format("{} {} {}", run[2].get<std::string>(), run[3].get<std::string>(), run[4].get<int>());
        // Only the style part has to agree. The added space ends the font number, so a reference
        // value of 1 does not pass for our 12. A byte that either side left uncovered counts as a
        // difference.
        for (std::size_t b = 0; b < ours.size(); ++b)
            if (!ours[b].starts_with(theirs[b] + " "))
                return fmt::format("{} with {} line {} byte {}: {}\n  ours:      {}\n  reference: {}", file.filename().string(),
                    theme_file.filename().string(), i + 1, b, lines[i], ours[b], theirs[b]);
    }
    return {};
}

std::string compare_with_reference(const std::shared_ptr<Registry>& registry, const std::filesystem::path& grammars,
    const std::string& scope, const std::filesystem::path& file)
{
    auto run = run_reference({ OSTREL_TEXTMATE_REFERENCE, OSTREL_NODE_MODULES, grammars.string(), scope, file.string() });
    if (!run)
        return run.error().message();
    const base::json::Value& expected = *run;

    auto grammar = registry->grammar(scope);
    if (!grammar)
        return "no grammar for " + scope;
    auto read = base::read_file(file);
    if (!read)
        return read.error().message();
    auto lines = file_lines(*read);
    if (lines.size() != expected.size())
        return fmt::format("{} lines, the reference read {}", lines.size(), expected.size());
    StateStack state = grammar->initial_state();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto result = grammar->tokenize_line(lines[i] + "\n", state, i == 0);
        state = result.state;
        base::json::Value ours = base::json::Value::array();
        // Builds rows in the reference's layout, start and end followed by the scope names from
        // outermost to innermost, so that describe can read both.
        for (const auto& token : result.tokens) {
            base::json::Value row = base::json::Value::array({ token.start, token.end });
            for (auto name : grammar->scope_names(token.scopes))
                row.push_back(std::string(name));
            ours.push_back(std::move(row));
        }
        const auto& theirs = expected[i];
        // Going to the longer count reports extra tokens on either side. With 3 of ours against 4,
        // the fourth is shown as "(none)" against the reference's token.
        std::size_t n = std::max(ours.size(), theirs.size());
        for (std::size_t t = 0; t < n; ++t) {
            std::string a = t < ours.size() ? describe(ours[t]) : "(none)";
            std::string b = t < theirs.size() ? describe(theirs[t]) : "(none)";
            if (a != b)
                return fmt::format("{} line {}: {}\n  ours:      {}\n  reference: {}", file.filename().string(), i + 1,
                    lines[i], a, b);
        }
    }
    return {};
}

} // namespace textmate::testing
