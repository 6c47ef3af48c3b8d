// The harness console of the real program on the update wizard: a telnet client
// lists the welcome page's buttons and the registered commands, and takes a
// screenshot while the file-modified dialog runs its own frames.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <regex>

#include "core/utils/MD5.h"
#include "e2e_fixture.h"
#include "loopback_connect.h"

namespace {

// The console client with one command's output taken at a time.
class console : public kt::text_client {
public:
    using kt::text_client::text_client;

    // What one command printed: the line is typed, the command's output is taken up
    // to the echo of a marker line typed only once the command has started (its
    // output is all written in the frame it starts in, before the marker arrives).
    std::string run(const std::string& line) {
        send(line + "\r");
        read_through("Executing:     " + line + "\r\n");
        send("echo -\r");
        std::string out = read_through("echo -\r\n");
        read_through("Executing:     echo -\r\n-\r\n");
        return out.size() >= 8 ? out.substr(0, out.size() - 8) : "(no marker) " + out;
    }
};

std::string entered(const std::string& title) { return "\" to \"" + title + "\"\n"; }

// A picture as rows of RGB bytes, read through ImageMagick.
bool read_picture(const std::string& path, std::vector<unsigned char>& rgb, int& w, int& h) {
    const std::string convert = e2e::find_program("convert");
    if (convert.empty()) return false;
    kt::run_result r = kt::run_program({convert, path, "-depth", "8", "ppm:-"});
    return r.exit_code == 0 && e2e::parse_ppm(r.out, rgb, w, h);
}

// The share of pixels (0 to 1) whose colours differ by more than a little.
double differing_share(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    if (a.size() != b.size() || a.empty()) return 1.0;
    size_t differ = 0;
    for (size_t i = 0; i + 2 < a.size(); i += 3) {
        const int d = std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]);
        if (d > 24) ++differ;
    }
    return static_cast<double>(differ) / static_cast<double>(a.size() / 3);
}

// The box of the strongly blue pixels of a picture: the face of the dialog's
// highlighted first choice, the one blue thing on it. False when there is none.
bool find_blue_face(const std::vector<unsigned char>& rgb, int w, int h, e2e::box& face) {
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = &rgb[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3];
            if (p[2] > 180 && p[2] > p[0] + 100 && p[2] > p[1] + 40) {
                x0 = std::min(x0, x), y0 = std::min(y0, y);
                x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
        }
    if (x1 < 0) return false;
    face = e2e::box{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    return true;
}

class E2eConsole : public e2e::product_test {
protected:
    E2eConsole() : e2e::product_test(28, 30, 1u << 20) {}

    std::unique_ptr<e2e::installer_run> start(const std::string& folder_text) {
        auto run = std::make_unique<e2e::installer_run>(
            *home, display->name(),
            std::vector<std::string>{"--testing", "--telnet_port=0", folder_text,
                                     "--lookup_host=" + site->lookup_host()},
            home->path());
        EXPECT_TRUE(run->wait_window()) << run->log() << run->err();
        EXPECT_TRUE(run->wait_log("Updater selected installation " + dest + "\n")) << run->log();
        return run;
    }
};

}  // namespace

namespace {

// The lines of a text, sorted.
std::vector<std::string> sorted_lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at) + "(unterminated)");
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST_F(E2eConsole, TheWelcomePageAndTheCommandListOverTheConsole) {
    kt::write_file(dest + "keep.txt", "");
    auto run = start(dest);
    ASSERT_TRUE(run->wait_log("opening wizard step \"Main Menu - Web Update\"\n")) << run->log();
    const int port = e2e::console_port(*run);
    ASSERT_NE(port, 0) << run->log();
    console c(port);
    ASSERT_TRUE(c.connected);
    c.read_through("\xff\xfb\x03");

    // Every visible button, a line each: its text, the image-only settings button by
    // its image's name, the help text after a colon where there is one.
    EXPECT_EQ(sorted_lines(c.run("dump buttons")),
              (std::vector<std::string>{"Back", "Cancel Installation", "Check for new betas as well as updates",
                                        "Continue", "Learn More",
                                        "button_settings_gray.png: Open the installer options"}));
    // The page has no text field, so nothing is listed and nothing is skipped.
    EXPECT_EQ(c.run("dump text_boxes"), "");

    // Registration order (base rows, then the interface's, then the test rows), a
    // blank after every pattern word, no comment row.
    const std::string help = c.run("help");
    EXPECT_EQ(help.rfind("echo <string> \r\nwait <float> \r\nmonitor fps \r\n", 0), 0u) << help;
    std::vector<std::string> rows;
    for (size_t at = 0; at < help.size();) {
        const size_t end = help.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << help;
        rows.push_back(help.substr(at, end - at));
        at = end + 2;
    }
    auto row_index = [&](const std::string& head) {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].rfind(head, 0) == 0) return static_cast<long>(i);
        return -1L;
    };
    for (const std::string& r : rows) {
        EXPECT_TRUE(r.ends_with(" ") || r.find(" - ") != std::string::npos) << r;
        EXPECT_NE(r.front(), '#') << "no comment row: " << r;
        EXPECT_NE(r.rfind("//", 0), 0u) << "no comment row: " << r;
    }
    EXPECT_LT(row_index("end monitor"), row_index("wait ui <string> - "));
    EXPECT_LT(row_index("wait ui <string> - "), row_index("dump buttons"));
    EXPECT_LT(row_index("screenshot <string>"), row_index("label <string> - "));
    EXPECT_LT(row_index("label <string> - "), row_index("quit - Exit the app"));
    EXPECT_EQ(rows.back(), "help <string> - Prints a list of all registed commands matching <string>");
    const std::string waits = c.run("help wait");
    EXPECT_EQ(waits.rfind("wait <float> \r\nwait ui <string> - ", 0), 0u) << waits;
    size_t wait_rows = 0;
    for (size_t at = waits.find("\r\n"); at != std::string::npos; at = waits.find("\r\n", at + 2)) ++wait_rows;
    EXPECT_EQ(wait_rows, 5u) << waits;
    EXPECT_EQ(c.run("help Execute"), "");

    c.send("quit\r");
    EXPECT_EQ(run->wait_exit(), 0) << run->err();
    EXPECT_TRUE(run->log().ends_with("Clean exit from threads.\n")) << run->log();
}

TEST_F(E2eConsole, AScreenshotWhileTheFileModifiedDialogIsUpPicturesTheDialog) {
    kt::run_result d = e2e::run_engine_driver(
        *home, {"install", "--dest", dest, "--lookup_host", site->lookup_host(), "--log", *home / "driver log.txt"});
    ASSERT_EQ(d.exit_code, 0) << d.out << d.err;
    // A file of the first release that the beta release changes, edited by the user
    // so that its bytes match no version.
    const kt::gen_file* changed = nullptr;
    for (const kt::gen_file& f : site->product.second.files) {
        const kt::gen_file* old = site->product.first.find(f.path);
        if (!changed && old && !f.cur().gone && !old->cur().gone && !f.cur().tiles() && !old->cur().tiles() &&
            f.cur().md5 != old->cur().md5 && kt::file_exists(dest + f.path))
            changed = &f;
    }
    ASSERT_NE(changed, nullptr) << "the generated product changes no installed file";
    kt::write_file(dest + changed->path, "edited by the user\n");

    auto run = start("BTA" + dest);
    const int port = e2e::console_port(*run);
    ASSERT_NE(port, 0) << run->log();
    console c(port);
    ASSERT_TRUE(c.connected);
    c.read_through("\xff\xfb\x03");

    ASSERT_TRUE(run->key("Return"));
    ASSERT_TRUE(run->wait_log(entered("Check Disk Space"))) << run->log();
    // The page as it stands before the dialog, once drawn.
    std::vector<unsigned char> page;
    int page_w = 0, page_h = 0;
    ASSERT_EQ(c.run("wait 0.5"), "");
    ASSERT_TRUE(run->grab(page, page_w, page_h));
    ASSERT_TRUE(run->key("Return"));
    ASSERT_TRUE(run->wait_log("File: " + dest + changed->path + "  sig_want=")) << run->log();

    // The harness steps in the dialog's frames: it sees the dialog's buttons only.
    const std::vector<std::string> buttons = sorted_lines(c.run("dump buttons"));
    EXPECT_EQ(buttons, (std::vector<std::string>{"Cancel the Installation", "Do this for all files in this directory",
                                                 "Keep the Old File", "Overwrite the Old File"}));

    EXPECT_EQ(c.run("screenshot dialog.png"), "");
    const std::string shot = *home / "dialog.png_1.png";
    ASSERT_TRUE(kt::file_exists(shot));
    std::vector<unsigned char> pictured, shown;
    int w = 0, h = 0, shown_w = 0, shown_h = 0;
    ASSERT_TRUE(read_picture(shot, pictured, w, h));
    ASSERT_TRUE(run->grab(shown, shown_w, shown_h));
    ASSERT_EQ(w, shown_w);
    ASSERT_EQ(h, shown_h);
    ASSERT_EQ(w, page_w);
    ASSERT_EQ(h, page_h);
    // The picture is what the window shows with the dialog up, and not the page.
    const double against_shown = differing_share(pictured, shown), against_page = differing_share(pictured, page);
    EXPECT_LT(against_shown, 0.01);
    EXPECT_GT(against_page, 0.2);
    run->screenshot("console_file_modified_dialog");

    // Its first choice, "Overwrite the Old File", replaces the user's file.
    e2e::box overwrite;
    ASSERT_TRUE(find_blue_face(shown, shown_w, shown_h, overwrite)) << "no highlighted choice on the dialog";
    ASSERT_TRUE(run->click(overwrite.cx(), overwrite.cy()));
    ASSERT_TRUE(run->wait_log(entered("Finish"))) << run->log();
    EXPECT_EQ(md5_hex(kt::read_file(dest + changed->path)), changed->cur().md5);
    EXPECT_EQ(run->log_count("File: "), 1) << run->log();

    c.send("quit\r");
    EXPECT_EQ(run->wait_exit(), 0) << run->err();
    EXPECT_TRUE(run->log().ends_with("Clean exit from threads.\n")) << run->log();
}

}  // namespace
