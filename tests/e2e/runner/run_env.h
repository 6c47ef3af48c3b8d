#pragma once
// One scripted run of the real program, as scripts/e2e.sh starts it: a display, a
// home with its XDG folders and stubs on PATH, a working folder, a served product and
// an analytics host on 127.0.0.1 recording bodies; the harness script of the run from
// tests/e2e/runs/ with its @NAME@ words filled in; then the checks from outside.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "e2e_fixture.h"

namespace e2e {

// The picture comparison: a pixel differing by more than 24 in a channel counts, at
// most 0.5% of the pixels compared may. Pixels inside a masked box (this machine's
// free space, a temporary path, a server's port) are not compared; each box must lie
// within the picture, and some pixels must be left. "" when the picture matches, else
// why not (a diff picture is then written beside it, masked boxes in blue).
std::string compare_with_golden(const std::string& picture, const std::string& golden, const std::string& diff,
                                const std::vector<box>& masked = {});

// A picture of a run to compare with its golden, and the boxes left out.
struct golden_picture {
    golden_picture(const char* n) : name(n) {}
    golden_picture(std::string n, std::vector<box> m) : name(std::move(n)), masked(std::move(m)) {}
    std::string name;
    std::vector<box> masked;
};

class scripted_run {
public:
    // name: the harness script's name without ".txt" ("01_network_install").
    scripted_run(const std::string& name, kt::gen_options product);
    ~scripted_run();

    std::string name;
    std::unique_ptr<x_display> display;
    std::unique_ptr<served_product> site;
    std::unique_ptr<user_home> home;
    std::unique_ptr<analytics_host> analytics;
    kt::temp_dir work;
    std::map<std::string, std::string> words;  // @KEY@ -> value in the script
    std::string lookup_host;                   // "" for the served product's
    std::vector<std::string> wrapper;          // goes in front of the program (installer_run)

    // The known-installations file's text ("" when absent) and writing it.
    std::string known() const;
    void register_copies(const std::vector<std::string>& copies);
    // Starts the program on the script (the named one, or the run's own), written to
    // run.txt in the working folder; given as "--ui_script" unless the test feeds it
    // to the program itself.
    std::unique_ptr<installer_run> start(const std::string& script = "", const std::vector<std::string>& extra = {},
                                         bool as_ui_script = true);
    // Waits for the end within the run's time limit; the exit code. Every picture of
    // the working folder is then kept under build/e2e/<name>/.
    int finish(installer_run& run);
    // "" when the script ran through with every check passing, else what failed; what
    // a console client was sent counts with the program's output.
    static std::string script_failures(const installer_run& run, const std::string& console = "");
    // Each named picture of the script compared with its golden under tests/e2e/goldens/
    // (or, with KESTRION_E2E_UPDATE_GOLDENS=1, made the new golden); the mismatches.
    std::vector<std::string> golden_mismatches(const std::vector<golden_picture>& pictures) const;
    // The log's wizard lines ("First wizard: ..." and "Advancing from ..."), one a line.
    static std::string wiz_lines(const std::string& log);
    // The kept folder for this run's pictures.
    std::string kept() const;

private:
    void keep_pictures() const;
    int m_starts = 0;
};

// The contents of a file with its "uuid ..." line (random each run) masked.
std::string masked_uuid(const std::string& text);

}  // namespace e2e
