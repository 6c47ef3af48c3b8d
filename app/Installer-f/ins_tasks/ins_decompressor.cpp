// Unpacking: the Decompress stage, which turns each download into its files (the
// entries of an archive, or a plain file as it came) and checks them against the
// checksums the directory wants.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <memory>

#include "core/files/FILE_path_parts.h"
#include "core/files/FILE_zip.h"
#include "core/utils/MD5.h"
#include "core/utils/log.h"
#include "ins_tasks/ins_pipeline.h"
#include "ins_tasks/ins_pipeline_internal.h"
#include "utils/ins_state.h"

namespace {

const char* const pipeline_source = "app/Installer-f/ins_tasks/ins_decompressor.cpp";

std::string digest_hex(const char* bytes, size_t size) {
    MD5_ctx ctx;
    MD5_init(&ctx);
    // The update takes at most 4 GiB at once.
    while (size > 0) {
        uint32_t n = size > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(size);
        MD5_update_large(&ctx, bytes, n);
        bytes += n;
        size -= n;
    }
    MD5_final(&ctx);
    return MD5_digest_hex(ctx);
}

void local_time_now(int date[6]) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    date[0] = tm.tm_sec;
    date[1] = tm.tm_min;
    date[2] = tm.tm_hour;
    date[3] = tm.tm_mday;
    date[4] = tm.tm_mon;
    date[5] = tm.tm_year + 1900;
}

// A pooled buffer of the given capacity holding a copy of bytes.
std::vector<char> pooled_copy(std::vector<char>& bytes, size_t capacity) {
    std::vector<char> out = ins_pool_take(capacity);
    out.assign(bytes.begin(), bytes.end());
    ins_pool_give(std::move(bytes));
    return out;
}

// The unzip library's file functions over an open file, read with pread.
struct fd_archive {
    int fd = -1;
    uint64_t size = 0;
    uint64_t pos = 0;
    bool failed = false;
};

voidpf ZCALLBACK fd_open(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK fd_read(voidpf, voidpf stream, void* buf, uLong size) {
    auto* a = static_cast<fd_archive*>(stream);
    uLong done = 0;
    while (done < size) {
        const ssize_t n = ::pread(a->fd, static_cast<char*>(buf) + done, size - done, static_cast<off_t>(a->pos));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) a->failed = true;
        if (n <= 0) break;
        done += static_cast<uLong>(n);
        a->pos += static_cast<uint64_t>(n);
    }
    return done;
}

uLong ZCALLBACK fd_write(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK fd_tell(voidpf, voidpf stream) { return static_cast<fd_archive*>(stream)->pos; }

long ZCALLBACK fd_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* a = static_cast<fd_archive*>(stream);
    uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = a->pos;
    else if (origin == ZLIB_FILEFUNC_SEEK_END) base = a->size;
    else if (origin != ZLIB_FILEFUNC_SEEK_SET) return -1;
    if (offset > a->size || base > a->size - offset) return -1;
    a->pos = base + offset;
    return 0;
}

int ZCALLBACK fd_close(voidpf, voidpf) { return 0; }

int ZCALLBACK fd_error(voidpf, voidpf stream) { return static_cast<fd_archive*>(stream)->failed ? 1 : 0; }

void fill_fd_filefunc(zlib_filefunc64_def& f, fd_archive& a) {
    f.zopen64_file = fd_open;
    f.zread_file = fd_read;
    f.zwrite_file = fd_write;
    f.ztell64_file = fd_tell;
    f.zseek64_file = fd_seek;
    f.zclose_file = fd_close;
    f.zerror_file = fd_error;
    f.opaque = &a;
}

}  // namespace

using namespace ins_pipeline_detail;

int ins_decompressor_workers() { return std::clamp(UTL_cpu_count(), 1, 8); }

ins_decompressor::ins_decompressor(fifo_queue<ins_encoded_file>* in, fifo_queue<ins_decoded_file>* out)
    : UTL_fifo_processor("Decompress", in, out) {
    start_workers(ins_decompressor_workers());
}

ins_decompressor::~ins_decompressor() { shutdown_workers(); }

namespace {

// The unpacked record made from a download: its batch error, its files and the bytes
// it holds taken over; no entries yet.
ins_decoded_file* new_decoded_for(ins_encoded_file& enc) {
    auto* dec = new ins_decoded_file;
    dec->error = enc.error;
    dec->file_indices = enc.file_indices;
    dec->hold = std::move(enc.hold);
    return dec;
}

// Puts an entry's bytes down under its file's temporary name, hashed as they go, so
// that the writer only renames it into place: large files are written by the
// unpacking workers, several at once, not one by one by the writer. A folder the file
// cannot be opened in leaves the bytes in memory for the writer, which reports it;
// a failed write is the entry's error. True when the bytes left memory.
bool write_ahead(decoded_file_entry& e) {
    const std::string& rel = current_version(e.file_index).path;
    auto file = std::make_unique<ins_spool_file>();
    std::string where;
    int at = -1;
    if (file->open(install_folder(), rel, &where, &at) != 0) return false;
    result_code rc = file->write(e.data.data(), e.data.size(), &where, &at);
    if (rc == 0) rc = file->finish(&where, &at);
    ins_pool_give(std::move(e.data));
    e.data = std::vector<char>();
    if (rc != 0) {
        const std::string full = install_folder() + rel;
        e.error.set(rc, full, 3, where.c_str(), at);
        log_error_block("DSK", "Error writing to disk", rc, "Writing file", full, where, at);
        return true;
    }
    e.spool = std::move(file);
    return true;
}

// Empties the data of every entry that does not match the checksum the directory
// wants for its file, and marks it damaged.
void verify_decoded(ins_decoded_file* dec) {
    if (dec->error.code != 0) return;
    for (auto& e : dec->files) {
        if (e.error.code != 0) continue;
        const ins_file_version& v = current_version(e.file_index);
        const std::string digest = e.spool ? e.spool->digest() : digest_hex(e.data.data(), e.data.size());
        if (digest != v.sig_want) {
            e.data.clear();
            e.spool.reset();  // the temporary file goes: nothing reaches the final name
            e.error.set(make_error_code(rc_domain_own, 20016), v.path + "-" + digest, 2, pipeline_source, __LINE__);
        }
    }
}

}  // namespace

ins_decoded_file* ins_decode_without_unpacking(ins_encoded_file& enc) {
    if (enc.error.code != 0) {
        ins_decoded_file* dec = new_decoded_for(enc);
        for (int i : dec->file_indices) {
            decoded_file_entry e;
            e.file_index = i;
            dec->files.push_back(std::move(e));
        }
        return dec;
    }
    if (!is_plain(enc.file_indices) || enc.file_indices.empty()) return nullptr;
    ins_decoded_file* dec = new_decoded_for(enc);
    decoded_file_entry e;
    e.file_index = dec->file_indices.front();
    e.data = std::move(enc.data);
    e.spool = std::move(enc.spool);
    local_time_now(e.date);
    if (!e.spool && e.data.size() > ins_get_memory_limits().write_ahead_above && write_ahead(e)) dec->hold.reduce_to(0);
    dec->files.push_back(std::move(e));
    verify_decoded(dec);
    return dec;
}

float ins_decompressor::process(ins_encoded_file** input, ins_decoded_file** output) {
    std::unique_ptr<ins_encoded_file> enc(*input);
    *input = nullptr;
    if (ins_decoded_file* done = ins_decode_without_unpacking(*enc)) {
        *output = done;
        return 0;
    }
    ins_decoded_file* dec = new_decoded_for(*enc);
    *output = dec;
    {
        auto batch_fail = [&](result_code code, int line) {
            dec->error.set(code, enc->source, 2, pipeline_source, line);
            const uint64_t size = enc->spool ? enc->spool->size() : enc->data.size();
            log_printf(log_error, "INS", "%s: Original DL blob size: %zd", enc->source.c_str(), static_cast<ssize_t>(size));
            if (size > 0)
                log_printf(log_error, "INS", "Raw file checksum: %s\n",
                           (enc->spool ? enc->spool->digest() : digest_hex(enc->data.data(), enc->data.size())).c_str());
        };
        std::map<std::string, int> names;
        double installed_kb = 0;
        for (int i : dec->file_indices) {
            names[FILE_get_file_name_part(current_version(i).path)] = i;
            installed_kb += std::max(current_version(i).disk_kb, 0.0);
        }
        // What the archive may unpack to: what its requested files install to, with the
        // download's slack. A few bytes of deflate can claim gigabytes.
        const uint64_t expansion_cap = byte_cap_for_kb(installed_kb);
        uint64_t expanded = 0;
        const ins_memory_limits& limits = ins_get_memory_limits();
        const std::string root = install_folder();
        std::vector<char> piece;  // one reading buffer for every file that goes to disk
        uint64_t in_memory = 0;

        FILE_memory_archive memory;
        fd_archive on_disk;
        zlib_filefunc64_def disk_funcs{};
        unzFile zf = nullptr;
        if (enc->spool) {
            on_disk.fd = enc->spool->open_for_reading();
            on_disk.size = enc->spool->size();
            fill_fd_filefunc(disk_funcs, on_disk);
            if (on_disk.fd >= 0 && on_disk.size > 0) zf = unzOpen2_64("", &disk_funcs);
        } else {
            FILE_fill_memory_filefunc(memory, enc->data.data(), enc->data.size());
            if (!enc->data.empty()) zf = unzOpen2("", &memory.funcs);
        }
        if (!zf) {
            batch_fail(FILE_zip_cannot_open, __LINE__);
        } else {
            std::vector<char> name_bytes;
            int err = unzGoToFirstFile(zf);
            while (err == UNZ_OK) {
                unz_file_info64 info;
                // The name's length first, so that a name of any length is read whole.
                err = unzGetCurrentFileInfo64(zf, &info, nullptr, 0, nullptr, 0, nullptr, 0);
                if (err == UNZ_OK) {
                    name_bytes.assign(info.size_filename + 1, '\0');
                    err = unzGetCurrentFileInfo64(zf, &info, name_bytes.data(), static_cast<uLong>(name_bytes.size()),
                                                  nullptr, 0, nullptr, 0);
                }
                if (err != UNZ_OK) {
                    batch_fail(make_failure_code(rc_domain_unzip, err), __LINE__);
                    break;
                }
                const std::string name(name_bytes.data(), info.size_filename);
                auto found = names.find(name);
                if (found != names.end()) {
                    decoded_file_entry e;
                    e.file_index = found->second;
                    e.date[0] = static_cast<int>(info.tmu_date.tm_sec);
                    e.date[1] = static_cast<int>(info.tmu_date.tm_min);
                    e.date[2] = static_cast<int>(info.tmu_date.tm_hour);
                    e.date[3] = static_cast<int>(info.tmu_date.tm_mday);
                    e.date[4] = static_cast<int>(info.tmu_date.tm_mon);
                    e.date[5] = static_cast<int>(info.tmu_date.tm_year);
                    e.mode = static_cast<int>(info.external_fa >> 16);
                    const ins_file_version& v = current_version(found->second);
                    const double installed = std::max(v.disk_kb, 0.0) * 1024.0;
                    if (static_cast<double>(info.uncompressed_size) > installed) {
                        // Larger than the file it claims to be: never unpacked.
                        e.error.set(make_error_code(rc_domain_unzip, UNZ_BADZIPFILE), v.path, 2, pipeline_source, __LINE__);
                        log_printf(log_error, "INS", "%s: entry %s declares %llu bytes, more than the %.0f installed",
                                   enc->source.c_str(), name.c_str(), static_cast<unsigned long long>(info.uncompressed_size),
                                   installed);
                        dec->files.push_back(std::move(e));
                        err = unzGoToNextFile(zf);
                        continue;
                    }
                    if (info.uncompressed_size > expansion_cap - std::min(expanded, expansion_cap)) {
                        log_printf(log_error, "INS",
                                   "%s: unpacking %s would take the archive past %llu bytes, more than its files install to",
                                   enc->source.c_str(), name.c_str(), static_cast<unsigned long long>(expansion_cap));
                        batch_fail(FILE_zip_bad_archive, __LINE__);
                        break;
                    }
                    expanded += info.uncompressed_size;
                    const size_t declared = static_cast<size_t>(info.uncompressed_size);
                    // A large file goes to its temporary name; should that fail, it comes
                    // into memory and the writer reports the folder.
                    if (enc->stream_entries || info.uncompressed_size > limits.stream_above ||
                        info.uncompressed_size > limits.write_ahead_above) {
                        auto file = std::make_unique<ins_spool_file>();
                        std::string where;
                        int at = -1;
                        if (file->open(root, v.path, &where, &at) == 0) e.spool = std::move(file);
                    }
                    if ((err = unzOpenCurrentFile(zf)) != UNZ_OK) {
                        batch_fail(make_failure_code(rc_domain_unzip, err), __LINE__);
                        e.spool.reset();
                    } else if (e.spool) {
                        if (piece.empty()) {
                            piece = ins_pool_take(spool_chunk);
                            piece.resize(spool_chunk);
                        }
                        size_t got = 0;
                        int n = 1;
                        std::string where;
                        int at = -1;
                        result_code write_rc = 0;
                        while (got < declared) {
                            const size_t want = std::min(declared - got, piece.size());
                            n = unzReadCurrentFile(zf, piece.data(), static_cast<unsigned>(want));
                            if (n <= 0) break;
                            got += static_cast<size_t>(n);
                            if ((write_rc = e.spool->write(piece.data(), static_cast<size_t>(n), &where, &at)) != 0) break;
                        }
                        const bool whole = write_rc == 0 && got >= declared;
                        if (write_rc == 0 && !whole)
                            batch_fail(n < 0 ? make_failure_code(rc_domain_unzip, n) : FILE_zip_short_read, __LINE__);
                        const int close_err = unzCloseCurrentFile(zf);  // checks the CRC
                        if (whole && close_err != UNZ_OK) batch_fail(make_failure_code(rc_domain_unzip, close_err), __LINE__);
                        if (whole && close_err == UNZ_OK) write_rc = e.spool->finish(&where, &at);
                        if (write_rc != 0) {
                            const std::string full = root + v.path;
                            e.error.set(write_rc, full, 3, where.c_str(), at);
                            log_error_block("DSK", "Error writing to disk", write_rc, "Writing file", full, where, at);
                        }
                        if (write_rc != 0 || !whole || close_err != UNZ_OK) e.spool.reset();
                    } else {
                        // The declared size is trusted for memory only once a first bounded
                        // piece of the entry has really come out of it.
                        constexpr size_t first_piece = size_t{1} << 20;
                        bool read_ok = true;
                        size_t got = 0;
                        int n = 1;
                        try {
                            while (got < declared) {
                                if (got == first_piece && e.data.capacity() < declared) e.data = pooled_copy(e.data, declared);
                                if (got == 0 && declared <= first_piece) e.data = ins_pool_take(declared);
                                const size_t want = std::min(declared - got, got < first_piece ? first_piece - got : first_piece);
                                e.data.resize(got + want);
                                n = unzReadCurrentFile(zf, e.data.data() + got, static_cast<unsigned>(want));
                                if (n <= 0) break;
                                got += static_cast<size_t>(n);
                                e.data.resize(got);
                            }
                        } catch (const std::bad_alloc&) {
                            read_ok = false;
                            e.data.clear();
                            batch_fail(make_error_code(rc_domain_errno, ENOMEM), __LINE__);
                        }
                        if (read_ok && got < declared) {
                            read_ok = false;
                            batch_fail(n < 0 ? make_failure_code(rc_domain_unzip, n) : FILE_zip_short_read, __LINE__);
                            e.data.clear();
                        }
                        int close_err = unzCloseCurrentFile(zf);  // checks the CRC
                        if (read_ok && close_err != UNZ_OK) {
                            batch_fail(make_failure_code(rc_domain_unzip, close_err), __LINE__);
                            e.data.clear();
                        }
                        in_memory += e.data.size();
                    }
                    dec->files.push_back(std::move(e));
                }
                err = unzGoToNextFile(zf);
            }
            unzClose(zf);
        }
        if (on_disk.fd >= 0) ::close(on_disk.fd);
        enc->spool.reset();  // the archive's temporary file goes
        if (!piece.empty()) ins_pool_give(std::move(piece));
        // A failed batch keeps no bytes and no temporary files: the writer writes none of it.
        if (dec->error.code != 0) {
            for (auto& e : dec->files) {
                std::vector<char>().swap(e.data);
                e.spool.reset();
            }
            in_memory = 0;
        }
        // Unpacked: the archive's bytes are no longer needed, and the record holds only
        // what it keeps in memory.
        ins_pool_give(std::move(enc->data));
        enc->data = std::vector<char>();
        dec->hold.reduce_to(in_memory);
        // A requested file that the archive does not hold is damaged, never a success.
        if (dec->error.code == 0) {
            for (int i : dec->file_indices) {
                bool have = false;
                for (const auto& e : dec->files) have = have || e.file_index == i;
                if (have) continue;
                decoded_file_entry e;
                e.file_index = i;
                e.error.set(make_error_code(rc_domain_unzip, UNZ_END_OF_LIST_OF_FILE), current_version(i).path, 2,
                            pipeline_source, __LINE__);
                log_printf(log_error, "INS", "%s does not hold %s", enc->source.c_str(), current_version(i).path.c_str());
                dec->files.push_back(std::move(e));
            }
        }
    }

    // Verify every file that came out whole.
    verify_decoded(dec);
    return 0;
}
