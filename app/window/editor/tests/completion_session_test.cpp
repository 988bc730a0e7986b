// The completion list of an editor served by the scripted language server: the items carry
// the server's label details, and a snippet item's choice placeholder offers its choices,
// one of which the keys put in.
#include <gtest/gtest.h>

#include <thread>

#include "app/window/core/window_records.hpp"
#include "app/window/editor/tests/served_editor.hpp"

namespace {

using namespace app::window;
using app::language::Json;
using fixtures::ServedEditor;
using namespace std::chrono_literals;
using ::text::ByteCount;
namespace cm = ui_base::input::completions;

TEST(CompletionSession, ItemsKeepTheirLabelDetailsAndASnippetsChoiceGoesInByKeys)
{
    fixtures::OpenWindow w;
    // The server declares no resolve step, so the label details have to come with the list itself.
    Json caps { { "textDocumentSync", 2 }, { "completionProvider", { { "resolveProvider", false } } } };
    auto range = [](int from, int to) {
        return Json { { "start", { { "line", 0 }, { "character", from } } }, { "end", { { "line", 0 }, { "character", to } } } };
    };
    // The first item is a snippet (insertTextFormat 2) whose edit covers columns 0 to 2, the whole
    // "lo" in the editor. The other two carry no edit and differ in which detail fields they fill.
    Json items = Json::array({
        { { "label", "log" }, { "labelDetails", { { "detail", "(level)" }, { "description", "console" } } }, { "insertTextFormat", 2 },
            { "textEdit", { { "range", range(0, 2) }, { "newText", "log(${1|info,warn,error|});$0" } } } },
        { { "label", "loop" }, { "labelDetails", { { "description", "keyword" } } } },
        { { "label", "lower" }, { "detail", "string" } },
    });
    ServedEditor editor(w, caps, Json { { "textDocument/completion", { { "isIncomplete", false }, { "items", items } } } }, "lo");
    // Runs `fn` on the editor's state inside a window update, with the window and the context that
    // state changes need.
    auto in_editor = [&](auto fn) {
        w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>&) {
            o.editors.documents.find(editor.id)->view.update(w.cx.app(),
                [&](app::editor::EditorState& s, gui::Context<app::editor::EditorState>& c) { fn(s, window, c); });
        });
    };
    auto completion = [&]() -> const cm::CompletionState& { return editor.state().mode_data().completion; };
    // The caret goes to the end first, so that the list is asked for after "lo" and the snippet's
    // range ends at the caret.
    in_editor([](auto& s, gui::Window& window, auto& c) {
        s.move_to(s.text().len(), false, c);
        s.show_completions(window, c);
    });
    // The answer needs real time and timers need the test clock, so each round gives both. The
    // bound is 4000 rounds of 5 ms, at least 20 seconds, after which the assertion below fails
    // instead of the test hanging.
    for (int i = 0; i < 4000 && !completion().open; ++i) {
        std::this_thread::sleep_for(5ms);
        w.cx.run_until_parked();
        w.cx.advance_clock(10ms);
    }
    ASSERT_TRUE(completion().open);
    ASSERT_EQ(completion().items.size(), 3u);
    struct Expected {
        const char* label;
        std::optional<std::string> detail, description;
    };
    // "lower" has a plain `detail` but no `labelDetails`, so both label fields must stay unset and
    // not borrow "string".
    const Expected expected[] = { { "log", "(level)", "console" }, { "loop", std::nullopt, "keyword" }, { "lower", std::nullopt, std::nullopt } };
    for (const auto& e : expected) {
        auto found = std::find_if(completion().items.begin(), completion().items.end(), [&](const auto& item) { return item.label == e.label; });
        ASSERT_NE(found, completion().items.end()) << e.label;
        EXPECT_EQ(found->label_detail, e.detail) << e.label;
        EXPECT_EQ(found->label_description, e.description) << e.label;
    }
    EXPECT_EQ(completion().items[2].detail, "string") << "the item's own detail stays apart";

    // The snippet item goes in with its first choice; Down Down Enter puts the third there.
    std::size_t log = std::find_if(completion().items.begin(), completion().items.end(), [](const auto& item) { return item.label == "log"; })
        - completion().items.begin();
    in_editor([&](auto& s, gui::Window& window, auto& c) {
        s.select_completion(log, window, c);
        s.confirm_completion(log, window, c);
    });
    auto text = [&] { return ::text::rope_to_string(editor.state().text()); };
    // The edit replaces "lo", the placeholder takes "info", and `$0` leaves no text, only the last
    // caret stop.
    ASSERT_EQ(text(), "log(info);");
    ASSERT_NE(editor.state().snippet_choices(), nullptr);
    EXPECT_EQ(*editor.state().snippet_choices(), (std::vector<std::string> { "info", "warn", "error" }));
    // The choices use the same menu keys as the completion list. From "info" at index 0, two Downs
    // reach "error" at index 2, and Confirm puts it in. Each key must report that it was handled,
    // or it would go on to the editor as an ordinary key.
    in_editor([](auto& s, gui::Window& window, auto& c) {
        for (auto key : { cm::MenuKey::Down, cm::MenuKey::Down, cm::MenuKey::Confirm })
            EXPECT_TRUE(s.handle_menu_key(key, window, c));
    });
    EXPECT_EQ(text(), "log(error);");
    EXPECT_EQ(editor.state().snippet_choices(), nullptr);
    // The caret ends at 11, the length of "log(error);", so it has followed the longer word to
    // `$0`.
    EXPECT_EQ(editor.state().cursor_offset(), ByteCount(text().size())) << "the final stop after the choice";
}

} // namespace
