// Each of the eight languages drives the real program through scripted flows with
// "--missing_strings": the scripts wait for and click the texts as that language's
// file translates them, and every text the program asks for on the way has its
// translation, so "Untranslated Strings.txt" stays empty. The pictures the scripts
// take are kept under <build>/e2e_shots as langs_<code>_<name>.png.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "e2e_fixture.h"

namespace {

struct language {
    const char* code;
    const char* file;  // under resources/translations, without ".txt"
    const char* name;  // as the log's language line writes it
};

const language languages[] = {
    {"fr", "French", "Français"},      {"de", "German", "Deutsch"},    {"ru", "Russian", "Русский"},
    {"it", "Italian", "Italiano"},     {"es", "Spanish", "Español"},   {"pt", "Portuguese", "Português"},
    {"ja", "Japanese", "日本語"},      {"zh", "Chinese", "中文"},
};

std::filesystem::path source_dir() { return KESTRION_SOURCE_DIR; }

// The plain entries of one translation file, the first of a repeated English text
// winning as in the program; line breaks written as backslash-n read as themselves.
std::map<std::string, std::string> read_translations(const std::string& file) {
    auto unescape = [](std::string s) {
        for (size_t at = 0; (at = s.find('\\', at)) != std::string::npos; ++at) {
            if (at + 1 < s.size() && (s[at + 1] == 'n' || s[at + 1] == 'r'))
                s.replace(at, 2, s[at + 1] == 'n' ? "\n" : "\r");
        }
        return s;
    };
    std::map<std::string, std::string> table;
    std::ifstream in(source_dir() / "resources/translations" / (file + ".txt"));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("STRING ", 0) != 0) continue;
        const size_t split = line.find("====");
        if (split == std::string::npos) continue;
        table.emplace(unescape(line.substr(7, split - 7)), unescape(line.substr(split + 4)));
    }
    return table;
}

// Writes a flow's script with the texts of one language.
class script_writer {
public:
    explicit script_writer(const language& lang) : m_table(read_translations(lang.file)), m_name(lang.name) {}

    const std::string& language_name() const { return m_name; }

    // The translation, quoted for the script; a text the file lacks fails the test.
    std::string text(const std::string& english) const {
        auto it = m_table.find(english);
        if (it == m_table.end()) {
            ADD_FAILURE() << "no translation of \"" << english << "\"";
            return quoted(english);
        }
        return quoted(it->second);
    }
    // The longest run of the translation between its placeholders: what a page shows
    // of a text whose placeholders are filled with values the script cannot know.
    std::string fragment(const std::string& english) const {
        auto it = m_table.find(english);
        if (it == m_table.end()) {
            ADD_FAILURE() << "no translation of \"" << english << "\"";
            return quoted(english);
        }
        const std::string& t = it->second;
        std::string best;
        size_t from = 0;
        for (;;) {
            const size_t open = t.find('%', from);
            const std::string run = t.substr(from, open == std::string::npos ? std::string::npos : open - from);
            if (run.size() > best.size()) best = run;
            if (open == std::string::npos) break;
            const size_t colon = t.find(':', open);
            const size_t close = colon == std::string::npos ? std::string::npos : t.find('%', colon);
            if (close == std::string::npos) break;
            from = close + 1;
        }
        return quoted(best);
    }

private:
    static std::string quoted(const std::string& s) {
        EXPECT_EQ(s.find('"'), std::string::npos) << s;
        EXPECT_EQ(s.find('\n'), std::string::npos) << s;
        return "\"" + s + "\"";
    }
    std::map<std::string, std::string> m_table;
    std::string m_name;
};

enum class flow { update, scenery, demo, failure };

const char* flow_name(flow f) {
    switch (f) {
        case flow::update: return "update";
        case flow::scenery: return "scenery";
        case flow::demo: return "demo";
        case flow::failure: return "failure";
    }
    return "";
}

// The welcome page of the update, the settings popup, the disk page and the
// finished page.
std::string update_script(const script_writer& w) {
    return "wait ui \"Net start WC\" 60\n"
           "wait text " + w.text("This installer will guide you through the process of updating your copy of Kestrion "
                                 "11 to the latest version.") + " 60\n"
           "expect text " + w.text("Check for new betas as well as updates") + "\n"
           "wait 1\n"
           "screenshot update_welcome\n"
           "click button_settings\n"
           "wait text " + w.text("INSTALLER SETTINGS") + " 10\n"
           // Choosing another language asks for a restart, in the language in force.
           "click \"English\"\n"
           "wait text " + w.text("Restart the installer to apply changes.") + " 10\n"
           "wait 0.5\n"
           "screenshot settings\n"
           "click \"" + w.language_name() + "\"\n"
           "wait 0.5\n"
           // "Done" reads like the step list's "Finish" in some languages: the key closes it.
           "press escape\n"
           "wait 0.5\n"
           "expect text " + w.text("INSTALLER SETTINGS") + " hidden\n"
           "press return\n"
           "wait text " + w.text("You have enough free disk space to update Kestrion 11.") + " 120\n"
           "wait 1\n"
           "screenshot disk_space\n"
           "press return\n"
           "wait text " + w.fragment("Finished updating %1:install path%.") + " 120\n"
           "expect text " + w.text("Fly Kestrion Now") + "\n"
           "wait 1\n"
           "screenshot finished\n";
}

// The scenery welcome page, the world map with everything deselected, the removal
// and on from the finished page to the update's welcome page.
std::string scenery_script(const script_writer& w) {
    return "wait text " + w.text("This installer will guide you through the process of adding and removing scenery.") +
           " 60\n"
           "wait 1\n"
           "screenshot scenery_welcome\n"
           "press return\n"
           "wait text " + w.text("Select None") + " 180\n"
           "wait 1\n"
           "screenshot map\n"
           "click " + w.text("Select None") + "\n"
           "wait 1\n"
           "screenshot map_none\n"
           "press return\n"
           "wait text " + w.text("Scenery has been removed to match your choices on the map.") + " 300\n"
           "wait 1\n"
           "screenshot scenery_finished\n"
           "click " + w.text("Check for Updates") + "\n"
           "wait text " + w.text("Kestrion 11 Web Updater") + " 60\n";
}

// The brand-new menu, the agreement, the location page and the demo's finished page.
std::string demo_script(const script_writer& w) {
    return "wait text " + w.text("What would you like to install?") + " 60\n"
           "wait 1\n"
           "screenshot menu_welcome\n"
           "click " + w.text("Install a Free Demo of Kestrion") + "\n"
           "wait text " + w.text("I agree to the terms of the EULA") + " 60\n"
           "check " + w.text("I agree to the terms of the EULA") + "\n"
           "wait 1\n"
           "screenshot agreement\n"
           "press return\n"
           "wait text " + w.text("You have enough free disk space to install the Kestrion 11 Demo at this location.") +
           " 120\n"
           "wait 1\n"
           "screenshot location\n"
           "press return\n"
           "wait text " + w.fragment("The Kestrion 11 Demo has finished installing at: %1:file path%.") + " 300\n"
           "expect text " + w.text("Fly Kestrion 11 Now") + "\n"
           "wait 1\n"
           "screenshot demo_finished\n";
}

// An update whose lookup server refuses the connection: the failure page with its
// advice and technical text, and the support button.
std::string failure_script(const script_writer& w) {
    return "wait ui \"Net start WC\" 60\n"
           "wait text " + w.text("Check for new betas as well as updates") + " 60\n"
           "press return\n"
           "wait text " + w.text("There was a problem updating Kestrion.") + " 120\n"
           "expect text " + w.text("Please check your internet connection and try again, or contact Orvellan tech "
                                   "support for help.") + "\n"
           "expect text " + w.fragment("(The technical problem was: %1:cryptic error message%.)") + "\n"
           "expect text " + w.text("Contact Support") + "\n"
           "wait 1\n"
           "screenshot failure\n";
}

struct flow_case {
    language lang;
    flow what;
};

void PrintTo(const flow_case& c, std::ostream* os) { *os << c.lang.code << " " << flow_name(c.what); }

std::string case_name(const testing::TestParamInfo<flow_case>& info) {
    return std::string(info.param.lang.code) + "_" + flow_name(info.param.what);
}

class E2eLanguages : public e2e::product_test, public testing::WithParamInterface<flow_case> {
protected:
    E2eLanguages() : e2e::product_test(32, 30, 1u << 20) {}

    void install_first_release() {
        kt::run_result d = e2e::run_engine_driver(
            *home, {"install", "--dest", dest, "--lookup_host", site->lookup_host(), "--log", *home / "driver log.txt"});
        ASSERT_EQ(d.exit_code, 0) << d.out << d.err;
    }

    kt::temp_dir work;  // the program's working folder: the record and the pictures land here
};

TEST_P(E2eLanguages, AFlowLeavesNoTextUntranslated) {
    const language& lang = GetParam().lang;
    const flow what = GetParam().what;
    const script_writer w(lang);

    std::string body;
    std::vector<std::string> args{"--ui_script=flow.txt", "--lang=" + std::string(lang.code), "--missing_strings",
                                  "--analytics_host=" + site->lookup_host()};
    switch (what) {
        case flow::update:
            install_first_release();
            body = update_script(w);
            // With the beta wish the update downloads, so the install page shows its counts.
            args.insert(args.end(), {"BTA" + dest, "--lookup_host=" + site->lookup_host()});
            break;
        case flow::scenery:
            install_first_release();
            body = scenery_script(w);
            args.insert(args.end(), {"SCN" + dest, "--lookup_host=" + site->lookup_host()});
            break;
        case flow::demo:
            body = demo_script(w);
            args.push_back("--lookup_host=" + site->lookup_host());
            break;
        case flow::failure:
            install_first_release();
            body = failure_script(w);
            // Nobody listens there.
            args.insert(args.end(), {dest, "--lookup_host=" + kt::http_test_server::closed_host()});
            break;
    }
    if (HasFatalFailure() || HasNonfatalFailure()) return;
    std::ofstream(work / "flow.txt") << "I\n1000\nCLI_SCRIPT\ntest \"" << flow_name(what) << "\"\n" << body
                                     << "end\nquit\n";

    e2e::installer_run run(*home, display->name(), args, work.path());
    const int code = run.wait_exit(600);
    const std::string out = run.out();
    const std::string log = run.log();

    // Keep the pictures, named by language and page.
    const std::filesystem::path shots = std::filesystem::path(KESTRION_BINARY_DIR) / "e2e_shots";
    std::filesystem::create_directories(shots);
    for (const auto& entry : std::filesystem::directory_iterator(work.path())) {
        std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".png") continue;
        if (const size_t cut = name.rfind("_1.png"); cut != std::string::npos) name = name.substr(0, cut) + ".png";
        std::filesystem::copy_file(entry.path(), shots / ("langs_" + std::string(lang.code) + "_" + name),
                                   std::filesystem::copy_options::overwrite_existing);
    }

    EXPECT_EQ(code, 0) << out << run.err() << log;
    EXPECT_EQ(out.find("Test failed"), std::string::npos) << out;
    // The language really was in force: without it nothing would be looked up.
    EXPECT_NE(log.find(" ==== CHANGING LANGUAGE TO: " + std::string(lang.name) + ". ====\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("Could not find translation file"), std::string::npos) << log;
    const std::string record = work / "Untranslated Strings.txt";
    EXPECT_TRUE(!kt::file_exists(record) || kt::read_file(record).empty())
        << lang.file << " lacks:\n" << kt::read_file(record);
}

// Every language runs the update (welcome, settings, disk, install and finished
// pages), the failure page and the demo from the brand-new menu; the map runs in
// Japanese, Chinese and Russian and in every other one of the rest.
std::vector<flow_case> flow_cases() {
    std::vector<flow_case> cases;
    int i = 0;
    for (const language& l : languages) {
        for (flow f : {flow::update, flow::failure, flow::demo}) cases.push_back({l, f});
        const std::string code = l.code;
        if (code == "ja" || code == "zh" || code == "ru" || i++ % 2 == 0) cases.push_back({l, flow::scenery});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EightLanguages, E2eLanguages, testing::ValuesIn(flow_cases()), case_name);

}  // namespace
