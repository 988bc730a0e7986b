#include "textmate/tests/reference.hpp"

#include <fmt/format.h>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "base/testing/process.hpp"

namespace textmate::testing {

namespace {

std::string describe(const base::json::Value& token)
{
    std::string out = fmt::format("[{}, {})", token[0].get<int>(), token[1].get<int>());
    for (std::size_t i = 2; i < token.size(); ++i)
        out += " " + token[i].get<std::string>();
    return out;
}

} // namespace

std::string compare_with_reference(const std::shared_ptr<Registry>& registry, const std::filesystem::path& grammars,
    const std::string& scope, const std::filesystem::path& file)
{
    std::vector<std::string> args { OSTREL_TEXTMATE_REFERENCE, OSTREL_NODE_MODULES, grammars.string(), scope, file.string() };
    for (const char* name : excluded_grammars)
        args.emplace_back(name);
    base::testing::ProcessOptions options;
    options.timeout = std::chrono::seconds(120);
    auto run = base::testing::run_process(OSTREL_TEXTMATE_NODE, args, options);
    if (run.exit_code != 0)
        return "the reference tokenizer failed: " + run.err.substr(run.err.size() > 600 ? run.err.size() - 600 : 0);
    auto expected = base::json::Value::parse(run.out, nullptr, false);
    if (expected.is_discarded())
        return "the reference tokenizer printed no JSON";

    auto grammar = registry->grammar(scope);
    if (!grammar)
        return "no grammar for " + scope;
    auto read = base::read_file(file);
    if (!read)
        return read.error().message();
    std::string text = *read;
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
    if (lines.size() != expected.size())
        return fmt::format("{} lines, the reference read {}", lines.size(), expected.size());
    StateStack state = grammar->initial_state();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto result = grammar->tokenize_line(lines[i] + "\n", state, i == 0);
        state = result.state;
        base::json::Value ours = base::json::Value::array();
        for (const auto& token : result.tokens) {
            base::json::Value row = base::json::Value::array({ token.start, token.end });
            for (auto name : grammar->scope_names(token.scopes))
                row.push_back(std::string(name));
            ours.push_back(std::move(row));
        }
        const auto& theirs = expected[i];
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
