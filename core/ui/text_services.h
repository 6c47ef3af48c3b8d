#pragma once
// The clipboard and the Shift state as the toolkit's text fields use them.
#include <string>

// True and the clipboard's text when it holds non-empty text; otherwise false and
// out is left as it was.
bool clipboard_get_text(std::string& out);
void clipboard_set_text(const std::string& text);
// True while a Shift key is held.
bool key_shift_down();
