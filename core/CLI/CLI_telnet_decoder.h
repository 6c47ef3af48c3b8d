#pragma once
// The console's byte stream turned into the line editor's keys: telnet commands
// are swallowed, the four arrow sequences become key codes 28 to 31, NUL is
// dropped and every other byte is a key of its own.
#include <cstddef>
#include <string>
#include <string_view>

class CLI_telnet_key_sink {
public:
    virtual void key(unsigned char code) = 0;
    // An escape sequence other than the four arrows; the message ends in "\n".
    virtual void unknown_escape(const std::string& message) = 0;

protected:
    ~CLI_telnet_key_sink() = default;
};

// Decodes from the start of the input until it is used up or a sequence needs more
// bytes; answers how many bytes were consumed (the caller drops them).
size_t CLI_telnet_decode(std::string_view input, CLI_telnet_key_sink& sink);
