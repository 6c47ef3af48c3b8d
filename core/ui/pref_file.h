#pragma once
// The framework's preference files: "tag value" lines read whole into a map, or
// written in call order, through the same typed operations.
#include <map>
#include <string>
#include <vector>

#include "core/files/windows_ofstream.h"

enum pref_mode { pref_read = 0, pref_write = 1 };

struct pref_enum_pair {
    const char* name;
    int value;
};

class pref_file : public windows_ofstream {
public:
    // file_mode, when not 0, is a written file's permission bits.
    pref_file(const std::string& path, int mode, unsigned file_mode = 0);
    ~pref_file() override;
    pref_file(const pref_file&) = delete;
    pref_file& operator=(const pref_file&) = delete;

    int mode() const { return m_mode; }
    void push_prefix(const std::string& name);
    void pop_prefix();
    const std::string& current_prefix() const { return m_prefix; }

    // Each answers true when a read found the key; a write answers false.
    bool io_string(std::string& value, const std::string& key);
    bool io_int(int& value, const std::string& key);
    bool io_float(float& value, const std::string& key);
    bool io_double(double& value, const std::string& key);
    bool io_enum(int& value, const pref_enum_pair* table, int count, const std::string& key);
    void io_int_array(int* values, int count, const std::string& name);
    void io_float_array(float* values, int count, const std::string& name);
    void io_float_vector(std::vector<float>& values, const std::string& name);

    // Read mode: every tag of the file with its value.
    const std::map<std::string, std::string>& entries() const { return m_entries; }

private:
    bool lookup(const std::string& key, std::string& out) const;
    void write_line(const std::string& key, const std::string& value);

    int m_mode;
    std::map<std::string, std::string> m_entries;
    std::vector<std::string> m_prefix_stack;
    std::string m_prefix;
};

// True when some value has a magnitude of at least 0.01 (a NaN counts too).
bool pref_any_nonzero(const std::vector<std::vector<float>>& lists);

// Reads (mode 0) or writes (mode 1) the preference file of a kind; kind 11 is the
// installer's own file, other kinds name no file.
void pref_load_save(int kind, int mode);
inline constexpr int pref_kind_installer = 11;

std::string pref_installer_path();
std::string pref_sim_path();

// What the installer's file holds besides the language: the beta wish lives in
// the application, the proxy in the HTTP layer; each installs its own at start-up.
struct pref_installer_hooks {
    int* get_beta = nullptr;
    std::string (*get_proxy)() = nullptr;
    void (*set_proxy)(const std::string& proxy) = nullptr;
};
pref_installer_hooks& pref_get_installer_hooks();
