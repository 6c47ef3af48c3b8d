#pragma once

// A random integer from lo to hi from the C library's generator; hi below lo is a
// failed assertion.
int rand_int_range(int lo, int hi);

// v truncated toward zero as an int, held at INT_MIN and INT_MAX; NaN gives 0.
// Numbers from files, scripts and providers go through this before they become
// pixels or counts: a plain conversion of an out-of-range value is undefined.
int saturate_to_int(double v);
