/*
 * Converts file bytes to UTF-8 text and back for the encodings of the Encoding Standard, and
 * resolves encoding names and labels. On loading, decode_text drops a matching byte order mark,
 * handles the Unicode forms itself and passes the rest through decode_legacy to one decoder per
 * family. On saving, encode_text_for_save mirrors this through encode_legacy, which feeds
 * encode_code_point one character at a time. Both directions rely on the same index tables, where
 * a "pointer" is a position in a table computed from the lead and trail bytes. Conversion is all
 * or nothing: the first bad byte or unsupported character fails the whole text, and no replacement
 * character is inserted.
 */
#include "app/panels/encoding.hpp"

#include <array>
#include <memory>
#include <vector>

#include "app/panels/encoding_tables.hpp"
#include "base/utf8.hpp"

namespace app::panels {

namespace {

struct EncodingInfo {
    Encoding encoding;
    std::string_view name;
};

// The rows must stand in the order of the Encoding enumerators, because info picks a row by
// position and does not compare the encoding field. A new enumerator needs its row at the same
// place, or the names after it shift.
constexpr EncodingInfo infos[] = {
    { Encoding::Utf8, "UTF-8" },
    { Encoding::Ibm866, "IBM866" },
    { Encoding::Iso8859_2, "ISO-8859-2" },
    { Encoding::Iso8859_3, "ISO-8859-3" },
    { Encoding::Iso8859_4, "ISO-8859-4" },
    { Encoding::Iso8859_5, "ISO-8859-5" },
    { Encoding::Iso8859_6, "ISO-8859-6" },
    { Encoding::Iso8859_7, "ISO-8859-7" },
    { Encoding::Iso8859_8, "ISO-8859-8" },
    { Encoding::Iso8859_8I, "ISO-8859-8-I" },
    { Encoding::Iso8859_10, "ISO-8859-10" },
    { Encoding::Iso8859_13, "ISO-8859-13" },
    { Encoding::Iso8859_14, "ISO-8859-14" },
    { Encoding::Iso8859_15, "ISO-8859-15" },
    { Encoding::Iso8859_16, "ISO-8859-16" },
    { Encoding::Koi8R, "KOI8-R" },
    { Encoding::Koi8U, "KOI8-U" },
    { Encoding::Macintosh, "macintosh" },
    { Encoding::Windows874, "windows-874" },
    { Encoding::Windows1250, "windows-1250" },
    { Encoding::Windows1251, "windows-1251" },
    { Encoding::Windows1252, "windows-1252" },
    { Encoding::Windows1253, "windows-1253" },
    { Encoding::Windows1254, "windows-1254" },
    { Encoding::Windows1255, "windows-1255" },
    { Encoding::Windows1256, "windows-1256" },
    { Encoding::Windows1257, "windows-1257" },
    { Encoding::Windows1258, "windows-1258" },
    { Encoding::XMacCyrillic, "x-mac-cyrillic" },
    { Encoding::Gbk, "GBK" },
    { Encoding::Gb18030, "gb18030" },
    { Encoding::Big5, "Big5" },
    { Encoding::EucJp, "EUC-JP" },
    { Encoding::Iso2022Jp, "ISO-2022-JP" },
    { Encoding::ShiftJis, "Shift_JIS" },
    { Encoding::EucKr, "EUC-KR" },
    { Encoding::Replacement, "replacement" },
    { Encoding::Utf16Be, "UTF-16BE" },
    { Encoding::Utf16Le, "UTF-16LE" },
    { Encoding::XUserDefined, "x-user-defined" },
};

// There is no bounds check, so the value must be one of the enumerators that have a row in infos.
const EncodingInfo& info(Encoding encoding) { return infos[static_cast<std::size_t>(encoding)]; }

// One accepted spelling of an encoding; many labels may share an encoding. Labels are stored in
// lower case because encoding_for_label lowers its input before comparing, so an entry with a
// capital would not match.
struct Label {
    std::string_view label;
    Encoding encoding;
};

// The Standard's label table.
constexpr Label labels[] = {
    { "unicode-1-1-utf-8", Encoding::Utf8 }, { "unicode11utf8", Encoding::Utf8 }, { "unicode20utf8", Encoding::Utf8 },
    { "utf-8", Encoding::Utf8 }, { "utf8", Encoding::Utf8 }, { "x-unicode20utf8", Encoding::Utf8 },
    { "866", Encoding::Ibm866 }, { "cp866", Encoding::Ibm866 }, { "csibm866", Encoding::Ibm866 },
    { "ibm866", Encoding::Ibm866 },
    { "csisolatin2", Encoding::Iso8859_2 }, { "iso-8859-2", Encoding::Iso8859_2 }, { "iso-ir-101", Encoding::Iso8859_2 },
    { "iso8859-2", Encoding::Iso8859_2 }, { "iso88592", Encoding::Iso8859_2 }, { "iso_8859-2", Encoding::Iso8859_2 },
    { "iso_8859-2:1987", Encoding::Iso8859_2 }, { "l2", Encoding::Iso8859_2 }, { "latin2", Encoding::Iso8859_2 },
    { "csisolatin3", Encoding::Iso8859_3 }, { "iso-8859-3", Encoding::Iso8859_3 }, { "iso-ir-109", Encoding::Iso8859_3 },
    { "iso8859-3", Encoding::Iso8859_3 }, { "iso88593", Encoding::Iso8859_3 }, { "iso_8859-3", Encoding::Iso8859_3 },
    { "iso_8859-3:1988", Encoding::Iso8859_3 }, { "l3", Encoding::Iso8859_3 }, { "latin3", Encoding::Iso8859_3 },
    { "csisolatin4", Encoding::Iso8859_4 }, { "iso-8859-4", Encoding::Iso8859_4 }, { "iso-ir-110", Encoding::Iso8859_4 },
    { "iso8859-4", Encoding::Iso8859_4 }, { "iso88594", Encoding::Iso8859_4 }, { "iso_8859-4", Encoding::Iso8859_4 },
    { "iso_8859-4:1988", Encoding::Iso8859_4 }, { "l4", Encoding::Iso8859_4 }, { "latin4", Encoding::Iso8859_4 },
    { "csisolatincyrillic", Encoding::Iso8859_5 }, { "cyrillic", Encoding::Iso8859_5 },
    { "iso-8859-5", Encoding::Iso8859_5 }, { "iso-ir-144", Encoding::Iso8859_5 }, { "iso8859-5", Encoding::Iso8859_5 },
    { "iso88595", Encoding::Iso8859_5 }, { "iso_8859-5", Encoding::Iso8859_5 },
    { "iso_8859-5:1988", Encoding::Iso8859_5 },
    { "arabic", Encoding::Iso8859_6 }, { "asmo-708", Encoding::Iso8859_6 }, { "csiso88596e", Encoding::Iso8859_6 },
    { "csiso88596i", Encoding::Iso8859_6 }, { "csisolatinarabic", Encoding::Iso8859_6 },
    { "ecma-114", Encoding::Iso8859_6 }, { "iso-8859-6", Encoding::Iso8859_6 }, { "iso-8859-6-e", Encoding::Iso8859_6 },
    { "iso-8859-6-i", Encoding::Iso8859_6 }, { "iso-ir-127", Encoding::Iso8859_6 }, { "iso8859-6", Encoding::Iso8859_6 },
    { "iso88596", Encoding::Iso8859_6 }, { "iso_8859-6", Encoding::Iso8859_6 },
    { "iso_8859-6:1987", Encoding::Iso8859_6 },
    { "csisolatingreek", Encoding::Iso8859_7 }, { "ecma-118", Encoding::Iso8859_7 }, { "elot_928", Encoding::Iso8859_7 },
    { "greek", Encoding::Iso8859_7 }, { "greek8", Encoding::Iso8859_7 }, { "iso-8859-7", Encoding::Iso8859_7 },
    { "iso-ir-126", Encoding::Iso8859_7 }, { "iso8859-7", Encoding::Iso8859_7 }, { "iso88597", Encoding::Iso8859_7 },
    { "iso_8859-7", Encoding::Iso8859_7 }, { "iso_8859-7:1987", Encoding::Iso8859_7 },
    { "sun_eu_greek", Encoding::Iso8859_7 },
    { "csiso88598e", Encoding::Iso8859_8 }, { "csisolatinhebrew", Encoding::Iso8859_8 }, { "hebrew", Encoding::Iso8859_8 },
    { "iso-8859-8", Encoding::Iso8859_8 }, { "iso-8859-8-e", Encoding::Iso8859_8 }, { "iso-ir-138", Encoding::Iso8859_8 },
    { "iso8859-8", Encoding::Iso8859_8 }, { "iso88598", Encoding::Iso8859_8 }, { "iso_8859-8", Encoding::Iso8859_8 },
    { "iso_8859-8:1988", Encoding::Iso8859_8 }, { "visual", Encoding::Iso8859_8 },
    { "csiso88598i", Encoding::Iso8859_8I }, { "iso-8859-8-i", Encoding::Iso8859_8I }, { "logical", Encoding::Iso8859_8I },
    { "csisolatin6", Encoding::Iso8859_10 }, { "iso-8859-10", Encoding::Iso8859_10 },
    { "iso-ir-157", Encoding::Iso8859_10 }, { "iso8859-10", Encoding::Iso8859_10 }, { "iso885910", Encoding::Iso8859_10 },
    { "l6", Encoding::Iso8859_10 }, { "latin6", Encoding::Iso8859_10 },
    { "iso-8859-13", Encoding::Iso8859_13 }, { "iso8859-13", Encoding::Iso8859_13 }, { "iso885913", Encoding::Iso8859_13 },
    { "iso-8859-14", Encoding::Iso8859_14 }, { "iso8859-14", Encoding::Iso8859_14 }, { "iso885914", Encoding::Iso8859_14 },
    { "csisolatin9", Encoding::Iso8859_15 }, { "iso-8859-15", Encoding::Iso8859_15 },
    { "iso8859-15", Encoding::Iso8859_15 }, { "iso885915", Encoding::Iso8859_15 }, { "iso_8859-15", Encoding::Iso8859_15 },
    { "l9", Encoding::Iso8859_15 },
    { "iso-8859-16", Encoding::Iso8859_16 },
    { "cskoi8r", Encoding::Koi8R }, { "koi", Encoding::Koi8R }, { "koi8", Encoding::Koi8R }, { "koi8-r", Encoding::Koi8R },
    { "koi8_r", Encoding::Koi8R },
    { "koi8-ru", Encoding::Koi8U }, { "koi8-u", Encoding::Koi8U },
    { "csmacintosh", Encoding::Macintosh }, { "mac", Encoding::Macintosh }, { "macintosh", Encoding::Macintosh },
    { "x-mac-roman", Encoding::Macintosh },
    { "dos-874", Encoding::Windows874 }, { "iso-8859-11", Encoding::Windows874 }, { "iso8859-11", Encoding::Windows874 },
    { "iso885911", Encoding::Windows874 }, { "tis-620", Encoding::Windows874 }, { "windows-874", Encoding::Windows874 },
    { "cp1250", Encoding::Windows1250 }, { "windows-1250", Encoding::Windows1250 }, { "x-cp1250", Encoding::Windows1250 },
    { "cp1251", Encoding::Windows1251 }, { "windows-1251", Encoding::Windows1251 }, { "x-cp1251", Encoding::Windows1251 },
    { "ansi_x3.4-1968", Encoding::Windows1252 }, { "ascii", Encoding::Windows1252 }, { "cp1252", Encoding::Windows1252 },
    { "cp819", Encoding::Windows1252 }, { "csisolatin1", Encoding::Windows1252 }, { "ibm819", Encoding::Windows1252 },
    { "iso-8859-1", Encoding::Windows1252 }, { "iso-ir-100", Encoding::Windows1252 },
    { "iso8859-1", Encoding::Windows1252 }, { "iso88591", Encoding::Windows1252 }, { "iso_8859-1", Encoding::Windows1252 },
    { "iso_8859-1:1987", Encoding::Windows1252 }, { "l1", Encoding::Windows1252 }, { "latin1", Encoding::Windows1252 },
    { "us-ascii", Encoding::Windows1252 }, { "windows-1252", Encoding::Windows1252 },
    { "x-cp1252", Encoding::Windows1252 },
    { "cp1253", Encoding::Windows1253 }, { "windows-1253", Encoding::Windows1253 }, { "x-cp1253", Encoding::Windows1253 },
    { "cp1254", Encoding::Windows1254 }, { "csisolatin5", Encoding::Windows1254 }, { "iso-8859-9", Encoding::Windows1254 },
    { "iso-ir-148", Encoding::Windows1254 }, { "iso8859-9", Encoding::Windows1254 }, { "iso88599", Encoding::Windows1254 },
    { "iso_8859-9", Encoding::Windows1254 }, { "iso_8859-9:1989", Encoding::Windows1254 }, { "l5", Encoding::Windows1254 },
    { "latin5", Encoding::Windows1254 }, { "windows-1254", Encoding::Windows1254 }, { "x-cp1254", Encoding::Windows1254 },
    { "cp1255", Encoding::Windows1255 }, { "windows-1255", Encoding::Windows1255 }, { "x-cp1255", Encoding::Windows1255 },
    { "cp1256", Encoding::Windows1256 }, { "windows-1256", Encoding::Windows1256 }, { "x-cp1256", Encoding::Windows1256 },
    { "cp1257", Encoding::Windows1257 }, { "windows-1257", Encoding::Windows1257 }, { "x-cp1257", Encoding::Windows1257 },
    { "cp1258", Encoding::Windows1258 }, { "windows-1258", Encoding::Windows1258 }, { "x-cp1258", Encoding::Windows1258 },
    { "x-mac-cyrillic", Encoding::XMacCyrillic }, { "x-mac-ukrainian", Encoding::XMacCyrillic },
    { "chinese", Encoding::Gbk }, { "csgb2312", Encoding::Gbk }, { "csiso58gb231280", Encoding::Gbk },
    { "gb2312", Encoding::Gbk }, { "gb_2312", Encoding::Gbk }, { "gb_2312-80", Encoding::Gbk }, { "gbk", Encoding::Gbk },
    { "iso-ir-58", Encoding::Gbk }, { "x-gbk", Encoding::Gbk },
    { "gb18030", Encoding::Gb18030 },
    { "big5", Encoding::Big5 }, { "big5-hkscs", Encoding::Big5 }, { "cn-big5", Encoding::Big5 },
    { "csbig5", Encoding::Big5 }, { "x-x-big5", Encoding::Big5 },
    { "cseucpkdfmtjapanese", Encoding::EucJp }, { "euc-jp", Encoding::EucJp }, { "x-euc-jp", Encoding::EucJp },
    { "csiso2022jp", Encoding::Iso2022Jp }, { "iso-2022-jp", Encoding::Iso2022Jp },
    { "csshiftjis", Encoding::ShiftJis }, { "ms932", Encoding::ShiftJis }, { "ms_kanji", Encoding::ShiftJis },
    { "shift-jis", Encoding::ShiftJis }, { "shift_jis", Encoding::ShiftJis }, { "sjis", Encoding::ShiftJis },
    { "windows-31j", Encoding::ShiftJis }, { "x-sjis", Encoding::ShiftJis },
    { "cseuckr", Encoding::EucKr }, { "csksc56011987", Encoding::EucKr }, { "euc-kr", Encoding::EucKr },
    { "iso-ir-149", Encoding::EucKr }, { "korean", Encoding::EucKr }, { "ks_c_5601-1987", Encoding::EucKr },
    { "ks_c_5601-1989", Encoding::EucKr }, { "ksc5601", Encoding::EucKr }, { "ksc_5601", Encoding::EucKr },
    { "windows-949", Encoding::EucKr },
    { "csiso2022kr", Encoding::Replacement }, { "hz-gb-2312", Encoding::Replacement },
    { "iso-2022-cn", Encoding::Replacement }, { "iso-2022-cn-ext", Encoding::Replacement },
    { "iso-2022-kr", Encoding::Replacement }, { "replacement", Encoding::Replacement },
    { "unicodefffe", Encoding::Utf16Be }, { "utf-16be", Encoding::Utf16Be },
    { "csunicode", Encoding::Utf16Le }, { "iso-10646-ucs-2", Encoding::Utf16Le }, { "ucs-2", Encoding::Utf16Le },
    { "unicode", Encoding::Utf16Le }, { "unicodefeff", Encoding::Utf16Le }, { "utf-16", Encoding::Utf16Le },
    { "utf-16le", Encoding::Utf16Le },
    { "x-user-defined", Encoding::XUserDefined },
};

using base::utf8::ascii_lower;
using base::utf8::is_ascii;

// Uses the compact id rather than the display name, so a failed UTF-16LE decode reads "Invalid
// utf16le text".
std::string invalid_text(const TextEncoding& encoding) { return "Invalid " + encoding.id() + " text"; }

// Decodes bytes that carry no byte order mark, since decode_text has already removed a matching
// one. Unpaired surrogates fail, as UTF-8 has no form for them.
base::Result<std::string> decode_utf16(std::string_view bytes, bool big_endian, const TextEncoding& encoding)
{
    // An odd length means half a unit is left over. Refusing it here also lets unit read bytes[i +
    // 1] without a check of its own.
    if (bytes.size() % 2)
        return base::fail(invalid_text(encoding));
    std::string out;
    // Only a first guess: a unit from U+0800 up takes three bytes in UTF-8 against two here, so
    // the string may still grow.
    out.reserve(bytes.size());
    auto unit = [&](std::size_t i) {
        // The cast to unsigned char keeps bytes from 0x80 up from turning negative and filling the
        // high bits when shifted or combined.
        auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char16_t>(big_endian ? (a << 8 | b) : (b << 8 | a));
    };
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        char16_t u = unit(i);
        // A high surrogate carries the upper ten bits of a code point above U+FFFF, and the next
        // unit must be the low surrogate with the other ten.
        if (u >= 0xD800 && u <= 0xDBFF) {
            // The size is even, so i + 2 being inside the input means that both bytes of the low
            // unit are there.
            if (i + 2 >= bytes.size())
                return base::fail(invalid_text(encoding));
            char16_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF)
                return base::fail(invalid_text(encoding));
            // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            base::utf8::append(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
            // Skips the low surrogate; with the loop's own step the pair advances four bytes.
            i += 2;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            // A low surrogate seen here has no high one before it, because a proper pair is
            // consumed as a whole above.
            return base::fail(invalid_text(encoding));
        } else {
            base::utf8::append(out, u);
        }
    }
    return out;
}

// The Standard's decoders and encoders for the legacy encodings, over its index tables.
// Decoders and encoders are fatal: the first error ends the conversion (std::nullopt).

namespace tables = encoding_tables;

// Both ends are included.
bool in(unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; }

// The index of a single-byte encoding, by its Standard name lower-cased.
std::string single_byte_index(Encoding encoding)
{
    // ISO-8859-8-I has the same byte mapping as ISO-8859-8, so both use one index table.
    if (encoding == Encoding::Iso8859_8I)
        return "iso-8859-8";
    std::string name(encoding_name(encoding));
    for (char& c : name)
        c = ascii_lower(c);
    return name;
}

bool is_single_byte(Encoding e)
{
    // A range test on the enumerators: the single-byte encodings must stay contiguous, with Ibm866
    // first and XMacCyrillic last. An encoding placed between them would be looked up as a
    // single-byte table.
    return (e >= Encoding::Ibm866 && e <= Encoding::XMacCyrillic);
}

// ASCII bytes pass through and the upper half goes through the encoding's index. A byte whose slot
// is empty fails the whole text.
std::optional<std::string> decode_single_byte(Encoding encoding, std::string_view bytes)
{
    const auto& index = tables::index(single_byte_index(encoding));
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
            continue;
        }
        // The index covers only the upper half, so it starts at byte 0x80: byte 0xE9 reads entry
        // 0x69, which is 105.
        auto cp = index.at(b - 0x80u);
        if (!cp)
            return std::nullopt;
        base::utf8::append(out, *cp);
    }
    return out;
}

// Reads one-, two- and four-byte sequences in a single pass. The pending bytes double as the
// state: zero means "not seen yet", which works because valid first, second and third bytes are
// all non-zero. The branches test the latest pending byte first, since third implies second and
// second implies first.
std::optional<std::string> decode_gb18030(std::string_view bytes)
{
    const auto& index = tables::index("gb18030");
    std::string out;
    unsigned first = 0, second = 0, third = 0;
    for (char c : bytes) {
        unsigned b = static_cast<unsigned char>(c);
        if (third) {
            // The fourth byte must be an ASCII digit, like the second.
            if (!in(b, 0x30, 0x39))
                return std::nullopt;
            // The four bytes are digits of a mixed-base number, with 10 values for the second and
            // fourth bytes and 126 for the third. For 90 30 81 30 this gives ((15 * 10 + 0) * 126
            // + 0) * 10 + 0 = 189000. The ranges then map that number to a code point.
            auto cp = tables::gb18030_range_code_point(
                (((first - 0x81) * 10 + second - 0x30) * 126 + third - 0x81) * 10 + b - 0x30);
            if (!cp)
                return std::nullopt;
            base::utf8::append(out, *cp);
            first = second = third = 0;
        } else if (second) {
            if (!in(b, 0x81, 0xFE))
                return std::nullopt;
            third = b;
        } else if (first) {
            // A digit after the lead marks the four-byte form; two-byte trails start at 0x40, so
            // the forms cannot be confused.
            if (in(b, 0x30, 0x39)) {
                second = b;
                continue;
            }
            // 0x7F is not a trail byte, so trails above it move down by one to keep the pointers
            // dense: 0x7E gives 62 and 0x80 gives 63. That makes 190 trails per lead.
            unsigned offset = b < 0x7F ? 0x40 : 0x41;
            std::optional<char32_t> cp;
            if (in(b, 0x40, 0x7E) || in(b, 0x80, 0xFE))
                cp = index.at((first - 0x81) * 190 + (b - offset));
            // Covers both a trail outside the ranges and a pointer with no entry.
            if (!cp)
                return std::nullopt;
            base::utf8::append(out, *cp);
            first = 0;
        } else if (b < 0x80) {
            out += static_cast<char>(b);
        } else if (b == 0x80) {
            // A lone 0x80 is read as the euro sign, the byte the GBK encoder writes for it.
            base::utf8::append(out, 0x20AC);
        } else if (b == 0xFF) {
            return std::nullopt;
        } else {
            first = b;
        }
    }
    // Input that ends inside a sequence is an error, not a character to drop.
    if (first || second || third)
        return std::nullopt;
    return out;
}

// Appends a code point the index has; false when it has none.
bool append_found(std::string& out, std::optional<char32_t> cp)
{
    if (cp)
        base::utf8::append(out, *cp);
    return cp.has_value();
}

// The decoder shape Big5, EUC-KR and Shift_JIS share: `single` decodes a byte on its own
// (a code point, `lead_byte` for a lead, or nothing for an error) and `pair` appends what a
// lead and its trail decode to (false for an error).
constexpr char32_t lead_byte = 0xFFFFFFFF;

// Keeps the lead between bytes and leaves the encoding's own rules to the two callables. A lead is
// never zero, as `single` reports only bytes from 0x81 up as leads, so zero can mean that none is
// pending.
template <class Single, class Pair>
std::optional<std::string> decode_lead_trail(std::string_view bytes, Single single, Pair pair)
{
    std::string out;
    unsigned lead = 0;
    for (char c : bytes) {
        unsigned b = static_cast<unsigned char>(c);
        if (lead) {
            unsigned l = lead;
            // Cleared before the pair is decoded, so the next byte starts a fresh character.
            lead = 0;
            if (!pair(l, b, out))
                return std::nullopt;
            continue;
        }
        std::optional<char32_t> cp = single(b);
        if (!cp)
            return std::nullopt;
        if (*cp == lead_byte)
            lead = b;
        else
            base::utf8::append(out, *cp);
    }
    // A lead with no trail at the end of the input fails.
    if (lead)
        return std::nullopt;
    return out;
}

// Big5's and EUC-KR's single bytes: ASCII, or a lead from 0x81 to 0xFE.
std::optional<char32_t> ascii_or_lead(unsigned b)
{
    if (b < 0x80)
        return b;
    if (in(b, 0x81, 0xFE))
        return lead_byte;
    return std::nullopt;
}

// Supplies the pair step for decode_lead_trail; ASCII and lead detection come from ascii_or_lead.
std::optional<std::string> decode_big5(std::string_view bytes)
{
    const auto& index = tables::index("big5");
    auto pair = [&](unsigned lead, unsigned b, std::string& out) {
        if (!in(b, 0x40, 0x7E) && !in(b, 0xA1, 0xFE))
            return false;
        // Trails come in two runs, 0x40 to 0x7E (63 values) and 0xA1 to 0xFE (94 values), joined
        // into 157 per lead. The offsets make them meet: 0x7E gives 62 and 0xA1 gives 63. For 88
        // 62 the pointer is 7 * 157 + 34 = 1133, the first special case below.
        std::size_t pointer = (lead - 0x81) * 157 + (b - (b < 0x7F ? 0x40 : 0x62));
        // Four pointers stand for a letter and a combining mark.
        switch (pointer) {
        // These results are two code points long and an index entry holds one, so they must be
        // handled before the lookup.
        case 1133: out += "\u00CA\u0304"; return true;
        case 1135: out += "\u00CA\u030C"; return true;
        case 1164: out += "\u00EA\u0304"; return true;
        case 1166: out += "\u00EA\u030C"; return true;
        default: break;
        }
        return append_found(out, index.at(pointer));
    };
    return decode_lead_trail(bytes, ascii_or_lead, pair);
}

// A character is one ASCII byte, two bytes from JIS X 0208, 0x8E plus a half-width katakana byte,
// or 0x8F plus two bytes from JIS X 0212. The branch order matters: the two prefix cases must be
// tried before the general lead case.
std::optional<std::string> decode_euc_jp(std::string_view bytes)
{
    const auto& jis0208 = tables::index("jis0208");
    const auto& jis0212 = tables::index("jis0212");
    std::string out;
    unsigned lead = 0;
    bool use_jis0212 = false;
    for (char c : bytes) {
        unsigned b = static_cast<unsigned char>(c);
        if (lead == 0x8E && in(b, 0xA1, 0xDF)) {
            lead = 0;
            // The half-width block is laid out in byte order, so 0x8E 0xB1 becomes 0xFF61 + 0x10 =
            // U+FF71.
            base::utf8::append(out, 0xFF61 - 0xA1 + b);
        } else if (lead == 0x8F && in(b, 0xA1, 0xFE)) {
            // The 0x8F prefix is replaced by the byte after it, which becomes the real lead. The
            // flag remembers which table the coming trail belongs to.
            use_jis0212 = true;
            lead = b;
        } else if (lead) {
            std::optional<char32_t> cp;
            // Testing the lead as well rejects 0x8E or 0x8F followed by a byte their own branches
            // did not accept; cp then stays empty. For A4 A2 the pointer is 3 * 94 + 1 = 283.
            if (in(lead, 0xA1, 0xFE) && in(b, 0xA1, 0xFE))
                cp = (use_jis0212 ? jis0212 : jis0208).at((lead - 0xA1) * 94 + b - 0xA1);
            // Both are reset together, or the next two-byte character would be looked up in JIS X
            // 0212.
            lead = 0;
            use_jis0212 = false;
            if (!cp)
                return std::nullopt;
            base::utf8::append(out, *cp);
        } else if (b < 0x80) {
            out += static_cast<char>(b);
        } else if (b == 0x8E || b == 0x8F || in(b, 0xA1, 0xFE)) {
            lead = b;
        } else {
            return std::nullopt;
        }
    }
    if (lead)
        return std::nullopt;
    return out;
}

// A stateful 7-bit encoding: escape sequences choose how the following bytes are read, starting in
// ASCII. An escape runs through EscapeStart and Escape into the chosen state, and two-byte
// characters alternate between LeadByte and TrailByte.
std::optional<std::string> decode_iso_2022_jp(std::string_view bytes)
{
    const auto& jis0208 = tables::index("jis0208");
    enum class State { Ascii, Roman, Katakana, LeadByte, TrailByte, EscapeStart, Escape };
    State state = State::Ascii, output_state = State::Ascii;
    unsigned lead = 0;
    // True from a completed escape until the next character byte. It is how an escape directly
    // after another one is detected.
    bool output = false;
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        unsigned b = static_cast<unsigned char>(bytes[i]);
        // In the states that read characters, an escape starts with 0x1B; any other byte
        // ends the run of escapes.
        if (state == State::Ascii || state == State::Roman || state == State::Katakana || state == State::LeadByte) {
            // TrailByte is not among these states, so an escape in the middle of a two-byte
            // character falls to the trail range check and fails.
            if (b == 0x1B) {
                state = State::EscapeStart;
                continue;
            }
            output = false;
        }
        switch (state) {
        case State::Ascii:
        case State::Roman:
            // Bytes with the high bit set do not occur in this encoding, and the shift controls
            // 0x0E and 0x0F are refused.
            if (b >= 0x80 || b == 0x0E || b == 0x0F)
                return std::nullopt;
            // The Roman set differs from ASCII in two places: 0x5C is the yen sign and 0x7E is the
            // overline.
            if (state == State::Roman && b == 0x5C)
                base::utf8::append(out, 0xA5);
            else if (state == State::Roman && b == 0x7E)
                base::utf8::append(out, 0x203E);
            else
                out += static_cast<char>(b);
            continue;
        case State::Katakana:
            if (!in(b, 0x21, 0x5F))
                return std::nullopt;
            // Maps 0x21 to U+FF61 and 0x5F to U+FF9F, the whole half-width katakana range.
            base::utf8::append(out, 0xFF61 - 0x21 + b);
            continue;
        case State::LeadByte:
            if (!in(b, 0x21, 0x7E))
                return std::nullopt;
            lead = b;
            state = State::TrailByte;
            continue;
        case State::TrailByte: {
            if (!in(b, 0x21, 0x7E))
                return std::nullopt;
            // Goes back to LeadByte, not ASCII: two-byte mode lasts until the next escape.
            state = State::LeadByte;
            // Same table as EUC-JP with the bytes 0x80 lower, so 24 22 gives 3 * 94 + 1 = 283,
            // just as A4 A2 does there.
            if (!append_found(out, jis0208.at((lead - 0x21) * 94 + b - 0x21)))
                return std::nullopt;
            continue;
        }
        case State::EscapeStart:
            // After 0x1B only "$" (two-byte sets) or "(" (one-byte sets) may follow.
            if (b != 0x24 && b != 0x28)
                return std::nullopt;
            // Borrows lead to hold the middle byte of the escape, which is free because no
            // character is pending at this point.
            lead = b;
            state = State::Escape;
            continue;
        case State::Escape: {
            std::optional<State> next;
            // The accepted endings are "(B" for ASCII, "(J" for Roman, "(I" for katakana, and "$@"
            // or "$B" for two-byte characters. The last two share one index.
            if (lead == 0x28 && b == 0x42)
                next = State::Ascii;
            else if (lead == 0x28 && b == 0x4A)
                next = State::Roman;
            else if (lead == 0x28 && b == 0x49)
                next = State::Katakana;
            else if (lead == 0x24 && (b == 0x40 || b == 0x42))
                next = State::LeadByte;
            lead = 0;
            // Two escapes in a row are an error, as is an unknown one.
            if (!next || output)
                return std::nullopt;
            state = output_state = *next;
            output = true;
            continue;
        }
        }
    }
    // Ending in a character state is accepted, even in two-byte mode with no return to ASCII.
    // Ending halfway through a character or an escape is not.
    if (state == State::TrailByte || state == State::EscapeStart || state == State::Escape)
        return std::nullopt;
    return out;
}

// Mixes ASCII, one-byte half-width katakana and two-byte characters, and uses decode_lead_trail
// with its own rule for single bytes.
std::optional<std::string> decode_shift_jis(std::string_view bytes)
{
    const auto& jis0208 = tables::index("jis0208");
    auto single = [](unsigned b) -> std::optional<char32_t> {
        // Byte 0x80 stands for U+0080 here and is not a lead; the encoder returns it the same way.
        if (b <= 0x80)
            return b;
        if (in(b, 0xA1, 0xDF))
            return 0xFF61 - 0xA1 + b;
        // Leads lie on both sides of the katakana bytes, which is why the pair step needs two lead
        // offsets.
        if (in(b, 0x81, 0x9F) || in(b, 0xE0, 0xFC))
            return lead_byte;
        return std::nullopt;
    };
    auto pair = [&](unsigned lead, unsigned b, std::string& out) {
        if (!in(b, 0x40, 0x7E) && !in(b, 0x80, 0xFC))
            return false;
        // The lead offsets close the gap between 0x9F and 0xE0: they give 30 and 31. Trails skip
        // 0x7F, which leaves 188 per lead. For 82 A0 the pointer is 1 * 188 + 95 = 283, the same
        // JIS X 0208 slot that EUC-JP reaches with A4 A2.
        std::size_t pointer = (lead - (lead < 0xA0 ? 0x81 : 0xC1)) * 188 + b - (b < 0x7F ? 0x40 : 0x41);
        // This span, bytes F0 40 to F9 FC, maps straight to Private Use code points without the
        // index: pointer 8836 is U+E000 and 10715 is U+E757.
        if (in(static_cast<unsigned>(pointer), 8836, 10715))
            return append_found(out, static_cast<char32_t>(0xE000 - 8836 + pointer));
        return append_found(out, jis0208.at(pointer));
    };
    return decode_lead_trail(bytes, single, pair);
}

std::optional<std::string> decode_euc_kr(std::string_view bytes)
{
    const auto& index = tables::index("euc-kr");
    auto pair = [&](unsigned lead, unsigned b, std::string& out) {
        // Trails 0x41 to 0xFE are taken without a gap, 190 per lead, so B0 A1 gives 47 * 190 + 96
        // = 9026. The range test runs first, which keeps b - 0x41 from wrapping below zero.
        return in(b, 0x41, 0xFE) && append_found(out, index.at((lead - 0x81) * 190 + (b - 0x41)));
    };
    return decode_lead_trail(bytes, ascii_or_lead, pair);
}

// Picks the decoder for encodings that decode_text does not handle itself. An empty result means
// invalid input.
std::optional<std::string> decode_legacy(Encoding encoding, std::string_view bytes)
{
    if (is_single_byte(encoding))
        return decode_single_byte(encoding, bytes);
    switch (encoding) {
    // GBK shares the GB18030 decoder, so four-byte sequences are accepted on reading although the
    // GBK encoder never writes them.
    case Encoding::Gbk:
    case Encoding::Gb18030:
        return decode_gb18030(bytes);
    case Encoding::Big5:
        return decode_big5(bytes);
    case Encoding::EucJp:
        return decode_euc_jp(bytes);
    case Encoding::Iso2022Jp:
        return decode_iso_2022_jp(bytes);
    case Encoding::ShiftJis:
        return decode_shift_jis(bytes);
    case Encoding::EucKr:
        return decode_euc_kr(bytes);
    // The Unicode forms, replacement and x-user-defined end here; decode_text deals with them
    // before calling.
    default:
        return std::nullopt;
    }
}

// The Japanese encoders write U+2212 MINUS SIGN as the full-width hyphen-minus.
std::optional<std::size_t> jis0208_pointer(char32_t cp)
{
    // The substitution is one-way: the saved bytes read back as U+FF0D, not U+2212.
    return tables::pointer("jis0208", cp == 0x2212 ? 0xFF0D : cp);
}

// The yen sign and the overline, which the Japanese encodings write in their Roman forms.
std::optional<unsigned> roman_byte(char32_t cp)
{
    // In EUC-JP and Shift_JIS the bytes 0x5C and 0x7E decode as ASCII, so these two characters
    // come back as a backslash and a tilde. ISO-2022-JP writes them in its Roman state and gets
    // them back unchanged.
    if (cp == 0xA5)
        return 0x5C;
    if (cp == 0x203E)
        return 0x7E;
    return std::nullopt;
}

// Encoders: each takes one code point and appends its bytes, or fails.
bool encode_code_point(Encoding encoding, char32_t cp, std::string& out, int& iso_state)
{
    auto put = [&](unsigned b) { out += static_cast<char>(b); };
    // A pointer as a lead and a trail byte, `width` trails per lead.
    auto put_pair = [&](std::size_t pointer, unsigned width, unsigned lead_base, unsigned trail_base) {
        put(static_cast<unsigned>(pointer / width) + lead_base);
        put(static_cast<unsigned>(pointer % width) + trail_base);
        return true;
    };
    // ASCII is itself everywhere but in ISO-2022-JP, whose state decides.
    if (cp < 0x80 && encoding != Encoding::Iso2022Jp) {
        put(cp);
        return true;
    }
    if (is_single_byte(encoding)) {
        // The reverse of decode_single_byte: the position in the upper-half index plus 0x80 is the
        // byte.
        auto pointer = tables::pointer(single_byte_index(encoding), cp);
        if (!pointer)
            return false;
        put(0x80 + static_cast<unsigned>(*pointer));
        return true;
    }
    switch (encoding) {
    case Encoding::Gbk:
    case Encoding::Gb18030: {
        bool gbk = encoding == Encoding::Gbk;
        // Refused for both encodings before any lookup, so neither the index nor the four-byte
        // ranges are asked for it.
        if (cp == 0xE5E5)
            return false;
        // GBK writes the euro sign as one byte, while GB18030 goes on to the lookups below.
        if (gbk && cp == 0x20AC) {
            put(0x80);
            return true;
        }
        // The former Private Use forms of the codes GB18030-2022 changed keep their bytes.
        auto pointer = tables::gb18030_former_pointer(cp);
        // The general index is asked only when the former-form lookup found nothing, so the former
        // forms take precedence.
        if (!pointer)
            pointer = tables::pointer("gb18030", cp);
        if (pointer) {
            // Undoes the decoder's step over 0x7F: trail 62 becomes 0x7E and trail 63 becomes
            // 0x80.
            unsigned trail = static_cast<unsigned>(*pointer % 190);
            put(static_cast<unsigned>(*pointer / 190) + 0x81);
            put(trail + (trail < 0x3F ? 0x40 : 0x41));
            return true;
        }
        // What is left needs the four-byte form, which GBK output does not use.
        if (gbk)
            return false;
        // Splits the range pointer into the digits that decode_gb18030 combines, with place values
        // 12600, 1260 and 10. For 189000 the first digit is 15 with nothing left over, which gives
        // 90 30 81 30.
        std::uint32_t range = tables::gb18030_range_pointer(cp);
        put(range / (10 * 126 * 10) + 0x81);
        range %= 10 * 126 * 10;
        put(range / (10 * 126) + 0x30);
        range %= 10 * 126;
        put(range / 10 + 0x81);
        put(range % 10 + 0x30);
        return true;
    }
    case Encoding::Big5: {
        // Hong Kong additions are never written; six characters take their last pointer.
        bool last = cp == 0x2550 || cp == 0x255E || cp == 0x2561 || cp == 0x256A || cp == 0x5341 || cp == 0x5345;
        // The last argument is 32 * 157 = 5024, the pointer of lead 0xA1 with trail 0x40.
        // Characters held only under lower leads are therefore readable but not writable.
        auto pointer = tables::pointer("big5", cp, last, (0xA1 - 0x81) * 157);
        if (!pointer)
            return false;
        // Trail 62 becomes 0x7E and trail 63 becomes 0xA1, jumping the gap between the two trail
        // runs.
        unsigned trail = static_cast<unsigned>(*pointer % 157);
        put(static_cast<unsigned>(*pointer / 157) + 0x81);
        put(trail + (trail < 0x3F ? 0x40 : 0x62));
        return true;
    }
    case Encoding::EucJp: {
        if (auto roman = roman_byte(cp)) {
            put(*roman);
            return true;
        }
        if (in(cp, 0xFF61, 0xFF9F)) {
            // The prefix 0x8E tells the decoder that a single katakana byte follows.
            put(0x8E);
            put(cp - 0xFF61 + 0xA1);
            return true;
        }
        // Only JIS X 0208 is consulted: a character found only in JIS X 0212 can be read from
        // EUC-JP but is refused on saving.
        auto pointer = jis0208_pointer(cp);
        return pointer && put_pair(*pointer, 94, 0xA1, 0xA1);
    }
    case Encoding::Iso2022Jp: {
        // ASCII must stay 0, because encode_legacy starts there and tests for 0 at the end of the
        // text.
        enum { ascii = 0, roman = 1, jis0208 = 2 };
        if ((iso_state == ascii || iso_state == roman) && (cp == 0x0E || cp == 0x0F || cp == 0x1B))
            return false;
        if (iso_state == ascii && cp < 0x80) {
            put(cp);
            return true;
        }
        // In the Roman state 0x5C and 0x7E mean yen and overline, so a real backslash or tilde is
        // left to the later branch that returns to ASCII.
        if (iso_state == roman && ((cp < 0x80 && cp != 0x5C && cp != 0x7E) || cp == 0xA5 || cp == 0x203E)) {
            put(cp == 0xA5 ? 0x5C : cp == 0x203E ? 0x7E : cp);
            return true;
        }
        if (cp < 0x80) {
            out += "\x1B(B";
            iso_state = ascii;
            put(cp);
            return true;
        }
        // Reached from the ASCII or two-byte state, since the Roman state has already handled both
        // characters above; hence the escape is always needed.
        if (auto byte = roman_byte(cp)) {
            out += "\x1B(J";
            iso_state = roman;
            put(*byte);
            return true;
        }
        // Half-width katakana have no bytes here: their full-width forms stand in.
        if (in(cp, 0xFF61, 0xFF9F))
            cp = *tables::index("iso-2022-jp-katakana").at(cp - 0xFF61);
        auto pointer = jis0208_pointer(cp);
        if (!pointer)
            return false;
        // The escape is written only on a change of state, so a run of two-byte characters shares
        // one. It comes after the pointer check, so a character that fails leaves no stray escape.
        if (iso_state != jis0208) {
            out += "\x1B$B";
            iso_state = jis0208;
        }
        return put_pair(*pointer, 94, 0x21, 0x21);
    }
    case Encoding::ShiftJis: {
        if (cp <= 0x80) {
            put(cp);
            return true;
        }
        if (auto roman = roman_byte(cp)) {
            put(*roman);
            return true;
        }
        if (in(cp, 0xFF61, 0xFF9F)) {
            put(cp - 0xFF61 + 0xA1);
            return true;
        }
        // Pointers 8272 to 8835 repeat characters found further on, where Shift_JIS takes them.
        auto pointer = tables::pointer("jis0208", cp == 0x2212 ? 0xFF0D : cp, false, 0, 8272, 8835);
        if (!pointer)
            return false;
        // The reverse of the decoder's arithmetic: leads from 31 on jump to 0xE0, and trails from
        // 63 on skip 0x7F. Pointer 283 splits into 1 and 95, which gives 82 A0.
        unsigned lead = static_cast<unsigned>(*pointer / 188), trail = static_cast<unsigned>(*pointer % 188);
        put(lead + (lead < 0x1F ? 0x81 : 0xC1));
        put(trail + (trail < 0x3F ? 0x40 : 0x41));
        return true;
    }
    case Encoding::EucKr: {
        auto pointer = tables::pointer("euc-kr", cp);
        // A missing pointer ends the expression as false before it is dereferenced. Pointer 9026
        // splits into 47 and 96, giving B0 A1.
        return pointer && put_pair(*pointer, 190, 0x81, 0x41);
    }
    default:
        return false;
    }
}

// Encodes the whole text or nothing: malformed UTF-8 and a character the encoding lacks both give
// an empty result, and the caller cannot tell which it was.
std::optional<std::string> encode_legacy(Encoding encoding, std::string_view text)
{
    std::string out;
    // Lives outside the loop because ISO-2022-JP output depends on the escape written for earlier
    // characters.
    int iso_state = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        auto d = base::utf8::decode(text, pos);
        if (!d || !encode_code_point(encoding, d->code_point, out, iso_state))
            return std::nullopt;
        pos += d->length;
    }
    // ISO-2022-JP text must end in ASCII, so a text that stops in Roman or two-byte mode gets a
    // closing escape. For other encodings the state is still 0.
    if (iso_state != 0)
        out += "\x1B(B";
    return out;
}

} // namespace

// The view points at a string literal in infos, so it stays valid for the whole run of the
// program.
std::string_view encoding_name(Encoding encoding) { return info(encoding).name; }

// Returns the labels in table order, grouped by encoding, as views of literals that the caller may
// keep.
std::vector<std::string_view> encoding_labels()
{
    std::vector<std::string_view> out;
    for (const auto& entry : labels)
        out.push_back(entry.label);
    return out;
}

// Ignores ASCII case and surrounding ASCII whitespace, then needs an exact match, so " Latin1 "
// finds windows-1252. Whitespace inside the label is kept and makes the lookup fail, as does an
// empty label.
std::optional<Encoding> encoding_for_label(std::string_view label)
{
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
    while (!label.empty() && ws(label.front()))
        label.remove_prefix(1);
    while (!label.empty() && ws(label.back()))
        label.remove_suffix(1);
    std::string lowered(label);
    for (char& c : lowered)
        c = ascii_lower(c);
    for (const auto& entry : labels)
        if (entry.label == lowered)
            return entry.encoding;
    return std::nullopt;
}

// Builds a short lower-case name by dropping hyphens only: "ISO-8859-2" becomes "iso88592", while
// "Shift_JIS" keeps its underscore. A byte order mark shows in the id for UTF-8 alone.
std::string TextEncoding::id() const
{
    if (encoding == Encoding::Utf8 && bom)
        return "utf8bom";
    std::string out;
    for (char c : encoding_name(encoding))
        if (c != '-')
            out += ascii_lower(c);
    return out;
}

// Accepts looser spellings than encoding_for_label, plus "utf8bom", which is not a label. It also
// decides whether a byte order mark goes with the encoding.
base::Result<TextEncoding> parse_encoding_name(std::string_view name)
{
    std::string normalised;
    for (char c : name)
        if (c != '-' && c != '_')
            normalised += ascii_lower(c);
    // The normalised form only recognises special names; the lookup itself needs a spelling from
    // the label table. "windows1251" is rebuilt as "windows-1251", and "utf16" without a byte
    // order means little-endian. Other names go through as given, because their hyphens matter:
    // "koi8-r" is a label and "koi8r" is not.
    std::string label;
    if (normalised == "utf8bom")
        label = "utf-8";
    else if (normalised == "utf16" || normalised == "utf16le")
        label = "utf-16le";
    else if (normalised == "utf16be")
        label = "utf-16be";
    else if (normalised == "latin1" || normalised == "iso88591")
        label = "windows-1252";
    else if (normalised.starts_with("windows"))
        label = "windows-" + normalised.substr(7);
    else
        label = std::string(name);
    auto encoding = encoding_for_label(label);
    if (!encoding)
        return base::fail("Unsupported encoding: " + std::string(name));
    // UTF-16 gets a byte order mark whichever spelling selected it, while UTF-8 gets one only when
    // asked for as "utf8bom".
    bool bom = normalised == "utf8bom" || *encoding == Encoding::Utf16Le || *encoding == Encoding::Utf16Be;
    return TextEncoding { *encoding, bom };
}

// A mark decides the encoding, and the fallback is returned with found set to false when there is
// none. Input shorter than a mark, or empty, takes the fallback too.
SniffedEncoding sniff_bom(std::string_view bytes, Encoding fallback)
{
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return { Encoding::Utf8, true };
    if (bytes.starts_with("\xFF\xFE"))
        return { Encoding::Utf16Le, true };
    if (bytes.starts_with("\xFE\xFF"))
        return { Encoding::Utf16Be, true };
    return { fallback, false };
}

// Decodes with the encoding the caller chose; a mark for another encoding does not override it.
// The bom flag in the argument has no effect on what is removed, only the bytes do.
base::Result<std::string> decode_text(const TextEncoding& encoding, std::string_view bytes)
{
    auto sniffed = sniff_bom(bytes, encoding.encoding);
    // The mark is stripped only if it belongs to the chosen encoding. Read as windows-1252, a
    // leading EF BB BF stays and decodes to three ordinary characters.
    if (sniffed.found && sniffed.encoding == encoding.encoding)
        bytes.remove_prefix(sniffed.encoding == Encoding::Utf8 ? 3 : 2);
    switch (encoding.encoding) {
    case Encoding::Utf8:
        // The bytes are returned unchanged, so this check is what ensures that the result is valid
        // UTF-8.
        if (!base::utf8::is_valid(bytes))
            return base::fail(invalid_text(encoding));
        return std::string(bytes);
    case Encoding::Utf16Le:
        return decode_utf16(bytes, false, encoding);
    case Encoding::Utf16Be:
        return decode_utf16(bytes, true, encoding);
    case Encoding::Replacement:
        // The replacement encoding turns any input into one U+FFFD: only empty input decodes.
        if (!bytes.empty())
            return base::fail(invalid_text(encoding));
        return std::string();
    case Encoding::XUserDefined: {
        std::string out;
        for (char c : bytes) {
            auto b = static_cast<unsigned char>(c);
            // The upper half maps to Private Use in order, 0x80 to U+F780 and 0xFF to U+F7FF, so
            // no byte fails.
            base::utf8::append(out, b < 0x80 ? b : 0xF780 + b - 0x80);
        }
        return out;
    }
    default: {
        // Pure ASCII reads the same in the encodings that reach this case, which saves the table
        // lookups. ISO-2022-JP is the exception: its escapes and two-byte characters are
        // themselves made of ASCII bytes.
        if (is_ascii(bytes) && encoding.encoding != Encoding::Iso2022Jp)
            return std::string(bytes);
        auto decoded = decode_legacy(encoding.encoding, bytes);
        if (!decoded)
            return base::fail(invalid_text(encoding));
        return std::move(*decoded);
    }
    }
}

// Turns UTF-8 text into the bytes to save. The result is complete or an error, so a character that
// cannot be written never yields a partial output.
base::Result<std::string> encode_text_for_save(const TextEncoding& encoding, std::string_view text)
{
    std::string out;
    if (encoding.encoding == Encoding::Utf16Le || encoding.encoding == Encoding::Utf16Be) {
        bool big = encoding.encoding == Encoding::Utf16Be;
        auto put = [&](char16_t u) {
            char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            // Big-endian puts the high byte first: the mark U+FEFF is written as FE FF, and as FF
            // FE in little-endian, the two patterns sniff_bom looks for.
            out += big ? hi : lo;
            out += big ? lo : hi;
        };
        if (encoding.bom)
            put(0xFEFF);
        // Characters above U+FFFF arrive as two surrogate units, and each unit is written in the
        // chosen byte order.
        for (char16_t u : base::utf8::to_utf16(text))
            put(u);
        return out;
    }
    if (encoding.bom)
        out = "\xEF\xBB\xBF";
    // These cases copy the text as it is; replacement has no encoder of its own and is saved as
    // UTF-8. ISO-2022-JP must go through its encoder even for ASCII text, because that encoder
    // refuses control characters such as 0x1B.
    if (encoding.encoding == Encoding::Utf8 || encoding.encoding == Encoding::Replacement
        || (is_ascii(text) && encoding.encoding != Encoding::Iso2022Jp)) {
        out += text;
        return out;
    }
    // The same message also covers text that is not valid UTF-8.
    std::string refused = "Some characters cannot be saved as " + encoding.id();
    if (encoding.encoding == Encoding::XUserDefined) {
        std::size_t pos = 0;
        while (pos < text.size()) {
            auto d = base::utf8::decode(text, pos);
            if (!d)
                return base::fail(refused);
            // Advances before the branches below, so the `continue` for ASCII cannot loop on the
            // same character.
            pos += d->length;
            char32_t cp = d->code_point;
            if (cp < 0x80) {
                out += static_cast<char>(cp);
                continue;
            }
            // Beyond ASCII, only the 128 Private Use characters that decode_text produces for this
            // encoding have a byte; U+F7FF goes back to 0xFF.
            if (cp < 0xF780 || cp > 0xF7FF)
                return base::fail(refused);
            out += static_cast<char>(cp - 0xF780 + 0x80);
        }
        return out;
    }
    auto bytes = encode_legacy(encoding.encoding, text);
    if (!bytes)
        return base::fail(refused);
    out += *bytes;
    return out;
}

// Rebuilds an encoding from a stored label and flag. Unlike parse_encoding_name it takes table
// labels only, so "utf8bom" is refused, and it keeps the given bom value instead of deriving one.
base::Result<TextEncoding> read_draft_encoding(std::string_view label, bool bom)
{
    auto encoding = encoding_for_label(label);
    if (!encoding)
        return base::fail("unknown draft encoding");
    return TextEncoding { *encoding, bom };
}

} // namespace app::panels
