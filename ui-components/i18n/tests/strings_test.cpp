/*
 * Checks the embedded texts through the public functions: the English table against a golden file,
 * the locale fallback, the key shown for a missing text, and the parser on small handmade tables.
 * The current locale is process-wide state, so the test that changes it also sets it back.
 */
#include "ui-components/i18n/strings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

namespace i18n = ui_components::i18n;

TEST(ComponentStrings, EnglishTableMatchesTheGolden)
{
    auto table = i18n::embedded_table("en");
    EXPECT_EQ(table.size(), 4236u);
    // The prefix shows the format at work: 122 records, the first with a 17-byte key
    // "Attachment.Remove" and a 6-byte text "Remove".
    EXPECT_TRUE(table.starts_with("122;17,6;Attachment.RemoveRemove16,5;Attachment.RetryRetry"));
    auto map = i18n::parse_table(table);
    ASSERT_TRUE(map) << map.error().chain();
    ASSERT_EQ(map->size(), 122u);

    // The map is unordered, so the pairs are sorted by key to give the dump a stable order to
    // compare with the golden file.
    std::vector<std::pair<std::string_view, std::string_view>> sorted(map->begin(), map->end());
    std::sort(sorted.begin(), sorted.end());
    std::ostringstream actual;
    for (auto& [key, text] : sorted)
        actual << key << '\t' << text << '\n';
    // Binary mode keeps line ends as they are stored, since the comparison is byte for byte.
    std::ifstream golden(OSTREL_I18N_GOLDEN_DIR "/en.txt", std::ios::binary);
    ASSERT_TRUE(golden) << "golden file missing";
    std::ostringstream expected;
    expected << golden.rdbuf();
    EXPECT_EQ(actual.str(), expected.str());
}

TEST(ComponentStrings, LookupFallsBackThroughShorterLocales)
{
    struct Case {
        const char* locale;
        const char* key;
        std::optional<std::string_view> text;
    };
    // Covers direct hits, a locale that lacks the key, locales without a table and a key that no
    // table has.
    const Case cases[] = {
        { "en", "Input.Copy", "Copy" },
        { "ja", "Input.Copy", "コピー" },
        { "zh-TW", "Input.Replace", "取代" },
        { "pt-BR", "List.search_placeholder", "Buscar…" },
        { "it", "Input.Copy", "Copy" },
        { "it", "List.search_placeholder", "Ricerca..." },
        { "zh-TW", "Diff.NoChanges", "No changes" },
        { "pt-PT", "Input.Paste", "Paste" },
        { "de", "Dialog.ok", "OK" },
        { "en-x-private", "Dock.Unavailable Panel", "This panel isn\u2019t available in this version." },
        { "zh-Hant-TW", "Input.Cut", "Cut" },
        { "en", "No.Such.Key", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(i18n::lookup(c.locale, c.key), c.text) << c.locale << " " << c.key;
}

TEST(ComponentStrings, LabelShowsTheKeyWhenMissing)
{
    // Holds only while no earlier test in the process has left another locale set.
    EXPECT_EQ(i18n::current_locale(), "en");
    EXPECT_EQ(i18n::label("Input.Select All"), "Select All");
    EXPECT_EQ(i18n::label("Input.Nothing"), "Input.Nothing");
    i18n::set_current_locale("ru");
    EXPECT_EQ(i18n::label("Input.Copy"), "Скопировать");
    // The Russian table has no such key, so the English text appears rather than the key.
    EXPECT_EQ(i18n::label("Carousel.label"), "Carousel");
    i18n::set_current_locale("en");
}

TEST(ComponentStrings, TableErrorsAndRepeatedKeys)
{
    // Both records use the key "a", first with text "b" and then with "c"; one entry remains and
    // holds the later text.
    auto twice = i18n::parse_table("2;1,1;ab1,1;ac");
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->size(), 1u);
    EXPECT_EQ(twice->at("a"), "c");
    EXPECT_EQ(i18n::parse_table("3").error().message(), "string table ends inside a number");
    EXPECT_EQ(i18n::parse_table("1;4,4;abc").error().message(), "string table ends inside a record");
    EXPECT_FALSE(i18n::parse_table("1;x,1;ab"));
}
