/*
 * Walks the console's bytes once from the start and hands each finished key or unknown escape to
 * the sink. It stops at a sequence whose tail has not arrived yet, so the returned count leaves
 * that tail for the next call.
 */
#include "core/CLI/CLI_telnet_decoder.h"

#include "core/utils/printf_string.h"

size_t CLI_telnet_decode(std::string_view input, CLI_telnet_key_sink& sink) {
    size_t at = 0;
    while (at < input.size()) {
        const size_t left = input.size() - at;
        const unsigned char b = static_cast<unsigned char>(input[at]);
        if (b == 0) {
            at += 1;
        } else if (b == 255) {
            // IAC verb option: no option is negotiated, so nothing is answered.
            if (left < 3) break;
            at += 3;
        } else if (b == 27) {
            // A lone ESC, or ESC followed by "[", waits for more bytes: for "ab" followed by ESC
            // and "[", keys a and b are sent and 2 is returned.
            if (left < 2) break;
            if (input[at + 1] != '[') {
                // The second byte is printed as a signed char, so bytes above 127 show as negative
                // numbers; ESC and that byte are consumed together.
                sink.unknown_escape(printf_string("UNKNOWN ESCAPE SEQUENCE %d %d\n", 27,
                                                  static_cast<int>(static_cast<signed char>(input[at + 1]))));
                at += 2;
                continue;
            }
            if (left < 3) break;
            switch (input[at + 2]) {
                case 'A': sink.key(30); break;
                case 'B': sink.key(31); break;
                case 'C': sink.key(29); break;
                case 'D': sink.key(28); break;
                default:
                    sink.unknown_escape(printf_string("UNKNOWN ESCAPE SEQUENCE %d %d %d\n", 27, 91,
                                                      static_cast<int>(static_cast<signed char>(input[at + 2]))));
            }
            at += 3;
        } else {
            sink.key(b);
            at += 1;
        }
    }
    return at;
}
