// The shared network steps, driven frame by frame through a small wizard against a
// real HTTP server on 127.0.0.1 serving a generated product: the directory
// download (release line, progress, failures, the too-old path, leaving mid-way)
// and the installed-files check (missing folder, count, read failure, re-entry).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "app/Installer-f/ins_common/any_checksum.h"
#include "app/Installer-f/ins_common/any_get_install_info_net.h"
#include "app/Installer-f/ins_disk_space_screen.h"
#include "app/Installer-f/ins_tasks/ins_check.h"
#include "app/Installer-f/ins_wizard.h"
#include "app/Installer-f/utils/ins_state.h"
#include "core/files/FILE_zip.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/sockets/UTL_http.h"
#include "core/utils/alert.h"
#include "core/utils/cmd_line.h"
#include "core/utils/log.h"
#include "core/utils/result_code.h"
#include "http_test_server.h"
#include "net_product_fixture.h"
#include "plain_step.h"
#include "product_gen.h"
#include "test_util.h"

namespace {

using apptest::plain_step;

// The download step's texts. Its placeholders are filled by the step: the progress test expects
// "Asking " + server + server path, and "Checked 25 pct" while sizes are unknown.
const std::vector<std::string> net_texts = {"Search", "Opening", "Asking %1:server name%", "Checked %1:progress% pct"};
// The check step's title and text. The folder placeholder becomes the install folder, as
// CheckCountsTheWholeTable expects.
const std::vector<std::string> check_texts = {"Checking", "Scanning %1:folder path% now"};

// First, the directory download and/or the check, Last.
struct test_wizard : wizard_collection {
    // Pointers to the steps pushed into `steps`. net and check stay null when their step is not
    // built.
    plain_step* first = nullptr;
    any_get_install_info_net* net = nullptr;
    any_checksum* check = nullptr;
    plain_step* last = nullptr;

    struct net_flags {
        bool full_product = false, demo = false, betas_allowed = true;
    };
    // The flags choose which middle steps exist. The driver meets the steps in the order they are
    // pushed: First, download, check, Last.
    test_wizard(bool with_net, net_flags f, bool with_check, any_checksum_switches s = {}) {
        steps.push_back(first = new plain_step(this, "First"));
        if (with_net)
            steps.push_back(net = new any_get_install_info_net(this, f.full_product, f.demo, f.betas_allowed, net_texts));
        if (with_check) steps.push_back(check = new any_checksum(this, s, check_texts));
        steps.push_back(last = new plain_step(this, "Last"));
    }
};

// A port on 127.0.0.1 that takes connections but never answers: a transfer to it
// stays before its headers, with no size known.
class silent_listener {
public:
    // Binds loopback port 0 so the kernel picks a free port, which getsockname reads back. The
    // kernel completes connections to a listening socket, but nothing here ever reads or writes,
    // so a client waits forever for headers.
    silent_listener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // If any of socket, bind, listen or getsockname fails, the constructor throws, and the
        // test that made the listener ends.
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(m_fd, 16) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        m_port = ntohs(a.sin_port);
    }
    // Closing the socket stops the listening. Copying is deleted so only one object closes that
    // descriptor.
    ~silent_listener() { ::close(m_fd); }
    silent_listener(const silent_listener&) = delete;
    silent_listener& operator=(const silent_listener&) = delete;
    std::string host() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Frames until the driver leaves `step`, the callback says stop, or a generous bound
// passes (only a guard against a hang).
void frames_while_on(ins_wizard_driver& d, wizard_func* step,
                     const std::function<bool(const wizard_page&)>& stop = nullptr) {
    // The 30-second limit only guards against a hang. Normal runs leave the loop when the driver
    // moves to another step.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (d.current() == step && std::chrono::steady_clock::now() < limit) {
        d.frame();
        // stop is asked only while the step is still current, so the callback never sees the next
        // step's page.
        if (d.current() == step && stop && stop(d.page())) return;
        // One millisecond between frames gives the transfer or the check time to advance.
        usleep(1000);
    }
}

// Runs the wizard from its first step on through the download step, which must end
// on the wizard's last step (where a failure is shown).
void run_to_the_last_step(test_wizard& w) {
    // One frame shows First, and next enters the download step. Success and failure must both end
    // on Last.
    ins_wizard_driver d(w.first);
    d.frame();
    d.next();
    frames_while_on(d, w.net);
    ASSERT_EQ(d.current(), w.last);
}

class NetSteps : public apptest::net_product_fixture {
protected:
    // Each test starts with seed 27: about 40 files and 200000 bytes. The install folder lies
    // under the temp folder and is not created here. FetchesTheReleaseLine shows a download moving
    // current_disc from -2 to -1.
    void SetUp() override {
        net_product_fixture::SetUp();
        serve_product(27, 40, 200000);
        install_folder() = t / "inst/";
        current_disc() = -2;
        set_install_scope(1, 1, 1);
    }

    // The server list's path on the test server, which matches the file written under srv_root.
    static std::string list_path() { return "/_lookup_11_/server_list_11.txt"; }
    // The URL path of a release folder's zipped directory.
    std::string dir_path(const std::string& folder) const { return p.opt.server_path + folder + "/directory.txt.zip"; }

    // The first release's directory read straight from the server's files, as the
    // download step would leave it.
    void load_first_release() {
        const std::string out = t / "dir/";
        std::filesystem::create_directories(out);
        ASSERT_EQ(FILE_unzip_file(srv_root + "dl/" + p.final_folder + "/directory.txt.zip", out, nullptr), 0u);
        ASSERT_EQ(UTL_read_directory(out + "directory.txt", ins_get_directory(), 1), 0);
        ins_get_directory().release_folder = p.final_folder;
    }

    // The server as the fixture made it: no faults, the first release's directory,
    // a one-server list, the lookup host and the temporary folder.
    void serve_as_made(const std::string& dir) {
        srv->clear_faults();
        srv->set_body(dir, kt::read_file(srv_root + "dl/" + p.final_folder + "/directory.txt.zip"));
        kt::gen_write_server_list(p, srv_root, host, 1);
        cmd_line_store().options["--lookup_host"] = host;
        installer_temp_folder() = t / "tmp/";
    }
};

// ------------------------------------------------------------ directory download

TEST_F(NetSteps, FetchesTheReleaseLineByBetaAllowanceWishAndFullProduct) {
    struct row {
        bool betas_allowed;
        int get_beta;
        bool full_product;
        const char* line;  // "final", "beta" or "full"
    };
    // Without beta allowance, the line is final unless full_product is set, which gives full. With
    // betas allowed, get_beta = 1 always gives beta, even for a full product, while get_beta = 0
    // gives full or final.
    const row rows[] = {
        {false, 0, false, "final"}, {false, 1, false, "final"}, {false, 1, true, "full"}, {true, 0, false, "final"},
        {true, 0, true, "full"},    {true, 1, false, "beta"},   {true, 1, true, "beta"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string("betas_allowed ") + (r.betas_allowed ? "1" : "0") + ", get_beta " +
                     std::to_string(r.get_beta) + ", full_product " + (r.full_product ? "1" : "0"));
        ins_state().get_beta = r.get_beta;
        for (int& c : ins_state().available_tiles) c = 0;
        directory_download_rate() = 0;
        current_disc() = -2;
        const std::string line = r.line;
        // The folder and release to expect: the beta line uses p.second, and the final and full
        // lines use p.first.
        const std::string folder = line == "beta" ? p.beta_folder : line == "full" ? p.full_folder : p.final_folder;
        const kt::gen_release& release = line == "beta" ? p.second : p.first;
        // Hits are taken before the run so that each row checks exactly one more fetch of the list
        // and of the directory.
        const int list_hits = srv->hits(list_path()), dir_hits = srv->hits(dir_path(folder));

        test_wizard w(true, {r.full_product, false, r.betas_allowed}, false);
        ins_wizard_driver d(w.first);
        d.frame();
        d.next();
        ASSERT_EQ(d.current(), w.net);
        frames_while_on(d, w.net);

        // error_text is printed to explain a failure.
        ASSERT_EQ(d.current(), w.last) << w.error_text;
        EXPECT_EQ(w.error_code, 0u);
        EXPECT_EQ(w.net->directory_download, nullptr);
        const ins_directory& dir = ins_get_directory();
        EXPECT_EQ(dir.release_folder, folder);
        // A downloaded directory gets source 1. AFullProductWizard shows that source 2 is the one
        // that makes the step pass over.
        EXPECT_EQ(dir.source, 1);
        EXPECT_EQ(dir.files.size(), release.files.size());
        EXPECT_EQ(current_disc(), -1);
        EXPECT_EQ(srv->hits(list_path()), list_hits + 1);
        EXPECT_EQ(srv->hits(dir_path(folder)), dir_hits + 1);
        // Only a full-product download keeps its rate and offers scenery cells.
        int offered = 0;
        // Counts the cells offered after the step. Every cell was cleared before the run.
        for (int c : ins_state().available_tiles) offered += c != 0;
        if (r.full_product) {
            EXPECT_GT(directory_download_rate(), 0.0f);
            EXPECT_GT(offered, 0);
        } else {
            EXPECT_EQ(directory_download_rate(), 0.0f);
            EXPECT_EQ(offered, 0);
        }
        EXPECT_TRUE(alerts().empty());
    }
}

// While the list loads, the bar runs from 0 to 25; while the directory loads, it runs from 25 to
// 100. Half of the list gives 12.5, and half of the directory gives 25 + 0.5 × 75 = 62.5. With no
// size known, the bar holds at the start of its phase.
TEST_F(NetSteps, ProgressStandsAtZeroThenTwentyFiveUntilSizesAreKnownAndScalesAfter) {
    enum received { no_answer, headers_only, half_body };
    struct row {
        const char* name;
        received got;
        float list_percent;  // the bar while the list is held up
        float dir_percent;   // the bar while the directory is held up
    };
    const row rows[] = {
        {"no answer yet: no size known", no_answer, 0.0f, 25.0f},
        {"headers only", headers_only, 0.0f, 25.0f},
        {"half of the body", half_body, 12.5f, 62.5f},
    };
    // The real list and directory sizes, so a half_body row stalls after exactly size / 2 bytes.
    const std::string dir = dir_path(p.final_folder);
    const size_t list_size = kt::read_file(srv_root + "_lookup_11_/server_list_11.txt").size();
    const size_t dir_size = kt::read_file(srv_root + "dl/" + p.final_folder + "/directory.txt.zip").size();
    silent_listener silent;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        test_wizard w(true, {}, false);
        ins_wizard_driver d(w.first);
        // A stall fault after 0 bytes for the no-size rows, or after half the body for half_body.
        auto stall_at = [&](size_t size) {
            return kt::http_fault_spec(kt::http_fault::stall).with_bytes(r.got == half_body ? size / 2 : 0);
        };
        // Frames until the transfer has reached where it is held and the bar shows
        // it, then some more: a held transfer stands still.
        auto hold = [&](const std::string& path, float least) {
            const int hits = srv->hits(path);
            frames_while_on(d, w.net, [&](const wizard_page& pg) {
                return (r.got == no_answer || srv->hits(path) > hits) && pg.progress * 100.0f >= least;
            });
            for (int i = 0; i < 20; ++i) {
                d.frame();
                usleep(2000);
            }
            ASSERT_EQ(d.current(), w.net);
        };

        srv->clear_faults();
        // In the no_answer case the lookup host is the silent listener, so the list request never
        // gets headers.
        if (r.got == no_answer) {
            cmd_line_store().options["--lookup_host"] = silent.host();
        } else {
            srv->set_fault(list_path(), stall_at(list_size));
        }
        d.frame();
        d.next();
        // The tolerance sits 0.5 below the target, so a bar at exactly 0 or 12.5 stops the wait.
        hold(list_path(), r.list_percent - 0.5f);
        EXPECT_EQ(d.page().title, "Search");
        EXPECT_EQ(d.page().text, "Opening");
        EXPECT_TRUE(d.page().progress_text.empty());
        EXPECT_NEAR(d.page().progress * 100.0f, r.list_percent, 0.5f);
        // While downloading, Back leads to First and Next is null.
        EXPECT_EQ(d.page().back.step(), w.first);
        EXPECT_TRUE(d.page().next.is_null());
        // Back leaves mid-transfer, so the directory phase starts from a fresh entry.
        d.back();

        cmd_line_store().options["--lookup_host"] = host;
        srv->clear_faults();
        // In the no_answer case the list names the silent listener as its server, so the list
        // arrives and the directory request hangs.
        std::string server = host;
        if (r.got == no_answer) {
            server = silent.host();
            kt::gen_write_server_list(p, srv_root, server, 1);
        } else {
            srv->set_fault(dir, stall_at(dir_size));
        }
        d.frame();
        d.next();
        hold(dir, r.dir_percent - 1.0f);
        EXPECT_EQ(d.page().text, "Asking " + server + p.opt.server_path);
        EXPECT_NEAR(d.page().progress * 100.0f, r.dir_percent, 1.0f);
        // The 0.001 keeps a float just under a whole number from truncating down: 24.9999 becomes
        // 25.0009, which prints as 25.
        EXPECT_EQ(d.page().progress_text,
                  "Checked " + std::to_string(static_cast<int>(d.page().progress * 100.0f + 0.001f)) + " pct");
        if (r.got != half_body) {
            EXPECT_EQ(d.page().progress_text, "Checked 25 pct");
        }
        d.back();
        EXPECT_EQ(w.error_code, 0u);
        // Puts the list back to the real host for the next row.
        kt::gen_write_server_list(p, srv_root, host, 1);
    }
}

// Back during the list and Cancel during the directory. Each leaves with no transfer and no error.
// Re-entry fetches the list again (two hits in all) and fetches the directory again, which makes
// two hits only where the first entry had reached it.
TEST_F(NetSteps, LeavingMidTransferCancelsWithoutFailureAndReEntryFetchesAgain) {
    struct row {
        const char* name;
        bool in_directory;  // stall the directory (else the server list)
        bool cancel;        // Cancel (else Back)
    };
    const row rows[] = {
        {"Back while the list comes", false, false},
        {"Cancel while the directory comes", true, true},
    };
    const std::string dir = dir_path(p.final_folder);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string stalled = r.in_directory ? dir : list_path();
        srv->clear_faults();
        srv->set_fault(stalled, kt::http_fault_spec(kt::http_fault::stall));
        const int list_hits = srv->hits(list_path()), dir_hits = srv->hits(dir);

        test_wizard w(true, {}, false);
        ins_wizard_driver d(w.first);
        d.frame();
        d.next();
        // Waits until the stalled file has actually been requested, so the leave happens
        // mid-transfer.
        frames_while_on(d, w.net, [&](const wizard_page&) { return srv->hits(stalled) > (r.in_directory ? dir_hits : list_hits); });
        ASSERT_EQ(d.current(), w.net);
        ASSERT_NE(w.net->directory_download, nullptr);
        if (r.cancel) {
            // Cancel ends the wizard (quit), while Back moves to First.
            EXPECT_EQ(d.cancel(), wizard_move::quit);
        } else {
            EXPECT_EQ(d.back(), wizard_move::moved);
            EXPECT_EQ(d.current(), w.first);
        }
        EXPECT_EQ(w.net->directory_download, nullptr);
        EXPECT_EQ(w.error_code, 0u);
        EXPECT_TRUE(w.error_text.empty());

        // Entering again fetches both files afresh.
        srv->clear_faults();
        ins_wizard_driver again(w.first);
        again.frame();
        again.next();
        frames_while_on(again, w.net);
        ASSERT_EQ(again.current(), w.last) << w.error_text;
        EXPECT_EQ(srv->hits(list_path()), list_hits + 2);
        EXPECT_EQ(srv->hits(dir), dir_hits + (r.in_directory ? 2 : 1));
    }
    // Leaving never writes an error block to the log.
    EXPECT_EQ(log_text().find("Error getting"), std::string::npos);
}

TEST_F(NetSteps, FailuresEndOnTheLastStepWithTheirCodeAndText) {
    const std::string dir = dir_path(p.final_folder);
    // A copy of the first release whose first path points outside the folder, packed as a
    // directory the reader must refuse.
    kt::gen_release refused = p.first;
    refused.files.front().path = "../outside.txt";
    const std::string refused_zip = kt::product_zip({{"directory.txt", kt::gen_directory_text(refused, false, {})}});
    const std::string list_url = "http://" + host + list_path();

    // Downloaded, but not readable: never code 0, and the text says so.
    const auto unreadable = [](result_code c) {
        EXPECT_EQ(c, rc_downloaded_file_unreadable);
        EXPECT_EQ(result_code_domain(c), static_cast<uint32_t>(rc_domain_own));
        EXPECT_EQ(result_code_text(c), "The downloaded file cannot be read");
    };
    struct row {
        const char* name;
        std::function<void()> arrange;
        std::function<void(result_code)> check_code;
        const char* block_headline;  // the failure block's headline, or null for none
    };
    // Each row arranges one failure and checks its code. Only the two rows whose headline is not
    // null expect a log block.
    const row rows[] = {
        {"nobody listens on the lookup host",
         [&] { cmd_line_store().options["--lookup_host"] = kt::http_test_server::closed_host(); },
         [](result_code c) {
             EXPECT_EQ(result_code_domain(c), static_cast<uint32_t>(rc_domain_curl));
             EXPECT_TRUE(UTL_http_is_network_error(c));
         },
         nullptr},
        {"the directory is not found",
         [&] { srv->set_fault(dir, kt::http_fault_spec(kt::http_fault::status).with_status(404)); },
         [](result_code c) { EXPECT_EQ(c, make_error_code(rc_domain_http, 404)); }, nullptr},
        {"the directory has a refused record", [&] { srv->set_body(dir, refused_zip); }, unreadable, nullptr},
        {"the directory archive holds no directory", [&] { srv->set_body(dir, kt::product_zip({{"other.txt", "x"}})); },
         unreadable, nullptr},
        {"an empty directory", [&] { srv->set_body(dir, kt::product_zip({{"directory.txt", ""}})); }, unreadable,
         nullptr},
        {"an empty server list", [&] { kt::write_file(srv_root + "_lookup_11_/server_list_11.txt", ""); }, unreadable,
         nullptr},
        {"the list names no server", [&] { kt::gen_write_server_list(p, srv_root, host, 0); },
         [](result_code c) { EXPECT_EQ(c, rc_no_download_server); }, nullptr},
        {"the temporary folder cannot be written",
         [&] {
             // A regular file named blocker makes blocker/tmp/ impossible to create, so saving the
             // list fails with an errno code.
             kt::write_file(t / "blocker", "a file where a folder should be");
             installer_temp_folder() = t / "blocker/tmp/";
         },
         [](result_code c) { EXPECT_EQ(result_code_domain(c), static_cast<uint32_t>(rc_domain_errno)); },
         "Error getting server list: "},
        {"the directory cannot be unpacked where it goes",
         [&] {
             // A folder with content stands where directory.txt would be unpacked, so unpacking
             // fails with EISDIR.
             std::filesystem::create_directories(installer_temp_folder() + "directory.txt/in the way");
         },
         [](result_code c) { EXPECT_EQ(c, make_error_code(rc_domain_errno, EISDIR)); }, "Error getting directory: "},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Reset before arranging, so each row starts from the server as made. The removal clears
        // any directory.txt left in the temp folder, whether a file or a folder.
        serve_as_made(dir);
        std::filesystem::remove_all(installer_temp_folder() + "directory.txt");
        // The log size before the run, so only this row's lines are searched.
        const size_t log_before = log_text().size();
        r.arrange();

        test_wizard w(true, {}, false);
        run_to_the_last_step(w);
        EXPECT_NE(w.error_code, 0u);
        r.check_code(w.error_code);
        EXPECT_EQ(w.error_text, result_code_text(w.error_code));
        EXPECT_EQ(w.net->directory_download, nullptr);
        EXPECT_TRUE(alerts().empty());
        // These failures raise no alert and call no hook. They show only through the error code
        // and text on Last.
        EXPECT_TRUE(actions().empty());

        const std::string log = log_text().substr(log_before);
        if (!r.block_headline) {
            EXPECT_EQ(log.find("Error getting"), std::string::npos) << log;
            continue;
        }
        // The block starts with its headline followed by the code's text.
        const size_t head = log.find(std::string(r.block_headline) + result_code_text(w.error_code));
        ASSERT_NE(head, std::string::npos) << log;
        // A directory block names the directory URL, and a list block names the list URL.
        const std::string failed_url = r.block_headline == std::string("Error getting directory: ")
                                           ? "http://" + host + dir
                                           : list_url;
        const size_t url = log.find("Getting URL: " + failed_url, head);
        ASSERT_NE(url, std::string::npos) << log;
        const size_t at = log.find("At: ", url);
        ASSERT_NE(at, std::string::npos) << log;
        // The text after "At: " up to the line end, expected as place:number with a non-empty
        // place.
        const std::string place = log.substr(at + 4, log.find('\n', at) - at - 4);
        const size_t colon = place.rfind(':');
        ASSERT_NE(colon, std::string::npos);
        EXPECT_GT(colon, 0u) << "a source file is named: " << place;
        // A transfer that failed writing its file names that place; one that failed
        // unpacking reports none, and the step's own place stands in.
        const bool own_place = place.rfind("app/Installer-f/ins_common/any_get_install_info_net.cpp:", 0) == 0;
        EXPECT_EQ(own_place, failed_url != list_url) << place;
        EXPECT_GE(std::stoi(place.substr(colon + 1)), 0) << place;
        // The three lines follow one another under the network tag.
        for (size_t pos : {head, url, at}) {
            const size_t line_start = log.rfind('\n', pos);
            const std::string before = log.substr(line_start == std::string::npos ? 0 : line_start + 1,
                                                  pos - (line_start == std::string::npos ? 0 : line_start + 1));
            EXPECT_NE(before.find("NET"), std::string::npos) << before;
        }
    }
}

// The lookup and download servers cannot make the installer hold more than a few
// MiB for the server list or the directory: a larger body ends the transfer while it
// streams, as too large (libcurl's 63), whether its size was announced or not.
TEST_F(NetSteps, AServerListOrDirectoryLargerThanAnyIsRefusedWhileItStreams) {
    const std::string dir = dir_path(p.final_folder);
    // One byte over UTL_http_list_max_bytes.
    const std::string huge(UTL_http_list_max_bytes + 1, '#');
    struct row {
        const char* name;
        std::function<void()> arrange;
    };
    const row rows[] = {
        {"the server list", [&] { kt::write_file(srv_root + "_lookup_11_/server_list_11.txt", huge); }},
        {"the server list without its length",
         [&] {
             kt::write_file(srv_root + "_lookup_11_/server_list_11.txt", huge);
             // With no Content-Length header the size is never announced, so the refusal has to
             // come from counting bytes as they stream.
             srv->set_fault(list_path(), kt::http_fault::no_content_length);
         }},
        {"the directory", [&] { srv->set_body(dir, huge); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        serve_as_made(dir);
        const size_t log_before = log_text().size();
        r.arrange();

        test_wizard w(true, {}, false);
        run_to_the_last_step(w);
        // Each row ends with curl code 63, and the log names it with the URL.
        EXPECT_EQ(w.error_code, make_error_code(rc_domain_curl, 63)) << result_code_text(w.error_code);
        const std::string log = log_text().substr(log_before);
        EXPECT_NE(log.find("Download failed with error: 63 for URL "), std::string::npos) << log;
    }
}

TEST_F(NetSteps, ANewerFormatTellsTheUserTheInstallerIsTooOldAndQuits) {
    const std::string dir = dir_path(p.final_folder);
    const std::string list_text = kt::read_file(srv_root + "_lookup_11_/server_list_11.txt");
    std::string dir_text = kt::gen_directory_text(p.first, false, {});
    // Replaces the first "1100" in the directory text with "1200", the version the rows name. The
    // same is done to the list text below.
    dir_text.replace(dir_text.find("1100"), 4, "1200");
    std::string newer_list = list_text;
    newer_list.replace(newer_list.find("1100"), 4, "1200");

    struct row {
        const char* name;
        bool newer_directory;  // else the list is the newer one
        bool demo;
    };
    const row rows[] = {
        {"server list of version 1200", false, false},
        {"server list of version 1200, demo", false, true},
        {"directory of version 1200", true, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        events().clear();
        srv->clear_faults();
        if (r.newer_directory) {
            srv->set_body(list_path(), list_text);
            srv->set_body(dir, kt::product_zip({{"directory.txt", dir_text}}));
        } else {
            srv->set_body(list_path(), newer_list);
            srv->set_body(dir, kt::read_file(srv_root + "dl/" + p.final_folder + "/directory.txt.zip"));
        }
        const int dir_hits = srv->hits(dir);

        test_wizard w(true, {false, r.demo, true}, false);
        ins_wizard_driver d(w.first);
        d.frame();
        d.next();
        // Runs frames until a hook action, open or quit, is recorded.
        frames_while_on(d, w.net, [](const wizard_page&) { return !actions().empty(); });
        // Frames that still come before the installer ends ask nothing more.
        for (int i = 0; i < 3; ++i) d.frame();

        // The step neither moves on nor records an error; the run ends through the quit hook
        // instead.
        ASSERT_EQ(d.current(), w.net);
        ASSERT_EQ(alerts().size(), 1u);
        EXPECT_EQ(alerts()[0].find(r.demo ? "This demo installer is too old" : "This installer is too old"), 0u);
        // The alert is followed by opening a page on the lookup host and then by quit, in that
        // order.
        EXPECT_EQ(actions(), (std::vector<std::string>{"open http://" + host + "/_lookup_11_/new_full_installer_400.html",
                                                      "quit"}));
        // A newer list stops the run before the directory is fetched. Only the newer-directory row
        // fetches the directory.
        EXPECT_EQ(srv->hits(dir), dir_hits + (r.newer_directory ? 1 : 0));
        EXPECT_EQ(w.error_code, 0u);
        // Leaves the wizard before the next row.
        d.cancel();
    }
}

// The step is passed over only for a full product whose held directory has source 2; then the list
// is never fetched. Sources 1 and 0, or a non-full product, still download.
TEST_F(NetSteps, AFullProductWizardPassesOverTheStepForADiscDirectory) {
    struct row {
        bool full_product;
        int source;       // where the directory already held came from
        bool passes_over;
    };
    const row rows[] = {
        {true, 2, true},
        {true, 1, false},
        {true, 0, false},
        {false, 2, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE("full_product " + std::to_string(r.full_product) + ", source " + std::to_string(r.source));
        // Set before entry, because the decision is made when the step is entered.
        ins_get_directory().source = r.source;
        const int list_hits = srv->hits(list_path());
        test_wizard w(true, {r.full_product, false, true}, false);
        ins_wizard_driver d(w.first);
        d.frame();
        d.next();
        // Passing over happens inside next itself, with no frame in between.
        if (r.passes_over) {
            EXPECT_EQ(d.current(), w.last);
            EXPECT_EQ(w.net->directory_download, nullptr);
        } else {
            EXPECT_EQ(d.current(), w.net);
            frames_while_on(d, w.net);
            EXPECT_EQ(d.current(), w.last) << w.error_text;
        }
        EXPECT_EQ(srv->hits(list_path()), list_hits + (r.passes_over ? 0 : 1));
    }
}

// After the download and the check, Back from Last goes straight to First, skipping both network
// steps.
TEST_F(NetSteps, BackFromTheStepAfterPassesOverTheDownloadAndTheCheck) {
    test_wizard w(true, {}, true);
    ins_wizard_driver d(w.first);
    d.frame();
    d.next();
    frames_while_on(d, w.net);
    // The check follows the download, so it runs once the first wait has left the download step.
    frames_while_on(d, w.check);
    ASSERT_EQ(d.current(), w.last) << w.error_text;
    d.frame();
    EXPECT_EQ(d.page().back.step(), w.first);
    EXPECT_EQ(d.back(), wizard_move::moved);
    EXPECT_EQ(d.current(), w.first);
}

// ------------------------------------------------------------ installed-files check

TEST_F(NetSteps, CheckOfAMissingFolderMovesOnInItsFirstFrame) {
    // The install folder was never created, so the check ends in its first frame with no error and
    // marks every entry "NONE".
    load_first_release();
    ASSERT_FALSE(std::filesystem::exists(install_folder()));
    test_wizard w(false, {}, true);
    ins_wizard_driver d(w.first);
    d.frame();
    d.next();
    ASSERT_EQ(d.current(), w.check);
    d.frame();
    EXPECT_EQ(d.current(), w.last);
    EXPECT_EQ(w.error_code, 0u);
    for (const ins_file_entry& e : ins_get_directory().files) EXPECT_EQ(e.current().sig_have, "NONE") << e.current().path;
}

TEST_F(NetSteps, CheckCountsTheWholeTableAndComputesTheChecksumsInScope) {
    // A larger product, seed 28 with about 400 files, so the check needs more than one frame.
    serve_product(28, 400, 800000);
    load_first_release();
    // Writes the first release's files into the install folder for the check to read.
    kt::gen_write_install(p, p.first, kt::gen_scope{}, install_folder());
    const ins_file_table& files = ins_get_directory().files;
    const std::string total = std::to_string(files.size());

    // Program files only: fewer entries are in scope than the table holds.
    any_checksum_switches s;
    // Scenery is switched off so that fewer entries are in scope than the table holds. The count
    // below proves it.
    s.scenery_files = 0;
    test_wizard w(false, {}, true, s);
    ins_wizard_driver d(w.first);
    d.frame();
    d.next();
    ASSERT_EQ(d.current(), w.check);
    size_t in_scope = 0;
    for (const ins_file_entry& e : files) in_scope += ins_in_scope(e.current()) ? 1 : 0;
    ASSERT_LT(in_scope, files.size());

    std::string folder = install_folder();
    std::vector<std::string> counts;
    int last_count = -1;
    // Every page checks the same things. The count n is read after "Scanning " (9 characters),
    // never goes down, equals position, and sets the bar to n over the whole table: 100 of 400
    // gives 0.25.
    frames_while_on(d, w.check, [&](const wizard_page& pg) {
        EXPECT_EQ(pg.title, "Checking");
        EXPECT_EQ(pg.text, "Scanning " + folder + " now");
        EXPECT_EQ(pg.back.step(), w.first);
        EXPECT_TRUE(pg.next.is_null());
        const std::string tail = " of " + total + " files.";
        EXPECT_EQ(pg.progress_text.rfind("Scanning ", 0), 0u) << pg.progress_text;
        EXPECT_EQ(pg.progress_text.size() > tail.size() &&
                      pg.progress_text.compare(pg.progress_text.size() - tail.size(), tail.size(), tail) == 0,
                  true)
            << pg.progress_text;
        const int n = std::stoi(pg.progress_text.substr(9));
        EXPECT_GE(n, last_count);
        EXPECT_EQ(n, w.check->position);
        EXPECT_NEAR(pg.progress, static_cast<float>(n) / static_cast<float>(files.size()), 1e-4f);
        last_count = n;
        counts.push_back(pg.progress_text);
        // Returns false so the wait lasts until the step is left.
        return false;
    });
    ASSERT_EQ(d.current(), w.last) << w.error_text;
    EXPECT_FALSE(counts.empty()) << "the check of a few hundred files took more than one frame";
    // The check is no longer running once Last is reached.
    EXPECT_EQ(w.check->running, 0);
    for (const ins_file_entry& e : files) {
        const ins_file_version& v = e.current();
        if (ins_in_scope(v)) {
            // Entries in scope get their wanted signature, with GONE read as "NONE". Entries out
            // of scope keep an empty signature.
            EXPECT_EQ(v.sig_have, v.sig_want == "GONE" ? "NONE" : v.sig_want) << v.path;
        } else {
            EXPECT_EQ(v.sig_have, "") << v.path;
        }
    }
}

TEST_F(NetSteps, AnUnreadableInstalledFileEndsTheRunWithItsCode) {
    load_first_release();
    kt::gen_write_install(p, p.first, kt::gen_scope{}, install_folder());
    std::string victim;
    // Takes the last entry that is not GONE and whose file exists.
    for (const ins_file_entry& e : ins_get_directory().files)
        if (e.current().sig_want != "GONE" && kt::file_exists(install_folder() + e.current().path)) victim = e.current().path;
    ASSERT_FALSE(victim.empty());
    const std::string full = install_folder() + victim;

    struct row {
        const char* name;
        bool needs_non_root;
        std::function<void()> spoil;
        std::function<void()> restore;
    };
    // Each row spoils the chosen file one way and restores a readable file afterwards.
    const row rows[] = {
        {"a folder where the file should be", false,
         [&] {
             std::filesystem::remove(full);
             std::filesystem::create_directory(full);
         },
         [&] {
             std::filesystem::remove(full);
             kt::write_file(full, "x");
         }},
        {"a file without read permission", true, [&] { ::chmod(full.c_str(), 0); },
         [&] { ::chmod(full.c_str(), 0644); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Root bypasses file permissions, so this row would not fail.
        if (r.needs_non_root && ::geteuid() == 0) continue;  // root reads it anyway
        r.spoil();
        const size_t log_before = log_text().size();
        test_wizard w(false, {}, true);
        ins_wizard_driver d(w.first);
        d.frame();
        d.next();
        frames_while_on(d, w.check);
        ASSERT_EQ(d.current(), w.last);
        EXPECT_EQ(result_code_domain(w.error_code), static_cast<uint32_t>(rc_domain_errno));
        EXPECT_NE(result_code_value(w.error_code), ENOENT) << "a missing file is no failure";
        EXPECT_EQ(w.error_text, result_code_text(w.error_code));
        EXPECT_EQ(w.check->running, 0);
        // The log names the file being read when the run failed.
        EXPECT_NE(log_text().find("Reading file: " + full, log_before), std::string::npos);
        r.restore();
    }
}

// Each visit to the check starts its count at 0 and sets the scope from the switches, whatever
// scope was set before.
TEST_F(NetSteps, EnteringTheCheckAgainRestartsTheCountAndSetsItsScope) {
    load_first_release();
    kt::gen_write_install(p, p.first, kt::gen_scope{}, install_folder());
    struct row {
        any_checksum_switches s;
        ins_scope scope;  // what the check and the install run then cover
    };
    // Each row pairs the switches with the scope the check must set. The first row's fourth switch
    // is 0, yet its fourth scope value is 1.
    const row rows[] = {
        {{1, 1, 1, 0}, {1, 1, 1, 1}},
        {{0, 1, 1, 1}, {0, 1, 1, 1}},
        {{1, 0, 0, 0}, {1, 0, 0, 0}},
        {{1, 1, 0, 0}, {1, 1, 0, 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.s.program_files) + std::to_string(r.s.scenery_files) +
                     std::to_string(r.s.optional_groups));
        test_wizard w(false, {}, true, r.s);
        ins_wizard_driver d(w.first);
        for (int visit = 0; visit < 2; ++visit) {
            // Visit 0 sets scope (0,1,0) and visit 1 sets (1,0,1), so the check has to overwrite a
            // different scope each time.
            set_install_scope(visit, 1 - visit, visit);  // something else in between
            d.frame();
            d.next();
            ASSERT_EQ(d.current(), w.check);
            EXPECT_EQ(w.check->position, 0);
            const ins_scope& got = ins_get_scope();
            EXPECT_EQ(got.base, r.scope.base);
            EXPECT_EQ(got.scenery, r.scope.scenery);
            EXPECT_EQ(got.group_10, r.scope.group_10);
            EXPECT_EQ(got.group_20, r.scope.group_20);
            d.frame();
            // If the check is still running after a frame, Back finishes it. If it already reached
            // Last, Back from Last returns to First, as the back test shows.
            if (d.current() == w.check) {
                EXPECT_EQ(w.check->running, 1);
                EXPECT_GT(w.check->position, 0);
                d.back();  // finishes the check
                EXPECT_EQ(w.check->running, 0);
            } else {
                d.back();
            }
            ASSERT_EQ(d.current(), w.first);
        }
    }
}

}  // namespace
