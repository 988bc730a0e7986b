#include <gtest/gtest.h>

#include "app/panels/location_json.hpp"
#include "base/testing/temp_dir.hpp"

using namespace panels;

namespace {

base::Result<SavedLocation> read_saved(std::string_view text) { return base::json::read<SavedLocation>(text); }

std::string write(const base::json::Value& value) { return *base::json::write(value, base::json::Style::Compact); }

} // namespace

TEST(SavedLocationJson, ReadsEveryVariantInOrder)
{
    auto local = read_saved(R"("/home/u")");
    ASSERT_TRUE(local);
    EXPECT_EQ(std::get<SavedLocation::Local>(local->value).path, "/home/u");

    auto archive = read_saved(R"({"format":"ostrel.zip","source":"/a.zip","member":"d/f","extra":1})");
    ASSERT_TRUE(archive) << archive.error().message();
    const auto& a = std::get<SavedLocation::Archive>(archive->value);
    EXPECT_EQ(a.format, "ostrel.zip");
    EXPECT_EQ(std::get<SavedLocation::Local>(a.source->value).path, "/a.zip");

    auto provider = read_saved(R"({"uri":"FTP://host/a%20b"})");
    ASSERT_TRUE(provider);
    EXPECT_EQ(std::get<SavedLocation::Provider>(provider->value).uri, "ftp://host/a%20b");

    auto legacy = read_saved(R"({"archive":"/a.zip","member":""})");
    ASSERT_TRUE(legacy);
    EXPECT_TRUE(std::holds_alternative<SavedLocation::LegacyZip>(legacy->value));

    // Without a format key an object with source and member is the nested legacy form.
    auto nested = read_saved(R"({"source":"/a.zip","member":"x"})");
    ASSERT_TRUE(nested);
    EXPECT_TRUE(std::holds_alternative<SavedLocation::LegacyNestedZip>(nested->value));
}

TEST(SavedLocationJson, Errors)
{
    struct Row {
        const char* text;
        const char* error;
    };
    const Row rows[] = {
        { "5", "data did not match any variant of untagged enum SavedLocation at line 1 column 1" },
        { R"({"member":"x"})", "data did not match any variant of untagged enum SavedLocation at line 1 column 1" },
        { R"({"uri":"/not/a/uri"})", "Expected a filesystem protocol URI at line 1 column 8" },
        { R"({"uri":"ftp://h/a?b"})", "Encode special characters in filesystem locations at line 1 column 8" },
    };
    for (const auto& row : rows) {
        auto result = read_saved(row.text);
        ASSERT_FALSE(result) << row.text;
        EXPECT_EQ(result.error().message(), row.error);
    }
}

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
    auto unknown = base::json::read<TextEncoding>(R"(["klingon",false])");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(), "unknown draft encoding");
}
