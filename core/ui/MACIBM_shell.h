#pragma once
// The desktop's shell services: web pages in the browser and the folder picker.
// Both start a desktop program (xdg-open, zenity) without a shell; when it is
// missing or fails, an alert in the window says so and names what to install.
#include <string>

// Opens a web page in the user's browser. Only http and https addresses are
// opened; anything else is refused (false) so that no outside text can make the
// desktop run a program or open a local file. Programs are started through
// FILE_launch_and_quit instead.
bool MACIBM_shell_open(const std::string& url);
bool MACIBM_shell_open_utf8(const std::string& url, const std::string* parameters);

// Once a frame, on the main thread: collects the page openers that have ended and
// reports those that failed. Returns how many still run.
int MACIBM_shell_poll();

// Asks the user for a folder with the desktop's folder dialog (zenity, started
// without a shell). Returns a new string holding the folder ending in "/", which
// the caller frees with delete, or null when the user cancels or no dialog could
// be shown. The prompt and button text are not shown.
std::string* MACIBM_browse_for_folder(const std::string& title, const std::string& prompt, const std::string& button,
                                      const std::string* initial_folder);
