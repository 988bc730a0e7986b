// Documents for hosts on the test platform with its file chooser: untitled documents with
// URIs of their own, their saves through the chooser into real files, the answers a
// cancelled or refused Save As gives, reveals with the host's alignments, and files read
// again in another encoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "app/hosts/tests/recording_host.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/extensions/host_documents.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "base/file_uri.hpp"
#include "base/fs.hpp"

namespace {

namespace fs = std::filesystem;
using app::window::Ostrel;
using base::json::Value;

std::string read(const fs::path& path) { return base::read_file(path).value_or("(unreadable)"); }

struct HostWindow {
    app::window::fixtures::OpenWindow w;
    app::hosts::testing::RecordingHost host;
    std::uint64_t next { 0 };

    // Sends one document request; the reply of the id it got, once there is one (none else).
    std::uint64_t send(Value request)
    {
        std::uint64_t id = 0;
        w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) { id = ask(o, window, c, std::move(request)); });
        return id;
    }
    // The same inside an update of the window, so that more can happen before any frame runs.
    std::uint64_t ask(Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c, Value request)
    {
        request["kind"] = "document";
        request["id"] = ++next;
        if (!o.vscode)
            o.vscode = std::make_shared<app::window::VSCodeExtensions>();
        if (!app::window::answer_host_document(o, host.sink, request, window, c))
            ADD_FAILURE() << "not answered here: " << request.dump();
        return next;
    }
    std::size_t replies(std::uint64_t id)
    {
        return static_cast<std::size_t>(std::count_if(host.received.begin(), host.received.end(), [&](const Value& event) {
            return event.value("kind", "") == "documentResponse" && event.value("id", std::uint64_t(0)) == id;
        }));
    }
    std::optional<Value> reply(std::uint64_t id)
    {
        for (const Value& event : host.received)
            if (event.value("kind", "") == "documentResponse" && event.value("id", std::uint64_t(0)) == id)
                return event;
        return std::nullopt;
    }
    Value wait(std::uint64_t id)
    {
        // Saves are answered by the hosts' upkeep of a frame after they end.
        w.settle([&] {
            w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) { app::window::upkeep_host_documents(o, window, c); });
            return reply(id).has_value();
        });
        return reply(id).value_or(Value { { "missing", id } });
    }
    std::vector<gui::PathPromptRequest> choosers() { return w.window.platform_window().open_path_prompts(); }
    void choose(base::Result<std::optional<std::vector<fs::path>>> answer)
    {
        ASSERT_TRUE(w.window.platform_window().answer_path_prompt(std::move(answer)));
        w.cx.run_until_parked();
    }
};

TEST(HostUntitledDocuments, OpenWithAnIdentityOfTheirOwnAndNumbersOfTheirOwn)
{
    HostWindow h;
    struct Case {
        const char* uri;
        Value extra;
        const char* file_name_end; // or the error
        bool dirty;
    } cases[] = {
        { "untitled:", Value::object(), "/Untitled", false },
        { "untitled:notes.md?a", Value { { "content", "hello" } }, "/notes.md", true },
        { "untitled:notes.md?b", Value { { "content", "" }, { "encoding", "no such encoding" } }, "/notes.md", false },
        { "untitled:caf%C3%A9", Value::object(), "/caf%C3%A9", false },
        { "untitled:a%2Fb", Value::object(), "Invalid untitled document name", false },
    };
    std::vector<std::string> names;
    for (const Case& c : cases) {
        Value request = c.extra;
        request["action"] = "open";
        request["uri"] = c.uri;
        Value answer = h.wait(h.send(request));
        if (answer.contains("error")) {
            EXPECT_EQ(answer["error"], c.file_name_end) << c.uri;
            continue;
        }
        ASSERT_TRUE(answer.contains("value")) << c.uri << ": " << answer.dump();
        const Value& snapshot = answer["value"];
        EXPECT_EQ(snapshot["uri"], c.uri) << "the URI as sent";
        std::string name = snapshot["fileName"].get<std::string>();
        EXPECT_TRUE(name.starts_with("untitled://") && name.ends_with(c.file_name_end)) << name;
        EXPECT_EQ(snapshot["isDirty"], c.dirty) << c.uri;
        EXPECT_EQ(snapshot["encoding"], "utf8") << c.uri;
        EXPECT_EQ(snapshot["lease"], h.next) << "the host holds what it opened";
        names.push_back(name);
    }
    // Equal names, two documents at two numbers.
    ASSERT_EQ(names.size(), 4u);
    EXPECT_NE(names[1], names[2]);

    // The exact URI finds its document again (no second editor); another query does not.
    Value again = h.wait(h.send(Value { { "action", "open" }, { "uri", "untitled:notes.md?a" } }))["value"];
    EXPECT_EQ(again["fileName"], names[1]);
    EXPECT_EQ(again["text"], "hello");
    Value other = h.wait(h.send(Value { { "action", "reveal" }, { "uri", "untitled:notes.md?c" }, { "alignment", 0 } }));
    EXPECT_EQ(other.value("error", ""), "Document is no longer open");
}

TEST(HostUntitledDocuments, SaveAsWritesWhereTheChooserSaysOrAnswersNull)
{
    HostWindow h;
    fs::path folder = fs::canonical(h.w.place.path());
    h.wait(h.send(Value { { "action", "open" }, { "uri", "untitled:draft.txt" }, { "content", "first draft\n" } }));

    // Cancelled: nothing written, the answer null, the document still the untitled one.
    std::uint64_t cancelled = h.send(Value { { "action", "save" }, { "uri", "untitled:draft.txt" }, { "saveAs", false } });
    auto choosers = h.choosers();
    ASSERT_EQ(choosers.size(), 1u);
    EXPECT_EQ(choosers[0].kind, gui::PathPromptRequest::Kind::Save);
    EXPECT_EQ(choosers[0].suggested_name, std::optional<std::string>("draft.txt"));
    EXPECT_FALSE(h.reply(cancelled)) << "the reply waits while the chooser shows";
    EXPECT_EQ(h.host.sink->deferred_answers, 1) << "and the host's deadline with it";
    h.choose(std::optional<std::vector<fs::path>> {});
    EXPECT_EQ(h.wait(cancelled)["value"], Value(nullptr));
    EXPECT_EQ(h.host.sink->deferred_answers, 0);

    // A file another editor has open is refused with the notice.
    fs::path taken = folder / "taken.txt";
    std::ofstream(taken) << "theirs\n";
    h.wait(h.send(Value { { "action", "open" }, { "uri", *base::path_to_file_uri(taken) } }));
    std::uint64_t refused = h.send(Value { { "action", "save" }, { "uri", "untitled:draft.txt" }, { "saveAs", true } });
    h.choose(std::optional<std::vector<fs::path>> { { taken } });
    EXPECT_EQ(h.wait(refused)["value"], Value(nullptr));
    EXPECT_EQ(read(taken), "theirs\n");
    h.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { EXPECT_EQ(o.notices.status_text(), "That file is already open for editing."); });

    // Chosen: the text goes into the file, and the document is that file from then on.
    fs::path target = folder / "saved.txt";
    std::uint64_t saved = h.send(Value { { "action", "save" }, { "uri", "untitled:draft.txt" }, { "saveAs", false } });
    h.choose(std::optional<std::vector<fs::path>> { { target } });
    Value answer = h.wait(saved);
    ASSERT_TRUE(answer.contains("value") && answer["value"].is_object()) << answer.dump();
    EXPECT_EQ(answer["value"]["uri"], *base::path_to_file_uri(target));
    EXPECT_EQ(answer["value"]["isDirty"], false);
    EXPECT_EQ(read(target), "first draft\n");
    Value gone = h.wait(h.send(Value { { "action", "reveal" }, { "uri", "untitled:draft.txt" }, { "alignment", 0 } }));
    EXPECT_EQ(gone.value("error", ""), "Document is no longer open");
}

} // namespace

namespace {

TEST(HostReveals, AlignmentsScrollTheShownEditorAsTheHostAsks)
{
    HostWindow h;
    fs::path file = fs::canonical(h.w.place.path()) / "long.txt";
    {
        std::ofstream out(file);
        for (int i = 0; i < 400; ++i)
            out << "line " << i << "\n";
    }
    std::string uri = *base::path_to_file_uri(file);
    h.wait(h.send(Value { { "action", "open" }, { "uri", uri } }));
    h.wait(h.send(Value { { "action", "show" }, { "uri", uri }, { "column", 1 }, { "preview", false }, { "preserveFocus", false } }));
    // Positions as a host's JSON reads: unsigned numbers.
    auto range = [](unsigned line) {
        return Value { { "start", { { "line", line }, { "character", 0u } } }, { "end", { { "line", line }, { "character", 4u } } } };
    };
    // The editor's scroll distance and row height after a reveal was answered and drawn.
    auto reveal = [&](unsigned line, int alignment) {
        EXPECT_EQ(h.wait(h.send(Value { { "action", "reveal" }, { "uri", uri }, { "range", range(line) }, { "alignment", alignment } }))["value"], true);
        h.w.settle([&] {
            bool pending = false;
            h.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
                app::window::upkeep_host_documents(o, window, c);
                pending = !o.vscode->documents.reveals.empty();
            });
            return !pending;
        });
        std::pair<double, double> out;
        h.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
            for (const auto& [id, document] : o.editors.documents) {
                const auto& s = document.view.read(c.app());
                out = { -s.scroll_y(), s.last_layout() ? s.last_layout()->line_height : 0 };
            }
        });
        return out;
    };
    auto [top, line] = reveal(200, 3);
    ASSERT_GT(line, 0);
    EXPECT_NEAR(top, 200 * line, 1) << "at top";
    EXPECT_NEAR(reveal(201, 0).first, top, 1) << "already on screen: the default leaves the view";
    EXPECT_NEAR(reveal(201, 2).first, top, 1) << "centre when outside leaves it too";
    auto [centred, _] = reveal(300, 1);
    EXPECT_LT(centred, 300 * line) << "in centre: the row lies below the top";
    EXPECT_GT(centred + 1, 300 * line - 40 * line);
    EXPECT_NEAR(reveal(0, 1).first, 0, 1) << "the first row in centre stays at the start";
}

} // namespace

namespace {

TEST(HostReopen, AnOpenFileReadsAgainInAnotherEncodingUnlessEditedOrUntitled)
{
    HostWindow h;
    fs::path file = fs::canonical(h.w.place.path()) / "cafe.txt";
    std::ofstream(file) << "caf\xc3\xa9\n";
    std::string uri = *base::path_to_file_uri(file);
    Value first = h.wait(h.send(Value { { "action", "open" }, { "uri", uri } }))["value"];
    EXPECT_EQ(first["text"], "caf\u00e9\n");
    EXPECT_EQ(first["encoding"], "utf8");

    // The same encoding, spelled otherwise: no reload.
    Value same = h.wait(h.send(Value { { "action", "open" }, { "uri", uri }, { "encoding", "UTF-8" } }))["value"];
    EXPECT_EQ(same["version"], first["version"]);
    Value latin = h.wait(h.send(Value { { "action", "open" }, { "uri", uri }, { "encoding", "latin1" } }));
    ASSERT_TRUE(latin.contains("value")) << latin.dump();
    EXPECT_EQ(latin["value"]["text"], "caf\u00c3\u00a9\n");
    EXPECT_EQ(latin["value"]["encoding"], "windows1252");
    EXPECT_EQ(latin["value"]["isDirty"], false);

    // Edits of the user's are never dropped for another encoding.
    h.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        for (auto& [id, document] : o.editors.documents)
            document.saved_version = document.view.read(c.app()).text_version() + 1;
    });
    EXPECT_EQ(h.wait(h.send(Value { { "action", "open" }, { "uri", uri }, { "encoding", "utf8" } })).value("error", ""),
              "Save or discard edits before changing encoding");
    h.wait(h.send(Value { { "action", "open" }, { "uri", "untitled:new" } }));
    EXPECT_EQ(h.wait(h.send(Value { { "action", "open" }, { "uri", "untitled:new" }, { "encoding", "utf16le" } })).value("error", ""),
              "Cannot reopen an untitled document");
}

// A reload reads the file on a background job; what happened to the editor meanwhile decides
// whether its text is replaced. The host hears once for each request, and the window shows
// nothing of a reload that no longer applies.
TEST(HostReopen, AReloadOfAnEditorClosedEditedOrReloadedAgainMeanwhileChangesNothing)
{
    HostWindow h;
    fs::path file = fs::canonical(h.w.place.path()) / "cafe.txt";
    std::ofstream(file) << "caf\xc3\xa9\n";
    std::string uri = *base::path_to_file_uri(file);
    const Value cyrillic { { "action", "open" }, { "uri", uri }, { "encoding", "windows-1251" } };
    using Meddle = std::function<std::optional<std::uint64_t>(HostWindow&, Ostrel&, gui::Window&, gui::Context<Ostrel>&, std::uint64_t)>;
    struct Case {
        const char* what;
        Meddle meddle; // what happens before the reload's result comes in; a request it sends
        std::string error;
        std::optional<std::string> text; // the editor's text afterwards; none: it is gone
        std::string encoding;
    };
    const Case cases[] = {
        { "closed", [](HostWindow&, Ostrel& o, gui::Window&, gui::Context<Ostrel>&, std::uint64_t editor) {
              app::window::close_unshown_editor(o, editor);
              return std::optional<std::uint64_t> {};
          }, "Document is no longer open", std::nullopt, "" },
        { "typed into", [](HostWindow&, Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c, std::uint64_t editor) {
              o.editors.documents.find(editor)->view.update(c.app(), [&](app::editor::EditorState& s, gui::Context<app::editor::EditorState>& ec) { s.replace_text_in_range(std::nullopt, "typed ", window, ec); });
              return std::optional<std::uint64_t> {};
          }, "Document changed while reopening", "typed caf\u00e9\n", "utf8" },
        { "reloaded again", [&](HostWindow& host, Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c, std::uint64_t) {
              return std::optional<std::uint64_t>(host.ask(o, window, c, cyrillic));
          }, "Document changed while reopening", "caf\u0413\u00a9\n", "windows1251" },
    };
    for (const Case& c : cases) {
        Value opened = h.wait(h.send(Value { { "action", "open" }, { "uri", uri } }));
        ASSERT_EQ(opened["value"]["encoding"], "utf8") << c.what << ": " << opened.dump();
        std::uint64_t editor = 0, first = 0;
        std::optional<std::uint64_t> later;
        h.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& cx) {
            editor = o.editors.documents.find_path(file, false)->id;
            first = h.ask(o, window, cx, Value { { "action", "open" }, { "uri", uri }, { "encoding", "latin1" } });
            later = c.meddle(h, o, window, cx, editor);
        });
        EXPECT_EQ(h.wait(first).value("error", ""), c.error) << c.what;
        if (later) {
            Value answer = h.wait(*later);
            EXPECT_EQ(answer["value"]["encoding"], c.encoding) << c.what << ": " << answer.dump();
            EXPECT_EQ(h.replies(*later), 1u) << c.what;
        }
        EXPECT_EQ(h.replies(first), 1u) << c.what;
        h.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& cx) {
            EXPECT_TRUE(o.notices.empty()) << c.what;
            app::editor::EditorDocument* document = o.editors.documents.find(editor);
            ASSERT_EQ(document != nullptr, c.text.has_value()) << c.what;
            if (!document)
                return;
            EXPECT_EQ(document->view.read(cx.app()).text().to_string(), *c.text) << c.what;
            EXPECT_EQ(document->stamp.encoding.id(), c.encoding) << c.what;
            app::window::close_unshown_editor(o, editor);
        });
    }
}

} // namespace

namespace {

// A host opens documents of text: a file of binary data opens no editor and says so, as does
// a URI that names no local file.
TEST(HostOpen, ABinaryFileOrAFileOfNoLocalUriIsNoTextDocument)
{
    HostWindow h;
    // The start of a program: bytes a text encoding reads, zero bytes among them.
    fs::path binary = fs::canonical(h.w.place.path()) / "program";
    std::ofstream(binary, std::ios::binary) << std::string("\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0", 16);
    const std::pair<std::string, const char*> cases[] = {
        { *base::path_to_file_uri(binary), "Expected a text file" },
        { "https://example.com/a.txt", "Expected a local file or untitled URI" },
    };
    for (const auto& [uri, error] : cases) {
        Value answer = h.wait(h.send(Value { { "action", "open" }, { "uri", uri } }));
        EXPECT_EQ(answer.value("error", ""), error) << uri << ": " << answer.dump();
    }
    h.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { EXPECT_TRUE(o.editors.documents.empty()); });
}

} // namespace
