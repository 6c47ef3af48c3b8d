#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/utils/mem_reserve.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool under_sanitizer = true;
#else
constexpr bool under_sanitizer = false;
#endif

// The address space in use now, so that a limit leaves a known amount of room.
unsigned long long mapped_bytes() {
    FILE* f = std::fopen("/proc/self/status", "r");
    char line[256];
    unsigned long long kb = 0;
    while (f && std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmSize: %llu kB", &kb) == 1) break;
    if (f) std::fclose(f);
    return kb * 1024;
}

void limit_address_space(unsigned long long room) {
    rlimit lim{};
    getrlimit(RLIMIT_AS, &lim);
    lim.rlim_cur = mapped_bytes() + room;
    if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(11);
}

// Runs in a child: limit the address space so that allocations really fail.
void exhaust_under_limit() {
    mem_reserve_init();
    if (!mem_reserve_held()) _exit(10);
    limit_address_space(160ull << 20);
    std::vector<void*> keep;
    try {
        for (;;) {
            keep.push_back(::operator new(8u << 20));
            if (mem_is_low()) break;  // the reserve went back and the allocation succeeded
        }
    } catch (const std::bad_alloc&) {
        _exit(12);  // failed before the reserve was released
    }
    if (mem_reserve_held()) _exit(13);
    try {
        for (;;) keep.push_back(::operator new(8u << 20));
    } catch (const std::bad_alloc& e) {
        if (std::string(e.what()) != "bad allocation") _exit(14);
        _exit(0);
    }
}

TEST(MemReserveDeathTest, FirstFailureReleasesReserveNextOneThrows) {
    if (under_sanitizer) GTEST_SKIP() << "sanitizers reserve their own address space";
    EXPECT_EXIT(exhaust_under_limit(), ::testing::ExitedWithCode(0), "");
}

void retry_without_reserve() {
    limit_address_space(64ull << 20);
    if (mem_alloc_retry(1ull << 40) != nullptr) _exit(20);
    if (!mem_is_low()) _exit(21);
    if (mem_alloc_or_flag(1ull << 40) != nullptr) _exit(22);
    try {
        (void)::operator new(1ull << 40);
    } catch (const std::bad_alloc&) {
        _exit(0);
    }
    _exit(23);
}

TEST(MemReserveDeathTest, WithoutReserveRetryFlagsAndNewThrows) {
    if (under_sanitizer) GTEST_SKIP() << "sanitizers reserve their own address space";
    EXPECT_EXIT(retry_without_reserve(), ::testing::ExitedWithCode(0), "");
}

void racing_release() {
    mem_reserve_init();
    std::vector<std::thread> ts;
    for (int i = 0; i < 8; ++i) ts.emplace_back([] { mem_release_reserve(); });
    for (auto& t : ts) t.join();
    if (mem_reserve_held() || !mem_is_low()) _exit(30);
    mem_release_reserve();  // nothing left to free
    _exit(mem_is_low() ? 0 : 31);
}

TEST(MemReserveDeathTest, ConcurrentReleaseFreesOnce) {
    EXPECT_EXIT(racing_release(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
