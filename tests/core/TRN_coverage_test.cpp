#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/utils/TRN_translate.h"
#include "core/utils/UTL_utf8.h"
#include "core/utils/cmd_line.h"
#include "core/utils/log.h"
#include "core/utils/product_identity.h"
#include "test_util.h"

// Every English text the program hands to the translator as a literal must be in
// every translation file, so that a new text without its translations fails here
// rather than showing up in English on a user's screen.

namespace {

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Reads a quoted literal starting at src[i] (the opening quote) and returns its
// value; i ends past the closing quote.
std::string read_literal(const std::string& src, size_t& i) {
    const char quote = src[i++];
    std::string out;
    while (i < src.size() && src[i] != quote) {
        char c = src[i++];
        if (c != '\\' || i >= src.size()) {
            out += c;
            continue;
        }
        char e = src[i++];
        auto hex = [&](size_t max_digits) {
            unsigned long v = 0;
            for (size_t n = 0; n < max_digits && i < src.size() && std::isxdigit(static_cast<unsigned char>(src[i])); ++n)
            {
                const char d = static_cast<char>(std::tolower(static_cast<unsigned char>(src[i++])));
                v = v * 16 + static_cast<unsigned long>(d <= '9' ? d - '0' : d - 'a' + 10);
            }
            return v;
        };
        switch (e) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': UTL_utf8_append(out, static_cast<char32_t>(hex(4))); break;
            case 'U': UTL_utf8_append(out, static_cast<char32_t>(hex(8))); break;
            case 'x': out += static_cast<char>(hex(2)); break;
            default: out += e; break;  // \" \' \\ \?
        }
    }
    ++i;
    return out;
}

// The texts given as literals to TRN_translate or TRN_translate_plural in one
// source text. Adjacent literals are one text; a literal joined to something else
// with "+" is composed at run time and has no fixed English text.
std::vector<std::string> literal_texts(const std::string& src) {
    std::vector<std::string> found;
    for (const std::string name : {"TRN_translate(", "TRN_translate_plural("}) {
        size_t at = 0;
        while ((at = src.find(name, at)) != std::string::npos) {
            size_t i = at + name.size();
            const bool boundary = at == 0 || !is_word_char(src[at - 1]);
            at = i;
            if (!boundary) continue;
            // The call's argument as tokens: a literal's value, or any other token.
            struct token {
                bool literal;
                std::string text;
            };
            std::vector<token> tokens;
            int depth = 1;
            while (i < src.size() && depth > 0) {
                char c = src[i];
                if (std::isspace(static_cast<unsigned char>(c))) {
                    ++i;
                } else if (src.compare(i, 2, "//") == 0) {
                    i = src.find('\n', i);
                    if (i == std::string::npos) i = src.size();
                } else if (src.compare(i, 2, "/*") == 0) {
                    size_t e = src.find("*/", i + 2);
                    i = e == std::string::npos ? src.size() : e + 2;
                } else if (c == '"') {
                    // Inside a nested call a literal is that call's argument, not a text.
                    std::string value = read_literal(src, i);
                    tokens.push_back({depth == 1, depth == 1 ? value : "\"\""});
                } else if (c == '\'') {
                    read_literal(src, i);
                    tokens.push_back({false, "'"});
                } else if (is_word_char(c)) {
                    size_t s = i;
                    while (i < src.size() && is_word_char(src[i])) ++i;
                    tokens.push_back({false, src.substr(s, i - s)});
                } else {
                    if (c == '(') ++depth;
                    if (c == ')') --depth;
                    if (depth > 0) tokens.push_back({false, std::string(1, c)});
                    ++i;
                }
            }
            for (size_t k = 0; k < tokens.size();) {
                if (!tokens[k].literal) {
                    ++k;
                    continue;
                }
                size_t j = k;
                std::string text;
                while (j < tokens.size() && tokens[j].literal) text += tokens[j++].text;
                const bool composed =
                    (k > 0 && tokens[k - 1].text == "+") || (j < tokens.size() && tokens[j].text == "+");
                if (!composed && !text.empty()) found.push_back(text);
                k = j;
            }
        }
    }
    return found;
}

TEST(TrnCoverage, ScannerFindsTheLiteralTexts) {
    struct scan_case {
        const char* source;
        std::vector<std::string> texts;
    };
    const scan_case cases[] = {
        {R"(b.add(TRN_translate("Back"));)", {"Back"}},
        {"x = TRN_translate(\"Part one, \"\n    // why it is split\n    \"part /* two */.\");", {"Part one, part /* two */."}},
        {R"(TRN_translate(gone ? "Delete" : "Keep"))", {"Delete", "Keep"}},
        {R"(TRN_translate("Go to " + std::string(site) + " for help."))", {}},
        {R"(TRN_substitute(TRN_translate("Error: %1:message%."), text("not me")))", {"Error: %1:message%."}},
        {R"(TRN_translate("Loading bitmap ") + name + ".")", {"Loading bitmap "}},
        {R"(TRN_translate("Kestrion\u2019s \"best\"\n"))", {"Kestrion\xE2\x80\x99s \"best\"\n"}},
        {R"(TRN_translate(c == ')' ? "Close" : "Open"))", {"Close", "Open"}},
        {R"(TRN_translate_plural(n, "%1:n% file", "%1:n% files"))", {"%1:n% file", "%1:n% files"}},
        {R"(my_TRN_translate("No"); TRN_translate(reason); TRN_translate(""))", {}},
        {R"(TRN_translate(f("(", 1)) TRN_translate("After"))", {"After"}},
    };
    for (const scan_case& c : cases) EXPECT_EQ(literal_texts(c.source), c.texts) << c.source;
}

TEST(TrnCoverage, EveryLiteralTextIsInEveryTranslationFile) {
    std::set<std::string> texts;
    for (const char* part : {"core", "app"}) {
        const std::filesystem::path root = std::filesystem::path(KESTRION_SOURCE_DIR) / part;
        ASSERT_TRUE(std::filesystem::is_directory(root)) << root;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            for (std::string& t : literal_texts(s.str())) texts.insert(std::move(t));
        }
    }
    // The program asks for far more than a handful; finding few means the scan broke.
    ASSERT_GT(texts.size(), 40u);

    // The translator itself records what it cannot find, exactly as it looks texts up.
    kt::temp_dir dir;
    const std::string saved_folder = get_product_identity().application_folder;
    get_product_identity().application_folder = dir.path();
    TRN_reset_for_tests();
    log_init_buffers();
    cmd_line_store().options["--missing_strings"] = "";
    const std::string record = dir / "Untranslated Strings.txt";
    std::string before;
    for (int i = 1; i < TRN_language_count; ++i) {
        TRN_load_language(i);
        ASSERT_EQ(TRN_get_current_language(), i);
        for (const std::string& t : texts) TRN_translate(t);
        const std::string now = kt::file_exists(record) ? kt::read_file(record) : std::string();
        EXPECT_EQ(now, before) << TRN_get_language_name(i) << " lacks:\n" << now.substr(before.size());
        before = now;
    }
    cmd_line_store().options.erase("--missing_strings");
    TRN_reset_for_tests();
    get_product_identity().application_folder = saved_folder;
}

}  // namespace
