#include <gtest/gtest.h>

#include "app/locations/saved_location.hpp"

using namespace app::locations;

namespace {

base::Result<SavedLocation> read_saved(std::string_view text) { return base::json::read<SavedLocation>(text); }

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
