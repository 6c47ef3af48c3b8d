#pragma once
// What the tests of the network steps share: a generated product served by a real
// HTTP server on 127.0.0.1 that is also the lookup host, the run's temporary folder
// under the test's own, the installer's state, directory and server list cleared
// and put back, the alert and shell hooks recorded, and the log in a file.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Installer-f/ins_disk_space_screen.h"
#include "app/Installer-f/ins_tasks/ins_check.h"
#include "app/Installer-f/utils/ins_state.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/sockets/UTL_http.h"
#include "core/utils/alert.h"
#include "core/utils/cmd_line.h"
#include "core/utils/log.h"
#include "http_test_server.h"
#include "product_gen.h"
#include "http_client_setup.h"
#include "test_util.h"

namespace apptest {

class net_product_fixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kt::http_client_setup(); }

    void SetUp() override {
        saved_state = ins_state();
        saved_temp = installer_temp_folder();
        saved_install = install_folder();
        saved_options = cmd_line_store().options;
        ins_state() = installer_state();
        installer_temp_folder() = t / "tmp/";
        std::filesystem::create_directories(installer_temp_folder());
        ins_get_directory().clear();
        ins_get_directory().source = 0;
        ins_get_server_list() = ins_server_list{};
        directory_download_rate() = 0;

        events().clear();
        MACIBM_alert_hooks() = alert_hooks{};
        MACIBM_alert_hooks().message_box = [](const std::string&, const std::string& text) {
            events().push_back("alert " + text);
        };
        MACIBM_alert_hooks().quit = [] { events().push_back("quit"); };
        ins_get_hooks() = ins_hooks{};
        ins_get_hooks().shell_open = [](const std::string& url) { events().push_back("open " + url); };

        log_path = t / "log.txt";
        log_init_buffers();
        log_stream().open(log_path, std::ios_base::out | std::ios_base::trunc);
    }

    void TearDown() override {
        finish_check_files();
        srv.reset();
        MACIBM_alert_hooks() = alert_hooks{};
        ins_get_hooks() = ins_hooks{};
        cmd_line_store().options = saved_options;
        ins_get_directory().clear();
        ins_get_directory().source = 0;
        ins_get_server_list() = ins_server_list{};
        directory_download_rate() = 0;
        set_install_scope(1, 1, 1);
        log_sync();
        log_stream().close();
        ins_state() = saved_state;
        installer_temp_folder() = saved_temp;
        install_folder() = saved_install;
    }

    // A product of the seed, about that many files and bytes, served as below.
    void serve_product(uint64_t seed, int files, uint64_t size_bytes) {
        kt::gen_options o;
        o.seed = seed;
        o.files = files;
        o.size_bytes = size_bytes;
        serve_product(o);
    }
    // A product on a fresh server whose list names that server; the lookup host is it.
    void serve_product(const kt::gen_options& o) {
        srv.reset();
        p = kt::gen_build(o);
        srv_root = t / "srv/";
        std::filesystem::remove_all(srv_root);
        kt::gen_write_servers(p, srv_root);
        srv = std::make_unique<kt::http_test_server>(srv_root);
        host = "127.0.0.1:" + std::to_string(srv->port());
        kt::gen_write_server_list(p, srv_root, host, 1);
        cmd_line_store().options["--lookup_host"] = host;
    }

    std::string log_text() {
        log_sync();
        return kt::read_file(log_path);
    }

    // What the hooks were asked, in order: "alert TEXT", "open URL", "quit".
    static std::vector<std::string>& events() {
        static std::vector<std::string> v;
        return v;
    }
    // The alerts' texts alone.
    static std::vector<std::string> alerts() {
        std::vector<std::string> out;
        for (const std::string& e : events())
            if (e.rfind("alert ", 0) == 0) out.push_back(e.substr(6));
        return out;
    }
    // The events other than alerts.
    static std::vector<std::string> actions() {
        std::vector<std::string> out;
        for (const std::string& e : events())
            if (e.rfind("alert ", 0) != 0) out.push_back(e);
        return out;
    }

    kt::temp_dir t;
    kt::gen_product p;
    std::string srv_root, host, log_path, saved_temp, saved_install;
    std::unique_ptr<kt::http_test_server> srv;
    installer_state saved_state;
    decltype(cmd_line_store().options) saved_options;
};

}  // namespace apptest
