#include "core/files/windows_ofstream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "core/files/FILE_path_parts.h"

namespace {

// The descriptor under a file buffer: the standard library opens without
// close-on-exec, so every program started later (a browser, the folder picker)
// would inherit each file the program keeps open, the log among them.
struct filebuf_fd : std::filebuf {
    static int of(std::filebuf& b) { return (b.*(&filebuf_fd::_M_file)).fd(); }
};

void close_on_exec(std::ofstream& stream) {
    if (!stream.is_open()) return;
    const int fd = filebuf_fd::of(*stream.rdbuf());
    if (fd >= 0) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

}  // namespace

void windows_ofstream::open(const std::string& path, std::ios_base::openmode mode, int sharing) {
    (void)sharing;
    if (is_open()) close();
    m_final_path.clear();
    std::ofstream::open(path, mode | std::ios_base::out);
    close_on_exec(*this);
    if (is_open()) clear();
    else setstate(std::ios_base::failbit);
}

void windows_ofstream::open_replacing(const std::string& path, std::ios_base::openmode mode, unsigned file_mode) {
    if (is_open()) close();
    struct stat st;
    const bool exists = lstat(path.c_str(), &st) == 0;
    // A link is written through, as before: replacing it would cut the link.
    if ((exists && S_ISLNK(st.st_mode)) || (mode & std::ios_base::app)) {
        open(path, mode);
        if (file_mode && is_open()) ::chmod(path.c_str(), file_mode);
        return;
    }
    if (exists && access(path.c_str(), W_OK) != 0) {
        clear();
        setstate(std::ios_base::failbit);
        return;
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    m_temp_path = folder + FILE_temp_name_for(name);
    if (file_mode) {
        // Made here with its final permissions, so the bytes never sit in a file
        // that others may open.
        ::unlink(m_temp_path.c_str());
        int fd = ::open(m_temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, file_mode & 07777);
        if (fd < 0 || ::fchmod(fd, file_mode & 07777) != 0) {
            if (fd >= 0) {
                ::close(fd);
                ::unlink(m_temp_path.c_str());
            }
            setstate(std::ios_base::failbit);
            return;
        }
        ::close(fd);
    }
    std::ofstream::open(m_temp_path, mode | std::ios_base::out | std::ios_base::trunc);
    close_on_exec(*this);
    if (is_open()) {
        clear();
        m_final_path = path;
    } else {
        setstate(std::ios_base::failbit);
    }
}

void windows_ofstream::close() {
    const bool was_open = is_open();
    if (was_open) std::ofstream::close();
    if (m_final_path.empty()) return;
    const std::string final_path = m_final_path;
    m_final_path.clear();
    if (was_open && !fail() && std::rename(m_temp_path.c_str(), final_path.c_str()) == 0) return;
    std::remove(m_temp_path.c_str());
    setstate(std::ios_base::failbit);
}
