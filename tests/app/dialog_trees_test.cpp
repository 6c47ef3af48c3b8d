// The widget trees of the two modal dialogs, as tables: the abort question's two
// button rows without a bottom bar, and the changed-file question's buttons, box
// and texts.
#include <gtest/gtest.h>

#include "app/Installer-f/ins_modal_dialogs.h"
#include "app/Installer-f/utils/ins_utils.h"
#include "tests/app/app_ui_fixture.h"

namespace {

using apptest::lines;

// Fixture for the two dialog tests; its `content` helper cuts out the part of the tree the tests
// compare.
class DialogTrees : public apptest::app_ui_fixture {
protected:
    // The lines inside the centred window's inner packer, after its heading.
    static lines content(gui_widget* root, const std::string& title) {
        // `describe_tree` gives one line per widget, and the indentation shows depth, so the
        // matches below depend on exact leading spaces.
        lines all = apptest::describe_tree(root);
        lines out;
        bool in = false;
        for (const std::string& l : all) {
            // Stops at the first weight-25 spacer at four-space depth after the heading. The `in`
            // test keeps any such spacer before the heading from ending the scan early.
            if (l.rfind("    [w25] spacer", 0) == 0 && in) break;
            // This push runs before `in` is set, so the heading line itself is never collected.
            if (in) out.push_back(l);
            // The heading must match exactly, font and indentation included. An unmatched title
            // leaves `in` false and returns an empty list.
            if (l == "          text \"" + title + "\" font 10 align 0") in = true;
        }
        // Without the heading's separator and spacer.
        if (out.size() >= 2) out.erase(out.begin(), out.begin() + 2);
        // With fewer than two collected lines, the list comes back without anything erased.
        return out;
    }
};

TEST_F(DialogTrees, TheAbortQuestionHasTwoButtonRowsAndNoBottomBar) {
    // Arguments are the heading, the message, then a label and its line of text for each button.
    // The expected tree gives "Stop" id 0 in tertiary style and "Go on" id 1 in minor style, with
    // Go on's row listed first.
    auto* d = new abort_dialog("LEAVING?", "The update is not finished.", "Stop", "the update.", "Go on",
                               "the update process.");
    EXPECT_EQ(d->m_name, "Abort dialog");
    const lines expected = {
        "        [fill] packer \"Cancel installation inner container\"",
        "          [bottom] column \"Buttons\" align 3,3 spacing 8",
        "            row \"Btn container\" align 3,3 filled spacing 8",
        "              [w1] row \"Btn frame\" align 3,2",
        "                [w1] button button_minor.png \"Go on\" font 5, states 5 and 6 \"Go on\" font 3, cells 3, "
        "padding 200x10, focus focus_res_minor.png id 1",
        "              [w2] row \"Msg frame\" align 3,2",
        "                [w1] text \"the update process.\" font 5 align 0 wrapped",
        "            row \"Btn container\" align 3,3 filled spacing 8",
        "              [w1] row \"Btn frame\" align 3,2",
        "                [w1] button button_tertiary.png \"Stop\" font 5, states 5 and 6 \"Stop\" font 3, cells 3, "
        "padding 200x12, focus focus_res_tertiary.png id 0",
        "              [w2] row \"Msg frame\" align 3,2",
        "                [w1] text \"the update.\" font 5 align 0 wrapped",
        "          [fill] text \"The update is not finished.\" font 5 align 0 wrapped",
    };
    // The message is the column's fill sibling, and no bottom packer appears in the expected
    // lines.
    EXPECT_EQ(content(d->m_root_widget, "LEAVING?"), expected);
    // Unanswered it continues; button 0 aborts, any other continues.
    EXPECT_FALSE(d->is_done());
    EXPECT_EQ(d->result, 0);
    d->run_command(0);
    EXPECT_TRUE(d->is_done());
    EXPECT_EQ(d->result, 1);
    // A command after the dialog is done still rewrites `result`, so the last command wins.
    d->run_command(1);
    EXPECT_EQ(d->result, 0);
    delete d;
}

TEST_F(DialogTrees, TheChangedFileQuestion) {
    // The apply-to-folder flag is shared global state, so it is reset before construction to keep
    // earlier tests from changing the checkbox's starting state.
    file_modified_apply_to_folder() = false;
    auto* d = new file_modified_dialog("/inst/a/b.txt", 0);
    EXPECT_EQ(d->m_name, "File modified dialog");
    // The starting `result` of 5 equals none of the button ids (0, 1 and 4), so an unanswered
    // dialog is distinguishable from any choice.
    EXPECT_EQ(d->result, 5);
    EXPECT_EQ(d->get_value(1), 1.0f);
    const lines expected = {
        "        [bottom] packer \"Bottom packer\"",
        "          [left] button button_tertiary.png \"Cancel the Installation\" font 5, states 5 and 6 \"Cancel the "
        "Installation\" font 3, cells 3, padding 60x16, focus focus_res_tertiary.png id 4",
        "          [right] row \"\" align 1,2 spacing 16",
        "            squisher id 1",
        "              button button_tertiary.png \"Keep the Old File\" font 5, states 5 and 6 \"Keep the Old File\" "
        "font 3, cells 3, padding 60x16, focus focus_res_tertiary_glow_only.png id 1",
        "            button button_minor.png \"Overwrite the Old File\" font 5, states 5 and 6 \"Overwrite the Old "
        "File\" font 3, cells 3, padding 60x16, focus focus_res_minor.png id 0",
        "        [bottom] spacer 0x8",
        "        [bottom] placard separator_hor_tight.png",
        "        [bottom] spacer 0x8",
        "        [fill] packer \"File modified dialog inner container\"",
        "          [bottom] row \"Checkbox frame\" align 3,2",
        "            [w1] checkbox \"Do this for all files in this directory\" font 4 cells 5:0 6:1 wrapped focus "
        "focus_res_checkbox.png",
        "          [fill] column \"Text content\" align 3,3 margins left 0 bottom 0 right 0 top 8 spacing 8",
        "            text \"The installer is about to install the file:\" font 5 align 0 wrapped",
        "            text \"/inst/a/b.txt\" font 5 align 0 wrapped",
        "            text \"but it appears you have modified this file.\" font 5 align 0 wrapped",
        "            text \"What would you like to do?\" font 5 align 0 wrapped",
    };
    // The heading is fixed text, independent of the path, and the path appears as its own wrapped
    // text line between the fixed sentences.
    EXPECT_EQ(content(d->m_root_widget, "FILE CHANGES DETECTED"), expected);
    // A command that none of its buttons sends leaves it open.
    d->run_command(7);
    EXPECT_FALSE(d->is_done());
    // Ignoring command 7 leaves `result` at its starting 5, not at any button's value.
    EXPECT_EQ(d->result, 5);
    delete d;
}

}  // namespace
