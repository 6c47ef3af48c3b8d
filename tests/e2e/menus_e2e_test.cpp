// The main menus of the real program driven by "--ui_script" scripts: with no copy
// known, the full product bought over the network (every answer of the location
// check on the page, the location set by the harness command and by the folder
// picker, the agreement, "Select All" on the map, the run) and the free demo, which
// the next start takes for a partial copy; with copies known, the five choices and
// Back from each, and the run picker with Find It, the Steam refusal, the "Program
// Files" warning and a copy whose simulator will not start.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "e2e_fixture.h"

// Last: Xlib's macros would clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using e2e::joined;
using e2e::replaced;
using e2e::count_of;

// The folders that make a copy look installed to the picker.
void make_copy_folders(const std::string& root) {
    for (const char* sub : {"Airfoils", "Instructions", "Output", "Resources/bitmaps"})
        std::filesystem::create_directories(root + sub);
}

// Holds the display's clipboard with a text until destroyed, as another program
// that copied it would, so that the installer can paste it: typed keys never bring
// characters that a field filters, pasted text does.
class clipboard_text {
public:
    clipboard_text(const std::string& display, std::string text) : m_text(std::move(text)) {
        std::atomic<int> ready{0};
        m_thread = std::thread([this, display, &ready] { serve(display, ready); });
        while (ready.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        m_owned = ready.load() == 1;
    }
    ~clipboard_text() {
        m_stop = true;
        m_thread.join();
    }
    bool owned() const { return m_owned; }

private:
    void serve(const std::string& display, std::atomic<int>& ready) {
        Display* d = XOpenDisplay(display.c_str());
        if (!d) {
            ready = 2;
            return;
        }
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
        const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
        const Atom targets = XInternAtom(d, "TARGETS", False);
        XSetSelectionOwner(d, clipboard, w, CurrentTime);
        XSync(d, False);
        ready = XGetSelectionOwner(d, clipboard) == w ? 1 : 2;
        while (!m_stop) {
            if (XPending(d) == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            XEvent e;
            XNextEvent(d, &e);
            if (e.type != SelectionRequest) continue;
            const XSelectionRequestEvent& r = e.xselectionrequest;
            XEvent answer{};
            answer.xselection.type = SelectionNotify;
            answer.xselection.requestor = r.requestor;
            answer.xselection.selection = r.selection;
            answer.xselection.target = r.target;
            answer.xselection.time = r.time;
            const Atom property = r.property == None ? r.target : r.property;
            if (r.target == targets) {
                const Atom offered[] = {targets, utf8, XA_STRING};
                XChangeProperty(d, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(offered), 3);
                answer.xselection.property = property;
            } else if (r.target == utf8 || r.target == XA_STRING) {
                XChangeProperty(d, r.requestor, property, r.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(m_text.data()), static_cast<int>(m_text.size()));
                answer.xselection.property = property;
            }
            XSendEvent(d, r.requestor, False, NoEventMask, &answer);
            XFlush(d);
        }
        XDestroyWindow(d, w);
        XCloseDisplay(d);
    }

    std::string m_text;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    bool m_owned = false;
};

const char* const script_head = "I\n1000\nCLI_SCRIPT\n";

const std::string menu_brand_new = "What would you like to install?";
const std::string menu_existing = "You already have Kestrion 11 installed on this computer. What would you like to do?";

// What the location page says for each answer of the check, "@L" standing for the
// location and "@N" for the installation name.
const std::string answer_texts[] = {
    "The installer will create the folder “@N” inside the folder “@L.”",
    "Please pick a name for your Kestrion folder that does not contain slashes or the ‘:’ character.",
    "Kestrion cannot be installed to the location “@L,” because this location is known to cause problems with "
    "Kestrion.",
    "You do not have permission to install Kestrion to the location “@L.” Please pick a new installation location.",
    "The location “@L” is on a read-only DVD-ROM or drive. Please pick a new installation location.",
    "The folder “@N” already exists inside the folder “@L.” Please change the install name or destination.",
    "Kestrion cannot be installed to the location “@L.” Please pick a new installation location.",
};

std::string answer_text(int answer, const std::string& location, const std::string& name = "Kestrion 11") {
    return replaced(replaced(answer_texts[answer], "@L", location), "@N", name);
}

// Script lines that set the location, wait for the page's answer and show that Next
// does nothing while the answer is not 0.
std::string location_row(const std::string& location, int answer) {
    std::string s = "set_installer_destination \"" + location + "\"\n";
    s += "wait text \"" + answer_text(answer, location) + "\" 30\n";
    if (answer != 0) s += "press return\nwait 0.5\nexpect text \"" + answer_text(answer, location) + "\"\n";
    return s;
}

class E2eMenus : public e2e::product_test {
protected:
    // At least 96 base files: then most orbit textures are in an optional group and a
    // demo of the product is a partial copy.
    E2eMenus() : e2e::product_test(41, 110, 400000) {}

    std::string known_file() const { return *home / ".local/share/kestrion_install_11.txt"; }
    std::string known() const { return kt::file_exists(known_file()) ? kt::read_file(known_file()) : ""; }
    void register_copies(const std::vector<std::string>& copies) { kt::write_file(known_file(), joined(copies)); }

    void zenity_answers(const std::vector<std::string>& answers) { home->zenity_answers(answers); }
    std::string zenity_calls() const { return home->zenity_calls(); }

    // The program without a folder on its command line, driven by the script; the
    // script, its pictures and the log live in the user's home.
    std::unique_ptr<e2e::installer_run> start(const std::string& script, const std::vector<std::string>& wrapper = {}) {
        kt::write_file(*home / "menus.txt", script_head + script);
        auto run = std::make_unique<e2e::installer_run>(
            *home, display->name(),
            std::vector<std::string>{"--ui_script=menus.txt", "--lookup_host=" + site->lookup_host()}, home->path(),
            wrapper);
        EXPECT_TRUE(run->wait_window()) << run->log() << run->err();
        return run;
    }

    // Ends the run; every check of the script passed.
    void finish(e2e::installer_run& run) { e2e::expect_script_passed(run); }

    // A picture the script took, copied beside the other end-to-end pictures.
    bool keep_picture(const std::string& name) { return e2e::keep_picture(home->path(), name); }

    // The two preference files a new installation gets: usage data allowed (the
    // agreement's box starts ticked), no proxy, English.
    void expect_preference_files(const std::string& inst) {
        EXPECT_EQ(kt::read_file(inst + "Output/preferences/Kestrion Analytics.prf"), "I\n10 Version\n_send_analytics 2\n");
        EXPECT_EQ(kt::read_file(inst + "Output/preferences/Kestrion.prf"), "I\n10 Version\n_lang 0\n");
    }
};

// ---------------------------------------------------------------- the purchase

TEST_F(E2eMenus, ThePurchaseFromTheBrandNewMenuChecksEveryLocationAndInstallsAllScenery) {
    const std::string place = *home / "place/";
    const std::string taken = *home / "taken/";
    const std::string chosen = *home / "chosen/";
    std::filesystem::create_directories(place);
    std::filesystem::create_directories(taken + "Kestrion 11");
    std::filesystem::create_directories(chosen);
    kt::write_file(*home / "a file", "not a folder\n");
    zenity_answers({chosen});

    // The answers that need no privileges, each location set by the harness command;
    // the name's answer (1) is pasted below. 3 and 4 are in PrivilegedLocationAnswers.
    struct row {
        std::string location;
        int answer;
    };
    const row rows[] = {
        {"/Applications/Games/", 2},
        {taken, 5},
        {*home / "missing/deeper/", 6},
        {*home / "a file/", 6},
        {place, 0},
    };
    std::string script = "test \"purchase\"\n"
                         "wait text \"" + menu_brand_new + "\" 60\n"
                         "expect text \"Install a Free Demo of Kestrion\"\n"
                         "wait 1\n"
                         "screenshot menus_brand_new\n"
                         "click \"Install an Kestrion Product Purchase\"\n"
                         "wait text \"Pick Install Destination for\" 120\n"
                         "wait 1\n";
    for (const row& r : rows) script += location_row(r.location, r.answer);
    // A name with a colon, pasted.
    script += "click \"Installation Name text_box\"\n"
              "press select_all\n"
              "press paste\n"
              "click at 5 5 for 0.1\n"
              "wait text \"" + answer_texts[1] + "\" 30\n"
              "press return\nwait 0.5\n"
              "expect text \"" + answer_texts[1] + "\"\n"
              "screenshot menus_location_bad_name\n"
              "click \"Installation Name text_box\"\n"
              "press select_all\n"
              "type \"Kestrion 11\"\n"
              "click at 5 5 for 0.1\n"
              "wait text \"" + answer_text(0, place) + "\" 30\n"
              // The folder picker.
              "click \"Change Destination\"\n"
              "wait text \"" + answer_text(0, chosen) + "\" 30\n"
              "wait 1\n"
              "screenshot menus_location_chosen\n"
              // The focus stays on the button the click pressed: Return would press it again.
              "click Continue\n"
              "wait text \"I agree to the terms of the EULA\" 30\n"
              "wait 1\n"
              "screenshot menus_agreement\n"
              "press return\nwait 1\n"
              "expect text \"I agree to the terms of the EULA\"\n"
              "check \"I agree to the terms of the EULA\"\n"
              "wait 0.5\n"
              "press return\n"
              "wait text \"Click on the world map to select the scenery\" 120\n"
              "wait 1\n"
              "click \"Select All\"\n"
              "wait 1\n"
              "screenshot menus_select_all\n"
              "press return\n"
              "wait text \"Installation was successful.\" 600\n"
              "wait 1\n"
              "screenshot menus_purchase_finished\n"
              "expect text \"Run Kestrion Now\"\n"
              "expect text \"Check for Updates\" hidden\n"
              "end\n"
              "quit\n";
    clipboard_text pasted(display->name(), "K:11");
    ASSERT_TRUE(pasted.owned());
    auto run = start(script);
    finish(*run);
    const std::string log = run->log();
    EXPECT_EQ(run->log_count("Set installation destination to " + place + "K:11/\n"), 1) << log;
    EXPECT_EQ(run->log_count("First wizard: main_menu_brand_new_wizard ('', upgrade 0; 0 known installations, "
                             "partial 0, disc 0)"),
              1)
        << log;

    // Each location was taken and checked; Next left the page once, for the folder
    // the picker chose, and the agreement's page once, after the tick.
    for (const row& r : rows)
        EXPECT_GE(run->log_count("Set installation destination to " + r.location + "Kestrion 11/\n"), 1) << r.location;
    EXPECT_EQ(run->log_count("Set installation destination to " + chosen + "Kestrion 11/\n"), 1) << log;
    EXPECT_EQ(run->log_count("Advancing from wizard step \"Pick Destination\" to \"License\"\n"), 1) << log;
    EXPECT_EQ(run->log_count("Advancing from wizard step \"License\" to \"Select Scenery\"\n"), 1) << log;
    EXPECT_NE(log.find("Attempting to validate the install path " + *home / "missing/deeper/Kestrion 11/" +
                       " returned error "),
              std::string::npos)
        << log;
    // The check leaves no trial folder behind.
    EXPECT_FALSE(std::filesystem::exists(place + "Kestrion 11"));
    EXPECT_FALSE(std::filesystem::exists("/Applications"));
    // The picker was asked once, starting from the location of the time.
    EXPECT_EQ(zenity_calls(),
              "--file-selection --directory --title=Select Destination --filename=" + place + "\n");

    const std::string inst = chosen + "Kestrion 11/";
    EXPECT_EQ(joined(e2e::installation_differences(site->product.first, kt::gen_scope{}, inst, {})), "");
    expect_preference_files(inst);
    EXPECT_EQ(known(), inst + "\n");
    EXPECT_NE(e2e::statistics_values(run->out()).size(), 0u) << run->out();

    for (const char* shot : {"menus_brand_new", "menus_location_bad_name", "menus_location_chosen", "menus_agreement",
                             "menus_select_all", "menus_purchase_finished"})
        EXPECT_TRUE(keep_picture(shot)) << shot;
}

// No permission (as an unprivileged user) and a read-only medium (a read-only mount
// that only the program sees): each needs root here, to drop to another user or to
// mount in a mount namespace of the program's own.
class E2eMenusPrivileged : public E2eMenus, public testing::WithParamInterface<int> {};

TEST_P(E2eMenusPrivileged, PrivilegedLocationAnswers) {
    const int answer = GetParam();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to " << (answer == 3 ? "drop to an unprivileged user" : "mount");
    const std::string setpriv = e2e::find_program("setpriv");
    const std::string unshare = e2e::find_program("unshare");
    if (setpriv.empty() || unshare.empty()) GTEST_SKIP() << "setpriv or unshare (util-linux) is not installed";
    const std::string location = *home / (answer == 3 ? "locked/" : "read-only/");
    std::filesystem::create_directories(location);
    std::vector<std::string> wrapper;
    if (answer == 4) {
        // A read-only tmpfs in a private mount namespace, seen by the program only.
        const std::vector<std::string> mount_then = {
            unshare, "--mount", "--propagation", "private", "/bin/sh", "-c",
            "mount -t tmpfs -o ro,size=64k kestrion-ro \"$1\" || exit 99; shift; exec \"$@\"", "sh", location};
        std::vector<std::string> probe = mount_then;
        probe.push_back("/bin/true");
        if (kt::run_program(probe).exit_code != 0) GTEST_SKIP() << "a read-only tmpfs cannot be mounted here";
        wrapper = mount_then;
    } else {
        // The location stays root's; the program runs as nobody in a home it owns.
        wrapper = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        for (const auto& e : std::filesystem::recursive_directory_iterator(home->path()))
            if (e.path().string() + "/" != location) ::lchown(e.path().c_str(), 65534, 65534);
        ::lchown(home->path().c_str(), 65534, 65534);
        auto as_nobody = [&](std::vector<std::string> argv) {
            argv.insert(argv.begin(), wrapper.begin(), wrapper.end());
            return kt::run_program(argv).exit_code == 0;
        };
        if (!as_nobody({"/usr/bin/test", "-w", home->path()}))
            GTEST_SKIP() << "an unprivileged user cannot reach the test's temporary folder " << home->path();
        if (!as_nobody({"/usr/bin/test", "-x", KESTRION_INSTALLER_PATH})) {
            // A build folder only root can enter (under /root, say): the program runs
            // from a copy in the home instead.
            const std::string copy = *home / "bin/kestrion-installer";
            std::filesystem::copy_file(KESTRION_INSTALLER_PATH, copy);
            ::lchown(copy.c_str(), 65534, 65534);
            wrapper.insert(wrapper.end(), {"/bin/sh", "-c", "copy=$1; shift 2; exec \"$copy\" \"$@\"", "sh", copy});
        }
    }
    const std::string script = "test \"location answer\"\n"
                               "wait text \"" + menu_brand_new + "\" 60\n"
                               "click \"Install an Kestrion Product Purchase\"\n"
                               "wait text \"Pick Install Destination for\" 120\n"
                               "wait 1\n" +
                               location_row(location, answer) + "screenshot menus_location_answer_" +
                               std::to_string(answer) + "\nend\nquit\n";
    auto run = start(script, wrapper);
    finish(*run);
    EXPECT_EQ(run->log_count("Advancing from wizard step \"Pick Destination\""), 0) << run->log();
    EXPECT_FALSE(std::filesystem::exists(location + "Kestrion 11"));
    EXPECT_TRUE(keep_picture("menus_location_answer_" + std::to_string(answer)));
}

INSTANTIATE_TEST_SUITE_P(NoPermissionAndReadOnly, E2eMenusPrivileged, testing::Values(3, 4));

// ---------------------------------------------------------------- the demo

TEST_F(E2eMenus, TheDemoInstallsTheBaseFilesAndTheNextStartUpgradesItsPartialCopy) {
    const std::string place = *home / "apps/";
    std::filesystem::create_directories(place);
    const std::string inst = place + "Kestrion 11/";
    const std::string script = "test \"demo\"\n"
                               "wait text \"" + menu_brand_new + "\" 60\n"
                               "click \"Install a Free Demo of Kestrion\"\n"
                               "wait text \"I agree to the terms of the EULA\" 30\n"
                               "check \"I agree to the terms of the EULA\"\n"
                               "wait 0.5\n"
                               // Back to the menu and in again: the tick stays.
                               "press escape\n"
                               "wait text \"" + menu_brand_new + "\" 30\n"
                               "click \"Install a Free Demo of Kestrion\"\n"
                               "wait text \"I agree to the terms of the EULA\" 30\n"
                               "wait 0.5\n"
                               "press return\n"
                               "wait text \"Pick Install Destination for\" 120\n"
                               "wait 1\n" +
                               location_row(place, 0) +
                               "wait 1\n"
                               "press return\n"
                               "wait text \"Fly Kestrion 11 Now\" 600\n"
                               "wait 1\n"
                               "screenshot menus_demo_finished\n"
                               "expect text \"The Kestrion 11 Demo has finished installing at: " + inst + ".\"\n"
                               // The finished page has no Back.
                               "press escape\n"
                               "wait 1\n"
                               "expect text \"Fly Kestrion 11 Now\"\n"
                               "end\n"
                               "quit\n";
    {
        auto run = start(script);
        finish(*run);
        EXPECT_EQ(run->log_count("Advancing from wizard step \"License\" to \"Welcome\"\n"), 1) << run->log();
        EXPECT_EQ(run->log_count("Advancing from wizard step \"Finish\""), 0) << run->log();
        EXPECT_EQ(run->log_count("Advancing from wizard step \"License\" to \"Check Servers\"\n"), 1) << run->log();
    }
    // Only the base files: neither the optional groups nor the scenery.
    kt::gen_scope base;
    base.scenery = false;
    base.groups = false;
    EXPECT_EQ(joined(e2e::installation_differences(site->product.first, base, inst, {})), "");
    int left_out = 0;
    for (const kt::gen_file& f : site->product.first.files)
        if (!f.cur().gone && !base.wanted(f.cur())) {
            ++left_out;
            EXPECT_FALSE(kt::file_exists(inst + f.path)) << f.path;
        }
    EXPECT_GE(left_out, 50);
    expect_preference_files(inst);
    EXPECT_EQ(known(), inst + "\n");
    EXPECT_TRUE(keep_picture("menus_demo_finished"));

    // The next start finds one partial copy and opens the scenery wizard to upgrade it.
    std::filesystem::remove(*home / "installer log.txt");
    auto again = start("test \"upgrade\"\n"
                       "wait text \"upgrading your Kestrion 11 demo to a full installation\" 60\n"
                       "wait 1\n"
                       "screenshot menus_demo_upgrade\n"
                       "end\nquit\n");
    finish(*again);
    EXPECT_EQ(again->log_count("First wizard: add_remove_scenery_wizard ('" + inst +
                               "', upgrade 1; 1 known installations, partial 1, disc 0)\n"),
              1)
        << again->log();
    EXPECT_TRUE(keep_picture("menus_demo_upgrade"));
}

// ---------------------------------------------------------------- copies known

// One known copy: the five choices in order, Back from each follow-on to the menu,
// and "Run Kestrion Now" starting the copy at once.
TEST_F(E2eMenus, TheExistingCopyMenuLeadsToEachChoiceAndBackAndRunsTheOneCopy) {
    kt::gen_write_install(site->product, site->product.first, kt::gen_scope{}, dest);
    register_copies({dest});
    const std::string script = "test \"existing copy\"\n"
                               "wait text \"" + menu_existing + "\" 60\n"
                               "wait 1\n"
                               "screenshot menus_existing\n"
                               "dump buttons\n"
                               "click \"Add or Remove Scenery\"\n"
                               "wait text \"Select an Kestrion Installation to Add or Remove Scenery\" 120\n"
                               // One copy: its row, and the sentences for one copy.
                               "expect text \"The installer found the following copy of Kestrion 11 to add scenery "
                               "to.\"\n"
                               "expect text \"Are you looking for a different copy of Kestrion 11 on your computer?\"\n"
                               "expect text \"You have more than one copy\" hidden\n"
                               "expect text \"" + dest + "\"\n"
                               "wait 1\n"
                               "screenshot menus_scenery_pick\n"
                               "press escape\n"
                               "wait text \"" + menu_existing + "\" 60\n"
                               "click \"Update Kestrion\"\n"
                               "wait text \"process of updating your copy of Kestrion 11\" 30\n"
                               "wait 1\n"
                               "press escape\n"
                               "wait text \"" + menu_existing + "\" 60\n"
                               "click \"Update Scenery Online\"\n"
                               "wait text \"Kestrion 11 Web Updater\" 30\n"
                               "wait 1\n"
                               "press escape\n"
                               "wait text \"" + menu_existing + "\" 60\n"
                               "click \"Install a Second Copy of Kestrion\"\n"
                               "wait text \"Pick Install Destination for\" 120\n"
                               "wait 1\n"
                               "press escape\n"
                               "wait text \"" + menu_existing + "\" 60\n"
                               "end\n"
                               "click \"Run Kestrion Now\"\n"
                               "wait 60\n"
                               "quit\n";
    auto run = start(script);
    finish(*run);
    const std::string out = run->out();
    const std::string log = run->log();
    EXPECT_EQ(run->log_count("First wizard: main_menu_existing_install_wizard ('', upgrade 0; 1 known installations, "
                             "partial 0, disc 0)\n"),
              1)
        << log;
    // The menu's choices, in their order, among the buttons the page shows.
    const size_t dump = out.find("dump buttons\n");
    ASSERT_NE(dump, std::string::npos) << out;
    std::vector<size_t> at;
    for (const char* choice : {"\nRun Kestrion Now\n", "\nAdd or Remove Scenery\n", "\nUpdate Kestrion\n",
                               "\nUpdate Scenery Online\n", "\nInstall a Second Copy of Kestrion\n"})
        at.push_back(out.find(choice, dump));
    for (size_t i = 0; i < at.size(); ++i) {
        EXPECT_NE(at[i], std::string::npos) << i << "\n" << out;
        if (i > 0) {
            EXPECT_LT(at[i - 1], at[i]) << i << "\n" << out;
        }
    }
    // The one copy started at once, in its own folder, and the program ended.
    const std::string launched = kt::gen_launched_record(dest);
    ASSERT_FALSE(launched.empty()) << log;
    EXPECT_NE(launched.find("cwd " + dest.substr(0, dest.size() - 1) + "\n"), std::string::npos) << launched;
    // The scenery wizard's picker took the one copy as its first choice.
    EXPECT_EQ(run->log_count("Set initial target to " + dest + "\n"), 1) << log;
    // Each follow-on was left by Back, back to the menu.
    EXPECT_EQ(run->log_count("Advancing from wizard step \"Select an Kestrion Installation\" to \"Welcome\"\n"), 1)
        << log;
    EXPECT_EQ(run->log_count("Advancing from wizard step \"Pick Destination\" to \"Welcome\"\n"), 1) << log;
    EXPECT_EQ(run->log_count("could not be started"), 0) << log;
    EXPECT_TRUE(keep_picture("menus_existing"));
    EXPECT_TRUE(keep_picture("menus_scenery_pick"));
}

// A product disc put into the drive while the existing-copy menu shows: the menu's
// poll reads it once, and the menu stays.
TEST_F(E2eMenus, TheExistingCopyMenuReadsADiscPutInWhileItShows) {
    kt::gen_write_install(site->product, site->product.first, kt::gen_scope{}, dest);
    register_copies({dest});
    const std::string drive = *home / "no-disc";  // the one drive the program watches
    auto run = start("test \"disc while the menu shows\"\n"
                     "wait text \"" + menu_existing + "\" 60\n"
                     "wait 3\n"
                     "wait 5\n"
                     "expect text \"" + menu_existing + "\"\n"
                     "end\nquit\n");
    ASSERT_TRUE(run->wait_log("Executing:     wait 3\n"));
    std::filesystem::rename(site->root / "disc1", drive);
    finish(*run);
    const std::string log = run->log();
    const std::string found = "Found Kestrion DVD at path " + drive + "/";
    EXPECT_EQ(run->log_count("Found Kestrion DVD at path "), 1) << log;
    EXPECT_EQ(run->log_count(found), 1) << log;
    EXPECT_GT(log.find(found), log.find("Executing:     wait 3\n")) << "read only once it was in";
}

// A known-installations file over its 1 MiB bound whose cut falls just after the
// folder of a copy, in a line naming a folder inside it: that start of a path is no
// installation. Only the copy listed whole is known, and Run starts it at once.
TEST_F(E2eMenus, AKnownInstallationsLineCutByTheBoundIsNoCopy) {
    const std::string a = *home / "copies/A/";  // the cut shortens a line to this
    const std::string b = *home / "copies/B/";
    make_copy_folders(a);
    kt::gen_write_install(site->product, site->product.first, kt::gen_scope{}, b);
    constexpr size_t bound = 1024 * 1024;
    std::string text = b + "\n";
    const std::string gone = *home / "gone/" + std::string(80, 'x') + "/\n";
    while (text.size() + gone.size() <= bound - a.size()) text += gone;
    text += std::string(bound - a.size() - text.size(), '\n');
    text += a + "Resources/bitmaps/\n";
    ASSERT_EQ(text.substr(bound - a.size(), a.size()), a);
    kt::write_file(known_file(), text);

    const std::string script = "test \"known installations cut by the bound\"\nwait text \"" + menu_existing +
                               "\" 60\nend\nclick \"Run Kestrion Now\"\nwait 60\nquit\n";
    auto run = start(script);
    finish(*run);
    const std::string log = run->log();
    EXPECT_EQ(run->log_count("First wizard: main_menu_existing_install_wizard ('', upgrade 0; 1 known installations, "
                             "partial 0, disc 0)\n"),
              1)
        << log;
    EXPECT_GE(run->log_count("The known installations file " + known_file() + " holds " + std::to_string(text.size()) +
                             " bytes: only the first 1048576 are read."),
              1)
        << log;
    EXPECT_FALSE(kt::gen_launched_record(b).empty()) << "the one copy started at once\n" << log;
    EXPECT_EQ(kt::read_file(known_file()), text) << "the list is left as it was";
}

// Several copies: the picker's rows without Next until one is picked, Find It from a
// folder inside an unknown copy, a Steam copy refused, a "Program Files" copy taken
// with a warning, a copy without its simulator failing once per click, then a start.
TEST_F(E2eMenus, TheRunPickerOfSeveralCopies) {
    const std::string a = *home / "copies/A/";
    const std::string b = *home / "copies/B/";  // no simulator
    const std::string found = *home / "copies/Found/";
    const std::string steam = *home / "SteamLibrary/steamapps/common/Kestrion 11/";
    const std::string program_files = *home / "Program Files/Kestrion 11/";
    kt::gen_write_install(site->product, site->product.first, kt::gen_scope{}, a);
    for (const std::string& c : {b, found, steam, program_files}) make_copy_folders(c);
    register_copies({a, b});
    zenity_answers({found + "Resources/bitmaps", steam, program_files});
    const std::string script = "test \"run picker\"\n"
                               "wait text \"" + menu_existing + "\" 60\n"
                               "click \"Run Kestrion Now\"\n"
                               "wait text \"You have more than one copy of Kestrion 11 installed on this computer.\" 30\n"
                               "expect text \"Please pick which copy of Kestrion 11 you would like to run.\"\n"
                               "expect text \"Is the copy of Kestrion 11 you’re looking for missing from this list?\"\n"
                               "expect text \"" + a + "\"\n"
                               "expect text \"" + b + "\"\n"
                               "wait 1\n"
                               "screenshot menus_picker_two\n"
                               // Back to the menu and in again.
                               "press escape\n"
                               "wait text \"" + menu_existing + "\" 30\n"
                               "click \"Run Kestrion Now\"\n"
                               "wait text \"You have more than one copy of Kestrion 11 installed on this computer.\" 30\n"
                               "wait 1\n"
                               // No copy picked: Next does nothing.
                               "press return\nwait 1\n"
                               "expect text \"You have more than one copy of Kestrion 11\"\n"
                               // Find It from a folder inside a copy nobody knows.
                               "click \"Find It\"\n"
                               "wait text \"" + found + "\" 30\n"
                               "wait 1\n"
                               "screenshot menus_picker_found\n"
                               // A Steam copy is refused.
                               // (A scripted run logs alerts instead of showing them.)
                               "click \"Find It\"\n"
                               "wait 1\n"
                               "expect text \"" + steam + "\" hidden\n"
                               // A copy under "Program Files" is taken with a warning.
                               "click \"Find It\"\n"
                               "wait text \"" + program_files + "\" 30\n"
                               "wait 1\n"
                               "screenshot menus_picker_program_files\n"
                               // The copy without a simulator: one attempt per press.
                               "click \"" + b + "\"\n"
                               "wait 1\n"
                               "press return\n"
                               "wait text \"Kestrion 11 could not be started.\" 30\n"
                               "wait 1\n"
                               "screenshot menus_picker_failed\n"
                               "wait 1\n"
                               "press return\n"
                               "wait 2\n"
                               "expect text \"Kestrion 11 could not be started.\"\n"
                               "click \"" + a + "\"\n"
                               "wait 1\n"
                               "expect text \"Kestrion 11 could not be started.\" hidden\n"
                               "end\n"
                               "press return\n"
                               "wait 60\n"
                               "quit\n";
    auto run = start(script);
    finish(*run);
    const std::string log = run->log();
    // Both failed attempts logged, once each, with the reason; nothing else was tried.
    EXPECT_EQ(run->log_count("The simulator could not be started"), 2) << log;
    EXPECT_EQ(run->log_count("Advancing from wizard step \"Run Kestrion\" to \"Welcome\"\n"), 1) << log;
    EXPECT_EQ(run->log_count("The simulator could not be started: " + b + "Kestrion: No such file or directory\n"), 2)
        << log;
    // Find It climbed to the copy and registered it; the Steam copy stayed out, the
    // "Program Files" copy went in after the warning.
    EXPECT_EQ(known(), a + "\n" + b + "\n" + found + "\n" + program_files + "\n");
    EXPECT_EQ(run->log_count("| The copy of Kestrion you selected appears to have been created by Steam.\n"), 1) << log;
    EXPECT_EQ(run->log_count("| The path you selected may be protected by the operating system against writing.\n"), 1)
        << log;
    EXPECT_EQ(run->log_count("Set target to " + a + "\n"), 1) << log;
    EXPECT_EQ(count_of(zenity_calls(), "--title=Select Kestrion 11"), 3) << zenity_calls();
    // A started.
    const std::string launched = kt::gen_launched_record(a);
    ASSERT_FALSE(launched.empty()) << log;
    EXPECT_NE(launched.find("cwd " + a.substr(0, a.size() - 1) + "\n"), std::string::npos) << launched;
    for (const char* shot :
         {"menus_picker_two", "menus_picker_found", "menus_picker_program_files", "menus_picker_failed"})
        EXPECT_TRUE(keep_picture(shot)) << shot;
}

}  // namespace
