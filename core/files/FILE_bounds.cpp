#include "core/files/FILE_bounds.h"

#include <mutex>
#include <set>
#include <utility>

#include "core/utils/log.h"

namespace {
constexpr uint64_t MiB = 1024 * 1024;
}  // namespace

// A real preference file holds a few hundred lines; a script or a recording of a
// long session, tens of kilobytes. What one line costs once it is read (a map
// entry, a queued command, a record and its copies for playback) is many times the
// line's bytes, up to a kilobyte for a list key of the simulator's preferences, so
// the bounds stay near what is ever written.
FILE_read_bound FILE_bound_preferences{"preference file", MiB / 2};
FILE_read_bound FILE_bound_script{"script", 1 * MiB};
FILE_read_bound FILE_bound_replay{"recording", 4 * MiB};
// An uncompressed 4096 x 4096 picture with its mip chain, the largest the texture
// readers take.
FILE_read_bound FILE_bound_image{"image", 96 * MiB};
// A few lines of folder names.
FILE_read_bound FILE_bound_user_dirs{"folder settings file", 64 * 1024};
// A header and a few lines: the release folder, the disc's languages.
FILE_read_bound FILE_bound_disc_marker{"disc marker", 64 * 1024};

std::string FILE_bound_excess(uint64_t size, const FILE_read_bound& bound) {
    return "holds " + std::to_string(size) + " bytes, more than the " + std::to_string(bound.max_bytes) +
           " bytes a " + bound.what + " may hold";
}

bool FILE_within_bound(const std::string& name, uint64_t size, const FILE_read_bound& bound) {
    if (size <= bound.max_bytes) return true;
    // Before the log is open the line would be lost: it is written at the next refusal.
    if (!log_stream().is_open()) return false;
    // The start-up reads some files twice (the installer's preferences): one line
    // is enough for one file.
    static std::mutex lock;
    static std::set<std::pair<std::string, uint64_t>> reported;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!reported.emplace(name, size).second) return false;
    }
    log_printf(log_warning, "SYS", "%s %s: it is not read.", log_escaped(name).c_str(),
               FILE_bound_excess(size, bound).c_str());
    return false;
}
