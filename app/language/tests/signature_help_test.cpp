/*
 * Checks signature help in two halves that need no server. The first turns a reply into a hint: a
 * label and the byte range of the parameter to emphasise. The second takes the editor's previous
 * and current state and decides whether to clear the hint and what request to send, if any. The
 * chosen trigger is then turned into the context object that goes with the request.
 */
#include "app/language/signature_help.hpp"

#include <gtest/gtest.h>

namespace app::language {
namespace {

using Highlight = std::optional<std::pair<std::size_t, std::size_t>>;

// For "b(a, b)" with parameter "b", a search from the start would find the function name at 0;
// starting after the bracket finds 5 to 6. In the wide case the emoji takes two UTF-16 units but
// four bytes, and "é" one unit but two bytes, so units 6 to 7 become bytes 9 to 10. A bad range
// costs the emphasis, not the label.
TEST(SignatureHelp, RepliesGiveTheActiveSignatureWithItsParameterEmphasised)
{
    // With no activeParameter the first one is taken, as in the "offsets" row. An active signature
    // out of range falls back to the first signature, while a parameter out of range leaves the
    // hint without emphasis.
    struct Case {
        const char* name;
        const char* reply;
        std::optional<SignatureHint> hint;
    } cases[] = {
        { "null", "null", std::nullopt },
        { "no signatures", R"j({"signatures":[]})j", std::nullopt },
        { "compact", R"j({"label":"f(a, b)","highlight":[5,6]})j", SignatureHint { "f(a, b)", std::pair<std::size_t, std::size_t> { 5, 6 } } },
        { "compact without highlight", R"j({"label":"f()","highlight":null})j", SignatureHint { "f()", std::nullopt } },
        { "compact as an array", R"j(["g(x)",[2,3]])j", SignatureHint { "g(x)", std::pair<std::size_t, std::size_t> { 2, 3 } } },
        // The search for a string label starts after the first "(".
        { "string label named as the function", R"j({"signatures":[{"label":"b(a, b)","parameters":[{"label":"a"},{"label":"b"}]}],"activeParameter":1})j",
            SignatureHint { "b(a, b)", std::pair<std::size_t, std::size_t> { 5, 6 } } },
        { "offsets", R"j({"signatures":[{"label":"f(x)","parameters":[{"label":[2,3]}]}]})j",
            SignatureHint { "f(x)", std::pair<std::size_t, std::size_t> { 2, 3 } } },
        { "reversed offsets", R"j({"signatures":[{"label":"f(x)","parameters":[{"label":[3,2]}]}]})j", SignatureHint { "f(x)", std::nullopt } },
        // UTF-16 offsets become bytes; one inside a surrogate pair or past the end gives no emphasis.
        { "offsets after a wide character", R"j({"signatures":[{"label":"\u00e9(\ud83d\ude00, y)","parameters":[{"label":[6,7]}]}]})j",
            SignatureHint { "\xC3\xA9(\xF0\x9F\x98\x80, y)", std::pair<std::size_t, std::size_t> { 9, 10 } } },
        { "offset inside a surrogate pair", R"j({"signatures":[{"label":"(\ud83d\ude00)","parameters":[{"label":[1,2]}]}]})j",
            SignatureHint { "(\xF0\x9F\x98\x80)", std::nullopt } },
        { "offset past the end", R"j({"signatures":[{"label":"f(x)","parameters":[{"label":[2,9]}]}]})j", SignatureHint { "f(x)", std::nullopt } },
        { "end offset at the end", R"j({"signatures":[{"label":"f(x)","parameters":[{"label":[2,4]}]}]})j",
            SignatureHint { "f(x)", std::pair<std::size_t, std::size_t> { 2, 4 } } },
        // The signature's own active parameter wins over the reply's; an index out of range gives none.
        { "active signature and its parameter", R"j({"signatures":[{"label":"f(a)"},{"label":"f(a, b)","parameters":[{"label":"a"},{"label":"b"}],"activeParameter":0}],"activeSignature":1,"activeParameter":1})j",
            SignatureHint { "f(a, b)", std::pair<std::size_t, std::size_t> { 2, 3 } } },
        { "active signature out of range", R"j({"signatures":[{"label":"f(a)","parameters":[{"label":"a"}]}],"activeSignature":4})j",
            SignatureHint { "f(a)", std::pair<std::size_t, std::size_t> { 2, 3 } } },
        { "parameter out of range", R"j({"signatures":[{"label":"f(a)","parameters":[{"label":"a"}]}],"activeParameter":3})j", SignatureHint { "f(a)", std::nullopt } },
        { "parameter not in the label", R"j({"signatures":[{"label":"f(a)","parameters":[{"label":"zz"}]}]})j", SignatureHint { "f(a)", std::nullopt } },
    };
    for (const auto& c : cases) {
        auto hint = read_signature_reply(Json::parse(c.reply));
        // A reply can be read successfully and still hold no hint, as null does, so success is
        // asserted before the optional hint is compared.
        ASSERT_TRUE(hint) << c.name << ": " << hint.error().message();
        EXPECT_EQ(*hint, c.hint) << c.name;
    }
    // Unlike null or an empty signature list, these are errors: a missing label, signatures that
    // are not a list, a bare number, and an array with one value where two are needed.
    for (const char* malformed : { R"j({"highlight":[1,2]})j", R"j({"signatures":{}})j", "42", R"j(["only a label"])j" })
        EXPECT_FALSE(read_signature_reply(Json::parse(malformed))) << malformed;
}

TEST(SignatureHelp, TheFrameAsksOnTriggerCharactersAndWhileAHintIsUp)
{
    // The rows show the parts of a key: document, server, revision, caret. A change in either of
    // the first two clears the hint, while a change in the last two can lead to a request.
    SignatureKey at { 1, 7, 10, 5 };
    // Stays in the same document and server. moved(11, 6) is an edit that also advances the caret,
    // and moved(10, 3) is a caret move without an edit.
    auto moved = [&](std::uint64_t revision, std::uint64_t caret) { return SignatureKey { 1, 7, revision, caret }; };
    using Kind = SignatureTriggerKind;
    struct Case {
        const char* name;
        // The values run: previous key, current key, asked by command, hint showing, the character
        // before the caret, trigger characters, retrigger characters. The character counts as
        // typed only if the revision changed. That is why "(" at moved(10, 3) sends nothing
        // without a hint, and sends a content change, not a trigger character, with one.
        SignatureSituation situation;
        bool clear_first;
        // The last value of the trigger says whether this is a retrigger. It is false for the
        // command on another server although a hint was up, because that hint is cleared first.
        std::optional<SignatureTrigger> send;
    } cases[] = {
        { "a repaint with nothing changed", { at, at, false, true, "(", {}, {} }, false, std::nullopt },
        { "the command asks even so", { at, at, true, false, "(", {}, {} }, false, SignatureTrigger { Kind::Invoked, std::nullopt, false } },
        { "typing a trigger character", { at, moved(11, 6), false, false, "(", { "(", "," }, {} }, false,
            SignatureTrigger { Kind::TriggerCharacter, "(", false } },
        { "typing a letter with no hint", { at, moved(11, 6), false, false, "g", { "(" }, {} }, false, std::nullopt },
        { "a retrigger character with a hint up", { at, moved(11, 6), false, true, ",", { "(" }, { "," } }, false,
            SignatureTrigger { Kind::TriggerCharacter, ",", true } },
        { "a retrigger character with nothing up", { at, moved(11, 6), false, false, ",", { "(" }, { "," } }, false, std::nullopt },
        { "the caret moved with a hint up", { at, moved(10, 3), false, true, "(", { "(" }, {} }, false,
            SignatureTrigger { Kind::ContentChange, std::nullopt, true } },
        { "the caret moved onto a trigger without an edit", { at, moved(10, 3), false, false, "(", { "(" }, {} }, false, std::nullopt },
        { "another document clears and starts afresh", { at, SignatureKey { 2, 7, 10, 5 }, false, true, "(", { "(" }, {} }, true, std::nullopt },
        { "another server, by the command", { at, SignatureKey { 1, 8, 10, 5 }, true, true, "(", { "(" }, {} }, true,
            SignatureTrigger { Kind::Invoked, std::nullopt, false } },
        { "the first key seen", { std::nullopt, at, false, false, "(", { "(" }, {} }, true, std::nullopt },
    };
    for (const auto& c : cases) {
        auto plan = plan_signature_request(c.situation);
        EXPECT_EQ(plan.clear_first, c.clear_first) << c.name;
        EXPECT_EQ(plan.send, c.send) << c.name;
    }
    // Kinds go out as the protocol's numbers, 2 for a trigger character and 3 for a content
    // change. The character's key is left out when there is none.
    EXPECT_EQ(signature_help_context({ Kind::TriggerCharacter, ",", true }),
        Json::parse(R"j({"triggerKind":2,"isRetrigger":true,"triggerCharacter":","})j"));
    EXPECT_EQ(signature_help_context({ Kind::ContentChange, std::nullopt, true }), Json::parse(R"j({"triggerKind":3,"isRetrigger":true})j"));
}

} // namespace
} // namespace app::language
