// Script files as "--ui_script" names them: the header check, comments and every line
// matched and queued on the script session, then made into its commands. The
// "script" lines among them that name something in the working folder run (they load
// this script again, or refuse what is no script); a script that never stops loading
// is a fault, and so is a line queued from a script over its bound.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/CLI/CLI_scripts.h"
#include "fuzz_support.h"
#include "harness_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kfuzz::init();
    kfuzz::init_harness();
    static const uint64_t bound = kfuzz::lower_read_bound(FILE_bound_script);
    static const bool in_work_dir = ::chdir(kfuzz::work_dir().c_str()) == 0;
    if (!in_work_dir) std::abort();
    static kfuzz::discard_pipe pipe;
    kfuzz::write_input("script.txt", data, size);
    delete CLI_script_session();
    CLI_script_session() = nullptr;

    CLI_load_script_file(&pipe, "script.txt");
    CLI_session* session = CLI_script_session();
    if (!session) return 0;
    if (size > bound && (!session->m_pending.empty() || !session->m_ready.empty())) {
        std::fprintf(stderr, "a script of %zu bytes, over its bound, was queued\n", size);
        std::abort();
    }
    // Every line of the input, and of each script a line loads, is taken once; more
    // than that many commands means loading never ends.
    long budget = 64 * (static_cast<long>(size) + 16);
    while (!session->m_pending.empty() || !session->m_ready.empty()) {
        if (--budget < 0) {
            std::fprintf(stderr, "the script's loading never ends\n");
            std::abort();
        }
        session->expand_pending();
        if (session->m_ready.empty()) continue;
        std::unique_ptr<CLI_command> command = std::move(session->m_ready.front());
        session->m_ready.pop_front();
        // A script that cannot be read at all ends the program, as it should; only
        // names of what is there are loaded.
        auto* load = dynamic_cast<cli_load_script*>(command.get());
        std::error_code ec;
        if (load && load->m_words.size() > 1 && std::filesystem::exists(load->m_words[1], ec)) load->step();
    }
    return 0;
}
