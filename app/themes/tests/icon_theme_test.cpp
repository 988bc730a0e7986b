/*
 * Checks icon themes from the document text to the icon path shown for a file or folder. The first
 * two tests parse texts held in memory and pin the accepted syntax and the wording of errors. The
 * loading tests write an extension into a temporary folder, load a theme through its manifest, and
 * ask for icons by name, kind and light or dark mode. A loaded theme remembers its document's path
 * and modification time, and a reload compares against these, so the reload test sets file times
 * by hand.
 */
#include "app/themes/icon_theme.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/testing/temp_dir.hpp"

namespace app::themes {
namespace {

namespace fs = std::filesystem;

TEST(IconThemeDocument, ReadsTheMappingSetsAndDefinitions)
{
    // The text packs the tolerated syntax into one parse: two byte-order marks, comments, bare
    // keys, single quotes and trailing commas. The hc member has content of no particular shape
    // and must not make the parse fail.
    auto file = parse_icon_theme("\xEF\xBB\xBF\xEF\xBB\xBF{ // a theme\n iconDefinitions: { a: { iconPath: './a.svg' }, "
                                 "a: { iconPath: './b.svg' }, g: {} },\n file: 'a', fileNames: { 'README.md': 'a', "
                                 "'readme.md': 'g' }, hc: { anything: [1, 2] },\n light: { file: 'g' }, fonts: [ { id: "
                                 "'f', src: [ { path: 'x.woff', format: 'woff' } ] } ], }\n// after\n");
    // ASSERT stops the test on a failed parse, because the lines below dereference file.
    ASSERT_TRUE(file) << file.error().chain();
    EXPECT_EQ(file->icon_definitions.at("a").icon_path, "./b.svg"); // the later definition wins
    EXPECT_EQ(file->icon_definitions.at("g"), IconDefinition {});
    EXPECT_EQ(file->mappings.file, "a");
    EXPECT_EQ(file->mappings.file_names.size(), 2u); // keys keep their case here
    EXPECT_EQ(file->light.file, "g");
    ASSERT_EQ(file->fonts.size(), 1u);
    EXPECT_EQ(file->fonts[0].src[0].path, "x.woff");
    // iconDefinitions is enough by itself, even when empty; the mappings, light and fonts may be
    // left out.
    EXPECT_TRUE(parse_icon_theme(R"({ "iconDefinitions": {} })"));
}

TEST(IconThemeDocument, BadDocumentsFailWithTheirPlaceAndMessage)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // Lines and columns count from 1, and a wrong value is reported where it begins: in the
    // fileNames row null starts at the 39th character. Missing and duplicate fields are reported
    // at the opening brace of the object concerned, so a second top-level file gives column 1 and
    // one inside light gives column 35. Errors about the text as a whole, such as a second value
    // or an early end, carry no place, and neither does a number out of range. 0x10 is shown by
    // its value, 16.
    const Case cases[] = {
        { "{}", "missing field `iconDefinitions` on line 1 column 1" },
        { R"({ "IconDefinitions": {} })", "missing field `iconDefinitions` on line 1 column 1" },
        { R"({ "iconDefinitions": {}, "fileNames": null })", "invalid type: unit value, expected a map on line 1 column 39" },
        { R"({ "iconDefinitions": {}, "light": null })", "invalid type: unit value, expected struct Associations on line 1 column 35" },
        { R"({ "iconDefinitions": {}, "fonts": null })", "invalid type: unit value, expected a sequence on line 1 column 35" },
        { R"({ "iconDefinitions": {}, "fonts": [], "fonts": [] })", "duplicate field `fonts` on line 1 column 1" },
        { R"({ "iconDefinitions": {}, "file": "a", "file": "b" })", "duplicate field `file` on line 1 column 1" },
        { R"({ "iconDefinitions": { "a": { "fontSize": 16 } } })", "invalid type: integer `16`, expected a string on line 1 column 43" },
        { R"({ "iconDefinitions": {}, "fonts": [ { "id": "f" } ] })", "missing field `src` on line 1 column 37" },
        { R"({ "iconDefinitions": {}, "fonts": [ {} ] })", "missing field `id` on line 1 column 37" },
        { R"({ "iconDefinitions": {} } {})", "Text cannot contain more than one JSON value" },
        { "[]", "invalid type: sequence, expected struct ThemeFile on line 1 column 1" },
        { "", "unexpected end of input" },
        { " // only a comment\n", "unexpected end of input" },
        { R"({ "iconDefinitions": { "a": true } })", "invalid type: boolean `true`, expected struct Definition on line 1 column 29" },
        { R"({ "iconDefinitions": { "a": { "iconPath": 3 } } })", "invalid type: integer `3`, expected path string on line 1 column 43" },
        { R"({ "iconDefinitions": {}, "fileNames": { "a": null } })", "invalid type: unit value, expected a string on line 1 column 46" },
        { R"({ "iconDefinitions": {}, "file": 1.5 })", "invalid type: floating point `1.5`, expected a string on line 1 column 34" },
        { R"({ "iconDefinitions": {}, "file": 0x10 })", "invalid type: integer `16`, expected a string on line 1 column 34" },
        { R"({ "iconDefinitions": {}, "folderNames": "x\"y" })", "invalid type: string \"x\\\"y\", expected a map on line 1 column 41" },
        { R"({ "iconDefinitions": {}, "fonts": [ 1 ] })", "invalid type: integer `1`, expected struct Font on line 1 column 37" },
        { R"({ "iconDefinitions": {}, "fonts": [ { "id": "f", "src": {} } ] })", "invalid type: map, expected a sequence on line 1 column 57" },
        { R"({ "iconDefinitions": {}, "fonts": [ { "id": "f", "src": [ [] ] } ] })", "invalid type: sequence, expected struct Source on line 1 column 59" },
        { R"({ "iconDefinitions": {}, "fonts": [ { "id": "f", "src": [ {} ] } ] })", "missing field `path` on line 1 column 59" },
        { R"({ "iconDefinitions": {}, "fonts": [ { "id": "f", "src": [ { "path": null } ] } ] })", "invalid type: unit value, expected path string on line 1 column 69" },
        { R"({ "iconDefinitions": {}, "x": Infinity })", "Number is out of range" },
        { R"({ "iconDefinitions": {}, "x": NaN })", "Number is out of range" },
        { R"({ "iconDefinitions": {}, "x": 1e999 })", "Number is out of range" },
        { R"({ "iconDefinitions": {}, "light": { "file": "a", "file": "b" } })", "duplicate field `file` on line 1 column 35" },
        { R"({ "iconDefinitions": { "a": { "fontId": "x", "fontId": "y" } } })", "duplicate field `fontId` on line 1 column 29" },
        { R"({ "iconDefinitions": {}, "iconDefinitions": {} })", "duplicate field `iconDefinitions` on line 1 column 1" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto file = parse_icon_theme(c.text);
        // error() below needs a failed result, so a text that parses ends the test here, and the
        // trace names it.
        ASSERT_FALSE(file);
        EXPECT_EQ(file.error().message(), c.message);
    }
    // "file" at the top and inside "light" are no conflict.
    EXPECT_TRUE(parse_icon_theme(R"({ "iconDefinitions": {}, "file": "a", "light": { "file": "b" } })"));
}

// Writes a small extension to disk for the loading tests, with one theme that works and three that
// fail in different ways. A test can overwrite its files through dir and load again from root.
struct IconExtension {
    base::testing::TempDir dir;
    // Built from dir, so dir has to stay declared above it: members are initialised in the order
    // of their declaration.
    fs::path root = dir / "icons";

    IconExtension()
    {
        // Only shapes has a label, a placeholder looked up in package.nls.json. The other entries
        // have none, which lets the listing test see the fallback to displayName.
        dir.write("icons/package.json", R"({ "displayName": "Shapes", "version": "1.2.0", "contributes": { "iconThemes": [
            { "id": "shapes", "label": "%label%", "path": "./theme/shapes.json" },
            { "id": "escape", "path": "../outside.json" },
            { "id": "broken", "path": "./theme/broken.json" },
            { "id": "glyphs", "path": "./theme/glyphs.json" } ] } })");
        dir.write("icons/package.nls.json", R"({ "label": "Shapes Icons" })");
        // This file has to exist, so that the escape theme is refused for lying outside the
        // extension and not for being absent.
        dir.write("outside.json", "{}");
        for (const char* icon : { "file", "folder", "open", "src", "readme", "test-tsx", "tsx", "ts", "ts-light", "gz", "make" })
            dir.write(std::string("icons/theme/") + icon + ".svg", "<svg/>");
        // README.md, GZ and Src are written with capitals so that lookups have to ignore case.
        // README.md also competes with the md extension and test.tsx with the language of tsx, and
        // ghost.txt names an id that has no definition. The light section overrides just the ts
        // extension.
        dir.write("icons/theme/shapes.json", R"({
            iconDefinitions: { file: { iconPath: "file.svg" }, folder: { iconPath: "folder.svg" },
                open: { iconPath: "open.svg" }, src: { iconPath: "src.svg" }, readme: { iconPath: "readme.svg" },
                "test-tsx": { iconPath: "test-tsx.svg" }, tsx: { iconPath: "tsx.svg" }, ts: { iconPath: "ts.svg" },
                "ts-light": { iconPath: "ts-light.svg" }, gz: { iconPath: "gz.svg" }, make: { iconPath: "make.svg" },
                glyph: { fontCharacter: "\\E001" } },
            file: "file", folder: "folder", folderExpanded: "open",
            fileNames: { "README.md": "readme", "ghost.txt": "undefined-id" },
            fileExtensions: { "test.tsx": "test-tsx", "GZ": "gz", "md": "ts" },
            folderNames: { "Src": "src" },
            languageIds: { typescriptreact: "tsx", typescript: "ts", Makefile: "make" },
            light: { fileExtensions: { "ts": "ts-light" } } })");
        dir.write("icons/theme/broken.json", R"({ iconDefinitions: { a: { iconPath: "missing.svg" } } })");
        // The single definition has a font character and no iconPath, which leaves the theme
        // without an image to show.
        dir.write("icons/theme/glyphs.json", R"({ iconDefinitions: { a: { fontCharacter: "\\E001" } } })");
    }
    std::string name_of(const FileIconTheme& theme, bool dark, std::string_view name, EntryKind kind = EntryKind::File)
    {
        // Icons are compared by file stem, so readme.svg becomes readme; none stands for an empty
        // result.
        auto icon = resolve_file_icon(theme, dark, name, kind);
        return icon ? icon->stem().string() : "none";
    }
};

TEST(IconThemeLoading, AThemeLoadsFromItsFolderAndEveryEntryFindsItsIcon)
{
    IconExtension ext;
    // Listing does not judge the themes: the three that cannot be loaded are still among the four
    // entries.
    auto listed = list_icon_theme_contributions(ext.root, "en");
    ASSERT_TRUE(listed) << listed.error().chain();
    ASSERT_EQ(listed->size(), 4u);
    EXPECT_EQ((*listed)[0], (IconThemeEntry { "shapes", "Shapes Icons" }));
    EXPECT_EQ((*listed)[1], (IconThemeEntry { "escape", "Shapes" }));

    // Without an id the load settles on shapes, the first entry in the manifest.
    auto theme = load_file_icon_theme(ext.root, std::nullopt);
    ASSERT_TRUE(theme) << theme.error().chain();
    EXPECT_EQ(theme->id, "shapes");
    // The loaded theme keeps the label as the manifest spells it; the placeholder is replaced in
    // the listing above.
    EXPECT_EQ(theme->label, "%label%");
    EXPECT_EQ(theme->version, "1.2.0");
    EXPECT_EQ(theme->icons.size(), 11u); // the glyph has no font to come from
    struct Case {
        const char* name;
        EntryKind kind;
        bool dark;
        const char* icon;
    };
    using K = EntryKind;
    // File names win over extensions, so README.MD gives readme and not the ts icon of md. Longer
    // extensions win over shorter ones: Component.test.tsx matches test.tsx. Where no extension
    // entry fits, the language of the extension decides, which gives main.ts its ts icon. In light
    // mode the light entry for ts wins, while main.tsx has none there and keeps the general icon.
    // Makefile has no extension and does not reach its languageIds entry. An open SRC keeps src
    // because the theme has no expanded form for that folder.
    const Case cases[] = {
        { "README.MD", K::File, true, "readme" },
        { "notes.md", K::File, true, "ts" },
        { "Component.test.tsx", K::File, true, "test-tsx" },
        { "Component.tsx", K::File, true, "tsx" },
        { "archive.tar.GZ", K::File, true, "gz" },
        { "main.ts", K::File, true, "ts" },
        { "main.ts", K::File, false, "ts-light" },
        { "main.tsx", K::File, false, "tsx" },
        { "Makefile", K::File, true, "file" },
        { "ghost.txt", K::File, true, "file" },
        { "x.pyi", K::File, true, "file" },
        { "src", K::Folder, true, "src" },
        { "SRC", K::OpenFolder, true, "src" },
        { "docs", K::OpenFolder, true, "open" },
        { "docs", K::Folder, true, "folder" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ext.name_of(*theme, c.dark, c.name, c.kind), c.icon) << c.name << " dark " << c.dark;
    // The cases above rest on these two: txt has a language, but the theme has no icon for it, and
    // pyi has no language at all, so both end at the default file icon.
    EXPECT_EQ(language_for_extension("txt"), "plaintext");
    EXPECT_FALSE(language_for_extension("pyi"));

    struct Failure {
        std::optional<std::string> id;
        std::string message;
    };
    // The broken row shows that one absent image refuses the whole theme. In glyphs the document
    // itself can be read, but no definition in it yields an image.
    const Failure failures[] = {
        { "nope", "File icon theme not found in the extension manifest" },
        { "escape", "Theme asset must be a file inside the extension: ../outside.json" },
        { "broken", "Missing theme asset: missing.svg: No such file or directory" },
        { "glyphs", "This theme has no usable file icons" },
    };
    for (const auto& f : failures) {
        auto failed = load_file_icon_theme(ext.root, f.id);
        ASSERT_FALSE(failed) << f.message;
        // chain() is compared so that the cause after the last colon is checked too.
        EXPECT_EQ(failed.error().chain(), f.message);
    }
    // An existing folder without a package.json gives the plain system error, while a manifest
    // without iconThemes gets a sentence of its own.
    fs::create_directories(ext.dir / "bare");
    auto bare = load_file_icon_theme(ext.dir / "bare", std::nullopt);
    ASSERT_FALSE(bare);
    EXPECT_EQ(bare.error().chain(), "No such file or directory (os error 2)");
    ext.dir.write("bad/package.json", R"({ "contributes": {} })");
    auto bad = load_file_icon_theme(ext.dir / "bad", std::nullopt);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "The folder must contain a VS Code icon-theme package.json");
}

// A reload yields a theme only if the document's modification time differs from the remembered one
// and the document still loads.
TEST(IconThemeLoading, AThemeLoadsAgainOnlyWhenItsDocumentWasTouched)
{
    IconExtension ext;
    auto theme = load_file_icon_theme(ext.root, "shapes");
    ASSERT_TRUE(theme);
    EXPECT_FALSE(reload_if_changed(*theme));
    fs::path document = theme->document_path;
    // Rewritten with the same modification time: nothing to do.
    auto time = fs::last_write_time(document);
    // Writing moves the modification time, so the next line puts the old one back. The content now
    // differs and the time does not, which shows that the time decides.
    ext.dir.write("icons/theme/shapes.json", R"({ iconDefinitions: { only: { iconPath: "file.svg" } }, file: "only" })");
    fs::last_write_time(document, time);
    EXPECT_FALSE(reload_if_changed(*theme));
    // Touched: loaded again, with the new definitions.
    fs::last_write_time(document, time + std::chrono::seconds(5));
    // The step of five seconds is large enough even for a file system with coarse times. The old
    // theme object stays as it was and a new one is returned, so their times can be compared
    // below.
    auto reloaded = reload_if_changed(*theme);
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->icons.size(), 1u);
    EXPECT_NE(reloaded->modified_seconds, theme->modified_seconds);
    // A touched document that no longer loads keeps the theme in use.
    ext.dir.write("icons/theme/shapes.json", "{");
    // theme still carries the first time, so the document counts as changed and a load is tried.
    // Its failure gives the same empty result as an unchanged file, and a caller cannot tell the
    // two apart from the return value.
    fs::last_write_time(document, time + std::chrono::seconds(9));
    EXPECT_FALSE(reload_if_changed(*theme));
}

} // namespace
} // namespace app::themes
