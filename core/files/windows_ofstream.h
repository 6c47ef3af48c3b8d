#pragma once
// The output file stream of the program, opened on UTF-8 paths. The path is used
// as given: it is neither normalized nor prefixed with the application folder.
#include <fstream>
#include <string>

class windows_ofstream : public std::ofstream {
public:
    windows_ofstream() = default;
    windows_ofstream(const std::string& path, std::ios_base::openmode mode) { open(path, mode); }

    // Opens with the given mode plus "out"; on success the state is cleared, on
    // failure the fail bit is set. Sharing restrictions do not exist here.
    void open(const std::string& path, std::ios_base::openmode mode = std::ios_base::out, int sharing = 0) {
        (void)sharing;
        if (is_open()) close();
        std::ofstream::open(path, mode | std::ios_base::out);
        if (is_open()) clear();
        else setstate(std::ios_base::failbit);
    }
};
