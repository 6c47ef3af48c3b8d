/*
 * Reads the monotonic clock and converts seconds and nanoseconds to microseconds.
 */
#include "core/thread/now_usec.h"

#include <time.h>

uint64_t now_usec() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}
