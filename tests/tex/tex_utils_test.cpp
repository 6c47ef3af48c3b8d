/*
 * Unit tests pin down the texture helpers byte for byte. Each test builds a TEX_image_info with
 * image(), runs one helper on a small byte or float buffer, and compares exact results. The mip
 * tests pass a first and a last level and size the destination to hold only those levels, often
 * with a 0xEE guard byte after them to catch writes past the end. The flip tests also check the
 * returned flag, which comes back 1 when a three-colour DXT1 block uses index 3.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/TEX/TEX_utils.h"

namespace {

using bytes = std::vector<unsigned char>;

// Padding is the count of extra bytes after each row. A nonzero mips asks for the whole chain down
// to 1 x 1, and a nonzero floats makes the buffers floats instead of bytes.
TEX_image_info image(int32_t format, int32_t w, int32_t h, int32_t padding = 0, int32_t mips = 0, int32_t floats = 0) {
    TEX_image_info i;
    i.pixel_format = format;
    i.width = w;
    i.height = h;
    i.row_padding = padding;
    i.has_mips = mips;
    i.float_elements = floats;
    return i;
}

// Worked sums: DXT1 256 levels take 32768, 8192, 2048, 512, 128 and 32 bytes, then 8 bytes each
// for the 4, 2 and 1 texel sides, 43704 in all. DXT5 5 x 2 rounds up to 2 x 1 blocks of 16 bytes.
// The ALPHA chain pays 1 padding byte per row at 4 x 2, 2 x 1 and 1 x 1. Depth 16 at 4 x 4 is 32
// bytes whatever the padding, and an unknown format gives 0.
TEST(TexImageInfo, ByteSizes) {
    struct row {
        const char* what;
        TEX_image_info info;
        int64_t expect;
    } rows[] = {
        {"DXT1 256 with mips", image(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 256, 256, 0, 1), 43704},
        {"DXT1 256 level 0", image(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 256, 256), 32768},
        {"DXT5 blocks round up", image(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 5, 2), 2 * 1 * 16},
        {"RGB 4x1 with 2 bytes of padding", image(GL_RGB, 4, 1, 2), 14},
        {"padding at every level of a chain", image(GL_ALPHA, 4, 2, 1, 1), 2 * 5 + 1 * 3 + 1 * 2},
        {"depth formats do not count padding", image(GL_DEPTH_COMPONENT16, 4, 4, 7), 32},
        {"not in the table", image(GL_RGBA32I, 16, 16), 0},
        {"RGBA32F", image(GL_RGBA32F, 2, 2), 64},
        {"largest side in 64 bits", image(GL_RGBA32F, 4096, 4096, 0, 1), 357913936},
    };
    for (const row& r : rows) EXPECT_EQ(r.info.byte_size(), r.expect) << r.what;
}

// Values 0..15 reduced by 2 x 2: block {0, 1, 4, 5} has mean 2.5 and yields 2, so means are
// truncated. The result is packed at the buffer's start and info shrinks to the new size.
TEST(TexConvert, ReduceInPlaceAveragesBlocks) {
    bytes p(16);
    for (int i = 0; i < 16; ++i) p[i] = static_cast<unsigned char>(i);
    TEX_image_info info = image(GL_ALPHA, 4, 4);
    TEX_reduce_in_place(info, p.data(), 2, 2);
    EXPECT_EQ(info.width, 2);
    EXPECT_EQ(info.height, 2);
    EXPECT_EQ(bytes(p.begin(), p.begin() + 4), (bytes{2, 4, 10, 12}));

    // RGB with row padding: output rows keep the padding after them.
    bytes q = {10, 20, 30, 30, 40, 50, 9, 9,  //
               50, 60, 70, 70, 80, 90, 9, 9};
    // Row stride is 2 * 3 + 2 = 8 bytes, and the four texels average to (40, 50, 60).
    TEX_image_info rgb = image(GL_RGB, 2, 2, 2);
    TEX_reduce_in_place(rgb, q.data(), 2, 2);
    EXPECT_EQ(bytes(q.begin(), q.begin() + 3), (bytes{40, 50, 60}));
    EXPECT_EQ(rgb.width, 1);
}

// Texel 2 lies within 2 of both opaque texels and takes their mean, (100, 0, 50). Texel 3 is 2
// from blue but 3 from red, so only blue counts. Texel 5 has none within 2 and is unchanged. Alpha
// stays 0 and the opaque texels are left as they were.
TEST(TexConvert, BleedAlphaFillsFromOpaqueNeighbours) {
    // 6 x 1: opaque red at 0, opaque blue at 1; texel 3 sees both, texel 5 none.
    bytes p = {200, 0, 0, 255, 0, 0, 100, 255, 1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3, 0, 4, 4, 4, 0};
    const bytes before = p;
    TEX_bleed_alpha(image(GL_RGBA, 6, 1), p.data());
    EXPECT_EQ(bytes(p.begin() + 8, p.begin() + 12), (bytes{100, 0, 50, 0}));   // mean of both
    EXPECT_EQ(bytes(p.begin() + 12, p.begin() + 16), (bytes{0, 0, 100, 0}));   // only blue within 2
    EXPECT_EQ(bytes(p.begin() + 20, p.begin() + 24), (bytes{4, 4, 4, 0}));     // nothing within 2
    EXPECT_EQ(bytes(p.begin(), p.begin() + 8), bytes(before.begin(), before.begin() + 8));

    // With no opaque texel at all, the image must come back byte for byte unchanged.
    bytes clear(4 * 9, 7);
    for (size_t i = 3; i < clear.size(); i += 4) clear[i] = 0;
    const bytes same = clear;
    TEX_bleed_alpha(image(GL_RGBA, 3, 3), clear.data());
    EXPECT_EQ(clear, same);
}

// Equal heights give 127, the flat value, in the first two bytes, while the third and fourth bytes
// keep their values.
TEST(TexConvert, HeightToNormal) {
    bytes flat(4 * 4 * 4, 0);
    for (size_t i = 2; i < flat.size(); i += 4) flat[i] = 90;
    TEX_height_to_normal(flat.data(), image(GL_RGBA, 4, 4), 1.0f);
    for (size_t i = 0; i < flat.size(); i += 4) {
        EXPECT_EQ(flat[i], 127);
        EXPECT_EQ(flat[i + 1], 127);
        EXPECT_EQ(flat[i + 2], 90);
        EXPECT_EQ(flat[i + 3], 0);
    }
    // A step in x, RGB with padding: the texel before the step leans one way, the
    // one at the wrap the other; steep slopes are kept within 0..254.
    bytes step = {0, 0, 0, 0, 0, 255, 9,  //
                  0, 0, 0, 0, 0, 255, 9};
    // Row stride is 2 * 3 + 1 = 7 and only the third byte varies, 0 then 255. Texel 1's x
    // neighbour wraps to texel 0, so texel 0 saturates at 254 and texel 1 at 0. The two rows are
    // equal, so y stays 127.
    TEX_height_to_normal(step.data(), image(GL_RGB, 2, 2, 1), 4.0f);
    EXPECT_EQ(step[0], 254);
    EXPECT_EQ(step[3], 0);
    EXPECT_EQ(step[1], 127);
    EXPECT_EQ(step[6], 9);  // padding untouched
}

TEST(TexFlip, RowsOfUncompressedImages) {
    bytes p = {1, 1, 1, 2, 2, 2, 3, 3, 3};
    // A 1 x 3 RGB image with 3-byte rows: the flip reverses row order and returns 0.
    EXPECT_EQ(TEX_flip_image(GL_RGB, p.data(), 1, 3, 9), 0);
    EXPECT_EQ(p, (bytes{3, 3, 3, 2, 2, 2, 1, 1, 1}));
}

// A DXT1 block: colours c0, c1 and one index byte per texel row.
bytes dxt1_block(uint16_t c0, uint16_t c1, bytes idx) {
    // Colours are stored low byte first, so 9 becomes {9, 0}; the four index bytes follow, 8 bytes
    // per block.
    bytes b = {static_cast<unsigned char>(c0), static_cast<unsigned char>(c0 >> 8), static_cast<unsigned char>(c1),
               static_cast<unsigned char>(c1 >> 8)};
    b.insert(b.end(), idx.begin(), idx.end());
    return b;
}

// Block rows come out bottom first, and within each block the four index bytes reverse while the
// colour bytes stay.
TEST(TexFlip, Dxt1BlockRows) {
    // 4 x 12: three block rows; the middle one is reversed within its block too.
    bytes top = dxt1_block(9, 5, {1, 2, 3, 4}), mid = dxt1_block(9, 5, {5, 6, 7, 8}), bot = dxt1_block(9, 5, {9, 10, 11, 12});
    bytes p = top;
    p.insert(p.end(), mid.begin(), mid.end());
    p.insert(p.end(), bot.begin(), bot.end());
    EXPECT_EQ(TEX_flip_image(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, p.data(), 4, 12, 24), 0);
    EXPECT_EQ(p, (bytes{9, 0, 5, 0, 12, 11, 10, 9, 9, 0, 5, 0, 8, 7, 6, 5, 9, 0, 5, 0, 4, 3, 2, 1}));

    // 8-high: a three-colour block using index 3 in the top block row is reported.
    bytes t = dxt1_block(7, 7, {0xFF, 0xFF, 0xFF, 0xFF});
    // t, above, has c0 equal to c1 (7), the three-colour mode where index 3 is transparent; o has
    // c0 9 above c1 5, so it is in four-colour mode.
    bytes o = dxt1_block(9, 5, {0xFF, 0xFF, 0xFF, 0xFF});  // four-colour mode: 3 is opaque
    bytes img = t;
    img.insert(img.end(), o.begin(), o.end());
    // Returns 1 when any block holds transparent texels.
    EXPECT_EQ(TEX_flip_image(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, img.data(), 4, 8, 16), 1);
    bytes opaque = o;
    opaque.insert(opaque.end(), o.begin(), o.end());
    EXPECT_EQ(TEX_flip_image(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, opaque.data(), 4, 8, 16), 0);
    // A transparent block in the middle block row counts as well.
    bytes three = o;
    three.insert(three.end(), t.begin(), t.end());
    three.insert(three.end(), o.begin(), o.end());
    // The flag is 1 here even with the RGB DXT1 format, so it follows block contents rather than
    // the format constant.
    EXPECT_EQ(TEX_flip_image(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, three.data(), 4, 12, 24), 1);
}

// Levels under 4 texels high move only the index bytes of rows that exist. Two rows swap bytes 1
// and 2, a 1-texel level is untouched, and four rows reverse all four bytes.
TEST(TexFlip, SmallLevelsTurnUpright) {
    struct row {
        const char* what;
        int32_t w, h;
        bytes idx, expect;
    } rows[] = {
        {"two rows swap", 4, 2, {1, 2, 3, 4}, {2, 1, 3, 4}},
        {"narrow level", 2, 2, {1, 2, 3, 4}, {2, 1, 3, 4}},
        {"one texel", 1, 1, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"a single block row of 4", 2, 4, {1, 2, 3, 4}, {4, 3, 2, 1}},
    };
    for (const row& r : rows) {
        bytes b = dxt1_block(9, 5, r.idx);
        // 8 is the buffer size of the one DXT1 block.
        TEX_flip_image(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, b.data(), r.w, r.h, 8);
        EXPECT_EQ(bytes(b.begin() + 4, b.end()), r.expect) << r.what;
    }
}

TEST(TexFlip, Dxt3AndDxt5Blocks) {
    // DXT3's explicit alpha holds two bytes per texel row, and the four pairs reverse just like
    // the index bytes.
    bytes d3 = {0x11, 0x12, 0x21, 0x22, 0x31, 0x32, 0x41, 0x42, 9, 0, 5, 0, 1, 2, 3, 4};
    TEX_flip_image(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, d3.data(), 4, 4, 16);
    EXPECT_EQ(d3, (bytes{0x41, 0x42, 0x31, 0x32, 0x21, 0x22, 0x11, 0x12, 9, 0, 5, 0, 4, 3, 2, 1}));

    // Alpha rows 0xABC, 0xDEF, 0x123, 0x456, row 0 in the lowest bits.
    const uint64_t bits = 0xABCull | 0xDEFull << 12 | 0x123ull << 24 | 0x456ull << 36;
    bytes d5 = {200, 10};
    for (int i = 0; i < 6; ++i) d5.push_back(static_cast<unsigned char>(bits >> (8 * i)));
    d5.insert(d5.end(), {9, 0, 5, 0, 1, 2, 3, 4});
    TEX_flip_image(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, d5.data(), 4, 4, 16);
    uint64_t got = 0;
    for (int i = 0; i < 6; ++i) got |= uint64_t(d5[2 + i]) << (8 * i);
    EXPECT_EQ(got, 0x456ull | 0x123ull << 12 | 0xDEFull << 24 | 0xABCull << 36);
    EXPECT_EQ(bytes(d5.begin(), d5.begin() + 2), (bytes{200, 10}));
    EXPECT_EQ(bytes(d5.begin() + 12, d5.end()), (bytes{4, 3, 2, 1}));
}

TEST(TexFlip, ChainFlipsEveryLevel) {
    // DXT1 8 x 8 with mips: 4 blocks, 1, 1, 1. The 1 x 1 level holds the transparent block.
    bytes p;
    for (int i = 0; i < 4; ++i) {
        bytes b = dxt1_block(9, 5, {static_cast<unsigned char>(i), 0, 0, 1});
        p.insert(p.end(), b.begin(), b.end());
    }
    bytes l1 = dxt1_block(9, 5, {1, 2, 3, 4}), l2 = dxt1_block(9, 5, {1, 2, 3, 4}), l3 = dxt1_block(4, 4, {3, 0, 0, 0});
    for (const bytes* b : {&l1, &l2, &l3}) p.insert(p.end(), b->begin(), b->end());
    TEX_image_info info = image(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, 8, 0, 1);
    // The chain must fill the buffer exactly, or the flip would run past its end.
    ASSERT_EQ(info.byte_size(), int64_t(p.size()));
    // Returns 1 because l3 has c0 equal to c1 and index 3 in its first texel; the flag covers
    // every level of the chain.
    EXPECT_EQ(TEX_flip_chain(info, p.data()), 1);
    // Block 2, from the second block row, now comes first, with its indices {2, 0, 0, 1} reversed.
    EXPECT_EQ(bytes(p.begin() + 4, p.begin() + 8), (bytes{1, 0, 0, 2}));  // block rows exchanged and reversed
    EXPECT_EQ(bytes(p.begin() + 36, p.begin() + 40), (bytes{4, 3, 2, 1}));  // 4 x 4
    EXPECT_EQ(bytes(p.begin() + 44, p.begin() + 48), (bytes{2, 1, 3, 4}));  // 2 x 2
    EXPECT_EQ(bytes(p.begin() + 52, p.begin() + 56), (bytes{3, 0, 0, 0}));  // 1 x 1
}

// For source 0, 0, 255, 255, linear light decodes to 0, 0, 1, 1, and the mean 0.5 re-encodes to
// 187. Plain averaging gives 127.5, truncated to 127. A single channel in normal mode, and both
// mode bits together, fall back to the plain box.
TEST(TexMips, LinearLightAgainstPlainBox) {
    const bytes src = {0, 0, 255, 255};
    struct row {
        const char* what;
        int32_t mode;
        unsigned char expect;
    } rows[] = {
        {"linear light", TEX_mip_linear, 187},
        {"plain", TEX_mip_plain, 127},
        {"normal mode on one channel: box", TEX_mip_normal, 127},
        {"both mode bits: plain box", TEX_mip_normal | TEX_mip_plain, 127},
    };
    for (const row& r : rows) {
        bytes dst(5, 0xEE);
        // First level 0 copies the source as level 0, and last level -1 runs on to the 1 x 1
        // level, here 4 + 1 bytes.
        TEX_build_mip_chain(image(GL_ALPHA, 2, 2), r.mode, src.data(), dst.data(), 0, -1);
        EXPECT_EQ(bytes(dst.begin(), dst.begin() + 4), src) << r.what;
        EXPECT_EQ(dst[4], r.expect) << r.what;
    }
}

TEST(TexMips, LevelsOfAWideImage) {
    bytes src(8 * 2 * 4);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>(i * 7);
    const TEX_image_info info = image(GL_RGBA, 8, 2, 0, 1);
    // The 8 x 2 chain has levels 8 x 2, 4 x 1, 2 x 1 and 1 x 1.
    EXPECT_EQ(TEX_level_count(8, 2), 4);
    EXPECT_EQ(info.byte_size(), (16 + 4 + 2 + 1) * 4);
    bytes dst(size_t(info.byte_size()) + 4, 0xEE);
    TEX_build_mip_chain(info, TEX_mip_plain, src.data(), dst.data(), 0, -1);
    EXPECT_EQ(dst[dst.size() - 4], 0xEE);  // nothing past the 1 x 1 level
    // The 1 x 1 level's red is the truncated mean of all 16 reds.
    unsigned sum = 0;
    for (size_t i = 0; i < src.size(); i += 4) sum += src[i];
    // The expected value is one mean over all 16 reds rather than a mean of truncated means. Each
    // level must therefore come from the source, not from the level above it.
    EXPECT_EQ(dst[(16 + 4 + 2) * 4], sum / 16);
}

// The exact block means of level i, as a one-pass chain must produce them.
std::vector<double> block_means(const bytes& src, int w, int h, int ch, int level, int c, double (*conv)(unsigned char)) {
    // Level l averages blocks of 2^l source texels per side, cut to the image size. For 1 x 8 at
    // level 2 that is 1 x 2 outputs, each a 1 x 4 block.
    const int ow = std::max(1, w >> level), oh = std::max(1, h >> level);
    const int bw = std::min(1 << level, w), bh = std::min(1 << level, h);
    std::vector<double> out;
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) {
            double s = 0;
            for (int j = 0; j < bh; ++j)
                for (int i = 0; i < bw; ++i) s += conv(src[((y * bh + j) * w + x * bw + i) * ch + c]);
            out.push_back(s / (bw * bh));
        }
    return out;
}

double decode(unsigned char v) { return TEX_srgb_decode(v / 255.0f); }
double raw(unsigned char v) { return v; }
unsigned char encode(double m) {
    // Encodes to sRGB with an exponent close to 1/2.4. The cast truncates, hence the tolerance of
    // 1 where this is used.
    const double e = m <= 0.0031308 ? m * 12.92 : 1.055 * std::pow(m, 0.41666) - 0.055;
    return static_cast<unsigned char>(std::clamp(e * 255, 0.0, 255.0));
}

TEST(TexMips, OnePassChainsAverageExactBlocks) {
    struct row {
        int w, h, first;
    } rows[] = {{16, 4, 0}, {4, 16, 1}, {8, 8, 2}, {6, 5, 1}, {1, 8, 0}};
    // The fixed seed gives the same source bytes on every run.
    std::mt19937 rng(7);
    for (const row& r : rows) {
        bytes src(size_t(r.w) * r.h * 4);
        for (auto& b : src) b = static_cast<unsigned char>(rng());
        const TEX_image_info info = image(GL_RGBA, r.w, r.h, 0, 1);
        size_t need = 0;
        for (int level = r.first; level < TEX_level_count(r.w, r.h); ++level)
            need += size_t(std::max(1, r.w >> level)) * std::max(1, r.h >> level) * 4;
        bytes dst(need + 4, 0xEE);
        TEX_build_mip_chain(info, TEX_mip_linear, src.data(), dst.data(), r.first, -1);
        size_t at = 0;
        for (int level = r.first; level < TEX_level_count(r.w, r.h); ++level) {
            const int n = std::max(1, r.w >> level) * std::max(1, r.h >> level);
            if (level == 0) {
                EXPECT_TRUE(std::equal(src.begin(), src.end(), dst.begin()));
            } else if ((r.w & (r.w - 1)) == 0 && (r.h & (r.h - 1)) == 0) {
                // Colour is compared after sRGB decode, averaging and re-encode, whereas alpha is
                // averaged raw and truncated.
                const auto red = block_means(src, r.w, r.h, 4, level, 0, decode);
                const auto alpha = block_means(src, r.w, r.h, 4, level, 3, raw);
                for (int t = 0; t < n; ++t) {
                    EXPECT_NEAR(dst[at + t * 4], encode(red[t]), 1) << r.w << "x" << r.h << " level " << level << " texel " << t;
                    EXPECT_EQ(dst[at + t * 4 + 3], static_cast<unsigned char>(alpha[t])) << r.w << "x" << r.h << " level " << level;
                }
            } else {
                // Other sizes: blocks of the largest power of two that fits.
                const int bw = std::min(1 << level, 1 << (31 - __builtin_clz(r.w)));
                const int bh = std::min(1 << level, 1 << (31 - __builtin_clz(r.h)));
                double s = 0;
                for (int j = 0; j < bh; ++j)
                    for (int i = 0; i < bw; ++i) s += src[(j * r.w + i) * 4 + 3];
                EXPECT_EQ(dst[at + 3], static_cast<unsigned char>(s / (bw * bh))) << r.w << "x" << r.h << " level " << level;
            }
            at += size_t(n) * 4;
        }
        EXPECT_EQ(at, need);
        EXPECT_EQ(dst[need], 0xEE);  // nothing past the last level
    }
}

TEST(TexMips, FlatAlphaStaysExact) {
    // Alpha of 200 everywhere must stay exactly 200 at every level from 1 on, so no rounding drift
    // creeps into alpha.
    bytes src(16 * 16 * 4, 200);
    const TEX_image_info info = image(GL_RGBA, 16, 16, 0, 1);
    bytes dst(size_t(info.byte_size()) - src.size());
    TEX_build_mip_chain(info, TEX_mip_linear, src.data(), dst.data(), 1, -1);
    for (size_t i = 3; i < dst.size(); i += 4) ASSERT_EQ(dst[i], 200) << i;
}

TEST(TexMips, FloatNormalGlossLowersGlossWhereNormalsDisagree) {
    std::vector<float> src(4 * 4 * 4);
    for (size_t t = 0; t < 16; ++t) {
        src[t * 4 + 0] = 0.5f;
        src[t * 4 + 1] = 0.5f;
        src[t * 4 + 2] = 0.25f;
        src[t * 4 + 3] = 1.0f;
    }
    const TEX_image_info info = image(GL_RGBA, 4, 4, 0, 1, 1);
    std::vector<float> dst(4 * (16 + 4 + 1), -1);
    TEX_build_mip_chain(info, TEX_mip_normal, src.data(), dst.data(), 0, -1);
    for (size_t t = 16; t < 21; ++t) {
        EXPECT_FLOAT_EQ(dst[t * 4 + 0], 0.5f);
        EXPECT_FLOAT_EQ(dst[t * 4 + 1], 0.5f);
        EXPECT_FLOAT_EQ(dst[t * 4 + 2], 0.25f);
        // Agreeing normals still lose a little gloss. Both levels expect the same 0.99, so the
        // drop is not compounded level by level.
        EXPECT_NEAR(dst[t * 4 + 3], 0.99f, 1e-6);
    }
    // Normals leaning apart in x: the mean is shorter than 1, so the gloss drops.
    for (size_t t = 0; t < 16; ++t) src[t * 4 + 0] = (t % 2) ? 0.9f : 0.1f;
    // First and last level 1 write only the 2 x 2 level, at the start of dst.
    TEX_build_mip_chain(info, TEX_mip_normal, src.data(), dst.data(), 1, 1);
    EXPECT_NEAR(dst[0], 0.5f, 1e-6);
    // The x values 0.1 and 0.9 average to 0.5, a vector shorter than the inputs, so the gloss
    // falls below 0.9.
    EXPECT_LT(dst[3], 0.9f);
    // Floats in the plain and linear modes get nothing.
    std::vector<float> untouched(4 * 5, -1);
    TEX_build_mip_chain(info, TEX_mip_plain, src.data(), untouched.data(), 1, -1);
    TEX_build_mip_chain(info, TEX_mip_linear, src.data(), untouched.data(), 1, -1);
    for (float v : untouched) EXPECT_EQ(v, -1);
}

TEST(TexMips, ByteNormalGlossChain) {
    // 2 x 2, full gloss: normals that agree keep most of it, normals that lean
    // apart lose it; the third channel is averaged.
    struct row {
        const char* what;
        bytes src;
        bool glossy;
    } rows[] = {
        {"agreeing", {200, 128, 10, 255, 200, 128, 20, 255, 200, 128, 30, 255, 200, 128, 40, 255}, true},
        {"leaning apart", {20, 128, 10, 255, 235, 128, 20, 255, 20, 128, 30, 255, 235, 128, 40, 255}, false},
    };
    for (const row& r : rows) {
        bytes dst(4, 0xEE);
        // The third channel, 10 to 40, averages to 25; gloss is checked only by bound.
        TEX_build_mip_chain(image(GL_RGBA, 2, 2), TEX_mip_normal, r.src.data(), dst.data(), 1, 1);
        EXPECT_EQ(dst[2], 25) << r.what;
        if (r.glossy) {
            EXPECT_GE(dst[3], 250) << r.what;
            EXPECT_NEAR(dst[0], 200, 1) << r.what;
        } else {
            EXPECT_LT(dst[3], 128) << r.what;
            EXPECT_NEAR(dst[0], 127, 1) << r.what;
        }
    }
}

// With row stride 6, the 2 x 1 level is (0+4+4+8)/4 = 4 and (8+12+12+16)/4 = 12, and the 1 x 1
// level is 64/8 = 8. dst is packed without padding.
TEST(TexMips, BoxChainFromAPaddedSourceAndALaterFirstLevel) {
    // 4 x 2 one channel, two bytes of padding per row.
    const bytes src = {0, 4, 8, 12, 99, 99,  //
                       4, 8, 12, 16, 99, 99};
    bytes dst(8 + 2 + 1, 0xEE);
    TEX_build_mip_chain(image(GL_ALPHA, 4, 2, 2), TEX_mip_plain, src.data(), dst.data(), 0, -1);
    EXPECT_EQ(dst, (bytes{0, 4, 8, 12, 4, 8, 12, 16, 4, 12, 8}));
    bytes later(2 + 1, 0xEE);
    // The last level is inclusive, so levels 1 to 2 write 3 bytes.
    TEX_build_mip_chain(image(GL_ALPHA, 4, 2, 2), TEX_mip_plain, src.data(), later.data(), 1, 2);
    EXPECT_EQ(later, (bytes{4, 12, 8}));
    bytes only(1, 0xEE);
    TEX_build_mip_chain(image(GL_ALPHA, 4, 2, 2), TEX_mip_plain, src.data(), only.data(), 2, 2);
    EXPECT_EQ(only[0], 8);
}

TEST(TexMips, NormalChainRenormalises) {
    // One normal leaning right, one straight up: the mean vector renormalised,
    // not the mean of the bytes (165).
    const bytes src = {204, 128, 40, 127, 128, 60};
    bytes dst(6 + 3);
    TEX_build_mip_chain(image(GL_RGB, 2, 1), TEX_mip_normal, src.data(), dst.data(), 0, -1);
    // The renormalised vector gives 167, while the third byte is averaged plainly, 40 and 60 to
    // 50.
    EXPECT_EQ(dst[6], 167);
    EXPECT_EQ(dst[7], 128);
    EXPECT_EQ(dst[8], 50);
}

}  // namespace
