// The program's own dependency key against an installed set: the first unmet requirement of
// each extension, through its dependencies' own, with cycles and deep chains refused.
#include <gtest/gtest.h>

#include "app/packages/ostrel_dependencies.hpp"

namespace {

using app::packages::check_ostrel_dependencies;
using app::packages::OstrelDependencyContext;
using base::json::Value;

// The keys of the JSON object become the extension identifiers. The map must outlive the check,
// because the context holds only a pointer to it.
std::map<std::string, Value> installed(const char* text) { return Value::parse(text).get<std::map<std::string, Value>>(); }

TEST(OstrelDependencies, TheFirstUnmetRequirementOfEachExtensionIsItsMessage)
{
    struct Case {
        const char* what;
        const char* manifests; // by identifier
        // Holds only the extensions with a problem, so an empty map means that every requirement
        // is met.
        std::map<std::string, std::string> problems;
    };
    // Messages spell a dependency as the requiring manifest does, as in B.Lib, though the
    // installed key is lower case. In the last case a.app finds b.lib installed, but b.lib needs
    // the absent c.gone, so both carry the same message, which names b.lib as the one requiring
    // it.
    const Case cases[] = {
        { "met, and a name found whatever its case",
          R"({"a.app": {"version": "1.0.0", "ostrelDependencies": {"B.Lib": "^2.0.0"}}, "b.lib": {"version": "2.1.0"}})", {} },
        { "missing, shown as written",
          R"({"a.app": {"version": "1.0.0", "ostrelDependencies": {"B.Lib": "^2.0.0"}}})",
          { { "a.app", "a.app requires B.Lib ^2.0.0. Install an approved copy from Extensions or VSIX." } } },
        { "too old", R"({"a.app": {"ostrelDependencies": {"b.lib": ">=3"}}, "b.lib": {"version": "2.1.0"}})",
          { { "a.app", "a.app requires b.lib >=3. Installed version is 2.1.0. Choose a compatible version in Extensions." } } },
        { "not an object", R"({"a.app": {"ostrelDependencies": ["b.lib"]}})", { { "a.app", "Invalid ostrelDependencies in a.app" } } },
        { "a requirement that is no text", R"({"a.app": {"ostrelDependencies": {"b.lib": 2}}, "b.lib": {"version": "2.0.0"}})",
          { { "a.app", "Invalid version requirement for b.lib" } } },
        { "itself", R"({"a.app": {"version": "1.0.0", "ostrelDependencies": {"a.app": "*"}}})",
          { { "a.app", "Circular dependency a.app → a.app" } } },
        { "a cycle of two: each names the chain it walked",
          R"({"a.app": {"version": "1.0.0", "ostrelDependencies": {"b.lib": "*"}}, "b.lib": {"version": "1.0.0", "ostrelDependencies": {"a.app": "*"}}})",
          { { "a.app", "Circular dependency a.app → b.lib → a.app" }, { "b.lib", "Circular dependency b.lib → a.app → b.lib" } } },
        { "a dependency's own unmet one is its dependents' too",
          R"({"a.app": {"ostrelDependencies": {"b.lib": "*"}}, "b.lib": {"version": "1.0.0", "ostrelDependencies": {"c.gone": "1"}}})",
          { { "a.app", "b.lib requires c.gone 1. Install an approved copy from Extensions or VSIX." },
            { "b.lib", "b.lib requires c.gone 1. Install an approved copy from Extensions or VSIX." } } },
    };
    for (const auto& c : cases) {
        auto manifests = installed(c.manifests);
        // The second member is left empty, so no case here depends on whether a dependency may
        // run.
        EXPECT_EQ(check_ostrel_dependencies(OstrelDependencyContext { &manifests, {} }), c.problems) << c.what;
    }
}

TEST(OstrelDependencies, AChainOfSixtyFiveLevelsIsTooDeepAndSixtyFourIsNot)
{
    // Builds a straight line of extensions in which each requires the next. With three levels, e0
    // requires e1, e1 requires e2, and e2 requires nothing.
    auto chain = [](int levels) {
        std::map<std::string, Value> manifests;
        for (int i = 0; i < levels; ++i) {
            Value manifest { { "version", "1.0.0" } };
            // The last level gets no dependency, as a requirement on an absent extension would be
            // reported in place of the depth.
            if (i + 1 < levels)
                manifest["ostrelDependencies"] = Value { { "e" + std::to_string(i + 1), "1" } };
            manifests["e" + std::to_string(i)] = std::move(manifest);
        }
        return manifests;
    };
    auto deep = chain(65);
    auto problems = check_ostrel_dependencies(OstrelDependencyContext { &deep, {} });
    ASSERT_TRUE(problems.contains("e0"));
    // Levels count extensions, starting with the one being checked: e0 to e64 makes 65, and the
    // message names the one that went over the limit.
    EXPECT_EQ(problems.at("e0"), "Dependency chain too deep at e64");
    auto fits = chain(64);
    // Here the longest walk is e0 to e63, exactly 64 levels, and no extension in the chain may
    // report a problem.
    EXPECT_TRUE(check_ostrel_dependencies(OstrelDependencyContext { &fits, {} }).empty());
}

TEST(OstrelDependencies, ADependencyThatMayNotRunMustBeEnabledFirst)
{
    auto manifests = installed(R"({"a.app": {"ostrelDependencies": {"B.Lib": "*"}}, "b.lib": {"version": "1.0.0", "main": "x.js"}})");
    // The callback refuses only b.lib, whose version does meet the requirement, so being disabled
    // is the only thing left to report. It is compared with the lower-case installed key, while
    // the message keeps the spelling B.Lib.
    OstrelDependencyContext context { &manifests, [](const std::string& id, const Value&) { return id != "b.lib"; } };
    EXPECT_EQ(check_ostrel_dependencies(context), (std::map<std::string, std::string> { { "a.app", "Enable B.Lib in Extensions to use a.app." } }));
}

} // namespace
