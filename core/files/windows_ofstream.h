#pragma once
// The output file stream of the program, opened on UTF-8 paths. The path is used
// as given: it is neither normalized nor prefixed with the application folder.
#include <fstream>
#include <string>

class windows_ofstream : public std::ofstream {
public:
    windows_ofstream() = default;
    windows_ofstream(const std::string& path, std::ios_base::openmode mode) { open(path, mode); }
    ~windows_ofstream() override { close(); }

    // Opens with the given mode plus "out"; on success the state is cleared, on
    // failure the fail bit is set. Sharing restrictions do not exist here.
    void open(const std::string& path, std::ios_base::openmode mode = std::ios_base::out, int sharing = 0);

    // Opens for writing a file that replaces path only when the whole file was
    // written: the bytes go to a temporary name in the same folder, which close()
    // renames over path. A failed write, a full disk or a crash leaves the previous
    // file as it was. A read-only path is refused, as a direct open would be.
    // file_mode, when not 0, is the new file's permission bits (0600 for a file
    // that may hold a secret), set before a byte is written; 0 leaves them to the
    // process's umask.
    void open_replacing(const std::string& path, std::ios_base::openmode mode, unsigned file_mode = 0);

    // Closes; for a replacing stream, puts the file in place when everything was
    // written, else removes the temporary file and sets the fail bit.
    void close();

private:
    std::string m_final_path;  // set while a replacing write is open
    std::string m_temp_path;
};
