// Writing files: the HDD Writer stage and the writer's rules for putting a file of
// the installation in place (temporary name, rename, links the user made, modes).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>

#include "core/files/FILE_path_parts.h"
#include "core/files/FILE_utils.h"
#include "ins_tasks/ins_pipeline.h"
#include "ins_tasks/ins_pipeline_internal.h"
#include "utils/ins_state.h"

namespace {

const char* const pipeline_source = "app/Installer-f/ins_tasks/ins_file_writer.cpp";

result_code errno_failure_at(int e, int at, std::string* source_file, int* line) {
    if (source_file) *source_file = pipeline_source;
    if (line) *line = at;
    return make_failure_code(rc_domain_errno, e);
}

// The folder that holds rel below root_path (rel's leaf begins at leaf_at), opened,
// or taken from the cache, which keeps a folder it did not have. A folder the user
// replaced by a link (moved to another disk, say) is followed: the files belong where
// the user put them. *owned tells whether the caller closes the folder.
result_code open_folder_of(const std::string& root_path, const std::string& rel, size_t leaf_at, int* dir_out, bool* owned,
                           std::string* source_file, int* line, ins_folder_cache* cache) {
    std::string key;
    if (cache) {
        key.reserve(root_path.size() + 1 + leaf_at);
        key.append(root_path).push_back('\0');  // no path holds a NUL, so no two keys meet
        key.append(rel, 0, leaf_at);
        if (const int kept = cache->find(key); kept >= 0) {
            *dir_out = kept;
            *owned = false;
            return 0;
        }
    }
    int dir = ::open(root_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno_failure_at(errno, __LINE__, source_file, line);
    size_t start = 0;
    while (start < leaf_at) {
        const size_t slash = rel.find('/', start);
        const std::string comp = rel.substr(start, slash - start);
        const int next = ::openat(dir, comp.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int e = errno;
        ::close(dir);
        if (next < 0) return errno_failure_at(e, __LINE__, source_file, line);
        dir = next;
        start = slash + 1;
    }
    *owned = cache == nullptr;
    if (cache) cache->keep(key, dir);
    *dir_out = dir;
    return 0;
}

}  // namespace

namespace ins_pipeline_detail {

result_code open_target_folder(const std::string& root, const std::string& rel, int* dir_out, bool* owned,
                               std::string* leaf_out, std::string* source_file, int* line,
                               ins_folder_cache* cache) {
    if (source_file) source_file->clear();
    if (line) *line = -1;
    if (!UTL_is_safe_relative_path(rel, false)) return errno_failure_at(EINVAL, __LINE__, source_file, line);
    const std::string root_path = root.empty() ? std::string(".") : root;
    const size_t last_slash = rel.rfind('/');
    const size_t leaf_at = last_slash == std::string::npos ? 0 : last_slash + 1;
    int dir = -1;
    bool mine = false;
    if (result_code rc = open_folder_of(root_path, rel, leaf_at, &dir, &mine, source_file, line, cache); rc != 0) return rc;
    std::string leaf = rel.substr(leaf_at);
    struct stat st;
    if (::fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) &&
        ::fstatat(dir, leaf.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode)) {
        // A link the user made to a regular file (a large file moved to another disk)
        // is followed: the file is replaced where it is. A link that leads anywhere
        // else is the user's link, not a file: it is replaced itself, here, and
        // nothing it points at is touched.
        if (char* real = ::realpath((root_path + "/" + rel).c_str(), nullptr)) {
            const std::string target = real;
            std::free(real);
            const size_t cut = target.rfind('/');
            const int there = ::open(cut == 0 ? "/" : target.substr(0, cut).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            // Looked at again where it was found: it may have changed since.
            if (there >= 0 && ::fstatat(there, target.c_str() + cut + 1, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(st.st_mode)) {
                if (mine) ::close(dir);
                dir = there;
                mine = true;
                leaf = target.substr(cut + 1);
            } else if (there >= 0) {
                ::close(there);
            }
        }
    }
    *dir_out = dir;
    *owned = mine;
    *leaf_out = leaf;
    return 0;
}

}  // namespace ins_pipeline_detail

using namespace ins_pipeline_detail;

namespace {

// A file that does not exist yet, written unnamed and linked in under its name once
// whole: nothing of it shows before that, and no temporary name has to be made and
// renamed in the folder. False when it cannot be done so (the name is taken, by a
// file or by a link the user made; the file system has no unnamed files; /proc is
// not there): nothing was made, and the caller writes the file the long way.
bool write_new_file(int dir, const std::string& leaf, const std::vector<char>& bytes, mode_t mode) {
    const int fd = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0) return false;
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    const bool done = FILE_write_all(fd, bytes.data(), bytes.size()) == 0 && ::fchmod(fd, mode) == 0 &&
                      ::linkat(AT_FDCWD, self, dir, leaf.c_str(), AT_SYMLINK_FOLLOW) == 0;
    ::close(fd);  // once linked the name holds the file; else it goes with the descriptor
    return done;
}

}  // namespace

namespace ins_pipeline_detail {

int open_temp(int dir, const std::string& temp, mode_t mode) {
    int fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno == ELOOP) {  // a link left under the temporary name: replace it
        ::unlinkat(dir, temp.c_str(), 0);
        fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    }
    return fd;
}

namespace {

struct temp_claims {
    std::mutex lock;
    std::set<std::string> held;  // folder identity, NUL, temporary name
};

temp_claims& claims() {
    static temp_claims* c = new temp_claims;  // a stage may still hold a claim at exit
    return *c;
}

}  // namespace

std::string claim_temp_name(int dir, const std::string& leaf, std::string* claim) {
    claim->clear();
    struct stat st;
    if (::fstat(dir, &st) != 0) return ins_temp_name_for(leaf);
    const std::string folder = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + '\0';
    temp_claims& c = claims();
    std::lock_guard<std::mutex> g(c.lock);
    for (unsigned n = 0;; ++n) {
        std::string temp = ins_temp_name_for(n == 0 ? leaf : leaf + "~" + std::to_string(n));
        if (c.held.insert(folder + temp).second) {
            *claim = folder + temp;
            return temp;
        }
    }
}

void release_temp_name(std::string* claim) {
    if (claim->empty()) return;
    temp_claims& c = claims();
    {
        std::lock_guard<std::mutex> g(c.lock);
        c.held.erase(*claim);
    }
    claim->clear();
}

}  // namespace ins_pipeline_detail

std::string ins_temp_name_for(const std::string& leaf) { return FILE_temp_name_for(leaf); }

void ins_folder_cache::keep(const std::string& key, int fd) {
    reset();
    m_key = key;
    m_fd = fd;
}

void ins_folder_cache::reset() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_key.clear();
}

result_code ins_write_file_replacing(const std::string& root, const std::string& rel, const std::vector<char>& bytes,
                                     std::string* source_file, int* line, ins_folder_cache* cache) {
    const mode_t mode = is_program(bytes) ? 0755 : 0644;
    int dir = -1;
    bool owned = true;
    if (cache && UTL_is_safe_relative_path(rel, false)) {
        // Most files of a run are new: first the short way.
        const size_t last_slash = rel.rfind('/');
        const size_t leaf_at = last_slash == std::string::npos ? 0 : last_slash + 1;
        if (open_folder_of(root.empty() ? std::string(".") : root, rel, leaf_at, &dir, &owned, source_file, line, cache) == 0) {
            const bool written = write_new_file(dir, rel.substr(leaf_at), bytes, mode);
            if (owned) ::close(dir);
            if (written) return 0;
        }
    }
    std::string leaf;
    if (result_code rc = open_target_folder(root, rel, &dir, &owned, &leaf, source_file, line, cache); rc != 0) return rc;
    auto fail = [&](int e, int at) -> result_code {
        if (owned) ::close(dir);
        return errno_failure_at(e, at, source_file, line);
    };
    std::string claim;
    const std::string temp = claim_temp_name(dir, leaf, &claim);
    int fd = open_temp(dir, temp, mode);
    if (fd < 0) {
        const int e = errno;
        release_temp_name(&claim);
        return fail(e, __LINE__);
    }
    if (const int e = FILE_write_all(fd, bytes.data(), bytes.size()); e != 0) {
        ::close(fd);
        ::unlinkat(dir, temp.c_str(), 0);
        release_temp_name(&claim);
        return fail(e, __LINE__);
    }
    // An existing temporary file keeps its old mode through O_CREAT.
    int e = ::fchmod(fd, mode) != 0 ? errno : 0;
    if (::close(fd) != 0 && e == 0) e = errno;
    if (e == 0 && ::renameat(dir, temp.c_str(), dir, leaf.c_str()) != 0) e = errno;
    if (e != 0) ::unlinkat(dir, temp.c_str(), 0);
    release_temp_name(&claim);
    if (e != 0) return fail(e, __LINE__);
    if (owned) ::close(dir);
    return 0;
}

// ---------------------------------------------------------------- HDD Writer

ins_hd_writer::ins_hd_writer(fifo_queue<ins_decoded_file>* in, fifo_queue<ins_file_result>* out)
    : UTL_fifo_processor("HDD Writer", in, out) {
    start_workers(1);
}

ins_hd_writer::~ins_hd_writer() { shutdown_workers(); }

float ins_hd_writer::process(ins_decoded_file** input, ins_file_result** output) {
    std::unique_ptr<ins_decoded_file> dec(*input);
    *input = nullptr;
    auto* res = new ins_file_result;
    *output = res;
    res->error = dec->error;
    res->file_indices = dec->file_indices;
    if (dec->error.code != 0) return 0;
    res->results.reserve(dec->files.size());
    const std::string root = install_folder();
    for (auto& e : dec->files) {
        file_result_entry r;
        r.file_index = e.file_index;
        r.error = e.error;
        if (r.error.code == 0) {
            ins_file_version& v = ins_get_directory().files[static_cast<size_t>(e.file_index)].current();
            std::string file;
            int line = -1;
            if (result_code rc = e.spool ? e.spool->commit(&file, &line)  // only its rename is left
                                         : ins_write_file_replacing(root, v.path, e.data, &file, &line, &m_folders);
                rc != 0) {
                const std::string full = root + v.path;
                r.error.set(rc, full, error_kind::disk_write, file.c_str(), line);
                log_error_block("DSK", "Error writing to disk", rc, "Writing file", full, file, line);
            } else {
                v.sig_have = v.sig_want;
                v.matches = 1;
            }
        }
        // Let go of the bytes as soon as they are on disk; the buffer serves a later record.
        ins_pool_give(std::move(e.data));
        e.data = std::vector<char>();
        e.spool.reset();
        res->results.push_back(std::move(r));
    }
    return 0;
}
