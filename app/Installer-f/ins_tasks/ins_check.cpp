#include "app/Installer-f/ins_tasks/ins_check.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "core/files/FILE_utils.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/thread/UTL_fifo_processor.h"
#include "core/thread/UTL_thread.h"
#include "core/utils/MD5.h"
#include "core/utils/log.h"
#include "app/Installer-f/ins_tasks/ins_pipeline.h"
#include "app/Installer-f/utils/ins_state.h"

ins_scope& ins_get_scope() {
    static ins_scope s;
    return s;
}

void set_install_scope(int base, int scenery, int groups) {
    ins_scope& s = ins_get_scope();
    s.base = base;
    s.scenery = scenery;
    s.group_10 = s.group_20 = groups ? 1 : 0;
}

bool ins_in_scope(const ins_file_version& v) {
    const ins_scope& s = ins_get_scope();
    if ((v.group & 0x10) && !s.group_10) return false;
    if ((v.group & 0x20) && !s.group_20) return false;
    if (v.has_tiles ? !s.scenery : !s.base) return false;
    return v.platform == 0 || v.platform == ins_state().target_os;
}

void log_error_info(const error_info& e) {
    if (e.code == 0 || e.code == ins_cancel_code) return;
    log_printf(log_error, "INS", "Error processing %s: %s (%s:%d)", e.message.c_str(), result_code_text(e.code).c_str(),
               e.file.c_str(), e.line);
    log_flush();
}

namespace {

std::string digest_hex(const char* bytes, size_t count) {
    MD5_ctx ctx;
    MD5_init(&ctx);
    // Fed in pieces, so a file past the 32-bit count still gets its true checksum.
    constexpr size_t piece = size_t{1} << 30;
    for (size_t done = 0; done < count; done += piece)
        MD5_update_large(&ctx, bytes + done, static_cast<uint32_t>(std::min(piece, count - done)));
    MD5_final(&ctx);
    return MD5_digest_hex(ctx);
}

// The memory of file images that have been checksummed, handed back to the reader for
// later files: a fresh allocation per file costs page faults and clearing on the one
// reader thread, and freeing it from another thread costs more.
class image_pool {
public:
    // Gives `image` room for n bytes in the smallest kept buffer that holds them, else
    // in the largest one grown, else in a new one. Answers where the bytes go.
    char* take(size_t n, ins_file_image& image) {
        image.size = 0;
        if (n == 0) return nullptr;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            const size_t none = m_free.size();
            size_t fit = none, largest = none;
            for (size_t i = 0; i < m_free.size(); ++i) {
                const size_t cap = m_free[i].capacity;
                if (cap >= n && (fit == none || cap < m_free[fit].capacity)) fit = i;
                if (largest == none || cap > m_free[largest].capacity) largest = i;
            }
            const size_t pick = fit != none ? fit : largest;
            if (pick != none) {
                image = std::move(m_free[pick]);
                if (pick + 1 != m_free.size()) m_free[pick] = std::move(m_free.back());
                m_free.pop_back();
            }
        }
        // A buffer over four times the file's size is made to fit it, so that the kept
        // memory follows the sizes of the files in flight, not the largest ones seen.
        if (image.capacity < n || image.capacity / 4 > n + grain) {
            // Rounded up, so that a buffer also fits files a little larger than this one.
            const size_t cap = n <= SIZE_MAX - grain ? (n + grain - 1) / grain * grain : n;
            image.data.reset();  // the old memory goes before the new is asked for
            image.capacity = 0;
            image.data.reset(new char[cap]);
            image.capacity = cap;
        }
        return image.data.get();
    }

    // Keeps the image's memory for a later file; very large buffers are freed at once.
    void give(ins_file_image&& image) {
        image.size = 0;
        if (!image.data || image.capacity > kept_limit) {
            image = ins_file_image{};
            return;
        }
        std::lock_guard<std::mutex> hold(m_lock);
        m_free.push_back(std::move(image));
        image = ins_file_image{};
    }

    void clear() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_free.clear();
        m_free.shrink_to_fit();
    }

private:
    static constexpr size_t grain = size_t{64} << 10;
    static constexpr size_t kept_limit = size_t{8} << 20;
    std::mutex m_lock;
    std::vector<ins_file_image> m_free;
};

// Reads (or, quick, only tests) the installed file of a request.
class ins_checksum_reader : public UTL_fifo_processor<ins_checksum_req, ins_checksum_data> {
public:
    ins_checksum_reader(fifo_queue<ins_checksum_req>* in, fifo_queue<ins_checksum_data>* out, image_pool* pool)
        : UTL_fifo_processor("Checksum Reader", in, out), m_pool(pool) {
        start_workers(1);
    }
    ~ins_checksum_reader() override { shutdown_workers(); }

    float process(ins_checksum_req** input, ins_checksum_data** output) override {
        std::unique_ptr<ins_checksum_req> req(*input);
        *input = nullptr;
        auto* data = new ins_checksum_data;
        data->file_index = req->file_index;
        data->quick = req->quick;
        const ins_file_version& v = ins_get_directory().files[static_cast<size_t>(req->file_index)].current();
        const std::string full = install_folder() + v.path;
        sweep_folder(full.substr(0, full.rfind('/') + 1));
        if (req->quick) {
            data->exists = FILE_exists(full) ? 1 : 0;
        } else {
            std::string file;
            int line = -1;
            ins_file_image& image = data->bytes;
            result_code rc = FILE_read_file_into(
                full, [this, &image](size_t n) { return m_pool->take(n, image); }, &image.size, &file, &line);
            if (rc == 0) {
                data->exists = 1;
            } else if (rc == make_error_code(rc_domain_errno, ENOENT)) {
                data->exists = 0;
            } else {
                data->error.set(rc, full, 3, file.c_str(), line);
                m_pool->give(std::move(data->bytes));
                if (rc == make_error_code(rc_domain_errno, EINVAL)) data->exists = 0;
                log_error_rule("DVD");
                log_printf(log_error, "DVD", "Error checking files (%d - %d): %s", result_code_domain(rc),
                           result_code_value(rc), result_code_text(rc).c_str());
                log_printf(log_error, "DVD", "Reading file: %s", full.c_str());
                log_printf(log_error, "DVD", "At: %s:%d", file.c_str(), line);
                log_error_rule("DVD");
            }
        }
        *output = data;
        return 0;
    }

private:
    // Removes what an interrupted run left under the writer's temporary names in the
    // folder of a file the check handles, once a folder. Any file that a later run
    // needs is written afresh; the others would stay for good.
    void sweep_folder(const std::string& folder) {
        if (!m_swept.insert(folder).second) return;
        DIR* d = ::opendir(folder.c_str());
        if (!d) return;
        static const std::string head = ins_temp_name_for(""), tail = head.substr(2);
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() <= head.size() || name.compare(0, 2, head, 0, 2) != 0 ||
                name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
                continue;
            struct stat st;
            if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
            const int rc = ::unlinkat(::dirfd(d), e->d_name, 0);
            log_printf(log_info, "INS", "Removing %s%s, left by an interrupted run: %s", folder.c_str(), e->d_name,
                       rc == 0 ? "done" : std::strerror(errno));
        }
        ::closedir(d);
    }

    image_pool* m_pool;
    std::set<std::string> m_swept;
};

// Computes the checksum of a file read and notes it in the table.
class ins_checksum_calc : public UTL_fifo_processor<ins_checksum_data, ins_checksum_result> {
public:
    ins_checksum_calc(fifo_queue<ins_checksum_data>* in, fifo_queue<ins_checksum_result>* out, image_pool* pool)
        : UTL_fifo_processor("Checksum calc", in, out), m_pool(pool) {
        start_workers(std::clamp(UTL_cpu_count(), 1, 8));
    }
    ~ins_checksum_calc() override { shutdown_workers(); }

    float process(ins_checksum_data** input, ins_checksum_result** output) override {
        std::unique_ptr<ins_checksum_data> data(*input);
        *input = nullptr;
        auto* result = new ins_checksum_result;
        result->file_index = data->file_index;
        result->error = data->error;
        if (data->error.code == 0) {
            ins_file_version& v = ins_get_directory().files[static_cast<size_t>(data->file_index)].current();
            v.sig_have = "NONE";
            if (data->exists) {
                if (data->quick) v.sig_have = v.sig_want;
                else v.sig_have = digest_hex(data->bytes.data.get(), data->bytes.size);
            }
            v.matches = v.sig_want == v.sig_have ? 1 : 0;
        }
        m_pool->give(std::move(data->bytes));
        *output = result;
        return 0;
    }

private:
    image_pool* m_pool;
};

struct check_state {
    image_pool images;  // outlives the stages that use it
    std::unique_ptr<fifo_queue<ins_checksum_req>> requests;
    std::unique_ptr<fifo_queue<ins_checksum_data>> data;
    std::unique_ptr<fifo_queue<ins_checksum_result>> results;
    std::unique_ptr<ins_checksum_reader> reader;
    std::unique_ptr<ins_checksum_calc> calc;
    int queued = 0;
    int taken = 0;
    result_code last_error = 0;
    std::string last_error_text;
};

check_state& state() {
    static check_state s;
    return s;
}

void destroy_pipeline(check_state& s) {
    // Stages first (each stops and joins its workers), then the queues they used.
    s.reader.reset();
    s.calc.reset();
    s.requests.reset();
    s.data.reset();
    s.results.reset();
    s.images.clear();
}

}  // namespace

int check_files_poll(int& cursor, int quick, float& progress) {
    ins_file_table& files = ins_get_directory().files;
    const int count = static_cast<int>(files.size());
    check_state& s = state();

    if (!FILE_is_dir(install_folder())) {
        for (auto& e : files) {
            ins_file_version& v = e.current();
            v.sig_have = "NONE";
            v.matches = v.sig_want == v.sig_have ? 1 : 0;
        }
        return 1;
    }

    if (!s.reader) {
        s.requests = std::make_unique<fifo_queue<ins_checksum_req>>(128);
        s.data = std::make_unique<fifo_queue<ins_checksum_data>>(128);
        s.results = std::make_unique<fifo_queue<ins_checksum_result>>(128);
        s.reader = std::make_unique<ins_checksum_reader>(s.requests.get(), s.data.get(), &s.images);
        s.calc = std::make_unique<ins_checksum_calc>(s.data.get(), s.results.get(), &s.images);
        s.queued = 0;
        s.taken = 0;
    }

    while (cursor < count) {
        if (ins_in_scope(files[static_cast<size_t>(cursor)].current())) {
            auto* req = new ins_checksum_req{cursor, quick};
            if (!s.requests->push(req, 0)) {
                delete req;
                break;
            }
            ++s.queued;
        }
        ++cursor;
    }

    progress = count > 0 ? static_cast<float>(cursor) / static_cast<float>(count) : 0.0f;

    ins_checksum_result* r = nullptr;
    while (s.results->pop(0, &r)) {
        ++s.taken;
        log_error_info(r->error);
        result_code code = r->error.code;
        if (code != 0) {
            s.last_error = code;
            s.last_error_text = r->error.message;
            delete r;
            return 2;
        }
        delete r;
    }

    if (cursor >= count && s.taken == s.queued) {
        destroy_pipeline(s);
        return 1;
    }
    return 0;
}

bool finish_check_files() {
    check_state& s = state();
    if (!s.reader) return true;
    while (s.taken < s.queued) {
        ins_checksum_result* r = nullptr;
        if (!s.results->pop(-1, &r)) continue;
        ++s.taken;
        log_error_info(r->error);
        delete r;
    }
    destroy_pipeline(s);
    return true;
}

result_code get_check_files_error(std::string& text) {
    text = state().last_error_text;
    return state().last_error;
}

