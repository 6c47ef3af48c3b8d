// Throughput of our MD5 against OpenSSL's (through EVP) over the same buffer.
// Usage: md5_bench [MiB] (default 256). Prints both rates and ours / OpenSSL's.
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "core/utils/MD5.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    // strtoul returns 0 for non-numeric input, which the range check rejects.
    const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    // The size is later cast to uint32_t: 4095 MiB is 4293918720 bytes, below 2^32, while 4096 MiB
    // would wrap to 0.
    if (mib == 0 || mib > 4095) {
        std::fprintf(stderr, "size must be 1 to 4095 MiB\n");
        return 2;
    }
    const size_t size = mib << 20;
    std::vector<unsigned char> buffer(size);
    std::mt19937_64 gen(42);
    // The fixed seed makes the buffer the same on every run; because size is a multiple of 2^20,
    // these 8-byte steps cover every byte.
    for (size_t i = 0; i + 8 <= size; i += 8) {
        const uint64_t v = gen();
        std::memcpy(&buffer[i], &v, 8);
    }

    const int rounds = 3;  // best of three, alternating, so both see the same machine state
    double ours_best = 1e30, ssl_best = 1e30;
    unsigned char ours[16] = {}, theirs[16] = {};
    for (int r = 0; r < rounds; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        MD5_ctx ctx;
        MD5_init(&ctx);
        MD5_update_large(&ctx, buffer.data(), static_cast<uint32_t>(size));
        MD5_final(&ctx);
        ours_best = std::min(ours_best, seconds_since(t0));
        // Only the last round's digests are kept and compared after the loop.
        std::memcpy(ours, ctx.digest, 16);

        t0 = std::chrono::steady_clock::now();
        unsigned int len = 0;
        // EVP_Digest returns nonzero on success, and an MD5 digest must be 16 bytes long.
        if (!EVP_Digest(buffer.data(), size, theirs, &len, EVP_md5(), nullptr) || len != 16) {
            std::fprintf(stderr, "OpenSSL MD5 failed\n");
            return 1;
        }
        ssl_best = std::min(ssl_best, seconds_since(t0));
    }
    if (std::memcmp(ours, theirs, 16) != 0) {
        std::fprintf(stderr, "digests differ\n");
        return 1;
    }
    // Rates use decimal megabytes, while the buffer size is given in MiB.
    const double mb = static_cast<double>(size) / 1e6;
    std::printf("buffer            %zu MiB\n", mib);
    std::printf("ours              %.1f MB/s\n", mb / ours_best);
    std::printf("OpenSSL (EVP)     %.1f MB/s\n", mb / ssl_best);
    // The ratio of best times equals our throughput over OpenSSL's: 0.50 s ours against 0.48 s
    // gives 0.96, which meets the goal, and the exit status follows it.
    const double ratio = ssl_best / ours_best;
    std::printf("ratio ours/OpenSSL %.3f (goal >= 0.95: %s)\n", ratio, ratio >= 0.95 ? "met" : "missed");
    return ratio >= 0.95 ? 0 : 1;
}
