/*
 * Keeps a pool of seven offscreen render targets that widgets borrow. The pool is created on the
 * first request. gui_fbo_library_get lends the free target that best suits the size and key, and
 * marks it in use until gui_fbo_library_release returns it with a timestamp. gui_fbo_library_nuke
 * shrinks the targets that have been free for more than five seconds.
 * gui_fbo_library_reset_for_test frees everything and empties the pool, so the next request builds
 * it again.
 */
#include "core/GUI/gui_fbo_library.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/OGL/OGL_render_target.h"
#include "core/ui/ktim.h"

namespace {

constexpr int library_size = 7;
constexpr tman_flags library_texture_flags = 0x140002;  // keep size, sRGB, RGBA
constexpr float never_released = -1.0f;

struct entry {
    std::unique_ptr<OGL_render_target> target;
    int key = 0;
    float release_time = never_released;  // application seconds
    int in_use = 0;
};

std::vector<entry>& entries() {
    static std::vector<entry> list;
    return list;
}

int64_t area(const OGL_render_target& t) { return static_cast<int64_t>(t.width) * t.height; }

// Whether e should replace the candidate c for a request of w x h with key.
bool better(const entry& e, const entry& c, int w, int h, int key) {
    const bool e_key = e.key == key, c_key = c.key == key;
    // A target last used with the same key always wins over one that was not, whatever its size.
    if (e_key != c_key) return e_key;
    const OGL_render_target& et = *e.target;
    const OGL_render_target& ct = *c.target;
    // One that is large enough wins if it is smaller, or if the candidate is too small. For a
    // request of 100x100, a 128x128 target beats a 256x256 one.
    if (et.width >= w && et.height >= h && (area(et) < area(ct) || ct.width < w || ct.height < h)) return true;
    // Failing that, a target with some area beats one that has been shrunk to nothing.
    return area(et) != 0 && area(ct) == 0;
}

}  // namespace

OGL_render_target* gui_fbo_library_get(int width, int height, int key) {
    std::vector<entry>& list = entries();
    if (list.empty()) {
        list.resize(library_size);
        for (entry& e : list)
            e.target = std::make_unique<OGL_render_target>(0, library_texture_flags, OGL_rt_depth_renderbuffer, 0, 0, 1,
                                                           0, 0, "library fbo");
    }
    entry* chosen = nullptr;
    for (entry& e : list) {
        if (e.in_use) continue;
        if (!chosen || better(e, *chosen, width, height, key)) chosen = &e;
    }
    // When all seven are in use, there is nothing to lend.
    if (!chosen) return nullptr;
    chosen->in_use = 1;
    chosen->key = key;
    return chosen->target.get();
}

void gui_fbo_library_release(OGL_render_target* target) {
    if (!target) return;
    for (entry& e : entries()) {
        if (e.target.get() != target) continue;
        e.in_use = 0;
        // The release time is what gui_fbo_library_nuke measures the five seconds from.
        e.release_time = static_cast<float>(ktim().running_time.load());
        return;
    }
}

void gui_fbo_library_nuke() {
    const uint64_t began = ktim_usec_clock();
    const double now = ktim().running_time.load();
    for (entry& e : entries()) {
        if (e.in_use || e.release_time == never_released) continue;
        if (now - static_cast<double>(e.release_time) <= 5.0) continue;
        e.target->release_textures();
        e.target->set_size(0, 0, 1);
        // Marking the target never released keeps later calls from shrinking it again, until it is
        // lent and released once more.
        e.release_time = never_released;
        e.key = 0;
    }
    const uint64_t took = ktim_usec_clock() - began;
    // Only runs that take longer than 500 microseconds are printed.
    if (took > 500) std::printf("%s: %d usec\n", "nuke fbo library", static_cast<int>(took));
}

void gui_fbo_library_reset_for_test() {
    for (entry& e : entries()) e.target->release_textures();
    entries().clear();
}
