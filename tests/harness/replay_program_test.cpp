// Recording and replaying in the real program under the display: one child records
// a session through the recorder's countdown while it clicks the installer's
// screens through the window's own input handlers; a second child replays the file
// with "replay" and must end on the same screen with the same files. A third child
// shows banners over the window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <set>
#include <sstream>

#include "app/Installer-f/ins_main.h"
#include "core/CLI/CLI_commands.h"
#include "core/CLI/CLI_registry.h"
#include "core/CLI/interaction_recorder.h"
#include "core/CLI/sim_banner.h"
#include "core/GUI/gui_button.h"
#include "core/GUI/gui_desktop.h"
#include "core/GUI/gui_floating_window.h"
#include "core/GUI/gui_text_widgets.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/ui/ktim.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/window_mgr.h"
#include "core/ui_modal/key_routing.h"
#include "harness_file_pipe.h"
#include "private_display.h"
#include "test_util.h"

namespace {

const char* const child_dir_variable = "KESTRION_REPLAY_CHILD_DIR";

std::string child_dir() {
    const char* d = std::getenv(child_dir_variable);
    return d ? d : "";
}

// What the buttons of the current screen show, one per line.
std::string screen_text() {
    struct string_pipe : CLI_output_pipe {
        void vprintf(const char* format, va_list args) override {
            char buffer[4096];
            std::vsnprintf(buffer, sizeof buffer, format, args);
            text += buffer;
        }
        void replace_text(const std::string&, const std::string&) override {}
        void bell() override {}
        void flush() override {}
        std::string text;
    } pipe;
    CLI_dump_buttons(&pipe, {"dump", "buttons"});
    return pipe.text;
}

// Runs the installer on an empty destination in the child's work folder.
int run_installer() {
    const std::string dir = child_dir();
    std::filesystem::create_directories(dir + "/work/dest");
    if (chdir((dir + "/work").c_str()) != 0) return 99;
    CLI_install_host_hooks();
    const std::string log_option = "--log_path=" + dir + "/log.txt";
    const std::string dest = dir + "/work/dest/";
    const char* argv[] = {"kestrion-installer", "--testing",    "--telnet_port=0",
                          log_option.c_str(),   dest.c_str(), nullptr};
    return ins_main(5, const_cast<char**>(argv));
}

// Runs the installer, then ends the child with its code at once, past gtest's own
// exit; the alarm ends a child that hangs.
[[noreturn]] void run_installer_and_exit() {
    alarm(120);
    const int rc = run_installer();
    std::fflush(nullptr);
    std::_Exit(rc);
}

// The text widgets under the root, in the order the banners are searched.
std::vector<gui_text*> texts_under(gui_widget* root) {
    std::vector<gui_text*> out;
    std::vector<gui_widget*> todo{root};
    while (!todo.empty()) {
        gui_widget* w = todo.back();
        todo.pop_back();
        if (auto* t = dynamic_cast<gui_text*>(w)) out.push_back(t);
        for (gui_widget* child : w->m_children) todo.push_back(child);
    }
    return out;
}

// The centre of the visible button showing the label, in window pixels as the
// window's input handlers receive them; false when no such button shows.
bool button_pixel(const std::string& label, int& px, int& py) {
    gui_widget_controller* c = gui_get_root_controller();
    gui_rect found{0, 0, -1, -1};
    std::vector<gui_widget*> todo{c ? c->m_root_widget : nullptr};
    while (!todo.empty()) {
        gui_widget* w = todo.back();
        todo.pop_back();
        if (!w) continue;
        for (gui_widget* child : w->m_children) todo.push_back(child);
        auto* b = dynamic_cast<gui_basic_button*>(w);
        std::string text;
        if (b) b->get_text(text);
        gui_rect r;
        if (b && text == label && w->get_visible_rect(r)) found = r;
    }
    kestrion_window* w = WMG_main_window_object();
    if (found.right < found.left || !w) return false;
    const gui_rect& b = w->m_ui_bounds;
    const float ux = (found.left + found.right) / 2.0f, uy = (found.bottom + found.top) / 2.0f;
    px = static_cast<int>((ux - b.left) * w->m_client_width / float(b.right - b.left));
    py = static_cast<int>((b.top - uy) * w->m_client_height / float(b.top - b.bottom));
    return true;
}

// The screen the installer settles on before anything is recorded or replayed.
const int settle_frames = 30;

// Records a session: the countdown, then a click on the beta box and one on
// "Continue" through the window's own handlers, then the file and the end screen.
TEST(ReplayProgramChild, Record) {
    if (child_dir().empty()) GTEST_SKIP() << "runs only as a child";
    struct driver : CLI_object {
        void per_frame() override {
            if (CLI_command_registry().empty() || ++frames < settle_frames) return;
            interaction_recorder& r = get_interaction_recorder();
            kestrion_window* w = WMG_main_window_object();
            if (!scheduled) {
                std::ofstream(child_dir() + "/start.txt") << screen_text();
                r.schedule_recording("rec.ixn", 5);
                scheduled = true;
                return;
            }
            if (!r.is_recording()) return;
            const int f = r.m_frame;
            const char* label = f < 8 ? "Check for new betas as well as updates" : "Continue";
            const int at = f < 8 ? 2 : 10;
            if (f == at && !button_pixel(label, x, y)) std::ofstream(child_dir() + "/missing.txt") << label;
            if (f == at) window_routing::on_mouse_move(w, x, y);
            if (f == at + 1) window_routing::on_mouse_down(w, x, y, 0);
            if (f == at + 2) window_routing::on_mouse_up(w, x, y, 0);
            // The replay's next line runs in the frame that plays the last record.
            if (f == 12) {
                r.write_recording();
                std::ofstream(child_dir() + "/end.txt") << screen_text();
                MACIBM_quit();
            }
        }
        int frames = 0;
        bool scheduled = false;
        int x = 0, y = 0;
    };
    new driver;
    run_installer_and_exit();
}

// Replays the file with the harness's own lines once the screen has settled, and
// notes the frame clock on every frame of the replay.
TEST(ReplayProgramChild, Replay) {
    if (child_dir().empty()) GTEST_SKIP() << "runs only as a child";
    struct driver : CLI_object {
        void per_frame() override {
            if (CLI_command_registry().empty() || ++frames < settle_frames) return;
            interaction_recorder& r = get_interaction_recorder();
            if (!session) {
                std::ofstream(child_dir() + "/start.txt") << screen_text();
                session = new CLI_session(&pipe);
                for (const char* line : {"replay rec.ixn", "dump buttons", "quit"}) session->dispatch(line);
            }
            if (r.is_playback_pending())
                clock << std::setprecision(17) << r.is_playing_back() << ' ' << r.m_frame << ' ' << ktim().running_time.load() << std::endl;
        }
        int frames = 0;
        CLI_session* session = nullptr;
        kt::file_pipe pipe{child_dir() + "/session.txt", "a"};
        std::ofstream clock{child_dir() + "/clock.txt"};
    };
    new driver;
    run_installer_and_exit();
}

// Opens banners over the settled screen and notes what they cover: a long label and
// a short one, then two at once, each closed on its own.
TEST(ReplayProgramChild, Banners) {
    if (child_dir().empty()) GTEST_SKIP() << "runs only as a child";
    struct driver : CLI_object {
        static gui_text* text_of(gui_widget_controller* c) {
            const std::vector<gui_text*> texts = texts_under(c->m_root_widget);
            return texts.empty() ? nullptr : texts.front();
        }
        void note(const std::string& name, sim_banner_window_controller* b) {
            gui_floating_window_mgr& mgr = gui_floating_windows();
            gui_rect main;
            WMG_window_bounds(WMG_main_window(), main);
            gui_floating_window_controller* fw = mgr.window_of(b);
            if (!fw) {
                out << name << " closed\n";
                return;
            }
            const gui_rect r = b->m_root_widget->m_bounds;
            gui_text* t = text_of(b);
            const gui_rect tr = t->m_bounds;
            out << name << " visible " << mgr.is_window_visible(b) << " layer " << fw->m_layer << " front "
                << mgr.m_desktop->is_front_of_layer(fw) << " covers "
                << (r.left == main.left && r.right == main.right && r.bottom == main.bottom && r.top == main.top)
                << " text height " << (tr.top - tr.bottom) << " wider than window "
                << (tr.right - tr.left > main.right - main.left) << " centred "
                << (std::abs((tr.left + tr.right) - (main.left + main.right)) <= 1) << " wrapped " << int(t->m_wrap)
                << " align " << t->m_alignment << "\n";
        }
        void per_frame() override {
            if (CLI_command_registry().empty() || ++frames < settle_frames) return;
            const int f = frames - settle_frames;
            if (f == 0) {
                long_banner = new sim_banner_window_controller;
                sim_banner_show(long_banner, std::string(40, 'W') + " a label far longer than the window is wide " +
                                                 std::string(40, 'M'));
            }
            if (f == 2) {
                note("long", long_banner);
                sim_banner_hide(long_banner);
                short_banner = new sim_banner_window_controller;
                sim_banner_show(short_banner, "Short");
            }
            if (f == 4) {
                note("short", short_banner);
                second = new sim_banner_window_controller;
                sim_banner_show(second, "Second");
            }
            if (f == 6) {
                note("second over short", second);
                sim_banner_hide(short_banner);
            }
            if (f == 8) {
                note("short after its own close", short_banner);
                note("second after the other's close", second);
                sim_banner_hide(second);
            }
            if (f == 10) {
                note("second after its own close", second);
                out.flush();
                MACIBM_quit();
            }
        }
        int frames = 0;
        sim_banner_window_controller *long_banner = nullptr, *short_banner = nullptr, *second = nullptr;
        std::ofstream out{child_dir() + "/banners.txt"};
    };
    new driver;
    run_installer_and_exit();
}

// Two sessions whose labels' display times overlap: each opens its own banner and
// closes it when its own time has passed. The banners seen are noted whenever they
// change.
TEST(ReplayProgramChild, OverlappingLabels) {
    if (child_dir().empty()) GTEST_SKIP() << "runs only as a child";
    struct driver : CLI_object {
        void per_frame() override {
            if (CLI_command_registry().empty() || ++frames < settle_frames) return;
            if (!first) {
                first = new CLI_session(&pipe);
                second = new CLI_session(&pipe);
                first->dispatch("label First 0.6");
                second->dispatch("wait 0.2");
                second->dispatch("label Second 1");
                second->dispatch("wait 0.2");
                second->dispatch("quit");
            }
            std::string state;
            for (gui_floating_window_controller* w : gui_floating_windows().m_desktop->m_windows) {
                auto* banner = dynamic_cast<sim_banner_window_controller*>(w->m_content);
                if (!banner || !gui_floating_windows().is_window_visible(banner)) continue;
                for (gui_text* t : texts_under(banner->m_root_widget)) {
                    std::string text;
                    t->get_text(text);
                    state += "[" + text + "]";
                }
            }
            if (state != last) out << (state.empty() ? "none" : state) << std::endl;
            last = state;
        }
        int frames = 0;
        CLI_session *first = nullptr, *second = nullptr;
        kt::file_pipe pipe{child_dir() + "/session.txt", "a"};
        std::ofstream out{child_dir() + "/banners.txt"};
        std::string last;
    };
    new driver;
    run_installer_and_exit();
}

// The child's home is the folder's "home", so that the preferences it saves stay. It
// runs on a display of its own: on a shared one, other tests' windows appearing and
// going send pointer moves that the recording would take in.
kt::run_result run_child(const std::string& name, const kt::temp_dir& dir) {
    std::filesystem::create_directories(dir / "home");
    const kt::private_display x;
    const auto env = kt::environment_with({"XDG_DATA_HOME", "XDG_CONFIG_HOME", "LANGUAGE", "LC_ALL", "LC_MESSAGES",
                                           "DISPLAY"},
                                          {"DISPLAY=" + x.name(), "HOME=" + dir / "home", "LANG=en_US.UTF-8",
                                           std::string(child_dir_variable) + "=" + dir.path(),
                                           "LIBGL_ALWAYS_SOFTWARE=1"});
    return kt::run_program({"/proc/self/exe", "--gtest_filter=ReplayProgramChild." + name}, &env);
}

// Every file under the folder but the recording, with its contents.
std::map<std::string, std::string> files_under(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        const std::string rel = std::filesystem::relative(e.path(), root).string();
        if (rel == "rec.ixn") continue;
        std::string content = e.is_regular_file() ? kt::read_file(e.path().string()) : std::string("<folder>");
        // Each new home draws its own analytics client id: only its presence can match.
        if (rel == ".local/share/Kestrion 11 Preferences.prf") {
            const size_t at = content.find("\nuuid ");
            if (at != std::string::npos) {
                const size_t end = content.find('\n', at + 1);
                content.replace(at + 6, end == std::string::npos ? std::string::npos : end - at - 6, "<client id>");
            }
        }
        out[rel] = content;
    }
    return out;
}

TEST(ReplayProgram, ASessionRecordedThroughTheCountdownReplaysToTheSameScreenAndFiles) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "DISPLAY is not set (scripts/test.sh starts Xvfb)";
    kt::temp_dir recorded;
    const kt::run_result rec = run_child("Record", recorded);
    ASSERT_EQ(rec.exit_code, 0) << rec.out << rec.err;
    ASSERT_FALSE(kt::file_exists(recorded / "missing.txt")) << kt::read_file(recorded / "missing.txt");
    EXPECT_NE(rec.out.find("Writing recording to rec.ixn\n"), std::string::npos) << rec.out;
    const std::string start = kt::read_file(recorded / "start.txt");
    const std::string end = kt::read_file(recorded / "end.txt");
    ASSERT_NE(start, end) << "the recorded clicks changed nothing";
    const std::string file = kt::read_file(recorded / "work/rec.ixn");
    ASSERT_EQ(file.rfind("I\n1 Version\n", 0), 0u) << file;
    // The pointer where the recording started, then each click as move, press, release.
    std::vector<std::string> kinds;
    std::istringstream lines(file);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#' && line.find('(') != std::string::npos)
            kinds.push_back(line.substr(0, line.find(' ', line.find(' ') + 1)) + " kind " + line.substr(line.find(' ', line.find(' ') + 1) + 1, 1));
    const std::vector<std::string> expected_kinds = {"3 0 kind 2",  "3 2 kind 2",  "3 3 kind 0", "3 4 kind 1",
                                                     "3 10 kind 2", "3 11 kind 0", "3 12 kind 1"};
    EXPECT_EQ(kinds, expected_kinds) << file;

    kt::temp_dir replayed;
    std::filesystem::create_directories(replayed / "work");
    std::filesystem::copy_file(recorded / "work/rec.ixn", replayed / "work/rec.ixn");
    const kt::run_result play = run_child("Replay", replayed);
    ASSERT_EQ(play.exit_code, 0) << play.out << play.err;
    EXPECT_NE(play.out.find("Read in 7 interactions\nSending 7 interactions to subsystem 3\n"), std::string::npos)
        << play.out;
    EXPECT_EQ(kt::read_file(replayed / "start.txt"), start);
    // "replay" completes after the last frame, so the next lines run: the same screen.
    EXPECT_EQ(kt::read_file(replayed / "session.txt"), "Executing:     replay rec.ixn\n"
                                                         "Executing:     dump buttons\n" +
                                                             end + "Executing:     quit\n");
    EXPECT_EQ(files_under(replayed / "work"), files_under(recorded / "work"));
    // The preferences saved at the end hold the beta box the replay checked.
    const auto recorded_home = files_under(recorded / "home");
    EXPECT_EQ(files_under(replayed / "home"), recorded_home);
    const auto prefs = recorded_home.find(".local/share/Kestrion Installer.prf");
    ASSERT_NE(prefs, recorded_home.end());
    EXPECT_NE(prefs->second.find("_get_beta 1"), std::string::npos) << prefs->second;

    // The frame clock: a thirtieth per frame through the countdown; in playback it is
    // the recorder's frame times a thirtieth (as of the previous frame's update, which
    // is what the harness step reads).
    std::istringstream clock(kt::read_file(replayed / "clock.txt"));
    int playing = 0, frame = 0, previous_playing = -1, playback_frames = 0, countdown_frames = 0;
    double t = 0, previous_t = 0;
    while (clock >> playing >> frame >> t) {
        if (playing) {
            EXPECT_NEAR(t, std::max(frame - 1, 0) / 30.0, 1e-9) << "frame " << frame;
            EXPECT_EQ(frame, playback_frames);
            ++playback_frames;
        } else if (previous_playing == 0) {
            EXPECT_NEAR(t - previous_t, 1.0 / 30, 1e-9) << "countdown sample " << countdown_frames;
            ++countdown_frames;
        }
        previous_playing = playing;
        previous_t = t;
    }
    EXPECT_GE(countdown_frames, 148);
    EXPECT_EQ(playback_frames, 12);  // frames 0 to 11 noted; playing frame 12 ends the playback
}

TEST(ReplayProgram, BannersCoverTheWindowOnOneLineAndCloseOneByOne) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "DISPLAY is not set (scripts/test.sh starts Xvfb)";
    kt::temp_dir dir;
    const kt::run_result run = run_child("Banners", dir);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    std::istringstream lines(kt::read_file(dir / "banners.txt"));
    std::map<std::string, std::string> seen;
    std::string height_of_long, height_of_short;
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(" visible ") != std::string::npos ? line.find(" visible ") : line.find(" closed");
        ASSERT_NE(at, std::string::npos) << line;
        std::string rest = line.substr(at + 1);
        // The text's height is compared between banners, not to a number of pixels.
        const size_t h = rest.find("text height ");
        if (h != std::string::npos) {
            const size_t e = rest.find(' ', h + 12);
            (line.rfind("long", 0) == 0 ? height_of_long : height_of_short) = rest.substr(h + 12, e - h - 12);
            rest.erase(h, e - h + 1);
        }
        seen[line.substr(0, at)] = rest;
    }
    const std::map<std::string, std::string> expected = {
        {"long", "visible 1 layer 4 front 1 covers 1 wider than window 1 centred 1 wrapped 0 align 1"},
        {"short", "visible 1 layer 4 front 1 covers 1 wider than window 0 centred 1 wrapped 0 align 1"},
        {"second over short", "visible 1 layer 4 front 1 covers 1 wider than window 0 centred 1 wrapped 0 align 1"},
        {"short after its own close", "closed"},
        {"second after the other's close",
         "visible 1 layer 4 front 1 covers 1 wider than window 0 centred 1 wrapped 0 align 1"},
        {"second after its own close", "closed"},
    };
    EXPECT_EQ(seen, expected);
    // One line whatever the length: the long label is as tall as the short one.
    EXPECT_FALSE(height_of_long.empty());
    EXPECT_EQ(height_of_long, height_of_short);
}

TEST(ReplayProgram, OverlappingLabelsFromTwoSessionsEachCloseTheirOwnBanner) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "DISPLAY is not set (scripts/test.sh starts Xvfb)";
    kt::temp_dir dir;
    const kt::run_result run = run_child("OverlappingLabels", dir);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    // Order within one desktop layer may vary: compare the banners as sets.
    std::vector<std::set<std::string>> states;
    std::istringstream lines(kt::read_file(dir / "banners.txt"));
    for (std::string line; std::getline(lines, line);) {
        std::set<std::string> state;
        for (size_t at = line.find('['); at != std::string::npos; at = line.find('[', at + 1))
            state.insert(line.substr(at + 1, line.find(']', at) - at - 1));
        states.push_back(state);
    }
    const std::vector<std::set<std::string>> expected = {
        {"First"}, {"First", "Second"}, {"Second"}, {}};
    EXPECT_EQ(states, expected) << kt::read_file(dir / "banners.txt");
}

}  // namespace
