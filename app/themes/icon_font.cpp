#include "app/themes/icon_font.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include "app/themes/vscode_theme.hpp"
#include "base/fs.hpp"
#include "base/utf8.hpp"

extern char** environ;

namespace app::themes {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t max_font_bytes = 32u * 1024 * 1024;

std::optional<float> decimal(std::string_view text)
{
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.back())))
        return std::nullopt;
    float value = 0;
    const char* first = text.data();
    if (*first == '+')
        ++first;
    auto [end, ec] = std::from_chars(first, text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Runs the sanitizer over `in`, writing plain OpenType to `out`: empty on success, else the
// reason ("InvalidFont", or "IoError (…)" when the output cannot be written).
std::optional<std::string> sanitize(const fs::path& in, const fs::path& out)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string program = "ots-sanitize", a = in.string(), b = out.string();
    char* argv[] = { program.data(), a.data(), b.data(), nullptr };
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, "ots-sanitize", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return "IoError (" + std::string(std::strerror(spawned)) + ")";
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::string("InvalidFont");
    return std::nullopt;
}

// Collects a glyph outline; the closing line back to a contour's start is left to "Z".
struct Walk {
    SvgPathBuilder builder;
    bool open { false };
    std::optional<std::pair<float, float>> pending;
    std::pair<float, float> start {};
    void flush()
    {
        if (pending)
            builder.line_to(pending->first, pending->second);
        pending.reset();
    }
    void end_contour()
    {
        if (!open)
            return;
        if (pending && *pending != start)
            flush();
        pending.reset();
        builder.close();
        open = false;
    }
};

Walk& walk_of(void* user) { return *static_cast<Walk*>(user); }

int on_move(const FT_Vector* to, void* user)
{
    Walk& w = walk_of(user);
    w.end_contour();
    w.start = { static_cast<float>(to->x), static_cast<float>(to->y) };
    w.builder.move_to(w.start.first, w.start.second);
    w.open = true;
    return 0;
}
int on_line(const FT_Vector* to, void* user)
{
    Walk& w = walk_of(user);
    w.flush();
    w.pending = { static_cast<float>(to->x), static_cast<float>(to->y) };
    return 0;
}
int on_conic(const FT_Vector* c, const FT_Vector* to, void* user)
{
    Walk& w = walk_of(user);
    w.flush();
    w.builder.quad_to(static_cast<float>(c->x), static_cast<float>(c->y), static_cast<float>(to->x),
                      static_cast<float>(to->y));
    return 0;
}
int on_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
{
    Walk& w = walk_of(user);
    w.flush();
    w.builder.curve_to(static_cast<float>(c1->x), static_cast<float>(c1->y), static_cast<float>(c2->x),
                       static_cast<float>(c2->y), static_cast<float>(to->x), static_cast<float>(to->y));
    return 0;
}

} // namespace

std::optional<float> font_size_scale(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    std::string_view t = trim_white_space(*text);
    std::optional<float> value;
    if (t.ends_with("px")) {
        if (auto v = decimal(t.substr(0, t.size() - 2)))
            value = *v / 13.0f;
    } else if (t.ends_with("em")) {
        value = decimal(t.substr(0, t.size() - 2));
    } else if (t.ends_with("%")) {
        if (auto v = decimal(t.substr(0, t.size() - 1)))
            value = *v / 100.0f;
    }
    if (!value || !std::isfinite(*value) || *value <= 0)
        return std::nullopt;
    return value;
}

std::optional<char32_t> font_code_point(std::string_view text)
{
    std::uint64_t cp = 0;
    if (text.starts_with("\\")) {
        text.remove_prefix(1);
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
            text.remove_suffix(1);
        if (text.starts_with("+"))
            text.remove_prefix(1);
        if (text.empty() || text.size() > 8)
            return std::nullopt;
        for (char c : text) {
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return std::nullopt;
            cp = cp * 16 + static_cast<std::uint64_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                                                   : (std::tolower(c) - 'a' + 10));
        }
    } else {
        if (text.empty() || !base::utf8::is_valid(text))
            return std::nullopt;
        std::size_t length = 1;
        unsigned char lead = static_cast<unsigned char>(text[0]);
        if (lead >= 0xF0)
            length = 4;
        else if (lead >= 0xE0)
            length = 3;
        else if (lead >= 0xC0)
            length = 2;
        if (text.size() != length)
            return std::nullopt;
        cp = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))
        return std::nullopt;
    return static_cast<char32_t>(cp);
}

std::string svg_number(float value)
{
    if (value == 0)
        value = 0; // no "-0"
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc())
        return "0";
    return std::string(buffer, end);
}

void SvgPathBuilder::point(float x, float y)
{
    m_data += svg_number(x);
    m_data += ' ';
    m_data += svg_number(y);
}
void SvgPathBuilder::move_to(float x, float y)
{
    m_data += 'M';
    point(x, y);
}
void SvgPathBuilder::line_to(float x, float y)
{
    m_data += 'L';
    point(x, y);
}
void SvgPathBuilder::quad_to(float x1, float y1, float x, float y)
{
    m_data += 'Q';
    point(x1, y1);
    m_data += ' ';
    point(x, y);
}
void SvgPathBuilder::curve_to(float x1, float y1, float x2, float y2, float x, float y)
{
    m_data += 'C';
    point(x1, y1);
    m_data += ' ';
    point(x2, y2);
    m_data += ' ';
    point(x, y);
}
void SvgPathBuilder::close() { m_data += 'Z'; }

struct IconFonts::Face {
    std::string bytes;
    float scale { 1.5f };
    FT_Face face { nullptr };
    ~Face()
    {
        if (face)
            FT_Done_Face(face);
    }
};

IconFonts::IconFonts() = default;

IconFonts::~IconFonts()
{
    m_faces.clear();
    if (m_library)
        FT_Done_FreeType(static_cast<FT_Library>(m_library));
}

base::Result<void> IconFonts::load(const std::vector<IconFont>& fonts,
                                   const std::function<base::Result<fs::path>(const std::string&)>& resolve)
{
    if (!fonts.empty()) {
        m_first_id = fonts.front().id;
        m_default_scale = font_size_scale(fonts.front().size).value_or(1.5f);
    }
    std::vector<std::pair<std::string, std::unique_ptr<Face>>> loaded;
    // A private folder for the sanitiser's output, under TMPDIR when it is set.
    std::error_code temp_error;
    fs::path temp_root = fs::temp_directory_path(temp_error);
    if (temp_error)
        temp_root = "/tmp";
    const std::string pattern = (temp_root / "ostrel-icon-font-XXXXXX").string();
    for (const IconFont& font : fonts) {
        std::optional<base::Error> error;
        std::optional<std::string> data;
        for (const IconFontSource& source : font.src) {
            auto path = resolve(source.path);
            if (!path) {
                error = std::move(path.error());
                continue;
            }
            std::error_code ec;
            auto size = fs::file_size(*path, ec);
            if (ec) {
                error = base::Error(ec.message());
                continue;
            }
            if (size > max_font_bytes) {
                error = base::Error("Icon font exceeds 32 MiB");
                continue;
            }
            auto bytes = base::read_file(*path);
            if (!bytes) {
                error = std::move(bytes.error());
                continue;
            }
            std::string folder_pattern = pattern;
            if (!::mkdtemp(folder_pattern.data())) {
                error = base::Error("Invalid icon font " + path->string() + ": IoError (" + std::strerror(errno) + ")");
                continue;
            }
            fs::path folder = folder_pattern;
            auto reason = sanitize(*path, folder / "font.otf");
            std::optional<std::string> clean;
            if (!reason) {
                auto out = base::read_file(folder / "font.otf");
                if (out)
                    clean = std::move(*out);
                else
                    reason = "IoError (" + out.error().messages().back() + ")";
            }
            fs::remove_all(folder, ec);
            if (reason) {
                error = base::Error("Invalid icon font " + path->string() + ": " + *reason);
                continue;
            }
            data = std::move(clean);
            break;
        }
        if (!data) {
            m_latest_error = error ? std::move(*error) : base::Error("No sources for font " + font.id);
            continue;
        }
        auto face = std::make_unique<Face>();
        face->bytes = std::move(*data);
        face->scale = font_size_scale(font.size).value_or(m_default_scale);
        loaded.emplace_back(font.id, std::move(face));
    }
    if (loaded.empty())
        return {};
    if (!m_library) {
        FT_Library library = nullptr;
        if (FT_Init_FreeType(&library) != 0)
            return base::fail("Reading icon glyph outlines");
        m_library = library;
    }
    for (auto& [id, face] : loaded) {
        FT_Error e = FT_New_Memory_Face(static_cast<FT_Library>(m_library),
                                        reinterpret_cast<const FT_Byte*>(face->bytes.data()),
                                        static_cast<FT_Long>(face->bytes.size()), 0, &face->face);
        if (e != 0) {
            face->face = nullptr;
            return base::fail(base::Error(FT_Error_String(e) ? FT_Error_String(e) : "the font cannot be read")
                                  .context("Reading icon glyph outlines"));
        }
        m_faces[id] = std::move(face);
    }
    return {};
}

std::shared_ptr<const std::string> IconFonts::glyph(const IconDefinition& definition)
{
    std::optional<std::string> id = definition.font_id ? definition.font_id : m_first_id;
    if (!id || !definition.font_character)
        return nullptr;
    auto cp = font_code_point(*definition.font_character);
    if (!cp)
        return nullptr;
    auto found = m_faces.find(*id);
    if (found == m_faces.end())
        return nullptr;
    const Face& face = *found->second;
    float scale = font_size_scale(definition.font_size).value_or(face.scale);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &scale, sizeof bits);
    auto key = std::make_tuple(*id, *cp, bits);
    if (auto hit = m_cache.find(key); hit != m_cache.end())
        return hit->second;
    FT_UInt index = FT_Get_Char_Index(face.face, *cp);
    if (index == 0 || FT_Load_Glyph(face.face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
        return nullptr;
    FT_GlyphSlot slot = face.face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_contours <= 0)
        return nullptr;
    Walk walk;
    FT_Outline_Funcs funcs {};
    funcs.move_to = on_move;
    funcs.line_to = on_line;
    funcs.conic_to = on_conic;
    funcs.cubic_to = on_cubic;
    if (FT_Outline_Decompose(&slot->outline, &funcs, &walk) != 0)
        return nullptr;
    walk.end_contour();
    if (walk.builder.data().empty())
        return nullptr;
    float s = scale * 100.0f / static_cast<float>(face.face->units_per_EM);
    float advance = static_cast<float>(slot->metrics.horiAdvance);
    float tx = (100.0f - advance * s) * 0.5f;
    float ascender = face.face->ascender;
    float descender = face.face->descender;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face.face, FT_SFNT_OS2));
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face.face, FT_SFNT_HHEA));
    if (os2 && os2->version != 0xFFFF && os2->version >= 4 && (os2->fsSelection & 0x80)) {
        ascender = os2->sTypoAscender;
        descender = os2->sTypoDescender;
    } else if (hhea) {
        ascender = hhea->Ascender;
        descender = hhea->Descender;
        if (os2 && os2->version != 0xFFFF) {
            if (ascender == 0)
                ascender = os2->sTypoAscender != 0 ? os2->sTypoAscender : static_cast<float>(os2->usWinAscent);
            if (descender == 0)
                descender = os2->sTypoDescender != 0 ? os2->sTypoDescender : -static_cast<float>(os2->usWinDescent);
        }
    }
    float ty = s * (ascender + descender) * 0.5f + 50.0f;
    auto markup = std::make_shared<const std::string>("<path transform='translate(" + svg_number(tx) + " "
                                                      + svg_number(ty) + ") scale(" + svg_number(s) + " -"
                                                      + svg_number(s) + ")' d='" + walk.builder.data() + "'/>");
    m_cache.emplace(std::move(key), markup);
    return markup;
}

std::string glyph_svg_document(std::string_view markup, std::uint32_t rgba)
{
    char fill[16];
    std::snprintf(fill, sizeof fill, "#%08x", rgba);
    return std::string("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 100' width='100' height='100' fill='")
        + fill + "'>" + std::string(markup) + "</svg>";
}

} // namespace app::themes
