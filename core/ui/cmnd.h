#pragma once
// Commands (named user actions), their owners and the key bindings that drive them.
#include <string>
#include <vector>

class cmnd_handler {
public:
    virtual ~cmnd_handler() = default;
    virtual void begin(int /*index*/) {}
    virtual void continue_cmnd(int /*index*/, float /*seconds_held*/, float /*frame_step*/) {}
    virtual void end(int /*index*/) {}
};

enum : int {
    cmnd_nothing = 0,
    cmnd_quit = 1,
    cmnd_scrshot = 2,
    cmnd_menu = 3,
    cmnd_make_icons = 4,
    cmnd_make_single_icon = 5,
    cmnd_make_all_missing_icons = 6,
};

class cmnd_table {
public:
    struct entry {
        std::string identifier, path, description;
        cmnd_handler* owner = nullptr;
        int hold_count = 0;
        float start_time = 0;
        int default_key = 0, default_modifiers = 0;
    };
    cmnd_table();
    int find(const std::string& path) const;
    std::string path(int index) const;
    std::string description(int index) const;
    void list_children(const std::string& prefix, std::vector<std::string>& out) const;
    void set_handler(int index, cmnd_handler* handler);
    int count() const { return static_cast<int>(m_entries.size()); }
    entry& at(int index) { return m_entries[index]; }
    const entry& at(int index) const { return m_entries[index]; }

private:
    std::vector<entry> m_entries;
};
cmnd_table& get_cmnd_table();

void cmnd_begin(int index);
void cmnd_continue(int index);
void cmnd_end(int index);
// Begins, continues and ends the quit command at once: the window's close callback.
void cmnd_quit_trio(void* window, void* data, void*, void*);

struct key_binding {
    int key = 0;
    int modifiers = 0;
    int command = 0;
    int held = 0;
};

class key_binding_set {
public:
    void cmnd_key_press(int key_code, int flags);
    int last_key = 0;
    int last_modifiers = 0;
    std::vector<key_binding> bindings;
};
key_binding_set& get_key_bindings();

void cmnd_release_all();
void key_bindings_io();
// The frame's step: continues the command of every held binding.
void cmnd_continue_held();

std::string key_display_name(int key_code);
std::string modifier_display_text(int flags);
bool char_to_key(int character, int* key_code, int* shift);

// Services of higher layers the commands read; null reads as "no".
struct cmnd_hooks {
    bool (*recorder_playing_back)() = nullptr;
};
cmnd_hooks& get_cmnd_hooks();
