#include "core/utils/alert.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "core/files/FILE_utils.h"
#include "core/utils/cmd_line.h"
#include "core/utils/UTL_strings.h"
#include "core/utils/log.h"

namespace {

// Main-thread state; atomic only because an alert raised before the main thread is
// known may come from any thread.
std::atomic<int> alert_in_progress{0};

void default_message_box(const std::string& title, const std::string& text) {
    std::fprintf(stderr, "%s\n%s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
}

const char* const box_rule = "+-------------------------------------------------------------------------------";

}  // namespace

alert_hooks& MACIBM_alert_hooks() {
    static alert_hooks hooks;
    return hooks;
}

void MACIBM_alert_log_box(const std::string& text1, const std::string& text2, const std::string& text3,
                          const std::string& text4, const std::string& location) {
    log_printf(log_error, "SYS", "%s", box_rule);
    // A text may carry outside text (a path, a script's line): each stays one line of the box.
    for (const std::string* t : {&text1, &text2, &text3, &text4, &location})
        log_printf(log_error, "SYS", "| %s", log_escaped(*t).c_str());
    log_printf(log_error, "SYS", "%s", box_rule);
    log_flush();
}

void MACIBM_alert_log_passed_over(unsigned type) {
    log_printf(log_info, "SYS", "A quit was asked: %s is passed over unanswered.",
               type == alert_choose_language ? "the language chooser" : "the alert");
}

namespace {
// The step under way is left once, whichever path comes first: 0 not yet, 1 being
// left, 2 left.
std::atomic<int> leave_state{0};
}  // namespace

void MACIBM_leave_work() {
    alert_hooks& h = MACIBM_alert_hooks();
    int expected = 0;
    if (!h.leave_work || !leave_state.compare_exchange_strong(expected, 1)) return;
    h.leave_work();
    leave_state.store(2);
}

[[noreturn]] void MACIBM_fatal_exit(int how) {
    alert_hooks& h = MACIBM_alert_hooks();
    // A fatal end raised while the step is being left (an alert or an assertion in
    // the leaving itself, whoever began it) ends at once; otherwise the step is left
    // first, unless it already was.
    if (leave_state.load() == 1) {
        how = 1;
    } else if (h.leave_work && leave_state.load() == 0) {
        if (h.quit) h.quit();
        MACIBM_leave_work();
    }
    // The exit skips the exit handlers, which would remove the temporary folder.
    if (how == 2) {
        log_sync();
        std::fflush(stdout);
        FILE_remove_private_temp_folder();
        std::_Exit(1);
    }
    if (h.quit) h.quit();
    if (how == 1) {
        log_sync();
        std::fflush(stdout);
        FILE_remove_private_temp_folder();
        std::_Exit(1);
    }
    if (h.orderly_shutdown) h.orderly_shutdown();
    log_sync();
    log_stream().close();
    std::fflush(stdout);
    FILE_remove_private_temp_folder();
    // A fatal alert is a failure of the run, whatever the user answered.
    std::_Exit(1);
}

void MACIBM_alert(const std::string& text1, const std::string& text2, const std::string& text3,
                  const std::string& text4, unsigned type, const char* source_file, int line) {
    alert_hooks& h = MACIBM_alert_hooks();
    const bool threads_known = h.threads_ready && h.threads_ready();
    if (threads_known && h.is_main_thread && !h.is_main_thread()) {
        if (type == alert_assertion) {
            for (const std::string* t : {&text1, &text2, &text3, &text4})
                log_printf(log_error, "SYS", "THREAD FATAL ASSERT: %s", log_escaped(*t).c_str());
            log_printf(log_error, "SYS", "THREAD FATAL ASSERT: %s:%d", source_file ? source_file : "", line);
            log_sync();
            std::_Exit(3);  // at once: no exit handlers, no destructors
        }
        if (h.post_exception) {
            h.post_exception(exce_class(text1, text2, text3, text4, source_file, line, static_cast<int>(type)));
        } else if (type != alert_choose_language) {
            // No queue to the main thread yet: keep the alert in the log rather than lose it.
            MACIBM_alert_log_box(text1, text2, text3, text4, std::string());
        }
        return;
    }

    // Every log box names where the alert came from; only an assertion shows it on screen.
    const std::string location = "(" + std::string(UTL_file_name_part(source_file)) + ":" + std::to_string(line) + ")";
    std::string label;
    macibm_alert_content content;
    content.text1 = &text1;
    content.text2 = &text2;
    content.text3 = &text3;
    if (UTL_starts_with(text4, "http://") || UTL_starts_with(text4, "https://")) {
        content.link4 = &text4;
    } else if (UTL_starts_with(text4, "[ ") && text4.size() >= 4 && text4.find(" ]", 2) == text4.size() - 2) {
        label = text4.substr(2, text4.size() - 4);
        content.button4 = &label;
    } else {
        content.plain4 = &text4;
    }
    if (type == alert_assertion) content.location = &location;

    const int skip_kind = (type == alert_texture || type == alert_graphics) ? 8 : 9;
    if (cmd_line_skip_interaction(skip_kind)) {
        MACIBM_alert_log_box(text1, text2, text3, text4, location);
        std::printf("E/%s: %s\n", "SYS", box_rule);
        const std::string* const lines[] = {&text1, &text2, &text3, &text4, &location};
        for (const std::string* t : lines) std::printf("E/%s: | %s\n", "SYS", log_escaped(*t).c_str());
        std::printf("E/%s: %s\n", "SYS", box_rule);
        std::fflush(stdout);
        if (type == alert_fatal || type == alert_assertion) MACIBM_fatal_exit(2);
        return;
    }

    const int was_in_progress = alert_in_progress.exchange(1);
    const bool ready = h.alerts_ready && h.alerts_ready();
    const bool boxed = !ready || was_in_progress || !h.run_modal_alert;
    const bool shown = boxed || !(text1.empty() && text2.empty() && text3.empty() && text4.empty());
    if (shown && h.quit_asked && h.quit_asked()) {
        // The log box below keeps what it said.
        MACIBM_alert_log_passed_over(type);
    } else if (boxed) {
        (h.message_box ? h.message_box : default_message_box)("Tarnwick Message", text1 + "\n" + text2 + "\n" + text3 + "\n" + text4);
    } else if (shown) {
        h.run_modal_alert(content, type);
    }
    const bool fatal = (type == alert_assertion) || was_in_progress;
    if ((type >= alert_normal && type <= alert_fatal) || fatal) MACIBM_alert_log_box(text1, text2, text3, text4, location);
    if (type == alert_fatal || fatal) MACIBM_fatal_exit(fatal ? 1 : 0);
    alert_in_progress.store(0);
    if (h.after_alert) h.after_alert();
}
