// engine-driver: runs the installation engine without a user interface, polling it
// in a loop as the installer's frame does. A test and benchmark tool.
//
//   engine-driver check --dest DIR [--quick] (--directory FILE | --lookup_host HOST:PORT [--release LINE])
//                       [--tiles all|installed|default]
//     also removes what an interrupted run left under temporary names beside the files it checks
//   engine-driver plan  --dest DIR --lookup_host HOST:PORT [--release final|beta|full]
//                       [--tiles all|installed|default]
//   engine-driver install|update --dest DIR (--lookup_host HOST:PORT [--release LINE] | --dvd)
//                       [--tiles all|installed|default] [--abort-after N] [--rates]
//     runs the whole install run and prints its statistics; --dvd takes the discs from
//     the optical drives (KESTRION_OPTICAL_ROOTS), asking for the next one when needed;
//     --abort-after N aborts once N files are written; --rates prints once a second the
//     figures the install page shows: "rates: R kilobytes/second, D of T kilobytes" (the
//     servers' current rates summed, the kilobytes received and to receive). SIGINT and
//     SIGTERM abort too.
//
// Common options: --os ALL|APL|IBM|LIN, --frame_ms N (a frame's pause between polls;
// 0 polls again at once; by default the driver waits until the engine has something
// for it),
// --log FILE (default: the log goes to standard error), and the engine's own server
// options (--server, --add_server, --server_clone, --install_name).
// FILE of --directory is a "directory.txt" or a "directory.txt.zip". DIR of --dest is
// taken in one spelling (repeated "/" and "." levels dropped); a ".." level is refused.
// Exit codes: 0 done, 1 the engine or a transfer failed, 2 bad usage.
#include <curl/curl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/Installer-f/ins_tasks/ins_check.h"
#include "app/Installer-f/ins_tasks/ins_install.h"
#include "app/Installer-f/ins_tasks/ins_pipeline.h"
#include "app/Installer-f/utils/ins_state.h"
#include "app/Installer-f/utils/ins_utils.h"
#include "core/files/FILE_path_parts.h"
#include "core/files/FILE_utils.h"
#include "core/files/FILE_zip.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/sockets/UTL_http.h"
#include "core/utils/cmd_line.h"
#include "core/utils/log.h"

namespace {

struct driver_args {
    std::string command;
    std::string dest;
    std::string directory;
    std::string release = "final";
    std::string tiles = "all";
    std::string log_path;
    bool quick = false;
    int frame_ms = -1;  // -1: wait for the engine between polls
    bool dvd = false;       // install and update: from the optical drives
    int abort_after = -1;   // install and update: abort once this many files are written
    bool rates = false;     // install and update: print the page's rate figures once a second
};

int usage() {
    std::fprintf(stderr,
                 "usage: engine-driver check --dest DIR [--quick] (--directory FILE | --lookup_host HOST:PORT "
                 "[--release final|beta|full]) [--tiles all|installed|default]\n"
                 "       engine-driver plan --dest DIR --lookup_host HOST:PORT [--release final|beta|full] "
                 "[--tiles all|installed|default]\n"
                 "       engine-driver install|update --dest DIR (--lookup_host HOST:PORT [--release final|beta|full] "
                 "| --dvd) [--tiles all|installed|default] [--abort-after N] [--rates]\n"
                 "       common: [--os ALL|APL|IBM|LIN] [--frame_ms N] [--log FILE]\n");
    return 2;
}

std::string with_slash(std::string s) {
    if (!s.empty() && s.back() != '/') s += '/';
    return s;
}

// The longest wait for the engine between two polls: a stop signal or --abort-after
// is noticed within it.
constexpr int poll_wait_ms = 50;

// Between two polls: a frame's pause (--frame_ms N); with 0 the next poll comes at
// once, after giving up the CPU to any worker that waits for one; by default the wait
// the caller gives, which ends as soon as the engine has something for the next poll.
void next_frame(int frame_ms, void (*wait_for_engine)(int) = nullptr) {
    if (frame_ms > 0) usleep(static_cast<useconds_t>(frame_ms) * 1000);
    else if (frame_ms < 0 && wait_for_engine) wait_for_engine(poll_wait_ms);
    else sched_yield();
}

// Signals a semaphore when a request has ended.
class request_done final : public UTL_http_subscriber {
public:
    request_done() { UTL_semaphore_create(&m_done, 0); }
    ~request_done() { UTL_semaphore_close(m_done); }
    request_done(const request_done&) = delete;
    request_done& operator=(const request_done&) = delete;
    void on_request_done() override { UTL_semaphore_signal(m_done); }
    void wait(int timeout_ms) { UTL_semaphore_wait(m_done, timeout_ms); }

private:
    UTL_semaphore* m_done = nullptr;
};

// A file download (unpacked into dest's folder when asked), polled once a frame.
bool fetch(const std::string& url, const std::string& dest, bool unpack, int frame_ms) {
    request_done done;  // outlives the request, whose destruction joins its thread
    UTL_http_request request(url, dest, unpack, &done, nullptr, UTL_http_list_max_bytes);
    while (!request.is_done()) {
        if (frame_ms < 0) done.wait(poll_wait_ms);
        else next_frame(frame_ms);
    }
    if (request.succeeded()) return true;
    std::fprintf(stderr, "engine-driver: fetching %s failed: %s\n", url.c_str(),
                 result_code_text(request.get_result()).c_str());
    return false;
}

// The server list and the directory of the release line, as the installer fetches them.
bool fetch_directory(const driver_args& a) {
    const std::string temp = installer_temp_folder();
    const std::string lookup = ins_lookup_host();
    if (!fetch("http://" + lookup + "/_lookup_11_/server_list_11.txt", temp + "server_list_10.txt", false, a.frame_ms))
        return false;
    ins_server_list& list = ins_get_server_list();
    int rc = UTL_read_server_list(temp + "server_list_10.txt", list);
    if (rc != 0) {
        std::fprintf(stderr, "engine-driver: the server list was %s (%d)\n", rc == 5 ? "not accepted" : "not read", rc);
        return false;
    }
    if (list.servers.empty()) {
        std::fprintf(stderr, "engine-driver: the server list names no server\n");
        return false;
    }
    const std::string folder = a.release == "beta" ? list.beta : a.release == "full" ? list.full : list.final;
    ins_directory& dir = ins_get_directory();
    dir.clear();
    dir.version = -1;
    dir.release_folder = folder;
    const ins_server_entry& server = list.servers.front();
    const std::string url = ins_url_encode_path("http://" + server.host_and_path() + folder + "/directory.txt.zip");
    std::printf("release: %s (folder %s) from http://%s\n", a.release.c_str(), folder.c_str(),
                server.host_and_path().c_str());
    if (!fetch(url, temp + "directory.txt", true, a.frame_ms)) return false;
    rc = UTL_read_directory(temp + "directory.txt", dir, ins_source::network);
    dir.marker_version = -1;
    if (rc != 0) {
        std::fprintf(stderr, "engine-driver: the directory was not read (%d) %s\n", rc, UTL_directory_refusal().c_str());
        return false;
    }
    return true;
}

// A directory given as a file: the text itself, or its zip archive.
bool load_directory_file(const std::string& path) {
    std::string text_path = path;
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".zip") == 0) {
        std::string first;
        result_code rc = FILE_unzip_file(path, installer_temp_folder(), &first, FILE_zip_small_archive_limit);
        if (rc != 0) {
            std::fprintf(stderr, "engine-driver: cannot unpack %s: %s\n", path.c_str(), result_code_text(rc).c_str());
            return false;
        }
        text_path = installer_temp_folder() + "directory.txt";
    }
    int rc = UTL_read_directory(text_path, ins_get_directory(), ins_source::network);
    if (rc != 0) {
        std::fprintf(stderr, "engine-driver: the directory %s was not read (%d) %s\n", text_path.c_str(), rc,
                     UTL_directory_refusal().c_str());
        return false;
    }
    return true;
}

// The installed-file check, polled once a frame; prints its counts and lists.
bool run_check(const driver_args& a) {
    const auto t0 = std::chrono::steady_clock::now();
    int cursor = 0;
    ins_check_answer rc = ins_check_answer::running;
    float progress = 0;
    while ((rc = check_files_poll(cursor, a.quick ? 1 : 0, progress)) == ins_check_answer::running)
        next_frame(a.frame_ms, wait_for_check_result);
    finish_check_files();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (rc == ins_check_answer::failed) {
        std::string text;
        result_code code = get_check_files_error(text);
        std::fprintf(stderr, "engine-driver: the check failed: %s: %s\n", text.c_str(), result_code_text(code).c_str());
        return false;
    }
    int in_scope = 0, present = 0, missing = 0, gone = 0, matching = 0, differing = 0;
    // What the check read from the files it found: their sizes, without a second stat each.
    const uint64_t bytes = a.quick ? 0 : check_files_bytes_hashed();
    std::vector<std::string> missing_list, differing_list;
    for (const ins_file_entry& e : ins_get_directory().files) {
        const ins_file_version& c = e.current();
        if (!ins_in_scope(c)) continue;
        ++in_scope;
        if (c.sig_have == "NONE") {
            if (c.sig_want == "GONE") {
                ++gone;  // absent as it should be
            } else {
                ++missing;
                missing_list.push_back(c.path);
            }
            continue;
        }
        ++present;
        if (c.matches) {
            ++matching;
        } else {
            ++differing;
            differing_list.push_back(c.path);
        }
    }
    std::printf("directory: %zu files, %d in scope\n", ins_get_directory().files.size(), in_scope);
    std::printf("check%s: %d present, %d missing, %d gone and absent, %d matching, %d differing\n",
                a.quick ? " (quick)" : "", present, missing, gone, matching, differing);
    std::printf("checked %d files, %llu bytes in %.3f s: %.0f files/s, %.1f MB/s\n", in_scope,
                static_cast<unsigned long long>(bytes), seconds, seconds > 0 ? in_scope / seconds : 0.0,
                seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0.0);
    for (const std::string& p : missing_list) std::printf("MISSING %s\n", p.c_str());
    for (const std::string& p : differing_list) std::printf("DIFFERENT %s\n", p.c_str());
    return true;
}

bool select_tiles(const std::string& tiles) {
    if (tiles == "all") {
        for (int& c : ins_state().selected_tiles) c = 1;
    } else if (tiles == "installed") {
        select_installed_tiles(0);
    } else if (tiles == "default") {
        select_installed_tiles(1);
    } else {
        return false;
    }
    return true;
}

void print_plan() {
    update_install_totals();
    const installer_state& st = ins_state();
    std::printf("to download: %d files, %.0f KB download, %.0f KB on disk\n", st.files_to_download, st.download_kb,
                st.disk_kb);
    std::printf("to delete: %d files\n", st.files_to_delete);
    for (const ins_file_entry& e : ins_get_directory().files)
        if (e.current().needs_download) std::printf("DOWNLOAD %s\n", e.current().path.c_str());
    for (const ins_file_entry& e : ins_get_directory().files)
        if (e.current().needs_delete) std::printf("DELETE %s\n", e.current().path.c_str());
}

// ---------------------------------------------------------------- install and update
// The install step's work without its screens: plan, folders, deletions, then the
// install run polled once a frame, the disc prompt, and the statistics at the end.

volatile sig_atomic_t g_stop_requested = 0;
void on_stop_signal(int) { g_stop_requested = 1; }

// The product disc's directory, from the first drive that holds the disc marker.
bool load_disc_directory() {
    ins_directory& dir = ins_get_directory();
    dir.clear();
    const int rc = UTL_probe_dvd(dir);
    if (rc != 0) {
        std::fprintf(stderr, "engine-driver: no readable product disc in the drives (%d)\n", rc);
        return false;
    }
    std::printf("release: folder %s from the disc in %s\n", dir.release_folder.c_str(), dir.disc_root.c_str());
    return true;
}

// Looks for the disc that holds the file in the drives and makes it current.
bool find_disc_for_file(int index, int* current_disc) {
    ins_directory& dir = ins_get_directory();
    const ins_file_version& v = dir.files[static_cast<size_t>(index)].current();
    if (v.disc == -1) {
        *current_disc = -1;
        return true;
    }
    const std::string rel = dir.release_folder + "/" + download_name_for_file(v.path, index);
    const std::string root = UTL_scan_optical_drives([&](const std::string& r) { return FILE_exists(r + rel); });
    if (root.empty()) return false;
    *current_disc = v.disc;
    dir.disc_root = root;
    return true;
}

bool check_quietly(const driver_args& a) {
    int cursor = 0;
    ins_check_answer rc = ins_check_answer::running;
    float progress = 0;
    while ((rc = check_files_poll(cursor, 0, progress)) == ins_check_answer::running)
        next_frame(a.frame_ms, wait_for_check_result);
    finish_check_files();
    if (rc == ins_check_answer::failed) {
        std::string text;
        result_code code = get_check_files_error(text);
        std::fprintf(stderr, "engine-driver: the check failed: %s: %s\n", text.c_str(), result_code_text(code).c_str());
        return false;
    }
    return true;
}

int first_file_to_fetch() {
    const ins_file_table& files = ins_get_directory().files;
    for (size_t i = 0; i < files.size(); ++i)
        if (files[i].current().needs_download) return static_cast<int>(i);
    return -1;
}

// Waits until the install run has a result, then a moment more while others gather
// (the result queue holds 32): a poll a result would wake this thread, and the thread
// that hands on the results, thousands of times a second for nothing.
void wait_to_drain_install(int timeout_ms) {
    wait_for_install_result(timeout_ms);
    usleep(1000);
}

// The install page's rate figures: the rates of the servers not sitting out, summed,
// and the kilobytes received and to receive.
void print_rates() {
    std::vector<std::pair<std::string, float>> rates;
    float done = 0, total = 0;
    get_server_rates(rates, &done, &total);
    double sum = 0;
    for (const auto& r : rates)
        if (r.second >= 0) sum += r.second;
    std::printf("rates: %.1f kilobytes/second, %.1f of %.1f kilobytes\n", sum, done, total);
    std::fflush(stdout);
}

// Polls the install run to its end; answers true when every file is done.
bool poll_install(const driver_args& a, int* fatal_errors) {
    ins_directory& dir = ins_get_directory();
    int next = 0, current = 0, disc = -1;
    if (dir.source == ins_source::disc) {
        disc = -2;  // none yet: the first poll asks for the disc of the first file
        const int first = first_file_to_fetch();
        if (first >= 0) find_disc_for_file(first, &disc);
    }
    auto next_rates = std::chrono::steady_clock::now();
    for (;;) {
        if (g_stop_requested) return false;
        const ins_poll_answer rc = download_install_poll(&next, disc, &current);
        if (a.rates && std::chrono::steady_clock::now() >= next_rates) {
            next_rates += std::chrono::seconds(1);
            print_rates();
        }
        if (rc == ins_poll_answer::finished) return true;
        if (rc == ins_poll_answer::needs_disc) {
            const int wanted = dir.files[static_cast<size_t>(next)].current().disc;
            std::printf("Please insert DVD number %d, then wait a few moments for the DVD to be recognized by your "
                        "computer.\n",
                        wanted + 1);
            std::fflush(stdout);
            if (!dir.disc_root.empty()) {
                FILE_eject_media(dir.disc_root);  // best effort; a folder standing in for a drive stays
                dir.disc_root.clear();
            }
            while (!find_disc_for_file(next, &disc)) {
                if (g_stop_requested) return false;
                usleep(100000);
            }
            std::printf("Found DVD number %d in %s\n", wanted + 1, dir.disc_root.c_str());
            continue;
        }
        if (rc == ins_poll_answer::needs_user) {
            ++*fatal_errors;
            std::string text;
            get_install_error(text, false);
            std::fprintf(stderr, "engine-driver: install error: %s; stopping\n", text.c_str());
            return false;
        }
        if (rc == ins_poll_answer::error_recorded) {
            std::string text;
            get_install_error(text, false);
            std::fprintf(stderr, "engine-driver: %s; no server takes requests now, the run goes on\n", text.c_str());
        }
        if (a.abort_after >= 0) {
            ins_progress p;
            get_install_progress(&p);
            if (p.files >= a.abort_after) {
                std::printf("Aborting after %d files.\n", p.files);
                return false;
            }
        }
        next_frame(a.frame_ms, wait_to_drain_install);
    }
}

bool run_install_command(const driver_args& a) {
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    // A new installation that is stopped is removed again, as the install step does.
    const bool new_install = a.command == "install" && !FILE_is_dir(install_folder());
    if (a.dvd ? !load_disc_directory() : !fetch_directory(a)) return false;
    if (!check_quietly(a)) return false;
    if (!compute_update(1)) {
        std::fprintf(stderr, "engine-driver: the installation was cancelled\n");
        return false;
    }
    // Only what this run's own mkdir made, while it is still that folder, is removed again.
    ins_new_install_marks made;
    if (create_install_folders(&made.folders) != 0) {
        // Whatever folders it made before the one that failed go with it.
        if (new_install) remove_new_installation(install_folder(), made);
        return false;
    }
    log_printf(log_info, "DST", "Beginning installation to %s", install_folder().c_str());
    made.listed = UTL_register_install(install_folder());
    delete_unneeded_files();
    create_install_folders(&made.folders);

    int fatal_errors = 0;
    const bool complete = poll_install(a, &fatal_errors);
    if (!complete) {
        abort_install();
        if (new_install) remove_new_installation(install_folder(), made);
    }
    std::string text;
    get_install_error(text, true);
    ins_progress p;
    get_install_progress(&p);
    const ins_directory& dir = ins_get_directory();
    if (p.files > 0 && dir.source != ins_source::disc)
        std::fputs(ins_statistics_text(p, dir.source, dir.product, complete, fatal_errors).c_str(), stdout);
    std::printf("install %s: %d files written\n", complete ? "complete" : "stopped", p.files);
    return complete;
}

bool parse(int argc, char** argv, driver_args& a) {
    if (argc < 2) return false;
    a.command = argv[1];
    if (a.command != "check" && a.command != "plan" && a.command != "install" && a.command != "update") return false;
    for (int i = 2; i < argc; ++i) {
        std::string name = argv[i], value;
        if (name.rfind("--", 0) != 0) return false;
        const size_t eq = name.find('=');
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        } else if (name != "--quick" && name != "--no_known_installs" && name != "--dvd" && name != "--rates") {
            if (i + 1 >= argc) return false;
            value = argv[++i];
        }
        if (name == "--dest") a.dest = with_slash(FILE_tidy_path(value));
        else if (name == "--quick") a.quick = true;
        else if (name == "--directory") a.directory = value;
        else if (name == "--release") a.release = value;
        else if (name == "--tiles") a.tiles = value;
        else if (name == "--log") a.log_path = value;
        else if (name == "--frame_ms") a.frame_ms = std::atoi(value.c_str());
        else if (name == "--dvd") a.dvd = true;
        else if (name == "--rates") a.rates = true;
        else if (name == "--abort-after") {
            char* end = nullptr;
            a.abort_after = static_cast<int>(std::strtol(value.c_str(), &end, 10));
            if (value.empty() || *end || a.abort_after < 0) return false;
        }
        else cmd_line_store().options[name] = value;  // the engine's own options
    }
    if (a.dest.empty()) return false;
    if (FILE_has_parent_level(a.dest)) {
        // What "x/.." names changes as x is made, moved or removed: the installation
        // folder is named once, as itself.
        std::fprintf(stderr, "engine-driver: --dest must name the folder without a \"..\" level: %s\n", a.dest.c_str());
        return false;
    }
    if (a.release != "final" && a.release != "beta" && a.release != "full") return false;
    if (a.command == "plan" && !cmd_line_has_option("--lookup_host")) return false;
    if (a.command == "check" && a.directory.empty() && !cmd_line_has_option("--lookup_host")) return false;
    if ((a.command == "install" || a.command == "update") && !a.dvd && !cmd_line_has_option("--lookup_host")) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    driver_args a;
    if (!parse(argc, argv, a)) return usage();

    log_init_buffers();
    log_stream().open(a.log_path.empty() ? std::string("/dev/stderr") : a.log_path, std::ios_base::out | std::ios_base::trunc);
    curl_global_init(CURL_GLOBAL_ALL);
    UTL_http_init();

    std::string temp;
    FILE_get_system_dir(3, temp);
    installer_temp_folder() = temp;
    install_folder() = a.dest;
    ins_state().target_os = ins_target_os_from_options();
    set_install_scope(1, 1, 1);

    bool ok = false;
    if (a.command == "install" || a.command == "update") {
        ok = select_tiles(a.tiles) && run_install_command(a);
    } else {
        if (!select_tiles(a.tiles)) {
            log_flush();
            return usage();
        }
        if (a.command == "check") {
            ok = (a.directory.empty() ? fetch_directory(a) : load_directory_file(a.directory)) && run_check(a);
        } else {
            ok = fetch_directory(a) && run_check(a);
            if (ok) print_plan();
        }
    }
    std::fflush(stdout);
    log_flush();
    log_stream().close();
    curl_global_cleanup();
    return ok ? 0 : 1;
}
