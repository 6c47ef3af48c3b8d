#pragma once
// The command tree and the keyboard-focus chain. Every widget and every widget
// controller is a commander; keys enter at the focus root and go down the chain
// of focused_child links, so the deepest commander sees a key first.
#include <string>
#include <vector>

class gui_widget;

// Key classes of the accepted-key mask.
enum : int {
    gui_key_tab = 0x1,
    gui_key_enter = 0x2,
    gui_key_erase = 0x4,
    gui_key_escape = 0x8,
    gui_key_navigation = 0x10,
    gui_key_letter = 0x20,
    gui_key_digit = 0x40,
    gui_key_sign = 0x80,
    gui_key_space = 0x100,
    gui_key_other_printable = 0x200,
    gui_key_clipboard = 0x400,
    gui_key_control = 0x800,
    gui_key_text_entry = 0x1000,  // not a class: marks text fields
};

// Modifier flags of the host's key events.
enum : int { gui_mod_shift = 1, gui_mod_alt = 2, gui_mod_control = 4, gui_mod_key_down = 8, gui_mod_key_up = 16 };

class gui_commander {
public:
    explicit gui_commander(gui_commander* command_parent = nullptr) : m_command_parent(command_parent) {}
    gui_commander(const gui_commander&) = delete;
    gui_commander& operator=(const gui_commander&) = delete;
    virtual ~gui_commander();

    virtual void describe(std::string& out) = 0;
    virtual bool accepts_focus() = 0;
    virtual bool allows_child_focus() = 0;
    virtual bool is_text_entry() { return (m_key_mask & gui_key_text_entry) != 0; }
    virtual void collect_commanders(std::vector<gui_commander*>& out) = 0;
    virtual bool key_down(int a, int b) = 0;
    virtual bool key_char(int c, int k, int flags) = 0;
    virtual void focus_lost() = 0;
    virtual bool dispatch_key_down(int a, int b, int c);
    virtual bool dispatch_key_char(int c, int k, int flags);

    gui_commander* m_command_parent = nullptr;
    gui_commander* m_focused_child = nullptr;
    int m_key_mask = 0xFFF;
    // Set while the object's destructors run: such an object is never told focus_lost.
    bool m_destroying = false;
};

// The focus root is set together with the root controller.
gui_commander* gui_focus_root();
void gui_set_focus_root(gui_commander* root);
// The end of the chain from the focus root; null without a focus root.
gui_commander* gui_focused_leaf();
// Walking up from c meets only links that point back down to it and ends at the focus root.
bool gui_is_on_focus_chain(const gui_commander* c);

bool gui_take_focus(gui_commander* c);
void gui_set_command_parent(gui_commander* c, gui_commander* parent);
void gui_release_focus(gui_widget* w);
bool gui_relink_focus(gui_commander* c, gui_commander* descendant);
bool gui_set_focused_child(gui_commander* c, gui_commander* child);
bool gui_is_focused_leaf(const gui_commander* c);
bool gui_key_char(int c, int k, int flags);

// The key's class bit (one of the gui_key_* classes above).
int gui_key_class(int c, int k, int flags);
bool gui_accepts_key(const gui_commander* commander, int c, int k, int flags);

bool gui_focus_cycle(bool backward, gui_widget* root);
int gui_collect_focus_order(gui_widget* w, std::vector<gui_widget*>& out);
