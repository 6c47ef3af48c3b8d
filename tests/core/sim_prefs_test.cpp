/*
 * Exercises sim_prefs_file, a key-value store kept in a preferences file. The file opens with an
 * "I" line and a "1100 Version" line, followed by "key value" lines and "P list name value" lines
 * that collect into named lists of pairs. The fixture points XDG_DATA_HOME at a temporary folder
 * so that kind 8 resolves inside it. The tests cover parsing, backslash escaping, writing only
 * what was changed and loaded, the main store against forced saves, and replacing the file through
 * a ".~name.kstmp" temporary.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>

#include "core/utils/cmd_line.h"
#include "core/utils/log.h"
#include "core/utils/sim_prefs.h"
#include "test_util.h"

namespace {

// Points the local application-data folder (where the main file lives) at a
// temporary folder.
class SimPrefsTest : public ::testing::Test {
protected:
    // The old value is saved so TearDown can restore it, or unset the variable if it was absent.
    // Options are cleared so a "--no_prefs" set by one test does not reach the next.
    void SetUp() override {
        // The comma operator makes both assignments under the one condition.
        if (const char* s = std::getenv("XDG_DATA_HOME")) saved = s, had = true;
        setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
        // The file that kind 8 is expected to resolve to, and the one the tests write and read
        // directly.
        path = dir / "Kestrion 11 Preferences.prf";
        cmd_line_store().options.clear();
    }
    void TearDown() override {
        if (had) setenv("XDG_DATA_HOME", saved.c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
        cmd_line_store().options.clear();
    }
    kt::temp_dir dir;
    std::string path;
    std::string saved;
    // Tells an unset variable apart from one set to an empty string.
    bool had = false;
};

// The input mixes CRLF and LF line ends. It also has a comment line, leading spaces before a key
// and trailing spaces after a value, and a key given twice. Escaped line breaks, a key with no
// value, and "P" lines that lack a list or a name round it out.
TEST_F(SimPrefsTest, LoadsValuesPairsAndComments) {
    kt::write_file(path,
                   "I\r\n1100 Version\r\n"
                   "# a comment uuid zzz\r\n"
                   "uuid abc\r\n"
                   "P joy axis 3 4\n"
                   "P joy axis again\n"
                   "P joy hat 1\n"
                   "   Pitch  5 degrees  \n"
                   "\n"
                   "note one\\ntwo\\rthree\n"
                   "empty\n"
                   "uuid later\n"
                   "P  \n"
                   "P\n"
                   "P joy\n");
    // Stdout is captured because the loader prints a notice for the key with no value.
    testing::internal::CaptureStdout();
    sim_prefs_file prefs(8, false);
    std::string out = testing::internal::GetCapturedStdout();
    // The message prints the key "empty"; the notice appears once, so only the bare "empty" line
    // triggers it.
    EXPECT_EQ(out, "Value for key empty empty\n");
    EXPECT_EQ(prefs.path(), path);
    EXPECT_TRUE(prefs.may_write());
    EXPECT_FALSE(prefs.changed());

    struct row {
        const char* key;
        const char* expected;
    } rows[] = {
        {"uuid", "later"}, {"Pitch", "5 degrees  "}, {"note", "one\ntwo\rthree"}, {"empty", ""},
        {"#", "<none>"},   {"P", "<none>"},          {"joy", "<none>"},
    };
    for (const auto& r : rows) EXPECT_EQ(prefs.get_value(r.key, "<none>"), r.expected) << r.key;
    // Counts uuid, Pitch, note and empty. Comment lines and "P" lines add no values.
    EXPECT_EQ(prefs.value_count(), 4u);

    const sim_prefs_pairs* joy = prefs.get_list("joy");
    ASSERT_NE(joy, nullptr);
    ASSERT_EQ(joy->size(), 4u);
    EXPECT_EQ((*joy)[0], (std::pair<std::string, std::string>{"axis", "3 4"}));
    EXPECT_EQ((*joy)[1], (std::pair<std::string, std::string>{"axis", "again"}));
    EXPECT_EQ((*joy)[2], (std::pair<std::string, std::string>{"hat", "1"}));
    // "P joy" with no name still loads as an empty pair, although saving drops it.
    EXPECT_EQ((*joy)[3], (std::pair<std::string, std::string>{"", ""}));
    // "P  " and a bare "P" name no list, so no list under the empty key exists.
    EXPECT_EQ(prefs.get_list(""), nullptr);
}

TEST_F(SimPrefsTest, SaveWritesHeaderAndEscapedValuesAndReadsThemBack) {
    sim_prefs_file prefs(8, false);  // no file yet: empty, may be written
    EXPECT_TRUE(prefs.may_write());
    prefs.set_value("uuid", "a\nb\r\nc \\ d");
    EXPECT_TRUE(prefs.changed());
    prefs.save(true);
    EXPECT_FALSE(prefs.changed());
    EXPECT_EQ(kt::read_file(path), "I\n1100 Version\nuuid a\\nb\\r\\nc \\\\ d\n");

    sim_prefs_file again(8, false);
    EXPECT_EQ(again.get_value("uuid", ""), "a\nb\r\nc \\ d");

    // Setting the same value changes nothing, so nothing is written.
    kt::write_file(path, "I\n1100 Version\nuuid same\n");
    sim_prefs_file third(8, false);
    third.set_value("uuid", "same");
    EXPECT_FALSE(third.changed());
    // The file is changed behind the store. Because the store has no pending change, save leaves
    // the file as it is, including the "extra 1" line.
    kt::write_file(path, "I\n1100 Version\nuuid same\nextra 1\n");
    third.save(true);
    EXPECT_EQ(kt::read_file(path), "I\n1100 Version\nuuid same\nextra 1\n");

    // A pair without a name is dropped on writing; the others survive.
    kt::write_file(path, "I\n1100 Version\nP joy\nP joy axis 3 4\nk v\n");
    sim_prefs_file pairs(8, false);
    pairs.set_value("k", "w");
    pairs.save(true);
    sim_prefs_file reread(8, false);
    ASSERT_NE(reread.get_list("joy"), nullptr);
    EXPECT_EQ(reread.get_list("joy")->size(), 1u);
    EXPECT_EQ(reread.get_value("k", ""), "w");
    // "P joy \n" is how the nameless pair would have been written back.
    EXPECT_EQ(kt::read_file(path).find("P joy \n"), std::string::npos);
}

// Every value comes back as it was stored, a backslash before "n" or "r" included,
// as a plain value and in a pair, through a load and a save.
TEST_F(SimPrefsTest, ValuesWithBackslashesRoundTrip) {
    struct row {
        // on_disk is the stored form, with backslashes doubled and CR and LF escaped. For example
        // "a\nb" (a backslash before n) is stored as "a\\\\nb" so that it does not decode as a
        // line break.
        std::string value, on_disk;
    } rows[] = {
        {"a\\nb", "a\\\\nb"},
        {"C:\\new\\rates", "C:\\\\new\\\\rates"},
        {"ends in a backslash\\", "ends in a backslash\\\\"},
        {"\\\\server\\share", "\\\\\\\\server\\\\share"},
        {"\\\\n", "\\\\\\\\n"},
        {"line\nbreak\r\n", "line\\nbreak\\r\\n"},
        {"\\\nmixed\\r\r", "\\\\\\nmixed\\\\r\\r"},
        {"tab\tand trailing  ", "tab\tand trailing  "},
    };
    std::string file = "I\n1100 Version\n";
    for (size_t i = 0; i < std::size(rows); ++i)
        file += "k" + std::to_string(i) + " " + rows[i].on_disk + "\nP pairs n" + std::to_string(i) + " " + rows[i].on_disk + "\n";
    kt::write_file(path, file);
    // The first pass reads the handwritten file and the second reads what the first pass saved.
    // Setting "pass" marks the store changed so that each save really writes.
    for (int pass = 0; pass < 2; ++pass) {
        sim_prefs_file prefs(8, false);
        const sim_prefs_pairs* pairs = prefs.get_list("pairs");
        ASSERT_NE(pairs, nullptr);
        ASSERT_EQ(pairs->size(), std::size(rows));
        for (size_t i = 0; i < std::size(rows); ++i) {
            SCOPED_TRACE(rows[i].on_disk);
            EXPECT_EQ(prefs.get_value("k" + std::to_string(i), "<none>"), rows[i].value);
            EXPECT_EQ((*pairs)[i].second, rows[i].value);
        }
        prefs.set_value("pass", std::to_string(pass));
        prefs.save(true);
    }
    const std::string saved = kt::read_file(path);
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_NE(saved.find("\nk" + std::to_string(i) + " " + rows[i].on_disk + "\n"), std::string::npos) << saved;
        EXPECT_NE(saved.find("\nP pairs n" + std::to_string(i) + " " + rows[i].on_disk + "\n"), std::string::npos) << saved;
    }
    // A file written before backslashes were doubled keeps a lone backslash.
    kt::write_file(path, "I\n1100 Version\nold C:\\dir\\ a \\ b\\\n");
    sim_prefs_file old(8, false);
    // A backslash followed by anything other than n, r or another backslash is kept as it is, even
    // at the end of the value.
    EXPECT_EQ(old.get_value("old", ""), "C:\\dir\\ a \\ b\\");
}

// A wrong version, a missing header, or a skipped load leaves the store empty, and saving then
// leaves the file untouched. An empty file is taken as a new one and written.
TEST_F(SimPrefsTest, StoreThatDidNotLoadItsFileNeverRewritesIt) {
    struct row {
        const char* name;
        std::string bytes;  // empty: no file
        bool skip_loading;
        bool expect_written;
    } rows[] = {
        {"wrong version", "I\n1000 Version\nuuid keep-me\n", false, false},
        {"not a header", "uuid keep-me\nother 1\n", false, false},
        {"load skipped", "I\n1100 Version\nuuid keep-me\n", true, false},
        {"empty file", "", false, true},
    };
    for (const auto& r : rows) {
        kt::write_file(path, r.bytes);
        // The second argument skips loading the file.
        sim_prefs_file prefs(8, r.skip_loading);
        EXPECT_EQ(prefs.get_value("uuid", "none"), "none") << r.name;
        prefs.set_value("uuid", "new");
        prefs.save(true);
        if (r.expect_written) EXPECT_EQ(kt::read_file(path), "I\n1100 Version\nuuid new\n") << r.name;
        else EXPECT_EQ(kt::read_file(path), r.bytes) << r.name;
    }
    // A store whose load was skipped may still be loaded later, and then written.
    kt::write_file(path, "I\n1100 Version\nuuid old\n");
    sim_prefs_file later(8, true);
    // Loading after construction makes the store writable again.
    later.load();
    later.set_value("uuid", "new");
    later.save(true);
    EXPECT_EQ(kt::read_file(path), "I\n1100 Version\nuuid new\n");
}

// Keys are refused if they are the map's reserved empty or tombstone keys, contain spaces, tabs or
// line breaks, or are "P". A refused set_value stores nothing and leaves changed false.
TEST_F(SimPrefsTest, EmptyReservedAndMultiWordKeysAreRefused) {
    sim_prefs_file prefs(8, false);
    for (const std::string& key : {string_map_empty_key, string_map_tombstone_key, std::string("two words"),
                                   std::string("line\nbreak"), std::string("tab\tkey"),
                                   std::string("P")}) {  // "P" lines hold pairs: a value there would read back as one
        prefs.set_value(key, "x");
        EXPECT_EQ(prefs.get_value(key, "default"), "default");
        EXPECT_EQ(prefs.get_list(key), nullptr);
    }
    EXPECT_FALSE(prefs.changed());
    EXPECT_EQ(prefs.value_count(), 0u);
    // Many keys in and out: the map grows past its first buckets.
    for (int i = 0; i < 200; ++i) prefs.set_value("k" + std::to_string(i), std::to_string(i * i));
    for (int i = 0; i < 200; ++i) EXPECT_EQ(prefs.get_value("k" + std::to_string(i), ""), std::to_string(i * i));
}

TEST_F(SimPrefsTest, OnlyTheMainStoreIsWrittenWithoutForce) {
    // With "--no_prefs" the main store does not load the file, so uuid reads as its default, and
    // flush does not write it.
    cmd_line_store().options["--no_prefs"] = "";
    kt::write_file(path, "I\n1100 Version\nuuid keep-me\nother 1\n");
    sim_prefs_file& main_store = get_sim_prefs();
    // Both accessors return the same object.
    EXPECT_EQ(&main_store, &get_sim_prefs_map());
    EXPECT_EQ(main_store.get_value("uuid", "none"), "none");
    main_store.set_value("uuid", "fresh");
    main_store.flush();
    EXPECT_EQ(kt::read_file(path), "I\n1100 Version\nuuid keep-me\nother 1\n");

    // Another store flushes nothing; saving it with force writes it.
    sim_prefs_file other(8, false);
    other.set_value("uuid", "other");
    other.flush();
    EXPECT_EQ(kt::read_file(path), "I\n1100 Version\nuuid keep-me\nother 1\n");
    other.save(true);
    sim_prefs_file reread(8, false);
    EXPECT_EQ(reread.get_value("uuid", ""), "other");
    EXPECT_EQ(reread.get_value("other", ""), "1");
}

TEST_F(SimPrefsTest, PathsOfTheKinds) {
    EXPECT_EQ(sim_prefs_file::path_of_kind(0), "Output/preferences/Freeflight.prf");
    EXPECT_EQ(sim_prefs_file::path_of_kind(3), "Output/preferences/Screen Resolution.prf");
    // Kinds 3 and 4 share one file.
    EXPECT_EQ(sim_prefs_file::path_of_kind(4), "Output/preferences/Screen Resolution.prf");
    EXPECT_EQ(sim_prefs_file::path_of_kind(7), "Output/preferences/Miscellaneous.prf");
    EXPECT_EQ(sim_prefs_file::path_of_kind(8), path);
}

}  // namespace

namespace {

// A full disk in the middle of a save: the file size limit stands in for it.
void save_past_the_size_limit() {
    // Runs in the child process of EXPECT_EXIT, so the lowered limit and the ignored signal stay
    // in the child. The 200 values of about 45 bytes each need far more than the 1024-byte limit.
    sim_prefs_file prefs(8, false);
    for (int i = 0; i < 200; ++i) prefs.set_value("key" + std::to_string(i), std::string(40, 'v'));
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
    // process.
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{};
    getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = 1024;
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(10);
    prefs.save(true);
    // Exit code 10 means the limit could not be set, 11 means the failed save still cleared the
    // pending changes, and 0 means they stayed.
    _exit(prefs.changed() ? 0 : 11);  // the changes stay pending
}

TEST_F(SimPrefsTest, FailedSaveKeepsThePreviousFile) {
    // The old file is itself past the 1024-byte limit, so the child could not have rewritten it.
    // Finding it intact also shows that the save went through a temporary file.
    std::string old = "I\n1100 Version\nuuid keep-me\n" + std::string(2000, '#') + "\n";
    kt::write_file(path, old);
    EXPECT_EXIT(save_past_the_size_limit(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(kt::read_file(path), old);
    // The failed temporary must also be removed, not left beside the file.
    EXPECT_FALSE(kt::file_exists(dir / ".~Kestrion 11 Preferences.prf.kstmp"));
}

TEST_F(SimPrefsTest, SaveReplacesTheFileWhole) {
    kt::write_file(path, "I\n1100 Version\nuuid old\n");
    sim_prefs_file prefs(8, false);
    prefs.set_value("uuid", "new");
    prefs.save(true);
    EXPECT_FALSE(prefs.changed());
    EXPECT_NE(kt::read_file(path).find("uuid new\n"), std::string::npos);
    EXPECT_FALSE(kt::file_exists(dir / ".~Kestrion 11 Preferences.prf.kstmp"));
}

}  // namespace
