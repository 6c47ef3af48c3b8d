/*
 * Exercises the translator through its public calls: placeholder substitution, help-tip splitting,
 * loading the built-in and fixture translation files, plural choice, the test and missing-strings
 * modes, picking a language from options and the environment, and translating from several
 * threads. Every test runs in the TrnTest fixture. The fixture resets the translator, command-line
 * options and hooks before and after each test. It sends the log to a file in a temporary folder,
 * so expected log text can be compared whole, and it saves and restores the application folder and
 * the locale variables. Tests that inspect the log call clear_log first, so only their own lines
 * are compared.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

#include "core/files/FILE_resources.h"
#include "core/utils/TRN_translate.h"
#include "core/utils/UTL_strings.h"
#include "core/utils/cmd_line.h"
#include "core/utils/log.h"
#include "core/utils/product_identity.h"
#include "core/utils/result_code.h"
#include "test_util.h"

namespace {

// The header every fixture starts with. The loader rejects a first line of X, version 901 and
// TRANSLATIONS, but accepts A, a byte-order mark and a bare 900, as MissingOrBadFileKeepsEnglish
// shows.
const char* const header = "I\n900 Version\nTRANSLATION\n";

// Captures the log in a file and restores the translation state around each test.
class TrnTest : public ::testing::Test {
protected:
    // Resetting first means no language, option or hook left by an earlier test can change what
    // this one sees.
    void SetUp() override {
        TRN_reset_for_tests();
        cmd_line_store().options.clear();
        TRN_get_hooks() = TRN_hooks{};
        log_init_buffers();
        log_path = dir / "log.txt";
        // Truncating gives each test an empty log, so the first log_text call returns only this
        // test's lines.
        log_stream().open(log_path, std::ios_base::out | std::ios_base::trunc);
        ASSERT_TRUE(log_stream().is_open());
        saved_app_folder = get_product_identity().application_folder;
        // Only variables that are set are saved, so TearDown can unset all four and restore just
        // these, leaving the rest unset.
        for (const char* v : locale_vars)
            if (const char* s = std::getenv(v)) saved_env.emplace_back(v, s);
    }
    // The hooks go back to defaults, so a read_saved_language hook installed by one test does not
    // leak into the next.
    void TearDown() override {
        TRN_reset_for_tests();
        cmd_line_store().options.clear();
        TRN_get_hooks() = TRN_hooks{};
        // Flushing before closing makes buffered log lines reach the file rather than being lost
        // with the stream.
        log_flush();
        log_stream().close();
        get_product_identity().application_folder = saved_app_folder;
        for (const char* v : locale_vars) unsetenv(v);
        for (auto& [k, v] : saved_env) setenv(k.c_str(), v.c_str(), 1);
    }
    std::string log_text() {
        // The log is buffered, so without this flush the file could lag behind what was logged.
        log_flush();
        return kt::read_file(log_path);
    }
    void clear_log() {
        // Reopening with truncation drops earlier lines, so later comparisons cover only what
        // follows.
        log_flush();
        log_stream().close();
        log_stream().open(log_path, std::ios_base::out | std::ios_base::trunc);
    }
    // Writes a translation file with the given entry lines and loads it as French.
    std::string load_fixture(const std::string& body, int index = 1) {
        // Every call overwrites the same path. The log is cleared before loading, so log_text
        // afterwards shows only the change line and this file's errors. The index decides the name
        // in that line and the plural rules, so index 3 gives Русский.
        std::string path = dir / "fixture.txt";
        kt::write_file(path, header + body);
        clear_log();
        TRN_load_language_file(index, path);
        return path;
    }
    // The order matters: DefaultLanguageFromOptionAndEnvironment sets these by position from its
    // row fields.
    static constexpr const char* locale_vars[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    kt::temp_dir dir;
    std::string log_path;
    std::string saved_app_folder;
    std::vector<std::pair<std::string, std::string>> saved_env;
};

// A mark is %N:label%, where N counts from 1 and selects args[N-1]. A mark whose N is 0, negative
// or beyond the argument count is left as written. For example, "%2:b% before %1:a%" with x and y
// gives "y before x".
TEST_F(TrnTest, SubstituteFillsNumberedPlaceholders) {
    struct row {
        const char* text;
        std::vector<std::string> args;
        const char* expected;
    } rows[] = {
        {"Scanning %1:number% of %2:total% files.", {"3", "10"}, "Scanning 3 of 10 files."},
        {"Downloaded %1:progress%%", {"42"}, "Downloaded 42%"},
        {"%2:b% before %1:a%", {"x", "y"}, "y before x"},
        {"%3:third% stays with two", {"a", "b"}, "%3:third% stays with two"},
        {"%0:zero% and %-1:neg% stay", {"a"}, "%0:zero% and %-1:neg% stay"},
        {"100% sure, %1:who%", {"me"}, "100% sure, me"},  // the first "%" has no number
        {"no marks", {"a"}, "no marks"},
        {"%1:a%%1:a%", {"%1:x%"}, "%1:x%%1:x%"},  // an argument's own text is never scanned
        {"% 2:blank before number%", {"a", "b"}, "b"},
        {"%1 without colon", {"a"}, "%1 without colon"},
        {"%1:unclosed", {"a"}, "%1:unclosed"},
        {"%a%1:x%", {"A"}, "%aA"},
        {"%1:one%-%2:two%-%3:three%-%4:four%-%6:six%", {"a", "b", "c", "d", "e", "f"}, "a-b-c-d-f"},
    };
    // Substitution makes one pass: inserted text is never rescanned, so an argument holding %1:x%
    // comes out literally. A "%" not followed by a number and a colon stays as text, so in
    // "%a%1:x%" the "%a" is kept and %1:x% becomes A. %6 takes the sixth argument even when %5 is
    // absent.
    for (const auto& r : rows) EXPECT_EQ(TRN_substitute_list(r.text, r.args), r.expected) << r.text;

    // The fixed-count overloads from one to six arguments must agree with TRN_substitute_list.
    EXPECT_EQ(TRN_substitute("%1:a%", "x"), "x");
    EXPECT_EQ(TRN_substitute("%1:a%%2:b%", "x", "y"), "xy");
    EXPECT_EQ(TRN_substitute("%3:a%", "x", "y", "z"), "z");
    EXPECT_EQ(TRN_substitute("%4:a%", "1", "2", "3", "4"), "4");
    EXPECT_EQ(TRN_substitute("%5:a%%6:b%", "1", "2", "3", "4", "5", "6"), "56");
}

TEST_F(TrnTest, PlaceholderNumbersAndHelpTipSplit) {
    // Numbers come in order of appearance; 0 and a "%" with no number are skipped, so "a %2:x% b
    // %1:y%%" yields 2 then 1.
    EXPECT_EQ(TRN_placeholder_numbers("a %2:x% b %1:y%%"), (std::vector<int>{2, 1}));
    EXPECT_EQ(TRN_placeholder_numbers("%0:x% %12:y%"), (std::vector<int>{12}));
    EXPECT_EQ(TRN_placeholder_numbers("50% off"), (std::vector<int>{}));

    struct row {
        const char* text;
        const char* main_text;
        const char* tip;
        const char* trailing;
    } rows[] = {
        {"Save", "Save", "", ""},
        {"Save | Writes the file", "Save", "Writes the file", ""},
        {"Save | Writes the file { Ctrl-S", "Save", "Writes the file", "Ctrl-S"},
        {"Open{Ctrl-O", "Open", "", "Ctrl-O"},
        {"a{b|c", "a{b", "", "b|c"},  // the brace before the bar: no help tip
        {"a|b|c", "a|b", "c", ""},
        {"  two  |  spaces", "  two ", " spaces", ""},
    };
    // The tip is split off at the last bar ("a|b|c" keeps "a|b" as main text), and a brace after
    // the tip starts the trailing part. One space on each side of the bar or brace is dropped: "
    // two  |  spaces" keeps "  two " and " spaces".
    for (const auto& r : rows) {
        std::string m, t, e;
        split_help_tip(r.text, m, t, e);
        EXPECT_EQ(m, r.main_text) << r.text;
        EXPECT_EQ(t, r.tip) << r.text;
        EXPECT_EQ(e, r.trailing) << r.text;
    }
}

TEST_F(TrnTest, ChoosingALanguageLogsTheChangeAndTranslates) {
    // Before any language is loaded, a lookup returns its input unchanged.
    EXPECT_EQ(TRN_translate("Bad zip file"), "Bad zip file");
    TRN_load_language(1);
    // Loading by index writes this exact line with the language's own name.
    EXPECT_EQ(log_text(), " ==== CHANGING LANGUAGE TO: Français. ====\n");
    EXPECT_EQ(TRN_get_current_language(), 1);
    EXPECT_EQ(TRN_translate("Bad zip file"), "Fichier zip incorrect");
    // A text absent from the loaded table comes back unchanged rather than empty.
    EXPECT_EQ(TRN_translate("Not in any table"), "Not in any table");
    EXPECT_EQ(TRN_substitute(TRN_translate("HTTP Error %1:cryptic error number% (%2:explanation%)"), "404",
                             TRN_translate("File Not Found")),
              "Erreur HTTP 404 (Fichier introuvable)");

    clear_log();
    // The choice takes effect through TRN_reload_language, which logs the same change line as a
    // direct load.
    TRN_set_chosen_language(3);
    TRN_reload_language();
    EXPECT_EQ(log_text(), " ==== CHANGING LANGUAGE TO: Русский. ====\n");
    EXPECT_EQ(TRN_translate("Bad zip file"), "Неверный файл zip");

    TRN_set_chosen_language(0);
    TRN_reload_language();
    EXPECT_EQ(TRN_get_current_language(), 0);
    EXPECT_EQ(TRN_translate("Bad zip file"), "Bad zip file");

    // An index outside the table never reads outside it and changes nothing.
    TRN_load_language(2);
    // After German is loaded, the indexes 9 and -4 are both rejected, so German stays current.
    TRN_load_language(9);
    TRN_load_language(-4);
    EXPECT_EQ(TRN_get_current_language(), 2);
    EXPECT_EQ(TRN_translate("Bad zip file"), "Fehlerhafte Zip-Datei");
    // An invalid chosen index behaves differently: reloading it falls back to English, index 0.
    TRN_set_chosen_language(77);
    TRN_reload_language();
    EXPECT_EQ(TRN_get_current_language(), 0);
}

TEST_F(TrnTest, EveryTranslationFileLoadsCleanlyWithTheSameTexts) {
    std::set<std::string> first_keys;
    for (int i = 1; i < TRN_language_count; ++i) {
        clear_log();
        TRN_load_language(i);
        std::string log = log_text();
        EXPECT_EQ(log, " ==== CHANGING LANGUAGE TO: " + TRN_get_language_name(i) + ". ====\n") << i;
        EXPECT_EQ(TRN_get_current_language(), i);

        // Every entry is in force, and every English text of one file is in every other.
        static const char* const files[] = {"",        "French",     "German",   "Russian", "Italian",
                                            "Spanish", "Portuguese", "Japanese", "Chinese"};
        // files[] is indexed by language number; index 0 is English, which has no file.
        std::string name = std::string(files[i]) + ".txt";
        FILE_resource_bytes bytes = FILE_find_resource(name);
        ASSERT_TRUE(bytes) << name;
        std::string text(reinterpret_cast<const char*>(bytes.data), bytes.size);
        std::set<std::string> keys;
        size_t pos = 0;
        // Each entry reads "\nSTRING english====translated". The 8 skips that marker, and the
        // first "====" after it splits the two sides. Keys are stored still escaped, as written in
        // the file.
        while ((pos = text.find("\nSTRING ", pos)) != std::string::npos) {
            pos += 8;
            size_t split = text.find("====", pos);
            std::string english = text.substr(pos, split - pos);
            std::string translated = text.substr(split + 4, text.find('\n', split) - split - 4);
            keys.insert(english);
            // The files write a line break as a backslash and "n".
            UTL_unescape_line_breaks(english);
            UTL_unescape_line_breaks(translated);
            EXPECT_EQ(TRN_translate(english), translated) << english;
        }
        // Requiring more than 90 entries guards against a parse that silently finds none.
        EXPECT_GT(keys.size(), 90u);
        // The first file's texts become the reference, and every later file must hold exactly the
        // same set.
        if (i == 1) first_keys = keys;
        else EXPECT_EQ(keys, first_keys) << name;
    }
}

// Every text that the result codes ask for is in every translation file: with
// "--missing_strings" nothing is recorded.
TEST_F(TrnTest, EveryResultCodeTextIsTranslated) {
    // With "--missing_strings", texts the translator cannot find are written to "Untranslated
    // Strings.txt" in the application folder, here the temporary directory.
    get_product_identity().application_folder = dir.path();
    cmd_line_store().options["--missing_strings"] = "";
    for (int i = 1; i < TRN_language_count; ++i) {
        TRN_load_language(i);
        std::string sample;
        for (int v = 100; v < 600; ++v) sample += result_code_text(make_error_code(rc_domain_http, v));
        for (int v = 1; v < 200; ++v) sample += result_code_text(make_error_code(rc_domain_errno, v));
        for (int v = -110; v < -98; ++v) sample += result_code_text(make_error_code(rc_domain_unzip, v));
        for (int v : {1, 3, 6, 16385, 16389, 458766, 458839})
            sample += result_code_text(make_error_code(rc_domain_7zip, v));
        for (int v = 20000; v < 20020; ++v) sample += result_code_text(make_error_code(rc_domain_own, v));
        // The translated files render this template differently (French gives "Erreur HTTP"), so
        // finding the English words means some code fell back to its English text.
        EXPECT_EQ(sample.find("HTTP Error"), std::string::npos) << i;
    }
    std::string record = dir / "Untranslated Strings.txt";
    // When nothing was missing, the record may not exist at all, or it may be empty.
    EXPECT_TRUE(!kt::file_exists(record) || kt::read_file(record).empty()) << kt::read_file(record);
}

TEST_F(TrnTest, PluralClasses) {
    struct row {
        int count;
        const char* russian;
    } russian[] = {
        {1, "1 секунда"},     {2, "2 секунды"},   {5, "5 секунд"},     {11, "11 секунд"},
        {12, "12 секунд"},    {21, "21 секунда"}, {22, "22 секунды"},  {31, "31 секунда"},
        {101, "101 секунда"}, {111, "111 секунд"}, {0, "0 секунд"},    {-1, "-1 секунд"},
        {-2, "-2 секунд"},
    };
    // Russian picks among three forms: 1, 21 and 101 take the singular; 2 and 22 take the genitive
    // form; 5, 11, 12, 111, 0 and negatives take the plural.
    TRN_load_language(3);
    for (const auto& r : russian) {
        std::string n = std::to_string(r.count);
        EXPECT_EQ(TRN_substitute(TRN_translate_plural(r.count, "%1:seconds% second", "%1:seconds% seconds"), n),
                  r.russian)
            << r.count;
    }
    // Without a genitive entry the plural form stands for 2 to 4 as well.
    load_fixture("STRING apple====яблоко\nSTRING apples====яблок\n", 3);
    // A count of 3 would take the genitive form, but with no GENITIVE entry the plural translation
    // answers.
    EXPECT_EQ(TRN_translate_plural(3, "apple", "apples"), "яблок");

    struct other {
        int language;
        int count;
        const char* expected;
    } others[] = {
        {0, 0, "0 seconds"}, {0, 1, "1 second"},  {0, 2, "2 seconds"},  {0, 21, "21 seconds"},
        {7, 1, "1 秒"},      {7, 2, "2 秒"},      {7, 0, "0 秒"},       {1, 0, "0 seconde"},
        {1, 1, "1 seconde"}, {1, 2, "2 secondes"}, {2, 0, "0 Sekunden"}, {2, 1, "1 Sekunde"},
    };
    // French treats 0 as singular and German treats it as plural. Japanese, index 7, gives one
    // form for every count.
    for (const auto& r : others) {
        TRN_load_language(r.language);
        std::string n = std::to_string(r.count);
        EXPECT_EQ(TRN_substitute(TRN_translate_plural(r.count, "%1:seconds% second", "%1:seconds% seconds"), n),
                  r.expected)
            << r.language << " " << r.count;
    }
}

TEST_F(TrnTest, LoaderChecksEachEntry) {
    const std::string err = "ERROR: language file line '";
    struct row {
        const char* body;
        std::string expected_log;
        const char* english;      // looked up afterwards
        const char* translation;  // what TRN_translate answers for it
    } rows[] = {
        {"STRING Hello====Bonjour\n", "", "Hello", "Bonjour"},
        {"  \tSTRING\tHello====Bonjour\r\n", "", "Hello", "Bonjour"},
        {"STRING Hi\n", err + "Hi' missing ==== splitter.\n", "Hi", "Hi"},
        {"STRING ===\n", err + "===' missing ==== splitter.\n", "===", "==="},
        {"STRING Hello====\n", err + "Hello====' missing right side translation.\n", "Hello", "Hello"},
        {"STRING %1:count% files====fichiers\n", err + "%1:count% files====fichiers' has incorrect translated parameters.\n",
         "%1:count% files", "fichiers"},
        {"STRING %1:a% %2:b%====%2:b% %1:a%\n", "", "%1:a% %2:b%", "%2:b% %1:a%"},
        {"STRING Yes====Oui\xff\n", err + "Yes====Oui\xff' contains invalid UTF8 characters.\n", "Yes", "Oui\xff"},
        {"STRING Save|Writes the file====Enregistrer\n",
         err + "Save|Writes the file====Enregistrer' does not have its help tips correctly formatted.\n",
         "Save|Writes the file", "Enregistrer"},
        {"STRING  Hello====Bonjour\n", err + " Hello====Bonjour' does not have the same leading spaces.\n", " Hello",
         "Bonjour"},
        {"STRING Hello ====Bonjour\n", err + "Hello ====Bonjour' does not have the same trailing spaces.\n", "Hello ",
         "Bonjour"},
        {"STRING Hello====Bonjour\nSTRING Hello====Salut\n",
         err + "Hello====Salut' is a second translation of Hello====Bonjour\n", "Hello", "Bonjour"},
        {"STRING Two\\nlines====Deux\\nlignes\n", "", "Two\nlines", "Deux\nlignes"},
        {"# STRING Hello====Bonjour\nSTRINGS Hello====Bonjour\nSTRING\n", "", "Hello", "Hello"},
    };
    // Only a missing splitter or an empty right side keeps an entry out. Entries with bad
    // parameters, bad UTF-8, misformatted tips or unmatched spaces are logged and still answer.
    // Placeholders may be reordered but not dropped. Leading whitespace, a tab after STRING and
    // "\r\n" are accepted. "# STRING", "STRINGS" and a bare "STRING" are ignored without a log
    // line.
    for (const auto& r : rows) {
        load_fixture(r.body);
        EXPECT_EQ(log_text(), " ==== CHANGING LANGUAGE TO: Français. ====\n" + r.expected_log) << r.body;
        EXPECT_EQ(TRN_translate(r.english), r.translation) << r.body;
    }

    // Genitive entries go to their own table; in a class-2 language one without a
    // plain entry is reported.
    load_fixture("STRING apples====яблок\nGENITIVE apples====яблока\nGENITIVE pears====груши\n", 3);
    // A GENITIVE entry with a plain STRING beside it is silent; "pears" has none, so it is warned
    // about.
    EXPECT_EQ(log_text(), " ==== CHANGING LANGUAGE TO: Русский. ====\n"
                          "WARNING: language file line pears====груши is provided in genitive but not plural case.\n");
    // The second argument selects the table: 1 is the genitive table, 0 the plain one.
    EXPECT_EQ(TRN_translate("apples", 1), "яблока");
    EXPECT_EQ(TRN_translate("apples", 0), "яблок");
}

// A text entered twice (as when two sets of new entries are merged into one file)
// keeps its first translation, is reported once, and every entry around it loads.
TEST_F(TrnTest, ARepeatedTextKeepsTheFirstAndTheRestOfTheFileLoads) {
    load_fixture("STRING Back====Retour\nSTRING Next====Suivant\nSTRING Back====Pr\xC3\xA9" "c\xC3\xA9" "dent\n"
                 "GENITIVE Next====Suivants\nSTRING Done====Termin\xC3\xA9\n");
    // The log quotes the rejected entry in full and names the kept one.
    EXPECT_EQ(log_text(), " ==== CHANGING LANGUAGE TO: Fran\xC3\xA7" "ais. ====\n"
                          "ERROR: language file line 'Back====Pr\xC3\xA9" "c\xC3\xA9" "dent' is a second translation of "
                          "Back====Retour\n");
    EXPECT_EQ(TRN_get_current_language(), 1);
    const struct {
        const char* english;
        int form;
        const char* shown;
    } rows[] = {{"Back", 0, "Retour"}, {"Next", 0, "Suivant"}, {"Next", 1, "Suivants"}, {"Done", 0, "Termin\xC3\xA9"}};
    // Loading continues past the repeat, so a later GENITIVE line for an earlier text and later
    // entries still take effect.
    for (const auto& r : rows) EXPECT_EQ(TRN_translate(r.english, r.form), r.shown) << r.english << " " << r.form;
}

TEST_F(TrnTest, MissingOrBadFileKeepsEnglish) {
    TRN_load_language(1);
    ASSERT_EQ(TRN_translate("Bad zip file"), "Fichier zip incorrect");

    std::string missing = dir / "nowhere.txt";
    clear_log();
    // The change line is logged before the file is looked for, so it appears even though the file
    // is missing.
    TRN_load_language_file(3, missing);
    EXPECT_EQ(log_text(), " ==== CHANGING LANGUAGE TO: Русский. ====\nCould not find translation file: " + missing +
                              "; using English.\n");
    EXPECT_EQ(TRN_translate("Bad zip file"), "Bad zip file");
    // Lookups fall back to English, but the current index is still French's.
    EXPECT_EQ(TRN_get_current_language(), 1);  // the old index stays
    // ...while the plural class is already Russian's (French would take "one" for 0).
    EXPECT_EQ(TRN_translate_plural(0, "one", "many"), "many");

    // Each header differs from the fixture header in one place: the version, the first letter, or
    // the TRANSLATION word.
    for (const char* bad : {"I\n901 Version\nTRANSLATION\nSTRING Hello====Hallo\n",
                            "X\n900 Version\nTRANSLATION\nSTRING Hello====Hallo\n",
                            "I\n900 Version\nTRANSLATIONS\nSTRING Hello====Hallo\n"}) {
        std::string path = dir / "bad.txt";
        kt::write_file(path, bad);
        clear_log();
        TRN_load_language_file(2, path);
        EXPECT_EQ(log_text(), " ==== CHANGING LANGUAGE TO: Deutsch. ====\nTranslation file " + path +
                                  " is not version 900 or has a bad header.\n")
            << bad;
        EXPECT_EQ(TRN_translate("Hello"), "Hello");
    }
    // A byte-order mark and "A" are accepted.
    load_fixture("");
    // load_fixture("") first loads a valid, empty French table. This header has a byte-order mark,
    // A, and 900 without "Version", and is still accepted.
    kt::write_file(dir / "bom.txt", "\xEF\xBB\xBF" "A\n900\nTRANSLATION\nSTRING Hello====Hallo\n");
    TRN_load_language_file(2, dir / "bom.txt");
    EXPECT_EQ(TRN_translate("Hello"), "Hallo");
}

TEST_F(TrnTest, TestModeShowsUntranslatedTexts) {
    cmd_line_store().options["--translate_test"] = "";
    TRN_use_english();
    // Every character becomes X except spaces, bars, braces and each placeholder's "%", number and
    // colon. Layout and substitution survive, while the question mark becomes X.
    EXPECT_EQ(TRN_translate("Install %1:name%?"), "XXXXXXX %1:XXXX%X");
    EXPECT_EQ(TRN_translate("Save | Tip {x}"), "XXXX | XXX {X}");
    // It wins over a loaded translation.
    TRN_load_language(1);
    // Test mode takes precedence over the loaded French table.
    EXPECT_EQ(TRN_translate("Bad zip file"), "XXX XXX XXXX");
}

TEST_F(TrnTest, MissingStringsAreWrittenOncePerLanguage) {
    get_product_identity().application_folder = dir.path();
    cmd_line_store().options["--missing_strings"] = "";
    // Nothing is recorded while English is in force.
    TRN_translate("Before any language");  // English: nothing recorded
    TRN_load_language(1);
    TRN_translate("Nobody translated me");
    TRN_translate("Nobody translated me");
    TRN_translate("Two\r\nlines");
    TRN_translate("Bad zip file");  // translated: not recorded
    std::string file = dir / "Untranslated Strings.txt";
    // Each text is recorded once per language, with line breaks escaped as they are in translation
    // files; translated texts are skipped.
    EXPECT_EQ(kt::read_file(file),
              "STRING Nobody translated me====Nobody translated me\nSTRING Two\\r\\nlines====Two\\r\\nlines\n");
    TRN_load_language(2);
    TRN_translate("Nobody translated me");
    // After a language change the same text is recorded again, appended after the earlier lines.
    EXPECT_EQ(kt::read_file(file),
              "STRING Nobody translated me====Nobody translated me\nSTRING Two\\r\\nlines====Two\\r\\nlines\n"
              "STRING Nobody translated me====Nobody translated me\n");
}

TEST_F(TrnTest, DefaultLanguageFromOptionAndEnvironment) {
    const auto& vars = locale_vars;
    struct row {
        const char* lang_option;  // null: none
        const char* language;
        const char* lc_all;
        const char* lc_messages;
        const char* lang;
        int expected;
    } rows[] = {
        {nullptr, "", "", "", "de_DE.UTF-8", 2},
        {nullptr, "", "", "ru_RU.UTF-8", "de_DE.UTF-8", 3},
        {nullptr, "", "ja_JP.UTF-8", "ru_RU.UTF-8", "de_DE.UTF-8", 7},
        {nullptr, "xx:pt_BR:fr", "ja_JP.UTF-8", "", "", 6},
        {nullptr, "xx", "zh_CN.UTF-8", "", "", 8},
        {nullptr, "", "xx_YY.UTF-8", "", "fr_FR.UTF-8", -1},  // LC_ALL overrides LANG
        {nullptr, "", "", "", "C.UTF-8", -1},
        {nullptr, "", "", "", "", -1},
        {"it", "", "", "", "de_DE.UTF-8", 4},
        {"IT", "", "", "", "de_DE.UTF-8", 2},  // codes are lower-case
        {"es", "", "", "", "", 5},
    };
    // A "--lang" option wins but must be a lower-case code. Otherwise the first non-empty variable
    // in order LANGUAGE, LC_ALL, LC_MESSAGES, LANG decides. In LANGUAGE's colon list the first
    // known code wins, and an unknown LANGUAGE falls through to LC_ALL. An unknown LC_ALL does not
    // fall through to LANG and gives -1.
    for (const auto& r : rows) {
        cmd_line_store().options.clear();
        if (r.lang_option) cmd_line_store().options["--lang"] = r.lang_option;
        const char* values[] = {r.language, r.lc_all, r.lc_messages, r.lang};
        for (int i = 0; i < 4; ++i) {
            // An empty field means the variable is unset, not set to an empty string.
            if (*values[i]) setenv(vars[i], values[i], 1);
            else unsetenv(vars[i]);
        }
        clear_log();
        EXPECT_EQ(TRN_pick_default_language(), r.expected) << r.language << "/" << r.lc_all << "/" << r.lang;
        // Every -1 answer must log the line asking for user selection.
        if (r.expected < 0) {
            EXPECT_NE(log_text().find("D/TRN: Unable to determine default language. May need to prompt the user to "
                                      "select.\n"),
                      std::string::npos);
        }
    }
}

int saved_lang_value = 0;
// The hook answers the saved index; -100 makes it return the fallback it is given instead.
int read_saved(int fallback) { return saved_lang_value == -100 ? fallback : saved_lang_value; }

TEST_F(TrnTest, StartupLanguageAndDiscMarker) {
    cmd_line_store().options["--lang"] = "de";
    // Before the hook is installed, the startup language comes from "--lang".
    EXPECT_EQ(TRN_get_startup_language(), 2);  // nothing saved: the default
    TRN_get_hooks().read_saved_language = read_saved;
    saved_lang_value = 6;
    EXPECT_EQ(TRN_get_startup_language(), 6);
    // Index 12 is outside the table, so the saved choice is dropped for the default, with a
    // warning naming the code.
    saved_lang_value = 12;
    clear_log();
    EXPECT_EQ(TRN_get_startup_language(), 2);
    EXPECT_NE(log_text().find("W/TRN: Resetting language selection to de\n"), std::string::npos);
    cmd_line_store().options.clear();
    unsetenv("LANGUAGE");
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
    clear_log();
    // With no option and no locale variables there is no default, so -1 is returned and the log
    // says the user must choose.
    EXPECT_EQ(TRN_get_startup_language(), -1);
    EXPECT_NE(log_text().find("Resetting language selection to force user selection\n"), std::string::npos);

    // A disc that lists German and English: French, current, is no longer offered.
    cmd_line_store().options["--lang"] = "de";
    TRN_set_chosen_language(1);
    TRN_load_language(1);
    std::string marker = dir / "dvd_version.txt";
    // Only "LANG <code>" lines count: leading spaces and "\r\n" are accepted, "LANGUAGE fr" is not
    // a LANG line, and the unknown "xx" is skipped. The offered list keeps the file's order, de
    // then en.
    kt::write_file(marker, "I\n1100 Version\nDVD\n  LANG de\nLANGUAGE fr\nLANG en\r\nLANG  xx\n");
    TRN_limit_languages_from_file(marker);
    EXPECT_EQ(TRN_get_available_languages(), (std::vector<int>{2, 0}));
    // French was chosen and loaded but is no longer offered, so both the chosen and the current
    // language move to German.
    EXPECT_EQ(TRN_get_chosen_language(), 2);
    EXPECT_EQ(TRN_get_current_language(), 2);
    EXPECT_EQ(TRN_translate("Bad zip file"), "Fehlerhafte Zip-Datei");

    // A file without LANG lines, or none at all, changes nothing.
    kt::write_file(marker, "I\n1100 Version\nDVD\n");
    // A marker without LANG lines, or a missing marker, keeps the earlier limit rather than
    // restoring all languages.
    TRN_limit_languages_from_file(marker);
    TRN_limit_languages_from_file(dir / "missing.txt");
    EXPECT_EQ(TRN_get_available_languages(), (std::vector<int>{2, 0}));
}

TEST_F(TrnTest, TableNamesCodesAndLocales) {
    // Without a marker every index from 0 to 8 is offered, in table order.
    EXPECT_EQ(TRN_get_available_languages(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(TRN_get_language_name(0), "English");
    EXPECT_EQ(TRN_get_language_name(6), "Português");
    EXPECT_EQ(TRN_get_language_name(8), "中文");
    EXPECT_EQ(TRN_get_language_code(3), "ru");
    // Indexes outside the table give empty codes and names instead of failing.
    EXPECT_EQ(TRN_get_language_code(9), "");
    EXPECT_EQ(TRN_get_language_name(-1), "");
    EXPECT_EQ(TRN_get_locale_name(1), "fr_FR.UTF-8");
    for (int i : {0, 1, 7}) {
        TRN_load_language(i);
        // The named locale when the system has it, else C.UTF-8; never an exception.
        std::string name = TRN_get_locale().name();
        // The named locale may be absent from the system, so "C.UTF-8" or "C" are accepted as
        // well.
        EXPECT_TRUE(name == TRN_get_locale_name(i) || name == "C.UTF-8" || name == "C") << name;
    }
}

// Threads translate while the main thread switches languages: each answer is a
// whole translation of one of the languages, never a torn table.
TEST_F(TrnTest, TranslatingWhileTheLanguageChanges) {
    const std::string english = "Bad zip file";
    const std::set<std::string> allowed = {"Bad zip file", "Fichier zip incorrect", "Fehlerhafte Zip-Datei",
                                           "Неверный файл zip"};
    get_product_identity().application_folder = dir.path();
    cmd_line_store().options["--missing_strings"] = "";
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::atomic<int> iterations{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            while (!stop.load()) {
                // Any answer outside the four translations counts as a torn or mixed result.
                if (!allowed.count(TRN_translate(english))) bad.fetch_add(1);
                TRN_translate_plural(3, "%1:seconds% second", "%1:seconds% seconds");
                TRN_translate("Not in any file");
                iterations.fetch_add(1);
            }
        });
    }
    // Forty rounds cycle through English, French, German and Russian while the threads keep
    // translating.
    for (int round = 0; round < 40; ++round) TRN_load_language(round % 4);
    // Some thread runs a whole round under a translation, so a missing text is
    // recorded however the threads were scheduled (at most four rounds were under way).
    TRN_load_language(1);
    // Waiting for five more finished iterations after French is loaded ensures at least one
    // iteration ran wholly under French. At most four could have started earlier, one per thread,
    // so "Not in any file" must have been recorded.
    const int seen = iterations.load();
    while (iterations.load() < seen + 5) std::this_thread::yield();
    stop.store(true);
    for (auto& t : threads) t.join();
    // No thread saw an answer outside the allowed set.
    EXPECT_EQ(bad.load(), 0);
    std::string record = kt::read_file(dir / "Untranslated Strings.txt");
    EXPECT_NE(record.find("STRING Not in any file====Not in any file\n"), std::string::npos);
}

}  // namespace
