#pragma once
#include <string>

// Opens a web page in the user's browser. Only http and https addresses are
// opened; anything else is refused (false) so that no outside text can make the
// desktop run a program or open a local file.
bool MACIBM_shell_open(const std::string& url);
