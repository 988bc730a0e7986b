// Oniguruma behind the tokenizer: a scanner is an ordered list of patterns searched together,
// answering the leftmost match (the first pattern wins a tie) from a start offset in a line.
// Offsets are UTF-8 byte offsets. Grammars are written for Oniguruma's Ruby syntax, so the
// patterns are compiled exactly as they stand.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace textmate {

// One capture group of a match; a group that took no part is empty at offset 0.
struct CaptureSpan {
    std::uint32_t start { 0 };
    std::uint32_t end { 0 };
    std::uint32_t length() const { return end - start; }
};

struct ScanMatch {
    std::size_t index { 0 }; // which pattern of the scanner
    std::vector<CaptureSpan> captures; // group 0 first
};

// The text a scanner searches, with an identity that lets every scanner reuse what it found
// from an earlier start offset in the same text.
struct ScanText {
    std::string_view text;
    std::uint64_t serial { 0 };
};

// The error text of a pattern Oniguruma refuses, none when it compiles.
std::optional<std::string> pattern_error(std::string_view pattern);

class Scanner {
public:
    explicit Scanner(const std::vector<std::string>& patterns);
    ~Scanner();
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    // The leftmost match at or after `start`. A pattern that does not compile never matches.
    std::optional<ScanMatch> find_next(const ScanText& text, std::uint32_t start);

private:
    struct Pattern;
    std::vector<std::unique_ptr<Pattern>> m_patterns;
};

// A fresh identity for a text handed to scanners.
std::uint64_t next_scan_serial();

} // namespace textmate
