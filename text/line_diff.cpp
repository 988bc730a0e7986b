/*
 * Splits texts into lines and compares two line lists. diff_lines gives equal lines equal
 * integers, lets compare mark the lines that differ, then walks both lists together and turns the
 * runs of marks into operations. compare trims what both ends share and cuts the rest in two at
 * the snake middle_snake finds, until one side is empty or the deadline has passed. All recursion
 * levels share one LineMarks.
 */
#include "text/line_diff.hpp"

#include <string>
#include <unordered_map>

namespace text {

namespace {

using Clock = std::chrono::steady_clock;

// The diff marks lines instead of building an edit script: `removed` for old lines, `added`
// for new ones; every unmarked pair in order is equal.
struct LineMarks {
    const std::vector<int>& a;
    const std::vector<int>& b;
    std::vector<bool> removed;
    std::vector<bool> added;
    Clock::time_point deadline;
    // The furthest x reached on each diagonal k, kept at index offset + k. Each middle_snake call
    // refills both, so nothing may rely on them across the recursion.
    std::vector<long> forward;
    std::vector<long> backward;
};

// A run of equal lines from (x0, y0) to (x1, y1), x in the old list and y in the new; it can be
// empty.
struct Snake {
    long x0, y0, x1, y1;
};

void mark_all(LineMarks& m, long a_lo, long a_hi, long b_lo, long b_hi)
{
    for (long i = a_lo; i < a_hi; ++i)
        m.removed[i] = true;
    for (long j = b_lo; j < b_hi; ++j)
        m.added[j] = true;
}

// The middle snake of the sub-problem, or false when the deadline passed first.
bool middle_snake(LineMarks& m, long a_lo, long a_hi, long b_lo, long b_hi, Snake& out)
{
    const long n = a_hi - a_lo;
    const long k_count = b_hi - b_lo;
    const long delta = n - k_count;
    const bool odd = (delta & 1) != 0;
    // The two searches meet after at most half of the worst case, rounded up: 3 old and 4 new
    // lines give (3 + 4 + 1) / 2 = 4.
    const long max_d = (n + k_count + 1) / 2;
    const long offset = max_d + 1;
    m.forward.assign(2 * offset + 1, 0);
    m.backward.assign(2 * offset + 1, 0);
    auto& vf = m.forward;
    auto& vb = m.backward;
    for (long d = 0; d <= max_d; ++d) {
        // The clock is read at d = 15, 31, 47 and so on, to keep its cost out of the inner loops.
        if ((d & 15) == 15 && Clock::now() >= m.deadline)
            return false;
        for (long k = -d; k <= d; k += 2) {
            long x = (k == -d || (k != d && vf[offset + k - 1] < vf[offset + k + 1])) ? vf[offset + k + 1] : vf[offset + k - 1] + 1;
            long y = x - k;
            const long x0 = x, y0 = y;
            while (x < n && y < k_count && m.a[a_lo + x] == m.b[b_lo + y]) {
                ++x;
                ++y;
            }
            vf[offset + k] = x;
            const long c = delta - k; // the same diagonal seen from the end
            // With an odd delta the paths meet in a forward step, so this tests against the
            // backward round d - 1; hence the narrower range of c.
            if (odd && c >= -(d - 1) && c <= d - 1 && vf[offset + k] + vb[offset + c] >= n) {
                out = { a_lo + x0, b_lo + y0, a_lo + x, b_lo + y };
                return true;
            }
        }
        for (long k = -d; k <= d; k += 2) {
            long x = (k == -d || (k != d && vb[offset + k - 1] < vb[offset + k + 1])) ? vb[offset + k + 1] : vb[offset + k - 1] + 1;
            long y = x - k;
            const long x0 = x, y0 = y;
            while (x < n && y < k_count && m.a[a_hi - x - 1] == m.b[b_hi - y - 1]) {
                ++x;
                ++y;
            }
            vb[offset + k] = x;
            const long c = delta - k;
            if (!odd && c >= -d && c <= d && vb[offset + k] + vf[offset + c] >= n) {
                // Backward x and y count from the end, so they are turned round and the snake's
                // ends swapped.
                out = { a_hi - x, b_hi - y, a_hi - x0, b_hi - y0 };
                return true;
            }
        }
    }
    return false;
}

void compare(LineMarks& m, long a_lo, long a_hi, long b_lo, long b_hi)
{
    while (a_lo < a_hi && b_lo < b_hi && m.a[a_lo] == m.b[b_lo]) {
        ++a_lo;
        ++b_lo;
    }
    while (a_lo < a_hi && b_lo < b_hi && m.a[a_hi - 1] == m.b[b_hi - 1]) {
        --a_hi;
        --b_hi;
    }
    if (a_lo == a_hi || b_lo == b_hi) {
        mark_all(m, a_lo, a_hi, b_lo, b_hi);
        return;
    }
    Snake snake {};
    // Without a snake the whole remainder is marked on both sides, which later reads as one
    // replacement.
    if (Clock::now() >= m.deadline || !middle_snake(m, a_lo, a_hi, b_lo, b_hi, snake)) {
        mark_all(m, a_lo, a_hi, b_lo, b_hi);
        return;
    }
    compare(m, a_lo, snake.x0, b_lo, snake.y0);
    compare(m, snake.x1, a_hi, snake.y1, b_hi);
}

} // namespace

std::vector<std::string_view> split_diff_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') {
            // The views point into `text`, which must outlive them. A "\r" before the "\n" stays
            // in the line.
            lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    lines.push_back(text.substr(start));
    return lines;
}

std::vector<LineDiffOp> diff_lines(const std::vector<std::string_view>& old_lines, const std::vector<std::string_view>& new_lines,
                                   std::chrono::steady_clock::time_point deadline)
{
    // Interned lines make every comparison of the search one integer test.
    std::unordered_map<std::string_view, int> ids;
    auto intern = [&](const std::vector<std::string_view>& lines) {
        std::vector<int> out;
        out.reserve(lines.size());
        for (std::string_view line : lines)
            out.push_back(ids.try_emplace(line, static_cast<int>(ids.size())).first->second);
        return out;
    };
    const std::vector<int> a = intern(old_lines);
    const std::vector<int> b = intern(new_lines);
    LineMarks marks { a, b, std::vector<bool>(a.size()), std::vector<bool>(b.size()), deadline, {}, {} };
    compare(marks, 0, static_cast<long>(a.size()), 0, static_cast<long>(b.size()));

    std::vector<LineDiffOp> ops;
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        std::size_t i0 = i, j0 = j;
        if (i < a.size() && j < b.size() && !marks.removed[i] && !marks.added[j]) {
            while (i < a.size() && j < b.size() && !marks.removed[i] && !marks.added[j]) {
                ++i;
                ++j;
            }
            ops.push_back({ LineDiffKind::Equal, i0, i, j0, j });
            continue;
        }
        while (i < a.size() && marks.removed[i])
            ++i;
        while (j < b.size() && marks.added[j])
            ++j;
        if (i == i0 && j == j0)
            break; // marks always pair up; never spin on a broken pair
        // Old "a b c" against new "a x c" marks b and x, which gives Equal, Replace, Equal.
        LineDiffKind kind = i > i0 && j > j0 ? LineDiffKind::Replace : i > i0 ? LineDiffKind::Delete : LineDiffKind::Insert;
        ops.push_back({ kind, i0, i, j0, j });
    }
    return ops;
}

} // namespace text
