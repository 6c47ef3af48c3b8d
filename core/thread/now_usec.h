#pragma once
#include <cstdint>

// The monotonic microsecond clock used for stage and frame timing.
uint64_t now_usec();
