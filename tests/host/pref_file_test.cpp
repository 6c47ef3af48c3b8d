#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/ui/pref_file.h"
#include "core/utils/TRN_translate.h"
#include "core/utils/cmd_line.h"
#include "core/utils/log.h"
#include "test_util.h"

namespace {

int beta_wish = 0;
std::string proxy_setting;
std::string get_proxy() { return proxy_setting; }
void set_proxy(const std::string& p) { proxy_setting = p; }

class PrefFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* s = std::getenv("XDG_DATA_HOME")) saved = s, had = true;
        setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
        cmd_line_store().options.clear();
        TRN_reset_for_tests();
        pref_get_installer_hooks() = {&beta_wish, get_proxy, set_proxy};
        beta_wish = 0;
        proxy_setting.clear();
        log_init_buffers();
        log_stream().open(dir / "log.txt", std::ios_base::out | std::ios_base::trunc);
    }
    void TearDown() override {
        if (had) setenv("XDG_DATA_HOME", saved.c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
        cmd_line_store().options.clear();
        TRN_reset_for_tests();
        pref_get_installer_hooks() = {};
        log_flush();
        log_stream().close();
    }
    kt::temp_dir dir;
    std::string saved;
    bool had = false;
};

TEST_F(PrefFileTest, InstallerFileBytesAfterSaveAndReadBack) {
    EXPECT_EQ(pref_installer_path(), dir / "Kestrion Installer.prf");
    TRN_set_chosen_language(2);
    beta_wish = 1;
    proxy_setting = "proxy.example:3128";
    pref_load_save(pref_kind_installer, pref_write);
    EXPECT_EQ(kt::read_file(pref_installer_path()),
              "I\n10 Version\n_lang 2\n_get_beta 1\n_proxy_host proxy.example:3128\n");

    // An empty proxy is left out; a read then keeps the empty proxy.
    proxy_setting.clear();
    pref_load_save(pref_kind_installer, pref_write);
    EXPECT_EQ(kt::read_file(pref_installer_path()), "I\n10 Version\n_lang 2\n_get_beta 1\n");

    kt::write_file(pref_installer_path(), "I\n10 Version\n_lang 3\n_get_beta 1\n_proxy_host 10.0.0.1:8080\n");
    TRN_set_chosen_language(0);
    beta_wish = 0;
    pref_load_save(pref_kind_installer, pref_read);
    EXPECT_EQ(TRN_get_chosen_language(), 3);
    EXPECT_EQ(TRN_get_current_language(), 3);  // the changed language was loaded
    EXPECT_EQ(TRN_translate("Bad zip file"), "Неверный файл zip");
    EXPECT_EQ(beta_wish, 1);
    EXPECT_EQ(proxy_setting, "10.0.0.1:8080");

    // The start-up choice reads "_lang" through the same file.
    cmd_line_store().options["--lang"] = "de";
    EXPECT_EQ(TRN_get_startup_language(), 3);
    kt::write_file(pref_installer_path(), "I\n10 Version\n_get_beta 0\n");
    EXPECT_EQ(TRN_get_startup_language(), 2);  // nothing saved: the default
}

// The installer's file may hold a proxy with its password: it is written for its
// owner only, also over an older file that others could read.
TEST_F(PrefFileTest, InstallerFileIsWrittenForItsOwnerOnly) {
    const mode_t old_mask = umask(022);
    kt::write_file(pref_installer_path(), "I\n10 Version\n_lang 2\n");
    chmod(pref_installer_path().c_str(), 0644);
    for (const char* proxy : {"http://user:secret@proxy.example:3128", ""}) {
        SCOPED_TRACE(proxy);
        proxy_setting = proxy;
        pref_load_save(pref_kind_installer, pref_write);
        struct stat st {};
        ASSERT_EQ(stat(pref_installer_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(kt::read_file(pref_installer_path()).find("secret") != std::string::npos, *proxy != 0);
    }
    umask(old_mask);
}

// A saved language outside the table is not taken, and the next save does not
// write it again; a language of the table is taken and kept.
TEST_F(PrefFileTest, SavedLanguageOutsideTheTableIsNotStored) {
    struct row {
        const char* saved;
        int chosen_before, chosen_after;
        const char* written;  // the "_lang" line of the next save, "" for none
    } rows[] = {
        {"-5", 2, 2, "_lang 2\n"}, {"99", 2, 2, "_lang 2\n"}, {"9", 2, 2, "_lang 2\n"},
        {"99", -1, -1, ""},        {"3", 2, 3, "_lang 3\n"},  {"0", 2, 0, "_lang 0\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.saved) + " over " + std::to_string(r.chosen_before));
        kt::write_file(pref_installer_path(), std::string("I\n10 Version\n_lang ") + r.saved + "\n_get_beta 0\n");
        TRN_set_chosen_language(r.chosen_before);
        pref_load_save(pref_kind_installer, pref_read);
        EXPECT_EQ(TRN_get_chosen_language(), r.chosen_after);
        pref_load_save(pref_kind_installer, pref_write);
        EXPECT_EQ(kt::read_file(pref_installer_path()), std::string("I\n10 Version\n") + r.written + "_get_beta 0\n");
    }
}

TEST_F(PrefFileTest, CommandLineOverrideWinsAndIgnoresThePrefix) {
    std::string path = dir / "p.prf";
    cmd_line_store().options["--pref:_get_beta"] = "1";
    cmd_line_store().options["--pref:5"] = "77";
    cmd_line_store().options["--pref:flag"] = "";
    for (bool file_exists : {true, false}) {
        if (file_exists) kt::write_file(path, "I\n10 Version\n_get_beta 0\ngrid/5 3\n5 4\nflag on\n");
        else std::remove(path.c_str());
        pref_file f(path, pref_read);
        int beta = -1;
        EXPECT_TRUE(f.io_int(beta, "_get_beta"));
        EXPECT_EQ(beta, 1);
        int five = 0;
        f.push_prefix("grid");
        EXPECT_TRUE(f.io_int(five, "5"));
        EXPECT_EQ(five, 77);
        f.pop_prefix();
        std::string flag = "unchanged";
        EXPECT_TRUE(f.io_string(flag, "flag"));
        EXPECT_EQ(flag, "");
    }
}

TEST_F(PrefFileTest, TypedReadsAndWrites) {
    std::string path = dir / "typed.prf";
    const pref_enum_pair modes[] = {{"window", 0}, {"fullscreen", 1}, {"", 2}};
    {
        pref_file f(path, pref_write);
        std::string s = "inner  and trailing  ";
        int i = -12;
        float fl = 0.5f;
        double d = 2.25;
        int e1 = 1, e2 = 2, e3 = 9;
        int arr[3] = {4, 5, 6};
        float farr[2] = {1.5f, -2.0f};
        std::vector<float> vec = {0.25f};
        std::vector<float> none;
        std::string broken = "line\nbreak";
        EXPECT_FALSE(f.io_string(s, "s"));
        EXPECT_FALSE(f.io_int(i, "i"));
        EXPECT_FALSE(f.io_float(fl, "f"));
        EXPECT_FALSE(f.io_double(d, "d"));
        EXPECT_FALSE(f.io_enum(e1, modes, 3, "e1"));
        EXPECT_FALSE(f.io_enum(e2, modes, 3, "e2"));  // empty name: nothing written
        EXPECT_FALSE(f.io_enum(e3, modes, 3, "e3"));  // no pair: nothing written
        EXPECT_FALSE(f.io_enum(e1, nullptr, 3, "e4"));
        f.push_prefix("win");
        f.io_int_array(arr, 3, "a");
        f.pop_prefix();
        f.io_float_array(farr, 2, "fa");
        f.io_float_vector(vec, "v");
        f.io_float_vector(none, "none");
        f.io_string(broken, "broken");
    }
    EXPECT_EQ(kt::read_file(path),
              "I\n10 Version\n"
              "s inner  and trailing  \n"
              "i -12\n"
              "f 0.500000\n"
              "d 2.250000\n"
              "e1 fullscreen\n"
              "win/a/0 4\nwin/a/1 5\nwin/a/2 6\n"
              "fa/0 1.500000\nfa/1 -2.000000\n"
              "v/0 0.250000\n"
              "broken line\\nbreak\n");

    kt::write_file(path, std::string(kt::read_file(path)) + "num 12abc\nword abc\nbig 99999999999\nmode nonsense\n");
    pref_file f(path, pref_read);
    struct int_row {
        const char* key;
        bool found;
        int expected;
    } ints[] = {{"i", true, -12}, {"num", true, 12}, {"word", true, 0}, {"big", true, 2147483647}, {"absent", false, 31}};
    for (const auto& r : ints) {
        int v = 31;
        EXPECT_EQ(f.io_int(v, r.key), r.found) << r.key;
        EXPECT_EQ(v, r.expected) << r.key;
    }
    std::string s;
    EXPECT_TRUE(f.io_string(s, "s"));
    EXPECT_EQ(s, "inner  and trailing  ");
    std::string broken;
    EXPECT_TRUE(f.io_string(broken, "broken"));
    EXPECT_EQ(broken, "line\nbreak");
    float fl = 0;
    EXPECT_TRUE(f.io_float(fl, "f"));
    EXPECT_EQ(fl, 0.5f);
    double d = 0;
    EXPECT_TRUE(f.io_double(d, "d"));
    EXPECT_EQ(d, 2.25);
    int e = 0;
    EXPECT_TRUE(f.io_enum(e, modes, 3, "e1"));
    EXPECT_EQ(e, 1);
    e = 5;
    EXPECT_FALSE(f.io_enum(e, modes, 3, "mode"));
    EXPECT_EQ(e, 5);
    int arr[3] = {};
    f.push_prefix("win");
    f.io_int_array(arr, 3, "a");
    f.pop_prefix();
    EXPECT_EQ(arr[2], 6);
    std::vector<float> two = {9, 9};
    f.io_float_vector(two, "fa");
    EXPECT_EQ(two, (std::vector<float>{1.5f, -2.0f}));
}

// Values come back as written, whatever backslashes and line breaks they hold.
TEST_F(PrefFileTest, StringValuesRoundTrip) {
    const std::string values[] = {"a\\nb",   "C:\\new\\rates",      "ends in a backslash\\", "\\\\server\\share", "\\\\n",
                                  "line\nbreak\r\n", "\\\nmixed\\r\r", "tab\tand trailing  ",   "plain"};
    const std::string path = dir / "round.prf";
    {
        pref_file f(path, pref_write);
        for (size_t i = 0; i < std::size(values); ++i) {
            std::string v = values[i];
            f.io_string(v, "v" + std::to_string(i));
        }
    }
    pref_file f(path, pref_read);
    for (size_t i = 0; i < std::size(values); ++i) {
        SCOPED_TRACE(i);
        std::string v = "<none>";
        EXPECT_TRUE(f.io_string(v, "v" + std::to_string(i)));
        EXPECT_EQ(v, values[i]);
    }
    EXPECT_NE(kt::read_file(path).find("\nv0 a\\\\nb\n"), std::string::npos);
}

TEST_F(PrefFileTest, HeaderSpecialTagsAndDuplicates) {
    std::string path = dir / "h.prf";
    for (const char* bad : {"I\n11 Version\nk v\n", "X\n10 Version\nk v\n", "k v\n", ""}) {
        kt::write_file(path, bad);
        pref_file f(path, pref_read);
        std::string v;
        EXPECT_FALSE(f.io_string(v, "k")) << bad;
        EXPECT_TRUE(f.entries().empty());
    }
    kt::write_file(path, "\xEF\xBB\xBF" "A\r\n10\r\nUNSAFE k 1\r\nAUTO_UPDATE yes\r\n   k   v  w \r\n\r\n");
    {
        pref_file f(path, pref_read);
        EXPECT_EQ(f.entries(), (std::map<std::string, std::string>{{"k", "v  w "}}));
        std::string v;
        EXPECT_FALSE(f.io_string(v, "AUTO_UPDATE"));
        EXPECT_FALSE(f.io_string(v, "UNSAFE"));
    }

    // A tag read twice: the alert (here on the automated route) and the later value.
    cmd_line_store().options["--script"] = "";
    kt::write_file(path, "I\n10 Version\ntag first\ntag second\n");
    testing::internal::CaptureStdout();
    pref_file f(path, pref_read);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("E/SYS: | ERROR: A prefs tag is being read twice!\n"), std::string::npos) << out;
    EXPECT_NE(out.find("E/SYS: | tag\n"), std::string::npos);
    EXPECT_NE(out.find("E/SYS: | second\n"), std::string::npos);
    std::string v;
    EXPECT_TRUE(f.io_string(v, "tag"));
    EXPECT_EQ(v, "second");
}

TEST_F(PrefFileTest, AnyNonzero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct row {
        std::vector<std::vector<float>> lists;
        bool expected;
    } rows[] = {
        {{}, false},
        {{{}, {}}, false},
        {{{0.0f, 0.0099f, -0.0099f}}, false},
        {{{0.0f}, {0.01f}}, true},
        {{{-0.02f}}, true},
        {{{nan}}, true},
    };
    for (const auto& r : rows) EXPECT_EQ(pref_any_nonzero(r.lists), r.expected);
    EXPECT_EQ(pref_sim_path(), "Output/preferences/Kestrion.prf");
}

}  // namespace
