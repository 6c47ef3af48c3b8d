/*
 * Keeps one process-wide table of texture objects indexed by id, plus a map from a tidied path to
 * the id of the object loaded from it, so that load_file callers share one reference-counted
 * object. Every read or change of the table and the map happens under the record's lock; objects
 * are created under that lock, but build() runs after it is released. Fixed ids are filled by
 * load_file_at and create_from_buffer, while dynamic ids from 370 up come from first_free. init
 * fills the built-in ids and cached_textures; release, unload and purge_unused take objects out
 * again.
 */
#include "core/TEX/tman.h"

#include <cmath>
#include <unordered_map>
#include <vector>

#include "core/OGL/OGL_gl.h"
#include "core/TEX/TEX_delete_queue.h"
#include "core/thread/UTL_thread.h"
#include "core/thread/now_usec.h"
#include "core/ui/MACIBM_init.h"
#include "core/utils/TRN_translate.h"
#include "core/utils/UTL_strings.h"
#include "core/utils/alert.h"
#include "core/utils/printf_string.h"
#include "core/utils/product_identity.h"

namespace {

// Set by the record's teardown at exit; a plain flag so that it outlives the record.
bool destroyed = false;

// table is indexed by id, with null marking a free slot; names maps a load_file key to its id;
// lock guards both.
struct tman_record {
    std::vector<TEX_obj*> table;
    std::unordered_map<std::string, tman_id> names;
    UTL_critical_section lock;
    // At exit the table and the map go; the objects and their GL names stay.
    ~tman_record() { destroyed = true; }
};

// Built on the first call; its destructor runs at exit and sets destroyed, after which release
// does nothing.
tman_record& rec() {
    static tman_record r;
    return r;
}

// Passes this file's name and the caller's line to the alert.
void assertion(const std::string& t1, const std::string& t2, const std::string& t3, const std::string& t4, int line) {
    MACIBM_alert(t1, t2, t3, t4, alert_assertion, __FILE__, line);
}

// New slots are null: id 8 on a table of 5 gives a table of 9. The caller holds the lock.
void grow_to_hold(tman_id id) {
    std::vector<TEX_obj*>& t = rec().table;
    if (static_cast<size_t>(id) >= t.size()) t.resize(static_cast<size_t>(id) + 1, nullptr);
}

// Lowest free dynamic id; the table grows when every slot from 370 is taken.
tman_id first_free() {
    std::vector<TEX_obj*>& t = rec().table;
    for (size_t i = tman_first_dynamic_id; i < t.size(); ++i)
        if (!t[i]) return static_cast<tman_id>(i);
    // A table shorter than 370 jumps straight to it: with 10 slots the id is 370 and the table
    // grows to 371, leaving slots 10 to 369 null.
    const tman_id id = std::max(static_cast<tman_id>(t.size()), tman_first_dynamic_id);
    grow_to_hold(id);
    return id;
}

// A name leaves the map only when it names this object: another object may carry
// the same name (a pixel-buffer texture, a fixed id) or have taken it over.
void forget_name(const TEX_obj* obj) {
    auto& names = rec().names;
    auto it = names.find(obj->path);
    if (it != names.end() && it->second == obj->id) names.erase(it);
}

// A slot that holds a different object, or an id outside the table, is left untouched.
void clear_slot(const TEX_obj* obj) {
    std::vector<TEX_obj*>& t = rec().table;
    if (obj->id >= 0 && static_cast<size_t>(obj->id) < t.size() && t[obj->id] == obj) t[obj->id] = nullptr;
}

// Caller holds the lock; a negative or out-of-range id gives null and never grows the table.
TEX_obj* slot(tman_id id) {
    const std::vector<TEX_obj*>& t = rec().table;
    if (id < 0 || static_cast<size_t>(id) >= t.size()) return nullptr;
    return t[id];
}

// Ids whose loading is never announced in the status line: the placeholder (4), the close boxes
// (324) and 327 to 342.
bool quiet_loading_id(tman_id id) { return id == 4 || id == 324 || (id >= 327 && id <= 342); }

}  // namespace

namespace tman {

TEX_obj* cached_textures[4] = {nullptr, nullptr, nullptr, nullptr};
void (*aa_line_texture_hook)() = nullptr;

// Returns the pointer once the lock is dropped; no reference is taken.
TEX_obj* get(tman_id id) {
    UTL_scoped_lock hold(&rec().lock);
    return slot(id);
}

TEX_obj* lookup(tman_id id) { return get(id); }

float width(tman_id id) {
    TEX_obj* o = get(id);
    return o ? static_cast<float>(o->uploaded_width) : 0.0f;
}

float height(tman_id id) {
    TEX_obj* o = get(id);
    return o ? static_cast<float>(o->uploaded_height) : 0.0f;
}

bool is_loaded(tman_id id) {
    TEX_obj* o = get(id);
    return o && o->loaded.load();
}

// The key is the path after UTL_remove_dot_dot. A map entry with a live slot is shared and gains a
// reference, even if its build is still running on another thread; an entry whose slot is empty is
// dropped and a new id is taken.
TEX_obj* load_file(tman_kind kind, tman_flags flags, const std::string& path, int32_t depth) {
    if (path.empty()) return nullptr;
    std::string key = path;
    UTL_remove_dot_dot(key);
    TEX_obj* obj = nullptr;
    {
        UTL_scoped_lock hold(&rec().lock);
        auto it = rec().names.find(key);
        if (it != rec().names.end()) {
            if (TEX_obj* shared = slot(it->second)) {
                shared->add_ref();
                return shared;
            }
            rec().names.erase(it);
        }
        // The id is entered in both the map and the table before unlocking, so a second caller
        // with the same key finds this object instead of loading the file again.
        const tman_id id = first_free();
        rec().names[key] = id;
        obj = new TEX_obj(id, 0, key, depth, flags, kind);
        rec().table[id] = obj;
    }
    obj->build();
    return obj;
}

// Never enters the name map, so every call gets its own dynamic id; the object goes through
// release or purge_unused.
TEX_obj* create_dynamic(tman_flags flags, unsigned char* pixels, int32_t w, int32_t h, int32_t depth, int32_t has_mips,
                        const std::string& name) {
    TEX_obj* obj = nullptr;
    {
        UTL_scoped_lock hold(&rec().lock);
        const tman_id id = first_free();
        obj = new TEX_obj(id, 0, flags, pixels, w, h, depth, has_mips, name);
        rec().table[id] = obj;
    }
    obj->build();
    return obj;
}

// On an occupied slot only the pixels are replaced; the object keeps the flags, mips and name it
// already had.
tman_id create_from_buffer(tman_id id, tman_flags flags, unsigned char* pixels, int32_t w, int32_t h, int32_t depth,
                           int32_t has_mips, const std::string& name) {
    if (id < 0) return 0;
    TEX_obj* obj = nullptr;
    {
        UTL_scoped_lock hold(&rec().lock);
        grow_to_hold(id);
        obj = rec().table[id];
        if (obj) {
            obj->set_pixels(pixels, w, h, depth);
        } else {
            obj = new TEX_obj(id, 0, flags, pixels, w, h, depth, has_mips, name);
            rec().table[id] = obj;
        }
    }
    // A failed build answers 0 but leaves the object in its slot.
    if (!obj->build()) return 0;
    // Id 4 is the placeholder; its GL name is published for other textures to bind until they have
    // content.
    if (id == 4) TEX_placeholder_gl_name.store(obj->gl_name.load());
    return id;
}

tman_id load_file_at(tman_kind kind, tman_id id, tman_flags flags, const std::string& path, int32_t depth) {
    if (path.empty() || id < 0) return 0;
    TEX_obj* obj = nullptr;
    {
        UTL_scoped_lock hold(&rec().lock);
        grow_to_hold(id);
        obj = rec().table[id];
        if (obj) {
            // Fixed-id loads do not enter the name map, so unload needs no map cleanup.
            obj->set_path(path, kind);
        } else {
            obj = new TEX_obj(id, id == 4 ? 4u : 0u, path, depth, flags, kind);
            rec().table[id] = obj;
        }
    }
    return obj->build() ? id : 0;
}

tman_id load_bitmap(tman_kind kind, tman_id id, tman_flags flags, int32_t load_time, const std::string& name) {
    if (name.empty()) return 0;
    static const uint64_t origin = now_usec();
    static double previous = 0.0;
    // Seconds since the first call. previous moves on every call, so the status shows only after a
    // gap of more than a second: calls at 0.3 s and 1.5 s show at the second, but calls every 0.5
    // s never do.
    const double t = static_cast<double>(now_usec() - origin) / 1e6;
    const bool due = t > previous + 1.0;
    previous = t;
    const bool scratch = TEX_is_scratch_name(name);
    if (due && load_time == 2 && !scratch && !quiet_loading_id(id))
        MACIBM_loading_status(TRN_translate("Loading bitmap ") + name + ".", nullptr);
    // The unsigned cast makes a negative load_time fail too, so only 0 to 2 pass; the load goes
    // ahead after the alert.
    if (static_cast<uint32_t>(load_time) > 2)
        assertion("Trying to create an invalid texture load_time!", name, "value:",
                  printf_string("%1.0f", static_cast<double>(load_time)), __LINE__);
    // Ids 0 through 370 pass; a negative id wraps to a large value and fails. The load still goes
    // ahead.
    if (static_cast<uint32_t>(id) > static_cast<uint32_t>(tman_first_dynamic_id))
        assertion("Trying to bind too low or high a manual_ref!", name, "value:",
                  printf_string("%1.0f", static_cast<double>(id)), __LINE__);
    // A scratch name takes the current scratch array as a one-deep image without mips.
    if (scratch)
        return create_from_buffer(id, flags, TEX_scratch_array.pixels, TEX_scratch_array.width, TEX_scratch_array.height,
                                  1, 0, name);
    return load_file_at(kind, id, flags, name, 1);
}

// An empty slot raises an alert and binds nothing.
void bind(tman_id id, int32_t unit) {
    TEX_obj* obj = get(id);
    if (!obj) {
        assertion("Null texture - how?", "", printf_string("ref=%6.0f", static_cast<double>(id)), "", __LINE__);
        return;
    }
    obj->bind(unit);
}

void release(TEX_obj* obj) {
    if (destroyed || !obj) return;
    UTL_scoped_lock hold(&rec().lock);
    // fetch_sub returns the count before the decrement, so 2 becomes 1 and returns; only the drop
    // to zero removes the map entry and the slot and deletes the object, all under the lock.
    if (obj->references.fetch_sub(1) - 1 != 0) return;
    forget_name(obj);
    clear_slot(obj);
    delete obj;
}

void unload(tman_id id) {
    // Ids from 370 up are refused with an alert; fixed objects are removed from their slot and
    // deleted whatever their reference count.
    if (id > tman_first_dynamic_id - 1) {
        TEX_obj* o = get(id);
        assertion("Error: dynamic textures should be released, not unloaded.", o ? o->get_name() : std::string(),
                  printf_string("%f", static_cast<double>(id)), "", __LINE__);
        return;
    }
    TEX_obj* obj = get(id);
    if (!obj) return;
    {
        UTL_scoped_lock hold(&rec().lock);
        clear_slot(obj);
    }
    // Deleted after the lock is released.
    delete obj;
}

// Deferred deletes are flushed first; dynamic objects without references are collected under the
// lock and deleted after it is released.
void purge_unused() {
    TEX_flush_deferred_deletes();
    std::vector<TEX_obj*> dead;
    {
        UTL_scoped_lock hold(&rec().lock);
        std::vector<TEX_obj*>& t = rec().table;
        for (size_t i = tman_first_dynamic_id; i < t.size(); ++i) {
            TEX_obj* o = t[i];
            if (!o || o->has_refs()) continue;
            forget_name(o);
            t[i] = nullptr;
            dead.push_back(o);
        }
    }
    for (TEX_obj* o : dead) delete o;
}

void init() {
    if (!TEX_get_delete_queue()) TEX_set_delete_queue(TEX_delete_queue::create());

    TEX_scratch& s = TEX_scratch_array;
    // Twelve bytes of 130: 2 x 2 texels of three channels, matching tman_color_rgb.
    for (int i = 0; i < 12; ++i) s.pixels[i] = 130;
    s.width = 2;
    s.height = 2;
    const tman_flags built_in = 0x800 | tman_no_dds_first | tman_full_res;
    // The scratch name routes this to create_from_buffer, which also publishes the placeholder's
    // GL name.
    load_bitmap(tman_kind::silent, 4, tman_color_rgb | built_in, 2, "scratch_array-blank_gray");

    const std::string& folder = get_product_identity().resource_prefix_1;
    const char* const files[3] = {"black.png", "black_opaque.png", "white.png"};
    // i + 1 puts black, black_opaque and white at ids 1, 2 and 3.
    for (int i = 0; i < 3; ++i) load_bitmap(tman_kind::warn, i + 1, tman_color_rgba | built_in, 2, folder + files[i]);
    // The screen modes' close boxes.
    load_bitmap(tman_kind::warn, 324, tman_color_rgba | built_in, 2, folder + "close_boxes.png");

    {
        UTL_scoped_lock hold(&rec().lock);
        const tman_id ids[4] = {4, 3, 1, 5};
        // Taken after the loads above so that the pointers are set; an empty slot stays null.
        for (int i = 0; i < 4; ++i) cached_textures[i] = slot(ids[i]);
    }

    if (aa_line_texture_hook) aa_line_texture_hook();

    // The 8 x 8 ordered-dither matrix, transposed, scaled to 0..255 in single precision.
    static const int bayer[8][8] = {
        {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
        {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
        {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            s.pixels[y * 8 + x] = static_cast<unsigned char>(static_cast<float>(bayer[x][y]) * 255.0f / 63.0f);
    s.width = 8;
    s.height = 8;
    TEX_obj* dither = nullptr;
    {
        UTL_scoped_lock hold(&rec().lock);
        // Makes sure slot 8 exists; a second init reuses the object there and gives it the new
        // pixels.
        if (rec().table.size() < 9) rec().table.resize(9, nullptr);
        dither = rec().table[8];
        if (dither) {
            dither->set_pixels(s.pixels, 8, 8, 1);
        } else {
            dither = new TEX_obj(8, 0, tman_color_alpha | tman_mip_plain | tman_nearest | tman_full_res, s.pixels, 8, 8, 1, 0,
                                 "dither_4x4");
            rec().table[8] = dither;
        }
    }
    dither->build();
}

size_t table_size() {
    UTL_scoped_lock hold(&rec().lock);
    return rec().table.size();
}

// 0 when the key is not in the map.
tman_id mapped_id(const std::string& key) {
    UTL_scoped_lock hold(&rec().lock);
    auto it = rec().names.find(key);
    return it == rec().names.end() ? 0 : it->second;
}

void reset_for_test() {
    std::vector<TEX_obj*> all;
    {
        UTL_scoped_lock hold(&rec().lock);
        for (TEX_obj* o : rec().table)
            if (o) all.push_back(o);
        rec().table.clear();
        rec().names.clear();
    }
    TEX_placeholder_gl_name.store(0);
    // Objects are deleted only after the lock is released.
    for (TEX_obj* o : all) delete o;
    for (TEX_obj*& c : cached_textures) c = nullptr;
}

}  // namespace tman

namespace {
// The scratch array's static storage, 16-byte aligned.
alignas(16) unsigned char scratch_buffer[TEX_scratch_array_bytes];
}

void TEX_host_tman_init() {
    // The pointer is set before init, which writes the gray and dither pixels through it.
    TEX_scratch_array.pixels = scratch_buffer;
    TEX_scratch_array.width = 0;
    TEX_scratch_array.height = 0;
    tman::init();
}

void TEX_install_host_hooks() {
    MACIBM_host_hooks& h = MACIBM_hooks();
    h.tman_init = TEX_host_tman_init;
    h.flush_deferred_deletes = TEX_flush_deferred_deletes;
}
