/*
 * Forwards clipboard and Shift queries to the platform layer; the clipboard read passes a stack
 * sink through the callback's user pointer, which is only valid during that call.
 */
#include "core/ui/text_services.h"

#include "core/ui/MACIBM_window.h"

bool clipboard_get_text(std::string& out) {
    bool got = false;
    struct sink {
        std::string* out;
        bool* got;
    } s{&out, &got};
    MACIBM_clipboard_read(
        [](const std::string& text, void* ud) {
            auto* k = static_cast<sink*>(ud);
            if (text.empty()) return;
            *k->out = text;
            *k->got = true;
        },
        &s);
    return got;
}

void clipboard_set_text(const std::string& text) { MACIBM_clipboard_write(text); }

bool key_shift_down() { return MACIBM_shift_down(); }
