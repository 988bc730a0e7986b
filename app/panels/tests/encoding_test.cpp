/*
 * Checks the path of panel text between bytes and UTF-8: naming an encoding, sniffing its byte
 * order mark, decoding, encoding for a save and restoring a draft's encoding. A TextEncoding pairs
 * an Encoding with a bom flag, and its id() supplies the name that ends the decode and save
 * errors. Conversions either give the exact result or an error, with no substitute characters.
 * Most tests walk a local table and stream the row's name or id into the checks, so a failure
 * shows which row broke.
 */
#include <gtest/gtest.h>

#include "app/panels/encoding.hpp"

using namespace app::panels;

TEST(ParseEncodingName, NameTable)
{
    struct Row {
        const char* name;
        Encoding encoding;
        bool bom;
        const char* id;
    };
    // Letter case, hyphens, underscores and outer spaces do not affect the match, so " iso-8859-2
    // " finds Iso8859_2. The UTF-16 names set the bom flag by themselves, whereas UTF-8 needs
    // "bom" in the name. A plain "utf-16" means little endian.
    const Row rows[] = {
        { "UTF-8", Encoding::Utf8, false, "utf8" },
        { "utf8", Encoding::Utf8, false, "utf8" },
        { "UTF8BOM", Encoding::Utf8, true, "utf8bom" },
        { "utf-8-bom", Encoding::Utf8, true, "utf8bom" },
        { "utf-16", Encoding::Utf16Le, true, "utf16le" },
        { "UTF-16BE", Encoding::Utf16Be, true, "utf16be" },
        { "Windows_1251", Encoding::Windows1251, false, "windows1251" },
        { "latin1", Encoding::Windows1252, false, "windows1252" },
        { "ISO_8859-1", Encoding::Windows1252, false, "windows1252" },
        { "Shift_JIS", Encoding::ShiftJis, false, "shift_jis" },
        { "koi8-r", Encoding::Koi8R, false, "koi8r" },
        { " iso-8859-2 ", Encoding::Iso8859_2, false, "iso88592" },
        { "gb2312", Encoding::Gbk, false, "gbk" },
        { "x-mac-ukrainian", Encoding::XMacCyrillic, false, "xmaccyrillic" },
    };
    for (const auto& row : rows) {
        auto parsed = parse_encoding_name(row.name);
        ASSERT_TRUE(parsed) << row.name;
        EXPECT_EQ(parsed->encoding, row.encoding) << row.name;
        EXPECT_EQ(parsed->bom, row.bom) << row.name;
        EXPECT_EQ(parsed->id(), row.id) << row.name;
    }
    auto unknown = parse_encoding_name("foo");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(), "Unsupported encoding: foo");
}

TEST(SniffBom, LeadingMarksOnly)
{
    // The second argument is the fallback, and a leading mark overrides it.
    EXPECT_EQ(sniff_bom("\xEF\xBB\xBFx", Encoding::Windows1252).encoding, Encoding::Utf8);
    EXPECT_EQ(sniff_bom("\xFF\xFEx", Encoding::Utf8).encoding, Encoding::Utf16Le);
    EXPECT_EQ(sniff_bom("\xFE\xFFx", Encoding::Utf8).encoding, Encoding::Utf16Be);
    // The same three bytes after an "x" are not a mark, so the fallback comes back with found
    // unset.
    auto none = sniff_bom("x\xEF\xBB\xBF", Encoding::ShiftJis);
    EXPECT_EQ(none.encoding, Encoding::ShiftJis);
    EXPECT_FALSE(none.found);
}

TEST(DecodeText, NeverReplaces)
{
    struct Row {
        TextEncoding encoding;
        std::string bytes;
        const char* text; // nullptr: fails
        const char* error;
    };
    // Strings holding a zero byte pass their length, since the const char* constructor would stop
    // at the zero. "\xFF\xFE" and "a\0" are separate literals because a is a hex digit and would
    // extend the \xFE escape. In the lone surrogate row, 3D D8 reads as 0xD83D in little endian, a
    // high half with no low half after it.
    const Row rows[] = {
        { { Encoding::Utf8, true }, "\xEF\xBB\xBFh\xC3\xA9", "hé", nullptr },
        { { Encoding::Utf8, false }, "a\xFF", nullptr, "Invalid utf8 text" },
        { { Encoding::Utf8, true }, "\xC3", nullptr, "Invalid utf8bom text" },
        { { Encoding::Utf16Le, true }, std::string("\xFF\xFE" "a\0", 4), "a", nullptr },
        // A mark that does not match the chosen encoding is content.
        { { Encoding::Utf16Be, true }, std::string("\xFF\xFE\0a", 4), "\uFFFEa", nullptr },
        { { Encoding::Utf16Le, true }, std::string("\x3D\xD8", 2), nullptr, "Invalid utf16le text" }, // lone surrogate
        { { Encoding::Utf16Le, false }, "abc", nullptr, "Invalid utf16le text" },                      // odd length
        { { Encoding::Windows1252, false }, "\xE9\x80\x81", "é€\u0081", nullptr },
        { { Encoding::Windows1251, false }, "\xCF\xF0\xE8", "При", nullptr },
        { { Encoding::ShiftJis, false }, "\x82\xA0", "あ", nullptr },
        { { Encoding::ShiftJis, false }, "\x82", nullptr, "Invalid shift_jis text" },
        { { Encoding::Gb18030, false }, "\x81\x30\x81\x30", "\u0080", nullptr },
        { { Encoding::Koi8R, false }, "\xF0\xD2\xC9", "При", nullptr },
        { { Encoding::XUserDefined, false }, "a\x80", "a\uF780", nullptr },
        { { Encoding::Replacement, false }, "x", nullptr, "Invalid replacement text" },
    };
    for (const auto& row : rows) {
        auto decoded = decode_text(row.encoding, row.bytes);
        // A null text marks a row that must fail; an empty string would still count as an expected
        // result.
        if (row.text) {
            ASSERT_TRUE(decoded) << row.encoding.id() << ": " << decoded.error().message();
            EXPECT_EQ(*decoded, row.text) << row.encoding.id();
        } else {
            ASSERT_FALSE(decoded) << row.encoding.id();
            EXPECT_EQ(decoded.error().message(), row.error);
        }
    }
}

TEST(DecodeText, LegacyBytesAsTheStandardHasThem)
{
    // Where ICU's converters refused these or gave other characters.
    struct Row {
        const char* label;
        std::string bytes;
        std::string text;
    };
    const Row rows[] = {
        { "iso-8859-16", "\xA1\xFF", "\u0104\u00FF" },
        { "gbk", "\x80", "\u20AC" },
        { "gb18030", "\x80", "\u20AC" },
        { "shift_jis", "\x80", "\u0080" },
        { "windows-1255", "\xCA", "\u05BA" },
        { "big5", "\x88\x62", "\u00CA\u0304" },
        { "big5", "\x88\xA5", "\u00EA\u030C" },
    };
    for (const auto& row : rows) {
        // The label is dereferenced unchecked, so each row needs one that encoding_for_label
        // knows.
        TextEncoding encoding { *encoding_for_label(row.label), false };
        auto decoded = decode_text(encoding, row.bytes);
        ASSERT_TRUE(decoded) << row.label;
        EXPECT_EQ(*decoded, row.text) << row.label;
        // And back, except where the Standard's encoder writes another form (Big5's pairs).
        if (std::string_view(row.label) != "big5") {
            auto encoded = encode_text_for_save(encoding, row.text);
            ASSERT_TRUE(encoded) << row.label;
            // The gb18030 row does not return to its own bytes: 80 decodes to the euro sign, which
            // is written as A2 E3. In gbk the same sign goes back to 80.
            EXPECT_EQ(*encoded, std::string_view(row.label) == "gb18030" ? "\xA2\xE3" : row.bytes) << row.label;
        }
    }
}

TEST(EncodeTextForSave, ExactBytesOrRefusal)
{
    struct Row {
        TextEncoding encoding;
        const char* text;
        std::string bytes; // empty with error set: refused
        const char* error;
    };
    // The emoji U+1F600 becomes the surrogates D83D DE00, hence 3D D8 00 DE after the little
    // endian mark. With the bom flag set, Windows1251 text gets the UTF-8 mark EF BB BF in front.
    // Iso2022Jp is stateful: ESC $ B switches to the two-byte set, 24 22 is the kana, and ESC ( B
    // must return to ASCII at the end.
    const Row rows[] = {
        { { Encoding::Windows1252, false }, "é", "\xE9", nullptr },
        { { Encoding::Windows1252, false }, "€", "\x80", nullptr },
        { { Encoding::Windows1252, false }, "\u0394", "", "Some characters cannot be saved as windows1252" },
        { { Encoding::Iso8859_2, false }, "€", "", "Some characters cannot be saved as iso88592" },
        { { Encoding::Utf16Le, true }, "😀", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), nullptr },
        { { Encoding::Utf16Be, false }, "a", std::string("\0a", 2), nullptr },
        { { Encoding::Utf8, true }, "x", "\xEF\xBB\xBFx", nullptr },
        { { Encoding::ShiftJis, false }, "あ", "\x82\xA0", nullptr },
        { { Encoding::ShiftJis, false }, "😀", "", "Some characters cannot be saved as shift_jis" },
        { { Encoding::Windows1251, false }, "Привет", "\xCF\xF0\xE8\xE2\xE5\xF2", nullptr },
        { { Encoding::Windows1251, true }, "plain", "\xEF\xBB\xBFplain", nullptr },
        { { Encoding::Iso2022Jp, false }, "aあ", "a\x1B$B$\"\x1B(B", nullptr },
    };
    for (const auto& row : rows) {
        auto encoded = encode_text_for_save(row.encoding, row.text);
        // The error field decides the outcome here, not the empty bytes.
        if (!row.error) {
            ASSERT_TRUE(encoded) << row.encoding.id() << ": " << encoded.error().message();
            EXPECT_EQ(*encoded, row.bytes) << row.encoding.id() << " " << row.text;
        } else {
            ASSERT_FALSE(encoded) << row.encoding.id() << " " << row.text;
            EXPECT_EQ(encoded.error().message(), row.error);
        }
    }
}

TEST(ReadDraftEncoding, LabelsAndUnknown)
{
    auto draft = read_draft_encoding("utf-16le", true);
    ASSERT_TRUE(draft);
    // The extra parentheses keep the macro from splitting the braced initializer at its comma.
    EXPECT_EQ(*draft, (TextEncoding { Encoding::Utf16Le, true }));
    EXPECT_EQ(read_draft_encoding("nope", false).error().message(), "unknown draft encoding");
}
