#pragma once
// Translation of user-interface texts into the current language.
#include <string>
#include <vector>

// The text to show for an English text (form 0 plain, 1 genitive).
std::string TRN_translate(const std::string& english, int form = 0);
std::string TRN_translate_plural(int count, const std::string& singular, const std::string& plural);

// Fills numbered placeholders "%N:name%"; a placeholder whose number exceeds the
// arguments given stays unchanged.
std::string TRN_substitute(const std::string& text, const std::string& a1);
std::string TRN_substitute(const std::string& text, const std::string& a1, const std::string& a2);
std::string TRN_substitute(const std::string& text, const std::string& a1, const std::string& a2, const std::string& a3);
std::string TRN_substitute(const std::string& text, const std::string& a1, const std::string& a2, const std::string& a3,
                           const std::string& a4);
std::string TRN_substitute(const std::string& text, const std::string& a1, const std::string& a2, const std::string& a3,
                           const std::string& a4, const std::string& a5, const std::string& a6);
std::string TRN_substitute_list(const std::string& text, const std::vector<std::string>& args);
