/*
 * Two integer helpers: a ranged draw from rand() and a clamped double-to-int conversion.
 */
#include "core/types/hl_math.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include "core/utils/alert.h"
#include "core/utils/printf_string.h"

int rand_int_range(int lo, int hi) {
    if (lo == hi) return lo;
    if (hi < lo) {
        MACIBM_alert("int rand range negative!", printf_string("lo=%1.0f hi=%1.0f", static_cast<double>(lo), static_cast<double>(hi)),
                     "", "", alert_assertion, "core/types/hl_math", __LINE__);
        return lo;
    }
    // Computed in long, which is wider than int on this 64-bit Linux build, so hi-lo+1 cannot
    // overflow. Example: lo=2 and hi=5 give span 4, and the result is 2 + rand()%4, in the range
    // 2..5.
    long span = static_cast<long>(hi) - lo + 1;
    return static_cast<int>(lo + std::rand() % span);
}

int saturate_to_int(double v) {
    if (std::isnan(v)) return 0;
    // Comparing against the exact int limits keeps the cast in range. 3e9 gives INT_MAX, and -2.7
    // truncates to -2.
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return static_cast<int>(v);
}
