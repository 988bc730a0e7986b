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
    static void edit(std::vector<InjectionLayer>& layers, const TSInputEdit& edit);
    static void clear(std::vector<InjectionLayer>& layers) { layers.clear(); }
};

} // namespace ui_components::highlighter
