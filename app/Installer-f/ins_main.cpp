#include "ins_main.h"

#include <GL/gl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "app/Installer-f/ins_analytics.h"
#include "app/Installer-f/ins_disc.h"
#include "app/Installer-f/ins_layout_builder.h"
#include "app/Installer-f/ins_loading_screen.h"
#include "app/Installer-f/ins_main_menus.h"
#include "app/Installer-f/ins_modal_dialogs.h"
#include "app/Installer-f/ins_full_install_wizard.h"
#include "app/Installer-f/ins_net_update_wizard.h"
#include "app/Installer-f/ins_scenery_wizard.h"
#include "app/Installer-f/ins_ui_main.h"
#include "app/Installer-f/ins_tasks/ins_check.h"
#include "app/Installer-f/ins_tasks/ins_install.h"
#include "app/Installer-f/ins_tasks/ins_pipeline.h"
#include "app/Installer-f/utils/ins_state.h"
#include "app/Installer-f/utils/ins_utils.h"
#include "core/GUI/gui_app_frame.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_root_switch.h"
#include "core/OGL/OGL_host.h"
#include "core/OGL/OGL_setup_2d.h"
#include "core/ui_modal/key_routing.h"
#include "core/files/FILE_path_parts.h"
#include "core/files/FILE_utils.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/sockets/UTL_http.h"
#include "core/ui/MACIBM_shell.h"
#include "core/ui/pref_file.h"
#include "core/ui/MACIBM_gl.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_picture.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/MACIBM_window.h"
#include "core/ui/cmnd.h"
#include "core/ui/ktim.h"
#include "core/ui/window_mgr.h"
#include "core/utils/cmd_line.h"
#include "core/utils/log.h"
#include "core/utils/product_identity.h"

std::string& ins_command_line_folder_text() {
    static std::string text;
    return text;
}

std::string& command_line_folder() {
    static std::string folder;
    return folder;
}

std::string& sim_executable_name() {
    static std::string name;
    return name;
}

// A Linux build's executable carries no ".exe".
void form_sim_executable_name() { sim_executable_name() = get_product_identity().product_name; }

ins_startup_choice ins_parse_folder_text(std::string text, bool get_beta, const std::string& sim_exe_name) {
    ins_startup_choice c;
    c.get_beta = get_beta;
    c.sim_exe_name = sim_exe_name;
    if (text.size() > 3 && text.compare(0, 3, "SCN") == 0) {
        c.scenery = true;
        text.erase(0, 3);
    }
    if (text.size() > 3 && text.compare(0, 3, "UPG") == 0) {
        c.scenery = c.upgrade = true;
        text.erase(0, 3);
    }
    if (!text.empty()) c.get_beta = false;
    if (text.size() > 3 && text.compare(0, 3, "BTA") == 0) {
        c.get_beta = true;
        text.erase(0, 3);
    }
    if (text.empty()) return c;
    if (text.back() == '/') {
        c.install_folder = text;
    } else {
        size_t slash = text.rfind('/');
        c.sim_exe_name = slash == std::string::npos ? text : text.substr(slash + 1);
        c.install_folder = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
    }
    return c;
}

bool ins_is_partial_copy(const std::vector<std::string>& known) {
    if (known.size() != 1) return false;
    std::vector<std::string> names;
    std::vector<int> kinds;
    return FILE_get_directory(known.front() + "Resources/bitmaps/Earth Orbit Textures/", 0, names, kinds) < 50;
}

const char* ins_first_wizard_name(ins_first_wizard_kind kind) {
    switch (kind) {
        case ins_first_wizard_kind::add_remove_scenery_wizard: return "add_remove_scenery_wizard";
        case ins_first_wizard_kind::net_update_wizard: return "net_update_wizard";
        case ins_first_wizard_kind::full_install_wizard: return "full_install_wizard";
        case ins_first_wizard_kind::main_menu_brand_new_wizard: return "main_menu_brand_new_wizard";
        case ins_first_wizard_kind::main_menu_existing_install_wizard: return "main_menu_existing_install_wizard";
    }
    return "";
}

ins_first_wizard ins_choose_first_wizard(const std::string& folder, bool scenery, bool upgrade, bool disc,
                                         const std::vector<std::string>& known, bool partial) {
    using k = ins_first_wizard_kind;
    if (!folder.empty()) return scenery ? ins_first_wizard{k::add_remove_scenery_wizard, folder, upgrade}
                                        : ins_first_wizard{k::net_update_wizard, folder, false};
    if (known.empty()) return {disc ? k::full_install_wizard : k::main_menu_brand_new_wizard, "", false};
    if (partial) return {k::add_remove_scenery_wizard, known.front(), true};
    return {k::main_menu_existing_install_wizard, "", false};
}

namespace {
std::string launch_failure_reason(const std::string& path) {
    const std::string why = ins_sim_start_problem(path);
    return why.empty() ? "the program could not be started" : why;
}
}  // namespace

int ins_launch_simulator() {
    std::string folder = install_folder();
    if (!folder.empty()) FILE_make_absolute(folder);
    const std::string path = folder + sim_executable_name();
    // The launch starts the program in its own folder, where the simulator finds its files.
    const int r = FILE_launch_and_quit(path, std::vector<std::string>{}, true);
    if (r != 0)
        log_printf(log_error, "INS", "The simulator could not be started: %s: %s", log_escaped(path).c_str(),
                   launch_failure_reason(path).c_str());
    return r;
}

namespace {
void clear_main_window() {
    const MACIBM_gl_table& gl = MACIBM_gl();
    if (gl.Clear && WMG_main_window_object()) {
        OGL_reset_viewport();
        gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT);
    }
}
}  // namespace

void ins_clear_and_draw_frame() {
    clear_main_window();
    draw_frame();
}

void ins_draw_changed_frame() {
    if (!draw_frame_when_changed(clear_main_window)) MACIBM_mark_still_frame();
}

namespace {

// The TLS library reads this when it first sets up its processor-capability mask,
// so it is in place before the first transfer.
const bool openssl_caps_set = [] {
    static char setting[] = "OPENSSL_ia32cap=:~0x20000000";
    return putenv(setting) == 0;
}();

bool gl_strings(std::string& vendor, std::string& renderer, std::string& version) {
    const MACIBM_gl_table& gl = MACIBM_gl();
    if (!gl.GetString) return false;
    const GLubyte* v = gl.GetString(GL_VENDOR);
    const GLubyte* r = gl.GetString(GL_RENDERER);
    const GLubyte* ver = gl.GetString(GL_VERSION);
    if (!v || !r || !ver) return false;
    vendor = reinterpret_cast<const char*>(v);
    renderer = reinterpret_cast<const char*>(r);
    version = reinterpret_cast<const char*>(ver);
    return true;
}

ins_ui_main* main_window = nullptr;

// No stage of the engine may outlive the run loop: the static objects that the
// stages use are destroyed at exit.
void stop_engine() {
    abort_install();
    finish_check_files();
}

// A quit that nobody was asked about (SIGTERM, the harness's quit, a lost display)
// leaves the current step the way Cancel does: a running installation is stopped, a
// new one removed.
void stop_for_quit() {
    if (main_window) main_window->leave_for_quit();
    stop_engine();
}

// The services of the layers above core and the engine that they reach through hooks.
void install_application_hooks() {
    OGL_install_host_hooks();
    gui_install_root_switch();
    host_gui_install();
    ins_install_layout_hooks();
    // A fatal alert ends the run; the step it interrupts is left as a quit leaves it.
    MACIBM_alert_hooks().leave_work = stop_for_quit;
    FILE_get_launch_hooks().shutdown = [](bool save) {
        MACIBM_leave_work();
        stop_engine();
        MACIBM_shutdown(save ? 1 : 0);
    };
    FILE_get_launch_hooks().exit_code = MACIBM_run_exit_code;
    UTL_http_agent_hooks agent;
    agent.beta_wish = [] { return ins_state().get_beta != 0; };
    agent.platform_text = [] { return std::string(MACIBM_system_info().platform_text); };
    UTL_http_set_agent_hooks(agent);
    ins_set_elapsed_clock([] { return ktim().running_time.load(); });
    ins_get_hooks().gl_strings = gl_strings;
    ins_get_hooks().shell_open = [](const std::string& url) { MACIBM_shell_open(url); };
    ins_get_hooks().ask_file_modified = ins_ask_file_modified;
}

// Until the installer's main controller exists, the quit command ends the run.
class quit_standin : public cmnd_handler {
public:
    void begin(int) override { MACIBM_quit(); }
};

int frames_drawn = 0;

void installer_frame() {
    ++frames_drawn;
    ins_draw_changed_frame();
}

// The system folders as raw log lines, under the labels the log has always shown.
void log_system_folders() {
    static const struct {
        const char* label;
        int kind;
    } rows[] = {{"os_dir_this_app       =", 0}, {"os_dir_desktop        =", 2}, {"os_dir_definstall     =", 5},
                {"os_dir_temp           =", 3}, {"os_dir_prefs          =", 4}};
    for (const auto& r : rows) {
        std::string folder;
        FILE_get_system_dir(r.kind, folder);
        log_stream() << r.label << log_escaped(folder) << "\n";
    }
    log_stream() << "\n";
    log_flush();
}
}  // namespace

ins_main_hooks& ins_get_main_hooks() {
    static ins_main_hooks h;
    return h;
}

int ins_main(int argc, char** argv) {
    std::string option_text;
    cmd_line_split_argv(argc, argv, &option_text, &ins_command_line_folder_text());
    {
        // Started from a product disc, the program runs from a copy on the hard disk, so
        // that the drive is free for the other discs. Nothing is set up yet that the
        // copy's start would have to shut down.
        std::string own_path;
        FILE_get_system_dir(1, own_path);
        ins_directory& dir = ins_get_directory();
        dir.disc_root = find_drive_with_file("dvd_version.txt");
        if (!dir.disc_root.empty()) ins_relaunch_from_disc(own_path, dir.disc_root);
    }
    ktim_install_log_clock();
    MACIBM_hooks().draw_frame = installer_frame;
    MACIBM_hooks().draw_loading_screen = ins_draw_loading_screen;
    pref_get_installer_hooks().get_beta = &ins_state().get_beta;
    install_application_hooks();
    static quit_standin quit_owner;
    get_cmnd_table().set_handler(cmnd_quit, &quit_owner);

    MACIBM_init(1, option_text.c_str());

    log_system_folders();
    FILE_get_system_dir(3, installer_temp_folder());
    ins_get_directory().clear();
    installer_state& state = ins_state();
    state.target_os = ins_target_os_from_options();
    state.download_kb = state.disk_kb = 0;
    form_sim_executable_name();
    // The user's data folder holds the installer's preferences; a fresh account
    // may not have it yet.
    std::string data_folder;
    FILE_get_system_dir(4, data_folder);
    for (size_t i = 1; i < data_folder.size(); ++i)
        if (data_folder[i] == '/') FILE_make_dir(data_folder.substr(0, i + 1));
    pref_load_save(pref_kind_installer, pref_read);

    const std::string& text = ins_command_line_folder_text();
    const ins_startup_choice choice = ins_parse_folder_text(text, state.get_beta != 0, sim_executable_name());
    state.get_beta = choice.get_beta ? 1 : 0;
    // One spelling, as the known installations list it.
    command_line_folder() = FILE_tidy_path(choice.install_folder);
    sim_executable_name() = choice.sim_exe_name;
    // The folder text comes from the command line: a line break in it must not make a line of the log.
    log_printf(log_info, "SYS", "Installation folder text: %s", log_escaped(text).c_str());
    log_printf(log_info, "SYS", "Installation folder: '%s' (scenery %d, upgrade %d, beta %d)",
               log_escaped(command_line_folder()).c_str(), choice.scenery, choice.upgrade, choice.get_beta);
    log_printf(log_info, "SYS", "Simulator executable: %s", log_escaped(sim_executable_name()).c_str());

    UTL_read_known_installs(known_install_list());
    const bool partial = ins_is_partial_copy(known_install_list());
    bool disc = false;
    if (command_line_folder().empty()) {
        ins_directory& dir = ins_get_directory();
        find_product_dvd();
        disc = !dir.disc_root.empty() && dir.version != 0;
    }
    const ins_first_wizard first = ins_choose_first_wizard(command_line_folder(), choice.scenery, choice.upgrade, disc,
                                                           known_install_list(), partial);
    log_printf(log_info, "WIZ", "First wizard: %s ('%s', upgrade %d; %zu known installations, partial %d, disc %d)",
               ins_first_wizard_name(first.kind), log_escaped(first.folder).c_str(), first.upgrade,
               known_install_list().size(), partial, disc);
    UTL_read_known_installs(known_install_list());

    // The first wizard lives until the process ends.
    static std::unique_ptr<wizard_collection> first_wizard;
    if (first.kind == ins_first_wizard_kind::net_update_wizard)
        first_wizard = std::make_unique<net_update_wizard>(first.folder, nullptr, false, false);
    else if (first.kind == ins_first_wizard_kind::add_remove_scenery_wizard)
        first_wizard = std::make_unique<add_remove_scenery_wizard>(first.folder, first.upgrade, nullptr);
    else if (first.kind == ins_first_wizard_kind::full_install_wizard)
        first_wizard = std::make_unique<full_install_wizard>(nullptr, false);
    else if (first.kind == ins_first_wizard_kind::main_menu_brand_new_wizard)
        first_wizard = std::make_unique<main_menu_brand_new_wizard>();
    else
        first_wizard = std::make_unique<main_menu_existing_install_wizard>();

    // The client id is made (and "uuid" written) even when usage data may not be sent.
    ins_analytics_create();
    if (state.send_analytics) ins_analytics_start_session();
    if (first_wizard && !first_wizard->steps.empty()) {
        ins_ui_main_hooks& ui = ins_get_ui_main_hooks();
        ui.sim_executable_name = [] { return sim_executable_name(); };
        ui.launch = [](const std::string&) { return ins_launch_simulator(); };
        main_window = ins_open_main_window(wizard_resolve_at_startup(first_wizard->steps.front()));
    }
    check_graphics_driver();
    // The scripts start once the first frame has drawn the first page.
    if (cmd_line_has_option("--ui_script") && ins_get_main_hooks().queue_ui_scripts)
        gui_post_deferred(
            [value = cmd_line_option_value("--ui_script")] { ins_get_main_hooks().queue_ui_scripts(value); });

    MACIBM_run_loop(MACIBM_pre_frame, MACIBM_frame);
    log_printf(log_info, "SYS", "Run loop ended after %d frames; shutting down.", frames_drawn);
    // A run whose display went away did not end as the user asked; a display that
    // goes once a quit was asked (a logout ends the X server after SIGTERM) is no
    // failure of the run.
    const int status = MACIBM_display_lost_before_quit() ? 1 : 0;
    MACIBM_leave_work();
    stop_engine();
    MACIBM_shutdown(1);
    return status;
}
