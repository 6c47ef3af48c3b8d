// The installer's modal dialogs in a real window (Xvfb; skipped without DISPLAY):
// the changed-file dialog raised by the update computation for real modified files,
// its answers by button and folder box, the abort-or-continue question and its log
// lines. Each dialog is answered from the automation step that the modal loop runs,
// through the toolkit's pointer entry points or SDL events pushed into the window.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <functional>

#include "app/Installer-f/ins_modal_dialogs.h"
#include "app/Installer-f/ins_tasks/ins_check.h"
#include "app/Installer-f/utils/ins_state.h"
#include "app/Installer-f/utils/ins_utils.h"
#include "core/GUI/gui_dispatch.h"
#include "core/GUI/gui_frame.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/MACIBM_window.h"
#include "core/ui/ktim.h"
#include "core/ui/window_layout.h"
#include "core/ui/window_mgr.h"
#include "core/ui_modal/key_routing.h"
#include "core/utils/MD5.h"
#include "core/utils/log.h"
#include "test_util.h"
#include "tests/app/app_window_fixture.h"
#include "tests/gfx/shader_fake.h"

namespace {

// Returns the hex MD5 digest of a byte string. The update test uses it to write each file's
// shipped signature into its directory text, so that different bytes on disk count as a modified
// file. The cast to uint32_t holds for these short strings.
std::string md5_of(const std::string& bytes) {
    MD5_ctx ctx;
    MD5_init(&ctx);
    MD5_update_large(&ctx, bytes.data(), static_cast<uint32_t>(bytes.size()));
    MD5_final(&ctx);
    return MD5_digest_hex(ctx);
}

// What one automation step does; the steps run one per modal frame, in order.
std::deque<std::function<void()>>& script = apptest::modal_script();
// Counts the automation steps the modal loop has run. Tests set it to 0 before a dialog, so they
// can check which frame's step ended it: 1 means the first step, 2 means the second.
int& steps_run = apptest::modal_steps_run();

// A real window for each test, with the modal loop's automation step reading from `script`, the
// root controller set, and the log going to a fresh file. Dialog log lines can then be read back
// with log_text.
class ModalDialogs : public apptest::app_window_fixture {
protected:
    // The skip has to come before open_window, because without a display no window can open. The
    // root controller is set after the window exists, so tests can check that each dialog hands
    // control back to root_screen. The folder box is cleared so that no earlier setting carries
    // into the first question.
    void SetUp() override {
        app_window_fixture::SetUp();
        if (!have_display()) GTEST_SKIP() << "DISPLAY is not set (scripts/test.sh starts Xvfb)";
        ASSERT_NO_FATAL_FAILURE(open_window());
        answer_modals_by_script();
        gui_set_root_controller(&root_screen, 1);
        file_modified_apply_to_folder() = false;
        log_init_buffers();
        // Truncating the file means log_text sees only the lines from this test.
        log_stream().open(t / "log.txt", std::ios_base::out | std::ios_base::trunc);
    }
    // The log work is guarded by MACIBM_video_started, so a test skipped before the window opened
    // leaves the log alone. The hook, directory and folder box are process-wide, so they are reset
    // here; otherwise the next test would inherit them.
    void TearDown() override {
        if (MACIBM_video_started()) {
            log_sync();
            log_stream().close();
        }
        ins_get_hooks().ask_file_modified = nullptr;
        ins_get_directory().clear();
        file_modified_apply_to_folder() = false;
        app_window_fixture::TearDown();
    }

    // A pointer event at window coordinates, stamped with the current ktim running time.
    static gui_pointer_event at(float x, float y) { return {x, y, 0, 1, ktim().running_time}; }
    // A press and release through the toolkit's pointer entry points.
    static void press(gui_widget* w) {
        // ASSERT_NE returns only from this helper. A missing widget fails the test, but the step
        // that called press keeps running.
        ASSERT_NE(w, nullptr);
        float x, y;
        centre(w, x, y);
        // The press must be consumed, which this expectation reads as a return of 0. The release
        // then goes to the same point, so the widget sees a whole click.
        EXPECT_EQ(gui_mouse_button(at(x, y), 1), 0) << "a widget took the press";
        gui_mouse_released(at(x, y));
    }
    // log_sync comes first because the latest dialog lines may still be buffered and not yet in
    // the file.
    std::string log_text() {
        log_sync();
        return kt::read_file(t / "log.txt");
    }

    // Holds log.txt. In the update test it also holds the install folder and the directory file.
    kt::temp_dir t;
};

// Six rows cover each button with the folder box clear and set. With the box set, Overwrite gives
// 2 and Keep gives 3 instead of 0 and 1. Cancel gives 4 either way.
TEST_F(ModalDialogs, EachButtonWithAndWithoutTheFolderBoxGivesItsAnswer) {
    struct row {
        bool box;
        const char* button;
        int answer;
    } rows[] = {
        {false, "Overwrite the Old File", 0}, {false, "Keep the Old File", 1}, {false, "Cancel the Installation", 4},
        {true, "Overwrite the Old File", 2},  {true, "Keep the Old File", 3},  {true, "Cancel the Installation", 4},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.button) + (r.box ? " with the box" : ""));
        // The box state is set before the dialog opens. The step reads it back to show that the
        // dialog opens with that state.
        file_modified_apply_to_folder() = r.box;
        // `checked` starts as the opposite of the expected value, so the check below passes only
        // if the step really ran and read the box.
        bool checked = !r.box;
        script = {[&] {
            checked = folder_box()->is_checked();
            press(apptest::find_button(dialog_tree(), r.button));
        }};
        steps_run = 0;
        // The modal loop runs until the step's press answers. A second argument of 0 asks about a
        // file still in use; TheTextsOfBothCases shows that 1 gives the delete wording.
        EXPECT_EQ(ins_ask_file_modified("/inst/a/file.txt", 0), r.answer);
        EXPECT_EQ(checked, r.box);
        // A value of 1 shows that the press in the first step ended the loop before a second frame
        // ran another step.
        EXPECT_EQ(steps_run, 1) << "answered in the first frame's step";
        EXPECT_EQ(gui_get_root_controller(), &root_screen);
    }
}

// gone = 0 must show the overwrite wording and gone = 1 the delete wording. Both offer Keep. Each
// question is cancelled, so both answers are 4.
TEST_F(ModalDialogs, TheTextsOfBothCases) {
    std::vector<std::string> seen[2];
    for (int gone : {0, 1}) {
        // `gone` is captured by value so the step records into the row it belongs to.
        script = {[&, gone] {
            seen[gone] = dialog_texts();
            gui_basic_button* action =
                apptest::find_button(dialog_tree(), gone ? "Delete the Old File" : "Overwrite the Old File");
            EXPECT_NE(action, nullptr);
            EXPECT_NE(apptest::find_button(dialog_tree(), "Keep the Old File"), nullptr);
            press(apptest::find_button(dialog_tree(), "Cancel the Installation"));
        }};
        // The whole text list of each case is compared below, in dialog order.
        EXPECT_EQ(ins_ask_file_modified("/inst/a/file.txt", gone), 4);
    }
    EXPECT_EQ(seen[0], (std::vector<std::string>{"FILE CHANGES DETECTED", "The installer is about to install the file:",
                                                  "/inst/a/file.txt", "but it appears you have modified this file.",
                                                  "What would you like to do?"}));
    EXPECT_EQ(seen[1],
              (std::vector<std::string>{"FILE CHANGES DETECTED", "The installer is about to delete the file:",
                                        "/inst/a/file.txt",
                                        "because we no longer use this file, but it appears you have modified it.",
                                        "What would you like to do?"}));
}

// Writes a real install folder and directory, runs the installed-files check so that signatures
// are computed, and then lets compute_update ask about each modified file through the hook. The
// script answers each question in turn.
TEST_F(ModalDialogs, TheUpdateComputationAsksAboutRealModifiedFiles) {
    const std::string inst = t / "inst/";
    install_folder() = inst;
    set_install_scope(1, 1, 1);
    ins_state().target_os = 3;
    for (int& c : ins_state().selected_tiles) c = 1;
    // Four files the user changed: two in one folder, one in another, and one the
    // update no longer uses.
    const struct {
        const char* path;
        const char* shipped;
        bool gone;
    } files[] = {
        {"a/one.txt", "shipped one", false},
        {"a/two.txt", "shipped two", false},
        {"b/three.txt", "shipped three", false},
        {"c/old.txt", "shipped old", true},
    };
    // One FILE record per file carries the MD5 of its shipped text, while the disk holds "the
    // user's own <path>", so every file is modified. For c/old.txt a second record marked GONE
    // follows it.
    std::string directory = "I\n1100 Version\nINSTALLER\n";
    for (const auto& f : files) {
        kt::write_file(inst + f.path, std::string("the user's own ") + f.path);
        directory += std::string("FILE 0 0 0 0 0 0 1 1 ") + md5_of(f.shipped) + " " + f.path + "\n";
        if (f.gone) directory += std::string("FILE 0 0 0 0 0 0 1 1 GONE ") + f.path + "\n";
    }
    kt::write_file(t / "directory.txt", directory);
    // The directory has to be read before the check runs, because the check fills in each entry's
    // signature from the disk.
    ASSERT_EQ(UTL_read_directory(t / "directory.txt", ins_get_directory(), 1), 0);
    int cursor = 0;
    float progress = 0;
    ins_check_answer rc = ins_check_answer::running;
    while ((rc = check_files_poll(cursor, 0, progress)) == ins_check_answer::running) usleep(200);
    finish_check_files();
    ASSERT_EQ(rc, ins_check_answer::finished);
    auto& table = ins_get_directory().files;
    // A signature other than "NONE" shows that each file was found and read on disk.
    for (auto& e : table) ASSERT_NE(e.current().sig_have, "NONE") << e.current().path;

    // Static so the capture-free hook lambda can reach it.
    static std::vector<std::pair<std::string, int>> asked;
    asked.clear();
    // Wraps the real dialog and records each full path and answer in the order asked.
    ins_get_hooks().ask_file_modified = [](const std::string& full, int gone) {
        const int answer = ins_ask_file_modified(full, gone);
        asked.emplace_back(full, answer);
        return answer;
    };
    // Records, for each dialog that note_box is called in, whether the folder box was checked when
    // it opened.
    std::vector<bool> box_when_opened;
    auto note_box = [&] { box_when_opened.push_back(folder_box()->is_checked()); };
    // Five steps for three dialogs. a/one.txt takes two steps (a pushed click on the box, then
    // Keep). b/three.txt takes two, because the pushed SDL click arrives a frame later. c/old.txt
    // takes one. a/two.txt is never asked.
    script = {
        // a/one.txt: the box set by a real click, then keep: the folder is kept.
        [&] {
            note_box();
            push_click(folder_box());
        },
        [&] {
            EXPECT_TRUE(file_modified_apply_to_folder());
            press(apptest::find_button(dialog_tree(), "Keep the Old File"));
        },
        // b/three.txt, in another folder: the box is set already; the action.
        [&] {
            note_box();
            push_click(apptest::find_button(dialog_tree(), "Overwrite the Old File"));
        },
        [] {},  // the pushed click arrives in this frame
        // c/old.txt: no longer used; the action deletes it.
        [&] {
            note_box();
            press(apptest::find_button(dialog_tree(), "Delete the Old File"));
        },
    };
    // compute_update returns true here because no answer cancelled the installation.
    ASSERT_TRUE(compute_update(1));
    EXPECT_TRUE(script.empty());
    // a/two.txt is missing because answer 3, keep for the folder, covered the rest of folder a.
    // The box stays set, so Overwrite and Delete both give 2.
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, int>>{
                         {inst + "a/one.txt", 3}, {inst + "b/three.txt", 2}, {inst + "c/old.txt", 2}}));
    // The box is still checked when the later questions open, so its state carries from one
    // question to the next.
    EXPECT_EQ(box_when_opened, (std::vector<bool>{false, true, true}));
    // In table order: only b/three.txt is downloaded, because it was overwritten, and only
    // c/old.txt is deleted. The two kept files in folder a need neither.
    const int download[] = {0, 0, 1, 0}, remove[] = {0, 0, 0, 1};
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(table[i].current().path);
        EXPECT_EQ(table[i].current().needs_download, download[i]);
        EXPECT_EQ(table[i].current().needs_delete, remove[i]);
    }
    EXPECT_EQ(gui_get_root_controller(), &root_screen);

    // Cancel stops the plan, with the box set and with it clear.
    for (bool box : {true, false}) {
        SCOPED_TRACE(box);
        file_modified_apply_to_folder() = box;
        asked.clear();
        // A single step is enough because Cancel ends both the dialog and the plan.
        script = {[&] { press(apptest::find_button(dialog_tree(), "Cancel the Installation")); }};
        EXPECT_FALSE(compute_update(1));
        EXPECT_EQ(asked, (std::vector<std::pair<std::string, int>>{{inst + "a/one.txt", 4}}));
    }
    // The files are untouched.
    for (const auto& f : files) EXPECT_EQ(kt::read_file(inst + f.path), std::string("the user's own ") + f.path);
}

// Stop must return 1 and log "abort", and Go on must return 0 and log "continue". The alert has
// exactly two buttons and no packer named "Bottom packer".
TEST_F(ModalDialogs, ShowAlertAnswersAndLogsBothWays) {
    struct row {
        const char* button;
        int answer;
        const char* word;
    } rows[] = {{"Stop", 1, "abort"}, {"Go on", 0, "continue"}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.button);
        int buttons = 0;
        bool bottom_packer = false;
        script = {[&] {
            // Walks the whole dialog tree before pressing, counting its buttons and looking for
            // that packer by name.
            apptest::each_widget(dialog_tree(), [&](gui_widget* w) {
                if (dynamic_cast<gui_basic_button*>(w)) ++buttons;
                if (auto* p = dynamic_cast<gui_packer*>(w)) bottom_packer |= p->m_name == "Bottom packer";
            });
            press(apptest::find_button(dialog_tree(), r.button));
        }};
        EXPECT_EQ(show_alert("LEAVING?", "The update is not finished.", "Stop", "the update.", "Go on",
                             "the update process."),
                  r.answer);
        EXPECT_EQ(buttons, 2);
        EXPECT_FALSE(bottom_packer);
        EXPECT_EQ(gui_get_root_controller(), &root_screen);
    }
    const std::string log = log_text();
    // The second alert is checked only by its header and its decision line.
    const std::string lines[] = {"DLG: Displaying alert:\n", "DLG: \tLEAVING?\n", "DLG: \tThe update is not finished.\n",
                                 "DLG: \tUser decided to abort.\n", "DLG: Displaying alert:\n",
                                 "DLG: \tUser decided to continue.\n"};
    // Each search starts after the previous match, so the lines must appear in this order and not
    // just somewhere in the log.
    size_t pos = 0;
    for (const std::string& l : lines) {
        const size_t at = log.find(l, pos);
        ASSERT_NE(at, std::string::npos) << l << " in\n" << log;
        pos = at + l.size();
    }
}

// For the changed-file question, the quit in the second step ends the loop before the third step,
// so steps_run is 2 and the answer is 4. For the alert, a quit in the first step gives 1 and logs
// an abort.
TEST_F(ModalDialogs, AQuitWhileAQuestionIsUpGivesTheAnswerThatLosesNothing) {
    // The changed-file question cancels the installation (a "no answer" would read as
    // replace and overwrite the user's file); the abort question aborts.
    for (bool box : {false, true}) {
        SCOPED_TRACE(box ? "with the folder box" : "without the folder box");
        file_modified_apply_to_folder() = box;
        // A loop that ignored the quit would be ended by the third step's Keep.
        script = {[] {}, [] { MACIBM_quit(); },
                  [&] { press(apptest::find_button(dialog_tree(), "Keep the Old File")); }};
        steps_run = 0;
        const int answer = ins_ask_file_modified("/inst/a/file.txt", 0);
        // The quit flag is reset right away so it does not end the next dialog this test opens.
        MACIBM_reset_quit_for_tests();
        EXPECT_EQ(answer, 4);
        EXPECT_EQ(steps_run, 2);
        EXPECT_EQ(gui_get_root_controller(), &root_screen);
    }
    // The Go on press should never run. If the loop ignored the quit, that press would make the
    // answer 0.
    script = {[] { MACIBM_quit(); }, [&] { press(apptest::find_button(dialog_tree(), "Go on")); }};
    const int answer = show_alert("LEAVING?", "The update is not finished.", "Stop", "the update.", "Go on",
                                  "the update process.");
    MACIBM_reset_quit_for_tests();
    EXPECT_EQ(answer, 1);
    EXPECT_NE(log_text().find("DLG: \tUser decided to abort.\n"), std::string::npos);
}

}  // namespace
