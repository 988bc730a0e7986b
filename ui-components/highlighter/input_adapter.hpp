// The syntax input adapter: the code editor's state talks to the tree-sitter highlighter only
// through it. Texts up to 256 KiB re-parse on the UI thread under a 2 ms budget; larger texts
// and parses that run out of time finish as a background task whose result is installed only
// while the text is still the same, after which the editor gets fresh fold candidates.
#pragma once

#include <memory>

#include "ui-base/input/syntax_adapter.hpp"
#include "ui-components/highlighter/highlighter.hpp"

namespace ui_components::highlighter {

struct AdapterLimits {
    static constexpr std::uint64_t sync_bytes = 262144;
    static constexpr std::uint32_t sync_budget_ns = 2'000'000;
    // A node spanning fewer rows gives no fold candidate.
    static constexpr std::uint32_t min_fold_rows = 2;
};

// Fold candidates of the named nodes intersecting [start, end): outermost first per start row.
std::vector<ui_base::input::syntax::FoldCandidate> fold_candidates(
    const TSTree* tree, std::uint32_t start, std::uint32_t end);

// The factory the Input component installs: none without a grammar.
std::shared_ptr<const ui_base::input::syntax::AdapterFactory> syntax_adapter_factory();

std::unique_ptr<ui_base::input::syntax::SyntaxInputAdapter> make_syntax_adapter(std::string_view language);

// Background parses an adapter started and installed, for tests.
struct AdapterCounters {
    std::uint64_t started { 0 };
    std::uint64_t installed { 0 };
    std::uint64_t discarded { 0 };
};
AdapterCounters adapter_counters(const ui_base::input::syntax::SyntaxInputAdapter& adapter);

} // namespace ui_components::highlighter
