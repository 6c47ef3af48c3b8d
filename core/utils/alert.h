#pragma once
// The one call through which code tells the user something that must be read,
// reports a fatal error or a failed assertion.
#include <string>

enum alert_type : unsigned {
    alert_choose_language = 0,
    alert_normal = 1,
    alert_texture = 2,
    alert_graphics = 3,
    alert_fatal = 4,
    alert_assertion = 5,
};

// An alert raised on a worker thread, on its way to the main thread.
class exce_class {
public:
    exce_class() = default;
    exce_class(const std::string& t1, const std::string& t2, const std::string& t3, const std::string& t4,
               const char* source_file, int source_line, int severity)
        : text1(t1), text2(t2), text3(t3), text4(t4), file(source_file), line(source_line), type(severity) {}
    exce_class(const exce_class&) = default;
    exce_class& operator=(const exce_class&) = default;
    virtual ~exce_class() = default;

    std::string text1, text2, text3, text4;
    const char* file = "";
    int line = 0;
    int type = 0;
};

// What the alert hands to the alert window; null members are absent.
struct macibm_alert_content {
    const std::string* text1 = nullptr;
    const std::string* text2 = nullptr;
    const std::string* text3 = nullptr;
    const std::string* plain4 = nullptr;
    const std::string* link4 = nullptr;
    const std::string* button4 = nullptr;
    const std::string* location = nullptr;  // assertions only
};

// Services of the layers above core that the alert needs. Each has a plain
// stand-in until the host installs its own at start-up; tests install theirs.
struct alert_hooks {
    bool (*threads_ready)() = nullptr;           // main thread noted
    bool (*is_main_thread)() = nullptr;
    void (*post_exception)(const exce_class&) = nullptr;  // queue for the main thread
    bool (*alerts_ready)() = nullptr;            // alert windows exist
    // The system message box; the stand-in writes the text to standard error.
    void (*message_box)(const std::string& title, const std::string& text) = nullptr;
    // The modal alert screen; returns when answered.
    void (*run_modal_alert)(const macibm_alert_content& content, unsigned type) = nullptr;
    // Called once an alert has ended (answered or passed over, its log box written):
    // what came to the modal screen that only the ordinary program can handle.
    void (*after_alert)() = nullptr;
    void (*quit)() = nullptr;                    // MACIBM_quit
    // A quit was asked (a signal, the quit command, a lost display): nobody
    // is left to answer, so an alert that would wait for an answer is passed over.
    bool (*quit_asked)() = nullptr;
    void (*orderly_shutdown)() = nullptr;        // host teardown before a fatal exit 0
    // Before a fatal end, once: the application leaves the step under way as a quit
    // does (a new installation is removed). Called only through MACIBM_leave_work.
    void (*leave_work)() = nullptr;
};
alert_hooks& MACIBM_alert_hooks();
// Leaves the step under way through the leave_work hook, once for the process
// whichever path comes first (the run loop's end, a launch, a fatal end); a later
// call does nothing, and a fatal end raised during it ends the program at once.
void MACIBM_leave_work();

void MACIBM_alert(const std::string& text1, const std::string& text2, const std::string& text3,
                  const std::string& text4, unsigned type, const char* source_file, int line);
[[noreturn]] void MACIBM_fatal_exit(int how);
// The log line of an alert passed over unanswered because a quit was asked.
void MACIBM_alert_log_passed_over(unsigned type);
void MACIBM_alert_log_box(const std::string& text1, const std::string& text2, const std::string& text3,
                          const std::string& text4, const std::string& location);

// A failed check: type-5 alert with the standard texts.
#define KSTR_ASSERT(cond)                                                                                      \
    do {                                                                                                       \
        if (!(cond))                                                                                           \
            MACIBM_alert("rel_assert Error! Possibly an out of range vector! Attach the debugger and see who called this!", \
                         #cond, __func__, "Please report this to Orvellan.", alert_assertion, __FILE__, __LINE__); \
    } while (0)
