/*
 * Ends each frame by taking any screenshot the harness asked for, then swapping the main window's
 * buffers, unless the frame drew nothing. The screenshot finds a free numbered name and creates
 * the file without following links. It reads the centred part of the framebuffer into the scratch
 * buffer or a larger allocated block, then hands a path for the open file to the PNG writer. Each
 * failure after the file is made logs, removes that file and returns. Outside services come
 * through qtim_hooks, which start with the memory layer's allocator.
 */
#include "core/ui/qtim.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/files/FILE_path_parts.h"
#include "core/files/FILE_utils.h"
#include "core/ui/MACIBM_picture.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/MACIBM_window.h"
#include "core/ui/window_mgr.h"
#include "core/utils/log.h"
#include "core/utils/mem_reserve.h"
#include "core/utils/product_identity.h"

namespace {

struct area {
    int left, bottom, width, height;
};

// Example: a 5000 x 3000 window with max_side 4096 gives 4096 x 3000 at left 452, bottom 0; a
// smaller window is taken whole at 0, 0.
area centred(int screen_width, int screen_height, int max_side) {
    area a;
    a.width = std::clamp(screen_width, 0, max_side);
    a.height = std::clamp(screen_height, 0, max_side);
    a.left = static_cast<int>((screen_width - a.width) * 0.5);
    a.bottom = static_cast<int>((screen_height - a.height) * 0.5);
    return a;
}

}  // namespace

qtim_class& qtim() {
    static qtim_class q;
    return q;
}

qtim_hooks qtim_default_hooks() {
    qtim_hooks h;
    h.allocate = mem_alloc_or_flag;
    h.release = std::free;
    return h;
}

qtim_hooks& qtim_get_hooks() {
    static qtim_hooks h = qtim_default_hooks();
    return h;
}

void qtim_class::capture_frame() {
    // A frame that drew nothing leaves the picture on screen as it is.
    if (MACIBM_frame_is_still()) return;
    // The screenshot runs before the swap, while the frame just drawn is still what the reader
    // reads.
    if (m_screenshot_requested) WMG_screenshot();
    const qtim_hooks& h = qtim_get_hooks();
    if (h.swap_buffers) h.swap_buffers();
    else if (MACIBM_window* w = WMG_current_platform_window()) MACIBM_swap_buffers(w);
}

bool WMG_screenshot_name(const char* extension, std::string& path, const std::string& requested) {
    path.clear();
    std::string base = requested;
    if (base.empty()) {
        base = get_product_identity().output_folder;
        std::string recording;
        const qtim_hooks& h = qtim_get_hooks();
        if (h.recording_name && h.recording_name(recording)) base += recording;
        // A four-character extension is cut off, so a base ending in "flight.rec" becomes "flight"
        // and the number and .png follow the stem.
        if (base.size() > 4 && base[base.size() - 4] == '.') base.resize(base.size() - 4);
    } else if (!UTL_is_safe_relative_path(requested, false)) {
        return false;
    }
    // The base is cut to 100 characters before the number and extension are added.
    if (base.size() > 100) base.resize(100);
    std::string candidate;
    for (int i = 1;; ++i) {
        candidate = base + "_" + std::to_string(i) + extension;
        // Every candidate, including one built on the default base, must pass the relative-path
        // check; a refusal leaves path empty.
        if (!UTL_is_safe_relative_path(candidate, false)) return false;
        // A link counts as taken, dangling or not: nothing is written through one.
        struct stat st;
        if (::lstat(candidate.c_str(), &st) != 0) break;
    }
    path = candidate;
    return true;
}

void WMG_screenshot() {
    qtim_class& q = qtim();
    // The request is cleared first, so a failed screenshot is not tried again on every frame.
    q.m_screenshot_requested = 0;
    const qtim_hooks& h = qtim_get_hooks();
    std::string path;
    if (!WMG_screenshot_name(".png", path, q.m_screenshot_name)) {
        log_printf(log_error, "WMG", "Screenshot refused: \"%s\" is not a relative path inside the working folder.",
                   q.m_screenshot_name.c_str());
        return;
    }
    // The file is made here, fresh, by a walk that follows no link: a folder of the
    // name that links elsewhere cannot carry the picture out of the working folder.
    const int fd = FILE_open_beneath(path, O_WRONLY | O_CREAT | O_EXCL, 0644, true);
    // O_EXCL also makes this fail if a file of that name appeared after the name was chosen.
    if (fd < 0) {
        log_printf(log_error, "WMG", "Screenshot refused: \"%s\" cannot be made inside the working folder without "
                   "following a link (%s).", path.c_str(), std::strerror(errno));
        return;
    }
    struct descriptor_closer {
        int fd;
        ~descriptor_closer() { ::close(fd); }
    } closer{fd};
    const MACIBM_screen_record& s = MACIBM_screen();
    area a = centred(s.window_width, s.window_height, qtim_max_side);
    unsigned char* pixels = h.scratch_pixels ? h.scratch_pixels() : nullptr;
    void* block = nullptr;
    // Example: 1920 x 1080 needs 6,220,800 bytes and fits the scratch buffer. 4096 x 4096 needs
    // 50,331,648 bytes, so it gets a block of its own; if none is given it shrinks to 2048 x 2048,
    // whose 12,582,912 bytes fit.
    const size_t bytes = static_cast<size_t>(a.width) * static_cast<size_t>(a.height) * 3;
    if (bytes > qtim_scratch_bytes) {
        block = h.allocate ? h.allocate(bytes) : nullptr;
        if (block) pixels = static_cast<unsigned char*>(block);
        else a = centred(s.window_width, s.window_height, qtim_fallback_side);
    }
    // The created file is removed on this failure and on a failed write, so no empty or partial
    // picture is left behind.
    if (!pixels || !h.read_pixels || !h.write_png) {
        log_printf(log_error, "WMG", "Screenshot skipped: no pixel buffer or image writer.");
        ::unlink(path.c_str());
        return;
    }
    h.read_pixels(a.left, a.bottom, a.width, a.height, pixels);
    // The writer gets a path naming the already-open file, so it writes into the file made beneath
    // the working folder rather than resolving the name again.
    if (!h.write_png(FILE_descriptor_path(fd), a.width, a.height, 3, pixels)) {
        log_printf(log_error, "WMG", "Screenshot \"%s\" could not be written.", path.c_str());
        ::unlink(path.c_str());
    }
    // Only an allocated block is released; the scratch buffer belongs to its provider.
    if (block && h.release) h.release(block);
}
