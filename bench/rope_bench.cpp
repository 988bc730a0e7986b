// The rope against a plain std::string on a 16 MiB text: random small edits, offset to
// point conversions both ways, and the memory that 100 edited snapshots take.
#include "text/rope_ext.hpp"
#include "text/rope.hpp"

#include <fmt/core.h>
#include <malloc.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

using namespace text;
using text::RopeExt;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::size_t allocated_bytes()
{
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

std::string make_text(std::size_t size)
{
    const std::vector<std::string> words = { "int", "value", "return", "x", "=", "(", ")", "{", "}", ";", "caf\xC3\xA9",
        "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "for", "while", "const" };
    std::mt19937 rng(1);
    std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
    std::string out;
    out.reserve(size + 100);
    std::size_t line = 0;
    while (out.size() < size) {
        const std::string& w = words[pick(rng)];
        out += w;
        line += w.size() + 1;
        if (line > 70) {
            out += '\n';
            line = 0;
        } else {
            out += ' ';
        }
    }
    return out;
}

struct Edit {
    std::size_t at;
    std::size_t remove;
    std::string insert;
};

std::vector<Edit> make_edits(std::size_t count, std::size_t text_size)
{
    std::mt19937 rng(2);
    std::vector<Edit> edits;
    edits.reserve(count);
    std::size_t size = text_size;
    for (std::size_t i = 0; i < count; ++i) {
        Edit e;
        e.at = std::uniform_int_distribution<std::size_t>(0, size - 20)(rng);
        std::size_t n = std::uniform_int_distribution<std::size_t>(1, 16)(rng);
        if (i % 2 == 0) {
            e.remove = 0;
            e.insert = std::string(n, static_cast<char>('a' + i % 26));
            size += n;
        } else {
            e.remove = n;
            size -= n;
        }
        edits.push_back(std::move(e));
    }
    return edits;
}

void report(const char* name, double ours_per_op, double reference_per_op)
{
    fmt::print("bench {}: ours {:.9f} s, std::string {:.9f} s, ratio {:.6f}\n", name, ours_per_op, reference_per_op,
        ours_per_op / reference_per_op);
}

} // namespace

int main()
{
    constexpr std::size_t kTextBytes = 16u << 20;
    constexpr std::size_t kOps = 100000;
    constexpr std::size_t kReferenceOps = 500; // a plain string moves megabytes per edit
    volatile std::uint64_t sink = 0;

    std::string text = make_text(kTextBytes);
    std::size_t before_build = allocated_bytes();
    auto start = Clock::now();
    Rope rope(text);
    double build = seconds_since(start);
    std::size_t rope_bytes = allocated_bytes() - before_build;

    // Edits: alternating inserts and deletes of 1 to 16 bytes at random places.
    std::vector<Edit> edits = make_edits(kOps, kTextBytes);
    start = Clock::now();
    for (const Edit& e : edits)
        rope.replace({ bytes(e.at), bytes(e.at + e.remove) }, e.insert);
    double rope_edits = seconds_since(start) / kOps;

    // The same edits while the version before each edit stays alive, as an edit record's
    // snapshot keeps it: every edit then copies its path instead of changing it in place.
    Rope shared(text);
    Rope held;
    start = Clock::now();
    for (const Edit& e : edits) {
        held = shared;
        shared.replace({ bytes(e.at), bytes(e.at + e.remove) }, e.insert);
    }
    double shared_edits = seconds_since(start) / kOps;

    std::string plain = text;
    start = Clock::now();
    for (std::size_t i = 0; i < kReferenceOps; ++i)
        plain.replace(edits[i].at, edits[i].remove, edits[i].insert);
    double plain_edits = seconds_since(start) / kReferenceOps;
    report("rope-edit", rope_edits, plain_edits);
    report("rope-edit-with-snapshot", shared_edits, plain_edits);

    // Conversions: offset to point and point to offset at random places.
    std::mt19937 rng(3);
    std::vector<ByteCount> offsets;
    for (std::size_t i = 0; i < kOps / 2; ++i)
        offsets.push_back(bytes(std::uniform_int_distribution<std::uint64_t>(0, rope.len().value)(rng)));
    std::vector<Point> points;
    start = Clock::now();
    for (ByteCount offset : offsets)
        points.push_back(RopeExt::offset_to_point(rope, offset));
    for (const Point& p : points)
        sink = sink + rope.point_to_offset(p).value;
    double rope_conversions = seconds_since(start) / kOps;

    start = Clock::now();
    for (std::size_t i = 0; i < kReferenceOps / 2; ++i) {
        // What a plain string has to do: count line feeds up to the offset, then find the row again.
        std::size_t at = std::min<std::size_t>(offsets[i].value, text.size());
        std::size_t row = 0;
        std::size_t row_start = 0;
        for (std::size_t k = 0; k < at; ++k)
            if (text[k] == '\n')
                ++row, row_start = k + 1;
        std::size_t found = 0;
        for (std::size_t k = 0, r = 0; k < text.size() && r < row; ++k)
            if (text[k] == '\n' && ++r == row)
                found = k + 1;
        sink = sink + found + (at - row_start);
    }
    double plain_conversions = seconds_since(start) / kReferenceOps;
    report("rope-offset-point", rope_conversions, plain_conversions);

    // UTF-16 conversions, the form language servers speak.
    start = Clock::now();
    for (ByteCount offset : offsets)
        sink = sink + rope.utf16_to_offset(rope.offset_to_utf16(offset)).value;
    double rope_utf16 = seconds_since(start) / kOps;

    // Snapshots: 100 copies of the text, each with one more edit than the one before.
    std::size_t before_snapshots = allocated_bytes();
    std::vector<Rope> snapshots;
    Rope current = rope;
    for (std::size_t i = 0; i < 100; ++i) {
        current.insert(bytes(std::uniform_int_distribution<std::uint64_t>(0, current.len().value)(rng)), "snapshot");
        snapshots.push_back(current);
    }
    std::size_t snapshot_bytes = allocated_bytes() - before_snapshots;

    fmt::print("rope: built 16 MiB in {:.3f} s; edit {:.3f} us/op ({:.3f} us/op with a snapshot held), offset<->point "
               "{:.3f} us/op, offset<->utf16 {:.3f} us/op\n",
        build, rope_edits * 1e6, shared_edits * 1e6, rope_conversions * 1e6, rope_utf16 * 1e6);
    fmt::print("rope: the text takes {:.1f} MiB; 100 edited snapshots add {:.2f} MiB ({:.1f} MiB in all)\n",
        rope_bytes / 1048576.0, snapshot_bytes / 1048576.0, (rope_bytes + snapshot_bytes) / 1048576.0);
    return sink == 42 ? 1 : 0;
}
