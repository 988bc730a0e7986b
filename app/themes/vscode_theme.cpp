#include "app/themes/vscode_theme.hpp"

#include "app/packages/localisation.hpp"
#include "app/packages/verification.hpp"
#include "app/settings/policy_store.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <system_error>

#include "base/fs.hpp"
#include "base/json_relaxed.hpp"
#include "base/utf8.hpp"
#include "gui/context.hpp"
#include "ui-components/theme/theme_color.hpp"

namespace app::themes {

namespace fs = std::filesystem;
namespace json = base::json;
using ui_components::theme::ColorSlot;

namespace {

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

base::Error os_error(const std::error_code& ec) { return base::Error(ec.message()); }

// Whether `path` lies inside `root`, compared component by component.
bool inside(const fs::path& root, const fs::path& path)
{
    auto r = root.begin();
    auto p = path.begin();
    for (; r != root.end(); ++r, ++p) {
        if (r->empty())
            continue;
        if (p == path.end() || *r != *p)
            return false;
    }
    return true;
}

const char* type_name(const json::Node& node)
{
    switch (node.kind) {
    case json::Node::Kind::Null: return "null";
    case json::Node::Kind::Bool: return "boolean";
    case json::Node::Kind::Unsigned:
    case json::Node::Kind::Signed: return "integer";
    case json::Node::Kind::Float: return "floating point";
    case json::Node::Kind::String: return "string";
    case json::Node::Kind::Array: return "sequence";
    case json::Node::Kind::Object: return "map";
    }
    return "value";
}

base::Error type_error(const json::Node& node, std::string_view expected)
{
    return base::Error(std::string("invalid type: ") + type_name(node) + ", expected " + std::string(expected));
}

// The members of a record, each listed key at most once.
base::Result<void> check_duplicates(const json::Node& object, std::initializer_list<std::string_view> keys)
{
    for (std::string_view key : keys) {
        int seen = 0;
        for (const auto& m : object.members)
            seen += m.key == key;
        if (seen > 1)
            return base::fail("duplicate field `" + std::string(key) + "`");
    }
    return {};
}

const json::Node* member(const json::Node& object, std::string_view key)
{
    for (const auto& m : object.members)
        if (m.key == key)
            return &m.value;
    return nullptr;
}

base::Result<std::optional<std::string>> optional_string(const json::Node* node)
{
    if (!node || node->is_null())
        return std::optional<std::string> {};
    if (node->kind != json::Node::Kind::String)
        return base::fail(type_error(*node, "a string"));
    return std::optional<std::string>(node->string);
}

base::Result<std::vector<std::string>> read_scopes(const json::Node* node)
{
    std::vector<std::string> out;
    if (!node || node->is_null())
        return out;
    if (node->kind == json::Node::Kind::String) {
        std::string_view text = node->string;
        std::size_t start = 0;
        while (true) {
            std::size_t comma = text.find(',', start);
            std::string_view piece = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
            while (!piece.empty() && base::utf8::is_ascii_space(piece.front()))
                piece.remove_prefix(1);
            while (!piece.empty() && base::utf8::is_ascii_space(piece.back()))
                piece.remove_suffix(1);
            out.emplace_back(piece);
            if (comma == std::string_view::npos)
                break;
            start = comma + 1;
        }
        return out;
    }
    if (node->kind == json::Node::Kind::Array) {
        for (const auto& item : node->items) {
            if (item.kind != json::Node::Kind::String)
                return base::fail("data did not match any variant of untagged enum Scopes");
            out.push_back(item.string);
        }
        return out;
    }
    return base::fail("data did not match any variant of untagged enum Scopes");
}

base::Result<TokenRule> read_rule(const json::Node& node)
{
    if (!node.is_object())
        return base::fail(type_error(node, "struct TokenRule"));
    TRY(check_duplicates(node, { "scope", "settings" }));
    TokenRule rule;
    rule.scope = TRY(read_scopes(member(node, "scope")));
    const json::Node* settings = member(node, "settings");
    if (!settings)
        return base::fail("missing field `settings`");
    if (!settings->is_object())
        return base::fail(type_error(*settings, "struct TokenStyle"));
    TRY(check_duplicates(*settings, { "foreground", "background", "fontStyle" }));
    rule.settings.foreground = TRY(optional_string(member(*settings, "foreground")));
    rule.settings.background = TRY(optional_string(member(*settings, "background")));
    rule.settings.font_style = TRY(optional_string(member(*settings, "fontStyle")));
    return rule;
}

struct ColorThemeFile {
    std::optional<bool> semantic_highlighting;
    const json::Node* semantic_token_colors { nullptr };
    std::optional<std::string> name;
    std::optional<std::string> type;
    std::optional<std::string> include;
    ThemeColors colors;
    std::optional<std::vector<TokenRule>> token_rules;
    std::optional<std::string> token_path;
};

base::Result<ColorThemeFile> decode_theme_file(const json::Node& root)
{
    if (!root.is_object())
        return base::fail(type_error(root, "struct ColorThemeFile"));
    TRY(check_duplicates(root, { "semanticHighlighting", "semanticTokenColors", "name", "type", "include", "colors",
                                 "tokenColors" }));
    ColorThemeFile file;
    if (const json::Node* flag = member(root, "semanticHighlighting"); flag && !flag->is_null()) {
        if (flag->kind != json::Node::Kind::Bool)
            return base::fail(type_error(*flag, "a boolean"));
        file.semantic_highlighting = flag->boolean;
    }
    file.semantic_token_colors = member(root, "semanticTokenColors");
    file.name = TRY(optional_string(member(root, "name")));
    file.type = TRY(optional_string(member(root, "type")));
    file.include = TRY(optional_string(member(root, "include")));
    if (const json::Node* colors = member(root, "colors"); colors && !colors->is_null()) {
        if (!colors->is_object())
            return base::fail(type_error(*colors, "a map"));
        for (const auto& m : colors->members) {
            auto value = TRY(optional_string(&m.value));
            file.colors.emplace_back(m.key, std::move(value));
        }
    }
    if (const json::Node* tokens = member(root, "tokenColors"); tokens && !tokens->is_null()) {
        if (tokens->kind == json::Node::Kind::Array) {
            std::vector<TokenRule> rules;
            for (const auto& item : tokens->items) {
                auto rule = read_rule(item);
                if (!rule)
                    return base::fail("data did not match any variant of untagged enum TokenColors");
                rules.push_back(std::move(*rule));
            }
            file.token_rules = std::move(rules);
        } else if (tokens->kind == json::Node::Kind::String) {
            file.token_path = tokens->string;
        } else {
            return base::fail("data did not match any variant of untagged enum TokenColors");
        }
    }
    return file;
}

base::Result<ColorThemeFile> read_color_theme_json(const fs::path& path, json::Node& tree)
{
    auto text = base::read_file(path);
    if (!text)
        return base::fail(base::Error(text.error().messages().back()).context("Cannot read " + path.string()));
    if (!base::utf8::is_valid(*text))
        return base::fail(base::Error("stream did not contain valid UTF-8").context("Cannot read " + path.string()));
    auto parsed = json::parse_relaxed(*text);
    if (!parsed)
        return base::fail(std::move(parsed.error()).context("Invalid JSON theme data in " + path.string()));
    tree = std::move(*parsed);
    auto file = decode_theme_file(tree);
    if (!file)
        return base::fail(std::move(file.error()).context("Invalid JSON theme data in " + path.string()));
    return file;
}

// A property-list value of a TextMate theme: text (strings, numbers, dates and data are kept as
// their text), a dictionary in document order, an array, or a boolean.
struct Plist {
    enum class Kind : std::uint8_t { Text, Dict, Array, Bool } kind { Kind::Text };
    std::string text;
    std::vector<std::pair<std::string, Plist>> dict;
    std::vector<Plist> array;
    bool boolean { false };
};

// The XML encoding of property lists: elements and their text, the five named entities and
// numeric references; the declaration, comments and the document type are skipped.
class PlistReader {
public:
    explicit PlistReader(std::string_view text)
        : m_text(text)
    {
    }

    base::Result<Plist> document()
    {
        TRY(skip_misc());
        std::string name = TRY(open_tag());
        if (name != "plist")
            return base::fail("expected a <plist> element");
        TRY(skip_misc());
        Plist value = TRY(element());
        TRY(skip_misc());
        TRY(close_tag("plist"));
        return value;
    }

private:
    base::Result<void> skip_misc()
    {
        while (true) {
            while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos])))
                ++m_pos;
            auto skip_to = [&](std::string_view end) -> base::Result<void> {
                auto at = m_text.find(end, m_pos);
                if (at == std::string_view::npos)
                    return base::fail("unexpected end of the property list");
                m_pos = at + end.size();
                return {};
            };
            if (m_text.substr(m_pos, 2) == "<?")
                TRY(skip_to("?>"));
            else if (m_text.substr(m_pos, 4) == "<!--")
                TRY(skip_to("-->"));
            else if (m_text.substr(m_pos, 2) == "<!")
                TRY(skip_to(">"));
            else
                return {};
        }
    }

    // "<name ...>" or "<name/>"; `m_empty` tells which.
    base::Result<std::string> open_tag()
    {
        if (m_pos >= m_text.size() || m_text[m_pos] != '<' || m_text.substr(m_pos, 2) == "</")
            return base::fail("expected an element");
        auto end = m_text.find('>', m_pos);
        if (end == std::string_view::npos)
            return base::fail("unexpected end of the property list");
        std::string_view inside = m_text.substr(m_pos + 1, end - m_pos - 1);
        m_empty = !inside.empty() && inside.back() == '/';
        if (m_empty)
            inside.remove_suffix(1);
        auto space = inside.find_first_of(" \t\r\n");
        m_pos = end + 1;
        return std::string(inside.substr(0, space));
    }

    base::Result<void> close_tag(std::string_view name)
    {
        std::string expected = "</" + std::string(name);
        if (m_text.substr(m_pos, expected.size()) != expected)
            return base::fail("expected " + expected + ">");
        auto end = m_text.find('>', m_pos);
        if (end == std::string_view::npos)
            return base::fail("unexpected end of the property list");
        m_pos = end + 1;
        return {};
    }

    base::Result<std::string> text_until_close(std::string_view name)
    {
        std::string out;
        while (m_pos < m_text.size() && m_text[m_pos] != '<') {
            char c = m_text[m_pos++];
            if (c != '&') {
                out += c;
                continue;
            }
            auto semi = m_text.find(';', m_pos);
            if (semi == std::string_view::npos)
                return base::fail("unterminated entity reference");
            std::string_view entity = m_text.substr(m_pos, semi - m_pos);
            m_pos = semi + 1;
            if (entity == "lt")
                out += '<';
            else if (entity == "gt")
                out += '>';
            else if (entity == "amp")
                out += '&';
            else if (entity == "quot")
                out += '"';
            else if (entity == "apos")
                out += '\'';
            else if (!entity.empty() && entity[0] == '#') {
                bool hex = entity.size() > 1 && (entity[1] == 'x' || entity[1] == 'X');
                std::string digits(entity.substr(hex ? 2 : 1));
                char* end = nullptr;
                unsigned long cp = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
                if (digits.empty() || *end != '\0' || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))
                    return base::fail("invalid character reference");
                base::utf8::append(out, static_cast<char32_t>(cp));
            } else {
                return base::fail("unknown entity &" + std::string(entity) + ";");
            }
        }
        TRY(close_tag(name));
        return out;
    }

    base::Result<Plist> element(int depth = 0)
    {
        if (depth > 512)
            return base::fail("the property list nests too deeply");
        std::string name = TRY(open_tag());
        Plist value;
        if (name == "true" || name == "false") {
            value.kind = Plist::Kind::Bool;
            value.boolean = name == "true";
            if (!m_empty)
                TRY(close_tag(name));
            return value;
        }
        if (name == "dict" || name == "array") {
            value.kind = name == "dict" ? Plist::Kind::Dict : Plist::Kind::Array;
            if (m_empty)
                return value;
            while (true) {
                TRY(skip_misc());
                if (m_text.substr(m_pos, 2) == "</") {
                    TRY(close_tag(name));
                    return value;
                }
                if (value.kind == Plist::Kind::Array) {
                    value.array.push_back(TRY(element(depth + 1)));
                    continue;
                }
                std::string key_tag = TRY(open_tag());
                if (key_tag != "key")
                    return base::fail("expected <key> in a dictionary");
                std::string key = m_empty ? std::string() : TRY(text_until_close("key"));
                TRY(skip_misc());
                value.dict.emplace_back(std::move(key), TRY(element(depth + 1)));
            }
        }
        if (name == "string" || name == "integer" || name == "real" || name == "date" || name == "data") {
            value.kind = Plist::Kind::Text;
            if (!m_empty)
                value.text = TRY(text_until_close(name));
            return value;
        }
        return base::fail("unknown property-list element <" + name + ">");
    }

    std::string_view m_text;
    std::size_t m_pos { 0 };
    bool m_empty { false };
};

// The binary encoding ("bplist00"): objects located through an offset table that a 32-byte
// trailer describes. Every offset and reference is checked against the data; an object that
// contains itself is refused.
class BinaryPlistReader {
public:
    explicit BinaryPlistReader(std::string_view data)
        : m_data(data)
    {
    }

    base::Result<Plist> document()
    {
        if (m_data.size() < 8 + 32)
            return base::fail("the binary property list is truncated");
        std::string_view trailer = m_data.substr(m_data.size() - 32);
        m_offset_size = static_cast<unsigned char>(trailer[6]);
        m_ref_size = static_cast<unsigned char>(trailer[7]);
        std::uint64_t count = big_endian(trailer.substr(8, 8));
        std::uint64_t top = big_endian(trailer.substr(16, 8));
        std::uint64_t table = big_endian(trailer.substr(24, 8));
        std::uint64_t body_end = m_data.size() - 32;
        if (m_offset_size < 1 || m_offset_size > 8 || m_ref_size < 1 || m_ref_size > 8 || count == 0 || top >= count
            || table < 8 || table > body_end || count > (body_end - table) / m_offset_size)
            return base::fail("the binary property list has an invalid trailer");
        m_count = count;
        m_table = table;
        m_body_end = table;
        return object(top, 0);
    }

private:
    static std::uint64_t big_endian(std::string_view bytes)
    {
        std::uint64_t v = 0;
        for (char c : bytes)
            v = (v << 8) | static_cast<unsigned char>(c);
        return v;
    }

    base::Result<std::uint64_t> offset_of(std::uint64_t ref) const
    {
        if (ref >= m_count)
            return base::fail("a binary property-list object reference is out of range");
        std::uint64_t at = big_endian(m_data.substr(m_table + ref * m_offset_size, m_offset_size));
        if (at < 8 || at >= m_body_end)
            return base::fail("a binary property-list object offset is out of range");
        return at;
    }

    base::Result<std::string_view> bytes(std::uint64_t at, std::uint64_t length) const
    {
        if (at > m_body_end || length > m_body_end - at)
            return base::fail("the binary property list is truncated");
        return m_data.substr(at, length);
    }

    // The count of a marker's low nibble, or of the integer object after it (15); `at` moves
    // past what was read.
    base::Result<std::uint64_t> count_of(unsigned low, std::uint64_t& at) const
    {
        if (low != 0xF)
            return std::uint64_t(low);
        std::string_view marker = TRY(bytes(at, 1));
        unsigned char m = static_cast<unsigned char>(marker[0]);
        if ((m >> 4) != 0x1 || (m & 0xF) > 3)
            return base::fail("a binary property-list length is not an integer");
        std::uint64_t size = std::uint64_t(1) << (m & 0xF);
        std::uint64_t value = big_endian(TRY(bytes(at + 1, size)));
        at += 1 + size;
        return value;
    }

    base::Result<std::vector<std::uint64_t>> refs(std::uint64_t at, std::uint64_t n) const
    {
        if (n > (m_body_end - std::min(at, m_body_end)) / m_ref_size)
            return base::fail("the binary property list is truncated");
        std::vector<std::uint64_t> out;
        out.reserve(n);
        for (std::uint64_t i = 0; i < n; ++i)
            out.push_back(big_endian(m_data.substr(at + i * m_ref_size, m_ref_size)));
        return out;
    }

    base::Result<Plist> object(std::uint64_t ref, int depth)
    {
        if (depth > 512)
            return base::fail("the property list nests too deeply");
        if (std::find(m_open.begin(), m_open.end(), ref) != m_open.end())
            return base::fail("a binary property-list object contains itself");
        std::uint64_t at = TRY(offset_of(ref));
        unsigned char marker = static_cast<unsigned char>(m_data[at++]);
        unsigned high = marker >> 4, low = marker & 0xF;
        Plist value;
        switch (high) {
        case 0x0:
            if (low == 0x8 || low == 0x9) {
                value.kind = Plist::Kind::Bool;
                value.boolean = low == 0x9;
                return value;
            }
            break;
        case 0x1: { // integer of 1, 2, 4, 8 (signed) or 16 bytes
            if (low > 4)
                break;
            std::uint64_t size = std::uint64_t(1) << low;
            std::string_view raw = TRY(bytes(at, size));
            std::uint64_t v = big_endian(raw.substr(size > 8 ? size - 8 : 0));
            value.text = size >= 8 ? std::to_string(static_cast<std::int64_t>(v)) : std::to_string(v);
            return value;
        }
        case 0x2: { // real of 4 or 8 bytes
            if (low != 2 && low != 3)
                break;
            std::string_view raw = TRY(bytes(at, std::uint64_t(1) << low));
            std::uint64_t bits = big_endian(raw);
            double d = 0;
            if (low == 2) {
                float f = 0;
                std::uint32_t b32 = static_cast<std::uint32_t>(bits);
                std::memcpy(&f, &b32, sizeof f);
                d = f;
            } else {
                std::memcpy(&d, &bits, sizeof d);
            }
            value.text = fmt_real(d);
            return value;
        }
        case 0x3: // date: seconds since 2001 as an 8-byte real
            if (low != 3)
                break;
            TRY(bytes(at, 8));
            return value;
        case 0x4: { // data
            std::uint64_t n = TRY(count_of(low, at));
            value.text = std::string(TRY(bytes(at, n)));
            return value;
        }
        case 0x5: { // ASCII text
            std::uint64_t n = TRY(count_of(low, at));
            std::string_view raw = TRY(bytes(at, n));
            for (char c : raw)
                if (static_cast<unsigned char>(c) > 0x7F)
                    return base::fail("a binary property-list ASCII string holds a byte above 127");
            value.text = std::string(raw);
            return value;
        }
        case 0x6: { // UTF-16 text, big-endian
            std::uint64_t n = TRY(count_of(low, at));
            if (n > m_body_end / 2)
                return base::fail("the binary property list is truncated");
            std::string_view raw = TRY(bytes(at, n * 2));
            for (std::uint64_t i = 0; i < n; ++i) {
                char32_t unit = static_cast<char32_t>(big_endian(raw.substr(i * 2, 2)));
                if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < n) {
                    char32_t next = static_cast<char32_t>(big_endian(raw.substr(i * 2 + 2, 2)));
                    if (next >= 0xDC00 && next < 0xE000) {
                        base::utf8::append(value.text, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                        ++i;
                        continue;
                    }
                }
                if (unit >= 0xD800 && unit < 0xE000)
                    return base::fail("a binary property-list string holds an unpaired surrogate");
                base::utf8::append(value.text, unit);
            }
            return value;
        }
        case 0x8: // a keyed-archive UID: kept as its number
            TRY(bytes(at, low + 1));
            value.text = std::to_string(big_endian(m_data.substr(at, low + 1)));
            return value;
        case 0xA:
        case 0xD: {
            std::uint64_t n = TRY(count_of(low, at));
            bool dict = high == 0xD;
            auto list = TRY(refs(at, dict ? n * 2 : n));
            m_open.push_back(ref);
            value.kind = dict ? Plist::Kind::Dict : Plist::Kind::Array;
            for (std::uint64_t i = 0; i < n; ++i) {
                if (!dict) {
                    auto item = object(list[i], depth + 1);
                    if (!item)
                        return base::fail(std::move(item.error()));
                    value.array.push_back(std::move(*item));
                    continue;
                }
                auto key = object(list[i], depth + 1);
                if (!key)
                    return base::fail(std::move(key.error()));
                if (key->kind != Plist::Kind::Text)
                    return base::fail("a binary property-list dictionary key is not a string");
                auto member = object(list[n + i], depth + 1);
                if (!member)
                    return base::fail(std::move(member.error()));
                value.dict.emplace_back(std::move(key->text), std::move(*member));
            }
            m_open.pop_back();
            return value;
        }
        default:
            break;
        }
        return base::fail(fmt_marker(marker));
    }

    static std::string fmt_real(double d)
    {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.17g", d);
        return buffer;
    }
    static std::string fmt_marker(unsigned char marker)
    {
        char buffer[80];
        std::snprintf(buffer, sizeof buffer, "unknown binary property-list object type 0x%02x", marker);
        return buffer;
    }

    std::string_view m_data;
    unsigned m_offset_size { 0 };
    unsigned m_ref_size { 0 };
    std::uint64_t m_count { 0 };
    std::uint64_t m_table { 0 };
    std::uint64_t m_body_end { 0 };
    std::vector<std::uint64_t> m_open;
};

// The old ASCII (OpenStep) encoding: { key = value; ... }, ( item, ... ), quoted or bare
// strings, <hex data>, and // or /* */ comments. Errors name the line they stop on.
class AsciiPlistReader {
public:
    explicit AsciiPlistReader(std::string_view text)
        : m_text(text)
    {
    }

    base::Result<Plist> document()
    {
        TRY(skip_space());
        Plist value = TRY(element(0));
        TRY(skip_space());
        if (m_pos < m_text.size())
            return base::fail(error("unexpected text after the property list"));
        return value;
    }

private:
    base::Error error(std::string_view message) const
    {
        std::size_t line = 1 + static_cast<std::size_t>(std::count(m_text.begin(), m_text.begin() + static_cast<std::ptrdiff_t>(m_pos), '\n'));
        return base::Error(std::string(message) + " on line " + std::to_string(line));
    }
    base::Result<void> fail(std::string_view message) const { return base::fail(error(message)); }

    static bool bare(char c)
    {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '+' || c == '/' || c == ':'
            || c == '.' || c == '-';
    }

    base::Result<void> skip_space()
    {
        while (m_pos < m_text.size()) {
            char c = m_text[m_pos];
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++m_pos;
            } else if (m_text.substr(m_pos, 2) == "//") {
                auto end = m_text.find('\n', m_pos);
                m_pos = end == std::string_view::npos ? m_text.size() : end;
            } else if (m_text.substr(m_pos, 2) == "/*") {
                auto end = m_text.find("*/", m_pos + 2);
                if (end == std::string_view::npos)
                    return fail("unterminated comment");
                m_pos = end + 2;
            } else {
                break;
            }
        }
        return {};
    }

    base::Result<std::string> quoted()
    {
        char quote = m_text[m_pos++];
        std::string out;
        while (true) {
            if (m_pos >= m_text.size())
                return base::fail(error("unterminated string"));
            char c = m_text[m_pos++];
            if (c == quote)
                return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_pos >= m_text.size())
                return base::fail(error("unterminated string"));
            char e = m_text[m_pos++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'v': out += '\v'; break;
            case 'U':
            case 'u': {
                char32_t cp = 0;
                for (int i = 0; i < 4; ++i) {
                    if (m_pos >= m_text.size() || !std::isxdigit(static_cast<unsigned char>(m_text[m_pos])))
                        return base::fail(error("invalid \\U escape"));
                    cp = cp * 16 + static_cast<char32_t>(std::stoi(std::string(1, m_text[m_pos++]), nullptr, 16));
                }
                if (cp >= 0xD800 && cp < 0xE000)
                    return base::fail(error("invalid \\U escape"));
                base::utf8::append(out, cp);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    unsigned v = static_cast<unsigned>(e - '0');
                    for (int i = 0; i < 2 && m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '7'; ++i)
                        v = v * 8 + static_cast<unsigned>(m_text[m_pos++] - '0');
                    if (v > 0xFF)
                        return base::fail(error("invalid octal escape"));
                    out += static_cast<char>(v);
                } else {
                    out += e;
                }
            }
        }
    }

    base::Result<Plist> element(int depth)
    {
        if (depth > 512)
            return base::fail(error("the property list nests too deeply"));
        if (m_pos >= m_text.size())
            return base::fail(error("unexpected end of the property list"));
        char c = m_text[m_pos];
        Plist value;
        if (c == '"' || c == '\'') {
            value.text = TRY(quoted());
            return value;
        }
        if (bare(c)) {
            std::size_t start = m_pos;
            while (m_pos < m_text.size() && bare(m_text[m_pos]))
                ++m_pos;
            value.text = std::string(m_text.substr(start, m_pos - start));
            return value;
        }
        if (c == '<') {
            auto end = m_text.find('>', m_pos);
            if (end == std::string_view::npos)
                return base::fail(error("unterminated data"));
            for (char d : m_text.substr(m_pos + 1, end - m_pos - 1))
                if (!std::isxdigit(static_cast<unsigned char>(d)) && !std::isspace(static_cast<unsigned char>(d)))
                    return base::fail(error("invalid character in data"));
            value.text = std::string(m_text.substr(m_pos + 1, end - m_pos - 1));
            m_pos = end + 1;
            return value;
        }
        if (c == '(') {
            ++m_pos;
            value.kind = Plist::Kind::Array;
            while (true) {
                TRY(skip_space());
                if (m_pos < m_text.size() && m_text[m_pos] == ')') {
                    ++m_pos;
                    return value;
                }
                value.array.push_back(TRY(element(depth + 1)));
                TRY(skip_space());
                if (m_pos < m_text.size() && m_text[m_pos] == ',') {
                    ++m_pos;
                    continue;
                }
                if (m_pos < m_text.size() && m_text[m_pos] == ')')
                    continue;
                return base::fail(error("expected ',' or ')' in an array"));
            }
        }
        if (c == '{') {
            ++m_pos;
            value.kind = Plist::Kind::Dict;
            while (true) {
                TRY(skip_space());
                if (m_pos < m_text.size() && m_text[m_pos] == '}') {
                    ++m_pos;
                    return value;
                }
                if (m_pos >= m_text.size())
                    return base::fail(error("unexpected end of the property list"));
                Plist key = TRY(element(depth + 1));
                if (key.kind != Plist::Kind::Text)
                    return base::fail(error("a dictionary key must be a string"));
                TRY(skip_space());
                if (m_pos >= m_text.size() || m_text[m_pos] != '=')
                    return base::fail(error("expected '=' after a dictionary key"));
                ++m_pos;
                TRY(skip_space());
                Plist member = TRY(element(depth + 1));
                TRY(skip_space());
                if (m_pos >= m_text.size() || m_text[m_pos] != ';')
                    return base::fail(error("expected ';' after a dictionary value"));
                ++m_pos;
                value.dict.emplace_back(std::move(key.text), std::move(member));
            }
        }
        return base::fail(error("unexpected character in the property list"));
    }

    std::string_view m_text;
    std::size_t m_pos { 0 };
};

const Plist* plist_member(const Plist& dict, std::string_view key)
{
    const Plist* found = nullptr;
    for (const auto& [name, value] : dict.dict)
        if (name == key)
            found = &value;
    return found;
}

base::Result<std::optional<std::string>> plist_text(const Plist* value, std::string_view key)
{
    if (!value)
        return std::optional<std::string> {};
    if (value->kind != Plist::Kind::Text)
        return base::fail("invalid type for `" + std::string(key) + "`, expected a string");
    return std::optional<std::string>(value->text);
}

struct TmThemeDocument {
    std::optional<std::string> name;
    std::vector<TokenRule> rules;
};

base::Result<TmThemeDocument> decode_textmate(const Plist& root)
{
    if (root.kind != Plist::Kind::Dict)
        return base::fail("expected a dictionary at the top of the theme");
    TmThemeDocument doc;
    doc.name = TRY(plist_text(plist_member(root, "name"), "name"));
    const Plist* settings = plist_member(root, "settings");
    if (!settings)
        return base::fail("missing field `settings`");
    if (settings->kind != Plist::Kind::Array)
        return base::fail("invalid type for `settings`, expected a sequence");
    for (const Plist& item : settings->array) {
        if (item.kind != Plist::Kind::Dict)
            return base::fail("invalid type for a rule, expected a dictionary");
        TokenRule rule;
        if (const Plist* scope = plist_member(item, "scope")) {
            if (scope->kind == Plist::Kind::Text) {
                json::Node node;
                node.kind = json::Node::Kind::String;
                node.string = scope->text;
                rule.scope = TRY(read_scopes(&node));
            } else if (scope->kind == Plist::Kind::Array) {
                for (const Plist& piece : scope->array) {
                    if (piece.kind != Plist::Kind::Text)
                        return base::fail("data did not match any variant of untagged enum Scopes");
                    rule.scope.push_back(piece.text);
                }
            } else {
                return base::fail("data did not match any variant of untagged enum Scopes");
            }
        }
        const Plist* style = plist_member(item, "settings");
        if (!style)
            return base::fail("missing field `settings`");
        if (style->kind != Plist::Kind::Dict)
            return base::fail("invalid type for `settings`, expected a dictionary");
        rule.settings.foreground = TRY(plist_text(plist_member(*style, "foreground"), "foreground"));
        rule.settings.background = TRY(plist_text(plist_member(*style, "background"), "background"));
        rule.settings.font_style = TRY(plist_text(plist_member(*style, "fontStyle"), "fontStyle"));
        doc.rules.push_back(std::move(rule));
    }
    return doc;
}

// A TextMate theme in any of the three property-list encodings: binary, XML or the older ASCII.
base::Result<TmThemeDocument> read_textmate_theme(const fs::path& path)
{
    auto wrap = [&](base::Error error) { return base::fail(std::move(error).context("Invalid TextMate theme " + path.string())); };
    auto text = base::read_file(path);
    if (!text)
        return wrap(base::Error(text.error().messages().back()));
    // The encoding shows in the content: the binary magic, an XML tag, or else the ASCII form.
    std::string_view content = *text;
    std::size_t first = content.find_first_not_of(" \t\r\n");
    bool bom = content.starts_with("\xEF\xBB\xBF");
    if (bom)
        first = content.find_first_not_of(" \t\r\n", 3);
    base::Result<Plist> root = content.starts_with("bplist00") ? BinaryPlistReader(content).document()
        : first != std::string_view::npos && content[first] == '<' ? PlistReader(content.substr(bom ? 3 : 0)).document()
        : AsciiPlistReader(content.substr(bom ? 3 : 0)).document();
    if (!root)
        return wrap(std::move(root.error()));
    auto doc = decode_textmate(*root);
    if (!doc)
        return wrap(std::move(doc.error()));
    return doc;
}

void set_color(ThemeColors& colors, const std::string& key, std::optional<std::string> value)
{
    for (auto& entry : colors)
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    colors.emplace_back(key, std::move(value));
}

} // namespace

std::optional<gui::Hsla> parse_theme_color(std::string_view text)
{
    if (text.empty() || text[0] != '#')
        return std::nullopt;
    std::size_t n = text.size() - 1;
    if (n != 3 && n != 4 && n != 6 && n != 8)
        return std::nullopt;
    if (!std::all_of(text.begin() + 1, text.end(), is_hex))
        return std::nullopt;
    auto color = gui::parse_hex_color(text);
    return color ? std::optional<gui::Hsla>(*color) : std::nullopt;
}

std::optional<gui::Hsla> lookup_theme_color(const ThemeColors& colors, std::initializer_list<std::string_view> keys)
{
    for (std::string_view key : keys)
        for (const auto& [name, value] : colors)
            if (name == key && value)
                if (auto color = parse_theme_color(*value))
                    return color;
    return std::nullopt;
}

std::optional<TokenStyle> global_token_settings(const std::vector<TokenRule>& rules)
{
    for (auto it = rules.rbegin(); it != rules.rend(); ++it)
        if (it->scope.empty())
            return it->settings;
    return std::nullopt;
}

base::Result<fs::path> resolve_theme_resource(const fs::path& root, const fs::path& folder, const fs::path& path)
{
    fs::path joined = folder / path;
    std::error_code ec;
    fs::path canonical = fs::canonical(joined, ec);
    if (ec)
        return base::fail(os_error(ec).context("Cannot open " + joined.string()));
    struct stat st {};
    if (!inside(root, canonical) || ::stat(canonical.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return base::fail("Theme resource must be a file within " + root.string());
    return canonical;
}

base::Result<void> load_theme_file(const fs::path& root, const fs::path& path, MergedColorTheme& theme,
                                   std::vector<fs::path>& stack)
{
    fs::path canonical = TRY(resolve_theme_resource(root, fs::path(), path));
    if (stack.size() >= max_theme_includes || std::find(stack.begin(), stack.end(), canonical) != stack.end())
        return base::fail("Circular or too many theme includes at " + canonical.string());
    if (!canonical.has_parent_path())
        return base::fail("Theme file has no parent folder");
    fs::path folder = canonical.parent_path();
    std::string extension = base::utf8::to_ascii_lower(canonical.extension().string());
    if (extension != ".tmtheme" && extension != ".json" && extension != ".jsonc")
        return base::fail("Expected a JSON, JSONC, or TextMate theme file");
    stack.push_back(canonical);
    auto body = [&]() -> base::Result<void> {
        if (extension == ".tmtheme") {
            auto doc = TRY(read_textmate_theme(canonical));
            if (doc.name)
                theme.name = doc.name;
            theme.token_colors.insert(theme.token_colors.end(), doc.rules.begin(), doc.rules.end());
            return {};
        }
        json::Node tree;
        ColorThemeFile file = TRY(read_color_theme_json(canonical, tree));
        if (file.include)
            TRY(load_theme_file(root, folder / *file.include, theme, stack));
        if (file.semantic_highlighting)
            theme.semantic_highlighting = file.semantic_highlighting;
        if (file.semantic_token_colors && file.semantic_token_colors->is_object())
            theme.semantic_token_colors.push_back(json::to_value(*file.semantic_token_colors));
        if (file.name)
            theme.name = file.name;
        if (file.type)
            theme.type = file.type;
        for (auto& [key, value] : file.colors)
            set_color(theme.colors, key, std::move(value));
        if (file.token_rules)
            theme.token_colors.insert(theme.token_colors.end(), file.token_rules->begin(), file.token_rules->end());
        if (file.token_path) {
            fs::path tm = TRY(resolve_theme_resource(root, folder, *file.token_path));
            auto doc = TRY(read_textmate_theme(tm));
            theme.token_colors.insert(theme.token_colors.end(), doc.rules.begin(), doc.rules.end());
        }
        return {};
    }();
    stack.pop_back();
    return body;
}

namespace {

struct ScopeStyle {
    std::string_view style;
    std::initializer_list<std::string_view> selectors;
};

// The order of the rows decides ties.
const std::array<ScopeStyle, 38> scope_styles { {
    { "attribute", { "entity.other.attribute-name", "meta.annotation" } },
    { "boolean", { "constant.language.boolean", "constant.language" } },
    { "comment", { "comment.line.double-slash", "comment.block" } },
    { "comment_doc", { "comment.block.documentation", "comment.line.documentation" } },
    { "constant", { "constant.other", "constant.language" } },
    { "constructor", { "entity.name.function.constructor", "support.class" } },
    { "embedded", { "meta.embedded" } },
    { "emphasis", { "markup.italic" } },
    { "emphasis.strong", { "markup.bold" } },
    { "enum", { "entity.name.type.enum", "support.type" } },
    { "function", { "entity.name.function", "support.function" } },
    { "label", { "entity.name.label" } },
    { "link_text", { "string.other.link.title", "markup.underline.link" } },
    { "link_uri", { "markup.underline.link" } },
    { "number", { "constant.numeric" } },
    { "keyword", { "keyword.control", "storage.type", "storage.modifier" } },
    { "operator", { "keyword.operator" } },
    { "preproc", { "meta.preprocessor", "keyword.control.import" } },
    { "property", { "variable.other.property", "support.type.property-name" } },
    { "punctuation", { "punctuation" } },
    { "punctuation.bracket", { "punctuation.section.brackets", "punctuation.section" } },
    { "punctuation.delimiter", { "punctuation.separator", "punctuation.terminator" } },
    { "punctuation.list_marker", { "punctuation.definition.list" } },
    { "punctuation.special", { "punctuation.definition.template-expression" } },
    { "string", { "string.quoted.double", "string.quoted.single" } },
    { "string.escape", { "constant.character.escape" } },
    { "string.regex", { "string.regexp" } },
    { "string.special", { "string.interpolated", "string.template" } },
    { "string.special.symbol", { "constant.other.symbol" } },
    { "tag", { "entity.name.tag" } },
    { "tag.doctype", { "meta.tag.sgml.doctype" } },
    { "text.code.span", { "markup.inline.raw" } },
    { "text.literal", { "markup.raw" } },
    { "title", { "markup.heading" } },
    { "type", { "entity.name.type", "support.type", "support.class" } },
    { "variable", { "variable.other.readwrite", "variable.parameter" } },
    { "variable.special", { "variable.language" } },
    { "variant", { "variable.other.enummember", "constant.other.enum" } },
} };

// `prefix` equals `scope` or is a whole-segment prefix of it.
bool scope_prefix(std::string_view prefix, std::string_view scope)
{
    return scope == prefix || (scope.size() > prefix.size() && scope.starts_with(prefix) && scope[prefix.size()] == '.');
}

// How well a rule fits a selector: the byte length of its longest scope piece that is the
// selector or a dot-segment prefix of it; 0 when none is.
std::size_t rule_score(const TokenRule& rule, std::string_view selector)
{
    std::size_t best = 0;
    for (const std::string& scope : rule.scope) {
        std::string_view rest = scope;
        while (true) {
            std::size_t comma = rest.find(',');
            std::string_view piece = trim_white_space(rest.substr(0, comma));
            if (!piece.empty() && scope_prefix(piece, selector))
                best = std::max(best, piece.size());
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
    }
    return best;
}

// The rule a style takes a part from: over the selectors in order, the first that some rule
// with that part matches, and of those rules the best fitting (the later on a tie).
const TokenRule* rule_for(const ScopeStyle& row, const std::vector<TokenRule>& rules,
                          std::optional<std::string> TokenStyle::*part)
{
    for (std::string_view selector : row.selectors) {
        const TokenRule* found = nullptr;
        std::size_t found_score = 0;
        for (const TokenRule& rule : rules) {
            if (!(rule.settings.*part))
                continue;
            std::size_t score = rule_score(rule, selector);
            if (score > 0 && score >= found_score) {
                found = &rule;
                found_score = score;
            }
        }
        if (found)
            return found;
    }
    return nullptr;
}

} // namespace

std::string_view trim_white_space(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

std::optional<std::string_view> style_for_scope(std::string_view scope)
{
    std::optional<std::string_view> style;
    std::size_t longest = 0;
    for (const ScopeStyle& row : scope_styles)
        for (std::string_view selector : row.selectors)
            if (scope_prefix(selector, scope) && selector.size() >= longest) {
                style = row.style;
                longest = selector.size();
            }
    if (style)
        return style;
    for (std::string_view generic : { "comment", "string", "keyword", "variable", "constant", "punctuation" })
        if (scope_prefix(generic, scope))
            return generic;
    return std::nullopt;
}

std::shared_ptr<const ui_components::theme::HighlightTheme> converted_highlight_theme(
    std::string name, ThemeMode mode, std::optional<gui::Hsla> editor_background,
    std::optional<gui::Hsla> editor_foreground, const ThemeColors& colors, const std::vector<TokenRule>& rules)
{
    namespace uit = ui_components::theme;
    auto theme = std::make_shared<uit::HighlightTheme>(*uit::default_theme_colors(mode).highlight);
    theme->name = std::move(name);
    theme->mode = mode;
    uit::HighlightThemeStyle& style = theme->style;
    style.editor_background = editor_background;
    style.editor_foreground = editor_foreground;
    style.editor_active_line_background = lookup_theme_color(colors, { "editor.lineHighlightBackground" });
    style.editor_line_number = lookup_theme_color(colors, { "editorLineNumber.foreground" });
    style.editor_active_line_number = lookup_theme_color(colors, { "editorLineNumber.activeForeground" });
    style.editor_invisible = lookup_theme_color(colors, { "editorWhitespace.foreground" });
    style.editor_gutter_background = lookup_theme_color(colors, { "editorGutter.background" });
    for (const ScopeStyle& row : scope_styles) {
        auto index = uit::SyntaxColors::index_of(row.style);
        if (!index)
            continue;
        std::optional<uit::ThemeStyle>& target = style.syntax.styles[*index];
        if (const TokenRule* rule = rule_for(row, rules, &TokenStyle::foreground))
            if (auto color = parse_theme_color(*rule->settings.foreground)) {
                if (!target)
                    target.emplace();
                target->color = *color;
            }
        if (const TokenRule* rule = rule_for(row, rules, &TokenStyle::font_style)) {
            bool italic = false;
            bool bold = false;
            std::string_view words = *rule->settings.font_style;
            while (!words.empty()) {
                std::size_t start = 0;
                while (start < words.size() && std::isspace(static_cast<unsigned char>(words[start])))
                    ++start;
                std::size_t end = start;
                while (end < words.size() && !std::isspace(static_cast<unsigned char>(words[end])))
                    ++end;
                std::string_view word = words.substr(start, end - start);
                italic = italic || word == "italic";
                bold = bold || word == "bold";
                words.remove_prefix(end);
            }
            if (!target)
                target.emplace();
            target->font_style = italic ? uit::FontStyle::Italic : uit::FontStyle::Normal;
            target->font_weight = bold ? 700 : 400;
        }
    }
    return theme;
}

base::Result<LoadedColorTheme> convert_vscode_theme(const ThemeSource& source)
{
    std::error_code ec;
    fs::path root = fs::canonical(source.root, ec);
    if (ec)
        return base::fail(os_error(ec));
    fs::path path = TRY(resolve_theme_resource(root, fs::path(), source.path));
    // An approval list admits only themes of installed packages that pass verification.
    TRY(packages::check_theme_package_approved(path, *settings::current_extension_policy()));
    MergedColorTheme merged;
    std::vector<fs::path> stack;
    TRY(load_theme_file(root, path, merged, stack));

    LoadedColorTheme out;
    out.source = source;
    out.source.path = path;
    out.source.root = root;
    out.name = source.label ? *source.label : merged.name ? *merged.name : base::utf8::lossy(path.stem().string());
    const ThemeColors& c = merged.colors;
    auto global = global_token_settings(merged.token_colors);
    auto from_global = [&](const std::optional<std::string>& text) {
        return text ? parse_theme_color(*text) : std::nullopt;
    };
    out.editor_background = lookup_theme_color(c, { "editor.background" });
    if (!out.editor_background && global)
        out.editor_background = from_global(global->background);
    out.editor_foreground = lookup_theme_color(c, { "editor.foreground" });
    if (!out.editor_foreground && global)
        out.editor_foreground = from_global(global->foreground);

    std::optional<std::string> kind = source.mode ? source.mode : merged.type;
    bool light = false;
    bool high_contrast = false;
    if (kind) {
        light = *kind == "vs" || *kind == "hc-light" || *kind == "light" || *kind == "hcLight";
        high_contrast = *kind == "hc-black" || *kind == "hc-light" || *kind == "hcDark" || *kind == "hcLight";
    } else {
        light = out.editor_background && out.editor_background->l > 0.6f;
    }
    const AppTheme base = builtin_theme(light ? "light" : "ayu");
    AppTheme t = base;
    t.high_contrast = high_contrast;
    auto pick = [&](std::initializer_list<std::string_view> keys, gui::Hsla fallback) {
        return lookup_theme_color(c, keys).value_or(fallback);
    };
    t.panel_background = pick({ "sideBar.background" }, out.editor_background.value_or(base.panel_background));
    t.foreground = pick({ "sideBar.foreground", "foreground", "editor.foreground" },
                        out.editor_foreground.value_or(base.foreground));
    t.title_background = pick({ "titleBar.activeBackground", "editorGroupHeader.tabsBackground" }, t.panel_background);
    t.muted_foreground = pick({ "descriptionForeground", "editorLineNumber.foreground" }, base.muted_foreground);
    t.border = pick({ "panel.border", "sideBar.border", "editorGroup.border", "contrastBorder" }, base.border);
    t.accent = pick({ "button.background", "focusBorder", "textLink.foreground" }, base.accent);
    t.accent_foreground = pick({ "button.foreground" }, base.accent_foreground);
    t.selection_background = pick({ "list.activeSelectionBackground", "list.hoverBackground", "editor.selectionBackground" },
                                  base.selection_background);
    t.selection_foreground = pick({ "list.activeSelectionForeground" }, t.foreground);
    t.inactive_selection_background = pick({ "list.inactiveSelectionBackground" }, base.inactive_selection_background);
    t.input_background = pick({ "input.background", "quickInput.background", "editor.background" }, base.input_background);
    std::vector<gui::Hsla> candidates;
    for (std::string_view key : { "checkbox.border", "input.border", "contrastBorder" })
        if (auto color = lookup_theme_color(c, { key }))
            candidates.push_back(*color);
    candidates.push_back(t.muted_foreground);
    candidates.push_back(t.foreground.with_alpha(t.foreground.a * 0.65f));
    candidates.push_back(t.foreground);
    t.strong_border = pick_contrasting(t.panel_background, candidates);
    t.popup_background = pick({ "dropdown.listBackground", "dropdown.background", "editorSuggestWidget.background",
                                "menu.background" },
                              base.popup_background);
    t.popup_foreground = pick({ "dropdown.foreground", "editorSuggestWidget.foreground", "menu.foreground" }, t.foreground);
    HoverColors hover;
    hover.background = pick({ "editorHoverWidget.background", "editorWidget.background" }, t.input_background);
    hover.foreground = pick({ "editorHoverWidget.foreground", "editorWidget.foreground" },
                            out.editor_foreground.value_or(t.foreground));
    t.hover = hover;
    t.inset_background = t.input_background;
    t.folder = pick({ "symbolIcon.folderForeground", "icon.foreground" }, t.muted_foreground);
    t.error = pick({ "errorForeground", "editorError.foreground" }, base.error);
    t.git_added = pick({ "gitDecoration.addedResourceForeground" }, base.git_added);
    t.git_untracked = pick({ "gitDecoration.untrackedResourceForeground" }, t.git_added);
    t.git_modified = pick({ "gitDecoration.modifiedResourceForeground" }, t.accent);
    t.git_renamed = pick({ "gitDecoration.renamedResourceForeground" }, t.git_modified);
    t.git_deleted = pick({ "gitDecoration.deletedResourceForeground" }, t.error);
    t.git_conflicting = pick({ "gitDecoration.conflictingResourceForeground" }, t.error);
    out.app_theme = t;
    out.highlight = converted_highlight_theme(out.name, light ? ThemeMode::Light : ThemeMode::Dark,
                                              out.editor_background, out.editor_foreground, c, merged.token_colors);
    out.semantic_highlighting = merged.semantic_highlighting;
    out.semantic_token_colors = std::move(merged.semantic_token_colors);
    out.colors = std::move(merged.colors);
    return out;
}

AppearanceColors converted_appearance(const LoadedColorTheme& theme)
{
    AppearanceColors colors = appearance_colors(theme.app_theme);
    colors.highlight = theme.highlight;
    gui::Hsla foreground = theme.editor_foreground.value_or(colors.foreground);
    auto& o = colors.overrides;
    o.emplace_back(ColorSlot::Foreground, foreground);
    o.emplace_back(ColorSlot::Caret, lookup_theme_color(theme.colors, { "editorCursor.foreground" }).value_or(foreground));
    o.emplace_back(ColorSlot::SelectionBackground,
                   lookup_theme_color(theme.colors, { "editor.selectionBackground" }).value_or(colors.accent));
    o.emplace_back(ColorSlot::Ring, lookup_theme_color(theme.colors, { "focusBorder" }).value_or(colors.primary));
    if (auto thumb = lookup_theme_color(theme.colors, { "scrollbarSlider.background" }))
        o.emplace_back(ColorSlot::ScrollbarThumbBackground, *thumb);
    if (auto hover = lookup_theme_color(theme.colors, { "scrollbarSlider.hoverBackground" }))
        o.emplace_back(ColorSlot::ScrollbarThumbHoverBackground, *hover);
    return colors;
}

void convert_in_background(ThemeSource source, std::uint64_t generation, gui::App& app,
                           std::function<void(std::uint64_t, base::Result<ConvertedColors>, gui::App&)> deliver)
{
    app.spawn([source = std::move(source), generation, deliver = std::move(deliver)](gui::AsyncApp& async)
                  -> gui::Task<void> {
           auto work = async.background_spawn([source]() -> base::Result<ConvertedColors> {
               auto theme = TRY(convert_vscode_theme(source));
               return ConvertedColors { theme.source, theme.name, converted_appearance(theme) };
           });
           base::Result<ConvertedColors> result = co_await work;
           (void)async.update([&](gui::App& a) { deliver(generation, std::move(result), a); });
       }).detach();
}

namespace {

bool is_regular(const fs::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

std::string localize_manifest_text(const fs::path& folder, const std::optional<std::string>& locale,
                                   const std::string& text)
{
    if (!packages::nls_placeholder_key(text))
        return text;
    return packages::localize_manifest_string(packages::load_package_nls(packages::display_locale(locale), folder), text);
}

base::Result<std::vector<ThemeSource>> read_theme_contributions(const fs::path& path,
                                                                const std::optional<std::string>& locale)
{
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    if (ec)
        return base::fail(os_error(ec).context("Cannot open " + path.string()));
    if (is_regular(canonical) && canonical.filename() != "package.json") {
        if (!canonical.has_parent_path())
            return base::fail("Theme file has no parent folder");
        return std::vector<ThemeSource> { ThemeSource { canonical, canonical.parent_path(), std::nullopt, std::nullopt } };
    }
    fs::path manifest = is_regular(canonical)               ? canonical
        : is_regular(canonical / "package.json")            ? canonical / "package.json"
                                                            : canonical / "extension" / "package.json";
    if (!manifest.has_parent_path())
        return base::fail("Extension manifest has no parent folder");
    fs::path folder = manifest.parent_path();
    auto text = base::read_file(manifest);
    if (!text)
        return base::fail(base::Error(text.error().messages().back()).context("Cannot read " + manifest.string()));
    if (!base::utf8::is_valid(*text))
        return base::fail(base::Error("stream did not contain valid UTF-8").context("Cannot read " + manifest.string()));
    auto node = json::parse_relaxed(*text, true);
    if (!node)
        return base::fail(std::move(node.error()).context("Invalid JSON theme data in " + manifest.string()));
    const json::Node* contributes = node->is_object() ? member(*node, "contributes") : nullptr;
    const json::Node* themes = contributes && contributes->is_object() ? member(*contributes, "themes") : nullptr;
    if (!themes || themes->kind != json::Node::Kind::Array || themes->items.empty())
        return base::fail("This extension does not contribute any color themes");
    auto table = packages::load_package_nls(packages::display_locale(locale), folder);
    std::vector<ThemeSource> out;
    for (const auto& item : themes->items) {
        if (!item.is_object())
            continue;
        const json::Node* file = member(item, "path");
        if (!file || file->kind != json::Node::Kind::String || file->string.empty())
            continue;
        ThemeSource source;
        source.path = folder / file->string;
        source.root = folder;
        if (const json::Node* label = member(item, "label"); label && label->kind == json::Node::Kind::String)
            source.label = packages::localize_manifest_string(table, label->string);
        if (const json::Node* mode = member(item, "uiTheme"); mode && mode->kind == json::Node::Kind::String)
            source.mode = mode->string;
        out.push_back(std::move(source));
    }
    if (out.empty())
        return base::fail("This extension has no usable color theme paths");
    return out;
}

} // namespace app::themes
