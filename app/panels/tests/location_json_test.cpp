/*
 * Checks the JSON forms of saved locations, provider entries and draft encodings in both
 * directions. Values are encoded and written compactly so that the exact text can be compared, and
 * texts are read back through the typed reader. For locations, from_saved_folder then turns the
 * saved form into a usable one.
 */
#include <gtest/gtest.h>

#include "app/panels/location_json.hpp"
#include "base/testing/temp_dir.hpp"

using namespace app::panels;

namespace {

base::Result<SavedLocation> read_saved(std::string_view text) { return base::json::read<SavedLocation>(text); }

// Dereferences the result unchecked, so it is meant for values that can be written.
std::string write(const base::json::Value& value) { return *base::json::write(value, base::json::Style::Compact); }

} // namespace

TEST(SavedLocationJson, WritesTheCurrentFormsAndRestores)
{
    base::testing::TempDir dir;
    auto file = dir.write("a.zip", "z").string();
    auto location = PanelLocation::archive(
        make_archive_source(PanelLocation::local(file), *archive_backend_by_id("ostrel.zip")), "dir/f");
    std::string text = write(encode(location));
    EXPECT_EQ(text, R"({"format":"ostrel.zip","source":")" + file + R"(","member":"dir/f"})");
    auto back = read_saved(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*from_saved_folder(*back), location);

    auto provider = PanelLocation::provider(ProviderPath { "s3", { "bucket", "a b" } });
    EXPECT_EQ(write(encode(provider)), R"({"uri":"s3://bucket/a%20b"})");
    EXPECT_EQ(write(encode(PanelLocation::local("/x"))), R"("/x")");
}

TEST(ProviderEntryJson, ObjectOrArray)
{
    auto object = base::json::read<ProviderEntry>(R"({"name":"a","directory":false,"size":3,"modifiedMs":null})");
    ASSERT_TRUE(object);
    EXPECT_EQ(*object, (ProviderEntry { "a", false, 3, std::nullopt }));
    // The array form goes by position: name, directory, size, modified time. Null leaves a field
    // empty, and writing gives the object form with its nulls kept.
    auto array = base::json::read<ProviderEntry>(R"(["d",true,null,1700000000000])");
    ASSERT_TRUE(array);
    EXPECT_EQ(*array, (ProviderEntry { "d", true, std::nullopt, 1700000000000 }));
    EXPECT_EQ(write(encode(*object)), R"({"name":"a","directory":false,"size":3,"modifiedMs":null})");
}

TEST(DraftEncodingJson, PairOfLabelAndMark)
{
    auto read = base::json::read<TextEncoding>(R"(["Shift_JIS",false])");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->encoding, Encoding::ShiftJis);
    EXPECT_EQ(write(encode(TextEncoding { Encoding::Utf16Le, true })), R"(["UTF-16LE",true])");
    // The pair is well formed, so it is the label lookup that fails the read.
    auto unknown = base::json::read<TextEncoding>(R"(["klingon",false])");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(), "unknown draft encoding");
}
