// Codicon references in texts and Markdown tooltips, and the status items a side of the
// bottom bar shows, drawn in a window of the test platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/chrome/codicon_text.hpp"
#include "app/chrome/status_items.hpp"
#include "app/chrome/tests/chrome_window.hpp"
#include "ui-components/codicons.hpp"

namespace {

using namespace app::chrome;
using app::chrome::testing::ChromeWindow;

// Tests the texts and items of the status bar in two layers. Pure functions come first: splitting
// a text into icon and text runs, putting glyphs into Markdown, ordering and choosing items,
// matching document selectors and admitting command links. The last two tests draw items and a
// tooltip in a ChromeWindow and click them, which shows that the drawing code applies those same
// rules. The small builders here keep the expected values in the tables short.
std::string glyph(std::string_view name) { return std::string(*ui_components::codicon(name)); }
CodiconRun text(std::string t) { return { std::move(t), false }; }
// The flag tells an icon run from a text run, so a glyph that merely occurs in a text doesn't
// compare equal to an icon.
CodiconRun icon(std::string_view name) { return { glyph(name), true }; }

TEST(CodiconText, ReferencesBecomeIconsBetweenTextRuns)
{
    struct Case {
        const char* text;
        std::vector<CodiconRun> runs;
    };
    // Each reference closes the text run before it and opens a new one after it, even when these
    // are empty: "$(check)$(sync)" gives five runs, three of them empty texts. An unknown or empty
    // name becomes a text run of its own with its source spelling, while a reference without its
    // closing bracket doesn't split the text. A tab is replaced by a visible symbol.
    const Case cases[] = {
        { "$(check) Ready", { text(""), icon("check"), text(" Ready") } },
        { "a $(no-such-icon) b", { text("a "), text("$(no-such-icon)"), text(" b") } },
        { "\\$(sync) x", { text("$(sync)"), text(" x") } },
        { "$(sync~spin)", { text(""), icon("sync"), text("") } },
        { "go $(sync", { text("go $(sync") } },
        { "$() end", { text(""), text("$()"), text(" end") } },
        { "a\tb", { text("a\u2409b") } },
        { "$(check)$(sync)", { text(""), icon("check"), text(""), icon("sync"), text("") } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(codicon_runs(c.text), c.runs) << c.text;
    // A modifier such as "~spin" is not a name, so with nothing before it there is no glyph.
    EXPECT_FALSE(codicon_glyph(""));
    EXPECT_FALSE(codicon_glyph("~spin"));
}

TEST(CodiconText, MarkdownTooltipsGetGlyphsOnlyInPlainText)
{
    std::string check = glyph("check"), sync = glyph("sync");
    struct Case {
        const char* markdown;
        bool icons;
        std::string shown;
    };
    // Code spans and escaped references keep their source spelling, while bold text, headings and
    // list items get glyphs. The flag switches the whole replacement off. Unknown or malformed
    // references pass through unchanged, as does all the Markdown around them.
    const Case cases[] = {
        { "Both $(check) and $(sync~spin) here", true, "Both " + check + " and " + sync + " here" },
        { "Both $(check) here", false, "Both $(check) here" },
        { "$(not valid) $(check", true, "$(not valid) $(check" },
        { "`$(check)` and **$(check)**", true, "`$(check)` and **" + check + "**" },
        { "\\$(check) $(no-such-icon)", true, "\\$(check) $(no-such-icon)" },
        { "# Title $(check)\n\n- item $(sync)\n", true, "# Title " + check + "\n\n- item " + sync + "\n" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(markdown_with_codicons(c.markdown, c.icons), c.shown) << c.markdown;
}

// Alignment 1 is the left side; the text is made from the handle so that items can be told apart.
StatusItem item(std::uint64_t handle, double priority, int alignment = 1)
{
    StatusItem i;
    i.handle = handle;
    i.priority = priority;
    i.alignment = alignment;
    i.text = "item " + std::to_string(handle);
    return i;
}

TEST(StatusItems, OrderAndWhichASideShows)
{
    // Handle 2 leads with priority 5; 3, 4 and 5 tie at 1 and go by handle; 1 and 6 share negative
    // infinity and come last. Alignment has no part in the order.
    std::vector<StatusItem> items { item(4, 1), item(2, 5), item(3, 1), item(1, -INFINITY), item(5, 1, 2), item(6, -INFINITY, 7) };
    std::sort(items.begin(), items.end(), status_item_before);
    std::vector<std::uint64_t> handles;
    for (const auto& i : items)
        handles.push_back(i.handle);
    EXPECT_EQ(handles, (std::vector<std::uint64_t> { 2, 3, 4, 5, 1, 6 })) << "priority first, equal ones by handle";

    auto none = [](const nlohmann::json&) { return false; };
    // The results are indices into the sorted list, not handles: 0, 1, 2 and 4 stand for handles
    // 2, 3, 4 and 1. The sort therefore has to come first for a side to appear in order.
    EXPECT_EQ(shown_status_items(items, 1, "/w", none), (std::vector<std::size_t> { 0, 1, 2, 4 }));
    EXPECT_EQ(shown_status_items(items, 2, "/w", none), (std::vector<std::size_t> { 3, 5 })) << "an alignment other than 1 or 2 is right";

    // Repository roots: only the deepest root holding the folder shows; items elsewhere hide.
    std::vector<StatusItem> repos { item(1, 0), item(2, 0), item(3, 0), item(4, 0), item(5, 0) };
    repos[1].repository_root = "/w";
    repos[2].repository_root = "/w/sub";
    repos[3].repository_root = "/other";
    repos[4].repository_root = "/w/sub";
    // From "/w/sub/src" both "/w" and "/w/sub" hold the folder, and only the deeper one counts,
    // with both of its items. From "/w/src" the root "/w/sub" no longer holds the folder, so "/w"
    // becomes the deepest. The item without a root shows in both.
    EXPECT_EQ(shown_status_items(repos, 1, "/w/sub/src", none), (std::vector<std::size_t> { 0, 2, 4 }));
    EXPECT_EQ(shown_status_items(repos, 1, "/w/src", none), (std::vector<std::size_t> { 0, 1 }));

    // A selector shows the item only for a matching document.
    std::vector<StatusItem> selected { item(1, 0), item(2, 0) };
    selected[1].selector = nlohmann::json { { "language", "rust" } };
    auto rust = [](const nlohmann::json& s) { return s.value("language", "") == "rust"; };
    EXPECT_EQ(shown_status_items(selected, 1, "/", rust), (std::vector<std::size_t> { 0, 1 }));
    EXPECT_EQ(shown_status_items(selected, 1, "/", none), (std::vector<std::size_t> { 0 }));
    // With no matcher at all, an item that has a selector is hidden, just as when the matcher
    // refuses it; items without one are unaffected.
    EXPECT_EQ(shown_status_items(selected, 1, "/", nullptr), (std::vector<std::size_t> { 0 }));
}

TEST(StatusItems, DocumentSelectorsMatchLanguageSchemeAndPatterns)
{
    SelectedDocument rust { "rust", "file", "/w/src/main.rs" };
    // A file inside an archive, with an empty scheme: "file" doesn't match it, but the wildcard
    // "*" does.
    SelectedDocument member { "rust", "", "/w/a.zip!/main.rs" };
    // A selector may be a language name, an object or an array of either. All fields of an object
    // must match, while one matching entry is enough for an array. An empty object, an empty array
    // and a number match nothing. With a base, the pattern applies to the path below it, and the
    // base must end at a folder boundary: "/w/sr" doesn't hold "/w/src/main.rs".
    struct Case {
        const char* selector;
        bool on_rust;
        bool on_member;
    } cases[] = {
        { R"("rust")", true, true },
        { R"("*")", true, true },
        { R"("python")", false, false },
        { R"({"language":"rust"})", true, true },
        { R"({"language":"rust","scheme":"file"})", true, false },
        { R"({"language":"*","scheme":"untitled"})", false, false },
        { R"({"scheme":"*"})", true, true },
        { R"({})", false, false },
        { R"({"pattern":"**/*.rs"})", true, true },
        { R"({"pattern":"*.rs"})", true, true },
        { R"({"language":"rust","pattern":"*.toml"})", false, false },
        { R"({"pattern":{"base":"/w/src/","pattern":"*.rs"}})", true, false },
        { R"({"pattern":{"base":"/w/sr","pattern":"**"}})", false, false },
        { R"({"pattern":{"baseUri":{"path":"/w"},"pattern":"src/*.rs"}})", true, false },
        { R"(["python",{"language":"rust","scheme":"file"}])", true, false },
        { R"([])", false, false },
        { R"(7)", false, false },
    };
    for (const Case& c : cases) {
        auto selector = nlohmann::json::parse(c.selector);
        EXPECT_EQ(document_selector_matches(selector, rust), c.on_rust) << c.selector;
        EXPECT_EQ(document_selector_matches(selector, member), c.on_member) << c.selector << " (archive member)";
    }
}

TEST(StatusItems, TooltipCommandLinksRunOnlyWhenAllowed)
{
    // The 7 checks that an entry which is not a string is passed over: "command:7" is not allowed
    // by it.
    const nlohmann::json listed = nlohmann::json::array({ "git.sync", 7 });
    struct Case {
        const char* link;
        nlohmann::json commands;
        bool allowed;
    };
    // The setting is either a list of command names or a boolean for all or none. The arguments
    // after "?" are left out of the comparison, so "git.sync?%5B1%5D" is found as "git.sync". Even
    // true admits only well-formed command links: a name with a space, an empty name and a web
    // address are refused.
    const Case cases[] = {
        { "command:git.sync", listed, true },
        { "command:git.sync?%5B1%5D", listed, true },
        { "command:git.fetch", listed, false },
        { "command:git.fetch", true, true },
        { "command:git.fetch", false, false },
        { "command:git fetch", true, false },
        { "command:", true, false },
        { "https://example.com", true, false },
        { "command:7", listed, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(status_command_link_allowed(c.link, c.commands), c.allowed) << c.link;
}

TEST(StatusItems, DrawnWithTheirIconsBusyMarkAndClick)
{
    // Two items for the left and one for the right, already in order by priority, since the list
    // isn't sorted here.
    std::vector<StatusItem> items { item(1, 2), item(2, 1), item(3, 0, 2) };
    items[0].text = "$(check) Ready";
    items[0].busy = true;
    items[0].clickable = true;
    items[1].text = "plain";
    items[1].severity = 2;
    items[2].text = "right";
    std::vector<std::size_t> clicked;
    // Records the index passed for each click, so the test can see which item answered.
    StatusItemHandlers handlers { [&](std::size_t i, gui::Window&, gui::App&) { clicked.push_back(i); }, {} };
    ChromeWindow w([&](gui::Window& window, gui::App& app) {
        gui::Div row = gui::div().flex_row();
        row.children(render_status_items(items, 1, "/", nullptr, handlers, window, app));
        row.child(gui::AnyElement(gui::div().id("right").flex_row().children(
            render_status_items(items, 2, "/", nullptr, handlers, window, app))));
        return gui::AnyElement(std::move(row));
    });
    // The busy mark comes before the item's own text, and the reference in that text is drawn as
    // its glyph.
    EXPECT_EQ(w.text_in("left-status:0"), "\u25CC " + glyph("check") + " Ready");
    EXPECT_EQ(w.text_in("left-status:1"), "plain");
    // The number in an id counts within its side: the item at index 2 of the list is the first on
    // the right.
    EXPECT_EQ(w.text_in("right-status:0"), "right");
    EXPECT_EQ(w.window->try_find("left-status:2"), nullptr);
    EXPECT_NE(w.window->find("left-status:1").style.text.color, w.window->find("right-status:0").style.text.color)
        << "an error item has the error colour";
    // The plain item is clicked first and must add nothing; only the second click leaves an entry.
    w.click("left-status:1");
    w.click("left-status:0");
    EXPECT_EQ(clicked, (std::vector<std::size_t> { 0 })) << "only clickable items answer";
}

TEST(StatusItems, AMarkdownTooltipIsRichTextWhoseAllowedLinksAreFollowed)
{
    std::vector<std::string> ran;
    // Collects the command links the tooltip hands over instead of running anything.
    StatusLinkRun run = [&](const std::string& link, gui::Window&, gui::App&) { ran.push_back(link); };
    ChromeWindow w([&](gui::Window& window, gui::App& app) {
        // One link a paragraph, so that each starts its own line of text.
        return render_status_tooltip("**Fetch**\n\n[now](command:git.fetch?%5B1%5D)\n\n[never](command:git.push)\n\n[site](https://example.com/)\n\n"
                                     "[file](file:///etc/passwd)",
                                     nlohmann::json::array({ "git.fetch" }), run, window, app);
    });
    // Looks only inside the tooltip. A missing label is recorded as a failure and an empty record
    // returned, so the loop below carries on with the other links.
    auto link_at = [&](const std::string& label) {
        for (const auto& e : w.window->elements())
            if (e.kind == "text" && e.text.find(label) != std::string::npos && e.global_id.find("status-tooltip") != std::string::npos)
                return e;
        ADD_FAILURE() << "no text " << label;
        return gui::ElementRecord {};
    };
    EXPECT_EQ(w.text_in("status-tooltip-scroll"), "Fetchnowneversitefile");
    EXPECT_LE(w.window->find("status-tooltip-scroll").bounds.size.width.value, 360);
    for (const char* label : { "now", "never", "site", "file" }) {
        gui::ElementRecord text = link_at(label);
        auto at = text.bounds.origin;
        // Two pixels in from the left at mid-height falls on the first letter, which works because
        // each link starts its line.
        w.window->simulate_click({ gui::px(at.x.value + 2), gui::px(at.y.value + text.bounds.size.height.value / 2) });
        // Lets work queued by the click finish before the next one, and before the results are
        // compared.
        w.cx.run_until_parked();
    }
    // Of the four clicks one runs a command, with its arguments kept, and one opens the web
    // address. "git.push" isn't listed and the file link is neither kind, so both leave no trace.
    EXPECT_EQ(ran, (std::vector<std::string> { "command:git.fetch?%5B1%5D" })) << "only the listed command runs";
    EXPECT_EQ(w.cx.platform().opened_urls(), (std::vector<std::string> { "https://example.com/" }));
}

} // namespace
