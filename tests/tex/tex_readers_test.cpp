/*
 * Exercises the BMP, PNG and DDS texture readers, the PNG writer and the whole-file loader, mostly
 * through tables of cases. Each case writes its bytes to a file in a temporary folder, maps it
 * with xmap and calls the reader that the leading bytes call for. It then compares the result
 * code, image info, pixel buffer and PNG layout hint with the expected values. Alerts raised along
 * the way are collected by alert_recorder and checked to be empty or to match. Tests that change
 * process-wide state, such as the data limit, the low-memory flag or the flagged allocator, do it
 * inside death-test children. The last test reads heap copies cut at every length and with every
 * byte flipped, so that reads past the end land in AddressSanitizer's red zones.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/TEX/TEX_bmp.h"
#include "core/TEX/TEX_png.h"
#include "core/files/FILE_bounds.h"
#include "core/files/xmap.h"
#include "core/utils/mem_reserve.h"
#include "test_util.h"
#include "tex_fixture.h"

namespace {

using namespace textest;

const std::string no_pixels;  // marks a case whose buffer is not checked

// One row of ReadTable: the file and the reader's arguments, then everything the read must
// produce. pixels holds the whole expected buffer, including row padding and any columns added by
// rounding up.
struct read_case {
    const char* what;
    std::string file;
    int32_t desired;
    // Nonzero makes the test pass its own buffer, and the reader pads each row out to this many
    // texels.
    int32_t row_width;
    bool round_up;
    // Passed only to the PNG reader; the BMP reader takes no mode.
    int32_t mode;
    // expected
    int32_t result;
    int32_t format, width, height, padding;
    bytes pixels;  // the whole buffer
    int32_t hint;  // -1: not checked (BMP)
};

// result starts at -1 and hint stays -1 when the BMP reader runs, because that reader never sets a
// hint.
struct read_out {
    int32_t result = -1;
    TEX_image_info info;
    unsigned char* pixels = nullptr;
    int32_t hint = -1;
};

class TexReaders : public ::testing::Test {
protected:
    // Reads the file through the reader its first bytes call for.
    read_out read(const std::string& bytes_of_file, int32_t desired, int32_t row_width, bool round_up, int32_t mode,
                  unsigned char* given = nullptr) {
        // Each read gets a fresh name (image1, image2, ...), so the first read in a test is always
        // image1, which the truncated-PNG alert text relies on.
        const std::string path = dir / ("image" + std::to_string(++n));
        kt::write_file(path, bytes_of_file);
        xmap map(path);
        read_out out;
        // A non-null pointer here tells the reader to fill the caller's buffer instead of
        // allocating one.
        out.pixels = given;
        // Only a file starting with "BM" goes to the BMP reader; everything else goes to the PNG
        // reader, which ends the process on a bad signature (see FatalCases).
        if (bytes_of_file.compare(0, 2, "BM") == 0)
            out.result = TEX_read_bmp(path, map, &out.pixels, desired, row_width, round_up, &out.info);
        else
            out.result = TEX_read_png(path, map, &out.pixels, desired, row_width, round_up, mode, &out.info, &out.hint);
        return out;
    }
    kt::temp_dir dir;
    alert_recorder alerts;
    int n = 0;
};

// The 3 x 2 bitmap: bottom row magenta, (R30 G20 B10), (R60 G50 B40); top row
// (3, 2, 1), (6, 5, 4) and a near-magenta that stays opaque.
std::string bmp_3x2() {
    // Each inner vector is one row of blue, green, red triples, bottom row first. Nine bytes per
    // row means each file row is padded to 12.
    return bmp(3, 2, {{255, 0, 255, 10, 20, 30, 40, 50, 60}, {1, 2, 3, 4, 5, 6, 255, 0, 254}});
}

// Builds a single-channel recipe with one byte per texel in the rows given here.
png_recipe grey(int w, int h, bytes rows) {
    png_recipe s;
    s.width = w;
    s.height = h;
    s.color_type = PNG_COLOR_TYPE_GRAY;
    s.rows = std::move(rows);
    return s;
}

// The color type can be overridden (grey with alpha, RGBA), so rows must carry as many bytes per
// texel as that type needs.
png_recipe rgb(int w, int h, bytes rows, int color_type = PNG_COLOR_TYPE_RGB) {
    png_recipe s;
    s.width = w;
    s.height = h;
    s.color_type = color_type;
    s.rows = std::move(rows);
    return s;
}

png_recipe with_texts(png_recipe s, std::vector<std::pair<std::string, std::string>> texts) {
    s.texts = std::move(texts);
    return s;
}

// Two-bit palette image: tRNS gives entry 0 alpha 128, and entry 1, which tRNS does not cover,
// reads back opaque (255 in the expected RGBA).
png_recipe palette_trns() {
    png_recipe s;
    s.width = 2;
    s.height = 1;
    s.bit_depth = 2;
    s.color_type = PNG_COLOR_TYPE_PALETTE;
    s.palette = {{255, 0, 0}, {0, 0, 255}};
    s.trns = {128};
    s.rows = {0x10};  // indices 0, 1 in the top bits
    return s;
}

// 0xA0 is bits 10100000, so the eight texels expand to 255, 0, 255, 0, 0, 0, 0, 0.
png_recipe one_bit_grey() {
    png_recipe s = grey(8, 1, {0xA0});
    s.bit_depth = 1;
    return s;
}

// The 16-bit samples 0x1234, 0xABCD and 0xFF00 are stripped to their high bytes 0x12, 0xAB and
// 0xFF.
png_recipe deep_rgb() {
    png_recipe s = rgb(1, 1, {0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x00});
    s.bit_depth = 16;
    return s;
}

png_recipe interlaced() {
    png_recipe s = rgb(8, 8, bytes(8 * 8 * 3));
    // Byte i holds i * 5 modulo 256, a pattern that a wrong deinterlacing order would scramble.
    for (size_t i = 0; i < s.rows.size(); ++i) s.rows[i] = static_cast<unsigned char>(i * 5);
    s.interlaced = true;
    return s;
}

// The readers store the bottom row first, so this reverses the recipe's rows; for example a 2 x 2
// grey image {10, 20, 30, 40} becomes {30, 40, 10, 20}.
bytes bottom_first(const png_recipe& s, size_t bpt) {
    const size_t row = size_t(s.width) * bpt;
    bytes out;
    for (int y = s.height - 1; y >= 0; --y) out.insert(out.end(), s.rows.begin() + row * y, s.rows.begin() + row * (y + 1));
    return out;
}

TEST_F(TexReaders, ReadTable) {
    // The bottom row comes first; magenta becomes all zero, while the near-magenta (R254 G0 B255)
    // stays opaque.
    const bytes bmp_rgba = {0, 0, 0, 0, 30, 20, 10, 255, 60, 50, 40, 255, 3, 2, 1, 255, 6, 5, 4, 255, 254, 0, 255, 255};
    bytes bmp_rounded = bmp_rgba;
    // Rounding 3 columns up to 4 adds 4 zero bytes after each 12-byte row: one run after the
    // bottom row at offset 12 and one at the end.
    bmp_rounded.insert(bmp_rounded.begin() + 12, 4, 0);
    bmp_rounded.insert(bmp_rounded.end(), 4, 0);
    // In the rows-of-5 case, ALPHA is the truncated channel mean: magenta (255 + 0 + 255) / 3 =
    // 170, (30 + 20 + 10) / 3 = 20, and the near-magenta gives 169. The two padding bytes per row
    // keep the 0xAA fill.
    const read_case cases[] = {
        {"BMP as RGBA: padded file rows, magenta transparent", bmp_3x2(), GL_RGBA, 0, false, 0, 1, GL_RGBA, 3, 2, 0, bmp_rgba, -1},
        {"BMP rounded up: 4 x 2, last column zero", bmp_3x2(), GL_RGBA, 0, true, 0, 1, GL_RGBA, 3, 2, 4, bmp_rounded, -1},
        {"BMP as RGB", bmp_3x2(), GL_RGB, 0, false, 0, 1, GL_RGB, 3, 2, 0,
         {255, 0, 255, 30, 20, 10, 60, 50, 40, 3, 2, 1, 6, 5, 4, 254, 0, 255}, -1},
        {"BMP as ALPHA in rows of 5", bmp_3x2(), GL_ALPHA, 5, false, 0, 1, GL_ALPHA, 3, 2, 2, {170, 20, 50, 0xAA, 0xAA, 2, 5, 169, 0xAA, 0xAA},
         -1},
        {"grey PNG in mode 2: ALPHA, hint 1", png(grey(2, 2, {10, 20, 30, 40})), GL_RGB, 0, false, 2, 1, GL_ALPHA, 2, 2, 0,
         {30, 40, 10, 20}, 1},
        {"grey PNG rounded up", png(grey(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9})), GL_RGB, 0, true, 2, 1, GL_ALPHA, 3, 3, 1,
         {7, 8, 9, 0, 4, 5, 6, 0, 1, 2, 3, 0, 0, 0, 0, 0}, 1},
        {"palette PNG with tRNS in mode 2: RGBA", png(palette_trns()), GL_RGB, 0, false, 2, 1, GL_RGBA, 2, 1, 0,
         {255, 0, 0, 128, 0, 0, 255, 255}, 2},
        {"palette PNG with tRNS as RGB: alpha stripped", png(palette_trns()), GL_RGB, 0, false, 0, 1, GL_RGB, 2, 1, 0,
         {255, 0, 0, 0, 0, 255}, 2},
        {"1-bit grey expanded to bytes", png(one_bit_grey()), GL_RGB, 0, false, 2, 1, GL_ALPHA, 8, 1, 0, {255, 0, 255, 0, 0, 0, 0, 0}, 1},
        {"grey with alpha as ALPHA: alpha stripped", png(rgb(1, 1, {50, 9}, PNG_COLOR_TYPE_GRAY_ALPHA)), GL_ALPHA, 0, false, 0, 1, GL_ALPHA,
         1, 1, 0, {50}, 1},
        {"grey with alpha in mode 2: RGBA", png(rgb(1, 1, {50, 9}, PNG_COLOR_TYPE_GRAY_ALPHA)), GL_ALPHA, 0, false, 2, 1, GL_RGBA, 1, 1, 0,
         {50, 50, 50, 9}, 2},
        {"16-bit RGB stripped to 8", png(deep_rgb()), GL_RGB, 0, false, 0, 1, GL_RGB, 1, 1, 0, {0x12, 0xAB, 0xFF}, 2},
        {"RGB in mode 1 asked as RGBA: RGB", png(rgb(1, 1, {1, 2, 3})), GL_RGBA, 0, false, 1, 1, GL_RGB, 1, 1, 0, {1, 2, 3}, 2},
        {"RGBA in mode 1 asked as RGB: RGBA", png(rgb(1, 1, {1, 2, 3, 4}, PNG_COLOR_TYPE_RGBA)), GL_RGB, 0, false, 1, 1, GL_RGBA, 1, 1, 0,
         {1, 2, 3, 4}, 2},
        {"grey as RGBA: filled and opaque", png(grey(1, 1, {10})), GL_RGBA, 0, false, 0, 1, GL_RGBA, 1, 1, 0, {10, 10, 10, 255}, 2},
        {"RGB as ALPHA: grey", png(rgb(1, 1, {100, 100, 100})), GL_ALPHA, 0, false, 0, 1, GL_ALPHA, 1, 1, 0, {100}, 1},
        {"RGBA as RG: two channels packed", png(rgb(2, 1, {1, 2, 3, 4, 5, 6, 7, 8}, PNG_COLOR_TYPE_RGBA)), GL_RG, 0, false, 0, 1, GL_RG, 2,
         1, 0, {1, 2, 5, 6, 6, 7}, 2},
        {"interlaced", png(interlaced()), GL_RGB, 0, false, 0, 1, GL_RGB, 8, 8, 0, bottom_first(interlaced(), 3), 2},
        {"comment with NORMAL_HIGH_PRECISION: hint 4",
         png(with_texts(rgb(1, 1, {1, 2, 3}), {{"Title", "NORMAL_METALNESS"}, {"COMMENT", ""}, {"CoMmEnT", "a NORMAL_HIGH_PRECISION b"}})),
         GL_RGB, 0, false, 0, 1, GL_RGB, 1, 1, 0, {1, 2, 3}, 4},
        {"separate alpha wins", png(with_texts(rgb(1, 1, {1, 2, 3}), {{"comment", "NORMAL_HIGH_PRECISION NORMAL_SEPARATE_ALPHA"}})),
         GL_RGB, 0, false, 0, 1, GL_RGB, 1, 1, 0, {1, 2, 3}, 3},
        {"the first non-empty comment decides", png(with_texts(rgb(1, 1, {1, 2, 3}), {{"comment", "plain"}, {"comment", "NORMAL_METALNESS"}})),
         GL_RGB, 0, false, 0, 1, GL_RGB, 1, 1, 0, {1, 2, 3}, 2},
        {"metalness", png(with_texts(rgb(1, 1, {1, 2, 3}), {{"comment", "NORMAL_METALNESS"}})), GL_RGB, 0, false, 0, 1, GL_RGB, 1, 1, 0,
         {1, 2, 3}, 6},
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.what);
        // BMP rows of 5 and the RG packing are checked in a buffer the test provides.
        const bool given = c.row_width != 0 || c.desired == GL_RG;
        // The 0xAA fill shows which bytes the reader left untouched, such as the padding in rows
        // of 5.
        bytes own(c.pixels.size(), 0xAA);
        read_out r = read(c.file, c.desired, c.row_width, c.round_up, c.mode, given ? own.data() : nullptr);
        ASSERT_EQ(r.result, c.result);
        EXPECT_EQ(r.info.pixel_format, c.format);
        EXPECT_EQ(r.info.width, c.width);
        EXPECT_EQ(r.info.height, c.height);
        EXPECT_EQ(r.info.row_padding, c.padding);
        EXPECT_EQ(r.info.has_mips, 0);
        // BMP cases carry -1 because that reader reports no hint.
        if (c.hint >= 0) {
            EXPECT_EQ(r.hint, c.hint);
        }
        ASSERT_NE(r.pixels, nullptr);
        // Only the expected size is compared, so bytes beyond it are not checked.
        EXPECT_EQ(bytes(r.pixels, r.pixels + c.pixels.size()), c.pixels);
        // A buffer the reader allocated is released with free; a caller's buffer is not.
        if (!given) std::free(r.pixels);
    }
    // None of the readable cases may raise an alert.
    EXPECT_TRUE(alert_recorder::texts().empty());
}

TEST_F(TexReaders, GammaOtherThanTheUsualIsReported) {
    struct row {
        double gamma;
        bool reported;
    } rows[] = {{1 / 2.2, false}, {0.4548, false}, {1.0, true}, {0, false}};
    for (const row& r : rows) {
        png_recipe s = rgb(1, 1, {1, 2, 3});
        s.gamma = r.gamma;
        testing::internal::CaptureStdout();
        read_out out = read(png(s), GL_RGB, 0, false, 0);
        // Flushes stdout so buffered output reaches the capture before it is read back.
        std::fflush(stdout);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.result, 1);
        // The message must start the output and name the file; only the path prefix is matched
        // because the file number differs from row to row.
        EXPECT_EQ(printed.find("BAD GAMMA: " + dir.path() + "image"), r.reported ? 0u : std::string::npos) << r.gamma << printed;
        std::free(out.pixels);
    }
}

std::string noisy_png(int side) {
    // Fills the image with bytes from a generator seeded with 3, so the file is the same on every
    // run.
    png_recipe s = rgb(side, side, bytes(size_t(side) * side * 3));
    std::mt19937 rng(3);
    for (auto& b : s.rows) b = static_cast<unsigned char>(rng());
    return png(s);
}

TEST_F(TexReaders, TruncatedPngIsAnErrorAndFreesItsBuffer) {
    const std::string whole = noisy_png(64);
    // Cuts the file to 60 percent of its length, so libpng runs past the end of the data.
    const std::string cut = whole.substr(0, whole.size() * 6 / 10);
    read_out r = read(cut, GL_RGB, 0, false, 0);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.pixels, nullptr);
    ASSERT_EQ(alert_recorder::texts().size(), 1u);
    // The alert names the first file the fixture read, image1.
    EXPECT_EQ(alert_recorder::texts()[0], "PNG error!\nPNG Read Error, overran end of buffer!\n" + dir.path() + "image1\n");

    // A buffer the caller gave stays the caller's.
    bytes own(64 * 64 * 3);
    // With a caller buffer, the failed read must leave the pointer at that buffer instead of
    // freeing it or replacing it with null.
    read_out g = read(cut, GL_RGB, 0, false, 0, own.data());
    EXPECT_EQ(g.result, 0);
    EXPECT_EQ(g.pixels, own.data());
}

TEST_F(TexReaders, HostileHeadersAreRefused) {
    const std::string good = bmp_3x2();
    // Dropping 4 bytes leaves the last row 8 bytes, fewer than its 9 texel bytes.
    std::string short_rows = good.substr(0, good.size() - 4);
    std::string offset_past_end = good;
    const uint32_t past = static_cast<uint32_t>(good.size());
    // Header bytes 10 to 13 hold the pixel data offset, which is set here to the file's own
    // length.
    std::memcpy(&offset_past_end[10], &past, 4);
    // One texel wider than the 4096 limit the PNG case below expects to be refused.
    png_recipe wide = rgb(4097, 1, bytes(4097 * 3, 9));
    struct row {
        const char* what;
        std::string file;
        size_t alerts;
    } rows[] = {
        {"width 0", bmp(0, 2, {{}, {}}), 0},
        {"width above 4096", bmp(4097, 1, {bytes(4097 * 3, 1)}), 0},
        {"height above 4096", bmp(1, 4097, std::vector<bytes>(4097, bytes{1, 2, 3})), 0},
        {"top row first (negative height)", bmp(3, -2, {{255, 0, 255, 10, 20, 30, 40, 50, 60}, {1, 2, 3, 4, 5, 6, 7, 8, 9}}), 0},
        {"sizes that would need gigabytes", bmp(0x7FFFFFFF, 0x7FFFFFFF, {}), 0},
        {"pixel data offset past the end", offset_past_end, 0},
        {"rows past the end", short_rows, 0},
        {"header cut short: the scanner's alert", good.substr(0, 24), 1},
        {"PNG wider than 4096", png(wide), 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Clears the alerts so that each row's count covers only its own read.
        alert_recorder::texts().clear();
        read_out out = read(r.file, GL_RGBA, 0, false, 0);
        EXPECT_EQ(out.result, 0);
        EXPECT_EQ(out.pixels, nullptr);
        EXPECT_EQ(alert_recorder::texts().size(), r.alerts);
        if (r.alerts) {
            EXPECT_EQ(alert_recorder::texts()[0].rfind("Trying to scan beyond the end of the file!", 0), 0u);
        }
    }
    // Rows narrower than the image cannot hold it.
    read_out narrow = read(good, GL_RGBA, 2, false, 0);
    EXPECT_EQ(narrow.result, 0);
    EXPECT_EQ(narrow.pixels, nullptr);
}

// 46 bytes: a 1 x 1 image whose text chunk declares 2^31 - 1 bytes. libpng, with no
// chunk limit set, allocated that much before finding the file far too short.
std::string png_with_huge_text_chunk() {
    // PNG stores chunk lengths and values big-endian, most significant byte first.
    auto be32 = [](uint32_t v) {
        const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return std::string(b, 4);
    };
    // The header chunk type and data for a 1 x 1 image.
    std::string ihdr = "IHDR" + be32(1) + be32(1) + std::string("\x08\x02\x00\x00\x00", 5);
    // The CRC covers the chunk type and data, so the header passes libpng's check and the read
    // goes on to the text chunk.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(ihdr.data()), static_cast<uInt>(ihdr.size())));
    // 8 signature bytes + 4 length + 17 IHDR + 4 CRC + 4 length + 9 for "tEXtabcde" = 46 bytes;
    // the text chunk claims 2^31 - 1 bytes but only 5 follow.
    return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(crc) + be32(0x7FFFFFFF) + "tEXtabcde";
}

TEST_F(TexReaders, AChunkDeclaringGigabytesIsRefusedWithoutAllocatingIt) {
    const std::string hostile = png_with_huge_text_chunk();
    ASSERT_EQ(hostile.size(), 46u);
    read_out r = read(hostile, GL_RGB, 0, false, 0);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.pixels, nullptr);
    ASSERT_EQ(alert_recorder::texts().size(), 1u);
    EXPECT_EQ(alert_recorder::texts()[0].rfind("PNG error!\n", 0), 0u) << alert_recorder::texts()[0];
#if !defined(__SANITIZE_ADDRESS__)
    // With the data segment held to a few hundred MiB, such an allocation fails: it
    // must never be tried, and its refusal must not raise the low-memory flag, which
    // turns every later texture away.
    const std::string good = png(rgb(2, 1, {1, 2, 3, 4, 5, 6}));
    // Runs in a child so that the 512 MiB data limit and any raised low-memory flag do not reach
    // the rest of the tests; exit code 3 marks any of the three checks failing.
    EXPECT_EXIT(
        {
            rlimit limit;
            limit.rlim_cur = limit.rlim_max = 512u << 20;
            setrlimit(RLIMIT_DATA, &limit);
            read_out h = read(hostile, GL_RGB, 0, false, 0);
            read_out g = read(good, GL_RGB, 0, false, 0);
            const bool ok = h.result == 0 && g.result == 1 && !mem_is_low();
            std::_Exit(ok ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
#endif
}

// The low-memory allocator's requests, recorded; those within the window fail.
std::vector<size_t> flagged_requests;
// Low above high makes an empty window, so by default no request is refused.
size_t refuse_low = 1, refuse_high = 0;
// Records every request size, returns null for sizes inside the refusal window and otherwise hands
// out malloc memory.
void* watched_source(size_t size) {
    flagged_requests.push_back(size);
    return size >= refuse_low && size <= refuse_high ? nullptr : std::malloc(size);
}

// 3 x 37 with a comment of some 3 KiB that asks for layout hint 4: its row array is
// 37 pointers, the only request of that size; the comment's are the only ones of 3 to
// 4 KiB.
std::string png_with_long_comment() {
    png_recipe s = rgb(3, 37, bytes(3 * 3 * 37, 7));
    // The 21-character marker starts the comment, followed by 3000 filler characters.
    s.texts = {{"Comment", "NORMAL_HIGH_PRECISION" + std::string(3000, 'x')}};
    return png(s);
}

// Chunks and the row array come from the allocator that raises the low-memory flag
// when memory runs out; chunks beyond the reader's limit are refused before it.
TEST_F(TexReaders, ChunksAndTheRowArrayComeFromTheLowMemoryAllocator) {
    const std::string file = png_with_long_comment();
    // For example, 296 bytes with 8-byte pointers.
    const size_t row_array = 37 * sizeof(png_bytep);
    flagged_requests.clear();
    // Every allocation the reader routes through the flagged source is now recorded; the source is
    // removed again right after the read so later work uses the normal one.
    mem_set_flagged_source_for_tests(watched_source);
    read_out r = read(file, GL_RGB, 0, false, 0);
    mem_set_flagged_source_for_tests(nullptr);
    std::free(r.pixels);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.hint, 4);
    // Exactly one request of the row array's size shows that the row array came from this
    // allocator.
    EXPECT_EQ(std::count(flagged_requests.begin(), flagged_requests.end(), row_array), 1) << "the row array";
    EXPECT_TRUE(std::any_of(flagged_requests.begin(), flagged_requests.end(), [](size_t n) {
        return n >= 3000 && n <= 4000;
    })) << "the comment";

    // Each in a child: the flag, once up, stays up for the process.
    struct row {
        const char* what;
        std::string file;
        size_t refuse_low, refuse_high;
        int result, hint, low;  // the read's answer, its layout hint, the flag after it
    } rows[] = {
        {"the row array fails: no image", file, row_array, row_array, 0, 4, 1},
        {"the comment fails: a libpng error, no image", file, 3000, 4000, 0, -1, 1},
        {"a chunk declaring 2 GiB never reaches the allocator", png_with_huge_text_chunk(), TEX_png_chunk_max_bytes + 1,
         SIZE_MAX, 0, -1, 0},
    };
    for (const row& w : rows) {
        // Exit codes must fit 0 to 255; the largest code here is 1 * 100 + 7 * 10 + 1 = 171. The
        // first row expects 0 + 5 * 10 + 1 = 51: the hint 4 is read before the row array fails.
        SCOPED_TRACE(w.what);
        // The child's exit code: result, hint + 1 and flag as three digits; 9 for an
        // image that failed and kept its buffer.
        EXPECT_EXIT(
            {
                refuse_low = w.refuse_low;
                refuse_high = w.refuse_high;
                mem_set_flagged_source_for_tests(watched_source);
                read_out o = read(w.file, GL_RGB, 0, false, 0);
                if (o.result == 0 && o.pixels) std::_Exit(9);
                std::_Exit(o.result * 100 + (o.hint + 1) * 10 + mem_is_low());
            },
            testing::ExitedWithCode(w.result * 100 + (w.hint + 1) * 10 + w.low), "");
    }
}

TEST_F(TexReaders, DdsHeaders) {
    // DDS header flags: a four-character code, uncompressed RGB, alpha pixels, a mip count and
    // mipmap caps. The last argument to dds is the number of texel bytes after the header.
    const uint32_t fourcc = 0x4, rgb_flag = 0x40, alpha = 0x1, mipcount = 0x20000, mipcaps = 0x400000;
    struct row {
        const char* what;
        std::string file;
        int32_t result, format, mips;
    } rows[] = {
        {"RGB with alpha pixels: BGRA", dds(rgb_flag | alpha, "\0\0\0\0", 4, 4, 0, 0, 64), 1, GL_BGRA, 0},
        {"RGB: BGR", dds(rgb_flag, "\0\0\0\0", 4, 4, 0, 0, 48), 1, GL_BGR, 0},
        {"DXT1", dds(fourcc, "DXT1", 4, 4, 0, 0, 8), 1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0},
        {"DXT3", dds(fourcc, "DXT3", 4, 4, 0, 0, 16), 1, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0},
        {"DXT5", dds(fourcc, "DXT5", 4, 4, 0, 0, 16), 1, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0},
        {"ATI2 is not read", dds(fourcc, "ATI2", 4, 4, 0, 0, 16), 0, 0, 0},
        {"RGB wins over a code", dds(rgb_flag | fourcc, "ATI2", 4, 4, 0, 0, 48), 1, GL_BGR, 0},
        {"neither flag", dds(0, "DXT1", 4, 4, 0, 0, 8), 0, 0, 0},
        {"a whole chain", dds(fourcc, "DXT1", 8, 8, mipcount, mipcaps, 56), 1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 1},
        {"a chain needs both flags", dds(fourcc, "DXT1", 8, 8, mipcount, 0, 56), 1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0},
        {"chain longer than the file", dds(fourcc, "DXT1", 8, 8, mipcount, mipcaps, 55), 0, 0, 0},
        {"level longer than the file", dds(rgb_flag | alpha, "\0\0\0\0", 4, 4, 0, 0, 63), 0, 0, 0},
        {"width 0", dds(fourcc, "DXT1", 0, 4, 0, 0, 8), 0, 0, 0},
        {"height above 4096", dds(fourcc, "DXT1", 4, 8192, 0, 0, 8), 0, 0, 0},
        {"header cut short", dds(fourcc, "DXT1", 4, 4, 0, 0, 8).substr(0, 100), 0, 0, 0},
        {"not a DDS", "XXXX" + dds(fourcc, "DXT1", 4, 4, 0, 0, 8).substr(4), 0, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string path = dir / "t.dds";
        kt::write_file(path, r.file);
        xmap map(path);
        TEX_image_info info;
        const char* data = nullptr;
        ASSERT_EQ(TEX_read_dds_header(path, map, &data, &info), r.result);
        // Refused headers carry nothing else worth checking.
        if (!r.result) continue;
        EXPECT_EQ(info.pixel_format, r.format);
        EXPECT_EQ(info.has_mips, r.mips);
        // Texel data starts right after the 128-byte header.
        EXPECT_EQ(data, map.base + 128);
        EXPECT_EQ(info.row_padding, 0);
    }
    EXPECT_TRUE(alert_recorder::texts().empty());
}

// Unreadable or missing files return 0 with no buffer and raise no alert; readable ones return 1
// with a buffer.
TEST_F(TexReaders, LoadImageFileIsQuietAboutWhatItCannotRead) {
    struct row {
        const char* what;
        std::string file;  // empty: no file at all
        int32_t result;
    } rows[] = {
        {"no file", "", 0},
        {"seven bytes", std::string("\x89PNG\r\n\x1a", 7), 0},
        {"neither BMP nor PNG", "GIF89a and more bytes", 0},
        {"a BMP", bmp_3x2(), 1},
        {"a PNG", png(rgb(1, 1, {1, 2, 3})), 1},
        {"a truncated BMP", bmp_3x2().substr(0, 60), 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string path = dir / "file";
        // Removes the previous row's file so that the "no file" row really has none.
        std::remove(path.c_str());
        if (!r.file.empty()) kt::write_file(path, r.file);
        unsigned char* pixels = nullptr;
        TEX_image_info info;
        EXPECT_EQ(TEX_load_image_file(path, &pixels, GL_RGB, 0, 0, &info), r.result);
        EXPECT_EQ(pixels != nullptr, r.result == 1);
        std::free(pixels);
    }
    EXPECT_TRUE(alert_recorder::texts().empty());
}

// An image file longer than its bound is refused before it is read.
TEST_F(TexReaders, AnImageFileOverItsBoundIsNotRead) {
    // FILE_bound_image is global, so it is saved here and restored at the end.
    const FILE_read_bound saved = FILE_bound_image;
    const std::string image = bmp_3x2();
    const std::string path = dir / "file";
    kt::write_file(path, image);
    // A bound equal to the file's size still reads; one byte less refuses the file.
    for (const size_t bound : {image.size(), image.size() - 1}) {
        SCOPED_TRACE(bound);
        FILE_bound_image.max_bytes = bound;
        unsigned char* pixels = nullptr;
        TEX_image_info info;
        EXPECT_EQ(TEX_load_image_file(path, &pixels, GL_RGB, 0, 0, &info), bound >= image.size() ? 1 : 0);
        std::free(pixels);
    }
    FILE_bound_image = saved;
}

// A 32-bit or compressed BMP ends the process with exit code 1 and the message on standard error.
TEST_F(TexReaders, FatalCases) {
    const std::string path = dir / "bad";
    struct row {
        const char* what;
        std::string file;
        const char* message;
    } rows[] = {
        {"32-bit BMP", bmp(1, 1, {{1, 2, 3, 4}}, 54, 32), "wrong color depth"},
        {"compressed BMP", bmp(1, 1, {{1, 2, 3}}, 54, 24, 1), "compressed bitmap"},
    };
    for (const row& r : rows) {
        kt::write_file(path, r.file);
        EXPECT_EXIT(
            {
                MACIBM_alert_hooks().message_box = nullptr;  // the plain box on standard error
                unsigned char* p = nullptr;
                TEX_image_info info;
                TEX_load_image_file(path, &p, GL_RGB, 0, 0, &info);
            },
            testing::ExitedWithCode(1), r.message)
            << r.what;
    }
    // The PNG reader's own contract: callers test the signature first.
    kt::write_file(path, "not a png file at all");
    // Calling the PNG reader on data without a PNG signature fails its assertion and exits with
    // code 1.
    EXPECT_EXIT(
        {
            MACIBM_alert_hooks().message_box = nullptr;
            xmap map(path);
            unsigned char* p = nullptr;
            TEX_image_info info;
            TEX_read_png(path, map, &p, GL_RGB, 0, false, 0, &info, nullptr);
        },
        testing::ExitedWithCode(1), "is_png=!png_sig_cmp");
}

// The buffer's rows are given bottom first, so its second row (7 to 12) must come out as the
// file's first row.
TEST_F(TexReaders, WriterPutsTheLastBufferRowOnTop) {
    const bytes buffer = {1, 2, 3, 4, 5, 6,  //
                          7, 8, 9, 10, 11, 12};
    const std::string path = dir / "shot.png";
    ASSERT_TRUE(TEX_write_png_file(path, 2, 2, 3, buffer.data()));
    const decoded d = decode_png(kt::read_file(path));
    EXPECT_EQ(d.width, 2);
    EXPECT_EQ(d.color_type, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(d.rows, (bytes{7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}));
    // The written gamma is close to 1 / 2.2.
    EXPECT_NEAR(d.gamma, 0.45454544, 1e-5);
    EXPECT_NE(d.gamma, 0);
}

TEST_F(TexReaders, WriterRoundTrips) {
    struct row {
        const char* what;
        int32_t format, padding, color_type;
    } rows[] = {
        {"RGBA", GL_RGBA, 0, PNG_COLOR_TYPE_RGBA},
        {"RGBA with row padding", GL_RGBA, 4, PNG_COLOR_TYPE_RGBA},
        {"grey from ALPHA", GL_ALPHA, 1, PNG_COLOR_TYPE_GRAY},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Bytes per texel: 4 for RGBA and 1 for ALPHA.
        const int bpt = r.format == GL_RGBA ? 4 : 1;
        TEX_image_info info;
        info.pixel_format = r.format;
        info.width = 3;
        info.height = 2;
        info.row_padding = r.padding;
        // For example, RGBA with padding 4 uses 3 * 4 + 4 = 16 bytes per row, 32 bytes in all.
        bytes buffer(size_t(3 * bpt + r.padding) * 2);
        bytes image;
        for (size_t i = 0; i < buffer.size(); ++i) {
            // Each byte holds i * 11 + 1, truncated to 8 bits, so a misplaced byte shows.
            buffer[i] = static_cast<unsigned char>(i * 11 + 1);
            // Keeps only the texel bytes of each row, so image is what the loader should return
            // without padding.
            if (i % (3 * bpt + r.padding) < size_t(3 * bpt)) image.push_back(buffer[i]);
        }
        const std::string path = dir / "round.png";
        ASSERT_TRUE(TEX_write_png(path, info, buffer.data()));
        EXPECT_EQ(decode_png(kt::read_file(path)).color_type, r.color_type);
        unsigned char* pixels = nullptr;
        TEX_image_info back;
        ASSERT_EQ(TEX_load_image_file(path, &pixels, r.format, 0, 0, &back), 1);
        EXPECT_EQ(bytes(pixels, pixels + image.size()), image);
        std::free(pixels);
    }
    // A folder that does not exist: false, nothing shown, nothing left.
    const bytes one = {1, 2, 3};
    // The write fails because the folder does not exist, and no partial file may be left behind.
    EXPECT_FALSE(TEX_write_png_file(dir / "missing/shot.png", 1, 1, 3, one.data()));
    EXPECT_FALSE(kt::file_exists(dir / "missing/shot.png"));
    EXPECT_TRUE(alert_recorder::texts().empty());
}

}  // namespace

namespace {

// Points a map at bytes of exactly the file's size on the heap, so that a read past
// the end lands in AddressSanitizer's red zone instead of the rest of a page.
struct heap_map {
    std::vector<char> bytes;
    xmap map;
    // The map is aimed at the vector directly without opening any file; "heap" stands in as the
    // path in any alert text.
    explicit heap_map(const std::string& file) : bytes(file.begin(), file.end()) {
        map.path = "heap";
        map.base = map.cursor = bytes.data();
        map.end = bytes.data() + bytes.size();
    }
};

// Reads the file as the build would pick the reader; answers the result and
// checks that a failed read leaves no buffer.
int32_t read_any(const std::string& file) {
    heap_map h(file);
    unsigned char* pixels = nullptr;
    TEX_image_info info;
    int32_t result = 0;
    // A file starting with "DDS " only has its header read; no pixel buffer is made.
    if (file.compare(0, 4, "DDS ") == 0) {
        const char* data = nullptr;
        result = TEX_read_dds_header("heap", h.map, &data, &info);
        if (result) {
            // The texel data the header describes must end inside the bytes given.
            EXPECT_LE(data + info.byte_size(), h.map.end);
        }
    } else if (file.compare(0, 2, "BM") == 0) {
        // BMP and PNG are read as RGBA rounded up, the PNG in mode 2, so most reader paths run.
        result = TEX_read_bmp("heap", h.map, &pixels, GL_RGBA, 0, true, &info);
    } else {
        int32_t hint = 0;
        result = TEX_read_png("heap", h.map, &pixels, GL_RGBA, 0, true, 2, &info, &hint);
    }
    // A buffer must exist exactly when a BMP or PNG read succeeds.
    EXPECT_EQ(pixels != nullptr, result == 1 && file.compare(0, 4, "DDS ") != 0);
    std::free(pixels);
    return result;
}

TEST(TexReaderBounds, EveryCutAndEveryFlippedByte) {
    alert_recorder alerts;
    png_recipe p = interlaced();
    p.texts = {{"comment", "NORMAL_HIGH_PRECISION"}};
    p.gamma = 1 / 2.2;
    const std::string bmp_file = bmp_3x2();
    struct row {
        const char* what;
        std::string file;
        size_t signature;                      // cuts start here; these bytes are never flipped
        std::pair<size_t, size_t> keep;        // nor these: the BMP fields whose damage is fatal
        size_t whole_from;                     // cuts at least this long still read (0: none checked)
    } rows[] = {
        // The last row needs its texels, not its padding.
        {"BMP", bmp_file, 2, {28, 34}, 54 + 12 + 9},
        {"PNG", png(p), 8, {0, 0}, 0},
        {"DDS chain", dds(0x4, "DXT5", 8, 8, 0x20000, 0x400000, 16 * 4 + 16 * 3), 4, {0, 0}, 128 + 16 * 7},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // The whole file must read before any cut or damage is tried.
        ASSERT_EQ(read_any(r.file), 1);
        // Cuts start after the signature, so each cut still reaches the same reader.
        for (size_t n = r.signature; n < r.file.size(); ++n) {
            const int32_t got = read_any(r.file.substr(0, n));
            // With whole_from at 0, as for the PNG, cuts only have to leave no buffer behind and
            // stay inside the bytes.
            if (r.whole_from) {
                EXPECT_EQ(got, n >= r.whole_from ? 1 : 0) << "cut at " << n;
            }
        }
        for (size_t at = r.signature; at < r.file.size(); ++at) {
            // Bytes 28 to 33 hold the BMP bit depth and compression; damaging them hits the fatal
            // checks seen in FatalCases.
            if (at >= r.keep.first && at < r.keep.second) continue;
            std::string damaged = r.file;
            // XOR with 0xFF flips every bit of the byte. The result is ignored; only read_any's
            // buffer check and the sanitizer judge it.
            damaged[at] = static_cast<char>(damaged[at] ^ 0xFF);
            read_any(damaged);
        }
    }
    // The cut PNGs raise libpng errors, so some alerts must have been recorded.
    EXPECT_FALSE(alerts.texts().empty());  // the cut PNGs were reported
}

}  // namespace
