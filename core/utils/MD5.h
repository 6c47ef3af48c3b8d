#pragma once
// MD5 message digests (RFC 1321) for file checksums and cache keys.
#include <cstdint>
#include <string>
#include <string_view>

struct MD5_ctx {
    uint32_t bit_count[2];  // bits fed so far, low word first
    uint32_t state[4];
    unsigned char block[64];  // bytes not yet transformed
    unsigned char digest[16];  // valid after MD5_final
};

void MD5_init(MD5_ctx* ctx);
// One call feeds at most 65,535 bytes; use MD5_update_large for anything bigger.
void MD5_update(MD5_ctx* ctx, const void* bytes, uint16_t count);
void MD5_update_large(MD5_ctx* ctx, const void* bytes, uint32_t count);
void MD5_final(MD5_ctx* ctx);

// The digest as 32 lower-case hexadecimal digits.
std::string MD5_digest_hex(const MD5_ctx& ctx);
std::string md5_hex(std::string_view text);
