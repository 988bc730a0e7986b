/*
 * Writes the entries into memory with the ZIP writer, then patches the finished central directory
 * where an entry asks for another origin or size. Both loops must walk `entries` in the same
 * order, since records are matched by position and not by name. A failure throws, so no test
 * receives a half-made archive.
 */
#include "app/packages/tests/vsix_fixture.hpp"

#include <stdexcept>

#include "archive/api/testing/archive_testing.hpp"
#include "archive/zip/zip_format.hpp"

namespace app::packages::tests {

std::string make_vsix(const std::vector<FixtureEntry>& entries)
{
    archive_api::MemoryWriter out;
    extensions::zip::ZipWriter writer(out);
    for (const auto& e : entries) {
        extensions::zip::MemberOptions options;
        options.mode = e.mode;
        if ((e.mode & 0170000) == 040000) {
            if (!writer.add_directory(e.name, options))
                throw std::runtime_error("could not add folder " + e.name);
            continue;
        }
        archive_api::testing::StringReader content(e.content);
        if (auto added = writer.add_file(e.name, options, content); !added)
            throw std::runtime_error("could not add " + e.name + ": " + added.error().chain());
    }
    if (!writer.finish(""))
        throw std::runtime_error("could not finish the archive");
    std::string bytes = out.take();

    // Rewrite the central-directory records in place, in the order they were added.
    auto le = [&](std::size_t at, int width) {
        std::uint64_t v = 0;
        for (int i = width - 1; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    auto put = [&](std::size_t at, std::uint64_t v, int width) {
        for (int i = 0; i < width; ++i)
            bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
    };
    // The end record comes last, so the search runs backwards; its field at 16 gives the start of
    // the central directory.
    std::size_t eocd = bytes.rfind(std::string("PK\x05\x06", 4));
    std::size_t at = static_cast<std::size_t>(le(eocd + 16, 4));
    for (const auto& e : entries) {
        if (bytes.compare(at, 4, "PK\x01\x02") != 0)
            throw std::runtime_error("unexpected central directory layout");
        if (!e.unix_modes) {
            put(at + 4, le(at + 4, 2) & 0xff, 2); // made on MS-DOS
            // The upper half holds the Unix mode: 0x81A40000 (0100644) becomes 0.
            put(at + 38, le(at + 38, 4) & 0xffff, 4);
        }
        // Changes the central record only; the stored data keeps its real length.
        if (e.declared_size)
            put(at + 24, *e.declared_size, 4);
        // A record is 46 bytes plus name, extra field and comment: `extension/a.js` alone gives 46
        // + 14 = 60.
        at += 46 + le(at + 28, 2) + le(at + 30, 2) + le(at + 32, 2);
    }
    return bytes;
}

} // namespace app::packages::tests
