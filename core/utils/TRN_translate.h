#pragma once
// Translation of user-interface texts into the current language, the table of the
// supported languages and the choice of a language.
#include <locale>
#include <string>
#include <vector>

// The text to show for an English text (form 0 plain, 1 genitive). Safe on any thread.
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

// The numbers N of every placeholder of a text, in text order.
std::vector<int> TRN_placeholder_numbers(const std::string& text);

// Splits a display text at its help-tip marks: the main text, the help tip after
// "|" and the trailing part after "{".
void split_help_tip(const std::string& text, std::string& main_text, std::string& help_tip, std::string& trailing);

inline constexpr int TRN_language_count = 9;

int TRN_pick_default_language();   // -1 when none can be determined
int TRN_get_startup_language();    // -1: the caller shows the language chooser
std::vector<int> TRN_get_available_languages();
void TRN_limit_languages_from_file(const std::string& path);
void TRN_load_language(int index);  // 1 to 8; 0 switches to English
void TRN_use_english();
void TRN_reload_language();         // applies the chosen language (see TRN_hooks)
int TRN_get_current_language();
std::string TRN_get_language_code(int index);  // empty outside the table
std::string TRN_get_language_name(int index);  // empty outside the table
const std::locale& TRN_get_locale();
// The locale name of a row as the system knows it ("fr_FR.UTF-8").
std::string TRN_get_locale_name(int index);

// Loads the translation file at path (a "RESOURCE:" path or a file) for the
// language of the given row; TRN_load_language passes the row's own resource.
void TRN_load_language_file(int index, const std::string& path);

// Services from the layers above: the chosen language is a field of the host's
// system record, and the saved choice lives in the installer's preference file.
// Until they are installed a variable of this file and "nothing saved" stand in.
struct TRN_hooks {
    int (*get_chosen_language)() = nullptr;
    void (*set_chosen_language)(int index) = nullptr;
    // The saved "_lang" value, or fallback when there is none.
    int (*read_saved_language)(int fallback) = nullptr;
};
TRN_hooks& TRN_get_hooks();
int TRN_get_chosen_language();
void TRN_set_chosen_language(int index);

// For tests: forgets the available list so that it is built again on next use.
void TRN_reset_available_languages();
// For tests: back to the state before start-up (English, no flags, no record).
void TRN_reset_for_tests();
