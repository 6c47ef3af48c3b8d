#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/utils/MD5.h"
#include "test_util.h"

namespace {

std::string digest_of(const std::string& data) {
    MD5_ctx ctx;
    MD5_init(&ctx);
    MD5_update_large(&ctx, data.data(), static_cast<uint32_t>(data.size()));
    MD5_final(&ctx);
    return MD5_digest_hex(ctx);
}

TEST(MD5, Rfc1321Suite) {
    struct row {
        const char* in;
        const char* digest;
    } rows[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(md5_hex(r.in), r.digest) << r.in;
        EXPECT_EQ(digest_of(r.in), r.digest) << r.in;
        // The same bytes one at a time through the 16-bit update.
        MD5_ctx ctx;
        MD5_init(&ctx);
        for (size_t i = 0; i < std::strlen(r.in); ++i) MD5_update(&ctx, r.in + i, 1);
        MD5_final(&ctx);
        EXPECT_EQ(MD5_digest_hex(ctx), r.digest) << r.in;
    }
}

std::string pseudo_random_bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

TEST(MD5, AgreesWithMd5sumAtBlockBoundaries) {
    kt::temp_dir dir;
    for (size_t size : {size_t{0}, size_t{1}, size_t{55}, size_t{56}, size_t{63}, size_t{64}, size_t{65},
                        size_t{1024 * 1024 + 7}}) {
        const std::string data = pseudo_random_bytes(size, static_cast<unsigned>(size) + 1);
        const std::string path = dir / ("in" + std::to_string(size));
        kt::write_file(path, data);
        kt::run_result r = kt::run_program({"/usr/bin/md5sum", path});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        ASSERT_GE(r.out.size(), 32u);
        const std::string expected = r.out.substr(0, 32);
        EXPECT_EQ(digest_of(data), expected) << size;
        EXPECT_EQ(md5_hex(data), expected) << size;
    }
}

TEST(MD5, AnySplitOfUpdatesGivesTheSameDigest) {
    const std::string data = pseudo_random_bytes(100000, 7);
    const std::string whole = digest_of(data);
    std::mt19937 gen(11);
    for (int trial = 0; trial < 20; ++trial) {
        MD5_ctx ctx;
        MD5_init(&ctx);
        size_t at = 0;
        while (at < data.size()) {
            // Mostly small odd pieces, now and then the largest one the update takes.
            size_t piece = (gen() % 4 == 0) ? 65535 : gen() % 200;
            piece = std::min(piece, data.size() - at);
            MD5_update(&ctx, data.data() + at, static_cast<uint16_t>(piece));
            at += piece;
        }
        MD5_final(&ctx);
        EXPECT_EQ(MD5_digest_hex(ctx), whole) << trial;
    }
}

TEST(MD5, HexCoversTextsLongerThanOneUpdate) {
    std::string text(200000, 'k');
    const std::string full = md5_hex(text);
    EXPECT_EQ(full, digest_of(text));
    text.back() = 'j';  // a change past the first 65,535 bytes changes the digest
    EXPECT_NE(md5_hex(text), full);
    EXPECT_EQ(md5_hex(text), digest_of(text));
}

TEST(MD5, ContextIsAPlainFixedRecord) {
    static_assert(std::is_trivially_copyable_v<MD5_ctx>);
    MD5_ctx a;
    MD5_init(&a);
    MD5_update(&a, "hello ", 6);
    MD5_ctx b = a;  // a copy continues independently
    MD5_update(&a, "world", 5);
    MD5_update(&b, "there", 5);
    MD5_final(&a);
    MD5_final(&b);
    EXPECT_EQ(MD5_digest_hex(a), md5_hex("hello world"));
    EXPECT_EQ(MD5_digest_hex(b), md5_hex("hello there"));
}

}  // namespace
