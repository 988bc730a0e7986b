/*
 * Looks up a compressed file by name in the built-in table and unpacks it, or lists the names
 * under one folder. A lookup joins folder and name with a slash, searches the sorted entries and
 * inflates the matching slice of the blob. A missing or damaged file comes back as an error.
 */
#include "textmate/store.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace textmate {

namespace {

base::Result<std::string> inflate_raw(const unsigned char* data, std::uint32_t packed, std::uint32_t size)
{
    std::string out(size, '\0');
    z_stream stream {};
    // Negative window bits tell zlib to expect raw DEFLATE, without header or checksum.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return tl::unexpected(base::Error("Could not start inflating"));
    stream.next_in = const_cast<unsigned char*>(data);
    stream.avail_in = packed;
    stream.next_out = reinterpret_cast<unsigned char*>(out.data());
    stream.avail_out = size;
    int code = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    // Refuses both a stream that ends short of `size` and one that has not ended when the buffer
    // is full.
    if (code != Z_STREAM_END || stream.total_out != size)
        return tl::unexpected(base::Error("Stored file is damaged"));
    return out;
}

} // namespace

base::Result<std::string> read_store_file(std::string_view folder, std::string_view name)
{
    std::string full = fmt::format("{}/{}", folder, name);
    const StoreEntry* begin = store_data::entries;
    const StoreEntry* end = begin + store_data::entry_count;
    // The entries must be sorted in strcmp's byte order, or this search misses names.
    auto it = std::lower_bound(begin, end, full, [](const StoreEntry& e, const std::string& key) {
        return std::strcmp(e.name, key.c_str()) < 0;
    });
    if (it == end || full != it->name)
        return tl::unexpected(base::Error(fmt::format("{} not found", full)));
    return inflate_raw(store_data::blob() + it->offset, it->packed_size, it->size);
}

std::vector<std::string> store_file_names(std::string_view folder)
{
    std::vector<std::string> out;
    // The slash keeps "themes" from also matching a folder such as "themes2".
    std::string prefix = fmt::format("{}/", folder);
    for (std::size_t i = 0; i < store_data::entry_count; ++i) {
        std::string_view name = store_data::entries[i].name;
        if (name.starts_with(prefix))
            out.emplace_back(name.substr(prefix.size()));
    }
    return out;
}

} // namespace textmate
