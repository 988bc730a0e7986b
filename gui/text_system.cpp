#include "gui/text_system.hpp"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <sys/mman.h>

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <hb-ot.h>
#include <hb.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "base/fs.hpp"
#include "base/io.hpp"

namespace gui {

namespace {

// Pango's font maps first wait for fontconfig's default configuration, which a thread of
// Pango's own loads (FcInit) when the first map is made. The first system text system of the
// process takes that configuration instead of reading the same files into a copy of its own
// first, so the start reads them once; later ones read their own, which keeps the fonts one
// of them registers out of the others.
FcConfig* system_config()
{
    static std::atomic<bool> default_taken { false };
    if (!default_taken.exchange(true) && FcInit())
        return FcConfigReference(nullptr);
    return FcInitLoadConfigAndFonts();
}

// The files of the pinned set: the fonts-dejavu-core package.
constexpr const char* pinned_dir = "/usr/share/fonts/truetype/dejavu";
constexpr const char* pinned_files[] = {
    "DejaVuSans.ttf",
    "DejaVuSans-Bold.ttf",
    "DejaVuSansMono.ttf",
    "DejaVuSansMono-Bold.ttf",
    "DejaVuSerif.ttf",
    "DejaVuSerif-Bold.ttf",
};

std::string ascii_lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

PangoStyle pango_style(FontStyle s)
{
    switch (s) {
    case FontStyle::Italic:
        return PANGO_STYLE_ITALIC;
    case FontStyle::Oblique:
        return PANGO_STYLE_OBLIQUE;
    case FontStyle::Normal:
        break;
    }
    return PANGO_STYLE_NORMAL;
}

std::string joined_features(const std::vector<std::string>& features)
{
    std::string out;
    for (const auto& f : features) {
        if (!out.empty())
            out += ", ";
        out += f;
    }
    return out;
}

// Pango replaces invalid UTF-8, which would move byte offsets; replace each bad byte by one "?".
std::string valid_utf8(std::string_view text)
{
    std::string out(text);
    const char* end = nullptr;
    size_t from = 0;
    while (!g_utf8_validate(out.data() + from, static_cast<gssize>(out.size() - from), &end)) {
        size_t at = static_cast<size_t>(end - out.data());
        out[at] = '?';
        from = at + 1;
    }
    return out;
}

// Whether a layout would shape this line as its items one after the other: no controls (tabs
// and line breaks are laid out apart), no line or paragraph separator, and no mark a line can
// end in that makes the layout add a hyphen (soft hyphen, hyphenation point). The text is
// valid UTF-8, so the bytes of those characters cannot stand for anything else.
enum class LineText { Other, Plain, PlainAscii };

LineText line_text_kind(std::string_view text)
{
    if (text.empty())
        return LineText::Other;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    bool ascii = true;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = p[i];
        if (c < 0x20 || c == 0x7f)
            return LineText::Other;
        if (c < 0x80)
            continue;
        ascii = false;
        if (c == 0xc2 && i + 1 < n && (p[i + 1] <= 0x9f || p[i + 1] == 0xad)) // C1 controls, U+00AD
            return LineText::Other;
        if (c == 0xe2 && i + 2 < n && p[i + 1] == 0x80 && p[i + 2] >= 0xa7 && p[i + 2] <= 0xa9) // U+2027..2029
            return LineText::Other;
    }
    return ascii ? LineText::PlainAscii : LineText::Plain;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_generic_family(std::string_view name)
{
    static constexpr std::string_view generic[] = { "sans", "sans-serif", "serif", "monospace", "mono", "cursive",
        "fantasy", "system-ui", "emoji", "math", "fangsong" };
    std::string lower = ascii_lower(name);
    return std::find(std::begin(generic), std::end(generic), lower) != std::end(generic);
}

// This frame's entry for `key`, carried over from the last frame's cache when only that has it.
template <typename V>
const V* find_cached(std::unordered_map<std::string, V>& current, std::unordered_map<std::string, V>& previous,
    const std::string& key)
{
    if (auto it = current.find(key); it != current.end())
        return &it->second;
    if (auto it = previous.find(key); it != previous.end())
        return &current.emplace(key, it->second).first->second;
    return nullptr;
}

struct FontEntry {
    PangoFont* font { nullptr };
    cairo_scaled_font_t* scaled { nullptr };
    FontDescriptor descriptor;
    FontMetrics metrics;
    mutable std::unordered_map<char32_t, std::optional<float>> advances; // font units
};

// Locks the FreeType face of a cairo font for the scope.
class FaceLock {
public:
    explicit FaceLock(cairo_scaled_font_t* f)
        : m_font(f)
        , m_face(cairo_ft_scaled_font_lock_face(f))
    {
    }
    ~FaceLock()
    {
        if (m_face)
            cairo_ft_scaled_font_unlock_face(m_font);
    }
    FaceLock(const FaceLock&) = delete;
    FaceLock& operator=(const FaceLock&) = delete;
    FT_Face face() const { return m_face; }

private:
    cairo_scaled_font_t* m_font;
    FT_Face m_face;
};

// Fontconfig and FreeType take a font by the name of a file, and open it again whenever they
// load a face. A file in a temporary folder outlived every process that was killed before it
// could remove it, and thousands of such folders slowed whoever listed the folder (a file
// dialog completing a typed path). So the bytes go to a sealed memory file that goes with the
// process however it ends, named by its descriptor: one for each distinct font, kept for the
// process's life, since a retired font map may still open it. Bytes that are no font are refused.
base::Result<std::string> font_file_for(std::span<const std::byte> bytes)
{
    static std::mutex lock;
    static std::map<std::string, std::string, std::less<>> files; // the font's bytes -> its file
    std::lock_guard guard(lock);
    std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (auto known = files.find(data); known != files.end())
        return known->second;
    base::Fd fd(::memfd_create("ostrel-font", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!fd)
        return base::fail(base::Error(base::OsError { errno }).context("could not make a file for a font"));
    if (auto written = base::write_all(fd.get(), data); !written)
        return base::fail(base::Error(written.error()).context("could not write a font for fontconfig"));
    (void)::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    std::string path = fmt::format("/proc/self/fd/{}", fd.get());
    FcFontSet* found = FcFontSetCreate();
    int faces = 0;
    unsigned count = FcFreeTypeQueryAll(reinterpret_cast<const FcChar8*>(path.c_str()), -1, nullptr, &faces, found);
    FcFontSetDestroy(found);
    if (count == 0)
        return base::fail("the data is not a font that FreeType can read");
    (void)fd.release();
    files.emplace(std::string(data), path);
    return path;
}

} // namespace

struct TextSystem::Impl {
    FontSet set;
    FcConfig* config { nullptr };
    PangoFontMap* map { nullptr };
    PangoContext* context { nullptr };
    std::string ui_family;
    std::string mono_family;
    std::map<std::string, std::string> families; // lower-case name -> name

    std::vector<FontEntry> fonts;
    std::unordered_map<std::string, uint32_t> by_key;
    std::unordered_map<PangoFont*, uint32_t> by_pointer;

    // What each window's frames shaped, kept for the frame after: windows share the text system,
    // so one window's frame must not evict what another one still shows.
    struct ShapeCache {
        std::unordered_map<std::string, std::shared_ptr<const ShapedLine>> current;
        std::unordered_map<std::string, std::shared_ptr<const ShapedLine>> previous;
        std::unordered_map<std::string, WrappedLayout> wrapped;
        std::unordered_map<std::string, WrappedLayout> previous_wrapped;
    };
    std::unordered_map<std::uint64_t, ShapeCache> caches;
    std::uint64_t owner { 0 };
    std::size_t layouts_made { 0 };

    ShapeCache& cache() { return caches[owner]; }
    // Another window's shape of the same text, so that a second window need not shape it again.
    template <typename V>
    const V* borrow(std::unordered_map<std::string, V> ShapeCache::*current,
        std::unordered_map<std::string, V> ShapeCache::*previous, const std::string& key)
    {
        for (auto& [id, other] : caches) {
            if (id == owner)
                continue;
            if (auto it = (other.*current).find(key); it != (other.*current).end())
                return &((cache().*current).emplace(key, it->second).first->second);
            if (auto it = (other.*previous).find(key); it != (other.*previous).end())
                return &((cache().*current).emplace(key, it->second).first->second);
        }
        return nullptr;
    }

    static std::string shape_key(std::string_view text, Pixels font_size, std::span<const TextRun> runs)
    {
        std::string key;
        append_shape_key(key, text, font_size, runs);
        return key;
    }

    // Sized first and written in place: keys are made for every lookup, most of which hit.
    static void append_shape_key(std::string& key, std::string_view text, Pixels font_size, std::span<const TextRun> runs)
    {
        size_t size = text.size() + 1 + sizeof(float);
        for (const auto& r : runs) {
            size += sizeof(r.len.value) + r.font.family.size() + 1 + sizeof(float) + 1;
            for (const auto& f : r.font.features)
                size += f.size() + 1;
            for (const auto& f : r.font.fallbacks)
                size += f.size() + 1;
        }
        size_t at = key.size();
        key.resize(at + size);
        char* out = key.data() + at;
        auto put = [&](const void* bytes, size_t n) {
            std::memcpy(out, bytes, n);
            out += n;
        };
        put(text.data(), text.size());
        *out++ = '\0';
        put(&font_size.value, sizeof(float));
        for (const auto& r : runs) {
            put(&r.len.value, sizeof(r.len.value));
            put(r.font.family.data(), r.font.family.size());
            *out++ = '\0';
            put(&r.font.weight.value, sizeof(float));
            *out++ = static_cast<char>(r.font.style);
            for (const auto& f : r.font.features) {
                put(f.data(), f.size());
                *out++ = '\1';
            }
            for (const auto& f : r.font.fallbacks) {
                put(f.data(), f.size());
                *out++ = '\2';
            }
        }
    }

    // The key of the line being looked up: most lookups find their line, and then no key of
    // their own is made.
    std::string lookup_key;

    static std::string wrap_key(std::string_view text, Pixels font_size, std::span<const TextRun> runs,
        std::optional<Pixels> wrap_width, Pixels line_height)
    {
        std::string key = shape_key(text, font_size, runs);
        float w = wrap_width ? wrap_width->value : -1;
        key.append(reinterpret_cast<const char*>(&w), sizeof(float));
        key.append(reinterpret_cast<const char*>(&line_height.value), sizeof(float));
        return key;
    }

    ~Impl()
    {
        clear_ascii_templates();
        if (buffer)
            hb_buffer_destroy(buffer);
        for (auto& [font, id] : by_pointer)
            g_object_unref(font);
        for (auto& f : fonts)
            cairo_scaled_font_destroy(f.scaled);
        if (context)
            g_object_unref(context);
        // Pango matches fonts on threads of its own, which may still hold patterns of this map
        // when we are done with it; shutting the map down frees the table they release into (a
        // crash seen at exit). The map and its configuration are retired, never freed.
        if (map || config) {
            static std::mutex retired_lock;
            static std::vector<std::pair<PangoFontMap*, FcConfig*>> retired;
            std::lock_guard guard(retired_lock);
            retired.emplace_back(map, config);
        }
    }

    void reload_families()
    {
        families.clear();
        PangoFontFamily** list = nullptr;
        int n = 0;
        pango_font_map_list_families(map, &list, &n);
        for (int i = 0; i < n; ++i) {
            // Pango lists the generic names ("Sans", "Monospace") as families too.
            std::string name = pango_font_family_get_name(list[i]);
            if (is_generic_family(name))
                continue;
            families.emplace(ascii_lower(name), name);
        }
        g_free(list);
    }

    std::string match_family(const char* generic)
    {
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(generic));
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result;
        FcPattern* match = FcFontMatch(config, pattern, &result);
        std::string name;
        FcChar8* family = nullptr;
        if (match && FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch)
            name = reinterpret_cast<const char*>(family);
        if (match)
            FcPatternDestroy(match);
        FcPatternDestroy(pattern);
        return name;
    }

    std::string resolve_family(std::string_view family) const
    {
        std::string lower = ascii_lower(family);
        if (lower == ".systemuifont" || lower == ".applesystemuifont" || lower == "system-ui" || lower == "sans-serif"
            || lower == "sans")
            return ui_family;
        if (lower == "menlo" || lower == "monospace" || lower == "mono")
            return mono_family;
        if (auto it = families.find(lower); it != families.end())
            return it->second;
        return ui_family;
    }

    PangoFontDescription* description(const FontDescriptor& d, float size) const
    {
        PangoFontDescription* desc = pango_font_description_new();
        std::string family = resolve_family(d.family);
        for (const auto& f : d.fallbacks)
            family += "," + resolve_family(f);
        pango_font_description_set_family(desc, family.c_str());
        // A weight of 0 is a text style's when it names none: the normal weight, not the lightest
        // (which takes an extra-light face where the family has one).
        float weight = d.weight.value > 0 ? std::clamp(d.weight.value, 100.0f, 1000.0f) : 400.0f;
        pango_font_description_set_weight(desc, static_cast<PangoWeight>(weight));
        pango_font_description_set_style(desc, pango_style(d.style));
        pango_font_description_set_absolute_size(desc, static_cast<double>(size) * PANGO_SCALE);
        return desc;
    }

    uint32_t intern(PangoFont* font)
    {
        if (auto it = by_pointer.find(font); it != by_pointer.end())
            return it->second;
        PangoFontDescription* d = pango_font_describe(font);
        pango_font_description_unset_fields(d, PANGO_FONT_MASK_SIZE);
        char* text = pango_font_description_to_string(d);
        std::string key = text;
        g_free(text);
        uint32_t id;
        if (auto it = by_key.find(key); it != by_key.end()) {
            id = it->second;
        } else {
            FontEntry e;
            e.font = font;
            e.scaled = cairo_scaled_font_reference(pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font)));
            e.descriptor.family = pango_font_description_get_family(d) ? pango_font_description_get_family(d) : "";
            e.descriptor.weight = FontWeight { static_cast<float>(pango_font_description_get_weight(d)) };
            PangoStyle st = pango_font_description_get_style(d);
            e.descriptor.style = st == PANGO_STYLE_ITALIC ? FontStyle::Italic
                : st == PANGO_STYLE_OBLIQUE              ? FontStyle::Oblique
                                                         : FontStyle::Normal;
            FaceLock lock(e.scaled);
            if (FT_Face f = lock.face()) {
                e.metrics.units_per_em = f->units_per_EM ? f->units_per_EM : 1000;
                e.metrics.ascent = f->ascender;
                e.metrics.descent = -f->descender;
                e.metrics.line_gap = static_cast<float>(f->height - f->ascender + f->descender);
                e.metrics.underline_position = -f->underline_position;
                e.metrics.underline_thickness = f->underline_thickness;
                if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2)); os2 && os2->version >= 2) {
                    e.metrics.cap_height = os2->sCapHeight;
                    e.metrics.x_height = os2->sxHeight;
                }
                // Fonts whose tables leave them out (DejaVu's among them): the heights of "H"
                // and "x" themselves, so that what is drawn from them (inline-code chips,
                // strike lines) does not shrink to nothing.
                auto glyph_top = [&](FT_ULong c) -> float {
                    if (FT_Get_Char_Index(f, c) == 0 || FT_Load_Char(f, c, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0)
                        return 0;
                    return static_cast<float>(f->glyph->metrics.horiBearingY);
                };
                if (e.metrics.cap_height <= 0)
                    e.metrics.cap_height = glyph_top('H');
                if (e.metrics.x_height <= 0)
                    e.metrics.x_height = glyph_top('x');
            }
            fonts.push_back(std::move(e));
            id = static_cast<uint32_t>(fonts.size() - 1);
            by_key.emplace(key, id);
        }
        pango_font_description_free(d);
        g_object_ref(font);
        by_pointer.emplace(font, id);
        return id;
    }

    static void check_runs(std::string_view text, std::span<const TextRun> runs)
    {
        text::ByteCount total;
        for (const auto& r : runs)
            total += r.len;
        if (total != text::bytes(text.size()))
            base::fatal("text length must equal its runs' length",
                fmt::format("text has {} bytes, runs {}", text.size(), total.value));
    }

    PangoLayout* make_layout(std::string_view text, float size, std::span<const TextRun> runs)
    {
        check_runs(text, runs);
        PangoLayout* layout = pango_layout_new(context);
        std::string valid = valid_utf8(text);
        pango_layout_set_text(layout, valid.data(), static_cast<int>(valid.size()));
        PangoFontDescription* first = description(runs.empty() ? FontDescriptor {} : runs[0].font, size);
        pango_layout_set_font_description(layout, first);
        pango_font_description_free(first);
        PangoAttrList* attrs = run_attributes(size, runs);
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
        return layout;
    }

    // Appends one run's glyphs, placed from `x` on, and moves `x` past them.
    void append_run(ShapedLine& out, const PangoItem* item, const PangoGlyphString* gs, float& x)
    {
        ShapedRun shaped;
        shaped.font_id = FontId { intern(item->analysis.font) };
        shaped.glyphs.reserve(static_cast<size_t>(gs->num_glyphs));
        for (int i = 0; i < gs->num_glyphs; ++i) {
            const PangoGlyphInfo& info = gs->glyphs[i];
            ShapedGlyph g;
            g.id = info.glyph;
            g.position = { px(x + static_cast<float>(info.geometry.x_offset) / PANGO_SCALE),
                px(static_cast<float>(info.geometry.y_offset) / PANGO_SCALE) };
            g.index = text::bytes(static_cast<std::uint64_t>(item->offset + gs->log_clusters[i]));
            shaped.glyphs.push_back(g);
            x += static_cast<float>(info.geometry.width) / PANGO_SCALE;
        }
        out.runs.push_back(std::move(shaped));
    }

    static void set_extents(ShapedLine& out, const PangoRectangle& logical)
    {
        out.width = px(static_cast<float>(logical.width) / PANGO_SCALE);
        out.ascent = px(static_cast<float>(-logical.y) / PANGO_SCALE);
        out.descent = px(static_cast<float>(logical.height + logical.y) / PANGO_SCALE);
    }

    std::shared_ptr<ShapedLine> to_shaped(PangoLayoutLine* line, float size, text::ByteCount end)
    {
        auto out = std::make_shared<ShapedLine>();
        PangoRectangle logical;
        pango_layout_line_get_extents(line, nullptr, &logical);
        out->font_size = px(size);
        set_extents(*out, logical);
        out->len = end;
        float x = 0;
        for (GSList* l = line->runs; l; l = l->next) {
            auto* run = static_cast<PangoGlyphItem*>(l->data);
            append_run(*out, run->item, run->glyphs, x);
        }
        return out;
    }

    // The attributes a layout of these runs would get: each run's font and features.
    PangoAttrList* run_attributes(float size, std::span<const TextRun> runs) const
    {
        PangoAttrList* attrs = pango_attr_list_new();
        text::ByteCount at;
        for (const auto& r : runs) {
            PangoFontDescription* desc = description(r.font, size);
            PangoAttribute* a = pango_attr_font_desc_new(desc);
            pango_font_description_free(desc);
            a->start_index = static_cast<guint>(at.value);
            a->end_index = static_cast<guint>((at + r.len).value);
            pango_attr_list_insert(attrs, a);
            if (!r.font.features.empty()) {
                PangoAttribute* f = pango_attr_font_features_new(joined_features(r.font.features).c_str());
                f->start_index = static_cast<guint>(at.value);
                f->end_index = static_cast<guint>((at + r.len).value);
                pango_attr_list_insert(attrs, f);
            }
            at += r.len;
        }
        return attrs;
    }

    // Each run of a line stands on the baseline of the first run's script in its own font, as a
    // layout places it; the offsets (Pango units, up) move the runs' extents.
    static std::vector<int> baseline_offsets(GList* items)
    {
        std::vector<int> out;
        hb_ot_layout_baseline_tag_t tag {};
        bool have_tag = false;
        hb_position_t baseline = 0;
        for (GList* l = items; l; l = l->next) {
            auto* item = static_cast<PangoItem*>(l->data);
            if (!item->analysis.font) {
                out.push_back(0);
                continue;
            }
            hb_font_t* font = pango_font_get_hb_font(item->analysis.font);
            auto script = static_cast<hb_script_t>(
                g_unicode_script_to_iso15924(static_cast<GUnicodeScript>(item->analysis.script)));
            hb_language_t language = hb_language_from_string(pango_language_to_string(item->analysis.language), -1);
            hb_tag_t script_tags[HB_OT_MAX_TAGS_PER_SCRIPT];
            hb_tag_t language_tags[HB_OT_MAX_TAGS_PER_LANGUAGE];
            unsigned script_count = HB_OT_MAX_TAGS_PER_SCRIPT;
            unsigned language_count = HB_OT_MAX_TAGS_PER_LANGUAGE;
            hb_ot_tags_from_script_and_language(
                script, language, &script_count, script_tags, &language_count, language_tags);
            bool first = !have_tag;
            if (first) {
                tag = hb_ot_layout_get_horizontal_baseline_tag_for_script(script);
                have_tag = true;
            }
            hb_position_t run_baseline = 0;
            hb_ot_layout_get_baseline_with_fallback(font, tag, HB_DIRECTION_LTR,
                script_count ? script_tags[script_count - 1] : HB_OT_TAG_DEFAULT_SCRIPT,
                language_count ? language_tags[language_count - 1] : HB_TAG_NONE, &run_baseline);
            if (first)
                baseline = run_baseline;
            out.push_back(static_cast<int>(baseline - run_baseline));
        }
        return out;
    }

    // The item the itemiser makes of a run of printable ASCII in one font, by the run's font,
    // size and the text's script (Latin when it has a letter, else common): the itemiser picks
    // each character's font alone, from the run's fonts and the script's language, and every
    // such character takes the same one (checked once by itemising them all), so runs of such
    // text get this item without being itemised. Null where that check found more than one font.
    struct AsciiTemplate {
        PangoItem* item { nullptr };
        bool font_maps_all { false }; // the face itself has a glyph for every character
    };
    std::unordered_map<std::string, AsciiTemplate> ascii_templates;
    std::string template_key;

    void clear_ascii_templates()
    {
        for (auto& [key, t] : ascii_templates)
            if (t.item)
                pango_item_free(t.item);
        ascii_templates.clear();
    }

    const AsciiTemplate& ascii_template(const FontDescriptor& font, float size, bool latin)
    {
        std::string& key = template_key;
        key.clear();
        key.append(font.family).push_back('\0');
        for (const auto& f : font.fallbacks)
            key.append(f).push_back('\0');
        key.append(reinterpret_cast<const char*>(&font.weight.value), sizeof(float));
        key.push_back(static_cast<char>(font.style));
        key.append(reinterpret_cast<const char*>(&size), sizeof(float));
        key.push_back(latin ? 'L' : 'C');
        if (auto it = ascii_templates.find(key); it != ascii_templates.end())
            return it->second;
        std::string all;
        for (char c = 0x20; c < 0x7f; ++c)
            if (latin || !is_ascii_letter(c))
                all.push_back(c);
        TextRun run { text::bytes(all.size()), font };
        run.font.features.clear();
        PangoAttrList* attrs = run_attributes(size, std::span(&run, 1));
        GList* items = pango_itemize_with_base_dir(
            context, PANGO_DIRECTION_LTR, all.data(), 0, static_cast<int>(all.size()), attrs, nullptr);
        pango_attr_list_unref(attrs);
        AsciiTemplate made;
        if (items && !items->next) {
            auto* only = static_cast<PangoItem*>(items->data);
            if (only->analysis.font && only->analysis.level == 0 && !only->analysis.extra_attrs
                && only->analysis.gravity == PANGO_GRAVITY_SOUTH) {
                made.item = pango_item_copy(only);
                hb_font_t* face = pango_font_get_hb_font(only->analysis.font);
                made.font_maps_all = std::all_of(all.begin(), all.end(), [&](char c) {
                    hb_codepoint_t glyph = 0;
                    return hb_font_get_nominal_glyph(face, static_cast<hb_codepoint_t>(c), &glyph) != 0;
                });
            }
        }
        g_list_free_full(items, reinterpret_cast<GDestroyNotify>(pango_item_free));
        if (ascii_templates.size() >= 256)
            clear_ascii_templates();
        return ascii_templates.emplace(key, made).first->second;
    }

    // Shapes an item the way Pango's shaper does when the face has a glyph for each of its
    // characters and no features are asked: Pango's font callbacks then answer as the face's
    // own, so the face shapes it straight (and no glyph's colour is looked up: lines do not use
    // it). The buffer is set up as Pango sets up its own, with the line around the item as
    // context.
    hb_buffer_t* buffer { nullptr };

    bool shape_plain(const PangoItem* item, const std::string& text, PangoGlyphString* glyphs)
    {
        if (!buffer)
            buffer = hb_buffer_create();
        hb_buffer_reset(buffer);
        hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
        hb_buffer_set_script(buffer,
            static_cast<hb_script_t>(g_unicode_script_to_iso15924(static_cast<GUnicodeScript>(item->analysis.script))));
        hb_buffer_set_language(buffer, hb_language_from_string(pango_language_to_string(item->analysis.language), -1));
        hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
        hb_buffer_set_flags(buffer, static_cast<hb_buffer_flags_t>(HB_BUFFER_FLAG_BOT | HB_BUFFER_FLAG_EOT));
        hb_buffer_set_invisible_glyph(buffer, PANGO_GLYPH_EMPTY);
        auto end = item->offset + item->length;
        hb_buffer_add_utf8(buffer, text.data(), item->offset, static_cast<unsigned>(item->offset), 0);
        hb_buffer_add_utf8(buffer, text.data(), end, static_cast<unsigned>(item->offset), item->length);
        hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), static_cast<unsigned>(end), 0);
        hb_feature_t features[32];
        unsigned feature_count = 0;
        pango_font_get_features(item->analysis.font, features, std::size(features), &feature_count);
        hb_shape(pango_font_get_hb_font(item->analysis.font), buffer, features, feature_count);
        unsigned count = hb_buffer_get_length(buffer);
        if (count == 0)
            return false;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, nullptr);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, nullptr);
        pango_glyph_string_set_size(glyphs, static_cast<int>(count));
        int last_cluster = -1;
        for (unsigned i = 0; i < count; ++i) {
            PangoGlyphInfo& g = glyphs->glyphs[i];
            g.glyph = info[i].codepoint;
            int cluster = static_cast<int>(info[i].cluster) - item->offset;
            glyphs->log_clusters[i] = cluster;
            g.attr.is_cluster_start = cluster != last_cluster;
            g.attr.is_color = 0;
            last_cluster = cluster;
            g.geometry.width = pos[i].x_advance;
            g.geometry.x_offset = pos[i].x_offset;
            g.geometry.y_offset = -pos[i].y_offset;
            if (g.geometry.width < 0) {
                g.geometry.width = -g.geometry.width;
                g.geometry.x_offset += g.geometry.width;
            }
        }
        return true;
    }

    // The items of a printable-ASCII line from the kept templates; null where one does not
    // serve (a run of spaces alone takes the font of a space, not of its neighbours).
    GList* ascii_items(const std::string& text, float size, std::span<const TextRun> runs, std::vector<bool>& plain)
    {
        plain.clear();
        bool latin = std::any_of(text.begin(), text.end(), is_ascii_letter);
        GList* items = nullptr;
        size_t at = 0;
        for (const auto& r : runs) {
            size_t len = r.len.value;
            if (len == 0)
                continue;
            std::string_view part(text.data() + at, len);
            const AsciiTemplate* pattern
                = part.find_first_not_of(' ') == std::string_view::npos ? nullptr : &ascii_template(r.font, size, latin);
            if (!pattern || !pattern->item) {
                g_list_free_full(items, reinterpret_cast<GDestroyNotify>(pango_item_free));
                return nullptr;
            }
            plain.push_back(pattern->font_maps_all && r.font.features.empty());
            PangoItem* item = pango_item_copy(pattern->item);
            item->offset = static_cast<int>(at);
            item->length = static_cast<int>(len);
            item->num_chars = static_cast<int>(len);
            if (!r.font.features.empty()) {
                PangoAttribute* f = pango_attr_font_features_new(joined_features(r.font.features).c_str());
                f->start_index = static_cast<guint>(at);
                f->end_index = static_cast<guint>(at + len);
                item->analysis.extra_attrs = g_slist_prepend(item->analysis.extra_attrs, f);
            }
            items = g_list_prepend(items, item);
            at += len;
        }
        return g_list_reverse(items);
    }

    // The logical extents of a shaped item: a font of ours gives each glyph the face's box (an
    // empty glyph's too) as wide as its advance, so the string's is the face's box as wide as
    // the advances, found without loading one glyph of the face. A missing-glyph box has
    // extents of its own. False when the width passes what Pango units hold.
    static bool plain_extents(PangoFont* font, const PangoGlyphString* glyphs, PangoRectangle& out)
    {
        if (glyphs->num_glyphs == 0) {
            pango_glyph_string_extents(const_cast<PangoGlyphString*>(glyphs), font, nullptr, &out);
            return true;
        }
        std::int64_t width = 0;
        for (int i = 0; i < glyphs->num_glyphs; ++i) {
            if (glyphs->glyphs[i].glyph & PANGO_GLYPH_UNKNOWN_FLAG) {
                pango_glyph_string_extents(const_cast<PangoGlyphString*>(glyphs), font, nullptr, &out);
                return true;
            }
            width += glyphs->glyphs[i].geometry.width;
        }
        if (width > std::numeric_limits<int>::max())
            return false;
        pango_font_get_glyph_extents(font, PANGO_GLYPH_EMPTY, nullptr, &out);
        out.x = 0;
        out.width = static_cast<int>(width);
        return true;
    }

    std::vector<bool> plain_item_flags; // which items of the line being shaped `shape_plain` serves

    // A one-line text shaped as its items, without a layout: what the layout would give for
    // text it lays out as items one after the other, left to right (no controls, nothing
    // reordered). None where that does not hold, for the layout to shape.
    std::shared_ptr<ShapedLine> shape_direct(const std::string& text, float size, std::span<const TextRun> runs)
    {
        LineText kind = line_text_kind(text);
        if (kind == LineText::Other)
            return nullptr;
        auto length = static_cast<int>(text.size());
        // The direction a layout takes for the paragraph (its first strong character's), found the
        // way the layout finds it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        PangoDirection dir = pango_find_base_dir(text.data(), length);
#pragma GCC diagnostic pop
        if (dir == PANGO_DIRECTION_RTL)
            return nullptr;
        if (dir == PANGO_DIRECTION_NEUTRAL)
            dir = pango_context_get_base_dir(context);
        std::vector<bool>& plain_items = plain_item_flags;
        plain_items.clear();
        GList* items = kind == LineText::PlainAscii ? ascii_items(text, size, runs, plain_items) : nullptr;
        if (!items) {
            plain_items.clear();
            PangoAttrList* attrs = run_attributes(size, runs);
            items = pango_itemize_with_base_dir(context, dir, text.data(), 0, length, attrs, nullptr);
            pango_attr_list_unref(attrs);
        }
        bool plain = items != nullptr;
        for (GList* l = items; l && plain; l = l->next) {
            const auto* item = static_cast<const PangoItem*>(l->data);
            plain = item->analysis.level % 2 == 0 && !(item->analysis.flags & PANGO_ANALYSIS_FLAG_CENTERED_BASELINE)
                && item->analysis.gravity == PANGO_GRAVITY_SOUTH;
        }
        if (!plain) {
            g_list_free_full(items, reinterpret_cast<GDestroyNotify>(pango_item_free));
            return nullptr;
        }
        auto flags = pango_context_get_round_glyph_positions(context) ? PANGO_SHAPE_ROUND_POSITIONS : PANGO_SHAPE_NONE;
        std::vector<int> offsets;
        if (items->next)
            offsets = baseline_offsets(items);
        auto out = std::make_shared<ShapedLine>();
        out->font_size = px(size);
        out->len = text::bytes(text.size());
        // The line's logical box joins its runs' boxes, side by side, from an empty box at the
        // origin. Counted wide: a line wider than Pango units hold (megabytes of text) is left to the
        // layout, whatever it makes of it.
        std::int64_t line_x = 0, line_y = 0, line_width = 0, line_height = 0, x_pos = 0;
        float x = 0;
        bool fits = true;
        PangoGlyphString* glyphs = pango_glyph_string_new();
        size_t i = 0;
        for (GList* l = items; l && fits; l = l->next, ++i) {
            auto* item = static_cast<PangoItem*>(l->data);
            bool own = flags == PANGO_SHAPE_NONE && i < plain_items.size() && plain_items[i]
                && shape_plain(item, text, glyphs);
            if (!own)
                pango_shape_item(item, text.data(), length, nullptr, glyphs, flags);
            PangoRectangle run;
            fits = plain_extents(item->analysis.font, glyphs, run);
            if (!fits)
                break;
            std::int64_t run_y = run.y - (offsets.empty() ? 0 : offsets[i]);
            std::int64_t left = std::min(line_x, x_pos + run.x);
            line_width = std::max(line_x + line_width, x_pos + run.x + run.width) - left;
            line_x = left;
            std::int64_t top = std::min(line_y, run_y);
            line_height = std::max(line_y + line_height, run_y + run.height) - top;
            line_y = top;
            x_pos += run.width;
            append_run(*out, item, glyphs, x);
        }
        pango_glyph_string_free(glyphs);
        g_list_free_full(items, reinterpret_cast<GDestroyNotify>(pango_item_free));
        auto in_range = [](std::int64_t v) {
            return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
        };
        if (!fits || !in_range(line_x) || !in_range(line_y) || !in_range(line_width) || !in_range(line_height)
            || !in_range(line_x + line_width) || !in_range(line_y + line_height))
            return nullptr;
        PangoRectangle line { static_cast<int>(line_x), static_cast<int>(line_y), static_cast<int>(line_width),
            static_cast<int>(line_height) };
        set_extents(*out, line);
        return out;
    }

    std::shared_ptr<ShapedLine> shape_with_layout(std::string_view text, float size, std::span<const TextRun> runs)
    {
        PangoLayout* layout = make_layout(text, size, runs);
        pango_layout_set_single_paragraph_mode(layout, TRUE);
        auto line = to_shaped(pango_layout_get_line_readonly(layout, 0), size, text::bytes(text.size()));
        g_object_unref(layout);
        return line;
    }
};

Pixels ShapedLine::x_for_index(text::ByteCount index) const
{
    for (const auto& run : runs)
        for (const auto& g : run.glyphs)
            if (g.index >= index)
                return g.position.x;
    return width;
}

namespace {

// Calls `fn(glyph, next_x)` for each glyph in visual order, where next_x is where the next begins.
template <typename Fn>
bool for_each_glyph_span(const ShapedLine& line, Fn&& fn)
{
    const ShapedGlyph* prev = nullptr;
    for (const auto& run : line.runs)
        for (const auto& g : run.glyphs) {
            if (prev && fn(*prev, g.position.x.value))
                return true;
            prev = &g;
        }
    return prev && fn(*prev, line.width.value);
}

} // namespace

std::optional<text::ByteCount> ShapedLine::index_for_x(Pixels x) const
{
    if (x.value < 0)
        return std::nullopt;
    std::optional<text::ByteCount> hit;
    for_each_glyph_span(*this, [&](const ShapedGlyph& g, float next) {
        if (x.value >= g.position.x.value && x.value < next) {
            hit = g.index;
            return true;
        }
        return false;
    });
    return hit;
}

text::ByteCount ShapedLine::closest_index_for_x(Pixels x) const
{
    std::optional<text::ByteCount> hit;
    std::optional<text::ByteCount> first;
    const ShapedGlyph* pending = nullptr; // the glyph whose right half was hit
    for_each_glyph_span(*this, [&](const ShapedGlyph& g, float next) {
        if (!first)
            first = g.index;
        if (pending) {
            hit = g.index;
            return true;
        }
        float mid = (g.position.x.value + next) / 2;
        if (x.value < mid) {
            hit = g.index;
            return true;
        }
        if (x.value < next) {
            pending = &g;
        }
        return false;
    });
    if (hit)
        return *hit;
    return len;
}

Size<Pixels> WrappedLayout::size() const
{
    float w = 0;
    for (const auto& l : lines)
        w = std::max(w, l.shaped->width.value);
    return { px(w), line_height * static_cast<float>(lines.size()) };
}

Point<Pixels> WrappedLayout::position_for_index(text::ByteCount index) const
{
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& l = lines[i];
        bool last = i + 1 == lines.size();
        if (index < l.end || (index == l.end && (last || lines[i + 1].start > index)) || last)
            return { l.shaped->x_for_index(index), line_height * static_cast<float>(i) };
    }
    return {};
}

std::optional<text::ByteCount> WrappedLayout::index_for_position(Point<Pixels> p) const
{
    if (p.y.value < 0 || line_height.value <= 0)
        return std::nullopt;
    size_t row = static_cast<size_t>(p.y.value / line_height.value);
    if (row >= lines.size())
        return std::nullopt;
    return lines[row].shaped->index_for_x(p.x);
}

text::ByteCount WrappedLayout::closest_index_for_position(Point<Pixels> p) const
{
    if (lines.empty())
        return {};
    float rowf = line_height.value > 0 ? p.y.value / line_height.value : 0;
    size_t row = rowf < 0 ? 0 : std::min(lines.size() - 1, static_cast<size_t>(rowf));
    const Line& l = lines[row];
    if (p.x.value <= 0)
        return l.start;
    return std::clamp(l.shaped->closest_index_for_x(p.x), l.start, l.end);
}

TextSystem::TextSystem(FontSet fonts)
    : m_impl(std::make_unique<Impl>())
{
    Impl& d = *m_impl;
    d.set = fonts;
    if (fonts == FontSet::Pinned) {
        d.config = FcConfigCreate();
        for (const char* file : pinned_files) {
            std::string path = std::string(pinned_dir) + "/" + file;
            if (!FcConfigAppFontAddFile(d.config, reinterpret_cast<const FcChar8*>(path.c_str())))
                base::fatal("the pinned test font is missing (install fonts-dejavu-core)", path);
        }
    } else {
        d.config = system_config();
        if (!d.config)
            base::fatal("fontconfig could not load its configuration");
    }
    d.map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (!d.map)
        base::fatal("Pango has no FreeType font map");
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(d.map), d.config);
    d.context = pango_font_map_create_context(d.map);
    pango_context_set_round_glyph_positions(d.context, FALSE);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(d.context, options);
    cairo_font_options_destroy(options);
    d.reload_families();
    if (fonts == FontSet::Pinned) {
        d.ui_family = "DejaVu Sans";
        d.mono_family = "DejaVu Sans Mono";
    } else {
        d.ui_family = d.match_family("sans-serif");
        d.mono_family = d.families.count("dejavu sans mono") ? "DejaVu Sans Mono" : d.match_family("monospace");
        if (d.ui_family.empty())
            d.ui_family = "Sans";
        if (d.mono_family.empty())
            d.mono_family = d.ui_family;
    }
}

TextSystem::~TextSystem() = default;

base::Result<void> TextSystem::register_font(std::span<const std::byte> bytes)
{
    Impl& d = *m_impl;
    auto path = TRY(font_file_for(bytes));
    if (!FcConfigAppFontAddFile(d.config, reinterpret_cast<const FcChar8*>(path.c_str())))
        return base::fail("fontconfig did not accept the font");
    pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(d.map));
    d.reload_families();
    d.caches.clear();
    d.clear_ascii_templates();
    return {};
}

void TextSystem::set_reported_families(std::vector<std::string> names)
{
    Impl& d = *m_impl;
    d.families.clear();
    for (auto& n : names)
        d.families.emplace(ascii_lower(n), std::move(n));
    d.caches.clear();
    d.clear_ascii_templates();
}

std::vector<std::string> TextSystem::font_family_names() const
{
    std::vector<std::string> out;
    for (const auto& [lower, name] : m_impl->families)
        out.push_back(name);
    return out;
}

std::string TextSystem::resolve_family(std::string_view family) const { return m_impl->resolve_family(family); }

FontId TextSystem::resolve_font(const FontDescriptor& descriptor)
{
    Impl& d = *m_impl;
    PangoFontDescription* desc = d.description(descriptor, 16);
    PangoFont* font = pango_font_map_load_font(d.map, d.context, desc);
    pango_font_description_free(desc);
    if (!font)
        base::fatal("no font at all could be loaded", descriptor.family);
    uint32_t id = d.intern(font);
    g_object_unref(font);
    return FontId { id };
}

const FontDescriptor& TextSystem::font_descriptor(FontId id) const
{
    if (id.value >= m_impl->fonts.size())
        base::fatal("unknown font id");
    return m_impl->fonts[id.value].descriptor;
}

const FontMetrics& TextSystem::metrics(FontId id) const
{
    if (id.value >= m_impl->fonts.size())
        base::fatal("unknown font id");
    return m_impl->fonts[id.value].metrics;
}

std::optional<uint32_t> TextSystem::glyph_for_char(FontId id, char32_t c) const
{
    const FontEntry& e = m_impl->fonts.at(id.value);
    FaceLock lock(e.scaled);
    if (!lock.face())
        return std::nullopt;
    FT_UInt g = FT_Get_Char_Index(lock.face(), c);
    if (g == 0)
        return std::nullopt;
    return g;
}

std::optional<uint32_t> TextSystem::glyph_for_name(FontId id, std::string_view name) const
{
    const FontEntry& e = m_impl->fonts.at(id.value);
    FaceLock lock(e.scaled);
    if (!lock.face() || !FT_HAS_GLYPH_NAMES(lock.face()))
        return std::nullopt;
    std::string n(name);
    FT_UInt g = FT_Get_Name_Index(lock.face(), n.c_str());
    if (g == 0)
        return std::nullopt;
    return g;
}

std::optional<TextSystem::GlyphMetrics> TextSystem::glyph_metrics(FontId id, Pixels size, uint32_t glyph) const
{
    const FontEntry& e = m_impl->fonts.at(id.value);
    FaceLock lock(e.scaled);
    FT_Face f = lock.face();
    if (!f || FT_Load_Glyph(f, glyph, FT_LOAD_NO_SCALE) != 0)
        return std::nullopt;
    float unit = size.value / e.metrics.units_per_em;
    const FT_Glyph_Metrics& m = f->glyph->metrics;
    GlyphMetrics out;
    out.advance = px(static_cast<float>(m.horiAdvance) * unit);
    out.bounds = { { px(static_cast<float>(m.horiBearingX) * unit), px(-static_cast<float>(m.horiBearingY) * unit) },
        { px(static_cast<float>(m.width) * unit), px(static_cast<float>(m.height) * unit) } };
    return out;
}

std::optional<Pixels> TextSystem::advance(FontId id, Pixels size, char32_t c) const
{
    const FontEntry& e = m_impl->fonts.at(id.value);
    auto it = e.advances.find(c);
    if (it == e.advances.end()) {
        std::optional<float> units;
        FaceLock lock(e.scaled);
        if (FT_Face f = lock.face()) {
            FT_UInt g = FT_Get_Char_Index(f, c);
            if (g != 0 && FT_Load_Glyph(f, g, FT_LOAD_NO_SCALE) == 0)
                units = static_cast<float>(f->glyph->metrics.horiAdvance);
        }
        it = e.advances.emplace(c, units).first;
    }
    if (!it->second)
        return std::nullopt;
    return px(*it->second * size.value / e.metrics.units_per_em);
}

cairo_font_face_t* TextSystem::cairo_face(FontId id) const
{
    return cairo_scaled_font_get_font_face(m_impl->fonts.at(id.value).scaled);
}

void TextSystem::match_fonts_ahead(std::span<const FontAhead> fonts)
{
    Impl& d = *m_impl;
    // The itemiser's languages: the context's (the locale's when it names none), and for
    // Latin letters the script's own where the context's does not take that script.
    PangoLanguage* language = pango_context_get_language(d.context);
    if (!language)
        language = pango_language_get_default();
    std::vector<PangoLanguage*> languages { language };
    if (!pango_language_includes_script(language, PANGO_SCRIPT_LATIN)) {
        PangoLanguage* latin = pango_script_get_sample_language(PANGO_SCRIPT_LATIN);
        languages.push_back(latin ? latin : pango_language_from_string("xx"));
    }
    std::vector<PangoFontDescription*> empty_lines;
    for (const auto& [font, size, empty] : fonts) {
        PangoFontDescription* desc = d.description(font, size.value);
        for (PangoLanguage* each : languages)
            if (PangoFontset* set = pango_font_map_load_fontset(d.map, d.context, desc, each))
                g_object_unref(set);
        if (empty == EmptyLine::Prepare)
            empty_lines.push_back(desc);
        else
            pango_font_description_free(desc);
    }
    // An empty line loads its font with no language, and takes its height from the font's
    // metrics, which Pango measures on a sample line in a context of their own: the font the
    // match found, described by its own family and weight, with its own font options. Those
    // can only be asked for once the first match has answered, so they make a second batch.
    for (PangoFontDescription* desc : empty_lines)
        if (PangoFontset* set = pango_font_map_load_fontset(d.map, d.context, desc, nullptr))
            g_object_unref(set);
    for (PangoFontDescription* desc : empty_lines) {
        PangoFont* loaded = pango_font_map_load_font(d.map, d.context, desc);
        pango_font_description_free(desc);
        if (!loaded)
            continue;
        PangoContext* metrics = pango_font_map_create_context(d.map);
        pango_context_set_language(metrics, language);
        cairo_font_options_t* options = cairo_font_options_create();
        if (cairo_scaled_font_t* scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(loaded)))
            cairo_scaled_font_get_font_options(scaled, options);
        pango_cairo_context_set_font_options(metrics, options);
        cairo_font_options_destroy(options);
        PangoFontDescription* described = pango_font_describe_with_absolute_size(loaded);
        if (PangoFontset* set = pango_font_map_load_fontset(d.map, metrics, described, language))
            g_object_unref(set);
        pango_font_description_free(described);
        g_object_unref(metrics);
        g_object_unref(loaded);
    }
}

void TextSystem::prepare_font(const FontDescriptor& font, Pixels size, EmptyLine empty_line,
    std::optional<std::string_view> sample)
{
    Impl& d = *m_impl;
    if (sample) {
        TextRun run { text::bytes(sample->size()), font };
        std::string text = valid_utf8(*sample);
        if (!d.shape_direct(text, size.value, std::span(&run, 1)))
            d.shape_with_layout(text, size.value, std::span(&run, 1));
        return;
    }
    // A line with a letter and one without take different items.
    for (std::string_view text : { "Ag0 ./", "0 ./" }) {
        TextRun run { text::bytes(text.size()), font };
        d.shape_direct(std::string(text), size.value, std::span(&run, 1));
    }
    if (empty_line == EmptyLine::Skip)
        return;
    TextRun empty { text::ByteCount {}, font };
    d.shape_with_layout({}, size.value, std::span(&empty, 1));
}

std::shared_ptr<const ShapedLine> TextSystem::shape_line(std::string_view text, Pixels font_size,
    std::span<const TextRun> runs)
{
    Impl& d = *m_impl;
    std::string& key = d.lookup_key;
    key.clear();
    d.append_shape_key(key, text, font_size, runs);
    auto& cache = d.cache();
    if (const auto* line = find_cached(cache.current, cache.previous, key))
        return *line;
    Impl::check_runs(text, runs);
    if (const auto* line = d.borrow(&Impl::ShapeCache::current, &Impl::ShapeCache::previous, key))
        return *line;
    ++d.layouts_made;
    std::shared_ptr<const ShapedLine> line = d.shape_direct(valid_utf8(text), font_size.value, runs);
    if (!line)
        line = d.shape_with_layout(text, font_size.value, runs);
    d.cache().current.emplace(key, line);
    return line;
}

WrappedLayout TextSystem::layout_wrapped(std::string_view text, Pixels font_size, std::span<const TextRun> runs,
    std::optional<Pixels> wrap_width, Pixels line_height)
{
    Impl& d = *m_impl;
    WrappedLayout out;
    out.line_height = line_height;
    out.len = text::bytes(text.size());
    // Most interface text is one line that fits: the cached single-line shape serves it.
    if (text.find('\n') == std::string_view::npos) {
        auto line = shape_line(text, font_size, runs);
        if (!wrap_width || line->width.value <= wrap_width->value) {
            out.lines.push_back({ text::ByteCount {}, out.len, line });
            return out;
        }
    }
    std::string key = d.wrap_key(text, font_size, runs, wrap_width, line_height);
    auto& cache = d.cache();
    if (const auto* cached = find_cached(cache.wrapped, cache.previous_wrapped, key))
        return *cached;
    if (const auto* cached = d.borrow(&Impl::ShapeCache::wrapped, &Impl::ShapeCache::previous_wrapped, key))
        return *cached;
    ++d.layouts_made;
    PangoLayout* layout = d.make_layout(text, font_size.value, runs);
    if (wrap_width) {
        pango_layout_set_width(layout, static_cast<int>(std::max(0.0f, wrap_width->value) * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next) {
        auto* line = static_cast<PangoLayoutLine*>(l->data);
        text::ByteCount start = text::bytes(static_cast<std::uint64_t>(line->start_index));
        text::ByteCount end = start + text::bytes(static_cast<std::uint64_t>(line->length));
        out.lines.push_back({ start, end, d.to_shaped(line, font_size.value, end) });
    }
    g_object_unref(layout);
    d.cache().wrapped.emplace(std::move(key), out);
    return out;
}

TruncatedText TextSystem::truncate_line(std::string_view text, Pixels font_size, std::span<const TextRun> runs,
    Pixels max_width, std::string_view ellipsis)
{
    TruncatedText out;
    auto line = shape_line(text, font_size, runs);
    if (line->width.value <= max_width.value + 0.001f) {
        out.text = std::string(text);
        out.runs.assign(runs.begin(), runs.end());
        return out;
    }
    FontDescriptor last_font = runs.empty() ? FontDescriptor {} : runs.back().font;
    TextRun ellipsis_run { text::bytes(ellipsis.size()), last_font };
    float room = max_width.value - shape_line(ellipsis, font_size, std::span(&ellipsis_run, 1))->width.value;
    text::ByteCount cut;
    for (const auto& run : line->runs)
        for (const auto& g : run.glyphs)
            if (g.position.x.value <= room && g.index > cut && g.index <= text::bytes(text.size())) {
                // A cut at this glyph keeps everything before it; it must fit entirely.
                cut = g.index;
            }
    // The glyph at `cut` starts within the room, so the prefix ending there fits.
    out.truncated = true;
    out.text = std::string(text.substr(0, cut.value));
    out.text += ellipsis;
    text::ByteCount at;
    for (const auto& r : runs) {
        if (at >= cut)
            break;
        TextRun kept = r;
        kept.len = text::min(r.len, cut - at);
        at += kept.len;
        out.runs.push_back(kept);
    }
    if (out.runs.empty())
        out.runs.push_back({ text::ByteCount {}, runs.empty() ? FontDescriptor {} : runs.front().font });
    out.runs.back().len += text::bytes(ellipsis.size());
    return out;
}

std::size_t TextSystem::layouts_made() const { return m_impl->layouts_made; }

std::shared_ptr<const ShapedLine> TextSystem::shape_line_directly(std::string_view text, Pixels font_size,
    std::span<const TextRun> runs)
{
    Impl::check_runs(text, runs);
    return m_impl->shape_direct(valid_utf8(text), font_size.value, runs);
}

std::shared_ptr<const ShapedLine> TextSystem::shape_line_with_layout(std::string_view text, Pixels font_size,
    std::span<const TextRun> runs)
{
    return m_impl->shape_with_layout(text, font_size.value, runs);
}

void TextSystem::begin_frame(std::uint64_t window) { m_impl->owner = window; }

void TextSystem::finish_frame()
{
    auto rotate = [](Impl::ShapeCache& cache) {
        cache.previous = std::move(cache.current);
        cache.current.clear();
        cache.previous_wrapped = std::move(cache.wrapped);
        cache.wrapped.clear();
    };
    // A window's shapes stay until its cache grows past a bound: a view whose last output is
    // reused shows its text without asking for it, and finds it again when it next renders.
    // Past the bound, what the frames since the last turn did not use goes.
    constexpr std::size_t kept_lines = 4096;
    constexpr std::size_t kept_layouts = 512;
    Impl::ShapeCache& window_cache = m_impl->cache();
    if (m_impl->owner == 0 || window_cache.current.size() > kept_lines || window_cache.wrapped.size() > kept_layouts)
        rotate(window_cache);
    // Shapes made outside frames live for two frames of any window.
    if (m_impl->owner != 0) {
        m_impl->owner = 0;
        rotate(m_impl->cache());
    }
}

void TextSystem::forget_window(std::uint64_t window) { m_impl->caches.erase(window); }

} // namespace gui
