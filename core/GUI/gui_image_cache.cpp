/*
 * Resolves short image names to resource files that suit the current UI scale, and keeps the
 * loaded textures in a cache stamped with the frame counter. gui_resource_path tries the
 * scale-suffixed variant first and then the plain file, and remembers each answer under the asked
 * name together with the UI scale it was chosen for. gui_get_image uses the resolved path as the
 * cache key and loads through the texture manager when the path is not cached. A name that fails
 * to resolve goes into a missing set, so later requests skip the file search. Each request stamps
 * its entry, and gui_image_cache_purge releases every entry whose stamp is not the current
 * frame's.
 */
#include "core/GUI/gui_image_cache.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <unordered_map>

#include "core/GUI/gui_frame.h"
#include "core/TEX/tman.h"
#include "core/files/FILE_resources.h"
#include "core/files/FILE_utils.h"
#include "core/ui/MACIBM_screen.h"
#include "core/utils/UTL_strings.h"
#include "core/utils/alert.h"
#include "core/utils/log.h"

namespace {

// The outcome of one resolution. factor is 0.5 when the asked stem ended in "2x" and 1 otherwise.
struct resolved_name {
    std::string path;
    int extra = 0;
    int first_attempt = 0;
    float factor = 1.0f;
    float ui_scale = 1.0f;  // the UI scale the file was chosen for
};

// Entries are handed out by pointer; an unordered_map keeps them in place while
// others are added.
std::unordered_map<std::string, gui_image_entry>& image_cache() {
    static std::unordered_map<std::string, gui_image_entry> cache;
    return cache;
}
std::map<std::string, resolved_name>& resolved_names() {
    static std::map<std::string, resolved_name> names;
    return names;
}
std::set<std::string>& missing_names() {
    static std::set<std::string> names;
    return names;
}

// Passed unchanged to tman::load_file for every image this cache loads.
constexpr tman_flags image_flags = 0x110E802;

// Names carrying the resource prefix are checked among the packaged resources; any other name is
// checked on the file system.
bool path_exists(const std::string& path) {
    if (path.compare(0, FILE_resource_prefix.size(), FILE_resource_prefix) == 0) return FILE_resource_exists(path);
    return FILE_exists(path);
}

// Fills only the out arguments that are non-null, as gui_resource_path allows.
void answer(const resolved_name& r, std::string* path, int* extra, int* first_attempt, float* factor) {
    if (path) *path = r.path;
    if (extra) *extra = r.extra;
    if (first_attempt) *first_attempt = r.first_attempt;
    if (factor) *factor = r.factor;
}

// Overwrites any earlier answer for the same asked name, including one chosen for another UI
// scale.
void remember(const std::string& asked, const resolved_name& r, std::string* path, int* extra, int* first_attempt,
              float* factor) {
    resolved_names()[asked] = r;
    answer(r, path, extra, first_attempt, factor);
}

// Logs the name and records it as missing under every policy. Only the required and wanted
// policies raise an alert, and only required makes it fatal. The return value is always null, so
// callers can return it directly.
gui_image_entry* report_missing(const std::string& name, int policy) {
    log_printf(log_error, "GUI", "Missing resource: %s", name.c_str());
    missing_names().insert(name);
    if (policy == gui_image_required || policy == gui_image_wanted)
        MACIBM_alert("Kestrion is missing a required resource:", name,
                     "Please report this problem to Orvellan technical support.",
                     "Be sure to include the name of the file listed above in your report.",
                     policy == gui_image_required ? alert_fatal : alert_graphics, __FILE__, __LINE__);
    return nullptr;
}

}  // namespace

// The variant asked for is the UI scale over the base factor. At UI scale 3 a "2x" name (factor
// 0.5) gives 6 and "@6x". At UI scale 1.5 with factor 1 the suffix is "@1.5x", 2.5 truncates to
// "@2x", and anything below 2 other than 1.5 gives no suffix.
std::string gui_hidpi_suffix(float factor) {
    const float x = MACIBM_ui_scale() / factor;
    if (x == 1.5f) return "@1.5x";
    if (x >= 2.0f) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "@%dx", static_cast<int>(x));
        return buf;
    }
    return "";
}

std::string gui_image_name_for_scale(const std::string& name, float scale) {
    if (name.empty()) return name;
    const double s = scale;
    // A scale within about 1% of 2 also counts as 2: 2.03 gives 0.03 / 4.03, about 0.0074.
    // "icon.png" then becomes "icon2x.png".
    if (scale == 2.0f || std::fabs(s - 2.0) / (std::fabs(s) + 2.0) < 0.01) {
        std::string stem, ext;
        UTL_split_extension(name, stem, ext);
        return stem + "2x." + ext;
    }
    return name;
}

bool gui_resource_path(const std::string& asked, std::string* path, int* extra, int* first_attempt, float* factor) {
    // A choice made for another UI scale (the window moved to another monitor) would
    // draw the variant at the wrong size: such a name is resolved again.
    const float ui = MACIBM_ui_scale();
    auto known = resolved_names().find(asked);
    if (known != resolved_names().end() && known->second.ui_scale == ui) {
        answer(known->second, path, extra, first_attempt, factor);
        return true;
    }
    std::string name = asked;
    // Only the last three characters are checked and swapped, so "a.pvr" is looked up as "a.dds".
    if (name.size() >= 3 && name.compare(name.size() - 3, 3, "pvr") == 0) name.replace(name.size() - 3, 3, "dds");

    // The cache is keyed by resolved path. A name that is itself a cached path answers from its
    // entry, with first_attempt 0.
    auto cached = image_cache().find(name);
    if (cached != image_cache().end()) {
        if (path) *path = name;
        if (extra) *extra = cached->second.extra;
        if (factor) *factor = cached->second.scale;
        if (first_attempt) *first_attempt = 0;
        return true;
    }

    std::string stem, ext;
    UTL_split_extension(name, stem, ext);
    float f = 1.0f;
    // "button2x.png" becomes stem "button" with factor 0.5, so the suffix is worked out for twice
    // the UI scale. The stem must be longer than two characters, so a bare "2x" stays as it is.
    if (stem.size() > 2 && stem.compare(stem.size() - 2, 2, "2x") == 0) {
        stem.resize(stem.size() - 2);
        f = 0.5f;
    }

    std::string suffixes[2] = {gui_hidpi_suffix(f), ""};
    // At UI scale 4 only one attempt is made, and its suffix is cleared, so only the plain file is
    // tried.
    const int attempts = ui == 4.0f ? 1 : 2;
    if (attempts == 1) suffixes[0].clear();
    for (int i = 0; i < attempts; ++i) {
        char buf[1024];
        const int n = std::snprintf(buf, sizeof buf, "%s%s%s%s.%s", "RESOURCE:", stem.c_str(), suffixes[i].c_str(), "",
                                    ext.c_str());
        if (n < 0 || static_cast<size_t>(n) >= sizeof buf) break;  // too long to be any resource
        if (!path_exists(buf)) continue;
        // When the suffix is empty, both attempts name the same file, and a hit on the first one
        // still reports 1.
        const int first = (attempts == 2 && i == 0) ? 1 : 0;
        remember(asked, {buf, 0, first, f, ui}, path, extra, first_attempt, factor);
        return true;
    }
    // The same test as for the formed paths, so that a full "RESOURCE:" name resolves too.
    if (path_exists(name)) {
        remember(asked, {name, 0, 0, f, ui}, path, extra, first_attempt, factor);
        return true;
    }
    // Nothing is remembered on failure; gui_get_image records the name as missing instead.
    return false;
}

gui_image_entry* gui_get_image(const std::string& name, int policy) {
    // Once a name is missing, only the required policy alerts again; the wanted and optional
    // policies return null at once.
    if (missing_names().count(name)) {
        if (policy >= gui_image_wanted) return nullptr;
        return report_missing(name, policy);
    }
    std::string path;
    int extra = 0, first = 0;
    float factor = 1.0f;
    if (!gui_resource_path(name, &path, &extra, &first, &factor)) return report_missing(name, policy);

    // Asked names that resolve to the same file share one entry and one texture.
    auto it = image_cache().find(path);
    if (it != image_cache().end()) {
        it->second.stamp = gui_frame_counter();
        return &it->second;
    }
    // A load that fails is not recorded as missing, so the next request tries to load the file
    // again.
    TEX_obj* tex = tman::load_file(tman_kind::fatal, image_flags, path, 1);
    if (!tex) return nullptr;
    // The entry is default-constructed here. Its address stays valid while other entries are
    // added, because unordered_map does not move its elements.
    gui_image_entry& e = image_cache()[path];
    e.texture = tex;
    e.extra = extra;
    // The suffixed file was made for this screen; a plain one keeps its base factor.
    e.scale = first ? MACIBM_ui_scale() : factor;
    e.stamp = gui_frame_counter();
    return &e;
}

// Acts only on a name that has already been resolved, and refreshes the stamp without loading
// anything.
void gui_keep_image(const std::string& name) {
    auto resolved = resolved_names().find(name);
    if (resolved == resolved_names().end()) return;
    auto it = image_cache().find(resolved->second.path);
    if (it != image_cache().end()) it->second.stamp = gui_frame_counter();
}

// A texture requested at 64 x 32 with scale 2 lays out as 32 x 16. The scale check turns away
// zero, negative and NaN scales.
void gui_image_layout_size(const std::string& name, int policy, int& width, int& height) {
    width = height = 0;
    gui_image_entry* e = gui_get_image(name, policy);
    if (!e || !e->texture || !(e->scale > 0.0f)) return;
    width = static_cast<int>(static_cast<float>(e->texture->requested_width) / e->scale);
    height = static_cast<int>(static_cast<float>(e->texture->requested_height) / e->scale);
}

void gui_image_cache_purge() {
    // Keeps only the entries stamped during the current frame. erase returns the next iterator, so
    // the walk can continue while removing.
    const uint8_t now = gui_frame_counter();
    bool removed = false;
    for (auto it = image_cache().begin(); it != image_cache().end();) {
        if (it->second.stamp == now) {
            ++it;
            continue;
        }
        tman::release(it->second.texture);
        it = image_cache().erase(it);
        removed = true;
    }
    // The texture manager's purge runs only when at least one texture was released.
    if (removed) tman::purge_unused();
}

// The textures are released before the maps are cleared, so none are left referenced by nobody.
void gui_image_cache_reset_for_test() {
    for (auto& [path, e] : image_cache()) tman::release(e.texture);
    image_cache().clear();
    resolved_names().clear();
    missing_names().clear();
}

size_t gui_image_cache_size() { return image_cache().size(); }
