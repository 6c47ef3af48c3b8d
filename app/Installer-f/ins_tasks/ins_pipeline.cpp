// What every stage of the install pipeline shares: the run's clock and waits, the
// bytes a download may hold, the directory lookups and how a record's bytes travel.
#include "ins_tasks/ins_pipeline.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/thread/now_usec.h"
#include "core/utils/log.h"
#include "ins_tasks/ins_pipeline_internal.h"
#include "utils/ins_state.h"

namespace {

ins_elapsed_clock g_clock = nullptr;

double fallback_clock() {
    static const uint64_t origin = now_usec();
    return static_cast<double>(now_usec() - origin) / 1e6;
}

}  // namespace

namespace ins_pipeline_detail {

const ins_file_version& current_version(int index) {
    return ins_get_directory().files[static_cast<size_t>(index)].current();
}

bool is_plain(const std::vector<int>& file_indices) {
    for (int i : file_indices)
        if (current_version(i).packing == ins_packing::plain) return true;
    return false;
}

void log_error_block(const char* tag, const char* headline, result_code code, const char* what_label,
                     const std::string& path, const std::string& file, int line) {
    log_error_rule(tag);
    log_printf(log_error, tag, "%s (%d - %d): %s", headline, static_cast<int>(result_code_domain(code)),
               static_cast<int>(result_code_value(code)), result_code_text(code).c_str());
    log_printf(log_error, tag, "%s: %s", what_label, log_escaped(path).c_str());
    log_printf(log_error, tag, "At: %s:%d", file.c_str(), line);
    log_error_rule(tag);
    log_flush();
}

bool is_program(const char* bytes, size_t size) {
    if (size >= 4 && std::memcmp(bytes, "\x7f" "ELF", 4) == 0) return true;
    return size >= 2 && bytes[0] == '#' && bytes[1] == '!';
}
bool is_program(const std::vector<char>& bytes) { return is_program(bytes.data(), bytes.size()); }

uint64_t byte_cap_for_kb(double kb) {
    const double bytes = std::ceil(std::max(kb, 0.0) * 1024.0);
    const double cap = bytes + bytes / 8.0 + 65536.0;
    if (!(cap < 18446744073709549568.0)) return UINT64_MAX;  // the largest double below 2^64
    return static_cast<uint64_t>(cap);
}

}  // namespace ins_pipeline_detail

using namespace ins_pipeline_detail;

// ---------------------------------------------------------------- clock, limits

void ins_set_elapsed_clock(ins_elapsed_clock clock) { g_clock = clock; }

double ins_elapsed_time() { return g_clock ? g_clock() : fallback_clock(); }

ins_pipeline_timing& ins_get_pipeline_timing() {
    static ins_pipeline_timing t;
    return t;
}

uint64_t ins_download_byte_cap(const std::vector<int>& file_indices) {
    // A folder archive always comes whole, also when only some of its files are
    // requested: it counts what every file of that folder declares, which covers
    // files declaring their share as well as files each declaring the whole archive.
    const ins_file_table& files = ins_get_directory().files;
    auto folder_of = [](const std::string& path) { return path.substr(0, path.rfind('/') + 1); };
    double kb = 0;
    int counted_to = -1;  // files up to this index are counted already
    for (int i : file_indices) {
        const ins_file_version& v = current_version(i);
        if (v.packing != ins_packing::folder_zip) {
            kb += std::max(v.download_kb, 0.0);
            continue;
        }
        if (i <= counted_to) continue;
        const std::string folder = folder_of(v.path);
        auto same_archive = [&](int k) {
            const ins_file_version& o = files[static_cast<size_t>(k)].current();
            return o.packing == ins_packing::folder_zip && folder_of(o.path) == folder;
        };
        int lo = i, hi = i;
        while (lo > 0 && same_archive(lo - 1)) --lo;
        while (hi + 1 < static_cast<int>(files.size()) && same_archive(hi + 1)) ++hi;
        for (int k = std::max(lo, counted_to + 1); k <= hi; ++k) kb += std::max(files[static_cast<size_t>(k)].current().download_kb, 0.0);
        counted_to = hi;
    }
    return byte_cap_for_kb(kb);
}

// ---------------------------------------------------------------- planning a record

namespace ins_pipeline_detail {

uint64_t plan_record(const std::vector<int>& indices, uint64_t download_cap, ins_encoded_file* out,
                     std::unique_ptr<ins_spool_file>* spool, bool from_socket) {
    using hashing = ins_spool_file::hashing;
    const ins_memory_limits& limits = ins_get_memory_limits();
    if (indices.empty()) return download_cap;
    if (is_plain(indices)) {
        const double declared = std::max(current_version(indices.front()).download_kb, 0.0) * 1024.0;
        if (spool && declared > static_cast<double>(limits.stream_above)) {
            auto file = std::make_unique<ins_spool_file>();
            std::string where;
            int line = -1;
            // A folder the file cannot be written into is left to the writer to report.
            if (file->open(install_folder(), current_version(indices.front()).path, &where, &line,
                           from_socket ? hashing::behind : hashing::as_written) == 0) {
                *spool = std::move(file);
                return 0;
            }
        }
        return download_cap;
    }
    uint64_t in_memory = 0;
    for (int i : indices) {
        const double bytes = std::max(current_version(i).disk_kb, 0.0) * 1024.0;
        if (bytes <= static_cast<double>(limits.stream_above)) in_memory += static_cast<uint64_t>(bytes);
    }
    // An archive that would crowd the budget waits on disk, beside its first file,
    // under a name no file of the product has.
    uint64_t archive = download_cap;
    if (spool && download_cap > limits.bytes_in_flight / 4) {
        const std::string& first = current_version(indices.front()).path;
        auto file = std::make_unique<ins_spool_file>();
        std::string where;
        int line = -1;
        if (file->open(install_folder(), first + ".zip", &where, &line,
                       from_socket ? hashing::when_asked : hashing::as_written) == 0) {
            *spool = std::move(file);
            archive = 0;
        }
    }
    if (archive > limits.bytes_in_flight || in_memory > limits.bytes_in_flight - archive) {
        out->stream_entries = true;
        return archive;
    }
    return archive + in_memory;
}

}  // namespace ins_pipeline_detail
