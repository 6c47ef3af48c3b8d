#include "ins_main.h"

#include <GL/gl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "app/Installer-f/ins_layout_builder.h"
#include "app/Installer-f/ins_modal_dialogs.h"
#include "app/Installer-f/ins_tasks/ins_pipeline.h"
#include "app/Installer-f/utils/ins_state.h"
#include "core/GUI/gui_app_frame.h"
#include "core/GUI/gui_root_switch.h"
#include "core/OGL/OGL_host.h"
#include "core/OGL/OGL_setup_2d.h"
#include "core/ui_modal/key_routing.h"
#include "core/files/FILE_utils.h"
#include "core/sockets/UTL_http.h"
#include "core/ui/MACIBM_shell.h"
#include "core/ui/pref_file.h"
#include "core/ui/MACIBM_gl.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_screen.h"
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

namespace {

// The TLS library reads this when it first sets up its processor-capability mask,
// so it is in place before the first transfer.
const bool openssl_caps_set = [] {
    static char setting[] = "OPENSSL_ia32cap=:~0x20000000";
    return putenv(setting) == 0;
}();

int get_beta = 0;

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

// The services of the layers above core and the engine that they reach through hooks.
void install_application_hooks() {
    OGL_install_host_hooks();
    gui_install_root_switch();
    host_gui_install();
    ins_install_layout_hooks();
    FILE_get_launch_hooks().shutdown = [](bool save) { MACIBM_shutdown(save ? 1 : 0); };
    UTL_http_agent_hooks agent;
    agent.beta_wish = [] { return get_beta != 0; };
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

// The installer's frame: the window cleared, then the toolkit's frame, which keeps
// about 30 frames a second.
void installer_frame() {
    ++frames_drawn;
    const MACIBM_gl_table& gl = MACIBM_gl();
    if (gl.Clear && WMG_main_window_object()) {
        OGL_reset_viewport();
        gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT);
    }
    draw_frame();
}

}  // namespace

int ins_main(int argc, char** argv) {
    std::string option_text;
    cmd_line_split_argv(argc, argv, &option_text, &ins_command_line_folder_text());
    ktim_install_log_clock();
    MACIBM_hooks().draw_frame = installer_frame;
    pref_get_installer_hooks().get_beta = &get_beta;
    install_application_hooks();
    static quit_standin quit_owner;
    get_cmnd_table().set_handler(cmnd_quit, &quit_owner);

    MACIBM_init(1, option_text.c_str());

    for (int kind = 0; kind <= 5; ++kind) {
        std::string folder;
        FILE_get_system_dir(kind, folder);
        log_printf(log_info, "INS", "System folder %d: %s", kind, folder.c_str());
    }
    // The user's data folder holds the installer's preferences; a fresh account
    // may not have it yet.
    std::string data_folder;
    FILE_get_system_dir(4, data_folder);
    for (size_t i = 1; i < data_folder.size(); ++i)
        if (data_folder[i] == '/') FILE_make_dir(data_folder.substr(0, i + 1));
    FILE_get_system_dir(3, installer_temp_folder());
    ins_state().target_os = ins_target_os_from_options();
    pref_load_save(pref_kind_installer, pref_read);
    const std::string exe_name = get_product_identity().product_name;
    ins_startup_choice choice = ins_parse_folder_text(ins_command_line_folder_text(), get_beta != 0, exe_name);
    get_beta = choice.get_beta ? 1 : 0;
    log_printf(log_info, "SYS", "Installation folder text: %s", ins_command_line_folder_text().c_str());
    log_printf(log_info, "SYS", "Installation folder: '%s' (scenery %d, upgrade %d, beta %d)",
               choice.install_folder.c_str(), choice.scenery, choice.upgrade, choice.get_beta);

    MACIBM_run_loop(MACIBM_pre_frame, MACIBM_frame);
    log_printf(log_info, "SYS", "Run loop ended after %d frames; shutting down.", frames_drawn);
    MACIBM_shutdown(1);
    return 0;
}
