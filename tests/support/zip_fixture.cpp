/*
 * Writes zip archives byte by byte: each entry appends a local header and its data to one buffer
 * and a central directory record to another, and the end record then locates the central directory
 * by its size and offset. The zip_entry switches let a test spoil the CRC, the declared size or
 * the deflate stream while every other field stays consistent. zip_with_folders prepares an entry
 * list so that each parent folder is listed before the first entry inside it.
 */
#include "zip_fixture.h"

#include <zlib.h>

#include <set>
#include <stdexcept>

namespace kt {
namespace {

// Zip fields are little-endian, so the low byte is written first whatever the host order.
void put16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

std::string raw_deflate(const std::string& in) {
    z_stream z{};
    // Window bits of -15 give a raw deflate stream with no zlib header or trailer, the form zip
    // method 8 stores.
    if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
    // deflateBound sizes the buffer so that a single Z_FINISH call must complete the stream.
    std::string out(deflateBound(&z, in.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    // total_out is the compressed length; the rest of the buffer is cut off.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace

std::string zip_build(const std::vector<zip_entry>& entries) {
    std::string body, central;
    const uint32_t dos_time = 0x6000, dos_date = 0x5821;  // some day in 2024
    for (const zip_entry& e : entries) {
        uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
        // XOR with a nonzero constant guarantees the stored CRC differs from the data's.
        if (e.wrong_crc) crc ^= 0x5A5A5A5Au;
        std::string packed = e.deflate ? raw_deflate(e.data) : e.data;
        if (e.bad_stream && !packed.empty()) packed[0] = 0x07;  // final block, type 3: inflate refuses it
        // Only the uncompressed size can be misstated; the compressed size always matches packed.
        const uint32_t declared =
            e.declared_size < 0 ? static_cast<uint32_t>(e.data.size()) : static_cast<uint32_t>(e.declared_size);
        uint32_t method = e.deflate ? 8 : 0;
        // Where this local header starts, stored in the central record so a reader can find the
        // entry.
        uint32_t offset = static_cast<uint32_t>(body.size());

        put32(body, 0x04034b50);
        put16(body, 20);
        // Flags 0: no data descriptor follows, so the CRC and sizes in this header are final.
        put16(body, 0);
        put16(body, method);
        put16(body, dos_time);
        put16(body, dos_date);
        put32(body, crc);
        put32(body, static_cast<uint32_t>(packed.size()));
        put32(body, declared);
        put16(body, static_cast<uint32_t>(e.name.size()));
        put16(body, 0);
        body += e.name;
        body += packed;

        put32(central, 0x02014b50);
        put16(central, (3u << 8) | 20);  // made on Unix
        put16(central, 20);
        put16(central, 0);
        put16(central, method);
        put16(central, dos_time);
        put16(central, dos_date);
        put32(central, crc);
        put32(central, static_cast<uint32_t>(packed.size()));
        put32(central, declared);
        put16(central, static_cast<uint32_t>(e.name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, e.external_attr);
        put32(central, offset);
        central += e.name;
    }
    // End record: disk numbers 0, the entry count twice, the central directory's size, its offset
    // (right after all local data) and an empty comment.
    std::string out = body + central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<uint32_t>(entries.size()));
    put16(out, static_cast<uint32_t>(entries.size()));
    put32(out, static_cast<uint32_t>(central.size()));
    put32(out, static_cast<uint32_t>(body.size()));
    put16(out, 0);
    return out;
}

std::vector<zip_entry> zip_with_folders(const std::vector<zip_entry>& entries) {
    std::vector<zip_entry> out;
    std::set<std::string> listed;
    for (const zip_entry& e : entries) {
        // Example: "a/b/c.txt" is preceded by folder entries "a/" and "a/b/"; an entry named "a/"
        // itself is not doubled, and listing each name stops later repeats.
        for (size_t slash = e.name.find('/'); slash != std::string::npos; slash = e.name.find('/', slash + 1)) {
            const std::string folder = e.name.substr(0, slash + 1);
            if (folder != e.name && listed.insert(folder).second) out.push_back({folder, "", false, zip_attr_dir});
        }
        listed.insert(e.name);
        out.push_back(e);
    }
    return out;
}

}  // namespace kt
