/*
 * Tests the installer wizard framework: a wizard_collection that owns its steps, wizard_func steps
 * that fill a wizard_page and answer where to go, and ins_wizard_driver, which runs the current
 * step each frame and turns button presses into navigation. test_step counts its live instances
 * and records every call the framework makes, so tests can check what was asked and in what order.
 * test_wizard builds numbered test steps, and log_file sends the log to a fresh file so that the
 * lines under the WIZ tag can be compared. The fixture puts the language back to English and
 * zeroes the live-step counter before each test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/Installer-f/ins_wizard.h"
#include "core/utils/TRN_translate.h"
#include "core/utils/log.h"
#include "test_util.h"

namespace {

// Raised by each test_step constructor and lowered by its destructor. SetUp zeroes it, so a test
// can count how many steps a wizard deleted.
int steps_alive = 0;

// A step whose answers the test sets. It records what the framework asked of it.
class test_step : public wizard_func {
public:
    // An empty label falls back to the title, so test_step(w, "S0") has both title and label "S0".
    test_step(wizard_collection* w, const std::string& title, const std::string& label = "")
        : wizard_func(w, title, label.empty() ? title : label) {
        ++steps_alive;
    }
    ~test_step() override { --steps_alive; }

    // The page is copied into arrived before on_go runs, so tests see the page exactly as the
    // driver handed it over. Without on_go the step shows its title, points Back and Next at its
    // neighbours and stays on itself.
    wizard_target go(wizard_page& page) override {
        arrived = page;
        ++go_calls;
        if (on_go) return on_go(page);
        page.title = title;
        page.back = previous();
        page.next = next();
        return this;
    }
    // The driver calls resolve on each step it enters and continues to the step returned. A step
    // with no resolves_to ends the chain on itself.
    wizard_func* resolve() override {
        ++resolve_calls;
        return resolves_to ? resolves_to : this;
    }
    void on_leave() override { ++leave_calls; }
    // Each cause is recorded in order. The button tests show Cancel asking with 0, Back with 1,
    // and Next or a choice with 2. Returning 0 refuses the move.
    int confirm_leave(int cause) override {
        confirm_causes.push_back(cause);
        return allow_leave;
    }
    // Read by previous_step, which passes over steps answering nonzero when going back.
    int skip_when_going_back() override { return skip; }

    // When set, this replaces the default go, and its return value becomes the step's answer.
    std::function<wizard_target(wizard_page&)> on_go;
    // Null means the step resolves to itself.
    wizard_func* resolves_to = nullptr;
    // The value confirm_leave returns; tests set 0 to refuse leaving.
    int allow_leave = 1;
    int skip = 0;
    // Each go call overwrites this, so it holds only the page of the latest frame.
    wizard_page arrived;
    int go_calls = 0, resolve_calls = 0, leave_calls = 0;
    std::vector<int> confirm_causes;
};

// A wizard of n test steps titled "S0", "S1", ...
class test_wizard : public wizard_collection {
public:
    // The steps are heap-allocated into steps, and the collection's destructor deletes them, as
    // DestructorDeletesEveryStep checks. owner_step is where Back from the first step leads.
    explicit test_wizard(int n, wizard_func* owner_step = nullptr) : wizard_collection(owner_step) {
        for (int i = 0; i < n; ++i) steps.push_back(new test_step(this, "S" + std::to_string(i)));
    }
    // Unchecked cast and index: valid only while i is in range and the step is a test_step, which
    // includes poll_step and done_step.
    test_step* at(int i) const { return static_cast<test_step*>(steps[static_cast<size_t>(i)]); }
};

// The log written to a file of the test's own.
class log_file {
public:
    log_file() {
        // Pending output is flushed before the file is opened, so lines from earlier tests never
        // land in this one.
        log_init_buffers();
        log_flush();
        // trunc gives each test an empty file in its own temporary directory.
        log_stream().open(m_dir / "log.txt", std::ios_base::out | std::ios_base::trunc);
    }
    ~log_file() {
        // Buffered lines are flushed before closing so that none are lost.
        log_flush();
        log_stream().close();
    }
    // The messages (after the tag) of the lines under "WIZ".
    std::vector<std::string> wiz_lines() {
        // Flushing first puts every line logged so far into the file before it is read.
        log_flush();
        std::vector<std::string> out;
        const std::string text = kt::read_file(m_dir / "log.txt");
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            // The last line may have no newline; it then runs to the end of the text.
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(pos, end - pos);
            const size_t tag = line.find("/WIZ: ");
            // Keeps the one-letter level just before the tag and the message after the six
            // characters of "/WIZ: ". For example, "...D/WIZ: Advancing..." becomes "D
            // Advancing...".
            if (tag != std::string::npos) out.push_back(line.substr(tag - 1, 1) + " " + line.substr(tag + 6));
            // After the last line pos passes text.size(), which ends the loop.
            pos = end + 1;
        }
        return out;
    }

private:
    kt::temp_dir m_dir;
};

class Wizard : public ::testing::Test {
protected:
    void SetUp() override {
        // TitlesKeepTheLanguageOfConstruction loads another language, so each test starts again
        // from English.
        TRN_use_english();
        steps_alive = 0;
    }
};

// next_step gives the following step, or the quit target after the last one. It gives null for a
// step the wizard does not list, for null, and for any step asked of an empty wizard.
TEST_F(Wizard, NextStep) {
    test_wizard w(3);
    test_wizard other(1);
    test_wizard empty(0);
    struct row {
        const wizard_collection* wizard;
        const wizard_func* step;
        wizard_target want;
    } rows[] = {
        {&w, w.at(0), w.at(1)},
        {&w, w.at(1), w.at(2)},
        {&w, w.at(2), wizard_target::quit()},  // after the last: Quit
        {&w, other.at(0), nullptr},
        {&w, nullptr, nullptr},
        {&empty, w.at(0), nullptr},
        {&other, other.at(0), wizard_target::quit()},
    };
    // Compared through wizard_target's operator==, because the expected values mix plain step
    // pointers with the quit target.
    for (size_t i = 0; i < std::size(rows); ++i) EXPECT_TRUE(rows[i].wizard->next_step(rows[i].step) == rows[i].want) << "row " << i;
}

// previous_step walks back from the step before from, passing over steps whose skip flag is set.
// With none left it gives the owner, or null without one. For example, with skips {0,1,1,0} and
// from 3, steps 2 and 1 are passed over and step 0 is the answer.
TEST_F(Wizard, PreviousStepPassesOverSkippingSteps) {
    test_wizard menu(1);
    wizard_func* owner = menu.at(0);
    struct row {
        std::vector<int> skips;  // skip_when_going_back of each step
        bool has_owner;
        int from;
        int want;  // index, -1 the owner, -2 null
    } rows[] = {
        {{0, 0, 0, 0}, true, 0, -1},
        {{0, 0, 0, 0}, false, 0, -2},  // the first wizard of start-up: Back disabled
        {{0, 0, 0, 0}, true, 1, 0},
        {{0, 0, 0, 0}, true, 3, 2},
        {{0, 1, 1, 0}, true, 3, 0},   // the directory download and the checksum are passed over
        {{1, 1, 1, 0}, true, 3, -1},  // every earlier step skips: the owner
        {{1, 1, 1, 0}, false, 3, -2},
        {{0, 0, 1, 1}, true, 2, 1},
        {{1, 0, 0, 0}, true, 0, -1},  // the step's own flag does not matter
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const row& r = rows[i];
        // A fresh wizard per row, because the skip flags are set on that wizard's own steps.
        test_wizard w(static_cast<int>(r.skips.size()), r.has_owner ? owner : nullptr);
        for (size_t k = 0; k < r.skips.size(); ++k) w.at(static_cast<int>(k))->skip = r.skips[k];
        // Turns the row's code into the expected step: an index picks a step, -1 means the owner
        // and -2 means null.
        wizard_func* want = r.want >= 0 ? w.at(r.want) : r.want == -1 ? owner : nullptr;
        EXPECT_EQ(w.previous_step(w.at(r.from)), want) << "row " << i;
    }
    test_wizard w(2, owner);
    test_wizard empty(0, owner);
    // A step outside the wizard gives null, even though the wizard has an owner.
    EXPECT_EQ(w.previous_step(menu.at(0)), nullptr) << "a step of another wizard";
    EXPECT_EQ(empty.previous_step(w.at(0)), nullptr);
}

TEST_F(Wizard, DestructorDeletesEveryStep) {
    {
        // Four steps created through the wizard; leaving the block must delete all four.
        test_wizard w(4);
        EXPECT_EQ(steps_alive, 4);
    }
    EXPECT_EQ(steps_alive, 0);
}

// A step's title is translated when the step is built and stored as text. A step built after
// TRN_load_language(1) keeps the other language even after English is restored, while the label is
// never translated.
TEST_F(Wizard, TitlesKeepTheLanguageOfConstruction) {
    const std::string english = "Kestrion could not open a file to read from it";
    const std::string french = "Kestrion n\xE2\x80\x99" "a pas pu ouvrir un fichier pour le lire";
    test_wizard w(0);
    test_step built_in_english(&w, english, "label");
    TRN_load_language(1);
    test_step built_in_french(&w, english, "label");
    EXPECT_EQ(built_in_english.title, english);
    EXPECT_EQ(built_in_french.title, french);
    EXPECT_EQ(built_in_french.label, "label") << "the label stays English";
    TRN_use_english();
    EXPECT_EQ(built_in_french.title, french);
}

// Page predicates as the window reads them. Progress counts as shown only above zero, so 0 hides
// the bar and 0.01 shows it. When Next quits, Cancel is disabled and settings are hidden even if
// show_settings is 1. A Next that starts the simulator leaves Cancel enabled.
TEST_F(Wizard, PageStateAsTheWindowShowsIt) {
    test_wizard w(2);
    struct row {
        const char* name;
        std::function<void(wizard_page&)> fill;
        bool message, progress, back, next, quits, cancel, settings;
    } rows[] = {
        {"reset page", [](wizard_page&) {}, false, false, false, false, false, true, false},
        {"message", [](wizard_page& p) { p.text = "x"; }, true, false, false, false, false, true, false},
        {"progress 0", [](wizard_page& p) { p.progress = 0; }, false, false, false, false, false, true, false},
        {"progress 0.01", [](wizard_page& p) { p.progress = 0.01f; }, false, true, false, false, false, true, false},
        {"back and next", [&](wizard_page& p) { p.back = w.at(0); p.next = w.at(1); }, false, false, true, true, false,
         true, false},
        {"settings", [](wizard_page& p) { p.show_settings = 1; }, false, false, false, false, false, true, true},
        {"next quits", [](wizard_page& p) { p.next = wizard_target::quit(); p.show_settings = 1; }, false, false, false,
         true, true, false, false},
        {"next starts the simulator", [](wizard_page& p) { p.next = wizard_target::run_sim(); }, false, false, false,
         true, false, true, false},
    };
    for (const row& r : rows) {
        wizard_page p;
        r.fill(p);
        EXPECT_EQ(p.shows_message(), r.message) << r.name;
        EXPECT_EQ(p.shows_progress(), r.progress) << r.name;
        EXPECT_EQ(p.back_enabled(), r.back) << r.name;
        EXPECT_EQ(p.next_enabled(), r.next) << r.name;
        EXPECT_EQ(p.next_quits(), r.quits) << r.name;
        EXPECT_EQ(p.cancel_enabled(), r.cancel) << r.name;
        EXPECT_EQ(p.shows_settings(), r.settings) << r.name;
    }
}

TEST_F(Wizard, ChoicesBeyondTenAndBeyondTheTargets) {
    test_wizard w(13);
    wizard_page p;
    // Twelve labels but only eleven targets, so label 11 has no matching target.
    for (int i = 0; i < 12; ++i) {
        p.choice_labels.push_back("choice " + std::to_string(i));
        if (i < 11) p.choice_targets.push_back(w.at(i + 1));
    }
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(p.shows_choice(i)) << i;
        EXPECT_EQ(p.choice_label(i), "choice " + std::to_string(i));
        EXPECT_TRUE(p.choice_target(i) == w.at(i + 1)) << i;
    }
    // Only indices 0 to 9 can be shown, even though more labels exist.
    EXPECT_FALSE(p.shows_choice(10)) << "the window has ten choice buttons";
    EXPECT_FALSE(p.shows_choice(-1));
    // A label index past the list gives an empty string rather than failing.
    EXPECT_EQ(p.choice_label(12), "");
    EXPECT_TRUE(p.choice_target(11).is_null()) << "a label without a target";

    wizard_page three;
    three.choice_labels = {"a", "b", "c"};
    EXPECT_TRUE(three.shows_choice(2));
    // shows_choice also depends on how many labels exist: three labels show indices 0 to 2 only.
    EXPECT_FALSE(three.shows_choice(3));
    EXPECT_EQ(three.choice_label(3), "");
}

TEST_F(Wizard, EveryFrameStartsFromAResetPage) {
    test_wizard w(2);
    test_step* s = w.at(0);
    // Fills every page field, so the second frame can prove that none of it carries over.
    s->on_go = [s](wizard_page& p) -> wizard_target {
        p.title = "t";
        p.text = "m";
        p.back = s;
        p.next = wizard_target::quit();
        p.progress = 0.5f;
        p.progress_text = "p";
        p.show_settings = 1;
        p.choice_labels = {"x"};
        p.choice_targets = {wizard_target::run_sim()};
        return s;
    };
    // The driver starts on s but runs go only when frame is called.
    ins_wizard_driver d(s);
    EXPECT_EQ(d.frame(), wizard_move::none);
    // page() returns what go wrote during the latest frame.
    EXPECT_EQ(d.page().text, "m") << "the page holds what go wrote";
    EXPECT_EQ(d.frame(), wizard_move::none);
    // This is the page the second frame handed to go, which must be reset despite the first
    // frame's writes. Its default progress is -1.
    const wizard_page& a = s->arrived;
    EXPECT_EQ(a.title, "");
    EXPECT_EQ(a.text, "");
    EXPECT_TRUE(a.back.is_null());
    EXPECT_TRUE(a.next.is_null());
    EXPECT_EQ(a.progress, -1.0f);
    EXPECT_EQ(a.progress_text, "");
    EXPECT_EQ(a.show_settings, 0);
    EXPECT_TRUE(a.choice_labels.empty());
    EXPECT_TRUE(a.choice_targets.empty());
    EXPECT_EQ(s->go_calls, 2);
}

// The step rows list the titles of every step in the current step's wizard, but the window shows
// only ten rows. Rows before the current step carry a check, and the current row is highlighted.
TEST_F(Wizard, StepRowsAndChecks) {
    test_wizard w(12);
    ins_wizard_driver d(w.at(3));
    d.frame();
    ASSERT_EQ(d.step_titles().size(), 12u);
    EXPECT_EQ(d.current_index(), 3);
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(d.shows_step_row(i)) << i;
        EXPECT_EQ(d.step_row_title(i), "S" + std::to_string(i));
        EXPECT_EQ(d.shows_check(i), i < 3) << i;
        EXPECT_EQ(d.is_current_row(i), i == 3) << i;
    }
    EXPECT_FALSE(d.shows_step_row(10)) << "the window has ten step rows";
    EXPECT_EQ(d.step_row_title(10), "");

    // The last of twelve steps is current: every shown row carries a check and none is highlighted.
    ins_wizard_driver last(w.at(11));
    last.frame();
    EXPECT_EQ(last.current_index(), 11);
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(last.shows_check(i)) << i;
        EXPECT_FALSE(last.is_current_row(i)) << i;
    }

    test_wizard few(3);
    ins_wizard_driver f(few.at(0));
    f.frame();
    EXPECT_TRUE(f.shows_step_row(2));
    EXPECT_FALSE(f.shows_step_row(3));
    EXPECT_FALSE(f.shows_check(0));

    // A step its wizard does not list: the rows show the wizard, no row is current.
    test_step stray(&few, "Stray");
    ins_wizard_driver s(&stray);
    s.frame();
    EXPECT_EQ(s.step_titles().size(), 3u);
    // A step missing from its wizard's list gives index -1, so no row is checked or current.
    EXPECT_EQ(s.current_index(), -1);
    EXPECT_FALSE(s.shows_check(0));
}

// The rows follow whichever wizard owns the current step. choose(0) enters follow's first step and
// the rows switch to its three steps. Back from there reaches follow's owner, menu.at(1).
TEST_F(Wizard, StepRowsFollowTheCurrentWizard) {
    test_wizard menu(2);
    test_wizard follow(3, menu.at(1));
    menu.at(1)->on_go = [&](wizard_page& p) -> wizard_target {
        p.choice_labels = {"Go"};
        p.choice_targets = {follow.at(0)};
        return menu.at(1);
    };
    ins_wizard_driver d(menu.at(1));
    d.frame();
    EXPECT_EQ(d.step_titles(), (std::vector<std::string>{"S0", "S1"}));
    EXPECT_EQ(d.choose(0), wizard_move::moved);
    d.frame();
    EXPECT_EQ(d.step_titles(), (std::vector<std::string>{"S0", "S1", "S2"}));
    EXPECT_EQ(d.current_index(), 0);
    EXPECT_EQ(d.back(), wizard_move::moved) << "Back from the first step leads to the owner";
    EXPECT_EQ(d.current(), menu.at(1));
}

// The decisions of one navigation from the middle step of three.
TEST_F(Wizard, NavigationDecisions) {
    // The order must match the targets array built in the loop, which is indexed by this enum.
    enum target_kind { to_next, to_previous, to_current, to_null, to_quit, to_run_sim };
    struct row {
        const char* name;
        target_kind target;
        int cause;
        int allow;
        wizard_move move;
        std::vector<int> asked;  // causes confirm_leave was asked with
        int left;                // on_leave calls
        int now;                 // index of the current step afterwards
    } rows[] = {
        {"frame to next", to_next, 3, 0, wizard_move::moved, {}, 1, 2},  // never asked for cause 3
        {"Next allowed", to_next, 2, 1, wizard_move::moved, {2}, 1, 2},
        {"Next refused", to_next, 2, 0, wizard_move::none, {2}, 0, 1},
        {"Back allowed", to_previous, 1, 1, wizard_move::moved, {1}, 1, 0},
        {"Back refused", to_previous, 1, 0, wizard_move::none, {1}, 0, 1},
        {"to itself", to_current, 2, 1, wizard_move::none, {}, 0, 1},
        {"frame to itself", to_current, 3, 1, wizard_move::none, {}, 0, 1},
        {"nowhere", to_null, 2, 1, wizard_move::none, {}, 0, 1},
        {"choice to quit", to_quit, 2, 1, wizard_move::quit, {2}, 1, 1},
        {"choice to quit refused", to_quit, 2, 0, wizard_move::none, {2}, 0, 1},
        {"frame to quit", to_quit, 3, 0, wizard_move::quit, {}, 1, 1},
        {"choice to fly", to_run_sim, 2, 1, wizard_move::run_sim, {2}, 1, 1},  // the step stays current
        {"frame to fly", to_run_sim, 3, 0, wizard_move::run_sim, {}, 1, 1},
        {"cancel cause", to_quit, 0, 1, wizard_move::quit, {0}, 1, 1},
    };
    for (const row& r : rows) {
        // A fresh wizard and driver per row, so the recorded calls start from zero.
        test_wizard w(3);
        test_step* mid = w.at(1);
        mid->allow_leave = r.allow;
        ins_wizard_driver d(mid);
        // Indexed by target_kind: next, previous, current, null, quit, run_sim.
        const wizard_target targets[] = {w.at(2), w.at(0), mid, nullptr, wizard_target::quit(), wizard_target::run_sim()};
        // navigate works without a prior frame, so the step's go never runs here.
        EXPECT_EQ(d.navigate(targets[r.target], r.cause), r.move) << r.name;
        EXPECT_EQ(mid->confirm_causes, r.asked) << r.name;
        EXPECT_EQ(mid->leave_calls, r.left) << r.name;
        EXPECT_EQ(d.current(), w.at(r.now)) << r.name;
    }
}

// The buttons as the main window forwards them, over the page the step wrote.
TEST_F(Wizard, ButtonsFollowThePage) {
    struct row {
        const char* name;
        // The second choice label has no target, so pressing it does nothing and asks nothing.
        int button;  // 0 Cancel, 1 Back, 2 Next, 3 choice 0, 4 choice 1 (no target)
        int allow;
        wizard_move move;
        std::vector<int> asked;
        int left;
        int now;
    } rows[] = {
        {"Cancel allowed", 0, 1, wizard_move::quit, {0}, 1, 1},
        {"Cancel refused", 0, 0, wizard_move::none, {0}, 0, 1},
        {"Back", 1, 1, wizard_move::moved, {1}, 1, 0},
        {"Next", 2, 1, wizard_move::moved, {2}, 1, 2},
        {"Next refused", 2, 0, wizard_move::none, {2}, 0, 1},
        {"choice", 3, 1, wizard_move::moved, {2}, 1, 0},
        {"choice without target", 4, 1, wizard_move::none, {}, 0, 1},
    };
    for (const row& r : rows) {
        test_wizard w(3);
        test_step* mid = w.at(1);
        mid->allow_leave = r.allow;
        // Captures w by reference and mid by value; both outlive the driver within this loop pass.
        mid->on_go = [&w, mid](wizard_page& p) -> wizard_target {
            p.back = mid->previous();
            p.next = mid->next();
            p.choice_labels = {"first", "no target"};
            p.choice_targets = {w.at(0)};
            return mid;
        };
        ins_wizard_driver d(mid);
        // The frame runs go, so the buttons act on the targets it wrote to the page.
        d.frame();
        // Maps the row's button code to the driver call; codes 3 and 4 become choices 0 and 1.
        wizard_move m = r.button == 0   ? d.cancel()
                        : r.button == 1 ? d.back()
                        : r.button == 2 ? d.next()
                                        : d.choose(r.button - 3);
        EXPECT_EQ(m, r.move) << r.name;
        EXPECT_EQ(mid->confirm_causes, r.asked) << r.name;
        EXPECT_EQ(mid->leave_calls, r.left) << r.name;
        EXPECT_EQ(d.current(), w.at(r.now)) << r.name;
    }
}

// On the last step the default go sets Next to quit. Next then quits without asking confirm_leave
// and without on_leave. Cancel on the same page still asks with cause 0, and a refusal keeps the
// step.
TEST_F(Wizard, NextOnTheLastStepQuitsWithoutAsking) {
    test_wizard w(2);
    test_step* last = w.at(1);
    last->allow_leave = 0;
    ins_wizard_driver d(last);
    d.frame();
    ASSERT_TRUE(d.page().next_quits()) << "the default go sets next to next_step of the last step";
    EXPECT_FALSE(d.page().cancel_enabled());
    EXPECT_EQ(d.next(), wizard_move::quit);
    EXPECT_TRUE(last->confirm_causes.empty());
    EXPECT_EQ(last->leave_calls, 0);
    // The quit command on that page still asks the step.
    ins_wizard_driver again(last);
    again.frame();
    EXPECT_EQ(again.cancel(), wizard_move::none);
    EXPECT_EQ(last->confirm_causes, (std::vector<int>{0}));
}

// Once a move quits, the step was left for good: the frames until the program ends
// run it no more, and the quit at the end leaves it no second time. A quit that
// asked nobody leaves the step without its question.
TEST_F(Wizard, AfterAQuitTheStepIsNeitherRunNorLeftAgain) {
    struct row {
        const char* name;
        std::function<wizard_move(ins_wizard_driver&)> quit;
        int leave_calls, confirm_calls;
    };
    const row rows[] = {
        {"Cancel", [](ins_wizard_driver& d) { return d.cancel(); }, 1, 1},
        {"a quit that asks nobody", [](ins_wizard_driver& d) {
             // Leaves the step for a quit with on_leave but without calling confirm_leave.
             d.leave_for_quit();
             return wizard_move::quit;
         }, 1, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        test_wizard w(2);
        test_step* step = w.at(0);
        ins_wizard_driver d(step);
        d.frame();
        EXPECT_EQ(r.quit(d), wizard_move::quit);
        EXPECT_TRUE(d.quitting());
        // go calls are counted before the frame so that the check shows the frame ran nothing.
        const int go_calls = step->go_calls;
        d.frame();
        EXPECT_EQ(step->go_calls, go_calls);
        d.leave_for_quit();
        EXPECT_EQ(d.next(), wizard_move::none);
        EXPECT_EQ(step->leave_calls, r.leave_calls);
        EXPECT_EQ(static_cast<int>(step->confirm_causes.size()), r.confirm_calls);
        EXPECT_EQ(d.current(), step);
    }
}

TEST_F(Wizard, BackAndNextDisabledWithoutTargets) {
    // The driver is built before on_go is set; that works because go first runs at d.frame().
    test_wizard w(1);  // the first wizard of start-up: no owner, one step
    ins_wizard_driver d(w.at(0));
    // Only Back is written, and previous() gives null here, so both Back and Next stay null.
    w.at(0)->on_go = [&](wizard_page& p) -> wizard_target {
        p.back = w.at(0)->previous();
        return w.at(0);
    };
    d.frame();
    EXPECT_FALSE(d.page().back_enabled());
    EXPECT_FALSE(d.page().next_enabled());
    EXPECT_EQ(d.back(), wizard_move::none);
    EXPECT_EQ(d.next(), wizard_move::none);
    EXPECT_TRUE(w.at(0)->confirm_causes.empty()) << "a disabled button asks nothing";
}

// Entering check1 follows resolve from check1 to check2, then to done, which answers itself. Each
// step in the chain resolves once. A log line is written only when the shown name changes: Start
// to Check, none for Check to Check, Check to Done. navigate(same) logs Done to Start, and the
// move from same to start, both "Start", logs nothing.
TEST_F(Wizard, ResolveChainLogsOnlyChangesOfTitle) {
    log_file log;
    test_wizard w(0);
    auto* start = new test_step(&w, "Start");
    auto* check1 = new test_step(&w, "Check");
    auto* check2 = new test_step(&w, "Check");
    auto* done = new test_step(&w, "Done");
    auto* same = new test_step(&w, "Start");
    // Replaces the list with the heap steps above; the wizard deletes them when it is destroyed.
    w.steps = {start, check1, check2, done, same};
    check1->resolves_to = check2;
    check2->resolves_to = done;

    ins_wizard_driver d(start);
    EXPECT_EQ(d.navigate(check1, wizard_cause_next), wizard_move::moved);
    EXPECT_EQ(d.current(), done);
    EXPECT_EQ(check1->resolve_calls, 1);
    EXPECT_EQ(check2->resolve_calls, 1);
    EXPECT_EQ(done->resolve_calls, 1);
    // Another step with the same title as the one left: nothing to log.
    EXPECT_EQ(d.navigate(same, wizard_cause_frame), wizard_move::moved);
    EXPECT_EQ(d.navigate(start, wizard_cause_frame), wizard_move::moved);
    EXPECT_EQ(log.wiz_lines(), (std::vector<std::string>{
                                   "D Advancing from wizard step \"Start\" to \"Check\"",
                                   "D Advancing from wizard step \"Check\" to \"Done\"",
                                   "D Advancing from wizard step \"Done\" to \"Start\"",
                               }));
}

TEST_F(Wizard, ResolveBackToTheStepLeft) {
    // A step that passes straight back: the step left is entered again.
    test_wizard w(2);
    // Entering step 1 passes straight back to step 0, the step that was just left.
    w.at(1)->resolves_to = w.at(0);
    ins_wizard_driver d(w.at(0));
    EXPECT_EQ(d.navigate(w.at(1), wizard_cause_next), wizard_move::moved);
    EXPECT_EQ(d.current(), w.at(0));
    // Step 0 is left once before resolving and entered again without a second on_leave.
    EXPECT_EQ(w.at(0)->leave_calls, 1);
    EXPECT_EQ(w.at(0)->resolve_calls, 1);
}

// Two steps resolve to each other. The driver stops on one of them and logs an error naming that
// step's label instead of looping. wizard_resolve_at_startup also ends on a step of w.
TEST_F(Wizard, ResolveCycleStopsInsteadOfHanging) {
    log_file log;
    test_wizard w(2);
    w.at(0)->resolves_to = w.at(1);
    w.at(1)->resolves_to = w.at(0);
    // Starts outside the cycle, so the first navigation enters it.
    test_step outside(&w, "Outside");
    ins_wizard_driver d(&outside);
    EXPECT_EQ(d.navigate(w.at(0), wizard_cause_next), wizard_move::moved);
    EXPECT_TRUE(d.current() == w.at(0) || d.current() == w.at(1));
    const auto lines = log.wiz_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "E Wizard step \"" + d.current()->label + "\" keeps passing on to other steps; staying there.");
    EXPECT_EQ(wizard_resolve_at_startup(w.at(0))->owner, &w);
}

// At start-up each step along the resolve chain is logged by its label. Resolving menu logs menu
// and then pick, and resolving pick alone logs pick once.
TEST_F(Wizard, StartupFollowsTheResolveChain) {
    log_file log;
    test_wizard w(0);
    auto* menu = new test_step(&w, "Welcome", "Main Menu - Web Update");
    auto* pick = new test_step(&w, "Pick", "Pick Install");
    w.steps = {menu, pick};
    menu->resolves_to = pick;
    EXPECT_EQ(wizard_resolve_at_startup(menu), pick);
    EXPECT_EQ(wizard_resolve_at_startup(pick), pick);
    EXPECT_EQ(log.wiz_lines(), (std::vector<std::string>{
                                   "D Starting installer... opening wizard step \"Main Menu - Web Update\"",
                                   "D Starting installer... opening wizard step \"Pick Install\"",
                                   "D Starting installer... opening wizard step \"Pick Install\"",
                               }));
}

// A step that drives a long operation, following the step contract; the
// operation answers the statuses of a script, one a frame.
class poll_step : public test_step {
public:
    using test_step::test_step;
    // Reads one status per frame from the script, repeating the last entry once the script runs
    // out. Status 0 shows progress of frame/10 (0.1 on the first frame) and stays, 1 moves to
    // next(), and any other value fails with the stored code.
    wizard_target go(wizard_page& page) override {
        page.title = title;
        page.back = previous();
        const int status = script[static_cast<size_t>(frame < script.size() ? frame : script.size() - 1)];
        ++frame;
        if (status == 0) {
            page.progress = static_cast<float>(frame) / 10;
            page.progress_text = "Scanning";
            return this;
        }
        if (status == 1) return next();
        return fail(static_cast<result_code>(error), "disk on fire");
    }
    std::vector<int> script;
    size_t frame = 0;
    unsigned error = 0;
};

// Shows the failure stored on its wizard and clears it on leaving, so a later run starts with no
// failure.
class done_step : public test_step {
public:
    using test_step::test_step;
    wizard_target go(wizard_page& page) override {
        // Records the error code and text as they stand when this step first runs.
        seen_code = owner->error_code;
        seen_text = owner->error_text;
        page.title = owner->error_code ? "Failed" : "Finished";
        page.next = next();
        return this;
    }
    void on_leave() override {
        owner->error_code = 0;
        owner->error_text.clear();
        test_step::on_leave();
    }
    result_code seen_code = 1;
    std::string seen_text;
};

// A long operation moves on by returning a target from go. That calls on_leave once but never asks
// confirm_leave. For example, the script {0,0,0,1} shows progress for three frames and then enters
// Pick. A failure jumps to the last step with the error set, and leaving that page clears it.
TEST_F(Wizard, StepContractForALongOperation) {
    struct row {
        const char* name;
        std::vector<int> script;
        unsigned error;
        int frames_on_poll;  // frames whose page showed progress
        int ends_on;         // 2 the next step, 3 the last step
        bool failed;
    } rows[] = {
        {"done at once", {1}, 0, 0, 2, false},
        {"runs then done", {0, 0, 0, 1}, 0, 3, 2, false},
        {"fails", {0, 2}, 0x40000002, 1, 3, true},
        {"fails with code 0", {2}, 0, 0, 3, true},  // still a failure on the finished page
    };
    for (const row& r : rows) {
        test_wizard w(0);
        auto* start = new test_step(&w, "Start");
        auto* poll = new poll_step(&w, "Check");
        auto* after = new test_step(&w, "Pick");
        auto* done = new done_step(&w, "Done");
        w.steps = {start, poll, after, done};
        poll->script = r.script;
        poll->error = r.error;
        ins_wizard_driver d(poll);
        int progress_frames = 0;
        // The limit of 20 frames ends the loop even if the step never moves on.
        for (int i = 0; i < 20 && d.current() == poll; ++i) {
            d.frame();
            if (d.page().shows_progress()) ++progress_frames;
        }
        EXPECT_EQ(progress_frames, r.frames_on_poll) << r.name;
        EXPECT_EQ(d.current(), w.steps[static_cast<size_t>(r.ends_on)]) << r.name;
        EXPECT_TRUE(poll->confirm_causes.empty()) << r.name << ": moving on by itself asks nothing";
        EXPECT_EQ(poll->leave_calls, 1) << r.name;
        if (!r.failed) continue;
        // Only the failing rows check the error and the finished page.
        EXPECT_NE(w.error_code, 0u) << r.name;
        if (r.error) {
            EXPECT_EQ(w.error_code, r.error) << r.name;
        }
        EXPECT_EQ(w.error_text, "disk on fire") << r.name;
        // One more frame runs done_step's go, which reads the failure from the wizard.
        d.frame();
        EXPECT_EQ(done->seen_code, w.error_code) << r.name << ": the failure reaches the last step";
        EXPECT_EQ(done->seen_text, "disk on fire") << r.name;
        EXPECT_EQ(d.page().title, "Failed") << r.name;
        EXPECT_EQ(d.page().next_quits(), true) << r.name;
        // Leaving the finished page (Cancel here) clears the failure.
        EXPECT_EQ(d.cancel(), wizard_move::quit);
        EXPECT_EQ(w.error_code, 0u) << r.name;
        EXPECT_EQ(w.error_text, "") << r.name;
    }
}

// Steps are the same objects across visits, so poll_step's frame counter continues from where it
// stopped. resolve runs on each entry, two here.
TEST_F(Wizard, AStepEnteredAgainIsTheSameObject) {
    test_wizard w(0);
    auto* a = new test_step(&w, "A");
    auto* b = new poll_step(&w, "B");
    w.steps = {a, b};
    // A script of a single 0 keeps B showing progress on every frame, so it never moves on by
    // itself.
    b->script = {0};
    ins_wizard_driver d(a);
    a->on_go = [&](wizard_page& p) -> wizard_target {
        p.next = a->next();
        return a;
    };
    d.frame();
    EXPECT_EQ(d.next(), wizard_move::moved);
    d.frame();
    d.frame();
    // Two frames have run on B.
    EXPECT_EQ(b->frame, 2u);
    EXPECT_EQ(d.back(), wizard_move::moved);
    EXPECT_EQ(d.current(), a);
    d.frame();
    EXPECT_EQ(d.next(), wizard_move::moved);
    d.frame();
    // A third frame on B after coming back gives 3, because the counter was kept.
    EXPECT_EQ(b->frame, 3u) << "the step kept its state between visits";
    EXPECT_EQ(b->resolve_calls, 2);
}

// A go that answers null keeps the step current without calling on_leave.
TEST_F(Wizard, GoAnsweringNullStays) {
    test_wizard w(2);
    w.at(0)->on_go = [](wizard_page&) -> wizard_target { return nullptr; };
    ins_wizard_driver d(w.at(0));
    EXPECT_EQ(d.frame(), wizard_move::none);
    EXPECT_EQ(d.current(), w.at(0));
    EXPECT_EQ(w.at(0)->leave_calls, 0);
}

// fail in a wizard without steps stays on the failing step but still stores the error code. A step
// without a wizard also stays, and its next and previous are null.
TEST_F(Wizard, FailWithoutStepsOrOwner) {
    test_wizard w(0);
    test_step lone(&w, "Lone");
    EXPECT_TRUE(lone.fail(5, "x") == wizard_target(&lone)) << "a wizard without steps: stay";
    EXPECT_EQ(w.error_code, 5u);
    test_step orphan(nullptr, "Orphan");
    EXPECT_TRUE(orphan.fail(5, "x") == wizard_target(&orphan));
    EXPECT_TRUE(orphan.next().is_null());
    EXPECT_EQ(orphan.previous(), nullptr);
}

// A default target equals null. Quit and run_sim are different targets, and neither carries a
// step.
TEST_F(Wizard, TargetsCompare) {
    test_wizard w(2);
    EXPECT_TRUE(wizard_target() == wizard_target(nullptr));
    EXPECT_TRUE(wizard_target(static_cast<wizard_func*>(nullptr)).is_null());
    EXPECT_FALSE(wizard_target::quit() == wizard_target::run_sim());
    EXPECT_FALSE(wizard_target(w.at(0)) == wizard_target(w.at(1)));
    EXPECT_EQ(wizard_target::quit().step(), nullptr);
    EXPECT_EQ(wizard_target::run_sim().step(), nullptr);
}

}  // namespace
