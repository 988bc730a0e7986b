// Owning handles over the tree-sitter C core and the two calls every parse goes through:
// reading a rope chunk by chunk, and stopping a parse from its progress callback (a deadline
// or a shared cancel flag), so nothing here uses the core's deprecated timeout setters.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include <tree_sitter/api.h>

#include "text/rope.hpp"

namespace ui_components::highlighter::ts {

struct ParserDeleter {
    void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};
struct TreeDeleter {
    void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};
struct QueryDeleter {
    void operator()(TSQuery* query) const { ts_query_delete(query); }
};
struct CursorDeleter {
    void operator()(TSQueryCursor* cursor) const { ts_query_cursor_delete(cursor); }
};

using Parser = std::unique_ptr<TSParser, ParserDeleter>;
using Tree = std::unique_ptr<TSTree, TreeDeleter>;
using Query = std::unique_ptr<TSQuery, QueryDeleter>;
using Cursor = std::unique_ptr<TSQueryCursor, CursorDeleter>;

Parser new_parser();
inline Tree copy_tree(const Tree& tree) { return Tree(tree ? ts_tree_copy(tree.get()) : nullptr); }

// A counted reference to a grammar's language object.
class Language {
public:
    Language() = default;
    explicit Language(const TSLanguage* language) : m_language(language ? ts_language_copy(language) : nullptr) {}
    Language(const Language& other) : Language(other.m_language) {}
    Language(Language&& other) noexcept : m_language(std::exchange(other.m_language, nullptr)) {}
    Language& operator=(Language other) noexcept
    {
        std::swap(m_language, other.m_language);
        return *this;
    }
    ~Language()
    {
        if (m_language)
            ts_language_delete(m_language);
    }
    const TSLanguage* get() const { return m_language; }
    explicit operator bool() const { return m_language != nullptr; }

private:
    const TSLanguage* m_language { nullptr };
};

// A time limit in nanoseconds; all ones means none.
inline constexpr std::uint32_t no_budget = 0xFFFFFFFFu;

// When a running parse gives up: past a deadline, or once a shared flag is set.
struct StopWhen {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    const std::atomic<bool>* cancelled { nullptr };

    static StopWhen budget(std::uint32_t nanoseconds);
    bool now() const;
};

// Parses the rope with `old` as the previous tree (already edited by the caller); none when
// the parse was stopped or produced nothing. A stopped parse starts afresh next time, unless
// `resumable`: then the parser keeps where it stopped, and its next parse (of the same text
// and tree, which must stay as they are meanwhile) goes on from there.
Tree parse(TSParser* parser, const ::text::Rope& text, const TSTree* old, const StopWhen& stop, bool resumable = false);

inline TSPoint to_point(::text::Point point)
{
    return { static_cast<std::uint32_t>(point.row.value), static_cast<std::uint32_t>(point.column.value) };
}

} // namespace ui_components::highlighter::ts
