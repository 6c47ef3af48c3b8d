#include "core/ui/MACIBM_shell.h"

#include <SDL.h>

#include "core/utils/log.h"

bool MACIBM_shell_open(const std::string& url) {
    const bool web = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
    if (!web || url.find_first_of("\r\n", 0) != std::string::npos) {
        log_printf(log_warning, "SYS", "Refused to open \"%s\": only http and https addresses are opened.", url.c_str());
        return false;
    }
    log_printf(log_info, "SYS", "Opening: %s", url.c_str());
    if (SDL_OpenURL(url.c_str()) != 0) {
        log_printf(log_error, "SYS", "Could not open %s: %s", url.c_str(), SDL_GetError());
        return false;
    }
    return true;
}
