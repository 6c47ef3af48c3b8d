#pragma once
// An X display for one test: a private Xvfb when the program is on PATH, so that no
// other test's window takes the pointer or shows in a screenshot; else DISPLAY.
#include <sys/types.h>

#include <string>

namespace kt {

class private_display {
public:
    private_display();
    ~private_display();
    private_display(const private_display&) = delete;
    private_display& operator=(const private_display&) = delete;
    const std::string& name() const { return m_name; }  // ":N"
    // Ends the private server now: its clients lose their display. False when the
    // display is not a private one.
    bool end_server();

private:
    void stop();
    std::string m_name;
    pid_t m_pid = 0;
};

}  // namespace kt
