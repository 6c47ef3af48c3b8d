#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/utils/alert.h"

namespace kfuzz {
namespace {

std::string g_dir;
int g_alerts = 0;
int g_fatal = 0;

void remove_work_dir() {
    std::error_code ec;
    if (!g_dir.empty()) std::filesystem::remove_all(g_dir, ec);
}

// Alerts take the route of a worker thread: they are handed on and the caller goes
// on, as the readers do when they run on a pipeline worker. A fatal alert ends the
// program in the product; here it is counted and the reader's own return is checked.
void install_alert_sink() {
    alert_hooks& h = MACIBM_alert_hooks();
    h = alert_hooks{};
    h.threads_ready = [] { return true; };
    h.is_main_thread = [] { return false; };
    h.post_exception = [](const exce_class& e) {
        ++g_alerts;
        if (e.type == alert_fatal) ++g_fatal;
    };
    h.message_box = [](const std::string&, const std::string&) { ++g_alerts; };
}

}  // namespace

void init() {
    if (!g_dir.empty()) return;
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kestrion-fuzz-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    g_dir = std::string(buf.data()) + "/";
    std::atexit(remove_work_dir);
    std::filesystem::create_directories(g_dir + "home");
    std::filesystem::create_directories(g_dir + "data");
    setenv("HOME", (g_dir + "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (g_dir + "data").c_str(), 1);
    unsetenv("KESTRION_OPTICAL_ROOTS");
    install_alert_sink();
}

const std::string& work_dir() { return g_dir; }

std::string write_input(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = g_dir + name;
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    f.close();
    if (!f) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
        std::abort();
    }
    return path;
}

std::string fresh_folder(const std::string& name) {
    const std::string path = g_dir + name + "/";
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    std::filesystem::create_directories(path);
    return path;
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

uint64_t lower_read_bound(FILE_read_bound& bound) {
    bound.max_bytes = 2048;
    return bound.max_bytes;
}

int alert_count() { return g_alerts; }
int fatal_alert_count() { return g_fatal; }

}  // namespace kfuzz
