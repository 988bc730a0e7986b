/*
 * Checks that pictures decode to 32-bit pixels with alpha in the top byte, then blue lowest.
 * Samples are made on the spot by GdkPixbuf, libjpeg, ffmpeg and ImageMagick, and the results are
 * compared with known colours, with GdkPixbuf's reading or with a second decoding. JPEGs are
 * decoded in one band and in several, which must agree to the pixel, for damaged data too.
 * Oversized, cut and altered input has to give an error or a picture of bounded size.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio> // jpeglib.h needs FILE
#include <cstdlib>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <jpeglib.h>
#include <string>
#include <vector>

#include "app/viewers/media.hpp"
#include "base/fs.hpp"
#include "base/testing/process.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

using namespace app::viewers;
using app::operations::ImageFormat;
using base::testing::TempDir;

// A 4 × 3 picture, red with a blue top-left pixel, saved by GdkPixbuf in `type`.
std::string saved_picture(const char* type)
{
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4, 3);
    // The colour is packed as RRGGBBAA, so this is opaque red.
    gdk_pixbuf_fill(pixbuf, 0xFF0000FF);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    // Writes only the first pixel of the first row, so the row stride does not matter here.
    pixels[0] = 0, pixels[1] = 0, pixels[2] = 255;
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, &error, nullptr);
    g_object_unref(pixbuf);
    // `error` is set only on failure, so it is freed only here. Callers see the failure as an
    // empty string.
    if (!saved) {
        g_error_free(error);
        return {};
    }
    std::string out(buffer, size);
    g_free(buffer);
    return out;
}

// Made by ffmpeg from its test pattern; `frames` of 32 × 24.
std::string ffmpeg_picture(const TempDir& dir, const std::string& name, int frames)
{
    auto out = dir / name;
    auto result = base::testing::run_process("/usr/bin/ffmpeg",
                                             { "-v", "error", "-f", "lavfi", "-i", "testsrc=size=32x24:rate=10", "-frames:v",
                                               std::to_string(frames), "-y", out.string() });
    // Does not stop the test: a failed run goes on with whatever could be read, or an empty
    // string.
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return base::read_file(out).value_or("");
}

// The checksum of PNG chunks, a bit at a time: it starts with all ones and is inverted at the end.
// The oversized header needs a correct one, or it could be refused for its checksum and not for
// its size.
std::uint32_t crc32(std::string_view bytes)
{
    std::uint32_t crc = 0xFFFFFFFF;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

// PNG stores its numbers with the highest byte first: 13 becomes 00 00 00 0D.
std::string big_endian(std::uint32_t v)
{
    return { static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v) };
}

TEST(MediaDecoding, EachPictureFormatDecodesToPremultipliedPixels)
{
    struct Case {
        const char* type;
        ImageFormat format;
    };
    for (const Case c : { Case { "png", ImageFormat::Png }, Case { "jpeg", ImageFormat::Jpeg }, Case { "bmp", ImageFormat::Bmp },
                          Case { "tiff", ImageFormat::Tiff }, Case { "ico", ImageFormat::Ico } }) {
        std::string bytes = saved_picture(c.type);
        ASSERT_FALSE(bytes.empty()) << c.type;
        auto image = decode_image(bytes, c.format);
        ASSERT_TRUE(image) << c.type << ": " << image.error().chain();
        ASSERT_EQ(image->frames.size(), 1u);
        EXPECT_EQ(image->width, 4) << c.type;
        EXPECT_EQ(image->height, 3) << c.type;
        std::uint32_t corner = image->frames[0].pixels[0];
        // The picture is 4 wide, so index 5 is row 1, column 1, a red pixel off the blue corner.
        std::uint32_t red = image->frames[0].pixels[5];
        if (c.format != ImageFormat::Jpeg) { // lossy: one pixel of colour blurs into its neighbours
            EXPECT_GT(corner & 0xFF, 0xC0u) << c.type; // blue
        }
        // The colour limits are loose because JPEG does not keep exact values; the alpha check
        // further down is exact.
        EXPECT_GT(red >> 16 & 0xFF, 0xC0u) << c.type;
        EXPECT_LT(red & 0xFF, 0x40u) << c.type;
        EXPECT_EQ(red >> 24, 0xFFu) << c.type;
    }
    auto svg = decode_image(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="8">
        <rect width="10" height="8" fill="#00FF00"/></svg>)",
                            ImageFormat::Svg);
    ASSERT_TRUE(svg) << svg.error().chain();
    EXPECT_EQ(svg->width, 10);
    EXPECT_EQ(svg->frames[0].pixels[0], 0xFF00FF00u);
}

// A JPEG that ImageMagick writes with `options`, 24 × 16 of one colour.
std::string magick_jpeg(const TempDir& dir, const std::string& name, std::vector<std::string> options)
{
    // The output path goes last, and its extension tells ImageMagick which format to write.
    auto out = dir / name;
    options.push_back(out.string());
    auto result = base::testing::run_process("/usr/bin/convert", options);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return base::read_file(out).value_or("");
}

TEST(MediaDecoding, JpegColoursMatchGdkPixbufInEveryColourSpace)
{
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> options;
    };
    // The options lead to colour, single-channel and four-channel files, which take different
    // paths to RGB.
    const Case cases[] = {
        { "colour.jpg", { "-size", "24x16", "gradient:red-blue" } },
        { "gray.jpg", { "-size", "24x16", "gradient:white-black", "-colorspace", "Gray", "-type", "Grayscale" } },
        { "cmyk.jpg", { "-size", "24x16", "xc:#20C040", "-colorspace", "CMYK" } },
    };
    for (const Case& c : cases) {
        std::string bytes = magick_jpeg(dir, c.name, c.options);
        auto image = decode_image(bytes, ImageFormat::Jpeg);
        ASSERT_TRUE(image) << c.name << ": " << image.error().chain();
        ASSERT_EQ(image->width, 24) << c.name;
        ASSERT_EQ(image->height, 16) << c.name;
        // GdkPixbuf's own reading of the same bytes, pixel by pixel.
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        ASSERT_TRUE(gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr));
        ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
        // The loader owns this picture, so it is released only after the pixels have been
        // compared.
        GdkPixbuf* reference = gdk_pixbuf_loader_get_pixbuf(loader);
        const guchar* ref = gdk_pixbuf_read_pixels(reference);
        // Rows may be padded and a pixel may have 3 or 4 bytes, so both steps come from the
        // picture itself.
        int stride = gdk_pixbuf_get_rowstride(reference), channels = gdk_pixbuf_get_n_channels(reference);
        int worst = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x) {
                std::uint32_t ours = image->frames[0].pixels[static_cast<std::size_t>(y * 24 + x)];
                const guchar* p = ref + y * stride + x * channels;
                EXPECT_EQ(ours >> 24, 0xFFu);
                // Shifts of 16, 8 and 0 pick red, green and blue from our pixel, the order in
                // which GdkPixbuf stores its bytes.
                for (int k = 0; k < 3; ++k)
                    worst = std::max(worst, std::abs(int(ours >> (16 - 8 * k) & 0xFF) - int(p[k])));
            }
        g_object_unref(loader);
        // Two decoders may round differently, so up to 2 steps of 255 per channel are accepted.
        EXPECT_LE(worst, 2) << c.name;
    }
    // A frame header that claims 16,385 pixels across: refused before any pixel is allocated.
    std::string wide_bytes = saved_picture("jpeg");
    // FF C0 begins the frame header of a baseline JPEG. Two bytes of marker, two of length, one of
    // precision and two of height come before the width, which is therefore at 7 and 8.
    auto frame_header = wide_bytes.find("\xFF\xC0");
    ASSERT_NE(frame_header, std::string::npos);
    // 16385 is 0x4001, stored as 40 01: one more than a side limit of 16384.
    wide_bytes[frame_header + 7] = static_cast<char>(16385 >> 8);
    wide_bytes[frame_header + 8] = static_cast<char>(16385 & 0xFF);
    auto wide = decode_image(wide_bytes, ImageFormat::Jpeg);
    ASSERT_FALSE(wide);
    EXPECT_EQ(wide.error().message(), undecodable_image);
}

struct JpegSpec {
    const char* name;
    int width;
    int height;
    int components; // 3 for colour, 1 for grey
    // Luma factors of 2 × 2 against chroma of 1 × 1 give 4:2:0, where one MCU covers 16 × 16
    // pixels; 2 × 1 gives 4:2:2 and 1 × 2 gives 4:4:0.
    int h_samp; // of the luma; chroma has 1 × 1
    int v_samp;
    int restart_rows; // 0 for none
    bool progressive;
};

// A JPEG written by libjpeg-turbo to `spec`, of a busy pattern whose colours change from
// row to row, so the chroma upsampling of a band's first rows shows if its context is wrong.
std::string encoded_jpeg(const JpegSpec& spec)
{
    std::vector<unsigned char> rgb(static_cast<std::size_t>(spec.width) * static_cast<std::size_t>(spec.height) * 3);
    for (int y = 0; y < spec.height; ++y)
        for (int x = 0; x < spec.width; ++x) {
            unsigned char* p = &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(spec.width) + static_cast<std::size_t>(x)) * 3];
            // The casts keep the low 8 bits, so the values wrap around and make sharp edges all
            // over the picture.
            p[0] = static_cast<unsigned char>(x * 3 + y);
            p[1] = static_cast<unsigned char>((x ^ y) * 5);
            p[2] = static_cast<unsigned char>(y * 7 + (x * y) % 61);
        }
    jpeg_compress_struct info {};
    jpeg_error_mgr error {};
    // The standard handler ends the process on a fatal error, so the calls below need no checks.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the buffer and may replace it while it grows. Pointer and size are final
    // only after `jpeg_finish_compress`, and the buffer is then ours to free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(spec.width);
    info.image_height = static_cast<JDIMENSION>(spec.height);
    info.input_components = spec.components;
    info.in_color_space = spec.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Needs the input colour space set above and overwrites the sampling factors, so the ones from
    // `spec` have to follow it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 85, TRUE);
    if (spec.components == 3) {
        // Component 0 is luma. The defaults leave chroma at 1 × 1, so setting luma is enough to
        // choose the subsampling.
        info.comp_info[0].h_samp_factor = spec.h_samp;
        info.comp_info[0].v_samp_factor = spec.v_samp;
    }
    // Counted in rows of MCUs, not of pixels; 0 writes no restart markers.
    info.restart_in_rows = spec.restart_rows;
    if (spec.progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> grey(static_cast<std::size_t>(spec.width));
    while (info.next_scanline < info.image_height) {
        unsigned char* row = &rgb[static_cast<std::size_t>(info.next_scanline) * static_cast<std::size_t>(spec.width) * 3];
        if (spec.components == 1) {
            // A grey picture takes the green value of each pixel, the second of its three bytes.
            for (int x = 0; x < spec.width; ++x)
                grey[static_cast<std::size_t>(x)] = row[x * 3 + 1];
            row = grey.data();
        }
        // Moves `next_scanline` forward, which is what ends the loop.
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return out;
}

TEST(MediaDecoding, JpegBandsDecodeExactlyAsOneDecoderDoes)
{
    // The sizes cover edges that fill their MCUs and edges that do not: 992 × 704 is 62 × 44 whole
    // MCUs, while 1001 × 703 leaves partial ones on both sides. With 17 rows the second MCU row
    // holds a single line of pixels.
    const JpegSpec specs[] = {
        { "4:2:0 odd sides", 1001, 703, 3, 2, 2, 0, false },
        { "4:2:0 whole MCUs", 992, 704, 3, 2, 2, 0, false },
        { "4:2:0 restarts every row", 777, 555, 3, 2, 2, 1, false },
        { "4:2:2", 999, 333, 3, 2, 1, 0, false },
        { "4:4:0", 321, 259, 3, 1, 2, 0, false },
        { "4:4:4 restarts", 640, 481, 3, 1, 1, 3, false },
        { "grey", 501, 377, 1, 1, 1, 0, false },
        { "4:2:0 two MCU rows", 97, 17, 3, 2, 2, 0, false },
        { "progressive keeps one decoder", 400, 300, 3, 2, 2, 0, true },
    };
    for (const JpegSpec& spec : specs) {
        std::string bytes = encoded_jpeg(spec);
        // The last argument is the number of bands, so this one decoder's picture is the reference
        // for the rest.
        auto single = decode_jpeg(bytes, {}, 1);
        ASSERT_TRUE(single && *single) << spec.name;
        ASSERT_EQ((*single)->width, spec.width) << spec.name;
        ASSERT_EQ((*single)->height, spec.height) << spec.name;
        // 1000 is more than the MCU rows of any of these pictures (704 lines make 44), so the
        // decoder has to manage with fewer bands than asked for.
        for (unsigned bands : { 2u, 3u, 4u, 7u, 1000u }) {
            auto banded = decode_jpeg(bytes, {}, bands);
            ASSERT_TRUE(banded && *banded) << spec.name << ", " << bands << " bands";
            EXPECT_TRUE((*banded)->frames[0].pixels == (*single)->frames[0].pixels) << spec.name << ", " << bands << " bands";
        }
    }
}

TEST(MediaDecoding, DamagedJpegInBandsFailsOrShowsAsOneDecoderDoes)
{
    // 400 lines make 25 MCU rows, with a restart marker after every second one, so damage can fall
    // on markers as well as on coded data.
    const std::string bytes = encoded_jpeg({ "4:2:0", 600, 400, 3, 2, 2, 2, false });
    int failed = 0, shown = 0;
    // A failed assertion leaves only this lambda, so the remaining places are still tried.
    auto compare = [&](std::string_view damaged, const std::string& what) {
        auto single = decode_jpeg(damaged, {}, 1);
        auto banded = decode_jpeg(damaged, {}, 4);
        // The outer value tells whether `decode_jpeg` gave an answer at all, the inner one whether
        // that answer is a picture. Both have to agree before the pixels are compared.
        ASSERT_EQ(single.has_value(), banded.has_value()) << what;
        if (!single)
            return;
        ASSERT_EQ(single->has_value(), banded->has_value()) << what;
        if (!*single) {
            ++failed;
            EXPECT_EQ(single->error().message(), undecodable_image) << what;
            EXPECT_EQ(banded->error().message(), undecodable_image) << what;
            return;
        }
        ++shown;
        EXPECT_TRUE((*banded)->frames[0].pixels == (*single)->frames[0].pixels) << what;
    };
    // The header's first few hundred bytes closely, then the entropy-coded rows.
    std::vector<std::size_t> places;
    // Starts at 2 to leave the two-byte opening marker whole, then takes 31 places up to 692.
    for (std::size_t at = 2; at < 700; at += 23)
        places.push_back(at);
    // Steps of a fiftieth of the file keep the number of decodings small whatever the encoded
    // size.
    for (std::size_t at = 700; at < bytes.size(); at += bytes.size() / 50)
        places.push_back(at);
    for (std::size_t at : places) {
        compare(std::string_view(bytes).substr(0, at), "cut at " + std::to_string(at));
        std::string flipped = bytes;
        // Inverting all eight bits makes sure that the byte really changes.
        flipped[at] = static_cast<char>(~flipped[at]);
        compare(flipped, "byte flipped at " + std::to_string(at));
    }
    // Both ways out are covered: a damaged header fails, a cut picture shows grey below the cut.
    EXPECT_GT(failed, 0);
    // Without this the test could pass with nearly all inputs refused and hardly any pixels
    // compared.
    EXPECT_GT(shown, 10);
}

TEST(MediaDecoding, WebPAndAnimatedGifFromFfmpeg)
{
    TempDir dir;
    auto webp = decode_image(ffmpeg_picture(dir, "a.webp", 1), ImageFormat::Webp);
    ASSERT_TRUE(webp) << webp.error().chain();
    EXPECT_EQ(webp->width, 32);
    auto gif = decode_image(ffmpeg_picture(dir, "a.gif", 5), ImageFormat::Gif);
    ASSERT_TRUE(gif) << gif.error().chain();
    ASSERT_EQ(gif->frames.size(), 5u);
    EXPECT_GT(gif->frames[0].delay_ms, 0);
    // ffmpeg's pattern moves, so equal pixels would mean that the same frame was returned twice.
    EXPECT_NE(gif->frames[0].pixels, gif->frames[4].pixels);
}

TEST(MediaDecoding, HugeTruncatedAndCorruptedPicturesGiveTheErrorQuickly)
{
    // A PNG header that claims 100,000 × 100,000 pixels.
    std::string ihdr = "IHDR" + big_endian(100000) + big_endian(100000) + std::string("\x08\x06\x00\x00\x00", 5);
    // The length 13 counts two sides of 4 bytes and 5 bytes of settings. The checksum covers the
    // chunk's name and data but not its length. With all of this correct, the claimed size is what
    // is left to refuse.
    std::string huge = std::string("\x89PNG\r\n\x1a\n", 8) + big_endian(13) + ihdr + big_endian(crc32(ihdr));
    huge += std::string(64, '\0');
    auto started = std::chrono::steady_clock::now();
    auto result = decode_image(huge, ImageFormat::Png);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), undecodable_image);
    // The time limit shows that the refusal comes without working through ten billion pixels.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));

    // Within the side limit but over the byte limit.
    ImageLimits small { 16384, 4 * 4 * 3 - 1, 10 };
    // 4 × 3 pixels of 4 bytes take 48 bytes, and the limit is 47, so the picture is over it by a
    // single byte.
    EXPECT_FALSE(decode_image(saved_picture("png"), ImageFormat::Png, small));

    TempDir dir;
    struct Sample {
        std::string bytes;
        ImageFormat format;
    };
    std::vector<Sample> samples { { saved_picture("png"), ImageFormat::Png }, { saved_picture("jpeg"), ImageFormat::Jpeg },
                                  { ffmpeg_picture(dir, "b.gif", 3), ImageFormat::Gif },
                                  { ffmpeg_picture(dir, "b.webp", 1), ImageFormat::Webp },
                                  { R"(<svg xmlns="http://www.w3.org/2000/svg" width="9" height="9"><circle r="4"/></svg>)",
                                    ImageFormat::Svg } };
    for (const auto& s : samples) {
        // Tries about 40 places in each sample. The step is at least 1, as a sample under 40 bytes
        // would otherwise never move on. The first cut leaves no bytes at all.
        for (std::size_t cut = 0; cut < s.bytes.size(); cut += std::max<std::size_t>(1, s.bytes.size() / 40)) {
            auto truncated = decode_image(std::string_view(s.bytes).substr(0, cut), s.format);
            // A cut picture may fail or decode in part, and both are accepted. No sample is wider
            // than 32, so a larger result would have come from misread data.
            if (truncated) {
                EXPECT_LE(truncated->width, 64);
            }
            std::string flipped = s.bytes;
            flipped[cut] = static_cast<char>(~flipped[cut]);
            auto corrupted = decode_image(flipped, s.format);
            // An inverted byte can fall on the stored size, so a decoded picture may differ from
            // the sample. It must still stay within 16384 × 16384 pixels.
            if (corrupted) {
                EXPECT_LE(static_cast<std::uint64_t>(corrupted->width) * static_cast<std::uint64_t>(corrupted->height),
                          16384ull * 16384ull);
            }
        }
    }
}

TEST(MediaDecoding, SvgReferencesToOtherFilesAndEntityBombsStayBounded)
{
    TempDir dir;
    // A picture that decodes by itself, so if it does not show up below, that is because it was
    // not read.
    auto secret = dir.write("secret.png", saved_picture("png"));
    std::string external = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="4" height="3">
        <image width="4" height="3" xlink:href="file://)" + secret.string() + R"("/></svg>)";
    auto shown = decode_image(external, ImageFormat::Svg);
    ASSERT_TRUE(shown) << shown.error().chain();
    // Pixel 5 is red in the referenced picture, so reading it would give 0xFFFF0000. A value of 0
    // is fully transparent: the drawing was rendered without the image.
    EXPECT_EQ(shown->frames[0].pixels[5], 0u) << "the referenced file was read";

    std::string bomb = R"(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY a "aaaaaaaaaa">)";
    // Declares the entities b to j, each with ten "&" holding the place that the next loop fills.
    for (char c = 'b'; c <= 'j'; ++c)
        bomb += std::string("<!ENTITY ") + c + " \"" + std::string(10, '&') + "\">";
    // Each entity becomes ten references to the letter before it. As "a" is 10 characters, "b"
    // expands to 100 and "j" to ten billion.
    for (char c = 'b'; c <= 'j'; ++c) {
        std::string refs;
        for (int i = 0; i < 10; ++i)
            refs += std::string("&") + static_cast<char>(c - 1) + ";";
        auto at = bomb.find(std::string("<!ENTITY ") + c + " \"");
        // Replaces the ten characters after the opening quote, exactly the placeholder's length,
        // so the closing quote stays.
        bomb.replace(bomb.find('"', at) + 1, 10, refs);
    }
    bomb += R"(]><svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><text>&j;</text></svg>)";
    auto started = std::chrono::steady_clock::now();
    auto laughs = decode_image(bomb, ImageFormat::Svg);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // Refusing the drawing and showing it without the expanded text are both accepted; the time
    // limit above is the real check.
    if (laughs) {
        EXPECT_EQ(laughs->width, 4);
    }
}

} // namespace
