// The language client's cost on the window's thread: typing into a 10 MiB document with
// a connected server against the same typing without one, the size of the change a
// keystroke sends, and 10,000 diagnostics for one document merged into the editor's set.
#include <chrono>
#include <ctime>
#include <functional>
#include <cstdio>
#include <random>
#include <thread>

#include "app/language/documents.hpp"
#include "text/text_document.hpp"
#include "base/testing/temp_dir.hpp"
#include "bench/bench_util.hpp"

using namespace app::language;

namespace {

std::string make_text(std::size_t size)
{
    std::string line = "    const value = compute(index, \"caf\xC3\xA9\") + other; // \xE2\x82\xAC\n";
    std::string out;
    out.reserve(size + line.size());
    while (out.size() < size)
        out += line;
    return out;
}

// CPU time of the calling thread: the window thread's own cost, whatever the session
// thread does meanwhile on another core.
double thread_seconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Medians of interleaved runs, timed on this thread's CPU clock.
std::pair<double, double> thread_median_of_pairs(int runs, const std::function<void()>& ours, const std::function<void()>& theirs)
{
    std::vector<double> a, b;
    for (int run = 0; run < runs; ++run) {
        for (int side = 0; side < 2; ++side) {
            bool first_ours = (run + side) % 2 == 0;
            double start = thread_seconds();
            (first_ours ? ours : theirs)();
            (first_ours ? a : b).push_back(thread_seconds() - start);
        }
    }
    return { bench::median(a), bench::median(b) };
}

} // namespace

int main()
{
    const std::size_t size = std::size_t(10) << 20;
    const int keystrokes = 2000;
    base::testing::TempDir dir;
    auto [event_sender, events] = base::channel<LanguageEvent>();
    EventSink sink = [sender = std::move(event_sender)](LanguageEvent event) { sender.send(std::move(event)); };
    ServerCommand command { OSTREL_FAKE_LANGUAGE_SERVER, {}, { { "FAKE_MODE", "normal" } } };
    ServerLaunch launch { "Fake", [command] { return base::Result<ServerCommand>(command); } };
    auto connection = spawn_language_server(1, "bench", std::move(launch), { dir.path(), std::nullopt }, {}, sink);

    text::Rope base_text(make_text(size));
    auto document = SyncedDocument::open(1, "file://" + (dir / "big.ts").string(), base_text, "typescript", connection);
    if (!document) {
        std::fprintf(stderr, "language bench: %s\n", document.error().message().c_str());
        return 1;
    }
    std::mt19937 rng(7);
    std::vector<std::size_t> positions;
    for (int i = 0; i < keystrokes; ++i)
        positions.push_back(std::uniform_int_distribution<std::size_t>(0, size - 1)(rng));

    // The editor's own edit path: the shared document with its history and edit log.
    auto with = std::make_shared<text::TextDocument>(base_text.to_string());
    auto without = std::make_shared<text::TextDocument>(base_text.to_string());
    (*document)->sync_text(with);
    // Each frame the editor's view keeps the snapshot it laid out, so an edit copies the
    // path it touches with or without a server; `bare` leaves that out as well.
    auto type = [&](const std::shared_ptr<text::TextDocument>& text, bool synced, bool bare) {
        text::Rope shown;
        for (int i = 0; i < keystrokes; ++i) {
            text::ByteCount at = text->rope().floor_char_boundary(text::bytes(positions[std::size_t(i)]));
            text->edit({ at, at }, "x", text::EditKind::Insert);
            if (!bare)
                shown = text->rope();
            if (synced)
                (*document)->sync_text(text);
        }
    };
    auto [ours, theirs] = thread_median_of_pairs(15, [&] { type(with, true, false); }, [&] { type(without, false, false); });
    // Per 1,000 keystrokes, so that the figures show.
    bench::report("language-1000-keystrokes-10mib", ours * 1000 / keystrokes, "without server", theirs * 1000 / keystrokes);
    auto [ours_bare, theirs_bare] = thread_median_of_pairs(15, [&] { type(with, true, true); }, [&] { type(without, false, true); });
    bench::report("language-1000-keystrokes-10mib-no-view", ours_bare * 1000 / keystrokes, "without server or view",
        theirs_bare * 1000 / keystrokes);

    // What one keystroke in the middle of 10 MiB puts on the wire, from the edit log.
    text::TextDocument one(base_text.to_string());
    text::ByteCount middle = one.rope().floor_char_boundary(text::bytes(size / 2));
    one.edit({ middle, middle }, "x", text::EditKind::Insert);
    auto change = content_change_of(base_text, one.rope(), *text::merge_changes(*one.changes_since(0)));
    Json body = { { "jsonrpc", "2.0" }, { "method", "textDocument/didChange" },
        { "params", { { "textDocument", { { "uri", (*document)->uri() }, { "version", 2 } } },
                        { "contentChanges", Json::array({ { { "range", to_json(*change->range) }, { "text", change->text } } }) } } } };
    std::printf("bench language-didchange-bytes: ours %zu bytes, goal 1024 bytes, ratio %.3f\n", body.dump().size(),
        double(body.dump().size()) / 1024.0);

    // 10,000 diagnostics delivered for one document, merged into the editor's set.
    std::vector<DeliveredDiagnostic> delivered;
    for (std::uint32_t i = 0; i < 10000; ++i) {
        DeliveredDiagnostic d;
        d.start = { text::rows(i * 7), text::chars(4) };
        d.end = { text::rows(i * 7), text::chars(9) };
        d.diagnostic.range = { { i * 7, 4 }, { i * 7, 9 } };
        d.diagnostic.severity = std::int32_t(i % 4 + 1);
        d.diagnostic.source = "bench";
        d.diagnostic.message = "diagnostic number " + std::to_string(i);
        delivered.push_back(std::move(d));
    }
    auto second = SyncedDocument::open(2, "file://" + (dir / "big.ts").string(), base_text, "typescript", connection);
    std::vector<double> merges;
    for (int run = 0; run < 15; ++run) {
        // The event's list arrives as a value; only what the window does with it is timed.
        std::vector<DeliveredDiagnostic> arrived = delivered;
        auto start = std::chrono::steady_clock::now();
        (*document)->store_diagnostics(std::move(arrived));
        merge_document_diagnostics({ *document, *second });
        merges.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    bench::report_goal("language-diagnostics-10000-merge", bench::median(merges), 0.008);

    connection->stop();
    connection->wait_until_ended(std::chrono::seconds(20));
    return 0;
}
