// Projection span tables: for each document generated from a mixed source document (a
// component file with embedded script blocks), which byte ranges of the source were
// copied verbatim to which byte ranges of the generated text. Built and validated here;
// the language client maps positions through them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace app::language {

struct ByteRange {
    std::uint64_t start { 0 };
    std::uint64_t end { 0 }; // exclusive
    bool operator==(const ByteRange&) const = default;
};

struct Span {
    ByteRange source;
    ByteRange generated;
    bool operator==(const Span&) const = default;
};

// "Span { source: 0..3, generated: 10..13 }"
std::string debug_text(const Span& span);

struct GeneratedDocument {
    std::string id;
    std::string language;
    std::string text;
    std::vector<Span> spans; // sorted by generated start once checked
};

// The shared source text and its validated generated documents.
struct Projection {
    std::shared_ptr<const std::string> source;
    std::vector<GeneratedDocument> documents;
};

// Validates every document and merges adjacent spans; the first problem fails with
// "Expected unique document IDs and nonempty languages", "Invalid projection span {span}"
// or "Overlapping generated spans".
base::Result<Projection> check_generated_spans(std::shared_ptr<const std::string> source,
                                               std::vector<GeneratedDocument> documents);

// Ranges of `document` that `range` of the projection's own source text maps to; empty
// unless `text` is that very shared text and `range` is valid in it.
std::vector<ByteRange> map_to_generated(const Projection& projection, const GeneratedDocument& document,
                                        const std::shared_ptr<const std::string>& text, ByteRange range);

// Source ranges for a range of the generated text: each span that contains it whole.
std::vector<ByteRange> map_to_source(const GeneratedDocument& document, ByteRange range);

} // namespace app::language
