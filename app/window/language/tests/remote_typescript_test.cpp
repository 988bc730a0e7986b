// TypeScript files of a saved connection in the window, on a real FTP server: F4 on one starts
// the built-in server over a virtual folder, which reads the connection's other files through
// the window's file bridge and answers hover, definition, completion and diagnostics.
#include <gtest/gtest.h>

#include "app/language/documents.hpp"
#include "app/remote/connections.hpp"
#include "app/remote/profiles.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/language/language.hpp"
#include "app/window/operations/tests/prompt_fixture.hpp"
#include "remote/api/testing/vsftpd_server.hpp"
#include "text/rope_ext.hpp"

namespace {

using app::language::Json;
using app::window::Ostrel;
using app::window::fixtures::PromptWindow;

app::settings::remote::Profile ftp_profile(const remote_testing::VsftpdServer& server)
{
    return app::window::fixtures::ftp_profile(server, "Code");
}

const std::string lib_ts = "/** Adds two numbers. */\nexport function add(x: number, y: number): number {\n    return x + y;\n}\n";
const std::string main_ts = "import { add } from \"./lib\";\n\nexport const total = add(1, 2);\n";

struct RemoteTypeScript : testing::Test {
    remote_testing::VsftpdServer server;
    PromptWindow f;
    std::uint64_t id { 0 };

    void SetUp() override
    {
        ASSERT_EQ(server.error(), "");
        server.put("tsconfig.json", R"({"compilerOptions":{"strict":true}})");
        server.put("src/lib.ts", lib_ts);
        server.put("src/main.ts", main_ts);
        app::remote::connections().update({ ftp_profile(server) }, "/config");
        f.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
            o.navigate_folder(0, app::panels::PanelLocation::provider(app::remote::connection_location(ftp_profile(server))), c);
        });
        ASSERT_TRUE(wait_long([&] { return listed("src"); })) << testing::PrintToString(f.notice_texts());
    }
    void TearDown() override
    {
        f.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { app::window::stop_language_servers(o); });
        app::remote::connections().update({}, "/config");
    }

    bool listed(std::string_view name) { return f.listed(name); }
    // Longer than one wait: a sanitized window, the checker and a server on a busy machine.
    template <typename F> bool wait_long(F done)
    {
        for (int i = 0; i < 20 && !done(); ++i)
            f.wait_for(done);
        return done();
    }
    const app::editor::EditorDocument* document()
    {
        const app::state::PaneTab* tab = f.o().panes.panes[0].active_tab();
        return tab && tab->editor_id() ? f.o().editors.documents.find(*tab->editor_id()) : nullptr;
    }
    bool served()
    {
        const auto* open = document();
        if (!open)
            return false;
        id = open->id;
        auto found = f.o().language.documents.find(id);
        return found != f.o().language.documents.end() && found->second->features && found->second->ready;
    }
    const app::language::SyncedDocument& synced() { return *f.o().language.documents.at(id); }
    // One request of the editor's document to its server, answered.
    Json ask(const std::string& method, int line, int character)
    {
        auto [sender, reply] = app::language::reply_slot();
        Json params = { { "textDocument", { { "uri", synced().uri() } } }, { "position", { { "line", line }, { "character", character } } } };
        EXPECT_TRUE(synced().connection().send(app::language::message::RequestForDocument { method, params, std::move(sender), id }));
        std::optional<app::language::ReplyOutcome> outcome;
        wait_long([&] {
            if (!outcome)
                outcome = reply.take();
            return outcome.has_value();
        });
        if (!outcome)
            return "no answer";
        if (const Json* json = std::get_if<Json>(&*outcome))
            return *json;
        if (const auto* error = std::get_if<base::Error>(&*outcome))
            return error->message();
        return "disconnected";
    }
};

TEST_F(RemoteTypeScript, F4ServesTheFileThroughTheConnectionsTree)
{
    f.cursor_on("src");
    f.keys("enter");
    ASSERT_TRUE(wait_long([&] { return listed("main.ts"); }));
    f.cursor_on("main.ts");
    f.keys("f4");
    ASSERT_TRUE(wait_long([&] { return served(); })) << f.o().notices.status_text() << testing::PrintToString(f.notice_texts());
    // The server sees the file in a folder of its own, never the connection's address.
    EXPECT_TRUE(synced().uri().starts_with("file:///.ostrel-archive-")) << synced().uri();
    EXPECT_TRUE(synced().uri().ends_with("/src/main.ts")) << synced().uri();
    EXPECT_TRUE(f.o().language.services.remote_documents.contains(id));
    // Hover, definitions and completion serve it; code actions, which act on local files, do not.
    EXPECT_TRUE(document()->view.read(f.cx.app()).mode_data().code_action_providers.empty());

    // lib.ts is read from the server through the bridge.
    Json hover = ask("textDocument/hover", 2, 22);
    ASSERT_TRUE(hover.is_object()) << hover.dump();
    EXPECT_EQ(hover["contents"]["value"], "add: (x: number, y: number) => number\n\nAdds two numbers.") << hover.dump();

    Json definition = ask("textDocument/definition", 2, 22);
    ASSERT_TRUE(definition.is_array() && definition.size() == 1) << definition.dump();
    std::string target = definition[0]["uri"];
    auto location = app::window::tree_location_of_uri(f.o(), target);
    ASSERT_TRUE(location) << target;
    const auto* file = location->as_provider();
    ASSERT_TRUE(file);
    ASSERT_GE(file->path.components.size(), 2u);
    EXPECT_EQ(file->path.components.back(), "lib.ts");
    EXPECT_EQ(file->path.components[file->path.components.size() - 2], "src");

    Json completion = ask("textDocument/completion", 2, 21);
    ASSERT_TRUE(completion.is_object()) << completion.dump();
    bool offers_add = false;
    for (const auto& item : completion["items"])
        offers_add = offers_add || item["label"] == "add";
    EXPECT_TRUE(offers_add) << completion.dump();

    // A string where a number belongs, typed in the editor: the server's diagnostics reach it.
    auto diagnostics = [&] { return document()->view.read(f.cx.app()).mode_data().diagnostics.all().size(); };
    EXPECT_EQ(diagnostics(), 0u);
    f.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>&) {
        o.editors.documents.find(id)->view.update(f.cx.app(), [&](app::editor::EditorState& s, gui::Context<app::editor::EditorState>& c) {
            s.move_to(s.text().len(), false, c);
            s.replace_text_in_range(std::nullopt, "export const wrong = add(\"1\", 2);\n", window, c);
        });
    });
    EXPECT_TRUE(wait_long([&] { return diagnostics() > 0; })) << "no diagnostics for the edit";

    // Let go of its server, the bridge forgets the editor's text.
    f.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) { app::window::detach_language_document(o, id, c.app()); });
    EXPECT_TRUE(f.o().language.services.remote_documents.empty());
}

} // namespace
