#pragma once
#include <cstdint>

// Splits seconds into whole hours, whole minutes and the remaining seconds.
inline void ktim_seconds_to_hms(double seconds, float* hours, float* minutes, float* secs) {
    double h = static_cast<double>(static_cast<int64_t>(seconds / 3600.0));
    double m = static_cast<double>(static_cast<int64_t>(seconds / 60.0)) - static_cast<double>(static_cast<int64_t>(h * 60.0));
    *hours = static_cast<float>(h);
    *minutes = static_cast<float>(m);
    *secs = static_cast<float>(seconds - h * 3600.0 - m * 60.0);
}
