/*
 * Sizes, flips, reductions and mip chains for texture images held in memory. TEX_build_mip_chain
 * reads the pixel format, element type and mode, then picks a chain routine. Box chains
 * (box_chain) compute each level from the one written just before. One-pass chains
 * (one_pass_chain) read the source once, add texels into per-level sums and write each block as it
 * completes. Every chain writes its levels back to back, tightly packed; when first is 0, level 0
 * is first copied without its row padding. The sRGB lookup table is built once, on first use, and
 * shared by the linear policies.
 */
#include "core/TEX/TEX_utils.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/utils/alert.h"

namespace {

using u8 = unsigned char;

// Index of the highest set bit, e.g. 12 gives 3; zero gives 0, the same as 1.
int32_t log2_floor(uint32_t v) { return v ? 31 - __builtin_clz(v) : 0; }
// Largest power of two not above v, e.g. 12 gives 8; zero and negatives give 1.
int32_t bit_floor(int32_t v) { return v > 0 ? int32_t(1) << log2_floor(static_cast<uint32_t>(v)) : 1; }
bool is_pow2(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }
// Side length at a mip level, never below 1: a side of 12 is 3 at level 2 and 1 at level 4.
int32_t level_dim(int32_t v, int32_t level) { return std::max<int32_t>(1, v >> level); }
// Texels of a level-n block along one side: the factor, kept to a power of two
// within the side so that a sum never takes more texels than its shift divides by.
int32_t block_dim(int32_t v, int32_t level) { return std::min<int32_t>(int32_t(1) << level, bit_floor(v)); }

// A negative last, or one past the 1x1 level, means every level down to 1x1: for 16x4 there are 5
// levels, so -1 becomes 4.
int32_t clamp_last(int32_t width, int32_t height, int32_t last) {
    const int32_t top = TEX_level_count(width, height) - 1;
    return (last < 0 || last > top) ? top : last;
}

// Level bytes without row padding, in 64 bits so a large width times height cannot overflow int32.
int64_t tight_level_bytes(int32_t w, int32_t h, int32_t level, int32_t texel_bytes) {
    return int64_t(level_dim(w, level)) * level_dim(h, level) * texel_bytes;
}

// Copies level 0 row by row, leaving the source's row padding behind.
u8* copy_level0(int32_t w, int32_t h, int32_t texel_bytes, int32_t padding, const u8* src, u8* dst) {
    const size_t row = size_t(w) * texel_bytes;
    // Source rows step by row plus padding, destination rows by row alone.
    for (int32_t y = 0; y < h; ++y) std::memcpy(dst + row * y, src + (row + padding) * y, row);
    return dst + row * h;
}

// One box reduction by 2^n of an 8-bit image with ch channels.
void box_reduce_8(const u8* src, int32_t sw, int32_t sh, size_t stride, int32_t ch, int32_t n, u8* dst) {
    // Example: sw=6, n=1 gives ow=3 and bw=2; sw=3, n=2 gives ow=1 and bw=min(4,2)=2. Because bw
    // and bh are powers of two, sum >> shift is the block mean.
    const int32_t ow = level_dim(sw, n), oh = level_dim(sh, n);
    const int32_t bw = block_dim(sw, n), bh = block_dim(sh, n);
    const int32_t shift = log2_floor(bw) + log2_floor(bh);
    for (int32_t y = 0; y < oh; ++y)
        for (int32_t x = 0; x < ow; ++x)
            for (int32_t c = 0; c < ch; ++c) {
                // 64-bit sum: even a large block of 255s cannot overflow it.
                uint64_t sum = 0;
                for (int32_t j = 0; j < bh; ++j) {
                    // Block row y*bh+j, first texel x*bw; channels are interleaved, so texels step
                    // by ch bytes.
                    const u8* p = src + stride * (size_t(y) * bh + j) + (size_t(x) * bw) * ch + c;
                    for (int32_t i = 0; i < bw; ++i) sum += p[size_t(i) * ch];
                }
                *dst++ = static_cast<u8>(sum >> shift);
            }
}

// Element access for the normal reductions: bytes are scaled to 0..1, floats are
// used as they are.
template <class T> double unit(T v);
// Bytes map to 0..1 (255 is 1.0); floats pass through unchanged.
template <> double unit<u8>(u8 v) { return v / 255.0; }
template <> double unit<float>(float v) { return v; }
template <class T> void put_unit(T* out, double v);
// Clamped, then truncated toward zero: 0.5 becomes 127.
template <> void put_unit<u8>(u8* out, double v) { *out = static_cast<u8>(std::clamp(v * 255.0, 0.0, 255.0)); }
template <> void put_unit<float>(float* out, double v) { *out = static_cast<float>(v); }

// One reduction by 2^n of a 3-channel normal map: the block's mean vector,
// renormalised; the third channel is averaged.
template <class T>
void normal_reduce(const u8* src, int32_t sw, int32_t sh, size_t stride, int32_t n, u8* dst_bytes) {
    // Writes elements of T, but the source is addressed through a byte stride, so padded byte rows
    // work for float images too.
    T* dst = reinterpret_cast<T*>(dst_bytes);
    const int32_t ow = level_dim(sw, n), oh = level_dim(sh, n);
    const int32_t bw = block_dim(sw, n), bh = block_dim(sh, n);
    for (int32_t y = 0; y < oh; ++y)
        for (int32_t x = 0; x < ow; ++x) {
            double X = 0, Y = 0, Z = 0, B = 0;
            for (int32_t j = 0; j < bh; ++j) {
                const T* p = reinterpret_cast<const T*>(src + stride * (size_t(y) * bh + j)) + size_t(x) * bw * 3;
                for (int32_t i = 0; i < bw; ++i, p += 3) {
                    // Channels 0 and 1 decode from 0..1 to -1..1, and Z is rebuilt as if the
                    // normal had unit length; the clamp keeps the root real when nx²+ny² exceeds
                    // 1.
                    const double nx = 2 * unit<T>(p[0]) - 1, ny = 2 * unit<T>(p[1]) - 1;
                    X += nx;
                    Y += ny;
                    Z += std::sqrt(std::max(0.0, 1 - nx * nx - ny * ny));
                    B += unit<T>(p[2]);
                }
            }
            // Only X and Y are divided by the mean vector's length, since Z is not stored. If the
            // block's normals cancel, L is 0 and both channels come out as 0.5.
            const double L = std::sqrt(X * X + Y * Y + Z * Z);
            if (L != 0) {
                X /= L;
                Y /= L;
            }
            put_unit<T>(dst++, X * 0.5 + 0.5);
            put_unit<T>(dst++, Y * 0.5 + 0.5);
            // The third channel is stored as the block mean, not as part of the vector.
            put_unit<T>(dst++, B / (double(bw) * bh));
        }
}

using reduce_fn = void (*)(const u8* src, int32_t sw, int32_t sh, size_t stride, int32_t n, u8* dst);

// Box-style chains: the first generated level from the source, every further one
// from the level just written.
void box_chain(int32_t w, int32_t h, int32_t texel_bytes, int32_t padding, const void* src_v, void* dst_v, int32_t first, int32_t last,
               reduce_fn reduce) {
    // Empty images and a negative first write nothing, as does a first past the clamped last.
    if (w < 1 || h < 1 || first < 0) return;
    last = clamp_last(w, h, last);
    if (first > last) return;
    const u8* src = static_cast<const u8*>(src_v);
    u8* out = static_cast<u8*>(dst_v);
    const u8* prev = src;
    size_t prev_stride = size_t(w) * texel_bytes + padding;
    int32_t pw = w, ph = h, level = first;
    if (first == 0) {
        out = copy_level0(w, h, texel_bytes, padding, src, out);
        // Later levels read the copy in dst, whose rows carry no padding, so the stride drops it.
        prev = static_cast<u8*>(dst_v);
        prev_stride = size_t(w) * texel_bytes;
        level = 1;
    } else {
        // Level `first` is reduced by 2^first straight from the padded source, with nothing
        // written for the skipped levels.
        reduce(src, w, h, prev_stride, first, out);
        prev = out;
        pw = level_dim(w, first);
        ph = level_dim(h, first);
        prev_stride = size_t(pw) * texel_bytes;
        out += tight_level_bytes(w, h, first, texel_bytes);
        level = first + 1;
    }
    for (; level <= last; ++level) {
        // Every further level halves the one before it (n = 1).
        reduce(prev, pw, ph, prev_stride, 1, out);
        prev = out;
        pw = level_dim(pw, 1);
        ph = level_dim(ph, 1);
        prev_stride = size_t(pw) * texel_bytes;
        // pw and ph already hold this level's size, so level 0 of that size gives its byte count.
        out += tight_level_bytes(pw, ph, 0, texel_bytes);
    }
}

// Fixes the channel count so that box_reduce_8 matches the reduce_fn signature.
template <int CH> void box_reduce_ch(const u8* s, int32_t sw, int32_t sh, size_t stride, int32_t n, u8* d) {
    box_reduce_8(s, sw, sh, stride, CH, n, d);
}

// ---- one-pass chains ----

struct srgb_table {
    // v[i] is the linear value of the sRGB byte i.
    double v[256];
    srgb_table() {
        for (int i = 0; i < 256; ++i) v[i] = TEX_srgb_decode(i / 255.0f);
    }
};
// Function-local static: built on first call and reused afterwards; C++11 makes its initialisation
// thread-safe.
const srgb_table& srgb_lut() {
    static const srgb_table t;
    return t;
}

u8 encode_byte(double m) {
    // sRGB encode, with 0.41666 close to 1/2.4, then truncated to a byte: m=1 gives exactly 1.0,
    // so 255.
    const double e = m <= 0.0031308 ? m * 12.92 : 1.055 * std::pow(m, 0.41666) - 0.055;
    return static_cast<u8>(std::clamp(e * 255.0, 0.0, 255.0));
}

// A policy converts a texel into accumulator values (add) and a block's sums into
// an output texel (store, with the block's texel count).
template <int CH> struct linear_policy {
    // Sums kept per texel, and the bytes read per source texel and written per output texel.
    static constexpr int accumulators = CH;
    static constexpr int in_bytes = CH, out_bytes = CH;
    static void add(const u8* t, double* a) {
        const double* lut = srgb_lut().v;
        for (int c = 0; c < CH; ++c) a[c] += lut[t[c]];
    }
    static void store(const double* a, double n, u8* out) {
        for (int c = 0; c < CH; ++c) out[c] = encode_byte(a[c] / n);
    }
};

struct linear_alpha_policy {
    static constexpr int accumulators = 4;
    static constexpr int in_bytes = 4, out_bytes = 4;
    static void add(const u8* t, double* a) {
        const double* lut = srgb_lut().v;
        a[0] += lut[t[0]];
        a[1] += lut[t[1]];
        a[2] += lut[t[2]];
        a[3] += t[3];  // alpha as stored; summed as bytes so a flat alpha stays exact
    }
    static void store(const double* a, double n, u8* out) {
        for (int c = 0; c < 3; ++c) out[c] = encode_byte(a[c] / n);
        // The alpha mean is clamped and truncated, not gamma-encoded.
        out[3] = static_cast<u8>(std::clamp(a[3] / n, 0.0, 255.0));
    }
};

// Normal and gloss: the length of the mean normal says how much the block's
// normals agree; the less they agree, the lower the gloss.
double gloss_from(double L, double R) {
    // L at or above 1 means every normal agrees, and only a small floor of 0.0001 is added.
    // Otherwise kappa grows with L: L=0.5 gives 1.8333, so with R=0 the gloss is 1 - sqrt(0.5454),
    // about 0.26.
    if (L >= 1) return std::max(0.0, 1 - std::sqrt(R * R + 1.0 / 10000.0));
    const double kappa = (3 * L - L * L * L) / (1 - L * L);
    if (kappa <= 0) return 0;
    return std::max(0.0, 1 - std::sqrt(R * R + 1 / kappa));
}

template <class T> struct normal_gloss_policy {
    static constexpr int accumulators = 5;
    static constexpr int in_bytes = 4 * sizeof(T), out_bytes = 4 * sizeof(T);
    static void add(const u8* tb, double* a) {
        const T* t = reinterpret_cast<const T*>(tb);
        const double x = 2 * unit<T>(t[0]) - 1, y = 2 * unit<T>(t[1]) - 1;
        a[0] += x;
        a[1] += y;
        a[2] += std::sqrt(std::max(0.0, 1 - x * x - y * y));
        a[3] += unit<T>(t[2]);
        // Channel 3 is summed as 1 minus its value, so a[4]/n is a mean of 1 - gloss, passed to
        // gloss_from as R.
        a[4] += 1 - unit<T>(t[3]);
    }
    static void store(const double* a, double n, u8* ob) {
        T* out = reinterpret_cast<T*>(ob);
        double X = a[0] / n, Y = a[1] / n;
        const double Z = a[2] / n;
        // When every normal has x²+y² at most 1, each has unit length and L is at most 1; the mean
        // of L below 1 lowers the stored gloss.
        const double L = std::sqrt(X * X + Y * Y + Z * Z);
        if (L != 0) {
            X /= L;
            Y /= L;
        }
        put_unit<T>(out + 0, X * 0.5 + 0.5);
        put_unit<T>(out + 1, Y * 0.5 + 0.5);
        put_unit<T>(out + 2, a[3] / n);
        put_unit<T>(out + 3, gloss_from(L, a[4] / n));
    }
};

// Packs the even-numbered bits of x into its low 16 bits. With t and t>>1 this turns a Z-order
// index into x and y: t=6 (binary 110) gives x=2, y=1.
uint32_t compact_bits(uint32_t x) {
    x &= 0x55555555u;
    x = (x ^ (x >> 1)) & 0x33333333u;
    x = (x ^ (x >> 2)) & 0x0f0f0f0fu;
    x = (x ^ (x >> 4)) & 0x00ff00ffu;
    x = (x ^ (x >> 8)) & 0x0000ffffu;
    return x;
}

template <class P>
void one_pass_chain(int32_t w, int32_t h, int32_t padding, const void* src_v, void* dst_v, int32_t first, int32_t last) {
    if (w < 1 || h < 1 || first < 0) return;
    last = clamp_last(w, h, last);
    if (first > last) return;
    const u8* src = static_cast<const u8*>(src_v);
    u8* dst = static_cast<u8*>(dst_v);
    const size_t stride = size_t(w) * P::in_bytes + padding;

    // Start of each level in dst; 32 entries cover every level count a 32-bit side can have.
    u8* level_out[32] = {};
    {
        u8* out = dst;
        // Without a level-0 copy, level `first` begins at dst itself.
        if (first == 0) out = copy_level0(w, h, P::in_bytes, padding, src, out);
        for (int32_t i = std::max(first, 1); i <= last; ++i) {
            level_out[i] = out;
            out += tight_level_bytes(w, h, i, P::out_bytes);
        }
    }
    const int32_t from = std::max(first, 1);
    if (from > last) return;
    auto put = [&](int32_t i, int32_t bx, int32_t by, const double* a) {
        // Texels in a level-i block: 8x2 at level 2 gives min(4,8)*min(4,2) = 8.
        const double n = double(std::min<int32_t>(int32_t(1) << i, w)) * std::min<int32_t>(int32_t(1) << i, h);
        P::store(a, n, level_out[i] + (size_t(by) * level_dim(w, i) + bx) * P::out_bytes);
    };

    // Non-power-of-two sides: each level re-reads its blocks from the source, with block_dim
    // sizes.
    if (!is_pow2(w) || !is_pow2(h)) {
        // Sizes that are not powers of two: each level's blocks averaged directly.
        for (int32_t i = from; i <= last; ++i) {
            const int32_t ow = level_dim(w, i), oh = level_dim(h, i), bw = block_dim(w, i), bh = block_dim(h, i);
            for (int32_t y = 0; y < oh; ++y)
                for (int32_t x = 0; x < ow; ++x) {
                    double a[P::accumulators] = {};
                    for (int32_t j = 0; j < bh; ++j)
                        for (int32_t k = 0; k < bw; ++k)
                            P::add(src + stride * (size_t(y) * bh + j) + (size_t(x) * bw + k) * P::in_bytes, a);
                    P::store(a, double(bw) * bh, level_out[i] + (size_t(y) * ow + x) * P::out_bytes);
                }
        }
        return;
    }

    // Texels in Z order within squares of the smaller side, square after square:
    // the blocks of every level complete one after another, and each completed
    // block's sums feed the block of the next level.
    const int32_t side = std::min(w, h);
    // Example 16x4: side 4, four squares along x, side_log 2.
    const int32_t squares = std::max(w, h) / side;
    const int32_t side_log = log2_floor(static_cast<uint32_t>(side));
    // acc[i] sums the current level-i block, and count[i] counts the children it has taken: texels
    // at level 1, completed level-(i-1) blocks above that.
    double acc[32][P::accumulators] = {};
    int32_t count[32] = {};
    for (int32_t sq = 0; sq < squares; ++sq) {
        const int32_t ox = w >= h ? sq * side : 0, oy = w >= h ? 0 : sq * side;
        const uint32_t texels = uint32_t(side) * uint32_t(side);
        for (uint32_t t = 0; t < texels; ++t) {
            // Z order within the square, shifted to the square's corner.
            const int32_t x = ox + int32_t(compact_bits(t)), y = oy + int32_t(compact_bits(t >> 1));
            P::add(src + stride * size_t(y) + size_t(x) * P::in_bytes, acc[1]);
            ++count[1];
            for (int32_t i = 1; i <= last; ++i) {
                // Up to side_log, a block joins 2x2 children; above it, a block spans squares
                // along the long side, so 2. With a side of 1 (e.g. 8x1), even level 1 takes 2
                // texels. For 16x4, levels 1 and 2 take 4 and levels 3 and 4 take 2.
                const int32_t children = (i == 1) ? (side_log >= 1 ? 4 : 2) : (i <= side_log ? 4 : 2);
                // The cascade stops at the first level whose block is still incomplete.
                if (count[i] < children) break;
                // Levels below `from` are summed but not stored. The last texel added lies inside
                // every block it completes, so x>>i and y>>i locate that block.
                if (i >= from) put(i, x >> i, y >> i, acc[i]);
                // The last level's sums go nowhere further.
                if (i < last) {
                    for (int c = 0; c < P::accumulators; ++c) acc[i + 1][c] += acc[i][c];
                    ++count[i + 1];
                }
                for (int c = 0; c < P::accumulators; ++c) acc[i][c] = 0;
                count[i] = 0;
            }
        }
    }
}

// Answers 0, the same as "no transparent texels".
int32_t illegal_format() {
    MACIBM_alert("Illegal format!", "", "", "", alert_assertion, __FILE__, __LINE__);
    return 0;
}

bool is_dxt1(int32_t f) { return f == GL_COMPRESSED_RGB_S3TC_DXT1_EXT || f == GL_COMPRESSED_RGBA_S3TC_DXT1_EXT; }

// Reverses the first `rows` of four 8-bit texel rows.
void reverse_bytes(unsigned char* p, int32_t rows) { std::reverse(p, p + std::clamp(rows, 0, 4)); }

}  // namespace

// Smallest power of two not below v, capped at 2^30: 1000 gives 1024, and v at or below 1 gives 1.
int32_t TEX_next_pow2(int32_t v) {
    int32_t p = 1;
    while (p < v && p < (int32_t(1) << 30)) p <<= 1;
    return p;
}

// Levels follow the longer side: 16x4 has 5 levels; sides below 1 count as 1, giving 1 level.
int32_t TEX_level_count(int32_t width, int32_t height) {
    return log2_floor(static_cast<uint32_t>(std::max({width, height, int32_t(1)}))) + 1;
}

// Bytes per texel, or per 4x4 block when *blocks is set; *padded says whether row padding counts.
// Formats not listed give 0.
int32_t TEX_format_size(int32_t f, bool* padded, bool* blocks) {
    bool pad = true, blk = false;
    int32_t size = 0;
    switch (f) {
    case GL_RED: case GL_ALPHA: case GL_LUMINANCE: case GL_COMPRESSED_ALPHA: size = 1; break;
    case GL_ALPHA16: case GL_RG: case GL_R16: case GL_R16F: case GL_R16I: case GL_ALPHA16F_ARB: case GL_ALPHA16I_EXT: size = 2; break;
    case GL_RGB: case GL_RGB8: case GL_BGR: case GL_SRGB: case GL_SRGB8: size = 3; break;
    case GL_RGBA: case GL_RGBA8: case GL_BGRA: case GL_RG16: case GL_R32F: case GL_RG16F: case GL_RG16I: case GL_ALPHA32F_ARB:
    case GL_SRGB_ALPHA: case GL_SRGB8_ALPHA8: case GL_RED_INTEGER: case GL_ALPHA_INTEGER_EXT: size = 4; break;
    case GL_RGB16: case GL_RGB16F: case GL_RGB16I: size = 6; break;
    case GL_RGBA16: case GL_RG_INTEGER: case GL_RG32F: case GL_RGBA16F: case GL_RGBA16I: size = 8; break;
    case GL_RGB32F: case GL_RGB_INTEGER: size = 12; break;
    case GL_RGBA32F: case GL_RGBA_INTEGER: size = 16; break;
    case GL_DEPTH_COMPONENT16: size = 2; pad = false; break;
    case GL_DEPTH_COMPONENT24: size = 3; pad = false; break;
    case GL_DEPTH_COMPONENT: case GL_DEPTH_COMPONENT32: size = 4; pad = false; break;
    case GL_COMPRESSED_RGB_S3TC_DXT1_EXT: case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT: case GL_COMPRESSED_RGB:
        size = 8; pad = false; blk = true; break;
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT: case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT: case GL_COMPRESSED_RGBA:
        size = 16; pad = false; blk = true; break;
    default: pad = false; break;
    }
    if (padded) *padded = pad;
    if (blocks) *blocks = blk;
    return size;
}

// DXT1 at 5x5: 2x2 blocks of 8 bytes, so 32 bytes.
int64_t TEX_level_byte_size(int32_t f, int32_t w, int32_t h, int32_t padding) {
    bool padded = false, blocks = false;
    const int64_t size = TEX_format_size(f, &padded, &blocks);
    if (size == 0 || w < 1 || h < 1) return 0;
    if (blocks) return ((int64_t(w) + 3) / 4) * ((int64_t(h) + 3) / 4) * size;
    // Row padding is added once per row, and only for padded formats.
    if (padded) return int64_t(h) * (int64_t(w) * size + padding);
    return int64_t(w) * h * size;
}

// With mips, each level is counted with the same row_padding.
int64_t TEX_image_info::byte_size() const {
    if (!has_mips) return TEX_level_byte_size(pixel_format, width, height, row_padding);
    int64_t total = 0;
    const int32_t levels = TEX_level_count(width, height);
    for (int32_t i = 0; i < levels; ++i) total += TEX_level_byte_size(pixel_format, level_dim(width, i), level_dim(height, i), row_padding);
    return total;
}

// The result overwrites the source: each output byte lies at or before every source byte it and
// later outputs read. For power-of-two factors, sum >> shift is the mean; fx=fy=2 gives shift 2.
// Columns and rows left over are dropped, so width 5 with fx 2 gives 2.
void TEX_reduce_in_place(TEX_image_info& info, unsigned char* pixels, int32_t fx, int32_t fy) {
    if (fx < 1 || fy < 1 || !pixels) return;
    // GL_RGBA takes 4 channels, GL_RGB 3, anything else 1.
    const int32_t ch = info.pixel_format == GL_RGBA ? 4 : info.pixel_format == GL_RGB ? 3 : 1;
    const size_t src_stride = size_t(info.width) * ch + info.row_padding;
    const int32_t ow = info.width / fx, oh = info.height / fy;
    const size_t dst_stride = size_t(ow) * ch + info.row_padding;
    const int32_t shift = log2_floor(static_cast<uint32_t>(fx)) + log2_floor(static_cast<uint32_t>(fy));
    for (int32_t y = 0; y < oh; ++y) {
        u8* out = pixels + dst_stride * y;
        for (int32_t x = 0; x < ow; ++x)
            for (int32_t c = 0; c < ch; ++c) {
                uint64_t sum = 0;
                for (int32_t j = 0; j < fy; ++j) {
                    const u8* p = pixels + src_stride * (size_t(y) * fy + j) + size_t(x) * fx * ch + c;
                    for (int32_t i = 0; i < fx; ++i) sum += p[size_t(i) * ch];
                }
                *out++ = static_cast<u8>(sum >> shift);
            }
    }
    info.width = ow;
    info.height = oh;
}

// Each texel with alpha 0 takes the mean colour of texels with non-zero alpha in a 5x5 window
// clipped at the edges; alpha is unchanged. Rewritten texels keep alpha 0 and are skipped as
// sources, so the order of the scan does not matter. Rows are taken as w*4 bytes with no padding.
void TEX_bleed_alpha(const TEX_image_info& info, unsigned char* pixels) {
    if (info.pixel_format != GL_RGBA || !pixels) return;
    const int32_t w = info.width, h = info.height;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            u8* t = pixels + (size_t(y) * w + x) * 4;
            if (t[3] != 0) continue;
            uint32_t sum[3] = {0, 0, 0}, n = 0;
            for (int32_t j = std::max(0, y - 2); j <= std::min(h - 1, y + 2); ++j)
                for (int32_t i = std::max(0, x - 2); i <= std::min(w - 1, x + 2); ++i) {
                    const u8* s = pixels + (size_t(j) * w + i) * 4;
                    if (s[3] == 0) continue;
                    sum[0] += s[0];
                    sum[1] += s[1];
                    sum[2] += s[2];
                    ++n;
                }
            if (n == 0) continue;
            for (int c = 0; c < 3; ++c) t[c] = static_cast<u8>(sum[c] / n);
        }
}

// Height comes from channel 2, with neighbours wrapping at the edges. Example: c=0.5, right
// neighbour 0.6, s=2 gives dx=0.2, and (1.2)*127 truncates to 152. Only channels 0, 1 and 3 are
// written, so later height reads still see the originals.
void TEX_height_to_normal(unsigned char* pixels, const TEX_image_info& info, float s) {
    if (!pixels || info.width < 1 || info.height < 1) return;
    const int32_t ch = info.pixel_format == GL_RGBA ? 4 : 3;
    const size_t stride = size_t(info.width) * ch + info.row_padding;
    auto height_at = [&](int32_t x, int32_t y) { return pixels[stride * y + size_t(x) * ch + 2] / 255.0f; };
    for (int32_t y = 0; y < info.height; ++y)
        for (int32_t x = 0; x < info.width; ++x) {
            const float c = height_at(x, y);
            const float dx = (height_at((x + 1) % info.width, y) - c) * s;
            const float dy = (height_at(x, (y + 1) % info.height) - c) * s;
            u8* t = pixels + stride * y + size_t(x) * ch;
            t[0] = static_cast<u8>(std::clamp(std::trunc((dx + 1) * 127.0f), 0.0f, 254.0f));
            t[1] = static_cast<u8>(std::clamp(std::trunc((dy + 1) * 127.0f), 0.0f, 254.0f));
            // Alpha gets the squared slope, scaled by 127.5 and clamped to 255.
            if (ch == 4) t[3] = static_cast<u8>(std::clamp(std::trunc((dx * dx + dy * dy) * 127.5f), 0.0f, 255.0f));
        }
}

// A DXT1 block holds two little-endian 16-bit colours, then four bytes of 2-bit indices, one byte
// per texel row. With c0 <= c1, index 3 means transparent; the scan stops once one is found.
void TEX_flip_dxt1_row(unsigned char* b, int32_t rows, int32_t* transparent) {
    if (transparent && !*transparent) {
        const uint32_t c0 = b[0] | (b[1] << 8), c1 = b[2] | (b[3] << 8);
        if (c0 <= c1)
            for (int i = 4; i < 8 && !*transparent; ++i)
                for (int k = 0; k < 8; k += 2)
                    if (((b[i] >> k) & 3) == 3) *transparent = 1;
    }
    reverse_bytes(b + 4, rows);
}

// DXT3: four 16-bit rows of alpha, reversed as whole rows; the colour index rows are bytes 12..15.
void TEX_flip_dxt3_row(unsigned char* b, int32_t rows) {
    uint16_t alpha[4];
    std::memcpy(alpha, b, 8);
    std::reverse(alpha, alpha + std::clamp(rows, 0, 4));
    std::memcpy(b, alpha, 8);
    reverse_bytes(b + 12, rows);
}

// DXT5 alpha: bytes 0 and 1 are endpoints, and bytes 2..7 hold 48 bits of 3-bit indices, 12 bits
// per row of four texels. Only the first `rows` groups trade places.
void TEX_flip_dxt5_alpha(unsigned char* b, int32_t rows) {
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= uint64_t(b[2 + i]) << (8 * i);
    uint64_t row[4];
    for (int r = 0; r < 4; ++r) row[r] = (bits >> (12 * r)) & 0xFFF;
    std::reverse(row, row + std::clamp(rows, 0, 4));
    bits = 0;
    for (int r = 0; r < 4; ++r) bits |= row[r] << (12 * r);
    for (int i = 0; i < 6; ++i) b[2 + i] = static_cast<u8>(bits >> (8 * i));
}

void TEX_flip_dxt5_row(unsigned char* b, int32_t rows) {
    TEX_flip_dxt5_alpha(b, rows);
    reverse_bytes(b + 12, rows);
}

// Raw formats: row = total/height, so total must include any row padding; row pairs swap from the
// ends inward, an odd height's middle row stays, and the answer is 0. DXT formats answer 1 when
// any DXT1 block has a transparent texel.
int32_t TEX_flip_image(int32_t f, unsigned char* pixels, int32_t width, int32_t height, int64_t total) {
    if (f == GL_ALPHA || f == GL_RGB || f == GL_RGBA || f == GL_BGR || f == GL_BGRA) {
        if (height < 2 || !pixels) return 0;
        const size_t row = static_cast<size_t>(total / height);
        for (int32_t i = 0; i < height / 2; ++i) std::swap_ranges(pixels + row * i, pixels + row * (i + 1), pixels + row * (height - 1 - i));
        return 0;
    }
    const bool dxt1 = is_dxt1(f);
    if (!dxt1 && f != GL_COMPRESSED_RGBA_S3TC_DXT3_EXT && f != GL_COMPRESSED_RGBA_S3TC_DXT5_EXT) return illegal_format();
    if (!pixels || width < 1 || height < 1) return 0;
    const size_t block = dxt1 ? 8 : 16;
    // Levels narrower or lower than a block still hold whole blocks.
    const int32_t across = (width + 3) / 4, block_rows = (height + 3) / 4;
    const size_t row_bytes = block * across;
    if (int64_t(row_bytes) * block_rows > total) return 0;  // never past the level's bytes
    // A level lower than 4 texels reverses only the rows it has.
    const int32_t rows = height < 4 ? height : 4;
    int32_t transparent = 0;
    auto flip_row = [&](unsigned char* p) {
        for (int32_t b = 0; b < across; ++b, p += block) {
            if (dxt1) TEX_flip_dxt1_row(p, rows, &transparent);
            else if (f == GL_COMPRESSED_RGBA_S3TC_DXT3_EXT) TEX_flip_dxt3_row(p, rows);
            else TEX_flip_dxt5_row(p, rows);
        }
    };
    // Both block rows are flipped inside before they swap places; the middle row of an odd count
    // is flipped alone.
    for (int32_t i = 0; i < block_rows / 2; ++i) {
        u8* a = pixels + row_bytes * i;
        u8* b = pixels + row_bytes * (block_rows - 1 - i);
        flip_row(a);
        flip_row(b);
        std::swap_ranges(a, a + row_bytes, b);
    }
    if (block_rows % 2) flip_row(pixels + row_bytes * (block_rows / 2));
    return transparent;
}

// Levels lie back to back, each TEX_level_byte_size long; transparency results are ORed over every
// level.
int32_t TEX_flip_chain(const TEX_image_info& info, unsigned char* pixels) {
    int32_t result = 0;
    int32_t w = info.width, h = info.height;
    const int32_t levels = info.has_mips ? TEX_level_count(w, h) : 1;
    for (int32_t i = 0; i < levels; ++i) {
        const int64_t bytes = TEX_level_byte_size(info.pixel_format, w, h, info.row_padding);
        result |= TEX_flip_image(info.pixel_format, pixels, w, h, bytes);
        pixels += bytes;
        w = level_dim(w, 1);
        h = level_dim(h, 1);
    }
    return result;
}

// sRGB to linear with the standard piecewise curve.
float TEX_srgb_decode(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }

// The channel-count and element-size arguments go unnamed and unused; each wrapper fixes its own.
#define CHAIN_ARGS int32_t w, int32_t h, int32_t, int32_t, int32_t pad, const void *src, void *dst, int32_t first, int32_t last
void TEX_box_chain_8x1(CHAIN_ARGS) { box_chain(w, h, 1, pad, src, dst, first, last, box_reduce_ch<1>); }
void TEX_box_chain_8x2(CHAIN_ARGS) { box_chain(w, h, 2, pad, src, dst, first, last, box_reduce_ch<2>); }
void TEX_box_chain_8x3(CHAIN_ARGS) { box_chain(w, h, 3, pad, src, dst, first, last, box_reduce_ch<3>); }
void TEX_box_chain_8x4(CHAIN_ARGS) { box_chain(w, h, 4, pad, src, dst, first, last, box_reduce_ch<4>); }
void TEX_normal_chain_8x3(CHAIN_ARGS) { box_chain(w, h, 3, pad, src, dst, first, last, normal_reduce<u8>); }
void TEX_normal_chain_f32x3(CHAIN_ARGS) { box_chain(w, h, 12, pad, src, dst, first, last, normal_reduce<float>); }
void TEX_linear_chain_8x1(CHAIN_ARGS) { one_pass_chain<linear_policy<1>>(w, h, pad, src, dst, first, last); }
void TEX_linear_chain_8x3(CHAIN_ARGS) { one_pass_chain<linear_policy<3>>(w, h, pad, src, dst, first, last); }
void TEX_linear_chain_8x4(CHAIN_ARGS) { one_pass_chain<linear_alpha_policy>(w, h, pad, src, dst, first, last); }
void TEX_normal_gloss_chain_8x4(CHAIN_ARGS) { one_pass_chain<normal_gloss_policy<u8>>(w, h, pad, src, dst, first, last); }
void TEX_normal_gloss_chain_f32x4(CHAIN_ARGS) { one_pass_chain<normal_gloss_policy<float>>(w, h, pad, src, dst, first, last); }
#undef CHAIN_ARGS

void TEX_build_mip_chain(const TEX_image_info& info, int32_t mode, const void* src, void* dst, int32_t first, int32_t last) {
    // Formats not listed count as 4 channels.
    int32_t ch = 4;
    switch (info.pixel_format) {
    case GL_RED: case GL_ALPHA: ch = 1; break;
    case GL_RG: ch = 2; break;
    case GL_RGB: case GL_RGB8: case GL_BGR: case GL_SRGB: case GL_SRGB8: ch = 3; break;
    default: break;
    }
    mode &= TEX_mip_normal | TEX_mip_plain;
    // Both bits: the plain box filter, which suits any content.
    if (mode == (TEX_mip_normal | TEX_mip_plain)) mode = TEX_mip_plain;
    // 4 for float elements, passed on; the wrappers ignore it.
    const int32_t elem = info.float_elements ? 4 : 1;
    using chain = void (*)(int32_t, int32_t, int32_t, int32_t, int32_t, const void*, void*, int32_t, int32_t);
    chain c = nullptr;
    // Float images get a chain only in normal mode with 3 or 4 channels.
    if (info.float_elements) {
        if (mode == TEX_mip_normal) c = ch == 3 ? TEX_normal_chain_f32x3 : ch == 4 ? TEX_normal_gloss_chain_f32x4 : nullptr;
    } else if (mode == TEX_mip_linear) {
        // Two-channel linear mode falls back to the plain box chain.
        static const chain t[] = {TEX_linear_chain_8x1, TEX_box_chain_8x2, TEX_linear_chain_8x3, TEX_linear_chain_8x4};
        c = t[ch - 1];
    } else if (mode == TEX_mip_normal) {
        static const chain t[] = {TEX_box_chain_8x1, TEX_box_chain_8x2, TEX_normal_chain_8x3, TEX_normal_gloss_chain_8x4};
        c = t[ch - 1];
    } else {
        static const chain t[] = {TEX_box_chain_8x1, TEX_box_chain_8x2, TEX_box_chain_8x3, TEX_box_chain_8x4};
        c = t[ch - 1];
    }
    // Without a chain, dst is left untouched.
    if (c) c(info.width, info.height, ch, elem, info.row_padding, src, dst, first, last);
}
