/*
 * Tests the command-line layer: option text is split into name and value items, argv is split into
 * option text and a folder, and the parsed store answers lookups, automation and skip predicates,
 * and print-and-exit texts. It also checks that tunable variables register with their defaults.
 * Most tests build a cmd_line_options store with cmd_line_parse_items and then query it. The info
 * test installs a command lister first and clears it at the end, because every later call reads
 * that lister.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/utils/cmd_line.h"
#include "core/utils/tunables.h"

namespace {

using option_map = std::map<std::string, std::string>;

// Copies the store's options into an ordered map so a whole parse result compares in one
// EXPECT_EQ.
option_map parse(const char* text) {
    cmd_line_options store;
    cmd_line_parse_items(store, text);
    return option_map(store.options.begin(), store.options.end());
}

struct parse_case {
    const char* text;
    option_map expected;
};

// A later duplicate wins ("--a=2"), and a bare flag and a trailing "=" both give an empty value.
// Quotes group blanks only when they enclose the value or the whole item, and an unclosed quote
// runs to the end of the text. An item with nothing before "=" is dropped, only the first "="
// splits, and names keep their case.
TEST(CmdLineParse, Cases) {
    const parse_case cases[] = {
        {"", {}},
        {"   \t\r\n ", {}},
        {"--a=1 --a=2", {{"--a", "2"}}},
        {"--flag --empty=", {{"--flag", ""}, {"--empty", ""}}},
        {"--log_path=\"/tmp/a b.txt\"", {{"--log_path", "/tmp/a b.txt"}}},
        {"\"--log_path=/tmp/a b.txt\"", {{"--log_path", "/tmp/a b.txt"}}},
        {"--log_path=/tmp/a b.txt", {{"--log_path", "/tmp/a"}, {"b.txt", ""}}},
        {"--x=\"unclosed value --y", {{"--x", "unclosed value --y"}}},
        {"=value --z", {{"--z", ""}}},
        {"\"--window\"", {{"--window\"", ""}}},
        {"--pref:_lang=de --pref:_get_beta=1", {{"--pref:_lang", "de"}, {"--pref:_get_beta", "1"}}},
        {"--VERSION", {{"--VERSION", ""}}},
        {"-h", {{"-h", ""}}},
        {"--a=x=y", {{"--a", "x=y"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.expected) << "text: " << c.text;
}

// A flag has an empty value, so cmd_line_option_value cannot tell it from a missing option;
// presence is tested with cmd_line_has_option, and names match case-sensitively.
TEST(CmdLineParse, LookupsOnStore) {
    cmd_line_options s;
    cmd_line_parse_items(s, "--flag --v=3");
    EXPECT_TRUE(cmd_line_has_option(s, "--flag"));
    EXPECT_EQ(cmd_line_option_value(s, "--flag"), "");
    EXPECT_EQ(cmd_line_option_value(s, "--v"), "3");
    EXPECT_FALSE(cmd_line_has_option(s, "--V"));
    EXPECT_EQ(cmd_line_option_value(s, "--missing"), "");
}

struct argv_case {
    std::vector<const char*> argv;
    std::string options;
    std::string folder;
    option_map parsed;  // what the option text gives back
};

// Each option item comes back as one option with its value byte for byte, blanks,
// quotes and backslashes included.
TEST(CmdLineArgv, OptionsNeverBecomeTheFolder) {
    // Items starting with '-' go to the option text, and every other item after argv[0] joins the
    // folder, separated by blanks. So "SCN/home/u/K" and "11/" around "--testing" become
    // "SCN/home/u/K 11/". A value holding a blank or a quote is rewritten in quotes, with inner
    // quotes and backslashes escaped. A value with neither is copied as is, so "C:\dir\" keeps
    // single backslashes.
    const argv_case cases[] = {
        {{"prog"}, "", "", {}},
        {{"prog", "--testing", "SCN/home/u/K", "11/"}, "--testing", "SCN/home/u/K 11/", {{"--testing", ""}}},
        {{"prog", "--ui_script=a/b.txt", "/home/u/Kestrion/"}, "--ui_script=a/b.txt", "/home/u/Kestrion/", {{"--ui_script", "a/b.txt"}}},
        {{"prog", "SCN/home/u/K 11/"}, "", "SCN/home/u/K 11/", {}},
        {{"prog", "--log_path=/tmp/my log.txt", "UPG/x/"}, "--log_path=\"/tmp/my log.txt\"", "UPG/x/", {{"--log_path", "/tmp/my log.txt"}}},
        {{"prog", "BTA/a/", "--prefs", "b/"}, "--prefs", "BTA/a/ b/", {{"--prefs", ""}}},
        {{"prog", "--x=\"q\" r", "--y=1"}, "--x=\"\\\"q\\\" r\" --y=1", "", {{"--x", "\"q\" r"}, {"--y", "1"}}},
        {{"prog", "--x=\"q\""}, "--x=\"\\\"q\\\"\"", "", {{"--x", "\"q\""}}},
        {{"prog", "--p=a\\b c\\"}, "--p=\"a\\\\b c\\\\\"", "", {{"--p", "a\\b c\\"}}},
        {{"prog", "--p=C:\\dir\\", "--q"}, "--p=C:\\dir\\ --q", "", {{"--p", "C:\\dir\\"}, {"--q", ""}}},
        {{"prog", "--x=\"", "--y=\"a b"}, "--x=\"\\\"\" --y=\"\\\"a b\"", "", {{"--x", "\""}, {"--y", "\"a b"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        std::string options, folder;
        cmd_line_split_argv(static_cast<int>(c.argv.size()), c.argv.data(), &options, &folder);
        EXPECT_EQ(options, c.options);
        EXPECT_EQ(folder, c.folder);
        // Parsing the built text again must give back each value exactly as argv had it.
        EXPECT_EQ(parse(options.c_str()), c.parsed);
    }
}

TEST(CmdLineAutomation, Predicates) {
    struct row {
        const char* text;
        bool automated, skip8, skip9, skip10;
    } rows[] = {
        {"", false, false, false, false},
        {"--script=a", true, true, true, true},
        {"--ui_script=a", true, false, true, false},
        {"--ui_script=a --prefs", false, false, true, false},
        {"--fps_test=1 --load_smo=x", true, true, true, true},
        {"--prefs", false, false, false, false},
    };
    // --script, and the --fps_test with --load_smo pair, count as automated and skip at 8, 9 and
    // 10. --ui_script alone is automated but skips only at 9. Adding --prefs cancels the
    // automation but keeps the skip at 9.
    for (auto& r : rows) {
        cmd_line_options s;
        cmd_line_parse_items(s, r.text);
        EXPECT_EQ(cmd_line_is_automated(s), r.automated) << r.text;
        EXPECT_EQ(cmd_line_skip_interaction(s, 8), r.skip8) << r.text;
        EXPECT_EQ(cmd_line_skip_interaction(s, 9), r.skip9) << r.text;
        EXPECT_EQ(cmd_line_skip_interaction(s, 10), r.skip10) << r.text;
    }
}

std::vector<std::pair<std::string, std::string>> fake_commands() {
    return {{"sim/operation/quit", "Quit."}, {"sim/operation/screenshot", "Take a screenshot."}, {"sim/view/zoom", "Zoom."},
            {"kstr/test", "Test."}};
}

TEST(CmdLineInfo, PrintAndExitTexts) {
    // cmd_line_info_text reads this lister for --cmnds; it is reset to nullptr at the end so later
    // tests do not see the fake commands.
    cmd_line_set_command_lister(fake_commands);
    struct row {
        const char* text;
        bool applies;
        std::string out;  // empty: only check the start
        const char* starts;
    } rows[] = {
        {"--version", true, "Kestrion Installer 4.13r1\n", nullptr},
        {"--version_numeric", true, "41300\n", nullptr},
        {"--version --help", true, "Kestrion Installer 4.13r1\n", nullptr},
        {"--VERSION", false, "", nullptr},
        {"--help", true, "", "Usage: Kestrion [options...]"},
        {"-h", true, "", "Usage: Kestrion [options...]"},
        {"--fps_test=3 --load_smo=x.smo", false, "", nullptr},
        {"--fps_test=3", true, "", "FRAMERATE TEST\nA stationary"},
        {"--cmnds", true, "kstr/\nsim/\n", nullptr},
        {"--cmnds=sim/", true, "operation/\nview/\n", nullptr},
        {"--cmnds=sim/operation/", true, "quit\nscreenshot\n", nullptr},
    };
    // The return says whether the options ask to print and exit. --version wins over --help, and
    // "--VERSION" does not match. --fps_test alone prints the framerate text, but not together
    // with --load_smo. --cmnds prints the sorted next level under its prefix, with a '/' on names
    // that have deeper levels.
    for (auto& r : rows) {
        cmd_line_options s;
        cmd_line_parse_items(s, r.text);
        std::string out;
        EXPECT_EQ(cmd_line_info_text(s, out), r.applies) << r.text;
        if (!r.out.empty()) {
            EXPECT_EQ(out, r.out) << r.text;
        }
        if (r.starts) {
            EXPECT_EQ(out.rfind(r.starts, 0), 0u) << r.text;
        }
    }
    cmd_line_options all;
    cmd_line_parse_items(all, "--cmnds=all");
    std::string out;
    ASSERT_TRUE(cmd_line_info_text(all, out));
    // With --cmnds=all each line is the full path padded to 50 columns, then a blank and the
    // description: "sim/operation/quit" has 18 characters, so 32 spaces follow it.
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), std::string("sim/operation/quit") + std::string(50 - 18, ' ') + " Quit.\n");
    cmd_line_set_command_lister(nullptr);
}

TEST(CmdLineInfo, UsageListsEveryFlagInOrder) {
    const std::string usage = cmd_line_usage_text();
    size_t at = 0;
    for (const char* flag : {"--help", "-h", "--no_sound", "--missing_strings", "--lang=<lang code>", "--allow_rosetta",
                             "OPTIONS TO AUTO-CONFIGURE KESTRION", "--pref:<key>=<value>", "--dref:<ref>=<value>",
                             "OPTIONS TO DISABLE HARDWARE ACCELERATION", "--no_threaded_ogl",
                             "OPTIONS TO ENABLE INCOMPATIBLE HARDWARE ACCELERATION", "--force_run", "--fake_vr",
                             "WINDOWING OPTIONS", "--full=<width>x<height>", "--window=<width>x<height>",
                             "OPTIONS FOR IMPROVING REPRODUCIBILITY", "--time_seed=<number>", "FRAMERATE TEST",
                             "--fps_test=n", "--verbose", "--require_fps=n", "--qa_script=<file>"}) {
        // Each flag or heading is searched for at a line start after the previous match, so a
        // missing or reordered entry fails the test.
        size_t p = usage.find(std::string("\n") + flag, at);
        ASSERT_NE(p, std::string::npos) << flag;
        at = p + 1;
    }
    // The usage text must not contain "http".
    EXPECT_EQ(usage.find("http"), std::string::npos);
}

TEST(Tunables, RegisteredWithDefaults) {
    // Both runloop tunables still hold their defaults here.
    EXPECT_EQ(tv_runloop_tasks_per_frame.value(), 15.0f);
    EXPECT_EQ(tv_runloop_time_per_frame_usec.value(), 5000.0f);
    int found = 0;
    for (const tunable_var* t = tunable_var::list_head(5); t; t = t->next())
        if (std::string(t->name()) == "runloop/tasks_per_frame") ++found;
    // The name appears once in the list, so the variable was registered exactly once.
    EXPECT_EQ(found, 1);
    // Static, so the target and the registered variable outlive the test while the list still
    // points at the variable.
    static int bound = 7;
    static tunable_var local("test/bound_int", &bound, 3);
    EXPECT_EQ(tunable_var::list_head(3), &local);
    // value() reads the bound int each time, so a direct change to the target shows up without
    // set_value.
    bound = 9;
    EXPECT_EQ(local.value(), 9.0f);
}

TEST(Tunables, SetValueWritesTheTargetOfEachForm) {
    static int as_int = 0;
    static float as_float = 0.0f;
    static tunable_var int_var("test/set_int", &as_int, 4);
    static tunable_var float_var("test/set_float", &as_float, 4);
    static tunable_var own_var("test/set_own", 4, 2.0f);
    // set_value converts to the target's type: 3.75 becomes 3 in the int, stays 3.75 in the float,
    // and the self-stored variable (default 2) goes to 3.
    int_var.set_value(3.75f);
    float_var.set_value(3.75f);
    own_var.set_value(own_var.value() + 1.0f);
    EXPECT_EQ(as_int, 3) << "an int target takes the truncated value";
    EXPECT_EQ(as_float, 3.75f);
    EXPECT_EQ(own_var.value(), 3.0f);
}

}  // namespace
