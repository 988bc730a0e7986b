#include <gtest/gtest.h>

#include <cmath>

#include "base/library_table.hpp"

namespace {

struct MathTable {
    double (*cos)(double) = nullptr;
    double (*sqrt)(double) = nullptr;
};

TEST(LibraryTable, FillsTheTableOrSaysWhichLibraryOrFunctionIsMissing)
{
    auto fill_with = [](const char* second) {
        return [second](base::LibraryLoad& load, MathTable& table) {
            load.resolve(table.cos, "cos");
            load.resolve(table.sqrt, second);
        };
    };
    auto found = base::load_library_table<MathTable>("libm.so.6", fill_with("sqrt"));
    auto table = found.get();
    ASSERT_TRUE(table) << table.error().message();
    EXPECT_EQ((*table)->cos(0.0), 1.0);
    EXPECT_EQ(found.loaded().sqrt(9.0), 3.0);

    auto no_function = base::load_library_table<MathTable>("libm.so.6", fill_with("ostrel_no_such_function"));
    ASSERT_FALSE(no_function.get());
    EXPECT_EQ(no_function.get().error().message(), "libm.so.6 has no ostrel_no_such_function");

    auto no_library = base::load_library_table<MathTable>("libostrel-no-such-library.so.0", fill_with("sqrt"));
    ASSERT_FALSE(no_library.get());
    EXPECT_TRUE(no_library.get().error().message().starts_with("Could not load libostrel-no-such-library.so.0: "))
        << no_library.get().error().message();
    EXPECT_EQ(no_library.table.cos, nullptr);
}

} // namespace
