// The new installation's location step: validate_install_path's answers and the
// page each one gives, the default location and name, the name field and the
// "Change Destination" folder picker (a recording zenity first on PATH), and the
// destination set from outside while the step is not on screen.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/Installer-f/ins_pick_install.h"
#include "app/Installer-f/utils/ins_state.h"
#include "core/files/FILE_utils.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/utils/TRN_translate.h"
#include "core/utils/log.h"
#include "test_util.h"
#include "tests/app/app_ui_fixture.h"
#include "tests/app/plain_step.h"

namespace {

// texts[0] becomes the default install name, texts[1] is the page text for an empty name, and
// texts[3] appears in the screen's report when there is room.
const std::array<std::string, 5> texts = {"Kestrion 11", "Pick a name.", "Pick a place.", "Room enough.",
                                          "Too little room."};

// The default member initialisers capture global state when the fixture is built, before SetUp;
// the destructor restores it after TearDown. The installer directory is reset to a default one
// rather than saved. Unset HOME or PATH comes back as empty.
struct saved_state {
    installer_state state = ins_state();
    std::string folder = install_folder();
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ~saved_state() {
        ins_state() = state;
        install_folder() = folder;
        ins_get_directory() = ins_directory();
        setenv("HOME", home.c_str(), 1);
        setenv("PATH", path.c_str(), 1);
    }
};

// A wizard holding the location step and a step after it.
struct pick_wizard {
    wizard_collection w;
    any_pick_install* step;
    // The steps are handed to w. Destroying a pick_wizard destroys its step, as the destination
    // test relies on.
    pick_wizard(bool require_space = false) {
        step = new any_pick_install(&w, require_space, false, texts);
        w.steps.push_back(step);
        // The following step gives page.next a target to compare against.
        w.steps.push_back(new apptest::plain_step(&w, "After"));
    }
    // Runs one frame. The step must always keep the wizard on itself.
    wizard_page frame() {
        wizard_page p;
        EXPECT_EQ(step->go(p), wizard_target(step));
        return p;
    }
};

class PickInstall : public ::testing::Test {
protected:
    void SetUp() override {
        log_init_buffers();
        log_stream().close();
        log_stream().open(dir / "log.txt", std::ios_base::out | std::ios_base::trunc);
        mkdir((dir / "home").c_str(), 0755);
        // The default location is HOME, so fresh steps propose dir/home/.
        setenv("HOME", (dir / "home").c_str(), 1);
    }
    void TearDown() override { log_stream().close(); }
    std::string log_text() {
        log_sync();
        return kt::read_file(dir / "log.txt");
    }
    kt::temp_dir dir;
    saved_state saved;
};

// Runs fn in a child process (after prepare, which may refuse with a reason) and
// hands back what it printed; "SKIP: reason" when prepare refused.
template <class Prepare, class Fn>
std::string in_child(Prepare prepare, Fn fn) {
    int fds[2];
    if (pipe(fds) != 0) return "SKIP: no pipe";
    const pid_t pid = fork();
    // Process-wide changes such as setuid and unshare stay in this child. Filesystem changes such
    // as chmod do not.
    if (pid == 0) {
        close(fds[0]);
        std::string out;
        // An empty string from prepare means go ahead. Any other text is the reason for skipping.
        const std::string refusal = prepare();
        out = refusal.empty() ? fn() : "SKIP: " + refusal;
        (void)!write(fds[1], out.data(), out.size());
        // _exit skips exit handlers and gtest's teardown in the child, so only the parent reports.
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
}

TEST_F(PickInstall, ValidateAnswersAndTheirPages) {
    mkdir((dir / "loc").c_str(), 0755);
    mkdir((dir / "loc/Taken").c_str(), 0755);
    const std::string loc = dir / "loc/";
    const std::string pick_new = " Please pick a new installation location.";
    struct row {
        std::string name, location;
        int answer;
        std::string text;  // the page, with %L for the location
    };
    const std::string bad_name =
        "Please pick a name for your Kestrion folder that does not contain slashes or the ‘:’ character.";
    const row rows[] = {
        {"Kestrion 11", loc, 0, "The installer will create the folder “Kestrion 11” inside the folder “%L.”"},
        {std::string(255, 'k'), loc, 0, ""},
        {"a:b", loc, 1, bad_name},
        {"a/b", loc, 1, bad_name},
        {"a\\b", loc, 1, bad_name},
        {".", loc, 1, bad_name},
        {"..", loc, 1, bad_name},
        {"tab\there", loc, 1, bad_name},
        {"bell\x7f", loc, 1, bad_name},
        {std::string(256, 'k'), loc, 1, bad_name},
        {"K", "/Applications/Games/", 2,
         "Kestrion cannot be installed to the location “%L,” because this location is known to cause problems with "
         "Kestrion.\n\nPlease pick a new installation location."},
        {"K", "C:\\Program Files (x86)/", 2,
         "Kestrion cannot be installed to the location “%L,” because this location is known to cause problems with "
         "Kestrion.\n\nPlease pick a new installation location."},
        {"Taken", loc, 5,
         "The folder “Taken” already exists inside the folder “%L.” Please change the install name or destination."},
        {"K", dir / "missing/deeper/", 6, "Kestrion cannot be installed to the location “%L.”" + pick_new},
        // One folder a line in the known installations: a location that breaks a line
        // is refused with the page's text for a location it cannot use.
        {"K", loc + "new\nline/", 7, "Kestrion cannot be installed to the location “%L.”" + pick_new},
        {"K", loc + "cr\rhere/", 7, "Kestrion cannot be installed to the location “%L.”" + pick_new},
    };
    // These folders exist, so the refusal comes from the line break (7) rather than a missing
    // location (6).
    mkdir((loc + "new\nline").c_str(), 0755);
    mkdir((loc + "cr\rhere").c_str(), 0755);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name.substr(0, 20) + " in " + r.location);
        // Takes the name and the full path location + name + "/". Answers seen here: 0 valid, 1
        // bad name, 2 known bad location, 5 already exists, 6 missing location, 7 line break.
        // Answers 3 and 4 come from the tests below.
        EXPECT_EQ(validate_install_path(r.name, r.location + r.name + "/"), r.answer);
        pick_wizard pw;
        // The same case runs through the step, and its validation and page must agree with the
        // direct call.
        pw.step->location = r.location;
        pw.step->install_name = r.name;
        pw.step->resolve();
        const wizard_page p = pw.frame();
        EXPECT_EQ(pw.step->validation, r.answer);
        EXPECT_EQ(p.next_enabled(), r.answer == 0);
        if (!r.text.empty()) {
            std::string want = r.text;
            // Only the first %L is replaced by the location.
            if (const size_t at = want.find("%L"); at != std::string::npos) want.replace(at, 2, r.location);
            EXPECT_EQ(p.text, want);
        }
        // Validation leaves nothing behind.
        if (r.answer == 0 || r.answer == 2 || r.answer >= 6) {
            EXPECT_FALSE(FILE_is_dir(r.location + r.name + "/"));
        }
    }
    EXPECT_FALSE(FILE_is_dir("/Applications/Games/K/"));
    EXPECT_NE(log_text().find("Attempting to validate the install path " + dir.path() + "missing/deeper/K/ returned error "),
              std::string::npos);
}

TEST_F(PickInstall, NoPermissionAnswersThree) {
    const std::string parent = dir / "locked/";
    mkdir(parent.c_str(), 0755);
    const std::string out = in_child(
        [&]() -> std::string {
            // Root ignores permission bits, so root switches to an unprivileged user instead of
            // using chmod. The group is changed first because setgid is no longer allowed once
            // setuid has dropped root.
            if (geteuid() != 0) return chmod(parent.c_str(), 0555) == 0 ? "" : "chmod refused";
            // Root may write anywhere: an ordinary user tries instead.
            if (setgid(65534) != 0 || setuid(65534) != 0) return "cannot become an unprivileged user";
            return "";
        },
        [&]() {
            pick_wizard pw;
            pw.step->location = parent;
            pw.step->resolve();
            const wizard_page p = pw.frame();
            return std::to_string(validate_install_path("K", parent + "K/")) + "|" + p.text;
        });
    // A refused prepare becomes a skip, not a failure.
    if (out.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << out;
    EXPECT_EQ(out, "3|You do not have permission to install Kestrion to the location “" + parent +
                       ".” Please pick a new installation location.");
}

TEST_F(PickInstall, ReadOnlyMediumAnswersFour) {
    const std::string mount_point = dir / "ro/";
    mkdir(mount_point.c_str(), 0755);
    const std::string out = in_child(
        [&]() -> std::string {
            // A private mount namespace, so the read-only mount is seen by this child only.
            if (unshare(geteuid() == 0 ? CLONE_NEWNS : (CLONE_NEWUSER | CLONE_NEWNS)) != 0)
                return "no private mount namespace here";
            // Making every mount private recursively stops the read-only tmpfs from propagating
            // back to the parent's namespace.
            if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "mounts cannot be made private";
            if (mount("kestrion-ro", mount_point.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0)
                return "a read-only tmpfs cannot be mounted here";
            return "";
        },
        [&]() {
            pick_wizard pw;
            pw.step->location = mount_point;
            pw.step->resolve();
            const wizard_page p = pw.frame();
            return std::to_string(validate_install_path("K", mount_point + "K/")) + "|" + p.text;
        });
    if (out.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << out;
    EXPECT_EQ(out, "4|The location “" + mount_point +
                       "” is on a read-only DVD-ROM or drive. Please pick a new installation location.");
}

TEST_F(PickInstall, FreshStepProposesTheHomeFolderAndLogsTheDestinationOnce) {
    pick_wizard pw;
    EXPECT_EQ(pw.step->location, dir / "home/");
    EXPECT_EQ(pw.step->install_name, "Kestrion 11");
    // Before resolve and a frame the answer is 6, the same as a missing location.
    EXPECT_EQ(pw.step->validation, 6);
    EXPECT_EQ(pw.step->title, "Pick Destination");
    EXPECT_EQ(pw.step->label, "Pick Installation");
    // release_folder is what the page title names.
    ins_get_directory().release_folder = "Kestrion 11.50";
    // resolve returns the step and makes it the live one that destinations set from outside reach.
    EXPECT_EQ(pw.step->resolve(), pw.step);
    EXPECT_EQ(live_pick_install(), pw.step);
    // Two frames but a single log line: the destination is logged when it changes, not on every
    // frame.
    wizard_page p = pw.frame();
    p = pw.frame();
    EXPECT_EQ(install_folder(), dir / "home/Kestrion 11/");
    EXPECT_EQ(p.title, "Pick Install Destination for Kestrion 11.50.");
    EXPECT_EQ(p.next, wizard_target(pw.w.steps[1]));
    // Resolving the destination does not create the folder.
    EXPECT_FALSE(FILE_is_dir(install_folder()));
    const std::string log = log_text();
    const std::string line = "Set installation destination to " + dir.path() + "home/Kestrion 11/";
    EXPECT_NE(log.find(line), std::string::npos);
    EXPECT_EQ(log.find(line), log.rfind(line)) << "logged on every frame";

    // An empty name: the location itself, text 2 and no Next.
    pw.step->install_name.clear();
    // With an empty name the target is the location itself, and Next stays off.
    p = pw.frame();
    EXPECT_EQ(install_folder(), dir / "home/");
    EXPECT_EQ(p.text, "Pick a name.");
    EXPECT_FALSE(p.next_enabled());
}

// A location spelled with repeated slashes and "." levels (a home folder given so):
// the installation folder takes one spelling, as the known installations list it.
TEST_F(PickInstall, TheInstallationFolderHasOneSpelling) {
    // dir.path() ends with a separator, so HOME reads ".../home/./" with a doubled slash before
    // home.
    setenv("HOME", (dir.path() + "/home/./").c_str(), 1);
    pick_wizard pw;
    pw.step->resolve();
    pw.frame();
    EXPECT_EQ(install_folder(), dir / "home/Kestrion 11/");
}

TEST_F(PickInstall, TheDesktopAddsItsSentence) {
    mkdir((dir / "home/Desktop").c_str(), 0755);
    pick_wizard pw;
    pw.step->location = dir / "home/Desktop/";
    pw.step->resolve();
    const wizard_page p = pw.frame();
    // The desktop sentence follows a blank line after the usual text.
    EXPECT_EQ(p.text, "The installer will create the folder “Kestrion 11” inside the folder “" + dir.path() +
                          "home/Desktop/.”\n\n(The folder Kestrion 11 will appear on your desktop.)");
}

TEST_F(PickInstall, AChangeIsValidatedOnceInTheNextFrame) {
    pick_wizard pw;
    pw.step->location = dir.path();
    pw.step->resolve();
    pw.frame();
    EXPECT_EQ(pw.step->validation, 0);
    // Made behind the step's back: the last answer stands until something changes.
    mkdir((dir / "Kestrion 11").c_str(), 0755);
    EXPECT_TRUE(pw.frame().next_enabled());
    // receive marks the step changed, so the next frame validates again and finds 5.
    pw.step->receive(0, 0, nullptr);
    EXPECT_FALSE(pw.frame().next_enabled());
    EXPECT_EQ(pw.step->validation, 5);
}

TEST_F(PickInstall, TheDestinationSetFromOutsideReachesTheStepEnteredLast) {
    // Failures return an error line ending in a newline, and success returns "".
    const std::string none = "ERROR: destination being set but there is no live pick-destination wizard.\n";
    live_pick_install() = nullptr;
    EXPECT_EQ(ins_set_installer_destination("/x/"), none);
    auto first = std::make_unique<pick_wizard>();
    pick_wizard second;
    // first is resolved again after second, so first is the step entered last and receives the
    // destination.
    first->step->resolve();
    second.step->resolve();
    first->step->resolve();
    first->frame();
    ASSERT_EQ(ins_set_installer_destination(dir.path()), "");
    EXPECT_EQ(first->step->location, dir.path());
    // changed makes the next frame take the new location, giving dir/"Kestrion 11/".
    EXPECT_TRUE(first->step->changed);
    EXPECT_NE(second.step->location, dir.path());
    first->frame();
    EXPECT_EQ(install_folder(), dir / "Kestrion 11/");

    // A folder without its final separator gets one; a relative path or one with
    // empty, "." or ".." components is refused and changes nothing.
    mkdir((dir / "sub").c_str(), 0755);
    ASSERT_EQ(ins_set_installer_destination(dir / "sub"), "");
    EXPECT_EQ(first->step->location, dir / "sub/");
    for (const std::string& bad : {std::string(""), std::string("relative/"), dir / "sub/../sub/", dir / "./sub/",
                                  dir / "sub//x/"}) {
        SCOPED_TRACE(bad);
        first->step->changed = false;
        EXPECT_EQ(ins_set_installer_destination(bad),
                  "ERROR: the destination must be an absolute folder path without empty, \".\" or \"..\" "
                  "components: " + bad + "\n");
        EXPECT_EQ(first->step->location, dir / "sub/");
        EXPECT_FALSE(first->step->changed);
    }
    // The root folder has no empty components and is accepted.
    EXPECT_EQ(ins_set_installer_destination("/"), "");
    EXPECT_EQ(first->step->location, "/");

    // Destroying the wizard destroys its step, which clears the live pointer.
    first.reset();
    EXPECT_EQ(live_pick_install(), nullptr) << "a destroyed step is no longer reachable";
    EXPECT_EQ(ins_set_installer_destination("/x/"), none);
}

// The file entry goes into the global installer directory, which saved_state resets after the
// test.
TEST_F(PickInstall, RequireSpaceWithholdsNextWhileTheDiskIsTooSmall) {
    // One program file bigger than any disk here.
    ins_file_version v;
    v.sig_want = "0123456789abcdef0123456789abcdef";
    v.path = "Kestrion";
    v.download_kb = 1e9;
    // This disk size exceeds any real disk, so the space check fails when require is set.
    v.disk_kb = 1e12;
    ins_get_directory().files.push_back(ins_file_entry{{v}});
    for (bool require : {false, true}) {
        SCOPED_TRACE(require ? "require space" : "space not required");
        pick_wizard pw(require);
        pw.step->location = dir.path();
        pw.step->resolve();
        wizard_page p = pw.frame();
        EXPECT_EQ(pw.step->validation, 0);
        EXPECT_EQ(ins_state().disk_kb, 1e12) << "the totals count the missing file";
        EXPECT_EQ(p.next_enabled(), !require);
        EXPECT_EQ(p.text.rfind("The installer will create the folder", 0), 0u) << "the page is otherwise valid";
        // The space test runs every frame: room made while the page shows brings Next back.
        ins_state().disk_kb = 1;
        EXPECT_TRUE(pw.frame().next_enabled());
    }
}

class PickInstallScreen : public apptest::app_ui_fixture {
protected:
    void SetUp() override {
        app_ui_fixture::SetUp();
        mkdir((dir / "home").c_str(), 0755);
        setenv("HOME", (dir / "home").c_str(), 1);
        add_pattern("fill_box_text.png", 32, 40);
        mkdir((dir / "bin").c_str(), 0755);
        // saved was built before SetUp, so saved.path still holds the original PATH.
        setenv("PATH", (dir.path() + "bin:" + saved.path).c_str(), 1);
    }
    // A zenity that records its arguments one a line and answers the folder.
    void fake_zenity(const std::string& answer, int code) {
        kt::write_file(dir / "bin/zenity", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                               dir.path() + "args.txt'\nprintf '%s\\n' '" + answer + "'\nexit " +
                                               std::to_string(code) + "\n");
        chmod((dir / "bin/zenity").c_str(), 0755);
    }
    kt::temp_dir dir;
    saved_state saved;
};

TEST_F(PickInstallScreen, NameFieldAndChangeDestination) {
    pick_wizard pw;
    pw.step->location = dir.path();
    pw.step->resolve();
    pw.frame();
    // create_screen returns a raw pointer. The unique_ptr below deletes it when the test ends.
    auto* screen = dynamic_cast<ins_ui_pick_install*>(pw.step->create_screen());
    ASSERT_NE(screen, nullptr);
    std::unique_ptr<ins_ui_pick_install> owned(screen);
    EXPECT_EQ(screen->m_name, "Installation location picker WC");
    EXPECT_NE(screen->report().find("Room enough."), std::string::npos) << screen->report();
    std::string s;
    screen->get_text(0, s);
    EXPECT_EQ(s, "Kestrion 11");
    screen->get_text(1, s);
    EXPECT_EQ(s, dir.path());
    // Field 0, the name, can be edited. Field 1, the location, is read-only: set_text returns
    // false and the step keeps its location.
    EXPECT_TRUE(screen->text_query(0));
    EXPECT_FALSE(screen->text_query(1));
    EXPECT_FALSE(screen->set_text(1, "/elsewhere/"));
    EXPECT_EQ(pw.step->location, dir.path());

    // A typed name reaches the step, and the next update tells it.
    EXPECT_TRUE(screen->set_text(0, "My Copy"));
    EXPECT_EQ(pw.step->install_name, "My Copy");
    EXPECT_FALSE(pw.step->changed);
    screen->update();
    EXPECT_TRUE(pw.step->changed);
    wizard_page p = pw.frame();
    EXPECT_EQ(install_folder(), dir / "My Copy/");
    EXPECT_TRUE(p.next_enabled());

    // "Change Destination": the picker starts at the location; its answer becomes it.
    mkdir((dir / "Other place").c_str(), 0755);
    fake_zenity(dir / "Other place", 0);
    // Command 2 is "Change Destination". The answer has a separator added and marks the step
    // changed.
    screen->run_command(2);
    EXPECT_EQ(pw.step->location, dir / "Other place/");
    EXPECT_TRUE(pw.step->changed);
    EXPECT_EQ(kt::read_file(dir / "args.txt"),
              "--file-selection\n--directory\n--title=Select Destination\n--filename=" + dir.path() + "\n");
    p = pw.frame();
    EXPECT_EQ(install_folder(), dir / "Other place/My Copy/");
    EXPECT_NE(p.text.find("inside the folder “" + dir.path() + "Other place/.”"), std::string::npos) << p.text;

    // Cancelled: nothing changes.
    fake_zenity("", 1);
    screen->run_command(2);
    EXPECT_EQ(pw.step->location, dir / "Other place/");
    EXPECT_FALSE(pw.step->changed);
}

}  // namespace
