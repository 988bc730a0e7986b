#include "app/panels/encoding.hpp"

#include <array>
#include <memory>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include "base/utf8.hpp"

namespace app::panels {

namespace {

struct EncodingInfo {
    Encoding encoding;
    std::string_view name;
    // ICU converters tried in order; empty for the encodings converted here by hand.
    std::array<const char*, 2> icu;
};

constexpr EncodingInfo infos[] = {
    { Encoding::Utf8, "UTF-8", { nullptr, nullptr } },
    { Encoding::Ibm866, "IBM866", { "ibm-866", nullptr } },
    { Encoding::Iso8859_2, "ISO-8859-2", { "ISO-8859-2", nullptr } },
    { Encoding::Iso8859_3, "ISO-8859-3", { "ISO-8859-3", nullptr } },
    { Encoding::Iso8859_4, "ISO-8859-4", { "ISO-8859-4", nullptr } },
    { Encoding::Iso8859_5, "ISO-8859-5", { "ISO-8859-5", nullptr } },
    { Encoding::Iso8859_6, "ISO-8859-6", { "ISO-8859-6", nullptr } },
    { Encoding::Iso8859_7, "ISO-8859-7", { "ISO-8859-7", nullptr } },
    { Encoding::Iso8859_8, "ISO-8859-8", { "ISO-8859-8", nullptr } },
    { Encoding::Iso8859_8I, "ISO-8859-8-I", { "ISO-8859-8", nullptr } },
    { Encoding::Iso8859_10, "ISO-8859-10", { "ISO-8859-10", "iso-8859_10-1998" } },
    { Encoding::Iso8859_13, "ISO-8859-13", { "ISO-8859-13", nullptr } },
    { Encoding::Iso8859_14, "ISO-8859-14", { "ISO-8859-14", "iso-8859_14-1998" } },
    { Encoding::Iso8859_15, "ISO-8859-15", { "ISO-8859-15", nullptr } },
    { Encoding::Iso8859_16, "ISO-8859-16", { "ISO-8859-16", "iso-8859_16-2001" } },
    { Encoding::Koi8R, "KOI8-R", { "KOI8-R", nullptr } },
    { Encoding::Koi8U, "KOI8-U", { "KOI8-U", nullptr } },
    { Encoding::Macintosh, "macintosh", { "macintosh", nullptr } },
    { Encoding::Windows874, "windows-874", { "windows-874", nullptr } },
    { Encoding::Windows1250, "windows-1250", { "windows-1250", nullptr } },
    { Encoding::Windows1251, "windows-1251", { "windows-1251", nullptr } },
    { Encoding::Windows1252, "windows-1252", { nullptr, nullptr } },
    { Encoding::Windows1253, "windows-1253", { "windows-1253", nullptr } },
    { Encoding::Windows1254, "windows-1254", { "windows-1254", nullptr } },
    { Encoding::Windows1255, "windows-1255", { "windows-1255", nullptr } },
    { Encoding::Windows1256, "windows-1256", { "windows-1256", nullptr } },
    { Encoding::Windows1257, "windows-1257", { "windows-1257", nullptr } },
    { Encoding::Windows1258, "windows-1258", { "windows-1258", nullptr } },
    { Encoding::XMacCyrillic, "x-mac-cyrillic", { "x-mac-cyrillic", nullptr } },
    // The Standard decodes GBK as gb18030 and encodes it with the Windows code page.
    { Encoding::Gbk, "GBK", { "gb18030", "windows-936" } },
    { Encoding::Gb18030, "gb18030", { "gb18030", nullptr } },
    { Encoding::Big5, "Big5", { "Big5-HKSCS", "windows-950" } },
    { Encoding::EucJp, "EUC-JP", { "EUC-JP", nullptr } },
    { Encoding::Iso2022Jp, "ISO-2022-JP", { "ISO-2022-JP", nullptr } },
    { Encoding::ShiftJis, "Shift_JIS", { "windows-31j", "Shift_JIS" } },
    { Encoding::EucKr, "EUC-KR", { "windows-949", "EUC-KR" } },
    { Encoding::Replacement, "replacement", { nullptr, nullptr } },
    { Encoding::Utf16Be, "UTF-16BE", { nullptr, nullptr } },
    { Encoding::Utf16Le, "UTF-16LE", { nullptr, nullptr } },
    { Encoding::XUserDefined, "x-user-defined", { nullptr, nullptr } },
};

const EncodingInfo& info(Encoding encoding) { return infos[static_cast<std::size_t>(encoding)]; }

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

// windows-1252's upper control range as the Standard's index has it: the five bytes
// Windows leaves undefined decode to the C1 controls of the same value.
constexpr char16_t windows1252_high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

using base::utf8::ascii_lower;
using base::utf8::is_ascii;

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter open_converter(const EncodingInfo& entry, bool for_encoding)
{
    // GBK encodes with its second converter; everything else takes the first that opens.
    std::size_t first = (entry.encoding == Encoding::Gbk && for_encoding) ? 1 : 0;
    for (std::size_t i = first; i < entry.icu.size(); ++i) {
        if (!entry.icu[i])
            continue;
        UErrorCode status = U_ZERO_ERROR;
        UConverter* c = ucnv_open(entry.icu[i], &status);
        if (U_SUCCESS(status) && c)
            return Converter(c);
    }
    return nullptr;
}

std::string invalid_text(const TextEncoding& encoding) { return "Invalid " + encoding.id() + " text"; }

base::Result<std::string> decode_utf16(std::string_view bytes, bool big_endian, const TextEncoding& encoding)
{
    if (bytes.size() % 2)
        return base::fail(invalid_text(encoding));
    std::string out;
    out.reserve(bytes.size());
    auto unit = [&](std::size_t i) {
        auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char16_t>(big_endian ? (a << 8 | b) : (b << 8 | a));
    };
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 2 >= bytes.size())
                return base::fail(invalid_text(encoding));
            char16_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF)
                return base::fail(invalid_text(encoding));
            base::utf8::append(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
            i += 2;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return base::fail(invalid_text(encoding));
        } else {
            base::utf8::append(out, u);
        }
    }
    return out;
}

base::Result<std::string> decode_with_icu(const TextEncoding& encoding, std::string_view bytes)
{
    Converter converter = open_converter(info(encoding.encoding), false);
    if (!converter)
        return base::fail("Unsupported encoding: " + std::string(encoding_name(encoding.encoding)));
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    std::u16string units(bytes.size() * 2 + 16, u'\0');
    status = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(converter.get(), units.data(), static_cast<int32_t>(units.size()), bytes.data(),
                              static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status))
        return base::fail(invalid_text(encoding));
    units.resize(static_cast<std::size_t>(n));
    return base::utf8::from_utf16(units);
}

} // namespace

std::string_view encoding_name(Encoding encoding) { return info(encoding).name; }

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

base::Result<TextEncoding> parse_encoding_name(std::string_view name)
{
    std::string normalised;
    for (char c : name)
        if (c != '-' && c != '_')
            normalised += ascii_lower(c);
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
    bool bom = normalised == "utf8bom" || *encoding == Encoding::Utf16Le || *encoding == Encoding::Utf16Be;
    return TextEncoding { *encoding, bom };
}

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

base::Result<std::string> decode_text(const TextEncoding& encoding, std::string_view bytes)
{
    auto sniffed = sniff_bom(bytes, encoding.encoding);
    if (sniffed.found && sniffed.encoding == encoding.encoding)
        bytes.remove_prefix(sniffed.encoding == Encoding::Utf8 ? 3 : 2);
    switch (encoding.encoding) {
    case Encoding::Utf8:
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
            base::utf8::append(out, b < 0x80 ? b : 0xF780 + b - 0x80);
        }
        return out;
    }
    case Encoding::Windows1252: {
        std::string out;
        out.reserve(bytes.size());
        for (char c : bytes) {
            auto b = static_cast<unsigned char>(c);
            base::utf8::append(out, b < 0x80 || b >= 0xA0 ? char32_t(b) : char32_t(windows1252_high[b - 0x80]));
        }
        return out;
    }
    default:
        if (is_ascii(bytes) && encoding.encoding != Encoding::Iso2022Jp)
            return std::string(bytes);
        return decode_with_icu(encoding, bytes);
    }
}

base::Result<std::string> encode_text_for_save(const TextEncoding& encoding, std::string_view text)
{
    std::string out;
    if (encoding.encoding == Encoding::Utf16Le || encoding.encoding == Encoding::Utf16Be) {
        bool big = encoding.encoding == Encoding::Utf16Be;
        auto put = [&](char16_t u) {
            char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            out += big ? hi : lo;
            out += big ? lo : hi;
        };
        if (encoding.bom)
            put(0xFEFF);
        for (char16_t u : base::utf8::to_utf16(text))
            put(u);
        return out;
    }
    if (encoding.bom)
        out = "\xEF\xBB\xBF";
    if (encoding.encoding == Encoding::Utf8 || encoding.encoding == Encoding::Replacement
        || (is_ascii(text) && encoding.encoding != Encoding::Iso2022Jp)) {
        out += text;
        return out;
    }
    std::string refused = "Some characters cannot be saved as " + encoding.id();
    if (encoding.encoding == Encoding::XUserDefined || encoding.encoding == Encoding::Windows1252) {
        std::size_t pos = 0;
        while (pos < text.size()) {
            auto d = base::utf8::decode(text, pos);
            if (!d)
                return base::fail(refused);
            pos += d->length;
            char32_t cp = d->code_point;
            if (cp < 0x80) {
                out += static_cast<char>(cp);
                continue;
            }
            if (encoding.encoding == Encoding::XUserDefined) {
                if (cp < 0xF780 || cp > 0xF7FF)
                    return base::fail(refused);
                out += static_cast<char>(cp - 0xF780 + 0x80);
                continue;
            }
            if (cp >= 0xA0 && cp <= 0xFF) {
                out += static_cast<char>(cp);
                continue;
            }
            int found = -1;
            for (int i = 0; i < 32; ++i)
                if (windows1252_high[i] == cp)
                    found = i;
            if (found < 0)
                return base::fail(refused);
            out += static_cast<char>(0x80 + found);
        }
        return out;
    }
    Converter converter = open_converter(info(encoding.encoding), true);
    if (!converter)
        return base::fail("Unsupported encoding: " + std::string(encoding_name(encoding.encoding)));
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFallback(converter.get(), false);
    std::u16string units = base::utf8::to_utf16(text);
    std::string bytes(units.size() * 4 + 16, '\0');
    status = U_ZERO_ERROR;
    int32_t n = ucnv_fromUChars(converter.get(), bytes.data(), static_cast<int32_t>(bytes.size()), units.data(),
                                static_cast<int32_t>(units.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // Stateful encodings (ISO-2022-JP) can need more room for their escapes.
        bytes.assign(static_cast<std::size_t>(n) + 1, '\0');
        ucnv_reset(converter.get());
        status = U_ZERO_ERROR;
        n = ucnv_fromUChars(converter.get(), bytes.data(), static_cast<int32_t>(bytes.size()), units.data(),
                            static_cast<int32_t>(units.size()), &status);
    }
    if (U_FAILURE(status))
        return base::fail(refused);
    bytes.resize(static_cast<std::size_t>(n));
    out += bytes;
    return out;
}

base::Result<TextEncoding> read_draft_encoding(std::string_view label, bool bom)
{
    auto encoding = encoding_for_label(label);
    if (!encoding)
        return base::fail("unknown draft encoding");
    return TextEncoding { *encoding, bom };
}

} // namespace app::panels
