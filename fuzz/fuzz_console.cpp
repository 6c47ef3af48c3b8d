// The console's byte stream as a client sends it: the telnet decoder, the line editor
// with Tab completion and its history, and every finished line matched against the
// whole command table and made into its commands (as when the line's turn comes),
// which are then dropped unrun.
#include <string>
#include <string_view>

#include "core/CLI/CLI_commands.h"
#include "core/CLI/CLI_line_editor.h"
#include "core/CLI/CLI_registry.h"
#include "core/CLI/CLI_telnet_decoder.h"
#include "harness_support.h"
#include "fuzz_support.h"

namespace {

class session_io : public CLI_line_editor_io {
public:
    explicit session_io(CLI_session& session) : m_session(session) {}
    void print(const std::string&) override {}
    void replace_text(const std::string&, const std::string&) override {}
    void bell() override {}
    std::vector<std::string> completions(const std::string& line) override {
        std::vector<std::string> out;
        CLI_find_command(line, out);
        return out;
    }
    void dispatch(const std::string& line) override {
        m_session.dispatch(line);
        kfuzz::make_commands(m_session);
    }

private:
    CLI_session& m_session;
};

class keys : public CLI_telnet_key_sink {
public:
    keys(CLI_session& session, session_io& io) : m_session(session), m_io(io) {}
    void key(unsigned char code) override { m_session.edit_key(code, m_io); }
    void unknown_escape(const std::string&) override {}

private:
    CLI_session& m_session;
    session_io& m_io;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kfuzz::init();
    kfuzz::init_harness();
    kfuzz::discard_pipe pipe;
    CLI_session session(&pipe);
    session_io io(session);
    keys sink(session, io);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // As it arrives over several frames: what a frame could not decode waits.
    std::string waiting;
    for (size_t at = 0; at < input.size(); at += 1024) {
        waiting.append(input.substr(at, 1024));
        waiting.erase(0, CLI_telnet_decode(waiting, sink));
    }
    return 0;
}
