// "set_installer_destination <string>" through a harness session: it sets the
// location of the install-location step entered last, and answers an error line
// when there is none.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "app/Installer-f/ins_pick_install.h"
#include "app/Installer-f/utils/ins_state.h"
#include "core/CLI/CLI_commands.h"
#include "core/CLI/CLI_registry.h"
#include "core/utils/log.h"
#include "test_util.h"
#include "tests/harness/harness_test_util.h"

namespace {

TEST(SetInstallerDestination, SetsTheStepEnteredLastOrAnswersAnError) {
    log_init_buffers();
    harnesstest::registry_scope scope;
    harnesstest::recording_pipe pipe;
    CLI_register_token_handlers();
    CLI_register_installer_destination();
    // The install folder is global state that running the step writes, so it is saved here and
    // restored at the end for any code that runs after this test.
    const std::string saved_folder = install_folder();
    kt::temp_dir dir;

    // With no live pick-install step, the command has no step to set and answers with the error
    // line checked below.
    live_pick_install() = nullptr;
    CLI_session s(&pipe);
    // The command's output is expected only after per_frame has run the session once.
    ASSERT_TRUE(s.dispatch("set_installer_destination /nowhere/"));
    s.per_frame();
    EXPECT_EQ(pipe.take(), "Executing:     set_installer_destination /nowhere/\n"
                           "ERROR: destination being set but there is no live pick-destination wizard.\n");

    wizard_collection w;
    auto* step = new any_pick_install(&w, false, false, {"Kestrion 11", "", "", "", ""});
    w.steps.push_back(step);
    step->resolve();
    wizard_page page;
    // Running go makes this step the one entered last, which the command then targets.
    step->go(page);
    // The path is quoted so that it stays one word, and the echoed line shows it without the
    // quotes.
    ASSERT_TRUE(s.dispatch("set_installer_destination \"" + dir.path() + "\""));
    s.per_frame();
    EXPECT_EQ(pipe.take(), "Executing:     set_installer_destination " + dir.path() + "\n");
    EXPECT_EQ(step->location, dir.path());
    page.reset();
    // Running go again on a reset page applies the new location: the folder becomes the location
    // plus the first name and a slash, for example dir.path() + "Kestrion 11/".
    step->go(page);
    EXPECT_EQ(install_folder(), dir.path() + "Kestrion 11/");
    EXPECT_EQ(step->validation, 0);

    // A relative path is refused, and the location from the previous command stays as it was.
    ASSERT_TRUE(s.dispatch("set_installer_destination relative/place/"));
    s.per_frame();
    EXPECT_EQ(pipe.take(), "Executing:     set_installer_destination relative/place/\n"
                           "ERROR: the destination must be an absolute folder path without empty, \".\" or \"..\" "
                           "components: relative/place/\n");
    EXPECT_EQ(step->location, dir.path());
    install_folder() = saved_folder;
}

}  // namespace

namespace {

// Kept at file scope so that the capture-less hook lambda can count into it.
int registrations = 0;

TEST(SetInstallerDestination, TheFirstStepBuiltAsksForTheCommandOnce) {
    // Three steps built across two collections must ask for the command only once.
    ins_get_pick_install_hooks().register_command = [] { ++registrations; };
    {
        wizard_collection w;
        w.steps.push_back(new any_pick_install(&w, false, false, {"K", "", "", "", ""}));
        w.steps.push_back(new any_pick_install(&w, true, true, {"K", "", "", "", ""}));
    }
    wizard_collection again;
    again.steps.push_back(new any_pick_install(&again, false, false, {"K", "", "", "", ""}));
    // Cleared so that steps built later in this process do not call the counting hook.
    ins_get_pick_install_hooks().register_command = nullptr;
    // Each test runs in a process of its own, so no earlier step asked.
    EXPECT_EQ(registrations, 1);
}

}  // namespace
