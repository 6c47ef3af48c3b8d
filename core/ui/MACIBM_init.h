#pragma once
// Start-up, run loop and shutdown of the framework, and the system record.
#include <iosfwd>
#include <string>
#include <vector>

struct MACIBM_system_info_record {
    bool case_sensitive = false;
    bool alerts_ready = false;
    int language = -1;
    char platform_text[256] = {};
    char cpu_text[256] = {};
    int memory_class = 0;
    bool is_64_bit = false;
};
MACIBM_system_info_record& MACIBM_system_info();

void MACIBM_init(int argc, const char* command_line);
void MACIBM_run_loop(int (*pre)(), void (*frame)());
void MACIBM_pump_events(int (*pre)(), void (*frame)());
void MACIBM_pump_once();
int MACIBM_pre_frame();
void MACIBM_frame();
void MACIBM_quit();
bool MACIBM_is_quitting();
// Clears the quit flag and a received signal (tests only: the program never
// clears them).
void MACIBM_reset_quit_for_tests();
void MACIBM_shutdown(int save);
// The run's exit code, whatever ends the process: 1 when a scripted check failed or a
// fatal alert ended the run; otherwise 1 when the display went before any quit was
// asked, else 0.
int MACIBM_run_exit_code();
void MACIBM_loading_status(const std::string& text, const float* fraction);
void MACIBM_draw_loading_screen(const std::string& text, float fraction);
void MACIBM_window_system(int start);
// Splits a "--monitor_bounds" value at commas; false when the count is not a
// multiple of four.
bool MACIBM_parse_monitor_bounds(const std::string& text, std::vector<int>& items);
void MACIBM_app_folder(std::string& out, int kind);
void MACIBM_cpu_description(const std::string& name, int mhz);
void MACIBM_memory_class(int megabytes);
void MACIBM_reshape(int width, int height);
class kestrion_window;
struct MACIBM_window;
float MACIBM_mouse_to_ui(MACIBM_window* platform_window, kestrion_window* window, int* x, int* y);

// The modal-frame flag: set while a modal screen draws one frame.
bool MACIBM_modal_frame_flag();
void MACIBM_set_modal_frame_flag(bool on);

// Media flags of the device callbacks.
extern int MACIBM_media_arrived_flag;
extern int MACIBM_media_removed_flag;
void MACIBM_media_arrived(void* user_data, const char* mount_point);
void MACIBM_media_removed(void* user_data);

// Loading-bar fraction for status texts without one (advances the counter).
float MACIBM_loading_fraction(const float* fraction);
void MACIBM_reset_loading_counter();

// The log header's system lines, written to any stream (tests read them back).
void MACIBM_write_log_header(std::ostream& out);

// SIGINT and SIGTERM set a flag that the run loop turns into MACIBM_quit.
void MACIBM_install_signal_handlers();
bool MACIBM_signal_received();
// A quit was asked: the quit flag, or a signal the run loop has not yet turned into it.
bool MACIBM_quit_asked();

// Services that the framework calls during start-up, the frame and shutdown. A
// null entry is skipped. The services of this and the lower libraries are in
// place from the start; the higher layers install theirs; tests install their own.
struct MACIBM_host_hooks {
    // Worker threads and the main-thread run loop.
    void (*main_thread_init)() = nullptr;
    void (*start_worker_pool)() = nullptr;
    void (*stop_worker_pool)() = nullptr;
    void (*drain_worker_alerts)() = nullptr;
    void (*runloop_run)(int max_tasks, int max_usec) = nullptr;
    void (*thread_set_name)(const char* name) = nullptr;
    // Language.
    int (*startup_language)() = nullptr;
    void (*reload_language)() = nullptr;
    // Graphics layer.
    void (*init_extensions)() = nullptr;  // stand-in: logs the GL strings
    void (*create_main_context)() = nullptr;
    void* (*create_window_context)() = nullptr;
    void (*destroy_window_context)(void* record) = nullptr;
    void (*set_context)(void* record) = nullptr;
    void (*setup_2d)() = nullptr;
    void (*reset_2d_state)() = nullptr;
    void (*setup_2d_view)() = nullptr;
    void (*recycle_streams)() = nullptr;
    void (*init_buffers)() = nullptr;
    void (*tman_init)() = nullptr;
    void (*flush_deferred_deletes)() = nullptr;
    void (*clear_threaded)() = nullptr;
    float (*max_anisotropy)() = nullptr;  // stand-in: reads the driver
    void (*init_color_table)() = nullptr;  // colour-table entries 18 to 31, after the worker pool
    // Alert windows and the loading screen.
    void (*create_alert_windows)() = nullptr;
    void (*draw_loading_screen)(const std::string& text, float fraction) = nullptr;
    // HTTP, automation harness, analytics, preferences.
    void (*http_init)() = nullptr;
    bool (*cli_allowed)() = nullptr;
    void (*cli_init)() = nullptr;
    void (*cli_per_frame)() = nullptr;
    void (*cli_shutdown)() = nullptr;
    int (*cli_exit_code)() = nullptr;  // 1 when a scripted check failed
    void (*recorder_advance_frame)() = nullptr;
    void (*save_installer_prefs)() = nullptr;
    void (*delete_analytics)() = nullptr;
    // The frame: the application's draw and the capture step (screenshot, swap).
    void (*draw_frame)() = nullptr;
    void (*capture_frame)() = nullptr;
    // Timing checkpoints.
    void (*perf_checkpoint)(const char* name) = nullptr;
    void (*perf_checkpoint_dump)() = nullptr;
    // Input routing of the windows: stand-ins record the pointer and hand keys to
    // the key bindings.
    void (*key_down)(void* window, int character, int key_code, int flags) = nullptr;
    void (*key_up)(void* window, int character, int key_code, int flags) = nullptr;
    void (*mouse_down)(void* window, int x, int y, int right) = nullptr;
    void (*mouse_up)(void* window, int x, int y, int right) = nullptr;
    void (*mouse_move)(void* window, int x, int y) = nullptr;
    void (*wheel)(void* window, int x, int y, int axis, int clicks) = nullptr;
    void (*refresh_screen_mode)(void* window) = nullptr;
};
MACIBM_host_hooks& MACIBM_hooks();
