// Pieces of one job run on a few threads at once, the caller's among them.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <iterator>
#include <system_error>
#include <thread>
#include <vector>

namespace base {

// Calls `run(k)` once for every piece k below `count`, on at most `threads` threads counting
// the caller's. A free thread takes the next piece, so a thread the scheduler holds back on a
// busy machine delays only the piece it holds while the others take the rest; a thread that
// cannot be started leaves its share to them. `run` must not throw.
template <typename F>
void run_pieces_at_once(size_t count, unsigned threads, F&& run)
{
    std::atomic<size_t> next { 0 };
    auto work = [&] {
        for (size_t k = next.fetch_add(1, std::memory_order_relaxed); k < count;
             k = next.fetch_add(1, std::memory_order_relaxed))
            run(k);
    };
    std::vector<std::thread> helpers;
    size_t wanted = std::min<size_t>(std::max(threads, 1u), count);
    helpers.reserve(wanted ? wanted - 1 : 0);
    for (size_t i = 1; i < wanted; ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // no thread to be had: the others take its share
        }
    }
    work();
    for (auto& t : helpers)
        t.join();
}

// Calls `fill(k, items)` for every piece k below `count` as above, each with a list of its
// own, then appends the lists to `out` in piece order. An exception a piece throws is thrown
// again here, on the caller's thread, once all pieces have run.
template <typename T, typename F>
void join_pieces_at_once(size_t count, unsigned threads, std::vector<T>& out, F&& fill)
{
    struct Piece {
        std::vector<T> items;
        std::exception_ptr error;
    };
    std::vector<Piece> pieces(count);
    run_pieces_at_once(count, threads, [&](size_t k) {
        try {
            fill(k, pieces[k].items);
        } catch (...) {
            pieces[k].error = std::current_exception();
        }
    });
    size_t total = out.size();
    for (auto& piece : pieces) {
        if (piece.error)
            std::rethrow_exception(piece.error);
        total += piece.items.size();
    }
    out.reserve(total);
    for (auto& piece : pieces)
        out.insert(out.end(), std::make_move_iterator(piece.items.begin()), std::make_move_iterator(piece.items.end()));
}

} // namespace base
