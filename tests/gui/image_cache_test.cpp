// The image cache on the recording GL fake with in-memory resources: which file a
// name resolves to at each UI scale and the scale its entry carries, the names of
// the variants, loading once, the purge at the end of the outermost frame, and the
// reports for names that do not resolve.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_image_cache.h"
#include "core/files/FILE_resources.h"
#include "core/TEX/tman.h"
#include "core/ui/MACIBM_screen.h"
#include "core/utils/alert.h"
#include "gl_fake.h"
#include "tests/gfx/tman_fixture.h"

namespace {

// Filled by record_alert and cleared by each cache_guard, so a test sees only its own alerts.
std::vector<std::string> alerts;

// Joins the alert's type and four texts with "|" into one string that a test can compare whole.
void record_alert(const macibm_alert_content& c, unsigned type) {
    alerts.push_back(std::to_string(type) + ": " + *c.text1 + "|" + *c.text2 + "|" + *c.text3 + "|" + *c.plain4);
}

// Used inside the death test, whose child process cannot hand the alerts vector back; the text
// printed to stderr is what the exit matcher reads.
void print_alert(const macibm_alert_content& c, unsigned type) {
    std::fprintf(stderr, "alert %u: %s|%s\n", type, c.text1->c_str(), c.text2->c_str());
}

// log_sync flushes pending log output before the captured text is read; overlapping matches count
// too, because the search resumes one character past each hit.
size_t count(tmantest::log_capture& log, const std::string& part) {
    log_sync();
    const std::string text = log.text();
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Empties the caches before the texture manager is emptied (declared last, so
// destroyed first) and puts back the UI scale and the alert hooks.
struct cache_guard {
    // record_alert and an alerts_ready hook that answers true turn every report into an entry in
    // alerts.
    cache_guard() {
        log_init_buffers();
        gui_image_cache_reset_for_test();
        saved_scale = MACIBM_screen().ui_scale;
        MACIBM_alert_hooks() = alert_hooks{};
        MACIBM_alert_hooks().run_modal_alert = record_alert;
        MACIBM_alert_hooks().alerts_ready = [] { return true; };
        alerts.clear();
    }
    // Putting back a default alert_hooks leaves no test hook installed for later tests in the
    // process.
    ~cache_guard() {
        gui_image_cache_reset_for_test();
        MACIBM_screen().ui_scale = saved_scale;
        MACIBM_alert_hooks() = alert_hooks{};
    }
    float saved_scale = 1.0f;
};

// Members are destroyed in reverse order, so the GL fake, declared first, outlives the texture
// manager state, the resources and the guard.
class ImageCache : public ::testing::Test {
protected:
    // Each resource is a side × side pattern PNG; the file names alone decide which variant a name
    // resolves to.
    void add(const std::string& name, int side = 4) {
        resources.push_back(std::make_unique<FILE_test_resource>(name, tmantest::pattern_png(side, side, 4)));
    }
    void scale(float s) { MACIBM_screen().ui_scale = s; }
    // One ordinary frame of the toolkit that asks for the given images.
    void frame(const std::vector<std::string>& names) {
        // Between this outermost frame and gui_end_frame, images not asked for are purged at its
        // end, as the loading test below shows.
        gui_do_frame(gui_rect{});
        for (const std::string& n : names) EXPECT_NE(gui_get_image(n, gui_image_optional), nullptr) << n;
        gui_end_frame();
    }

    kt::gl_fake fake{kt::gl_profile_llvmpipe()};
    tmantest::manager_state state;
    tmantest::log_capture log;
    std::vector<std::unique_ptr<FILE_test_resource>> resources;
    cache_guard guard;
};

TEST_F(ImageCache, NamesResolveToTheVariantForTheUiScale) {
    struct row {
        float ui;
        std::vector<std::string> files;
        std::string asked, path;
        int first;
        float factor, entry_scale;
    };
    const row rows[] = {
        {2.0f, {"ic_a.png", "ic_a@2x.png"}, "ic_a.png", "RESOURCE:ic_a@2x.png", 1, 1.0f, 2.0f},
        {2.0f, {"ic_a.png"}, "ic_a.png", "RESOURCE:ic_a.png", 0, 1.0f, 1.0f},
        {1.0f, {"ic_a.png", "ic_a@2x.png"}, "ic_a.png", "RESOURCE:ic_a.png", 1, 1.0f, 1.0f},
        {1.5f, {"ic_a.png", "ic_a@1.5x.png", "ic_a@2x.png"}, "ic_a.png", "RESOURCE:ic_a@1.5x.png", 1, 1.0f, 1.5f},
        {1.5f, {"ic_a.png", "ic_a@2x.png"}, "ic_a.png", "RESOURCE:ic_a.png", 0, 1.0f, 1.0f},
        {2.5f, {"ic_a.png", "ic_a@2x.png"}, "ic_a.png", "RESOURCE:ic_a@2x.png", 1, 1.0f, 2.5f},
        {3.0f, {"ic_a.png", "ic_a@2x.png", "ic_a@3x.png"}, "ic_a.png", "RESOURCE:ic_a@3x.png", 1, 1.0f, 3.0f},
        // A single attempt at 4.0, without a suffix.
        {4.0f, {"ic_a.png", "ic_a@4x.png"}, "ic_a.png", "RESOURCE:ic_a.png", 0, 1.0f, 1.0f},
        // A double-size name tries the suffix for twice the scale, else the plain stem drawn twice as large.
        {1.0f, {"ic_a.png", "ic_a@2x.png"}, "ic_a2x.png", "RESOURCE:ic_a@2x.png", 1, 0.5f, 1.0f},
        {1.0f, {"ic_a.png"}, "ic_a2x.png", "RESOURCE:ic_a.png", 0, 0.5f, 0.5f},
        {1.5f, {"ic_a.png", "ic_a@3x.png"}, "ic_a2x.png", "RESOURCE:ic_a@3x.png", 1, 0.5f, 1.5f},
        // A stem of two characters keeps its "2x".
        {1.0f, {"2x.png"}, "2x.png", "RESOURCE:2x.png", 1, 1.0f, 1.0f},
        // A full resource path is taken as it stands.
        {2.0f, {"ic_full.png"}, "RESOURCE:ic_full.png", "RESOURCE:ic_full.png", 0, 1.0f, 1.0f},
    };
    // Each row starts from an empty cache and only its own files, so no earlier answer is
    // remembered. At 2.5 with only @2x that file is used and the entry carries 2.5; at 1.5 without
    // @1.5x the plain file is used at scale 1; a 2x name at 1.5 asks for the suffix of 3.0, giving
    // @3x.
    for (const row& r : rows) {
        SCOPED_TRACE(r.asked + " at " + std::to_string(r.ui));
        gui_image_cache_reset_for_test();
        resources.clear();
        for (const std::string& f : r.files) add(f);
        scale(r.ui);
        std::string path = "unset";
        int zero = -1, first = -1;
        float factor = -1.0f;
        // The zero, first and factor outputs are filled through their pointers; zero is 0 in every
        // row.
        ASSERT_TRUE(gui_resource_path(r.asked, &path, &zero, &first, &factor));
        EXPECT_EQ(path, r.path);
        EXPECT_EQ(zero, 0);
        EXPECT_EQ(first, r.first);
        EXPECT_EQ(factor, r.factor);
        gui_image_entry* e = gui_get_image(r.asked, gui_image_wanted);
        ASSERT_NE(e, nullptr);
        ASSERT_NE(e->texture, nullptr);
        EXPECT_EQ(e->texture->get_name(), r.path);
        // With factor 0.5 the plain file gets entry scale 0.5, so it is drawn twice as large; with
        // its @2x file found the entry keeps the UI scale.
        EXPECT_EQ(e->scale, r.entry_scale);
        EXPECT_EQ(e->extra, 0);
    }
    // Every row's name resolves, so no alert may have been raised.
    EXPECT_TRUE(alerts.empty());
}

TEST_F(ImageCache, PvrNamesAreLookedUpAsDds) {
    // The bytes are not an image; only the resolved path is checked.
    resources.push_back(std::make_unique<FILE_test_resource>("ic_map.dds", "dds bytes"));
    std::string path;
    ASSERT_TRUE(gui_resource_path("ic_map.pvr", &path, nullptr, nullptr, nullptr));
    EXPECT_EQ(path, "RESOURCE:ic_map.dds");
}

TEST_F(ImageCache, ResolvedNamesAreRememberedUntilTheUiScaleChanges) {
    add("ic_b.png");
    add("ic_b@2x.png");
    scale(2.0f);
    // Resolving at 2.0 remembers ic_b.png as its @2x file.
    EXPECT_TRUE(gui_resource_path("ic_b.png", nullptr, nullptr, nullptr, nullptr));
    // Gone from the resources, the name still answers from what was found.
    resources.pop_back();
    std::string path;
    int first = 0;
    float factor = 0;
    ASSERT_TRUE(gui_resource_path("ic_b.png", &path, nullptr, &first, &factor));
    EXPECT_EQ(path, "RESOURCE:ic_b@2x.png");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(factor, 1.0f);
    // At a lower UI scale the double-size file would be drawn twice too large.
    add("ic_b@2x.png");
    // Changing the scale drops the remembered answers, so the resources are searched again and the
    // plain file is chosen at 1.0.
    scale(1.0f);
    ASSERT_TRUE(gui_resource_path("ic_b.png", &path, nullptr, &first, nullptr));
    EXPECT_EQ(path, "RESOURCE:ic_b.png");
    EXPECT_EQ(first, 1);
    gui_image_entry* e = gui_get_image("ic_b.png", gui_image_required);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->texture->get_name(), "RESOURCE:ic_b.png");
    EXPECT_EQ(e->scale, 1.0f);
    // A name with no resource resolves to false.
    EXPECT_FALSE(gui_resource_path("ic_nothing.png", nullptr, nullptr, nullptr, nullptr));
}

TEST_F(ImageCache, SuffixAndVariantNames) {
    struct suffix_row {
        float ui, factor;
        const char* want;
    };
    const suffix_row suffixes[] = {
        {1.0f, 1.0f, ""},       {1.25f, 1.0f, ""},      {1.5f, 1.0f, "@1.5x"}, {1.75f, 1.0f, ""},
        {2.0f, 1.0f, "@2x"},    {2.99f, 1.0f, "@2x"},   {3.0f, 1.0f, "@3x"},   {1.0f, 0.5f, "@2x"},
        {0.75f, 0.5f, "@1.5x"}, {0.5f, 0.5f, ""},
    };
    // The suffix is chosen for the UI scale divided by the factor: 1.0 / 0.5 = 2 gives @2x and
    // 0.75 / 0.5 = 1.5 gives @1.5x, while 1.25 and 1.75 get none and 2.99 still gets @2x.
    for (const suffix_row& r : suffixes) {
        scale(r.ui);
        EXPECT_EQ(gui_hidpi_suffix(r.factor), r.want) << r.ui << " / " << r.factor;
    }
    struct name_row {
        const char* name;
        float scale;
        const char* want;
    };
    const name_row names[] = {
        {"box.png", 2.0f, "box2x.png"}, {"box.png", 2.03f, "box2x.png"}, {"box.png", 2.1f, "box.png"},
        {"box.png", 1.0f, "box.png"},   {"", 2.0f, ""},                  {"a.b.png", 2.0f, "a.b2x.png"},
    };
    // "2x" goes before the last extension only when the scale is near 2 (2.03 yes, 2.1 no); in
    // "a.b.png" only the final dot counts, and an empty name stays empty.
    for (const name_row& r : names) EXPECT_EQ(gui_image_name_for_scale(r.name, r.scale), r.want) << r.name << " " << r.scale;
}

TEST_F(ImageCache, AnImageIsLoadedOnceAndKeptWhileAskedForEveryFrame) {
    add("ic_c.png");
    add("ic_d.png");
    scale(1.0f);
    gui_do_frame(gui_rect{});
    gui_image_entry* c = gui_get_image("ic_c.png", gui_image_required);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(gui_get_image("ic_c.png", gui_image_required), c);
    EXPECT_EQ(c->texture->references.load(), 1) << "the cache holds one reference";
    // One TexImage2D per upload: asking twice in one frame uploaded once.
    EXPECT_EQ(fake.calls_named("TexImage2D").size(), 1u);
    ASSERT_NE(gui_get_image("ic_d.png", gui_image_required), nullptr);
    gui_end_frame();  // frame n: both asked for
    // mapped_id is nonzero while the texture manager holds a texture under that path.
    const tman_id c_id = tman::mapped_id("RESOURCE:ic_c.png"), d_id = tman::mapped_id("RESOURCE:ic_d.png");
    EXPECT_NE(c_id, 0);
    EXPECT_NE(d_id, 0);
    EXPECT_EQ(gui_image_cache_size(), 2u);

    // Frame n + 1 asks only for c, so d is purged at its end: its path is unmapped and its old id
    // no longer resolves.
    frame({"ic_c.png"});  // frame n + 1: only c
    EXPECT_EQ(gui_image_cache_size(), 1u);
    EXPECT_EQ(tman::mapped_id("RESOURCE:ic_d.png"), 0);
    EXPECT_EQ(tman::get(d_id), nullptr);
    EXPECT_EQ(tman::mapped_id("RESOURCE:ic_c.png"), c_id);
    EXPECT_EQ(fake.calls_named("TexImage2D").size(), 2u) << "c was not loaded again";

    // Nested frames keep everything until the next ordinary frame ends.
    gui_frame_enter();
    gui_do_frame(gui_rect{});
    gui_end_frame();
    gui_frame_leave();
    EXPECT_EQ(gui_image_cache_size(), 1u);
    // An empty ordinary frame then purges c too, emptying the cache.
    frame({});
    EXPECT_EQ(gui_image_cache_size(), 0u);
    EXPECT_EQ(tman::mapped_id("RESOURCE:ic_c.png"), 0);

    // Asked for again, it is loaded again.
    frame({"ic_c.png"});
    EXPECT_EQ(gui_image_cache_size(), 1u);
    // A third upload, as nothing was kept after the purge.
    EXPECT_EQ(fake.calls_named("TexImage2D").size(), 3u);
}

TEST_F(ImageCache, TwoNamesOfOneFileShareAnEntry) {
    add("ic_e.png");
    add("ic_e@2x.png");
    scale(2.0f);
    gui_image_entry* plain = gui_get_image("ic_e.png", gui_image_required);
    // The full path of the file that the plain name resolved to finds the same entry, and the
    // texture still has one reference, so no second entry was made.
    gui_image_entry* full = gui_get_image("RESOURCE:ic_e@2x.png", gui_image_required);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(full, plain);
    EXPECT_EQ(plain->texture->references.load(), 1);
    // A name that is an entry's path answers with the entry's scale.
    float factor = 0;
    int first = -1;
    ASSERT_TRUE(gui_resource_path("RESOURCE:ic_e@2x.png", nullptr, nullptr, &first, &factor));
    EXPECT_EQ(factor, 2.0f);
    // first is 0 for the full path, though the plain name at 2.0 with an @2x file reports 1.
    EXPECT_EQ(first, 0);
}

TEST_F(ImageCache, MissingNamesAreLoggedAndAlertedByPolicy) {
    scale(1.0f);
    // Optional: the miss is logged once and raises no alert.
    EXPECT_EQ(gui_get_image("ic_gone.png", gui_image_optional), nullptr);
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(count(log, "E/GUI: Missing resource: ic_gone.png\n"), 1u);
    // Known missing: no second report for policy 1 or more.
    EXPECT_EQ(gui_get_image("ic_gone.png", gui_image_wanted), nullptr);
    EXPECT_EQ(gui_get_image("ic_gone.png", 7), nullptr);
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(count(log, "Missing resource: ic_gone.png"), 1u);

    // A name not yet known missing, at the wanted policy, is logged and raised as alert type 3
    // with the name as its second text.
    EXPECT_EQ(gui_get_image("ic_lost.png", gui_image_wanted), nullptr);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "3: Kestrion is missing a required resource:|ic_lost.png|"
                         "Please report this problem to Orvellan technical support.|"
                         "Be sure to include the name of the file listed above in your report.");
    EXPECT_EQ(count(log, "E/GUI: Missing resource: ic_lost.png\n"), 1u);
    // Misses add nothing to the cache.
    EXPECT_EQ(gui_image_cache_size(), 0u);
}

TEST_F(ImageCache, AMissingRequiredImageEndsTheProgramEvenWhenKnownMissing) {
    scale(1.0f);
    EXPECT_EQ(gui_get_image("ic_void.png", gui_image_optional), nullptr);
    // The optional miss marks the name known missing, yet the required ask still raises alert type
    // 4 and exits with code 1; print_alert is installed in the child so the matcher sees the alert
    // on stderr.
    EXPECT_EXIT(
        {
            MACIBM_alert_hooks().run_modal_alert = print_alert;
            gui_get_image("ic_void.png", gui_image_required);
        },
        testing::ExitedWithCode(1), testing::HasSubstr("alert 4: Kestrion is missing a required resource:|ic_void.png"));
}

}  // namespace
