// "dump buttons" and "dump text_boxes" over a widget tree under the root
// controller: parents before children, only what is visible.
#include <gtest/gtest.h>

#include "core/CLI/CLI_commands.h"
#include "core/GUI/gui_button.h"
#include "core/GUI/gui_edit_text.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_widget_controller.h"
#include "tests/harness/harness_test_util.h"

using harnesstest::recording_pipe;

namespace {

// Every answer that could vary is fixed: the button is always enabled, never checked, and a click
// does nothing. The dump output then depends only on the label, image and help text given here.
struct plain_button : gui_basic_button {
    plain_button(gui_widget* parent, const std::string& image, const std::string& label, const std::string& help)
        : gui_basic_button(-1, parent, image, "", 1, false, gui_text_style{}, 0, false, false) {
        // An empty label is passed on as it is. The first test shows that such a button is dumped
        // by its image name instead.
        set_all_labels(label);
        m_help_text = help;
    }
    bool is_enabled() override { return true; }
    bool is_checked() override { return false; }
    void click() override {}
};

// An edit text with only a debug label. An empty label is what the text box dump counts as skipped
// instead of printing.
struct field : gui_edit_text {
    field(gui_widget* parent, const std::string& label)
        : gui_edit_text(-1, nullptr, nullptr, parent, 0, 0, 0, 0, "") {
        set_label(label);
    }
};

// Each test installs its own controller as the root, with one 800x600 root widget. The earlier
// root controller is put back afterwards.
class CliDump : public ::testing::Test {
protected:
    recording_pipe pipe;
    gui_widget_controller controller{"dump test"};
    gui_widget_controller* saved_root = nullptr;
    gui_widget* root = nullptr;

    void SetUp() override {
        // Kept so that TearDown can reinstall whichever controller was root before this test.
        saved_root = gui_get_root_controller();
        root = new gui_widget(-1, nullptr, 0);
        root->m_bounds = {0, 0, 800, 600};
        controller.set_root_widget(root);
        gui_forget_root_controller();
        gui_set_root_controller(&controller, 2);
    }
    void TearDown() override {
        gui_forget_root_controller();
        // A root is restored only if there was one before, so a test that began without a root
        // controller leaves none behind.
        if (saved_root) gui_set_root_controller(saved_root, 2);
    }
    // A box inside the root's bounds, or outside them (then nothing of it shows).
    template <class W>
    W* placed(W* w, bool inside = true) {
        // The inside box {10,10,110,40} lies within the root's {0,0,800,600}. The outside box
        // starts at 900,700, past both the right and bottom edges.
        w->m_bounds = inside ? gui_rect{10, 10, 110, 40} : gui_rect{900, 700, 1000, 740};
        return w;
    }
};

// The expected output lists Next, the unlabelled settings button, its child Inner, then Quit. The
// off-screen, faded, hidden-parent and edit-text widgets are all left out.
TEST_F(CliDump, ButtonsByTextOrImageWithTheirHelpInTreeOrder) {
    gui_widget* group = placed(new gui_widget(-1, root, 0));
    placed(new plain_button(group, "button_next.png", "Next", ""));
    // With no label, the button is printed as its image name, then ": " and its help.
    gui_widget* nested = placed(new plain_button(group, "settings_gear.png", "", "Settings"));
    // A button's own children are walked as well, and they are printed right after it.
    placed(new plain_button(nested, "inner.png", "Inner", "child of a button"));
    placed(new plain_button(root, "quit.png", "Quit", "Leaves the installer"));
    placed(new plain_button(root, "offscreen.png", "Off screen", ""), false);
    // Zero visibility hides this button even though its box lies inside the root.
    placed(new plain_button(root, "faded.png", "Faded", ""))->m_visibility = 0.0f;
    gui_widget* hidden_group = placed(new gui_widget(-1, root, 0));
    hidden_group->m_visibility = 0.0f;
    // This button keeps its own visibility, yet it is left out because its parent is hidden.
    placed(new plain_button(hidden_group, "under_hidden.png", "Under a hidden parent", ""));
    placed(new field(root, "not a button"));

    CLI_dump_buttons(&pipe, {"dump", "buttons"});
    EXPECT_EQ(pipe.take(),
              "Next\n"
              "settings_gear.png: Settings\n"
              "Inner: child of a button\n"
              "Quit: Leaves the installer\n");
}

TEST_F(CliDump, TextBoxesByLabelAndACountOfTheUnlabelled) {
    struct row {
        const char* what;
        std::vector<std::pair<std::string, bool>> fields;  // label, visible
        const char* out;
    };
    // Only visible unlabelled boxes are counted. The third row has three unlabelled boxes, one of
    // them off screen, so it reports 2. No count line is printed when the count is 0.
    const row rows[] = {
        {"none", {}, ""},
        {"one labelled, one not", {{"proxy_host", true}, {"", true}},
         "proxy_host\nSkipped 1 text boxes due to missing debug labels\n"},
        {"hidden ones are not counted", {{"", false}, {"folder", true}, {"port", false}, {"", true}, {"", true}},
         "folder\nSkipped 2 text boxes due to missing debug labels\n"},
        {"all labelled", {{"a", true}, {"b", true}}, "a\nb\n"},
    };
    for (const row& r : rows) {
        // The loop runs over a copy of the child list because deleting a child is expected to
        // remove it from root->m_children. The assertion below checks that the list ends up empty.
        for (gui_widget* child : std::vector<gui_widget*>(root->m_children)) delete child;
        ASSERT_TRUE(root->m_children.empty());
        // The visible flag chooses between the inside and outside boxes of placed().
        for (const auto& [label, visible] : r.fields) placed(new field(root, label), visible);
        CLI_dump_text_boxes(&pipe, {"dump", "text_boxes"});
        EXPECT_EQ(pipe.take(), r.out) << r.what;
    }
}

// Once the root controller is forgotten, neither command prints anything, not even a skipped
// count, although the widgets still exist.
TEST_F(CliDump, WithoutARootControllerNothingIsPrinted) {
    placed(new plain_button(root, "x.png", "X", ""));
    gui_forget_root_controller();
    CLI_dump_buttons(&pipe, {"dump", "buttons"});
    CLI_dump_text_boxes(&pipe, {"dump", "text_boxes"});
    EXPECT_EQ(pipe.take(), "");
}

}  // namespace
