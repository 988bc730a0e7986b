// Text encodings of documents: the encodings of the WHATWG Encoding Standard with its
// label table, a byte-order-mark flag, decoders that never substitute replacement
// characters and encoders that refuse unmappable characters. The legacy encodings are
// converted as the Standard's own decoders and encoders do, over its index tables
// (`encoding_tables`). Used by text files, the editor and the extension hosts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace app::panels {

enum class Encoding : std::uint8_t {
    Utf8,
    Ibm866,
    Iso8859_2,
    Iso8859_3,
    Iso8859_4,
    Iso8859_5,
    Iso8859_6,
    Iso8859_7,
    Iso8859_8,
    Iso8859_8I,
    Iso8859_10,
    Iso8859_13,
    Iso8859_14,
    Iso8859_15,
    Iso8859_16,
    Koi8R,
    Koi8U,
    Macintosh,
    Windows874,
    Windows1250,
    Windows1251,
    Windows1252,
    Windows1253,
    Windows1254,
    Windows1255,
    Windows1256,
    Windows1257,
    Windows1258,
    XMacCyrillic,
    Gbk,
    Gb18030,
    Big5,
    EucJp,
    Iso2022Jp,
    ShiftJis,
    EucKr,
    Replacement,
    Utf16Be,
    Utf16Le,
    XUserDefined,
};

// The Standard's name of an encoding ("UTF-8", "windows-1252", "Shift_JIS").
std::string_view encoding_name(Encoding encoding);

// The Standard's rule for getting an encoding from a label: ASCII whitespace trimmed,
// ASCII case-insensitive, the label table.
std::optional<Encoding> encoding_for_label(std::string_view label);

// Every label of the Standard's table, lower-case.
std::vector<std::string_view> encoding_labels();

struct TextEncoding {
    Encoding encoding { Encoding::Utf8 };
    bool bom { false };

    // "utf8bom" for UTF-8 with a mark, else the name lower-cased with "-" removed.
    std::string id() const;
    bool operator==(const TextEncoding&) const = default;
};

// A user's or host's encoding name: "utf8bom", "utf16", "latin1", "Windows_1251", or any
// label of the Standard. Fails with "Unsupported encoding: {name}".
base::Result<TextEncoding> parse_encoding_name(std::string_view name);

struct SniffedEncoding {
    Encoding encoding;
    bool found;
};

// Looks at a leading byte-order mark only.
SniffedEncoding sniff_bom(std::string_view bytes, Encoding fallback);

// Never substitutes: malformed input fails with "Invalid {id} text".
base::Result<std::string> decode_text(const TextEncoding& encoding, std::string_view bytes);

// The exact bytes to write, mark included; a character without a mapping fails with
// "Some characters cannot be saved as {id}".
base::Result<std::string> encode_text_for_save(const TextEncoding& encoding, std::string_view text);

// A text draft's stored encoding: a label and the mark flag; "unknown draft encoding"
// for a label the Standard does not know.
base::Result<TextEncoding> read_draft_encoding(std::string_view label, bool bom);

} // namespace app::panels
