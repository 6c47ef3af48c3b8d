#pragma once

// A random integer from lo to hi from the C library's generator; hi below lo is a
// failed assertion.
int rand_int_range(int lo, int hi);
