/*
 * Builds each log line in one shared buffer under a recursive lock: a clock-and-level header, the
 * formatted message and a forced final line end. The line is copied into a short list of
 * fixed-size staging blocks. Every block's unwritten tail is then written to the log stream and
 * the stream is flushed, so each call reaches the stream before it returns. Blocks are added by
 * log_init_buffers and recycled oldest first when all are full; until that call has added a block,
 * lines are dropped.
 */
#include "core/utils/log.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/types/hl_time.h"
#include "core/utils/mem_reserve.h"

namespace {

constexpr size_t block_bytes = 16384;
constexpr int block_count = 4;

struct staging_block {
    unsigned char data[block_bytes];
    uint32_t used;
    uint32_t flushed;
};

std::recursive_mutex& log_lock() {
    static std::recursive_mutex m;
    return m;
}

// Oldest block first. Never destroyed: the blocks live until the process ends.
std::vector<staging_block*>& blocks() {
    static auto* b = new std::vector<staging_block*>;
    return *b;
}

std::atomic<log_time_source> time_source{nullptr};

const char* const level_prefix[4] = {"D/", "I/", "W/", "E/"};

void write_block(staging_block* b) {
    if (b->used > b->flushed) {
        log_stream().write(reinterpret_cast<const char*>(b->data + b->flushed), b->used - b->flushed);
    }
    b->flushed = b->used;
}

// Caller holds the lock.
void stage(const char* bytes, size_t n) {
    auto& list = blocks();
    if (list.empty() || n == 0) return;
    // Fills the free room of each block in list order; a 20000-byte text with four empty blocks
    // puts 16384 bytes in the first block and 3616 in the second.
    for (staging_block* b : list) {
        size_t room = block_bytes - b->used;
        size_t take = room < n ? room : n;
        std::memcpy(b->data + b->used, bytes, take);
        b->used += static_cast<uint32_t>(take);
        bytes += take;
        n -= take;
        if (n == 0) return;
    }
    // All blocks are full: the oldest is written out, emptied and moved to the back, so the list
    // stays oldest first and staged bytes are written before they are overwritten.
    while (n > 0) {
        staging_block* b = list.front();
        write_block(b);
        b->used = b->flushed = 0;
        list.erase(list.begin());
        list.push_back(b);
        size_t take = block_bytes < n ? block_bytes : n;
        std::memcpy(b->data, bytes, take);
        b->used = static_cast<uint32_t>(take);
        bytes += take;
        n -= take;
    }
    log_stream().flush();
}

}  // namespace

windows_ofstream& log_stream() {
    static windows_ofstream s;
    return s;
}

void log_set_time_source(log_time_source source) { time_source.store(source); }

void log_init_buffers() {
    std::lock_guard<std::recursive_mutex> g(log_lock());
    auto& list = blocks();
    if (!list.empty()) return;
    for (int i = 0; i < block_count; ++i) {
        auto* b = static_cast<staging_block*>(mem_alloc_retry(sizeof(staging_block)));
        if (!b) break;
        b->used = b->flushed = 0;
        list.push_back(b);
    }
}

void log_vprintf(int level, const char* tag, const char* fmt, va_list ap) {
    // Static, so the line does not sit on the stack; the lock below is what keeps two threads from
    // formatting into it at once.
    static char line[log_line_max + 1];
    {
        std::lock_guard<std::recursive_mutex> g(log_lock());
        log_time_source src = time_source.load();
        double t = src ? src() : 0.0;
        float h, m, s;
        ktim_seconds_to_hms(t, &h, &m, &s);
        // An out-of-range level, such as 7 or -1, is logged with the error prefix "E/".
        if (level < 0 || level > 3) level = 3;
        int header = std::snprintf(line, sizeof line, "%d:%02d:%06.3f %s%s: ", static_cast<int>(h), static_cast<int>(m),
                                   static_cast<double>(s), level_prefix[level], tag ? tag : "");
        if (header < 0) header = 0;
        if (header > log_line_max) header = log_line_max;
        size_t len = static_cast<size_t>(header);
        int msg = std::vsnprintf(line + len, sizeof line - len, fmt, ap);
        size_t full = len + static_cast<size_t>(msg < 0 ? 0 : msg);
        // vsnprintf truncates at the buffer end, while full is the untruncated length; a
        // 10000-byte message gives len 8192, and its byte 8191 is overwritten with the line end.
        if (full >= log_line_max) {
            // The line fills the buffer: its last byte becomes the line end.
            len = log_line_max;
            line[len - 1] = '\n';
        } else {
            len = full;
            if (len == 0 || line[len - 1] != '\n') line[len++] = '\n';
        }
        stage(line, len);
    }
    log_flush();
}

void log_printf(int level, const char* tag, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    log_vprintf(level, tag, fmt, ap);
    va_end(ap);
}

void log_flush() {
    std::lock_guard<std::recursive_mutex> g(log_lock());
    for (staging_block* b : blocks()) write_block(b);
    log_stream().flush();
}

void log_sync() { log_flush(); }

void log_error_rule(const char* tag) {
    log_printf(log_error, tag, "-------------------------------------------------------------");
}

std::string log_escaped(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if ((u < 0x20 && c != '\t') || u == 0x7F) {
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}
