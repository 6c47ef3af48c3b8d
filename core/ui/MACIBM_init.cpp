/*
 * Carries the host program from start to exit. MACIBM_init sets hooks, parses the command line,
 * opens the log and writes its header, then starts the window system, worker pool, network and
 * HTTP. MACIBM_run_loop then calls a pre-frame function and a frame function until a quit or a
 * signal. MACIBM_shutdown takes down windows and video, then the services. Optional steps go
 * through the MACIBM_host_hooks table, and most calls skip a hook that is null. A lost display is
 * handled by a different ending before the run loop, during it and during shutdown.
 */
#include "core/ui/MACIBM_init.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <curl/curl.h>

#include "core/files/FILE_utils.h"
#include "core/files/xmap.h"
#include "core/sockets/UTL_http.h"
#include "core/thread/UTL_thread.h"
#include "core/thread/UTL_thread_pool.h"
#include "core/thread/now_usec.h"
#include "core/types/hl_math.h"
#include "core/ui/MACIBM_picture.h"
#include "core/ui/MACIBM_threads.h"
#include "core/ui/UTL_trace.h"
#include "core/ui/pref_file.h"
#include "core/ui/qtim.h"
#include "core/ui/MACIBM_gl.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/MACIBM_shell.h"
#include "core/ui/MACIBM_socket.h"
#include "core/ui/MACIBM_window.h"
#include "core/ui/MACIBM_x11.h"
#include "core/ui/cmnd.h"
#include "core/ui/ktim.h"
#include "core/ui/input_state.h"
#include "core/ui/reno.h"
#include "core/ui/window_layout.h"
#include "core/ui/window_mgr.h"
#include "core/utils/TRN_translate.h"
#include "core/utils/UTL_messages.h"
#include "core/utils/UTL_redact.h"
#include "core/utils/UTL_strings.h"
#include "core/utils/alert.h"
#include "core/utils/cmd_line.h"
#include "core/utils/log.h"
#include "core/utils/mem_reserve.h"
#include "core/utils/printf_string.h"
#include "core/utils/product_identity.h"
#include "core/utils/tunables.h"

// Set to 1 by the media callbacks below; nothing in this file clears it.
int MACIBM_media_arrived_flag = 0;
int MACIBM_media_removed_flag = 0;

namespace {

// Set by MACIBM_quit; the run loop stops once it is non-zero.
int quit_flag = 0;
// Read by MACIBM_run_exit_code, which then returns 1.
bool fatal_end = false;  // a fatal alert ended the run
// While set, frames skip drawing, the command-line tick and the recorder's frame advance.
bool modal_frame = false;
// Counts the loading-status calls that have no fraction; see MACIBM_loading_fraction.
float loading_counter = 0;
// volatile sig_atomic_t, so that on_signal may store into it; the handler does nothing else.
volatile sig_atomic_t signal_flag = 0;

void on_signal(int) { signal_flag = 1; }

std::string desktop_folder() {
    std::string d;
    FILE_get_system_dir(2, d);
    return d;
}

// Returns early if GetString was never loaded, and prints a null string as "(none)".
void log_gl_strings() {
    const MACIBM_gl_table& gl = MACIBM_gl();
    if (!gl.GetString) return;
    auto str = [&](GLenum e) {
        const char* s = reinterpret_cast<const char*>(gl.GetString(e));
        return s ? s : "(none)";
    };
    log_printf(log_info, "OGL", "GL_VERSION   : %s", str(GL_VERSION));
    log_printf(log_info, "OGL", "GL_VENDOR    : %s", str(GL_VENDOR));
    log_printf(log_info, "OGL", "GL_RENDERER  : %s", str(GL_RENDERER));
    MACIBM_window* w = MACIBM_windows().empty() ? nullptr : MACIBM_windows().front();
    if (w) log_printf(log_info, "OGL", "sRGB-capable default framebuffer: %s", w->srgb_capable ? "yes" : "no");
}

// The default run-loop hook. It does nothing before UTL_runloop_create, and the task count is
// dropped.
void runloop_run(int max_tasks, int budget_usec) {
    if (UTL_runloop_exists()) UTL_runloop_run(max_tasks, budget_usec);
}

void checkpoint_hook(const char* name) { perf_checkpoint(perf_checkpoints(), name, 0); }
void checkpoint_dump_hook() { perf_checkpoint_dump(perf_checkpoints()); }

void http_init() {
    // libcurl's global setup comes before the program's HTTP layer starts.
    curl_global_init(CURL_GLOBAL_ALL);
    UTL_http_init();
}

void checkpoint(const char* name) {
    if (MACIBM_hooks().perf_checkpoint) MACIBM_hooks().perf_checkpoint(name);
}

// The command-line interface is off unless the hook exists and returns true.
bool cli_allowed() { return MACIBM_hooks().cli_allowed && MACIBM_hooks().cli_allowed(); }

// The display went while the program started (the window and its GL context being
// made, the first page drawn): an Xlib call on a dead connection never returns, or
// goes on into the GL driver with nothing behind it. Nothing runs yet that needs
// leaving, so the process ends here; the loss is already logged.
[[noreturn]] void end_before_run_loop() {
    // Unlike the shutdown path, this writes no preferences and stops no services. It syncs and
    // closes the log, flushes stdout, removes the private temp folder and leaves with _exit, which
    // skips static destructors and atexit handlers.
    MACIBM_x11_set_ending(nullptr);
    log_sync();
    log_stream().close();
    std::fflush(stdout);
    FILE_remove_private_temp_folder();
    _exit(MACIBM_run_exit_code());
}

}  // namespace

// Returns 1 after a fatal alert, a non-zero command-line exit code or a display lost before
// quitting, and 0 otherwise.
int MACIBM_run_exit_code() {
    const MACIBM_host_hooks& h = MACIBM_hooks();
    if (fatal_end || (h.cli_exit_code && h.cli_exit_code() != 0)) return 1;
    return MACIBM_display_lost_before_quit() ? 1 : 0;
}

// A function-local static, built on the first call and shared by the whole process.
MACIBM_system_info_record& MACIBM_system_info() {
    static MACIBM_system_info_record r;
    return r;
}

// The lambda fills the defaults once, on the first call; callers may replace any entry through the
// returned reference. Hooks not set here, such as drawing, 2D setup, the recorder and the
// command-line interface, are skipped until someone installs them.
MACIBM_host_hooks& MACIBM_hooks() {
    static MACIBM_host_hooks h = [] {
        MACIBM_host_hooks d;
        d.main_thread_init = MACIBM_main_thread_init;
        d.start_worker_pool = MACIBM_start_worker_pool;
        d.stop_worker_pool = MACIBM_stop_worker_pool;
        d.runloop_run = runloop_run;
        d.thread_set_name = UTL_thread_set_name;
        d.startup_language = TRN_get_startup_language;
        d.reload_language = TRN_reload_language;
        d.http_init = http_init;
        d.save_installer_prefs = [] { pref_load_save(pref_kind_installer, pref_write); };
        d.perf_checkpoint = checkpoint_hook;
        d.perf_checkpoint_dump = checkpoint_dump_hook;
        d.drain_worker_alerts = MACIBM_drain_worker_alerts;
        d.init_extensions = log_gl_strings;
        d.capture_frame = [] { qtim().capture_frame(); };
        d.refresh_screen_mode = [](void*) { MACIBM_refresh_screen_mode(); };
        d.max_anisotropy = reno_driver_max_anisotropy;
        return d;
    }();
    return h;
}

namespace {
// Formats into a 1024-byte buffer, and vsnprintf cuts longer lines. Each line is flushed at once.
void device_log_line(void*, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char line[1024];
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    log_stream() << line;
    log_stream().flush();
}
}  // namespace

void MACIBM_media_arrived(void*, const char* mount_point) {
    MACIBM_media_arrived_flag = 1;
    // A disc's label can name its mount point.
    log_printf(log_info, "SYS", "Media arrived: %s", log_escaped(mount_point).c_str());
}

void MACIBM_media_removed(void*) { MACIBM_media_removed_flag = 1; }

bool MACIBM_modal_frame_flag() { return modal_frame; }
void MACIBM_set_modal_frame_flag(bool on) { modal_frame = on; }

void MACIBM_quit() { quit_flag = 1; }
bool MACIBM_is_quitting() { return quit_flag != 0; }

// Clears both quit sources, so a test can run the loop again.
void MACIBM_reset_quit_for_tests() {
    quit_flag = 0;
    signal_flag = 0;
}

// SIGINT and SIGTERM only set signal_flag; the run loop turns that into a quit.
void MACIBM_install_signal_handlers() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool MACIBM_signal_received() { return signal_flag != 0; }
// True once either MACIBM_quit has been called or a signal has been caught.
bool MACIBM_quit_asked() { return MACIBM_is_quitting() || MACIBM_signal_received(); }

// Builds the CPU text of system info: the name cut before '@' with the trademark marks removed, a
// speed band 400 MHz wide, and the core count. Example: 'Model(R) X9(TM) @ 3.40GHz' at 3400 MHz
// gives 'Model X9', b=8 and speed '3.2-3.6'.
void MACIBM_cpu_description(const std::string& name_in, int mhz) {
    std::string name = name_in;
    size_t at = name.find('@');
    // at-1 also drops the character before '@', the space in 'X9 @'. An '@' at the start leaves an
    // empty name.
    if (at != std::string::npos) name = name.substr(0, at == 0 ? 0 : at - 1);
    UTL_replace_all(name, "(R)", "");
    UTL_replace_all(name, "(TM)", "");
    int b = mhz / 400;
    std::string speed = printf_string("%0.1f-%0.1f", b * 400 / 1000.0, (b * 400 + 400) / 1000.0);
    // hardware_concurrency may return 0, so at least 1 is shown.
    int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // snprintf cuts the text to the size of cpu_text.
    std::snprintf(MACIBM_system_info().cpu_text, sizeof MACIBM_system_info().cpu_text, "%s - Speed: %s GHz - Cores: %d",
                  name.c_str(), speed.c_str(), cores);
}

void MACIBM_memory_class(int mb) {
    // The first row whose MB bound is at least mb sets the class. Above 131072 MB the class stays
    // as it was. Example: 5000 MB matches row 6144 and gives class 6.
    static const int rows[][2] = {{1024, 1},  {2048, 2},   {3072, 3},   {4096, 4},    {6144, 6},
                                  {8192, 8},  {16384, 16}, {32768, 32}, {65536, 64}, {131072, 128}};
    for (const auto& r : rows)
        if (mb <= r[0]) {
            MACIBM_system_info().memory_class = r[1];
            return;
        }
}

void MACIBM_app_folder(std::string& out, int kind) {
    char buf[4096];
    // readlink adds no terminator, so the length n builds the string. A failure gives an empty
    // path.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    out = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    MACIBM_system_info().case_sensitive = false;
    // Keeps only the folder, with its trailing slash; a path with no slash becomes empty.
    if (kind == 2) {
        size_t slash = out.rfind('/');
        out = slash == std::string::npos ? std::string() : out.substr(0, slash + 1);
    }
}

// Writes the log header and fills system-info fields along the way: the platform text, the memory
// class and the CPU text.
void MACIBM_write_log_header(std::ostream& out) {
    MACIBM_system_info_record& si = MACIBM_system_info();
    out << "Installer log.txt for " << installer_name_and_version << " compiled on " << __DATE__ << " " << __TIME__
        << "\n";
    std::time_t now = std::time(nullptr);
    // asctime's text ends in a newline, so the extra "\n" leaves a blank line.
    out << "Installer " << "started on " << std::asctime(std::localtime(&now)) << "\n";
    out << "This log file is generated automatically by Orvellan applications and contains diagnostics about your "
           "graphics hardware, installation, and any error conditions.\n";
    out << "If you need to contact tech support or file a bug, please send us this file. NOTE: this file is rewritten "
           "every time you start ANY of your Tarnwick applications.\n\n";
    utsname u{};
    uname(&u);
    out << "Linux " << u.release << " (build " << u.version << "/" << u.sysname << ")\n";
    si.is_64_bit = true;
    int major = 0, minor = 0;
    // Example: release '6.5.0-generic' gives major 6 and minor 5, so the platform text is
    // 'LIN6.5_64_64bit'. Parts that fail to parse stay 0.
    std::sscanf(u.release, "%d.%d", &major, &minor);
    out << "This is a 64-bit version of Linux.\n";
    std::snprintf(si.platform_text, sizeof si.platform_text, "LIN%d.%d_%d_%dbit", major, minor, 64, 64);
    out << "CPU type: " << u.machine << "\n";
    struct sysinfo s {};
    if (sysinfo(&s) == 0) {
        // totalram counts units of mem_unit bytes, so the product is in bytes.
        unsigned long long total = static_cast<unsigned long long>(s.totalram) * s.mem_unit;
        rlimit rl{};
        unsigned long long virt = 1ull << 47;  // the user address space of x86-64
        // RLIMIT_AS replaces the default when a finite limit is set.
        if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) virt = rl.rlim_cur;
        out << "Physical Memory (total for computer): " << total << "\n";
        out << "Maximum Virtual Memory (for Kestrion only): " << virt << "\n";
        // Shifting by 20 turns bytes into MB for the memory class.
        MACIBM_memory_class(static_cast<int>(total >> 20));
    } else {
        out << "Unable to get memory info.\n";
    }
    // One line per processor from /proc/cpuinfo: its name and speed.
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, name;
    // -1 means no processor line seen yet, so flush_cpu prints nothing until the first 'processor'
    // key.
    int index = -1;
    double mhz = -1;
    auto flush_cpu = [&] {
        if (index < 0) return;
        out << "CPU " << index << ": ";
        if (!name.empty()) {
            out << name << " ";
            // cpu_text is rewritten for each processor, and the last write wins. The call with 0
            // MHz gives a name text even when no speed line follows.
            MACIBM_cpu_description(name, 0);
        }
        if (mhz >= 0) {
            out << " Speed (mhz): " << static_cast<int>(mhz);
            MACIBM_cpu_description(name, static_cast<int>(mhz));
        }
        out << "\n";
    };
    while (std::getline(cpuinfo, line)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // The key is the text before ':' with trailing blanks and tabs trimmed. The value starts
        // two characters after the colon, skipping ': '. Example: 'model name\t: X9' gives 'model
        // name' and 'X9'.
        std::string key = line.substr(0, line.find_last_not_of(" \t", colon - 1) + 1);
        std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : std::string();
        if (key == "processor") {
            flush_cpu();
            index = std::atoi(value.c_str());
            name.clear();
            mhz = -1;
        } else if (key == "model name") {
            name = value;
        } else if (key == "cpu MHz") {
            mhz = std::atof(value.c_str());
        }
    }
    // The last processor has no following 'processor' line to print it, so it is printed here.
    flush_cpu();
    out << "\nTarnwick folder:'" << get_product_identity().application_folder
        << "', case sensitive=" << (si.case_sensitive ? "1" : "0") << "\n\n";
    out.flush();
    const auto& opts = cmd_line_store().options;
    if (!opts.empty()) {
        out << std::string(67, '-') << "\n";
        out << "Application was launched with the following command line options...\n";
        // Keys and values are escaped, and each value passes through UTL_redact_value with its key
        // before it is logged.
        for (const auto& [k, v] : opts) {
            out << "\t'" << log_escaped(k);
            if (!v.empty()) out << "'='" << log_escaped(UTL_redact_value(k, v));
            out << "'\n";
        }
        out << std::string(67, '-') << "\n\n";
    }
}

// atoi turns each comma token into an int, and a non-number gives 0. The text is valid only when
// the count is a multiple of 4. Example: '0,0,1920,1080' is one monitor.
bool MACIBM_parse_monitor_bounds(const std::string& text, std::vector<int>& items) {
    items.clear();
    for (const std::string& t : UTL_tokenize(text, ",")) items.push_back(std::atoi(t.c_str()));
    return items.size() % 4 == 0;
}

// Start 0 only restores mouse trails. Any other value applies monitor overrides, starts video and
// exits with 1 if there is none, wires device callbacks and the message box, and builds windows
// from the layout.
void MACIBM_window_system(int start) {
    if (start == 0) {
        MACIBM_restore_mouse_trails();
        return;
    }
    if (cmd_line_has_option("--monitor_bounds")) {
        std::vector<int> items;
        if (!MACIBM_parse_monitor_bounds(cmd_line_option_value("--monitor_bounds"), items)) {
            std::fputs("Error: --monitor_bounds needs to define 4 arguments per monitor.\n", stderr);
            // A plain exit, because alerts_ready is set only later in MACIBM_init.
            std::exit(1);
        }
        MACIBM_set_monitor_overrides(static_cast<int>(items.size() / 4), items.data());
    }
    std::string reason;
    if (!MACIBM_video_start(&reason)) {
        std::fprintf(stderr, "kestrion-installer: no display: %s\n", reason.c_str());
        log_printf(log_error, "SYS", "No display: %s", reason.c_str());
        log_sync();
        log_stream().close();
        std::exit(1);
    }
    // Static, because only a pointer to it is handed over and it must outlive this call.
    static MACIBM_device_callbacks devices;
    devices.user_data = &devices;
    devices.media_arrived = MACIBM_media_arrived;
    devices.media_removed = MACIBM_media_removed;
    devices.log_line = device_log_line;
    MACIBM_set_device_callbacks(&devices);
    MACIBM_alert_hooks().message_box = [](const std::string&, const std::string& text) { MACIBM_message_box(text); };
    MACIBM_request_multisample(0);
    WMG_create_windows_from_layout();
}

void MACIBM_init(int, const char* command_line) {
    // Signal handlers and thread hooks are installed before any thread or window exists.
    MACIBM_install_signal_handlers();
    MACIBM_install_thread_hooks();
    pref_get_installer_hooks().get_proxy = UTL_http_get_proxy;
    pref_get_installer_hooks().set_proxy = UTL_http_set_proxy;
    // The chosen language lives in system info, and the translation layer reads and writes it
    // there.
    TRN_get_hooks().get_chosen_language = [] { return MACIBM_system_info().language; };
    TRN_get_hooks().set_chosen_language = [](int i) { MACIBM_system_info().language = i; };
    alert_hooks& ah = MACIBM_alert_hooks();
    ah.quit = MACIBM_quit;
    ah.alerts_ready = [] { return MACIBM_system_info().alerts_ready; };
    // A fatal alert marks the run so that the exit code becomes 1, then shuts down without saving.
    ah.orderly_shutdown = [] {
        fatal_end = true;
        MACIBM_shutdown(0);
    };
    // Parsed before the log opens, because --log_path and crash-report mode decide where the log
    // goes and whether it is opened.
    cmd_line_parse(cmd_line_store(), command_line);
    get_product_identity().application_folder.clear();
    // In crash-report mode the log buffers and memory reserve are not set up and the file is
    // neither opened nor truncated, yet the header is still written to the log stream.
    const bool crash = cmd_line_is_crash_report();
    if (!crash) {
        log_init_buffers();
        mem_reserve_init();
    }
    // Mapped input files start their windows on page boundaries.
    xmap_set_granularity(static_cast<uint32_t>(sysconf(_SC_PAGESIZE)));
    std::string log_path = desktop_folder() + "Kestrion Installer Log.txt";
    if (cmd_line_has_option("--log_path")) {
        log_path = cmd_line_option_value("--log_path");
        std::printf("Log path changed to: %s\n", log_path.c_str());
        std::fflush(stdout);
    }
    if (!crash) {
        log_stream().open(log_path, std::ios_base::out | std::ios_base::trunc);
        log_stream().setf(std::ios_base::fixed, std::ios_base::floatfield);
    }
    MACIBM_write_log_header(log_stream());
    log_flush();
    MACIBM_host_hooks& h = MACIBM_hooks();
    if (h.main_thread_init) h.main_thread_init();
    reno().texture_resolution = 5;
    MACIBM_system_info().language = h.startup_language ? h.startup_language() : 0;
    // Until the run loop runs, a display lost ends the program from inside Xlib.
    MACIBM_x11_set_ending(end_before_run_loop, true);
    MACIBM_window_system(1);
    if (h.setup_2d) h.setup_2d();
    if (h.init_buffers) h.init_buffers();
    // Falls back to 1.0 when the anisotropy hook is null.
    reno().set_defaults(h.max_anisotropy ? h.max_anisotropy() : 1.0f);
    if (h.tman_init) h.tman_init();
    if (crash && h.clear_threaded) h.clear_threaded();
    // On Linux the main thread's name is the process's name (ps, /proc/PID/comm):
    // the program keeps its own.
    if (h.thread_set_name && gettid() != getpid()) h.thread_set_name("Main Thread");
    if (h.start_worker_pool) h.start_worker_pool();
    // Seeds rand() from the microsecond clock, then discards seed % 1000 draws. Example: seed
    // 1234567 discards 567 draws.
    const uint32_t seed = static_cast<uint32_t>(now_usec());
    std::srand(seed);
    for (uint32_t i = 0, n = seed % 1000; i < n; ++i) std::rand();
    if (h.init_color_table) h.init_color_table();
    MACIBM_set_screen_mode(-1);
    // setup_2d runs a second time, now after the screen mode is set.
    if (h.setup_2d) h.setup_2d();
    if (h.create_alert_windows) h.create_alert_windows();
    // From here the alert hooks report that alerts are ready.
    MACIBM_system_info().alerts_ready = true;
    // A negative value means no language was chosen at start-up; 0 is used meanwhile.
    if (MACIBM_system_info().language < 0) {
        MACIBM_system_info().language = 0;
        // The chooser is the language window; without it English stays.
        if (h.create_alert_windows) MACIBM_alert("-", "-", "-", "-", alert_choose_language, __FILE__, __LINE__);
        else log_printf(log_info, "TRN", "No language chosen; English until the language window exists.");
    }
    // A network failure raises an alert, and start-up goes on.
    if (!MACIBM_network_init())
        MACIBM_alert("Kestrion could not initialize network services, probably because you are not connected to any "
                     "network.",
                     "You can still fly, but you will not be able to use multiplayer or other network features.", "",
                     "", alert_graphics, __FILE__, __LINE__);
    if (h.http_init) h.http_init();
    if (cli_allowed() && h.cli_init) h.cli_init();
    if (h.reload_language) h.reload_language();
    MACIBM_loading_status(TRN_translate("Will initialize plugins."), nullptr);
    // The tunable and command registries are closed before key bindings are read and written.
    tunable_var_close_registry();
    static_cmnd_close_registry();
    key_bindings_io();
    MACIBM_loading_status(TRN_translate("Starting application."), nullptr);
}

// An explicit fraction is clamped to 0.02..1. Without one, a counter advances over 18 steps,
// capped at 0.9: counter 0 gives 0.02, 9 gives 0.5, and 17 or more gives 0.9.
float MACIBM_loading_fraction(const float* fraction) {
    if (fraction) return std::clamp(*fraction, 0.02f, 1.0f);
    float f = std::clamp(loading_counter / 18.0f, 0.02f, 0.9f);
    loading_counter += 1;
    return f;
}

void MACIBM_reset_loading_counter() { loading_counter = 0; }

void MACIBM_loading_status(const std::string& text, const float* fraction) {
    // Before a screen mode is set nothing is drawn or logged, and the counter does not advance.
    if (!MACIBM_screen_mode_was_set()) return;
    MACIBM_draw_loading_screen(text, MACIBM_loading_fraction(fraction));
}

void MACIBM_draw_loading_screen(const std::string& text, float fraction) {
    log_printf(log_info, "SYS", "Loading: %s (%.3f)", text.c_str(), fraction);
    if (MACIBM_hooks().draw_loading_screen) MACIBM_hooks().draw_loading_screen(text, fraction);
}

// A zero dimension is ignored. The scale is 2 for at least 1600×1200, 1.5 for at least 1200×900,
// and 1 otherwise, and it is only ever lowered. Example: 1400×1000 with scale 2 drops to 1.5 and
// relays out the windows.
void MACIBM_reshape(int w, int h) {
    if (w == 0 || h == 0) return;
    MACIBM_invalidate_picture();
    MACIBM_screen().window_width = w;
    MACIBM_screen().window_height = h;
    float s = (w >= 1600 && h >= 1200) ? 2.0f : (w >= 1200 && h >= 900) ? 1.5f : 1.0f;
    if (MACIBM_screen().ui_scale > s) {
        MACIBM_screen().ui_scale = s;
        WMG_relayout();
    }
    if (MACIBM_hooks().setup_2d) MACIBM_hooks().setup_2d();
    MACIBM_set_screen_mode(MACIBM_screen().screen_mode);
}

// Maps client pixels into the window's UI bounds, linear in x and flipped in y, and writes the
// clamped result back into x and y. It stores the raw and scaled pointer positions, minus the
// panel offset for the main window. A zero size maps to the centre of the bounds. Example: bounds
// 0..800, width 400 and x 100 give ux 200.
float MACIBM_mouse_to_ui(MACIBM_window* pw, kestrion_window* w, int* x, int* y) {
    const gui_rect& b = w->m_ui_bounds;
    const int width = w->m_client_width, height = w->m_client_height;
    float ux = width == 0 ? (b.left + b.right) / 2.0f : b.left + float(b.right - b.left) / width * *x;
    // Client rows count down from the top; the interface's y grows upward.
    float uy = height == 0 ? (b.bottom + b.top) / 2.0f : b.top - float(b.top - b.bottom) / height * *y;
    input_state& in = get_input_state();
    in.pointer_px_x = static_cast<float>(*x);
    in.pointer_px_y = static_cast<float>(*y);
    // A replayed or scripted position may lie far outside the window.
    *x = saturate_to_int(ux);
    *y = saturate_to_int(uy);
    const float scale = MACIBM_screen().ui_scale;
    in.pointer_ui_x = ux * scale;
    in.pointer_ui_y = uy * scale;
    if (WMG_main_window_object() && pw == WMG_main_window()->m_platform) {
        in.pointer_ui_x -= MACIBM_screen().panel_offset_x;
        in.pointer_ui_y -= MACIBM_screen().panel_offset_y;
    }
    return ux;
}

// Clears the per-frame edge flags before dispatch, so they show only this frame's events. It
// returns 1, so the run loop passes 16 to MACIBM_wait_message when no message is queued.
int MACIBM_pre_frame() {
    input_state& in = get_input_state();
    in.mouse_went_down[0] = in.mouse_went_down[1] = false;
    in.mouse_went_up[0] = in.mouse_went_up[1] = false;
    in.key_pressed = in.enter_pressed = in.escape_pressed = false;
    // Mode -1, set during init, becomes mode 0 on the first frame.
    if (MACIBM_screen().screen_mode == -1) MACIBM_set_screen_mode(0);
    if (!modal_frame && MACIBM_hooks().recorder_advance_frame) MACIBM_hooks().recorder_advance_frame();
    return 1;
}

// Checkpoints epr1 to epr4 time the stretches between frame start, input and timing, drawing, and
// the post-draw work.
void MACIBM_frame() {
    MACIBM_host_hooks& h = MACIBM_hooks();
    MACIBM_begin_frame_picture();
    checkpoint("epr1");
    if (cli_allowed() && !modal_frame && h.cli_per_frame) h.cli_per_frame();
    get_input_state().frame_cursor = 0;
    ktim().update();
    cmnd_continue_held();
    checkpoint("epr2");
    const int mode = MACIBM_screen().screen_mode;
    // Screen modes 991 to 1007 skip drawing, and so do modal frames.
    if ((mode < 991 || mode > 1007) && !modal_frame && h.draw_frame) h.draw_frame();
    checkpoint("epr3");
    if (h.capture_frame) h.capture_frame();
    // Mode 994 skips run-loop tasks. Otherwise the tunables bound the count and the time per
    // frame.
    if (mode != 994 && h.runloop_run)
        h.runloop_run(static_cast<int>(tv_runloop_tasks_per_frame.value()),
                      static_cast<int>(tv_runloop_time_per_frame_usec.value()));
    if (h.flush_deferred_deletes) h.flush_deferred_deletes();
    MACIBM_shell_poll();
    if (h.drain_worker_alerts) h.drain_worker_alerts();
    checkpoint("epr4");
}

// The signal is checked before and after the message wait. A signal caught during the wait still
// lets this frame run, and the loop ends at the next test. A pre() result of 0 or less with no
// message queued skips both the wait and the dispatch.
void MACIBM_run_loop(int (*pre)(), void (*frame)()) {
    // From here a lost display is a quit that the run loop sees.
    MACIBM_x11_set_ending(nullptr);
    while (!quit_flag) {
        if (signal_flag) {
            MACIBM_quit();
            break;
        }
        int n = pre();
        if (MACIBM_message_queued()) {
            MACIBM_dispatch_messages();
        } else if (n > 0) {
            MACIBM_wait_message(16 * n);
            MACIBM_dispatch_messages();
        }
        if (signal_flag) MACIBM_quit();
        frame();
    }
}

// One step without waiting: one pre, one dispatch and one frame, whatever the quit and signal
// flags say.
void MACIBM_pump_events(int (*pre)(), void (*frame)()) {
    pre();
    MACIBM_dispatch_messages();
    frame();
}

void MACIBM_pump_once() { MACIBM_pump_events(MACIBM_pre_frame, MACIBM_frame); }

namespace {

// The shutdown under way, for an ending from inside Xlib.
int shutdown_save = 0;
// Set when a shutdown plans to save the preferences and cleared once they are written, so an
// ending from inside Xlib writes them at most once.
bool shutdown_prefs_pending = false;

void write_installer_prefs() {
    shutdown_prefs_pending = false;
    log_printf(log_info, "PRF", "Writing the installer preferences.");
    MACIBM_hooks().save_installer_prefs();
}

// What the shutdown does once the windows and the video are gone.
void finish_shutdown(int save) {
    // The command-line shutdown and the pool stop run only when saving. The log closes last, so
    // every earlier step can still log.
    MACIBM_host_hooks& h = MACIBM_hooks();
    if (cli_allowed() && save && h.cli_shutdown) h.cli_shutdown();
    MACIBM_network_cleanup();
    if (h.delete_analytics) h.delete_analytics();
    if (save && h.stop_worker_pool) h.stop_worker_pool();
    log_sync();
    log_stream().close();
}

// A connection failed while the shutdown talked to the display. Xlib's call never
// returns, so the shutdown ends here, without the display, and so does the process:
// the stages were stopped before the shutdown began, and what is left at exit
// (windows, the video) would talk to the display again.
[[noreturn]] void end_without_display() {
    MACIBM_x11_set_ending(nullptr);
    // Writes the preferences now if the display failed before the shutdown wrote them.
    if (shutdown_prefs_pending) write_installer_prefs();
    finish_shutdown(shutdown_save);
    FILE_remove_private_temp_folder();
    std::fflush(stdout);
    // _exit skips static destructors and atexit handlers.
    _exit(MACIBM_run_exit_code());
}

}  // namespace

// save and the preference decision are recorded before the Xlib ending is installed, so
// end_without_display can finish the same shutdown. Preferences are saved only when save is set,
// the run is not automated and the hook exists.
void MACIBM_shutdown(int save) {
    MACIBM_host_hooks& h = MACIBM_hooks();
    shutdown_save = save;
    shutdown_prefs_pending = save && !cmd_line_is_automated() && h.save_installer_prefs;
    MACIBM_x11_set_ending(end_without_display);
    if (h.perf_checkpoint_dump) h.perf_checkpoint_dump();
    if (save && !cmd_line_is_automated()) {
        UTL_notifiable::notify_all(2, 9, 0);
        if (shutdown_prefs_pending) write_installer_prefs();
    }
    MACIBM_window_system(0);
    while (WMG_window_count() > 1) WMG_destroy_window(WMG_window_at(WMG_window_count() - 1));
    // The other windows were destroyed from the last index down, and the one left is deleted as
    // the main window.
    if (WMG_window_count() == 1) delete WMG_main_window();
    MACIBM_unregister_window_classes();
    // Video stops before finish_shutdown, so the services go down after the display is released.
    MACIBM_video_stop();
    finish_shutdown(save);
}
