/*
 * Compares run pictures with their goldens through ImageMagick's convert, and carries a scripted
 * run from setup to its checks. The constructor clears the run's kept folder and builds display,
 * served product, home and analytics host, seeding the @HOME@ and @LOOKUP@ words. start fills the
 * words into the script, writes run.txt and launches the program. finish waits, copies the working
 * folder's pictures into the kept folder and saves numbered logs. golden_mismatches looks pictures
 * up only in the kept folder, so it gives useful answers only after finish.
 */
#include "run_env.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace e2e {
namespace {

// Reads any picture ImageMagick reads into rows of RGB bytes.
bool read_picture(const std::string& path, std::vector<unsigned char>& rgb, int& w, int& h) {
    // Looked up once per process; when it is empty every read fails, which compare_with_golden
    // reports as "cannot read".
    static const std::string convert = find_program("convert");
    if (convert.empty()) return false;
    // Forcing no alpha and 8-bit depth yields three bytes a pixel, which the a[p * 3 + c] indexing
    // below relies on.
    const kt::run_result r = kt::run_program({convert, path, "-alpha", "off", "-depth", "8", "ppm:-"});
    return r.exit_code == 0 && parse_ppm(r.out, rgb, w, h);
}

// The picture the script's "screenshot NAME" wrote in the folder: NAME.png or NAME_<n>.png.
std::string picture_named(const std::string& folder, const std::string& name) {
    if (kt::file_exists(folder + "/" + name + ".png")) return folder + "/" + name + ".png";
    // Without this check a missing folder would make directory_iterator throw.
    if (!std::filesystem::is_directory(folder)) return "";
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string file = e.path().filename().string();
        // The name must be NAME_, then only digits, then ".png": for "menu", "menu_12.png" has its
        // first non-digit after position 5 at 7, which is 11 - 4. Zero digits ("menu_.png") also
        // pass, and among several matches the one returned follows the directory's unspecified
        // order.
        if (file.rfind(name + "_", 0) == 0 && e.path().extension() == ".png" &&
            file.find_first_not_of("0123456789", name.size() + 1) == file.size() - 4)
            return e.path().string();
    }
    return "";
}

}  // namespace

std::string compare_with_golden(const std::string& picture, const std::string& golden, const std::string& diff,
                                const std::vector<box>& masked) {
    std::vector<unsigned char> a, b;
    int aw = 0, ah = 0, bw = 0, bh = 0;
    // Reading the picture first means an unreadable shot is reported even when the golden is
    // missing too.
    if (!read_picture(picture, a, aw, ah)) return "cannot read " + picture;
    if (!read_picture(golden, b, bw, bh)) return "no golden " + golden;
    // Every return before the diff-writing step leaves no diff picture, which the tests expect for
    // a size mismatch and for a mistaken box.
    if (aw != bw || ah != bh)
        return "size " + std::to_string(aw) + "x" + std::to_string(ah) + " against the golden's " +
               std::to_string(bw) + "x" + std::to_string(bh);
    // A box off the picture is a mistake in the test, not a region to forgive.
    std::vector<bool> skip(static_cast<size_t>(aw) * static_cast<size_t>(ah), false);
    for (const box& m : masked) {
        // Rejects empty boxes as well as boxes off the picture; a box at 90 with width 11 ends at
        // 101 > 100.
        if (m.w <= 0 || m.h <= 0 || m.x < 0 || m.y < 0 || m.x + m.w > aw || m.y + m.h > ah)
            return "the masked box " + std::to_string(m.x) + "," + std::to_string(m.y) + " " + std::to_string(m.w) +
                   "x" + std::to_string(m.h) + " does not lie within the " + std::to_string(aw) + "x" +
                   std::to_string(ah) + " picture";
        // Overlapping boxes mark the same pixels again, so the count below counts each pixel once:
        // rows 0-59 and 40-99 cover 10000 pixels, not 12000.
        for (int y = m.y; y < m.y + m.h; ++y)
            for (int x = m.x; x < m.x + m.w; ++x) skip[static_cast<size_t>(y) * static_cast<size_t>(aw) + static_cast<size_t>(x)] = true;
    }
    const size_t pixels = skip.size();
    // The 0.5% limit is taken of this count, not of the whole picture.
    const size_t compared = pixels - static_cast<size_t>(std::count(skip.begin(), skip.end(), true));
    if (compared == 0) return "the masked boxes leave nothing of the picture to compare";
    // The diff: the picture dimmed, the differing pixels red, the masked ones blue.
    std::vector<unsigned char> d(a.size());
    size_t differing = 0;
    for (size_t p = 0; p < pixels; ++p) {
        if (skip[p]) {
            d[p * 3] = 0;
            d[p * 3 + 1] = 0;
            d[p * 3 + 2] = 160;
            continue;
        }
        bool differs = false;
        // A difference of 24 in every channel still matches; 25 in any one channel makes the pixel
        // differ.
        for (int c = 0; c < 3; ++c) differs |= std::abs(int(a[p * 3 + c]) - int(b[p * 3 + c])) > 24;
        differing += differs;
        // Unchanged pixels become a quarter of the shot's value, so grey 100 becomes 25, the value
        // the tests check.
        for (int c = 0; c < 3; ++c) d[p * 3 + c] = differs ? (c == 0 ? 255 : 0) : static_cast<unsigned char>(a[p * 3 + c] / 4);
    }
    // Integer form of differing/compared <= 0.5%: 50 of 10000 gives 50000 <= 50000 and passes; 51
    // fails. 25 of 5000 passes the same way.
    if (differing * 1000 <= compared * 5) return "";
    const std::string ppm = diff + ".ppm";
    kt::write_file(ppm, "P6\n" + std::to_string(aw) + " " + std::to_string(ah) + "\n255\n" +
                            std::string(d.begin(), d.end()));
    // convert's exit code is not checked; the message names the diff either way.
    kt::run_program({find_program("convert"), ppm, diff});
    std::filesystem::remove(ppm);
    return std::to_string(differing) + " of " + std::to_string(compared) + " pixels compared differ (at most 0.5% may); diff " +
           diff;
}

std::string masked_uuid(const std::string& text) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // A last line without a newline runs to the text's end, and the loop then stops; if that
        // line starts with "uuid " it gains a newline.
        if (end == std::string::npos) end = text.size() - 1;
        const std::string line = text.substr(at, end + 1 - at);
        out += line.rfind("uuid ", 0) == 0 ? std::string("uuid <masked>\n") : line;
        at = end + 1;
    }
    return out;
}

scripted_run::scripted_run(const std::string& run_name, kt::gen_options product) : name(run_name) {
    // The pictures of an earlier try would pass for this one's.
    std::filesystem::remove_all(kept());
    display = std::make_unique<x_display>();
    site = std::make_unique<served_product>(product);
    // The home is made for the display's name, so the display must exist first.
    home = std::make_unique<user_home>(display->name());
    analytics = std::make_unique<analytics_host>();
    words["HOME"] = home->path();
    words["LOOKUP"] = site->lookup_host();
}

scripted_run::~scripted_run() = default;


std::string scripted_run::known() const {
    const std::string f = *home / ".local/share/kestrion_install_11.txt";
    return kt::file_exists(f) ? kt::read_file(f) : "";
}

void scripted_run::register_copies(const std::vector<std::string>& copies) {
    kt::write_file(*home / ".local/share/kestrion_install_11.txt", joined(copies));
}

std::unique_ptr<installer_run> scripted_run::start(const std::string& script, const std::vector<std::string>& extra,
                                                   bool as_ui_script) {
    // A missing script file becomes an empty run.txt rather than an error.
    const std::string file = std::string(KESTRION_SOURCE_DIR) + "/tests/e2e/runs/" + (script.empty() ? name : script) + ".txt";
    std::string text = kt::file_exists(file) ? kt::read_file(file) : "";
    for (const auto& [key, value] : words) text = replaced(text, "@" + key + "@", value);
    kt::write_file(work / "run.txt", text);
    // Each start's log is its own.
    std::filesystem::remove(*home / "installer log.txt");
    // A non-empty lookup_host overrides the served product's, as in a run against a host nobody
    // listens on.
    std::vector<std::string> args{"--telnet_port=0", "--lookup_host=" + (lookup_host.empty() ? site->lookup_host() : lookup_host),
                                  "--analytics_host=" + analytics->host()};
    // Put before every other argument, ahead of the extra ones.
    if (as_ui_script) args.insert(args.begin(), "--ui_script=run.txt");
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<installer_run>(*home, display->name(), args, work.path(), wrapper);
}

int scripted_run::finish(installer_run& run) {
    const char* limit = std::getenv("KESTRION_E2E_RUN_SECONDS");
    // Limit in seconds from the environment, else 600; a value that is not a number gives 0.
    const int code = run.wait_exit(limit ? std::atof(limit) : 600);
    keep_pictures();
    // Each finish numbers its logs, so a second start's logs do not overwrite the first's.
    const std::string n = std::to_string(++m_starts);
    kt::write_file(kept() + "/installer log " + n + ".txt", run.log());
    kt::write_file(kept() + "/output " + n + ".txt", run.out() + run.err());
    return code;
}

std::string scripted_run::script_failures(const installer_run& run, const std::string& console) {
    std::string out = run.out();
    // Dropping '\r' lets the console's "\r\n" lines match the "\n" searches below.
    for (char ch : console)
        if (ch != '\r') out += ch;
    std::string why;
    if (out.find("Test failed") != std::string::npos || run.log().find("Test run failed") != std::string::npos) {
        // Collects each "Test failed" line up to its newline; a last line without one is taken to
        // the end.
        for (size_t at = out.find("Test failed"); at != std::string::npos; at = out.find("Test failed", at + 1))
            why += out.substr(at, out.find('\n', at) - at) + "\n";
        if (why.empty()) why = "the log says the test run failed\n";
    }
    // Checked even when nothing else failed: a script that stops early fails the run.
    if (out.find("Executing:     end\n") == std::string::npos) why += "the script did not reach its end\n";
    return why;
}

std::string scripted_run::kept() const {
    const std::string folder = std::string(KESTRION_BINARY_DIR) + "/e2e/" + name;
    // Created on every call, so callers may write into it at once.
    std::filesystem::create_directories(folder);
    return folder;
}

void scripted_run::keep_pictures() const {
    const std::string to = kept();
    // Only top-level .png files are copied, replacing any of the same name.
    for (const auto& e : std::filesystem::directory_iterator(work.path()))
        if (e.path().extension() == ".png")
            std::filesystem::copy_file(e.path(), to + "/" + e.path().filename().string(),
                                       std::filesystem::copy_options::overwrite_existing);
}

std::vector<std::string> scripted_run::golden_mismatches(const std::vector<golden_picture>& pictures) const {
    std::vector<std::string> out;
    const char* update = std::getenv("KESTRION_E2E_UPDATE_GOLDENS");
    const std::string goldens = std::string(KESTRION_SOURCE_DIR) + "/tests/e2e/goldens/";
    for (const golden_picture& g : pictures) {
        const std::string& p = g.name;
        const std::string shot = picture_named(kept(), p);
        if (shot.empty()) {
            out.push_back(p + ": the run took no such picture");
            continue;
        }
        // Update mode needs exactly "1"; a picture copied there is not compared and reports no
        // mismatch.
        if (update && std::string(update) == "1") {
            std::filesystem::create_directories(goldens);
            std::filesystem::copy_file(shot, goldens + p + ".png", std::filesystem::copy_options::overwrite_existing);
            continue;
        }
        // The diff, when written, lies in the kept folder as NAME.diff.png.
        const std::string why = compare_with_golden(shot, goldens + p + ".png", kept() + "/" + p + ".diff.png", g.masked);
        if (!why.empty()) out.push_back(p + ": " + why);
    }
    return out;
}

std::string scripted_run::wiz_lines(const std::string& log) {
    std::string out;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(at, end - at);
        // Each marker found adds the line from that marker on, so a line holding both markers is
        // emitted twice.
        for (const char* what : {"First wizard: ", "Advancing from wizard step "}) {
            const size_t w = line.find(what);
            if (w != std::string::npos) out += line.substr(w) + "\n";
        }
        at = end + 1;
    }
    return out;
}

}  // namespace e2e
