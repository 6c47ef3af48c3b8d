/*
 * Computes MD5 digests incrementally. MD5_init sets the state, and MD5_update or MD5_update_large
 * pass bytes to feed, which buffers a partial block in the context and hands whole 64-byte blocks
 * to transform_blocks. MD5_final pads the message, appends its bit length and writes the digest
 * bytes; MD5_digest_hex formats those bytes, and md5_hex runs the whole sequence over one string.
 * Calls must go init, any number of updates, final, then hex. The bit count in the context serves
 * both as the length written at the end and as the source of how many bytes the block holds.
 */
#include "core/utils/MD5.h"

#include <cstring>

namespace {

// Reads four bytes as a little-endian word whatever the host's byte order; memcpy avoids an
// unaligned load, so p need not be aligned.
inline uint32_t load_le32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

// The inverse of load_le32: the word 0x04030201 is written as the bytes 01 02 03 04 on either byte
// order.
inline void store_le32(unsigned char* p, uint32_t v) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    std::memcpy(p, &v, 4);
}

// Only called with shift counts from 4 to 23, so neither shift reaches 32.
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The four round functions, written so that each needs few dependent operations.
// G's two terms have no bits in common, so they are added: the term that does not
// wait for the previous step's result can be computed early.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_G(x, y, z) (((~(z)) & (y)) + ((z) & (x)))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// The word and the constant go in first: they do not depend on the previous step.
#define MD5_STEP(f, a, b, c, d, w, k, s) \
    a += (w) + (k);                      \
    a += f(b, c, d);                     \
    a = rotl(a, s) + (b);

// Transforms `blocks` consecutive 64-byte blocks, keeping the state in registers.
void transform_blocks(uint32_t state[4], const unsigned char* p, size_t blocks) {
    // The four words stay in locals across all the blocks and go back to state only once, after
    // the last one.
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; blocks; --blocks, p += 64) {
        // The block's 16 message words, each read little-endian.
        const uint32_t w0 = load_le32(p), w1 = load_le32(p + 4), w2 = load_le32(p + 8), w3 = load_le32(p + 12),
                       w4 = load_le32(p + 16), w5 = load_le32(p + 20), w6 = load_le32(p + 24), w7 = load_le32(p + 28),
                       w8 = load_le32(p + 32), w9 = load_le32(p + 36), w10 = load_le32(p + 40), w11 = load_le32(p + 44),
                       w12 = load_le32(p + 48), w13 = load_le32(p + 52), w14 = load_le32(p + 56), w15 = load_le32(p + 60);
        // The block's starting values, added back after the 64 steps.
        const uint32_t aa = a, bb = b, cc = c, dd = d;

        // Each step updates one word. The next step rotates its argument list (a, d, c, b) instead
        // of moving values between variables. Each round of 16 steps uses its own function and its
        // own order of message words.
        MD5_STEP(MD5_F, a, b, c, d, w0, 0xd76aa478, 7)
        MD5_STEP(MD5_F, d, a, b, c, w1, 0xe8c7b756, 12)
        MD5_STEP(MD5_F, c, d, a, b, w2, 0x242070db, 17)
        MD5_STEP(MD5_F, b, c, d, a, w3, 0xc1bdceee, 22)
        MD5_STEP(MD5_F, a, b, c, d, w4, 0xf57c0faf, 7)
        MD5_STEP(MD5_F, d, a, b, c, w5, 0x4787c62a, 12)
        MD5_STEP(MD5_F, c, d, a, b, w6, 0xa8304613, 17)
        MD5_STEP(MD5_F, b, c, d, a, w7, 0xfd469501, 22)
        MD5_STEP(MD5_F, a, b, c, d, w8, 0x698098d8, 7)
        MD5_STEP(MD5_F, d, a, b, c, w9, 0x8b44f7af, 12)
        MD5_STEP(MD5_F, c, d, a, b, w10, 0xffff5bb1, 17)
        MD5_STEP(MD5_F, b, c, d, a, w11, 0x895cd7be, 22)
        MD5_STEP(MD5_F, a, b, c, d, w12, 0x6b901122, 7)
        MD5_STEP(MD5_F, d, a, b, c, w13, 0xfd987193, 12)
        MD5_STEP(MD5_F, c, d, a, b, w14, 0xa679438e, 17)
        MD5_STEP(MD5_F, b, c, d, a, w15, 0x49b40821, 22)

        MD5_STEP(MD5_G, a, b, c, d, w1, 0xf61e2562, 5)
        MD5_STEP(MD5_G, d, a, b, c, w6, 0xc040b340, 9)
        MD5_STEP(MD5_G, c, d, a, b, w11, 0x265e5a51, 14)
        MD5_STEP(MD5_G, b, c, d, a, w0, 0xe9b6c7aa, 20)
        MD5_STEP(MD5_G, a, b, c, d, w5, 0xd62f105d, 5)
        MD5_STEP(MD5_G, d, a, b, c, w10, 0x02441453, 9)
        MD5_STEP(MD5_G, c, d, a, b, w15, 0xd8a1e681, 14)
        MD5_STEP(MD5_G, b, c, d, a, w4, 0xe7d3fbc8, 20)
        MD5_STEP(MD5_G, a, b, c, d, w9, 0x21e1cde6, 5)
        MD5_STEP(MD5_G, d, a, b, c, w14, 0xc33707d6, 9)
        MD5_STEP(MD5_G, c, d, a, b, w3, 0xf4d50d87, 14)
        MD5_STEP(MD5_G, b, c, d, a, w8, 0x455a14ed, 20)
        MD5_STEP(MD5_G, a, b, c, d, w13, 0xa9e3e905, 5)
        MD5_STEP(MD5_G, d, a, b, c, w2, 0xfcefa3f8, 9)
        MD5_STEP(MD5_G, c, d, a, b, w7, 0x676f02d9, 14)
        MD5_STEP(MD5_G, b, c, d, a, w12, 0x8d2a4c8a, 20)

        MD5_STEP(MD5_H, a, b, c, d, w5, 0xfffa3942, 4)
        MD5_STEP(MD5_H, d, a, b, c, w8, 0x8771f681, 11)
        MD5_STEP(MD5_H, c, d, a, b, w11, 0x6d9d6122, 16)
        MD5_STEP(MD5_H, b, c, d, a, w14, 0xfde5380c, 23)
        MD5_STEP(MD5_H, a, b, c, d, w1, 0xa4beea44, 4)
        MD5_STEP(MD5_H, d, a, b, c, w4, 0x4bdecfa9, 11)
        MD5_STEP(MD5_H, c, d, a, b, w7, 0xf6bb4b60, 16)
        MD5_STEP(MD5_H, b, c, d, a, w10, 0xbebfbc70, 23)
        MD5_STEP(MD5_H, a, b, c, d, w13, 0x289b7ec6, 4)
        MD5_STEP(MD5_H, d, a, b, c, w0, 0xeaa127fa, 11)
        MD5_STEP(MD5_H, c, d, a, b, w3, 0xd4ef3085, 16)
        MD5_STEP(MD5_H, b, c, d, a, w6, 0x04881d05, 23)
        MD5_STEP(MD5_H, a, b, c, d, w9, 0xd9d4d039, 4)
        MD5_STEP(MD5_H, d, a, b, c, w12, 0xe6db99e5, 11)
        MD5_STEP(MD5_H, c, d, a, b, w15, 0x1fa27cf8, 16)
        MD5_STEP(MD5_H, b, c, d, a, w2, 0xc4ac5665, 23)

        MD5_STEP(MD5_I, a, b, c, d, w0, 0xf4292244, 6)
        MD5_STEP(MD5_I, d, a, b, c, w7, 0x432aff97, 10)
        MD5_STEP(MD5_I, c, d, a, b, w14, 0xab9423a7, 15)
        MD5_STEP(MD5_I, b, c, d, a, w5, 0xfc93a039, 21)
        MD5_STEP(MD5_I, a, b, c, d, w12, 0x655b59c3, 6)
        MD5_STEP(MD5_I, d, a, b, c, w3, 0x8f0ccc92, 10)
        MD5_STEP(MD5_I, c, d, a, b, w10, 0xffeff47d, 15)
        MD5_STEP(MD5_I, b, c, d, a, w1, 0x85845dd1, 21)
        MD5_STEP(MD5_I, a, b, c, d, w8, 0x6fa87e4f, 6)
        MD5_STEP(MD5_I, d, a, b, c, w15, 0xfe2ce6e0, 10)
        MD5_STEP(MD5_I, c, d, a, b, w6, 0xa3014314, 15)
        MD5_STEP(MD5_I, b, c, d, a, w13, 0x4e0811a1, 21)
        MD5_STEP(MD5_I, a, b, c, d, w4, 0xf7537e82, 6)
        MD5_STEP(MD5_I, d, a, b, c, w11, 0xbd3af235, 10)
        MD5_STEP(MD5_I, c, d, a, b, w2, 0x2ad7d2bb, 15)
        MD5_STEP(MD5_I, b, c, d, a, w9, 0xeb86d391, 21)

        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
    // Written back once, so a call with zero blocks leaves the state unchanged.
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

#undef MD5_STEP
#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

// Feeds any number of bytes: fills a partly filled block first, then transforms
// whole blocks straight from the caller's memory and keeps the rest.
void feed(MD5_ctx* ctx, const unsigned char* p, size_t count) {
    // Counts the bytes already waiting in block, using the bit count from before this call. After
    // 70 bytes the count is 560 bits; 560 >> 3 is 70, and 70 & 63 leaves 6.
    size_t used = (ctx->bit_count[0] >> 3) & 63;
    // The count is kept as two 32-bit halves. Summing in 64 bits carries into the high word: a low
    // word of 0xFFFFFFF8 plus one byte gives low 0 and adds 1 to high.
    const uint64_t bits = (static_cast<uint64_t>(ctx->bit_count[1]) << 32 | ctx->bit_count[0]) + (static_cast<uint64_t>(count) << 3);
    ctx->bit_count[0] = static_cast<uint32_t>(bits);
    ctx->bit_count[1] = static_cast<uint32_t>(bits >> 32);
    if (used) {
        size_t room = 64 - used;
        // Too little to fill the block, so the bytes are only appended.
        if (count < room) {
            std::memcpy(ctx->block + used, p, count);
            return;
        }
        std::memcpy(ctx->block + used, p, room);
        // The block is now full. It is transformed before any whole blocks of p, which keeps the
        // bytes in order.
        transform_blocks(ctx->state, ctx->block, 1);
        p += room;
        count -= room;
    }
    if (count >= 64) {
        transform_blocks(ctx->state, p, count / 64);
        // Skips the transformed bytes. For a count of 150, two blocks (128 bytes) go through and
        // 22 are left.
        p += count & ~size_t{63};
        count &= 63;
    }
    // The remainder starts the block at offset 0. Here either used was 0 or the fill above has
    // just emptied the block.
    if (count) std::memcpy(ctx->block, p, count);
}

}  // namespace

// Sets the four starting words MD5 defines and clears the bit count. Zeroing block and digest
// leaves no old bytes in a reused context.
void MD5_init(MD5_ctx* ctx) {
    ctx->bit_count[0] = ctx->bit_count[1] = 0;
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
    std::memset(ctx->block, 0, sizeof ctx->block);
    std::memset(ctx->digest, 0, sizeof ctx->digest);
}

// A count of 0 changes nothing.
void MD5_update(MD5_ctx* ctx, const void* bytes, uint16_t count) {
    if (count) feed(ctx, static_cast<const unsigned char*>(bytes), count);
}

void MD5_update_large(MD5_ctx* ctx, const void* bytes, uint32_t count) {
    // Whole blocks go straight through; splitting into 16-bit pieces would give
    // the same digest, so the pieces are only a limit of MD5_update's count type.
    if (count) feed(ctx, static_cast<const unsigned char*>(bytes), count);
}

// Pads so that the bytes fed come to 56 modulo 64, then feeds the 8-byte length so the message
// ends exactly on a block boundary.
void MD5_final(MD5_ctx* ctx) {
    unsigned char length[8];
    // The length is captured before padding, because feed adds the padding's own bits to the
    // count.
    store_le32(length, ctx->bit_count[0]);
    store_le32(length + 4, ctx->bit_count[1]);
    const size_t used = (ctx->bit_count[0] >> 3) & 63;
    // With 55 bytes waiting, the pad is 1 byte and the length fills that block. With 56 waiting,
    // the pad is 64 bytes, a whole extra block, because the length would no longer fit.
    const size_t pad = used < 56 ? 56 - used : 120 - used;  // 1 to 64 bytes
    // A single 1 bit followed by zero bits; the rest of the array is zero-initialised.
    static const unsigned char padding[64] = {0x80};
    feed(ctx, padding, pad);
    feed(ctx, length, 8);
    // The digest is the four state words written little-endian, 16 bytes in all.
    for (int i = 0; i < 4; ++i) store_le32(ctx->digest + 4 * i, ctx->state[i]);
}

// Each byte gives two digits, high nibble first: 0x3a gives "3a".
std::string MD5_digest_hex(const MD5_ctx& ctx) {
    static const char hex[] = "0123456789abcdef";
    std::string out(32, '0');
    for (size_t i = 0; i < 16; ++i) {
        out[2 * i] = hex[ctx.digest[i] >> 4];
        out[2 * i + 1] = hex[ctx.digest[i] & 15];
    }
    return out;
}

// MD5_update takes at most 65,535 bytes, so the text goes in pieces of that size. 100,000 bytes
// are fed as 65,535 and 34,465 and give the same digest as a single call would. An empty text
// feeds nothing and yields the digest of the empty message.
std::string md5_hex(std::string_view text) {
    MD5_ctx ctx;
    MD5_init(&ctx);
    const char* p = text.data();
    size_t left = text.size();
    while (left) {
        const uint16_t piece = static_cast<uint16_t>(left > 65535 ? 65535 : left);
        MD5_update(&ctx, p, piece);
        p += piece;
        left -= piece;
    }
    MD5_final(&ctx);
    return MD5_digest_hex(ctx);
}
