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
        e.error.set(rc, full, error_kind::disk_write, where.c_str(), at);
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
            e.error.set(rc_download_corrupt, v.path + "-" + digest, error_kind::unpack_or_verify, pipeline_source,
                        __LINE__);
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

namespace {

// One archive unpacked into the entries of its record: each requested file into
// memory or to its temporary name, within what the requested files install to.
class archive_unpacker {
public:
    archive_unpacker(ins_encoded_file& enc, ins_decoded_file* dec);
    archive_unpacker(const archive_unpacker&) = delete;
    archive_unpacker& operator=(const archive_unpacker&) = delete;
    void run();

private:
    void fail_batch(result_code code, int line);
    bool open_archive();
    void unpack_entries();
    // False when the archive is given up.
    bool unpack_entry(int file_index, const FILE_zip_entry& entry);
    void read_to_spool(unzFile zf, decoded_file_entry& e, size_t declared, const std::string& rel);
    void read_to_memory(unzFile zf, decoded_file_entry& e, size_t declared);
    void let_go();
    void add_missing_files();

    ins_encoded_file& m_enc;
    ins_decoded_file* const m_dec;
    std::map<std::string, int> m_names;  // the requested files by their names in the archive
    uint64_t m_expansion_cap = 0;
    uint64_t m_expanded = 0;
    const ins_memory_limits& m_limits;
    const std::string m_root;
    std::vector<char> m_piece;  // one reading buffer for every file that goes to disk
    uint64_t m_in_memory = 0;
    int m_archive_fd = -1;  // the archive's temporary file, when it came on disk
    FILE_zip_reader m_reader;
};

archive_unpacker::archive_unpacker(ins_encoded_file& enc, ins_decoded_file* dec)
    : m_enc(enc), m_dec(dec), m_limits(ins_get_memory_limits()), m_root(install_folder()) {
    double installed_kb = 0;
    for (int i : dec->file_indices) {
        m_names[FILE_get_file_name_part(current_version(i).path)] = i;
        installed_kb += std::max(current_version(i).disk_kb, 0.0);
    }
    // What the archive may unpack to: what its requested files install to, with the
    // download's slack. A few bytes of deflate can claim gigabytes.
    m_expansion_cap = byte_cap_for_kb(installed_kb);
}

void archive_unpacker::run() {
    if (open_archive()) {
        unpack_entries();
        m_reader.close();
    } else {
        fail_batch(FILE_zip_cannot_open, __LINE__);
    }
    let_go();
    add_missing_files();
}

void archive_unpacker::fail_batch(result_code code, int line) {
    m_dec->error.set(code, m_enc.source, error_kind::unpack_or_verify, pipeline_source, line);
    const uint64_t size = m_enc.spool ? m_enc.spool->size() : m_enc.data.size();
    log_printf(log_error, "INS", "%s: Original DL blob size: %zd", log_escaped(m_enc.source).c_str(),
               static_cast<ssize_t>(size));
    if (size > 0)
        log_printf(log_error, "INS", "Raw file checksum: %s\n",
                   (m_enc.spool ? m_enc.spool->digest() : digest_hex(m_enc.data.data(), m_enc.data.size())).c_str());
}

bool archive_unpacker::open_archive() {
    if (m_enc.spool) {
        m_archive_fd = m_enc.spool->open_for_reading();
        return m_archive_fd >= 0 && m_enc.spool->size() > 0 &&
               m_reader.open_descriptor(m_archive_fd, m_enc.spool->size());
    }
    return !m_enc.data.empty() && m_reader.open_memory(m_enc.data.data(), m_enc.data.size());
}

void archive_unpacker::unpack_entries() {
    FILE_zip_entry entry;
    int err = m_reader.first();
    while (err == UNZ_OK) {
        if ((err = m_reader.read_entry(entry)) != UNZ_OK) {
            fail_batch(make_failure_code(rc_domain_unzip, err), __LINE__);
            break;
        }
        auto found = m_names.find(entry.name);
        if (found != m_names.end() && !unpack_entry(found->second, entry)) break;
        err = m_reader.next();
    }
}

bool archive_unpacker::unpack_entry(int file_index, const FILE_zip_entry& entry) {
    const unz_file_info64& info = entry.info;
    const std::string& name = entry.name;
    unzFile zf = m_reader.handle();
    decoded_file_entry e;
    e.file_index = file_index;
    e.date[0] = static_cast<int>(info.tmu_date.tm_sec);
    e.date[1] = static_cast<int>(info.tmu_date.tm_min);
    e.date[2] = static_cast<int>(info.tmu_date.tm_hour);
    e.date[3] = static_cast<int>(info.tmu_date.tm_mday);
    e.date[4] = static_cast<int>(info.tmu_date.tm_mon);
    e.date[5] = static_cast<int>(info.tmu_date.tm_year);
    e.mode = static_cast<int>(info.external_fa >> 16);
    const ins_file_version& v = current_version(file_index);
    const double installed = std::max(v.disk_kb, 0.0) * 1024.0;
    if (static_cast<double>(info.uncompressed_size) > installed) {
        // Larger than the file it claims to be: never unpacked.
        e.error.set(make_error_code(rc_domain_unzip, UNZ_BADZIPFILE), v.path, error_kind::unpack_or_verify,
                    pipeline_source, __LINE__);
        log_printf(log_error, "INS", "%s: entry %s declares %llu bytes, more than the %.0f installed",
                   log_escaped(m_enc.source).c_str(), log_escaped(name).c_str(),
                   static_cast<unsigned long long>(info.uncompressed_size), installed);
        m_dec->files.push_back(std::move(e));
        return true;
    }
    if (info.uncompressed_size > m_expansion_cap - std::min(m_expanded, m_expansion_cap)) {
        log_printf(log_error, "INS",
                   "%s: unpacking %s would take the archive past %llu bytes, more than its files install to",
                   log_escaped(m_enc.source).c_str(), log_escaped(name).c_str(),
                   static_cast<unsigned long long>(m_expansion_cap));
        fail_batch(FILE_zip_bad_archive, __LINE__);
        return false;
    }
    m_expanded += info.uncompressed_size;
    const size_t declared = static_cast<size_t>(info.uncompressed_size);
    // A large file goes to its temporary name; should that fail, it comes into memory
    // and the writer reports the folder.
    if (m_enc.stream_entries || info.uncompressed_size > m_limits.stream_above ||
        info.uncompressed_size > m_limits.write_ahead_above) {
        auto file = std::make_unique<ins_spool_file>();
        std::string where;
        int at = -1;
        if (file->open(m_root, v.path, &where, &at) == 0) e.spool = std::move(file);
    }
    if (const int err = unzOpenCurrentFile(zf); err != UNZ_OK) {
        fail_batch(make_failure_code(rc_domain_unzip, err), __LINE__);
        e.spool.reset();
    } else if (e.spool) {
        read_to_spool(zf, e, declared, v.path);
    } else {
        read_to_memory(zf, e, declared);
    }
    m_dec->files.push_back(std::move(e));
    return true;
}

// The batch's error for an entry that did not come out whole: the library's code
// where it answered one, else the short read's own.
result_code entry_failure_code(const FILE_zip_entry_read& entry) {
    if (entry.how == FILE_zip_entry_read::outcome::short_read && entry.unzip_code == 0) return FILE_zip_short_read;
    return make_failure_code(rc_domain_unzip, entry.unzip_code);
}

// An entry's bytes written to its temporary name through the unpacker's piece.
class spool_sink : public FILE_zip_entry_sink {
public:
    spool_sink(ins_spool_file& file, std::vector<char>& piece) : m_file(file), m_piece(piece) {}
    char* room(uint64_t most, size_t* size) override {
        *size = static_cast<size_t>(std::min<uint64_t>(most, m_piece.size()));
        return m_piece.data();
    }
    bool took(size_t n) override { return (rc = m_file.write(m_piece.data(), n, &where, &at)) == 0; }

    result_code rc = 0;
    std::string where;
    int at = -1;

private:
    ins_spool_file& m_file;
    std::vector<char>& m_piece;
};

// An entry's bytes read into memory. The declared size is trusted for memory only once
// a first bounded piece of the entry has really come out of it.
class memory_sink : public FILE_zip_entry_sink {
public:
    memory_sink(std::vector<char>& data, size_t declared) : m_data(data), m_declared(declared) {}
    char* room(uint64_t most, size_t* size) override {
        try {
            if (m_got == first_piece && m_data.capacity() < m_declared) m_data = pooled_copy(m_data, m_declared);
            if (m_got == 0 && m_declared <= first_piece) m_data = ins_pool_take(m_declared);
            *size = std::min(static_cast<size_t>(most), m_got < first_piece ? first_piece - m_got : first_piece);
            m_data.resize(m_got + *size);
        } catch (const std::bad_alloc&) {
            out_of_memory = true;
            return nullptr;
        }
        return m_data.data() + m_got;
    }
    bool took(size_t n) override {
        m_got += n;
        m_data.resize(m_got);
        return true;
    }

    bool out_of_memory = false;

private:
    static constexpr size_t first_piece = size_t{1} << 20;
    std::vector<char>& m_data;
    const size_t m_declared;
    size_t m_got = 0;
};

void archive_unpacker::read_to_spool(unzFile zf, decoded_file_entry& e, size_t declared, const std::string& rel) {
    if (m_piece.empty()) {
        m_piece = ins_pool_take(spool_chunk);
        m_piece.resize(spool_chunk);
    }
    spool_sink sink(*e.spool, m_piece);
    const FILE_zip_entry_read entry = FILE_zip_read_current(zf, declared, sink);
    using outcome = FILE_zip_entry_read::outcome;
    if (entry.how == outcome::whole)
        sink.rc = e.spool->finish(&sink.where, &sink.at);
    else if (entry.how != outcome::sink_failed)
        fail_batch(entry_failure_code(entry), __LINE__);
    if (sink.rc != 0) {
        const std::string full = m_root + rel;
        e.error.set(sink.rc, full, error_kind::disk_write, sink.where.c_str(), sink.at);
        log_error_block("DSK", "Error writing to disk", sink.rc, "Writing file", full, sink.where, sink.at);
    }
    if (sink.rc != 0 || entry.how != outcome::whole) e.spool.reset();
}

void archive_unpacker::read_to_memory(unzFile zf, decoded_file_entry& e, size_t declared) {
    memory_sink sink(e.data, declared);
    const FILE_zip_entry_read entry = FILE_zip_read_current(zf, declared, sink);
    if (entry.how != FILE_zip_entry_read::outcome::whole) {
        e.data.clear();
        fail_batch(sink.out_of_memory ? make_error_code(rc_domain_errno, ENOMEM) : entry_failure_code(entry), __LINE__);
    }
    m_in_memory += e.data.size();
}

// The archive, its temporary file and the reading buffer go; the record keeps only
// what it holds in memory.
void archive_unpacker::let_go() {
    if (m_archive_fd >= 0) ::close(m_archive_fd);
    m_enc.spool.reset();  // the archive's temporary file goes
    if (!m_piece.empty()) ins_pool_give(std::move(m_piece));
    // A failed batch keeps no bytes and no temporary files: the writer writes none of it.
    if (m_dec->error.code != 0) {
        for (auto& e : m_dec->files) {
            std::vector<char>().swap(e.data);
            e.spool.reset();
        }
        m_in_memory = 0;
    }
    ins_pool_give(std::move(m_enc.data));
    m_enc.data = std::vector<char>();
    m_dec->hold.reduce_to(m_in_memory);
}

// A requested file that the archive does not hold is damaged, never a success.
void archive_unpacker::add_missing_files() {
    if (m_dec->error.code != 0) return;
    for (int i : m_dec->file_indices) {
        bool have = false;
        for (const auto& e : m_dec->files) have = have || e.file_index == i;
        if (have) continue;
        decoded_file_entry e;
        e.file_index = i;
        e.error.set(make_error_code(rc_domain_unzip, UNZ_END_OF_LIST_OF_FILE), current_version(i).path,
                    error_kind::unpack_or_verify, pipeline_source, __LINE__);
        log_printf(log_error, "INS", "%s does not hold %s", log_escaped(m_enc.source).c_str(),
                   log_escaped(current_version(i).path).c_str());
        m_dec->files.push_back(std::move(e));
    }
}

}  // namespace

float ins_decompressor::process(ins_encoded_file** input, ins_decoded_file** output) {
    std::unique_ptr<ins_encoded_file> enc(*input);
    *input = nullptr;
    if (ins_decoded_file* done = ins_decode_without_unpacking(*enc)) {
        *output = done;
        return 0;
    }
    ins_decoded_file* dec = new_decoded_for(*enc);
    *output = dec;
    archive_unpacker(*enc, dec).run();
    // Verify every file that came out whole.
    verify_decoded(dec);
    return 0;
}
