#pragma once
// The emergency memory reserve: a block taken at start-up and given back on the
// first allocation failure, raising the low-memory flag.
#include <cstddef>

inline constexpr size_t mem_reserve_bytes = 78643200;  // 75 MiB

void mem_reserve_init();
void mem_release_reserve();
int mem_is_low();
void* mem_alloc_or_flag(size_t size);
// Tests only: what mem_alloc_or_flag takes memory from (null: malloc again), so that
// a test can watch its requests or make one of them fail.
void mem_set_flagged_source_for_tests(void* (*allocate)(size_t));
void* mem_alloc_retry(size_t size);
void mem_new_handler();
bool mem_reserve_held();
