// Injection layers: the parses of languages embedded in a host text (code blocks and front
// matter in Markdown, inline Markdown in its blocks, tagged templates, macro token trees), each
// restricted to its byte ranges and highlighted with the embedded language's highlights query.
// Rebuilt after every finished main parse, reusing the previous pass's layers as old trees.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui-components/highlighter/query.hpp"
#include "ui-components/highlighter/tree_sitter.hpp"

namespace ui_components::highlighter {

// An embedded language's compiled highlights query, shared by all its layers.
struct InjectionConfig {
    std::string language;
    CompiledQuery query;
};

struct InjectionLayer {
    std::vector<TSRange> ranges;
    std::string language;
    std::shared_ptr<const InjectionConfig> config;
    ts::Tree tree;
    std::uint32_t start { 0 };
    std::uint32_t end { 0 };
    bool combined { false };

    InjectionLayer copy() const;
};

struct InjectionContext {
    SharedQuery query;
    std::optional<std::uint32_t> content_capture;
    std::optional<std::uint32_t> language_capture;
    std::vector<InjectionLayer> previous;
};

// One match of the injection query as a pass builds layers from it, with the extent of the
// pattern's root node (its "_root" capture). Kept from pass to pass: after a small edit only
// the matches whose root meets the changed stretch are looked for again.
struct InjectionMatch {
    std::uint32_t pattern { 0 };
    std::shared_ptr<const InjectionConfig> config;
    bool combined { false };
    std::vector<TSRange> ranges; // accepted and sorted
    std::uint32_t root_start { 0 };
    std::uint32_t root_end { 0 };
};

struct InjectionMatches {
    std::vector<InjectionMatch> list;
    std::uint64_t generation { 0 }; // of the registry the languages were resolved in
    bool valid { false };           // false: the next pass looks at the whole tree
};

// The bytes [start, end) that edits since a pass touched, in the coordinates of the text after
// them.
struct EditedSpan {
    std::uint32_t start { 0 };
    std::uint32_t end { 0 };

    // Moves the span through a later edit and adds the edit's new bytes.
    static void add(std::optional<EditedSpan>& span, const TSInputEdit& edit);
};

struct InjectionLimits {
    static constexpr std::size_t separate_layers = 512;
    static constexpr std::size_t ranges = 4096;
    static constexpr std::uint64_t bytes = 524288;
    static constexpr std::size_t language_name_bytes = 64;
};

struct InjectionLayers {
    // The new layers over `tree`, sorted by start byte; `budget` (nanoseconds) limits each
    // layer's parse.
    static std::vector<InjectionLayer> compute(InjectionContext context, const TSTree* tree, const ::text::Rope& text,
        std::optional<std::uint32_t> budget);
    // With `matches`: also the matches the layers were built from, valid when every pattern of
    // the query captures its root as "_root".
    static std::vector<InjectionLayer> compute(InjectionContext context, const TSTree* tree, const ::text::Rope& text,
        std::optional<std::uint32_t> budget, InjectionMatches& matches);
    // The same layers as `compute`, after a parse whose changes all lie in [start, end) of
    // `tree`: the kept matches outside it, the query run only over it. None when the matches are
    // not valid or the order of the matches could change the result (a limit in reach, two
    // separate layers starting together); then `compute` must run.
    static std::optional<std::vector<InjectionLayer>> compute_near(const InjectionContext& context, const TSTree* tree,
        const ::text::Rope& text, std::optional<std::uint32_t> budget, InjectionMatches& matches, std::uint32_t start,
        std::uint32_t end);
    // The pass after a parse of `tree` from `edited_old` (the previous tree with the edits since
    // the matches were made, which all lie in `edited`): near the changes when it can be, else
    // the whole pass.
    static std::vector<InjectionLayer> after_parse(InjectionContext context, const TSTree* edited_old, const TSTree* tree,
        const ::text::Rope& text, std::optional<std::uint32_t> budget, InjectionMatches& matches,
        std::optional<EditedSpan> edited);
    static void edit(std::vector<InjectionLayer>& layers, const TSInputEdit& edit);
    static void edit(InjectionMatches& matches, const TSInputEdit& edit);
    // Passes that looked only around a change, whole walks cut into pieces, and whole passes
    // that looked only at the nodes the patterns start at, for tests.
    static std::uint64_t near_passes();
    static std::uint64_t spread_walks();
    static std::uint64_t start_node_walks();
    static void clear(std::vector<InjectionLayer>& layers) { layers.clear(); }
};

} // namespace ui_components::highlighter
