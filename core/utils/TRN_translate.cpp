#include "core/utils/TRN_translate.h"

std::string TRN_translate(const std::string& english, int form) {
    (void)form;
    return english;
}

std::string TRN_translate_plural(int count, const std::string& singular, const std::string& plural) {
    return TRN_translate(count == 1 ? singular : plural);
}

std::string TRN_substitute_list(const std::string& text, const std::vector<std::string>& args) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '%' && i + 2 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9' && text[i + 2] == ':') {
            size_t close = text.find('%', i + 3);
            size_t n = static_cast<size_t>(text[i + 1] - '0');
            if (close != std::string::npos && n <= args.size()) {
                out += args[n - 1];
                i = close + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

std::string TRN_substitute(const std::string& t, const std::string& a1) { return TRN_substitute_list(t, {a1}); }
std::string TRN_substitute(const std::string& t, const std::string& a1, const std::string& a2) {
    return TRN_substitute_list(t, {a1, a2});
}
std::string TRN_substitute(const std::string& t, const std::string& a1, const std::string& a2, const std::string& a3) {
    return TRN_substitute_list(t, {a1, a2, a3});
}
std::string TRN_substitute(const std::string& t, const std::string& a1, const std::string& a2, const std::string& a3,
                           const std::string& a4) {
    return TRN_substitute_list(t, {a1, a2, a3, a4});
}
std::string TRN_substitute(const std::string& t, const std::string& a1, const std::string& a2, const std::string& a3,
                           const std::string& a4, const std::string& a5, const std::string& a6) {
    return TRN_substitute_list(t, {a1, a2, a3, a4, a5, a6});
}
