#include "ins_main.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

#include "core/ui/ktim.h"
#include "core/utils/cmd_line.h"
#include "core/utils/log.h"
#include "core/utils/mem_reserve.h"
#include "core/utils/product_identity.h"

std::string& ins_command_line_folder_text() {
    static std::string text;
    return text;
}

namespace {

std::string desktop_folder() {
    const char* home = std::getenv("HOME");
    std::string h = home && *home ? home : "/tmp";
    if (h.back() != '/') h += '/';
    struct stat st;
    if (stat((h + "Desktop").c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return h + "Desktop/";
    return h;
}

}  // namespace

int ins_main(int argc, char** argv) {
    std::string option_text;
    cmd_line_split_argv(argc, argv, &option_text, &ins_command_line_folder_text());
    cmd_line_parse(cmd_line_store(), option_text.c_str());
    get_product_identity();
    ktim_install_log_clock();
    if (!cmd_line_is_crash_report()) {
        log_init_buffers();
        mem_reserve_init();
        std::string path = cmd_line_has_option("--log_path") ? cmd_line_option_value("--log_path")
                                                             : desktop_folder() + "Kestrion Installer Log.txt";
        log_stream().open(path, std::ios_base::out | std::ios_base::trunc);
        log_stream().setf(std::ios_base::fixed, std::ios_base::floatfield);
        std::time_t now = std::time(nullptr);
        char when[64];
        std::strftime(when, sizeof when, "%a %b %d %H:%M:%S %Y", std::localtime(&now));
        log_stream() << "Installer log.txt for " << installer_name_and_version << " (build " << __DATE__ << " " << __TIME__
                     << ")\n";
        log_stream() << "This log file was generated on " << when << "\n";
        log_stream() << "Command line options: " << option_text << "\n";
        log_stream() << "Installation folder text: " << ins_command_line_folder_text() << "\n\n";
        log_flush();
    }
    log_printf(log_info, "SYS", "Start-up complete.");
    log_sync();
    log_stream().close();
    return 0;
}
