/*
 * Tests CLI_telnet_decode, which feeds each typed byte of a string to a sink's key, reports
 * unknown escapes through unknown_escape, and returns how many bytes it used. An incomplete IAC or
 * ESC sequence at the end is left unconsumed, and the caller keeps it in front of the next input.
 * One test checks a table of inputs. The other cuts a single stream at every position and checks
 * that the parts decode like the whole.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CLI/CLI_telnet_decoder.h"

namespace {

// Keys are stored as ints so they compare directly with the rows' integer lists. Reports are
// appended in arrival order, so the test also checks their sequence.
struct recording_sink : CLI_telnet_key_sink {
    std::vector<int> keys;
    std::string reports;
    void key(unsigned char code) override { keys.push_back(code); }
    void unknown_escape(const std::string& message) override { reports += message; }
};

TEST(TelnetDecoder, BytesBecomeKeysReportsAndWaits) {
    using keys = std::vector<int>;
    struct row {
        const char* what;
        std::string in;
        keys out;
        std::string reports;
        // This is shorter than the input when a sequence is incomplete. For example, "a\xff"
        // consumes 1 byte and leaves the IAC for the next call.
        size_t consumed;
    } rows[] = {
        {"letters", "ab", {'a', 'b'}, "", 2},
        {"NUL after CR is dropped", std::string("x\r\0", 3), {'x', 13}, "", 3},
        {"CR LF gives both keys", "x\r\n", {'x', 13, 10}, "", 3},
        {"IAC DO ECHO is swallowed", "\xff\xfd\x01q", {'q'}, "", 4},
        {"IAC WILL NAWS is swallowed", "\xff\xfb\x1f", {}, "", 3},
        {"a lone IAC waits", "a\xff", {'a'}, "", 1},
        {"IAC and a verb wait", "a\xff\xfd", {'a'}, "", 1},
        {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {30, 31, 29, 28}, "", 12},
        {"a lone ESC waits", "z\x1b", {'z'}, "", 1},
        {"ESC [ waits", "z\x1b[", {'z'}, "", 1},
        {"ESC O A: two-number report, then the letter", "\x1bOA", {'A'}, "UNKNOWN ESCAPE SEQUENCE 27 79\n", 3},
        {"ESC [ 1 ; 5 C: three-number report, the rest typed", "\x1b[1;5C", {';', '5', 'C'},
         "UNKNOWN ESCAPE SEQUENCE 27 91 49\n", 6},
        {"a high third byte is reported as a signed char", "\x1b[\xc3", {}, "UNKNOWN ESCAPE SEQUENCE 27 91 -61\n", 3},
        {"a high second byte too", "\x1b\xe9", {}, "UNKNOWN ESCAPE SEQUENCE 27 -23\n", 2},
        {"ESC ESC: one report, both bytes go", "\x1b\x1bx", {'x'}, "UNKNOWN ESCAPE SEQUENCE 27 27\n", 3},
        {"control and high bytes are keys", "\x01\x05\x08\x7f\x09\x80\xfe", {1, 5, 8, 127, 9, 0x80, 0xfe}, "", 7},
        // IAC SB NAWS 0 80 0 24 IAC SE, then 'k': the first three bytes go, the
        // payload is typed, and the closing IAC SE swallows the byte after it.
        {"subnegotiation", std::string("\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0kz", 11), {0x50, 0x18, 'z'}, "", 11},
        {"empty input", "", {}, "", 0},
    };
    // A fresh sink for each row keeps keys and reports from leaking between rows.
    for (const row& r : rows) {
        recording_sink sink;
        EXPECT_EQ(CLI_telnet_decode(r.in, sink), r.consumed) << r.what;
        EXPECT_EQ(sink.keys, r.out) << r.what;
        EXPECT_EQ(sink.reports, r.reports) << r.what;
    }
}

// Bytes that arrive split across receives decode as if they had come at once.
TEST(TelnetDecoder, SplitArrivalDecodesLikeWhole) {
    // The explicit length of 17 keeps the NUL after CR, because a const char* constructor would
    // stop at it.
    const std::string stream = std::string("ab\xff\xfd\x01\x1b[A\x1bOx\x1b[9c\r\0", 17) + "\xff\xfb\x03";
    recording_sink whole;
    ASSERT_EQ(CLI_telnet_decode(stream, whole), stream.size());
    // Cuts run from 0 to size inclusive, so both an empty first part and an empty second part are
    // covered.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        recording_sink parts;
        std::string pending = stream.substr(0, cut);
        // Erasing only the consumed prefix keeps any incomplete tail, which the next call must
        // finish.
        pending.erase(0, CLI_telnet_decode(pending, parts));
        pending += stream.substr(cut);
        pending.erase(0, CLI_telnet_decode(pending, parts));
        EXPECT_TRUE(pending.empty()) << cut;
        EXPECT_EQ(parts.keys, whole.keys) << cut;
        EXPECT_EQ(parts.reports, whole.reports) << cut;
    }
}

}  // namespace
