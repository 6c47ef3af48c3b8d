#pragma once
// What the install-run tests share: a generated product served by several local
// HTTP servers that make the server list, the pipeline's waits shortened, a full
// scope for Linux with every cell selected, the installation folder and the log
// under the test's own folder; and the directory of a release as the directory step
// leaves it, checked against the installed files as the checksum step does.
// The base is a template so that the app's screen fixtures can stand under it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/Installer-f/ins_tasks/ins_check.h"
#include "app/Installer-f/ins_tasks/ins_install.h"
#include "app/Installer-f/ins_tasks/ins_pipeline.h"
#include "app/Installer-f/utils/ins_state.h"
#include "core/files/FILE_zip.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/utils/log.h"
#include "http_test_server.h"
#include "product_gen.h"
#include "test_util.h"

namespace kt {

// A download name as it stands in a request's path.
inline std::string encode_spaces(std::string s) {
    for (size_t i = 0; (i = s.find(' ', i)) != std::string::npos;) s.replace(i, 1, "%20");
    return s;
}

// What the manifest says an install of each release holds: release folder -> path -> md5.
inline std::map<std::string, std::map<std::string, std::string>> read_manifest(const std::string& path) {
    std::map<std::string, std::map<std::string, std::string>> out;
    std::istringstream in(read_file(path));
    std::string line, release;
    while (std::getline(in, line)) {
        if (line.rfind("RELEASE ", 0) == 0) release = line.substr(line.rfind(' ') + 1);
        if (line.rfind("INSTALL ", 0) == 0) out[release][line.substr(8 + 33)] = line.substr(8, 32);
    }
    return out;
}

template <class Base = ::testing::Test>
class install_run_fixture : public Base {
protected:
    explicit install_run_fixture(int server_count) : server_count_(server_count) {}

    void SetUp() override {
        Base::SetUp();
        clear_proxy_environment();
        gen_options o;
        o.seed = 11;
        o.files = 60;
        o.size_bytes = 1500000;
        p = gen_build(o);
        srv_root = t / "srv/";
        gen_write_servers(p, srv_root);
        for (int i = 0; i < server_count_; ++i) servers.push_back(std::make_unique<http_test_server>(srv_root));
        std::vector<std::string> hosts;
        for (size_t i = 0; i < servers.size(); ++i) hosts.push_back(host(i));
        use_servers(hosts);
        saved_timing = ins_get_pipeline_timing();
        ins_get_pipeline_timing().time_scale = 0.001f;
        ins_get_pipeline_timing().stall_usec = 300'000;
        set_install_scope(1, 1, 1);
        ins_state().target_os = 3;
        for (int& c : ins_state().selected_tiles) c = 1;
        install_folder() = t / "inst/";
        ins_get_hooks().ask_file_modified = nullptr;
        log_path = t / "log.txt";
        log_init_buffers();
        log_stream().open(log_path, std::ios_base::out | std::ios_base::trunc);
        std::string ignored;
        get_install_error(ignored, true);
    }
    void TearDown() override {
        abort_install();
        log_sync();
        log_stream().close();
        ins_get_pipeline_timing() = saved_timing;
        ins_get_hooks().ask_file_modified = nullptr;
        ins_get_directory().clear();
        ins_get_server_list().servers.clear();
        Base::TearDown();
    }

    std::string host(size_t i) const { return "127.0.0.1:" + std::to_string(servers[i]->port()); }
    static std::string closed_host() { return "127.0.0.1:" + std::to_string(http_test_server::closed_port()); }
    void use_servers(const std::vector<std::string>& hosts) {
        auto& list = ins_get_server_list().servers;
        list.clear();
        for (size_t i = 0; i < hosts.size(); ++i) list.push_back({hosts[i], "/dl/", "Test server " + std::to_string(i + 1)});
    }
    std::string log_text() {
        log_sync();
        return read_file(log_path);
    }
    // The directory of a release from the servers (source 1) or from the disc folder
    // disc_root, as the directory step leaves it.
    void load(const std::string& folder, int source = 1, const std::string& disc_root = "") {
        const std::string zip = source == 1 ? srv_root + "dl/" + folder + "/directory.txt.zip"
                                            : disc_root + folder + "/directory.txt.zip";
        std::filesystem::remove_all(t / "dir/");
        std::filesystem::create_directories(t / "dir/");
        ASSERT_EQ(FILE_unzip_file(zip, t / "dir/", nullptr), 0u);
        ins_directory& dir = ins_get_directory();
        ASSERT_EQ(UTL_read_directory(t / "dir/directory.txt", dir, source), 0);
        dir.release_folder = folder;
        dir.disc_root = disc_root;
    }
    // The check of the installed files against the loaded directory, to its end.
    static void check_installed() {
        int cursor = 0;
        ins_check_answer rc = ins_check_answer::running;
        float progress = 0;
        while ((rc = check_files_poll(cursor, 0, progress)) == ins_check_answer::running) usleep(200);
        ASSERT_EQ(rc, ins_check_answer::finished);
        finish_check_files();
    }

    temp_dir t;
    gen_product p;
    std::string srv_root;
    std::vector<std::unique_ptr<http_test_server>> servers;
    ins_pipeline_timing saved_timing;
    std::string log_path;

private:
    int server_count_;
};

}  // namespace kt
