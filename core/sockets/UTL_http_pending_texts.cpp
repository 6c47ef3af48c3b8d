// The fallback text of result_code_text, until the full table of texts is linked
// in: weak, so the table's own definition replaces it wherever both are linked.
#include <cstdio>

#include "core/utils/result_code.h"

__attribute__((weak)) std::string result_code_text(result_code code) {
    if (code == 0) return "";
    char text[32];
    std::snprintf(text, sizeof text, "Error %u:%d", result_code_domain(code), result_code_value(code));
    return text;
}
