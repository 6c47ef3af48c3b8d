// Disc reading: the DVD Read stage, which reads each request from the disc into
// memory or, for a large file, into its spool file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "core/files/FILE_utils.h"
#include "ins_tasks/ins_pipeline.h"
#include "ins_tasks/ins_pipeline_internal.h"
#include "utils/ins_state.h"

namespace {
const char* const pipeline_source = "app/Installer-f/ins_tasks/ins_dvd_reader.cpp";

// A file on the disc opened for reading, or -1 with the failure and its line. The open
// never waits (a pipe with no writer would hold it for ever), and what is not a
// regular file is refused as the file layer's whole-file read refuses it.
int open_disc_file(const std::string& path, result_code* rc, int* line) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *rc = make_failure_code(rc_domain_errno, errno);
        *line = __LINE__;
        return -1;
    }
    struct stat st {};
    const int e = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : S_ISDIR(st.st_mode) ? EISDIR : ESPIPE;
    if (e != 0) {
        ::close(fd);
        *rc = make_failure_code(rc_domain_errno, e);
        *line = __LINE__;
        return -1;
    }
    return fd;
}
}  // namespace

using namespace ins_pipeline_detail;

ins_dvd_reader::ins_dvd_reader(fifo_queue<ins_req_file>* in, fifo_queue<ins_encoded_file>* out)
    : UTL_fifo_processor("DVD Read", in, out) {
    start_workers(1);
}

ins_dvd_reader::~ins_dvd_reader() {
    cancel();
    shutdown_workers();
}

void ins_dvd_reader::cancel() {
    int32_t expected = 0;
    m_cancelled.compare_exchange_strong(expected, 1);
    ins_get_byte_budget().wake();
}

float ins_dvd_reader::process(ins_req_file** input, ins_encoded_file** output) {
    std::unique_ptr<ins_req_file> req(*input);
    *input = nullptr;
    auto* out = new ins_encoded_file;
    *output = out;
    if (m_cancelled.load()) {
        out->error.set(cancel_code, req->source, error_kind::disc_read, pipeline_source, __LINE__);
        return 0;
    }
    std::unique_ptr<ins_spool_file> spool;
    const uint64_t claim = plan_record(req->file_indices, ins_download_byte_cap(req->file_indices), out, &spool, false);
    if (claim > 0 && !ins_get_byte_budget().acquire(claim, &m_cancelled)) {
        out->error.set(cancel_code, req->source, error_kind::disc_read, pipeline_source, __LINE__);
        return 0;
    }
    out->hold = ins_byte_hold(&ins_get_byte_budget(), claim);
    std::string file;
    int line = -1;
    result_code rc = 0;
    const int fd = spool ? open_disc_file(req->source, &rc, &line) : -1;
    if (rc != 0) {
        file = pipeline_source;
    } else if (fd >= 0) {
        // A large file is copied in pieces to its temporary name.
        std::vector<char> piece = ins_pool_take(spool_chunk);
        piece.resize(spool_chunk);
        result_code write_rc = 0;
        for (;;) {
            const ssize_t n = ::read(fd, piece.data(), piece.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                rc = make_failure_code(rc_domain_errno, errno);
                file = pipeline_source;
                line = __LINE__;
                break;
            }
            if (n == 0) break;
            if ((write_rc = spool->write(piece.data(), static_cast<size_t>(n), &file, &line)) != 0) break;
        }
        ::close(fd);
        ins_pool_give(std::move(piece));
        if (rc == 0 && write_rc == 0) write_rc = spool->finish(&file, &line);
        if (write_rc != 0) {
            const std::string full = install_folder() + current_version(req->file_indices.front()).path;
            out->error.set(write_rc, full, error_kind::disk_write, file.c_str(), line);
            log_error_block("DSK", "Error writing to disk", write_rc, "Writing file", full, file, line);
            out->file_indices = std::move(req->file_indices);
            return 0;
        }
    } else {
        spool.reset();
        rc = FILE_read_file(req->source, out->data, &file, &line);
    }
    if (rc != 0) {
        out->error.set(rc, req->source, error_kind::disc_read, file.c_str(), line);
        out->data.clear();
        log_error_block("DVD", "Error reading DVD", rc, "Reading file", req->source, file, line);
    } else {
        out->source = req->source;
        out->spool = std::move(spool);
    }
    out->file_indices = std::move(req->file_indices);
    return 0;
}
