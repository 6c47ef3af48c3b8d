// The demo install wizard: its step list (the agreement first) and the
// configuration and texts it hands to the shared steps; the whole wizard driven
// frame by frame against a generated product served on 127.0.0.1 into an empty
// folder (base files only, registered, a partial copy for start-up); and its
// failures ending on the finished page.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/Installer-f/ins_common/any_get_install_info_net.h"
#include "app/Installer-f/ins_common/any_run_install.h"
#include "app/Installer-f/ins_demo_wizard.h"
#include "app/Installer-f/ins_eula.h"
#include "app/Installer-f/ins_main.h"
#include "app/Installer-f/ins_pick_install.h"
#include "app/Installer-f/ins_support_screen.h"
#include "app/Installer-f/ins_tasks/ins_check.h"
#include "app/Installer-f/ins_tasks/ins_install.h"
#include "app/Installer-f/ins_tasks/ins_pipeline.h"
#include "app/Installer-f/utils/ins_state.h"
#include "core/files/FILE_utils.h"
#include "core/installer/UTL_installer.h"
#include "core/utils/MD5.h"
#include "core/utils/TRN_translate.h"
#include "core/utils/cmd_line.h"
#include "core/utils/result_code.h"
#include "net_product_fixture.h"
#include "plain_step.h"
#include "product_gen.h"
#include "test_util.h"

namespace {

// Orbit textures are installed under this folder. The partial-copy test counts them and expects
// the demo to leave fewer than 50.
const char* const orbit_folder = "Resources/bitmaps/Earth Orbit Textures/";
// Advice that should head the finished page when the lookup host cannot be reached at all.
const char* const internet_advice =
    "There was a problem installing the Kestrion 11 Demo. Please check your internet connection and try again, or "
    "contact Orvellan tech support for help.";
// Advice that should head the finished page when the server answers but the demo directory is not
// there.
const char* const later_advice =
    "There was a problem installing the Kestrion 11 Demo. Please try the demo installer again later or contact "
    "Orvellan tech support for help.";

// Returns the first step whose dynamic type is T, or null when the wizard has none.
template <class T>
T* step_of(const wizard_collection& w) {
    for (wizard_func* s : w.steps)
        if (auto* t = dynamic_cast<T*>(s)) return t;
    return nullptr;
}

// The menu that owns the wizard: Back from the wizard's first step leads here.
struct menu_owner {
    wizard_collection menu;
    // The step is made with the menu as its collection and then listed in it. A wizard built with
    // this step as owner then has somewhere for Back to lead.
    apptest::plain_step* step = new apptest::plain_step(&menu, "Menu");
    menu_owner() { menu.steps.push_back(step); }
};

class DemoWizard : public apptest::net_product_fixture {
protected:
    void SetUp() override {
        net_product_fixture::SetUp();
        // Every expected text below is English.
        TRN_use_english();
        // An unset variable is saved as nullopt, so TearDown unsets it again rather than setting
        // it to an empty value.
        for (const char* v : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
            const char* old = std::getenv(v);
            saved_env[v] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        ::setenv("HOME", (t / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (t / "home/.local/share").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (t / "home/.config").c_str(), 1);
        std::filesystem::create_directories(t / "home/.local/share");
        // A successful install registers its folder, so the list is saved here and put back in
        // TearDown.
        saved_known = known_install_list();
        // Scales the pipeline's timing down so the timed parts of a run take a fraction of their
        // time.
        ins_get_pipeline_timing().time_scale = 0.001f;
    }
    void TearDown() override {
        // Any install left running by a failed assertion is stopped first, before the timing, the
        // known list and the environment it uses are restored.
        abort_install();
        ins_get_pipeline_timing() = ins_pipeline_timing{};
        known_install_list() = saved_known;
        for (auto& [name, value] : saved_env) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        net_product_fixture::TearDown();
    }

    // Frames until a page the user answers (the agreement, the location or the
    // finished page) shows, or the time runs out.
    static void run_to_a_page(ins_wizard_driver& d, demo_install_wizard& w) {
        // The 60-second limit ends the loop even if the wizard sticks. The caller's assertion on
        // the current step then fails.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            // Steps 1 and 3, the server check and the install, move on by themselves. The loop
            // returns only when a frame makes no move and the driver rests on the agreement, the
            // location or the finished page.
            const bool stayed = d.frame() == wizard_move::none;
            wizard_func* c = d.current();
            if (stayed && (c == w.steps[0] || c == w.steps[2] || c == w.last_step())) return;
            if (std::chrono::steady_clock::now() > limit) return;
            // Sleeping a millisecond between frames lets downloads and the install progress
            // without spinning.
            usleep(1000);
        }
    }

    // The agreement page: no Next until the terms are agreed; then on to the next
    // page the user answers.
    static void agree(ins_wizard_driver& d, demo_install_wizard& w) {
        // The first frame builds the agreement page. Its Next stays null until the terms are
        // agreed.
        d.frame();
        ASSERT_EQ(d.current(), w.steps[0]);
        EXPECT_TRUE(d.page().next.is_null());
        // Setting the flag directly stands in for the user ticking the agreement.
        dynamic_cast<see_eula*>(w.steps[0])->m_agreed = true;
        d.frame();
        ASSERT_EQ(d.page().next.step(), w.steps[1]);
        d.next();
        // From here the server check runs. A good server stops on the location page; a failure
        // goes straight to the finished page.
        run_to_a_page(d, w);
    }

    std::map<std::string, std::optional<std::string>> saved_env;
    known_installs saved_known;
};

TEST_F(DemoWizard, TheStepListAndWhatEachSharedStepIsTold) {
    menu_owner m;
    demo_install_wizard w(m.step);
    EXPECT_EQ(w.owner, m.step);
    std::vector<std::string> titles, labels;
    for (wizard_func* s : w.steps) {
        titles.push_back(s->title);
        labels.push_back(s->label);
    }
    EXPECT_EQ(titles,
              (std::vector<std::string>{"License", "Check Servers", "Pick Destination", "Install", "Finish"}));
    EXPECT_NE(dynamic_cast<see_eula*>(w.steps[0]), nullptr);
    EXPECT_EQ(labels.back(), "Finished Demo Installation");
    ASSERT_NE(dynamic_cast<demo_done*>(w.last_step()), nullptr);

    // The server check is told to fetch the demo, not the full product, and no betas. The %1:...%
    // fields in its texts are left for the step to fill in.
    auto* net = dynamic_cast<any_get_install_info_net*>(w.steps[1]);
    ASSERT_NE(net, nullptr);
    EXPECT_FALSE(net->full_product);
    EXPECT_TRUE(net->demo);
    EXPECT_FALSE(net->betas_allowed);
    EXPECT_EQ(net->texts,
              (std::vector<std::string>{
                  "Check Servers", "Contacting the Kestrion web site to find a demo server.",
                  "Downloading demo information from %1:server name%.",
                  "Checking the net for the latest version of Kestrion 11 right now, and I am %1:progress%% done "
                  "checking."}));

    auto* pick = dynamic_cast<any_pick_install*>(w.steps[2]);
    ASSERT_NE(pick, nullptr);
    EXPECT_TRUE(pick->require_space);
    EXPECT_TRUE(pick->base_files_only);
    // The name prompt ends in a blank, which the translation test below checks is kept.
    EXPECT_EQ(pick->texts,
              (std::array<std::string, 5>{
                  "Kestrion 11", "Please pick a name for your Kestrion 11 Demo installation. ",
                  "Pick a folder to install the Kestrion 11 Demo into.",
                  "You have enough free disk space to install the Kestrion 11 Demo at this location.",
                  "You do not have enough free disk space to install the Kestrion 11 Demo at this location. You can "
                  "change the install location to a drive with more free disk space."}));
    EXPECT_EQ(pick->install_name, "Kestrion 11");

    auto* run = dynamic_cast<any_run_install*>(w.steps[3]);
    ASSERT_NE(run, nullptr);
    EXPECT_TRUE(run->new_install);
    EXPECT_EQ(run->mode, 0);
    // The entry at index 6 is empty. The translation test checks that it stays empty in every
    // language.
    EXPECT_EQ(run->texts,
              (std::vector<std::string>{
                  "Are you sure you want to cancel the installation? This will delete the partially installed copy "
                  "of the Kestrion 11 Demo.",
                  "Cancel", "the demo installation and delete partial installation.", "Continue",
                  "the demo installation process.", "Installing Kestrion 11 Demo", "",
                  "An error occurred during installation:",
                  "You can continue with the installation and attempt to repair the damaged files later, or you can "
                  "cancel the installation.",
                  "Cancel", "the install.", "Continue", "the install."}));
}

// A translated wizard: every text is looked up, the name prompt by its key with the
// trailing blank, and its translation keeps one too.
TEST_F(DemoWizard, TheTextsAreTranslatedAndTheNamePromptKeepsItsTrailingBlank) {
    // Each language is loaded before the wizard is built, since the wizard takes its texts when it
    // is made. English comes back at once, so the checks and later tests see English.
    for (int lang = 1; lang <= 8; ++lang) {
        SCOPED_TRACE(lang);
        TRN_load_language(lang);
        menu_owner m;
        demo_install_wizard w(m.step);
        TRN_use_english();
        auto* pick = dynamic_cast<any_pick_install*>(w.steps[2]);
        ASSERT_NE(pick, nullptr);
        EXPECT_EQ(pick->texts[0], "Kestrion 11") << "the default name is not translated";
        const std::string& prompt = pick->texts[1];
        // The prompt must differ from the English key, proving it was translated, and still end in
        // a blank.
        EXPECT_NE(prompt, "Please pick a name for your Kestrion 11 Demo installation. ");
        ASSERT_FALSE(prompt.empty());
        EXPECT_EQ(prompt.back(), ' ') << prompt;
        auto* run = dynamic_cast<any_run_install*>(w.steps[3]);
        ASSERT_NE(run, nullptr);
        EXPECT_EQ(run->texts[0].find("Are you sure"), std::string::npos) << run->texts[0];
        EXPECT_EQ(run->texts[6], "");
    }
}

TEST_F(DemoWizard, BackFromTheFirstStepsReturnsToTheMenu) {
    // A product is served because the second wizard below runs the server check.
    serve_product(5, 30, 50000);
    menu_owner m;
    demo_install_wizard w(m.step);
    ins_wizard_driver d(wizard_resolve_at_startup(w.steps.front()));
    d.frame();
    ASSERT_EQ(d.current(), w.steps[0]);
    // On the first page, Back leads to the owner's menu step, not to another step of the wizard.
    EXPECT_EQ(d.page().back.step(), m.step);
    d.back();
    EXPECT_EQ(d.current(), m.step);

    // Back from the location page passes over the directory download to the agreement.
    demo_install_wizard again(m.step);
    ins_wizard_driver d2(wizard_resolve_at_startup(again.steps.front()));
    agree(d2, again);
    ASSERT_EQ(d2.current(), again.steps[2]) << d2.page().text;
    d2.back();
    EXPECT_EQ(d2.current(), again.steps[0]);
}

// The demo from the served product into an empty folder: only the base files, each
// with the product's checksum; registered; the finished page; and few enough orbit
// textures that start-up takes it for a partial copy, while a whole copy of the same
// product is not one.
TEST_F(DemoWizard, ADemoInstallsTheBaseFilesIntoANewFolderAndIsAPartialCopy) {
    kt::gen_options o;
    o.seed = 31;
    o.files = 120;
    o.size_bytes = 300000;
    serve_product(o);
    // Only the parent exists. The wizard makes the install folder from the picked location and
    // name, which is dest.
    const std::string parent = t / "apps/";
    std::filesystem::create_directories(parent);
    const std::string dest = parent + "Demo K/";

    menu_owner m;
    demo_install_wizard w(m.step);
    ins_wizard_driver d(wizard_resolve_at_startup(w.steps.front()));
    agree(d, w);
    ASSERT_EQ(d.current(), w.steps[2]) << d.page().text;
    auto* pick = dynamic_cast<any_pick_install*>(w.steps[2]);
    pick->location = parent;
    pick->install_name = "Demo K";
    // The new location and name are marked as changed, so the next frame takes them up and offers
    // Next to the install.
    pick->changed = true;
    d.frame();
    ASSERT_EQ(d.page().next.step(), w.steps[3]) << d.page().text;
    // Base files only: the run is planned without the groups and the scenery.
    EXPECT_EQ(ins_get_scope().base, 1);
    EXPECT_EQ(ins_get_scope().scenery, 0);
    EXPECT_EQ(ins_get_scope().group_10, 0);
    EXPECT_EQ(ins_get_scope().group_20, 0);
    // Whatever the install prints is captured and thrown away to keep the test output short.
    testing::internal::CaptureStdout();
    d.next();
    run_to_a_page(d, w);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(d.current(), w.last_step()) << d.page().text;
    EXPECT_EQ(w.error_code, 0u) << w.error_text;

    // The finished text shows the folder in native form, so the expected text uses the native path
    // too.
    std::string native = dest;
    FILE_to_native_path(native);
    EXPECT_EQ(d.page().title, "Finished Web Demo Install");
    EXPECT_EQ(d.page().text, "The Kestrion 11 Demo has finished installing at: " + native + ".");
    EXPECT_EQ(d.page().choice_labels, (std::vector<std::string>{"Fly Kestrion 11 Now"}));
    EXPECT_TRUE(d.page().choice_target(0).is_run_sim());
    EXPECT_TRUE(d.page().next_quits());
    EXPECT_TRUE(d.page().back.is_null()) << "the finished page has no Back";
    // A successful finish has no extra screen, while a failure returns the support screen, as the
    // failure test shows.
    EXPECT_EQ(w.last_step()->create_screen(), nullptr);

    // A generator scope without scenery and groups picks the files the demo should have. Each of
    // those must exist with the product's checksum, and every other file must be absent.
    kt::gen_scope demo;
    demo.scenery = false;
    demo.groups = false;
    int base = 0, left_out = 0;
    for (const kt::gen_file& f : p.first.files) {
        SCOPED_TRACE(f.path);
        const kt::gen_version& c = f.cur();
        if (demo.wanted(c)) {
            ++base;
            ASSERT_TRUE(kt::file_exists(dest + f.path));
            EXPECT_EQ(md5_hex(kt::read_file(dest + f.path)), c.md5);
        } else {
            // Only files still present in the product that belong to a group or to the scenery
            // tiles count as deliberately left out.
            if (!c.gone && (c.group() || c.tiles())) ++left_out;
            EXPECT_FALSE(kt::file_exists(dest + f.path));
        }
    }
    // Both counts have lower bounds, so the loop has really tested both kinds of file.
    EXPECT_GT(base, 90);
    EXPECT_GE(left_out, 50) << "the optional groups and the scenery stay out";

    // The known-installs file lists exactly the new folder, on one line.
    EXPECT_EQ(kt::read_file(UTL_known_installs_path()), dest + "\n");
    EXPECT_TRUE(ins_is_partial_copy({dest}));
    std::vector<std::string> names;
    std::vector<int> kinds;
    // The count of orbit textures lies between 1 and 49, few enough for start-up to treat the
    // install as partial.
    const int orbit = FILE_get_directory(dest + orbit_folder, 0, names, kinds);
    EXPECT_GT(orbit, 0);
    EXPECT_LT(orbit, 50);

    const std::string whole = t / "whole/";
    // A copy written with the full default scope of the same product is the contrast: start-up
    // does not treat it as partial.
    kt::gen_write_install(p, p.first, kt::gen_scope{}, whole);
    EXPECT_FALSE(ins_is_partial_copy({whole}));
}

// Each failure ends on the finished page with the advice for its kind, the technical
// text and the support screen; leaving the page forgets it.
TEST_F(DemoWizard, FailuresEndOnTheFinishedPageWithAdviceAndTheirText) {
    serve_product(8, 30, 50000);
    // Path of the zipped directory in the product's final folder on the server, used as the
    // fault's target.
    const std::string dir = p.opt.server_path + p.final_folder + "/directory.txt.zip";
    const struct row {
        const char* name;
        std::function<void()> arrange;
        const char* advice;
    } rows[] = {
        {"nobody listens on the lookup host",
         [&] {
             // Points the lookup at a host where nobody listens, so the server check fails before
             // any download starts.
             cmd_line_store().options["--lookup_host"] =
                 kt::http_test_server::closed_host();
         },
         internet_advice},
        {"the directory is not found",
         [&] { srv->set_fault(dir, kt::http_fault_spec(kt::http_fault::status).with_status(404)); }, later_advice},
    };
    // For each row, agree runs the failing server check straight on to the finished page, never
    // stopping at the location page.
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        r.arrange();
        menu_owner m;
        demo_install_wizard w(m.step);
        ins_wizard_driver d(wizard_resolve_at_startup(w.steps.front()));
        agree(d, w);
        ASSERT_EQ(d.current(), w.last_step()) << d.page().text;
        ASSERT_NE(w.error_code, 0u);
        // The finished text is the advice, a blank line, then the technical text built from the
        // error code.
        EXPECT_EQ(d.page().text, std::string(r.advice) + "\n\n(The technical problem was: " +
                                     result_code_text(w.error_code) + ".)");
        EXPECT_TRUE(d.page().choice_labels.empty());
        EXPECT_TRUE(d.page().next_quits());
        // The caller deletes the screen that create_screen returns.
        gui_widget_controller* screen = w.last_step()->create_screen();
        EXPECT_NE(dynamic_cast<ins_ui_get_support*>(screen), nullptr);
        delete screen;
        // Leaving the finished page clears the error code and text, so the wizard no longer looks
        // failed.
        w.last_step()->on_leave();
        EXPECT_EQ(w.error_code, 0u);
        EXPECT_EQ(w.error_text, "");

        // The fault is cleared and the lookup host set back to the fixture's host, so the next row
        // starts from a working server.
        srv->clear_faults();
        cmd_line_store().options["--lookup_host"] = host;
    }
}

}  // namespace
