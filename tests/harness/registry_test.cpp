// The tokenizer, the typed slots, line matching with its completions, and
// dispatch's two error messages.
#include <gtest/gtest.h>

#include "core/CLI/CLI_registry.h"
#include "core/utils/UTL_strings.h"
#include "tests/harness/harness_test_util.h"

using harnesstest::recording_pipe;

namespace {

// Joins words with '|' in brackets so a failure shows where the words split.
std::string show(const CLI_words& words) {
    std::string s = "[";
    for (size_t i = 0; i < words.size(); ++i) s += (i ? "|" : "") + words[i];
    return s + "]";
}

// Blanks of any kind split words; quotes group bytes without ending a word and an unclosed quote
// runs to the end; outside quotes a backslash takes the next byte, turning n, t and r into control
// bytes, and a lone trailing one is dropped; inside quotes a backslash is literal.
TEST(CliTokenize, SplitsQuotesAndEscapesByTheByte) {
    struct row {
        const char* line;
        CLI_words words;
        bool ends_after_word;
    };
    const row rows[] = {
        {"", {}, false},
        {"   \t ", {}, false},
        {"echo hello", {"echo", "hello"}, false},
        {"echo hello ", {"echo", "hello"}, true},
        {"  a\tb\nc\v\f\rd  ", {"a", "b", "c", "d"}, true},
        {"say \"a b\"\\ c", {"say", "a b c"}, false},
        {"x\\n", {"x\n"}, false},
        {"\\t\\r\\q\\\\", {"\t\rq\\"}, false},
        {"say \"abc", {"say", "abc"}, false},
        {"say \"abc ", {"say", "abc "}, false},
        {"a\"b c\"d", {"ab cd"}, false},
        {"\"\"", {""}, false},
        {"\"\" x", {"", "x"}, false},
        {"one \"\" ", {"one", ""}, true},
        {"a\\", {"a"}, false},
        {"\\ a", {" a"}, false},
        {"\"a\\b\"", {"a\\b"}, false},
        {"\"a\\\"b", {"a\\b"}, false},  // no escaping inside quotes: the second quote closes
        {"a\\\"b", {"a\"b"}, false},
        {"\\\"a b\"", {"\"a", "b"}, false},
        {"\xc3\xa9t\xc3\xa9 \xff", {"\xc3\xa9t\xc3\xa9", "\xff"}, false},
        {"wait ui\t", {"wait", "ui"}, true},
    };
    for (const row& r : rows) {
        CLI_words words{"stale"};
        // The list starts stale and the flag opposite to the expected value, so each row proves
        // CLI_tokenize clears the words and always writes the flag.
        bool ends = !r.ends_after_word;
        CLI_tokenize(r.line, words, &ends);
        EXPECT_EQ(show(words), show(r.words)) << "line: '" << r.line << "'";
        EXPECT_EQ(ends, r.ends_after_word) << "line: '" << r.line << "'";
    }
}

class CliRegistry : public ::testing::Test {
protected:
    harnesstest::registry_scope scope;
    void SetUp() override { CLI_register_token_handlers(); }
};

// For each slot validate, complete and CLI_token_matches must agree: a valid text completes to
// itself alone, an invalid one to nothing.
TEST_F(CliRegistry, TypedSlotsAcceptWhatTheirConversionConsumesWhole) {
    struct row {
        const char* slot;
        const char* text;
        bool valid;
    };
    const row rows[] = {
        {"<int>", "0", true},
        {"<int>", "+0", true},
        {"<int>", "-0", true},
        {"<int>", "12", true},
        {"<int>", "-3", true},
        {"<int>", "0x10", true},
        {"<int>", "010", true},
        {"<int>", " 7", true},  // strtol skips leading blanks
        {"<int>", "99999999999999999999999", true},  // overflow: accepted, the value is unused
        {"<int>", "-99999999999999999999999", true},
        {"<int>", "", false},
        {"<int>", "08", false},  // octal stops at the 8
        {"<int>", "0x", false},
        {"<int>", "1.5", false},
        {"<int>", "7 ", false},
        {"<int>", "abc", false},
        {"<float>", "0.5", true},
        {"<float>", "-2", true},
        {"<float>", "1e-999", true},  // underflow is finite
        // Not a number, or one a float cannot hold: a wait or a label on it would never end.
        {"<float>", "nan", false},
        {"<float>", "-nan", false},
        {"<float>", "1e39", false},
        {"<float>", "-1e39", false},
        {"<float>", "3.4e38", true},
        {"<float>", "3.5e38", false},
        {"<float>", "0x1p3", true},
        {"<float>", "inf", false},
        {"<float>", "-infinity", false},
        {"<float>", "1e999", false},
        {"<float>", "", false},
        {"<float>", "1x", false},
        {"<string>", "", true},
        {"<string>", "any \"thing\"", true},
    };
    for (const row& r : rows) {
        CLI_token_handler* h = CLI_token_handler_map().at(r.slot);
        EXPECT_EQ(h->validate(r.slot, r.text), r.valid) << r.slot << " '" << r.text << "'";
        // Starts stale, so complete must clear the list as well as fill it.
        std::vector<std::string> candidates{"stale"};
        h->complete(r.slot, r.text, candidates);
        EXPECT_EQ(candidates, r.valid ? std::vector<std::string>{r.text} : std::vector<std::string>{})
            << r.slot << " '" << r.text << "'";
        EXPECT_EQ(CLI_token_matches(r.slot, r.text), r.valid) << r.slot << " '" << r.text << "'";
    }
}

// A literal pattern word matches any non-empty prefix of itself, case-sensitive; an empty pattern
// word never matches; a slot word matches only through a registered handler.
TEST_F(CliRegistry, WordMatchingTakesAnyPrefixOfALiteralAndNothingForUnknownSlots) {
    struct row {
        const char* pattern_word;
        const char* typed;
        bool matches;
    };
    const row rows[] = {
        {"echo", "echo", true}, {"echo", "e", true},    {"echo", "", false},    {"echo", "echoo", false},
        {"echo", "Echo", false}, {"echo", "cho", false}, {"", "", false},        {"", "x", false},
        {"<foo>", "x", false},   {"<string>", "", true}, {"<int", "<int", false},  // no handler: no match
    };
    for (const row& r : rows)
        EXPECT_EQ(CLI_token_matches(r.pattern_word, r.typed), r.matches)
            << "'" << r.pattern_word << "' against '" << r.typed << "'";
}

TEST_F(CliRegistry, FindCommandMatchesOnePatternAndCompletesTheWordBeingTyped) {
    const char* patterns[] = {"echo <string>",
                              "wait <float>",
                              "wait ui <string>",
                              "wait ui <string> <float>",
                              "wait text <string>",
                              "wait text <string> <float>",
                              "click at <int> <int> for <float>",
                              "help",
                              "help <string>",
                              "dup",
                              "dup",
                              "bad <foo>"};
    // "dup" is registered twice and "<foo>" has no handler, to test ambiguity and unknown slots.
    for (const char* p : patterns) CLI_register_callback(p, nullptr, "");
    // Maps the returned factory back to its pattern words by comparing pointers with each registry
    // entry.
    auto pattern_of = [](CLI_command_factory* f) -> std::string {
        if (!f) return "(none)";
        for (const CLI_command_entry& e : CLI_command_registry())
            if (e.factory.get() == f) return UTL_join(e.words, " ");
        return "(unknown factory)";
    };
    using list = std::vector<std::string>;
    struct row {
        const char* line;
        const char* match;
        list completions;
    };
    const row rows[] = {
        {"", "(none)", {}},
        {"   ", "(none)", {}},
        {"echo hello", "echo <string>", {"echo hello"}},
        {"ech hello", "echo <string>", {"ech hello"}},
        {"echo \"a b\"", "echo <string>", {"echo a b"}},
        {"echo hello there", "(none)", {}},
        {"ec", "(none)", {"echo "}},
        {"wait", "(none)", {"wait ", "wait ", "wait ", "wait ", "wait "}},
        {"wait ", "(none)", {"wait ui ", "wait ui ", "wait text ", "wait text "}},
        {"wait 2", "wait <float>", {"wait 2"}},
        {"wait 1e999", "(none)", {}},
        {"wait u", "(none)", {"wait ui ", "wait ui "}},
        {"wait ui Inst", "wait ui <string>", {"wait ui Inst", "wait ui Inst "}},
        {"wait ui Inst 3", "wait ui <string> <float>", {"wait ui Inst 3"}},
        {"wait ui Inst x", "(none)", {}},
        {"click at 0x10 -3 for 1", "click at <int> <int> for <float>", {"click at 0x10 -3 for 1"}},
        {"click at 0x10 1.5 for 1", "(none)", {}},
        {"c a 1 2 f 0.25", "click at <int> <int> for <float>", {"c a 1 2 f 0.25"}},
        {"help", "help", {"help", "help "}},
        {"he", "help", {"help", "help "}},
        {"dup", "(none)", {"dup", "dup"}},
        {"du", "(none)", {"dup", "dup"}},
        {"echo hello\t", "(none)", {}},
        {"wait ui\t", "(none)", {"wait ui  ", "wait ui  "}},
        {"bad x", "(none)", {}},
        {"bad ", "(none)", {}},
        {"click \"Inst", "(none)", {}},
        {"x", "(none)", {}},
    };
    for (const row& r : rows) {
        list completions{"stale"};
        CLI_command_factory* f = CLI_find_command(r.line, completions);
        EXPECT_EQ(pattern_of(f), r.match) << "line: '" << r.line << "'";
        EXPECT_EQ(completions, r.completions) << "line: '" << r.line << "'";
    }
}

TEST_F(CliRegistry, CompletionCarriesQuotedWordsWithoutTheirQuotes) {
    // Only "click <string>" is registered, so the quoted, unclosed "Inst" matches and completes
    // without its quote.
    CLI_register_callback("click <string>", nullptr, "");
    std::vector<std::string> completions;
    EXPECT_NE(CLI_find_command("click \"Inst", completions), nullptr);
    EXPECT_EQ(completions, std::vector<std::string>{"click Inst"});
}

TEST_F(CliRegistry, ListCommandsKeepsRegistrationOrderAndHelpTexts) {
    CLI_register_callback("zeta", nullptr, "last letter");
    CLI_register_callback("alpha <int>", nullptr, "");
    // A second "zeta" is listed again in its own place with its own help text, not merged.
    CLI_register_callback("zeta", nullptr, "again");
    const auto listed = CLI_list_commands();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].first, CLI_words{"zeta"});
    EXPECT_EQ(listed[0].second, "last letter");
    EXPECT_EQ(listed[1].first, (CLI_words{"alpha", "<int>"}));
    EXPECT_EQ(listed[1].second, "");
    EXPECT_EQ(listed[2].second, "again");
}

TEST_F(CliRegistry, TokenHandlerRegistrationReplacesTheOldHandler) {
    struct only_yes : CLI_simple_token_handler {
        bool validate(const std::string&, const std::string& t) override { return t == "yes"; }
    } yes;
    CLI_register_callback("answer <int>", nullptr, "");
    std::vector<std::string> completions;
    EXPECT_NE(CLI_find_command("answer 4", completions), nullptr);
    // The local handler takes the place of <int>, so "4" stops matching and "yes" starts.
    CLI_register_token_handler("<int>", &yes);
    EXPECT_EQ(CLI_find_command("answer 4", completions), nullptr);
    EXPECT_NE(CLI_find_command("answer yes", completions), nullptr);
}

TEST(CliCommonPrefix, ShortensToTheSharedBytes) {
    struct row {
        const char* a;
        const char* b;
        const char* out;
    };
    // Bytes are compared one by one and case matters; é and è share only their first byte 0xc3, so
    // the prefix can cut a UTF-8 sequence.
    const row rows[] = {{"wait ui ", "wait text ", "wait "}, {"echo", "echo", "echo"}, {"echo ", "ec", "ec"},
                        {"abc", "", ""},                    {"", "abc", ""},         {"Abc", "abc", ""},
                        {"\xc3\xa9x", "\xc3\xa8x", "\xc3"}};
    for (const row& r : rows) {
        std::string a = r.a;
        CLI_common_prefix(a, r.b);
        EXPECT_EQ(a, r.out) << "'" << r.a << "' and '" << r.b << "'";
    }
}

TEST_F(CliRegistry, DispatchQueuesTheUntrimmedWordsOrSaysWhyItCannot) {
    CLI_register_callback("echo <string>", nullptr, "");
    CLI_register_callback("wait <float>", nullptr, "");
    CLI_register_callback("wait ui <string>", nullptr, "");
    CLI_register_callback("dup", nullptr, "");
    CLI_register_callback("dup", nullptr, "");
    struct row {
        const char* line;
        bool queued;
        const char* message;
    };
    // A true return queues one pending entry and writes nothing; otherwise "Command incomplete" is
    // written when the line only begins patterns or fits several, and "Command not found" in the
    // other cases.
    const row rows[] = {
        {"  echo hello  ", true, ""},
        {"echo \"  two  blanks \"", true, ""},
        {"   ", false, "Command not found: '   '.\n"},
        {"", false, "Command not found: ''.\n"},
        {"wait", false, "Command incomplete: 'wait'.\n"},
        {"wait 1e999", false, "Command not found: 'wait 1e999'.\n"},
        {"echo hello\t", false, "Command not found: 'echo hello\t'.\n"},
        {"wait ui\t", false, "Command incomplete: 'wait ui\t'.\n"},
        {"dup", false, "Command incomplete: 'dup'.\n"},
        {"#echo x", false, "Command not found: '#echo x'.\n"},
        // The reply is the client's own: its line comes back as typed, control bytes too.
        {"nonsense\x1b[31m\x07\r", false, "Command not found: 'nonsense\x1b[31m\x07\r'.\n"},
        {"wait ui\x1b", false, "Command not found: 'wait ui\x1b'.\n"},
        {"wai\x7f", false, "Command not found: 'wai\x7f'.\n"},
        {"wait\f", false, "Command incomplete: 'wait\f'.\n"},
    };
    for (const row& r : rows) {
        recording_pipe pipe;
        CLI_session session(&pipe);
        EXPECT_EQ(session.dispatch(r.line), r.queued) << "line: '" << r.line << "'";
        EXPECT_EQ(pipe.text, r.message) << "line: '" << r.line << "'";
        EXPECT_EQ(session.m_pending.size(), r.queued ? 1u : 0u) << "line: '" << r.line << "'";
        // Dispatch only queues; m_ready stays empty until the session runs the entry.
        EXPECT_TRUE(session.m_ready.empty()) << "commands are made only when their turn comes";
    }
    recording_pipe pipe;
    CLI_session session(&pipe);
    ASSERT_TRUE(session.dispatch("  echo \"  two  blanks \"  "));
    // Blanks outside quotes are dropped while the quoted word keeps its inner and edge blanks, and
    // the entry records the session's pipe for its reply.
    EXPECT_EQ(session.m_pending[0].words, (CLI_words{"echo", "  two  blanks "}));
    EXPECT_EQ(session.m_pending[0].pipe, &pipe);
}

}  // namespace
