/*
 * Runs tree-sitter parses over a rope without first joining it into one buffer. The parser pulls
 * text through one callback and polls the stop condition through another. Both receive pointers to
 * objects that must live until the parse call returns.
 */
#include "ui-components/highlighter/tree_sitter.hpp"

namespace ui_components::highlighter::ts {

Parser new_parser() { return Parser(ts_parser_new()); }

StopWhen StopWhen::budget(std::uint32_t nanoseconds)
{
    StopWhen stop;
    // The all-ones value leaves the deadline empty, so such a parse ends early only through the
    // cancel flag.
    if (nanoseconds != no_budget)
        stop.deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(nanoseconds);
    return stop;
}

bool StopWhen::now() const
{
    // Relaxed order is enough because the flag publishes no other data.
    if (cancelled && cancelled->load(std::memory_order_relaxed))
        return true;
    return deadline && std::chrono::steady_clock::now() > *deadline;
}

namespace {

struct ReadState {
    const ::text::Rope* text;
};

const char* read_rope(void* payload, std::uint32_t byte_index, TSPoint, std::uint32_t* bytes_read)
{
    const auto& rope = *static_cast<ReadState*>(payload)->text;
    // Zero bytes read signals the end of the input to tree-sitter.
    if (byte_index >= rope.len().value) {
        *bytes_read = 0;
        return "";
    }
    ::text::Chunk chunk = rope.chunk_at(::text::ByteCount(byte_index), ::text::ChunkSide::After);
    // The requested byte may lie inside a chunk: for byte 130 in a chunk starting at 100, the
    // first 30 bytes are skipped.
    std::size_t skip = byte_index - chunk.start.value;
    *bytes_read = static_cast<std::uint32_t>(chunk.text.size() - skip);
    return chunk.text.data() + skip;
}

bool should_stop(TSParseState* state) { return static_cast<const StopWhen*>(state->payload)->now(); }

} // namespace

Tree parse(TSParser* parser, const ::text::Rope& text, const TSTree* old, const StopWhen& stop, bool resumable)
{
    ReadState read { &text };
    TSInput input { &read, read_rope, TSInputEncodingUTF8, nullptr };
    TSParseOptions options { const_cast<StopWhen*>(&stop), should_stop };
    Tree tree(ts_parser_parse_with_options(parser, old, input, options));
    // A stopped parse keeps its partial state in the parser.
    if (!tree && !resumable)
        ts_parser_reset(parser);
    return tree;
}

} // namespace ui_components::highlighter::ts
