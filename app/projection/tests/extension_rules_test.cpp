// Extensions' projection rules read from real extension folders: what each extension
// registers, and the one message an extension whose rules fail gets.
#include <gtest/gtest.h>

#include "app/projection/extension_rules.hpp"
#include "app/projection/external_projection.hpp"
#include "base/testing/temp_dir.hpp"

namespace app::projection {
namespace {

namespace fs = std::filesystem;
using base::json::Value;

// Holds plain pointers, so the strings behind them must outlive the table; `many` is therefore
// finished before `cases` is built.
struct Case {
    const char* identifier;
    const char* rules; // JSON
    bool enabled;
};

// All cases go through one call to `build_extension_projections`, because conflicts appear only
// between extensions seen together. A case therefore shows up in the expected messages, in the
// expected registrations, or in neither when it is disabled and valid, as `j.off` is.
TEST(ExtensionProjectionRules, EachExtensionRegistersAllItsRulesOrNoneWithOneMessage)
{
    base::testing::TempDir temp;
    temp.write("outside.js", "x");
    std::string many = "[";
    // Makes 33 rules, one above the limit of 32. The comma is written before each rule except the
    // first, and the names e0 to e32 differ, so duplicates are not what fails.
    for (int i = 0; i < 33; ++i)
        many += std::string(i ? "," : "") + R"({"version": 1, "extension": "e)" + std::to_string(i) + R"(", "script": "p.js"})";
    many += "]";
    // Several rows depend on others. `f.svelte` claims svelte, so `g.svelte` conflicts and its
    // harmless mdx rule is not registered either. `k.third` has two good rules before a bad one,
    // and neither "one" nor "two" may appear among the providers.
    const Case cases[] = {
        { "a.many", many.c_str(), true },
        { "a.none", "[]", true },
        { "b.dot", R"([{"version": 1, "extension": ".astro", "script": "p.js"}])", true },
        { "b.upper", R"([{"version": 1, "extension": "Astro", "script": "p.js"}])", true },
        { "c.twice", R"([{"version": 1, "extension": "astro", "script": "p.js"}, {"version": 1, "extension": "astro", "native": true}])", true },
        { "d.both", R"([{"version": 1, "extension": "both", "script": "p.js", "native": true}])", true },
        { "d.neither", R"([{"version": 1, "extension": "neither", "native": false}])", true },
        { "e.legacy", R"([{"version": 1, "extension": "old", "script": "p.js", "builtin": "astro"}])", true },
        { "f.svelte", R"([{"version": 1, "extension": "svelte", "script": "p.js"}])", true },
        { "g.svelte", R"([{"version": 1, "extension": "mdx", "script": "p.js"}, {"version": 1, "extension": "svelte", "script": "p.js"}])", true },
        { "h.ts", R"([{"version": 1, "extension": "ts", "script": "p.js"}])", true },
        { "h.jsx", R"([{"version": 1, "extension": "jsx", "script": "p.js"}])", true },
        { "i.exact", R"([{"version": 1, "extension": "exact", "script": "exact.js"}])", true },
        { "i.over", R"([{"version": 1, "extension": "over", "script": "over.js"}])", true },
        { "i.link", R"([{"version": 1, "extension": "link", "script": "link.js"}])", true },
        { "j.off", R"([{"version": 1, "extension": "off", "script": "p.js"}])", false },
        { "j.offbad", R"([{"version": 2, "extension": "offbad", "script": "p.js"}])", false },
        { "k.third", R"([{"version": 1, "extension": "one", "script": "p.js"}, {"version": 1, "extension": "two", "script": "p.js"}, {"version": 1, "extension": "three"}])", true },
        { "l.field", R"([{"version": 1, "extension": "field", "script": "p.js", "colour": "red"}])", true },
        { "l.array", R"([[1, "arrayform", "p.js", null, null]])", true },
        { "m.native", R"([{"version": 1, "extension": "nat", "native": true}])", true },
        { "n.object", R"({"version": 1})", true },
    };
    std::vector<ProjectionRuleSource> sources;
    // Each folder gets a valid `p.js`, so a row that names it fails for the rule under test and
    // not for a missing script.
    for (const auto& c : cases) {
        fs::path folder = temp / c.identifier;
        temp.write(fs::path(c.identifier) / "p.js", "function project() {}");
        sources.push_back({ c.identifier, folder, Value::parse(c.rules) });
    }
    // The size limit is inclusive: 524,288 bytes (512 × 1,024) is accepted and one byte more is
    // refused.
    temp.write("i.exact/exact.js", std::string(524'288, 'x'));
    temp.write("i.over/over.js", std::string(524'289, 'x'));
    // The target exists and is tiny, so the refusal comes from the link leading out of the
    // extension's folder and not from size or absence.
    fs::create_symlink(temp / "outside.js", temp / "i.link/link.js");
    fs::path executable = temp.write("m.native/bin/provider", "#!/bin/sh\n");

    ProjectionRuleContext context;
    // Looks the flag up in the table, so `context` must not be used after `cases` is gone. An
    // unknown identifier counts as disabled.
    context.enabled = [&](const std::string& id) {
        for (const auto& c : cases)
            if (id == c.identifier)
                return c.enabled;
        return false;
    };
    // Stands in for the real test of built-in file types; claiming ts and jsx is what makes the
    // two `h` rows conflict.
    context.typescript_file = [](const std::string& e) { return e == "ts" || e == "jsx"; };
    // Only `m.native` gets a program. The failure text for other identifiers is absent from the
    // expected messages, so `c.twice` and `d.both`, which also say native, must be refused for
    // their own reasons first.
    context.native_executable = [&](const fs::path& folder, const std::string& id) -> base::Result<fs::path> {
        if (id == "m.native")
            return folder / "bin/provider";
        return base::fail("Native provider package missing");
    };
    auto result = build_extension_projections(sources, context);

    // The comparison covers order as well: messages are expected by identifier, so `h.jsx`
    // precedes `h.ts` although the table lists them the other way round. `j.offbad` is here
    // because rules are validated even for a disabled extension.
    const std::vector<std::string> messages {
        "a.many: Expected 1\u201332 projection rules",
        "a.none: Expected 1\u201332 projection rules",
        "b.dot: Invalid projection version or extension",
        "b.upper: Invalid projection version or extension",
        "c.twice: Duplicate projection for astro",
        "d.both: Choose exactly one projection provider",
        "d.neither: Choose exactly one projection provider",
        "e.legacy: Legacy built-in converter removed. Install the current signed extension and enable it in Extensions.",
        "g.svelte: Projection conflict for svelte",
        "h.jsx: Projection conflict for jsx",
        "h.ts: Projection conflict for ts",
        "i.link: Invalid projection script path or size",
        "i.over: Invalid projection script path or size",
        "j.offbad: Invalid projection version or extension",
        "k.third: Choose exactly one projection provider",
        "l.field: unknown field `colour`, expected one of `version`, `extension`, `script`, `builtin`, `native`",
        "n.object: invalid type: object, expected a sequence",
    };
    EXPECT_EQ(result.messages, messages);
    // Flattens each provider to "extension identifier", so one comparison covers both what was
    // registered and who owns it.
    std::vector<std::string> registered;
    for (const auto& [extension, entry] : result.providers)
        registered.push_back(extension + " " + entry.identifier);
    // `l.array` shows that a rule may be written as an array in field order: version, extension,
    // script, then null for the two unused fields.
    EXPECT_EQ(registered, (std::vector<std::string> { "arrayform l.array", "exact i.exact", "nat m.native", "svelte f.svelte" }));
    auto native = std::dynamic_pointer_cast<const NativeProjectionProvider>(result.providers.at("nat").provider);
    // An assertion, not an expectation, because the next lines dereference the pointer.
    ASSERT_TRUE(native);
    EXPECT_EQ(native->executable(), executable);
    // A SHA-256 digest is 32 bytes, written as 64 hex digits.
    EXPECT_EQ(native->digest().size(), 64u);
}

} // namespace
} // namespace app::projection
