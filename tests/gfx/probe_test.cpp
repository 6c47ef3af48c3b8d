// The capability probe on the recording fake: version texts, flags, entry-point
// lookups, options, the driver checks and their alerts, and the log block.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/OGL/OGL_extensions.h"
#include "core/OGL/OGL_gl.h"
#include "core/ui/MACIBM_window.h"
#include "core/utils/alert.h"
#include "core/utils/cmd_line.h"
#include "core/utils/log.h"
#include "gl_fake.h"
#include "test_util.h"

namespace {

// One recorded alert: its type and the four texts the sink copied out of the alert content.
struct seen_alert {
    unsigned type;
    std::string t1, t2, t3, t4;
};
// File-scope, because sink is a plain function with no captured state; SetUp clears it so each
// test counts only its own alerts.
std::vector<seen_alert> alerts;

// Installed as run_modal_alert in SetUp, so every alert the probe raises is recorded here instead
// of being shown.
void sink(const macibm_alert_content& c, unsigned type) {
    // A null text pointer becomes an empty string; this is why the threading alert's third text
    // compares equal to "".
    auto s = [](const std::string* p) { return p ? *p : std::string(); };
    // The fourth text is plain4 when it is set, else link4. A null link4 also gives an empty
    // string.
    alerts.push_back({type, s(c.text1), s(c.text2), s(c.text3), c.plain4 ? *c.plain4 : s(c.link4)});
    // A fatal alert ends the process: a death test reads this line.
    if (type >= alert_fatal) std::fprintf(stderr, "alert type %u: %s\n", type, s(c.text1).c_str());
}

// The whole expected first text of each requirement alert; the tests compare it exactly, not as a
// substring.
const char* const dx10_reason =
    "Your graphics hardware cannot support Kestrion. Kestrion requires a DX10-class graphics card or newer.";
const char* const gl30_reason =
    "Your graphics hardware and drivers cannot support Kestrion. Kestrion requires at least OpenGL 3.0 on Linux and "
    "Windows.";
const char* const glsl_reason =
    "Your graphics hardware cannot support Kestrion. Kestrion requires at least GLSL 1.30 or newer on Linux and "
    "Windows.";
const char* const no_driver = "You do not have OpenGL drivers installed.";
const char* const gl2_text = "Kestrion requires at least an OpenGL 2.0 driver to run.";

// Each test gets a clean option store, an empty alert list, a truncated log file in a temporary
// directory, and multisample level 0.
class Probe : public ::testing::Test {
protected:
    // The option store is global, so it is saved here and restored in TearDown to keep tests from
    // leaking options into each other.
    void SetUp() override {
        saved_options = cmd_line_store().options;
        cmd_line_store().options.clear();
        alerts.clear();
        log_init_buffers();
        log_path = dir / "log.txt";
        // Truncating the log makes each log_text read show only what was written after this point.
        log_stream().open(log_path, std::ios_base::out | std::ios_base::trunc);
        // Fixed notation with the stream's default precision of 6 is what makes the block print
        // 16.0 as "16.000000".
        log_stream().setf(std::ios_base::fixed, std::ios_base::floatfield);
        alert_hooks& h = MACIBM_alert_hooks();
        h = alert_hooks{};
        h.run_modal_alert = sink;
        h.alerts_ready = [] { return true; };
        // The probe can change the window's multisample level (see the FSAA test), so it starts
        // from 0 here.
        MACIBM_set_multisample_level(0);
    }
    // log_sync runs before close so buffered lines reach the file, and the alert hooks are reset
    // so no later code calls sink.
    void TearDown() override {
        MACIBM_alert_hooks() = alert_hooks{};
        log_sync();
        log_stream().close();
        cmd_line_store().options = saved_options;
        MACIBM_set_multisample_level(0);
    }
    // Options add to the store; tests that loop over rows clear it first so one row's option does
    // not carry into the next.
    void options(const char* text) { cmd_line_parse_items(cmd_line_store(), text); }
    // Sync first, or lines still buffered in memory would be missing from the file read back.
    std::string log_text() {
        log_sync();
        return kt::read_file(log_path);
    }
    // Runs the probe on a fresh fake with the profile; the caps stay readable.
    OGL_caps probe(const kt::gl_profile& p, std::vector<std::string>* lookups = nullptr) {
        // The fake exists only for this call. The lookups it recorded are copied out below before
        // it is destroyed.
        kt::gl_fake fake(p);
        OGL_caps caps;
        OGL_init_extensions(caps);
        if (lookups) *lookups = fake.lookups;
        return caps;
    }
    kt::temp_dir dir;
    std::string log_path;
    std::map<std::string, std::string, std::less<>> saved_options;
};

// Version numbers are major×100 + minor×10, and the release is the third number. For example,
// "4.6.13521" gives 460 and 13521, and "2.1.2" gives 210 and 2. Any text that does not begin with
// digit, dot, digit gives 100 with release 0.
TEST_F(Probe, VersionTextsGiveTheVersionNumberAndTheRelease) {
    struct row {
        const char* text;
        int version, release;
    } rows[] = {
        {"4.6.0 Vendor build words", 460, 0},
        {"3.3 words", 330, 0},
        {"2.1.2", 210, 2},
        {"4.5 (Compatibility Profile) Mesa 22.3.6", 450, 0},
        {"4.6.13521 Compatibility Profile Context", 460, 13521},
        // Texts that begin with the fallback texts.
        {"1.1", 110, 0},
        {"1.2 old", 120, 0},
        {"1.3", 130, 0},
        {"1.4", 140, 0},
        {"1.5", 150, 0},
        {"2.0 words", 200, 0},
        {"2.1", 210, 0},
        // Garbage.
        {"OpenGL 4.6", 100, 0},
        {"", 100, 0},
        {"x2.1", 100, 0},
        {"4.", 100, 0},
    };
    // Without it, a version below 3.0 would end the process with a fatal alert instead of warning
    // and going on.
    options("--force_run");  // below 3.0 the run goes on after the warning
    for (const row& r : rows) {
        kt::gl_profile p = kt::gl_profile_llvmpipe();
        p.version = r.text;
        OGL_caps caps = probe(p);
        EXPECT_EQ(caps.gl_version, r.version) << r.text;
        // The logged line echoes the raw text, then "(version/release)". For example, "2.1.2" is
        // logged as "2.1.2 (210/2)".
        const std::string line = "OpenGL Version   : " + std::string(r.text) + " (" + std::to_string(r.version) + "/" +
                                 std::to_string(r.release) + ")\n";
        EXPECT_NE(log_text().find(line), std::string::npos) << line;
    }
}

// Both "1.3" and "1.30" give 130, and "4.6" gives 460, so a single minor digit counts as tens. A
// null or unreadable text gives 100.
TEST_F(Probe, GlslTextsGiveTheShadingLanguageVersion) {
    struct row {
        const char* text;
        int version;
        const char* logged;
    } rows[] = {
        {"4.60 vendor words", 460, "4.60 vendor words"},
        {"1.30", 130, "1.30"},
        {"1.3", 130, "1.3"},
        {"4.6", 460, "4.6"},
        {nullptr, 100, "<null string>"},
        {"none", 100, "none"},
    };
    options("--force_run");
    for (const row& r : rows) {
        kt::gl_profile p = kt::gl_profile_llvmpipe();
        p.glsl = r.text;
        OGL_caps caps = probe(p);
        EXPECT_EQ(caps.glsl_version, r.version) << r.logged;
        // Unlike the version line, the GLSL line has no space after the colon.
        const std::string line = "GLSL Version     :" + std::string(r.logged) + "/" + std::to_string(r.version) + "\n";
        EXPECT_NE(log_text().find(line), std::string::npos) << line;
    }
}

// Each flag is set either by reaching a core version or by finding an extension name as a
// substring of the extension text. So a longer name that starts with the wanted one also counts.
TEST_F(Probe, FlagsComeFromTheVersionOrAnExtensionSubstring) {
    struct row {
        const char* version;
        const char* extensions;
        // A pointer to a member selects which caps field a row checks, so one loop covers every
        // flag.
        int32_t OGL_caps::*flag;
        int expected;
        const char* what;
    } rows[] = {
        {"3.0", "", &OGL_caps::gpu_shad4_avail, 1, "3.0 by version"},
        {"2.1", "", &OGL_caps::gpu_shad4_avail, 0, "2.1 without the extension"},
        {"2.1", "GL_EXT_gpu_shader4", &OGL_caps::gpu_shad4_avail, 1, "2.1 with the extension"},
        {"2.1", "GL_EXT_gpu_shader4_more", &OGL_caps::gpu_shad4_avail, 1, "a prefix of a longer name counts"},
        {"2.1", "", &OGL_caps::pbo_avail, 1, "pbo from 2.1"},
        {"2.0", "", &OGL_caps::pbo_avail, 0, "no pbo at 2.0"},
        {"3.2", "", &OGL_caps::timer_avail, 0, "timer below 3.3"},
        {"3.2", "GL_ARB_timer_query", &OGL_caps::timer_avail, 1, "timer by the second name"},
        {"3.3", "", &OGL_caps::timer_avail, 1, "timer from 3.3"},
        {"3.1", "", &OGL_caps::sync_avail, 0, "sync below 3.2"},
        {"3.1", "GL_ARB_sync", &OGL_caps::sync_avail, 1, "sync by extension"},
        {"4.3", "", &OGL_caps::debug_avail, 1, "debug from 4.3"},
        {"3.0", "GL_ARB_debug_output", &OGL_caps::debug_avail, 1, "debug by a part of the name"},
        {"4.4", "", &OGL_caps::buf_storage, 1, "buffer storage from 4.4"},
        {"4.3", "", &OGL_caps::buf_storage, 0, "no buffer storage at 4.3"},
        {"4.5", "", &OGL_caps::clip_control, 1, "clip control from 4.5"},
        {"4.6", "", &OGL_caps::aniso_avail, 0, "anisotropy only by extension"},
        {"2.1", "GL_EXT_texture_filter_anisotropic", &OGL_caps::aniso_avail, 1, "anisotropy by extension"},
        {"4.6", "GL_AMD_vertex_shader_layer", &OGL_caps::layer_select, 0, "one of the two layer names"},
        {"4.6", "GL_AMD_vertex_shader_layer GL_AMD_vertex_shader_viewport_index", &OGL_caps::layer_select, 1,
         "both layer names"},
        {"4.6", "GL_ARB_shader_viewport_layer_array", &OGL_caps::layer_select, 1, "the layer array"},
        {"2.1", "GL_APPLE_fence", &OGL_caps::apple_fence, 1, "the fence extension"},
        {"4.6", nullptr, &OGL_caps::apple_fence, 0, "a null extension text counts as empty"},
    };
    options("--force_run");
    for (const row& r : rows) {
        kt::gl_profile p = kt::gl_profile_llvmpipe();
        p.version = r.version;
        p.extensions = r.extensions;
        OGL_caps caps = probe(p);
        // The caps are returned by value, so the flag is read after the fake is gone.
        EXPECT_EQ(caps.*r.flag, r.expected) << r.what;
    }
}

// GL_ARB_geometry_shader4 belongs to a family whose core version is 3.2. Below that, only the
// ARB-suffixed entry point is looked up.
TEST_F(Probe, SuffixedNamesAreAskedForWithoutTheSuffixOnlyFromTheFamilysCoreVersion) {
    options("--force_run");
    kt::gl_profile p = kt::gl_profile_llvmpipe();
    p.version = "3.1";
    p.extensions = "GL_ARB_geometry_shader4";
    std::vector<std::string> names;
    // names receives the fake's lookup list in the order the probe asked for entry points.
    OGL_caps caps = probe(p, &names);
    EXPECT_EQ(caps.gshader_avail, 1);
    auto count = [&](const char* n) { return std::count(names.begin(), names.end(), std::string(n)); };
    EXPECT_EQ(count("glProgramParameteriARB"), 1);
    EXPECT_EQ(count("glProgramParameteri"), 0);  // 310 is below the family's 320
    // After the fake is destroyed the shared table entry reads null, so entry points do not
    // outlive the fake that supplied them.
    EXPECT_EQ(OGL_gl().ProgramParameteriARB, nullptr) << "the fake is gone; the table was emptied";

    // The count and at lambdas capture names by reference, so they read this second probe's list.
    p.version = "3.2";
    probe(p, &names);
    auto at = [&](const char* n) { return std::find(names.begin(), names.end(), std::string(n)) - names.begin(); };
    // From 3.2 the core name comes first and, found, ends the lookup.
    EXPECT_EQ(count("glProgramParameteri"), 1);
    EXPECT_EQ(count("glProgramParameteriARB"), 0);
    // A core name the driver lacks falls back to the suffixed one, asked for right after.
    ASSERT_LT(at("glFramebufferTextureARB"), static_cast<long>(names.size()));
    // The entry just before the suffixed lookup must be the core name that failed.
    EXPECT_EQ(names[at("glFramebufferTextureARB") - 1], "glFramebufferTexture");
    // Families that never use the core name ask for the suffixed one alone.
    ASSERT_EQ(count("glBindFramebufferEXT"), 1);
    // The EXT lookup is preceded by some other name, not the core one, so the core name was never
    // tried for that family.
    EXPECT_NE(names[at("glBindFramebufferEXT") - 1], "glBindFramebuffer");
}

// Each row removes one entry point and checks the flag and the warning separately: some losses
// clear their flag, some only warn, some do neither, and none raise an alert.
TEST_F(Probe, MissingEntryPointsWarnAndClearTheirFamilyOrOnlyWarn) {
    struct row {
        const char* missing;
        int32_t OGL_caps::*flag;
        int flag_after;
        bool warned;
    } rows[] = {
        {"glBufferStorage", &OGL_caps::buf_storage, 0, true},
        {"glClipControl", &OGL_caps::clip_control, 0, true},
        {"glVertexAttribDivisor", &OGL_caps::instance_avail, 1, false},  // the suffixed name is still found
        {"glBindFramebufferEXT", &OGL_caps::frameblit_avail, 1, true},   // frame-buffer objects: a warning only
        {"glMapBufferRange", &OGL_caps::buf_storage, 1, false},          // mapped ranges: nothing
    };
    for (const row& r : rows) {
        kt::gl_profile p = kt::gl_profile_llvmpipe();
        p.missing = {r.missing};
        // Reopening with truncation gives each row its own log, so a warning from an earlier row
        // cannot satisfy a later one.
        log_stream().close();
        log_stream().open(log_path, std::ios_base::out | std::ios_base::trunc);
        OGL_caps caps = probe(p);
        EXPECT_EQ(caps.*r.flag, r.flag_after) << r.missing;
        const std::string warning =
            "WARNING: extension missing proc " + std::string(r.missing) + ".  This is a problem with your video driver.\n";
        EXPECT_EQ(log_text().find(warning) != std::string::npos, r.warned) << r.missing;
        // The llvmpipe profile meets every minimum, so any alert here would come from the missing
        // entry point itself.
        EXPECT_TRUE(alerts.empty()) << r.missing;
    }
    // Without both mapped-range entry points the class line says nothing of them.
    EXPECT_NE(log_text().find("This video card is: DX11+ VR Ready\n"), std::string::npos) << log_text();
}

// A missing entry point of this set is fatal even with --force_run, while the version checks only
// warn under that option.
TEST_F(Probe, AMissingOpenGL20EntryPointEndsTheProgramEvenWithForceRun) {
    options("--force_run");
    // The last one is an OpenGL 1.1 call the program makes: without it nothing can be drawn either.
    for (const char* missing : {"glCreateShader", "glBindVertexArray", "glBlendColor", "glDrawBuffers", "glScissor"}) {
        kt::gl_profile p = kt::gl_profile_llvmpipe();
        p.missing = {missing};
        // EXPECT_EXIT runs the probe in a child process. The sink prints the fatal alert to
        // stderr, and the regex matches that line.
        EXPECT_EXIT(probe(p), testing::ExitedWithCode(1), "alert type 4: " + std::string(gl2_text)) << missing;
    }
    // Below 3.0 the vertex-array family is not asked for, so it is not missing.
    kt::gl_profile old = kt::gl_profile_gl212();
    // At version 2.1.2 the vertex-array family is never asked for, so removing its entry point
    // adds nothing.
    old.missing = {"glBindVertexArray"};
    probe(old);
    // Only the version warning appears; the missing glBindVertexArray raises no fatal alert.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].t1, gl30_reason);
}

// SetViewport is a table slot. On the gl_profile_ati driver with viewport arrays, it calls
// ViewportIndexedf with index 0. Otherwise it points at plain Viewport.
TEST_F(Probe, TheViewportSetterBypassesGlViewportOnAtiDriversWithViewportArrays) {
    struct row {
        kt::gl_profile profile;
        const char* option;
        const char* expected_call;
        bool bypass_logged;
    } rows[] = {
        {kt::gl_profile_ati(), "", "ViewportIndexedf(0, 1, 2, 30, 40)", true},
        {kt::gl_profile_ati(), "--no_workaround", "Viewport(1, 2, 30, 40)", false},
        {kt::gl_profile_llvmpipe(), "", "Viewport(1, 2, 30, 40)", false},
    };
    for (row& r : rows) {
        // The previous row's --no_workaround must not stay in force.
        cmd_line_store().options.clear();
        options(r.option);
        log_stream().close();
        log_stream().open(log_path, std::ios_base::out | std::ios_base::trunc);
        kt::gl_fake fake(r.profile);
        OGL_caps caps;
        OGL_init_extensions(caps);
        // Clearing after the probe leaves only the calls made by SetViewport.
        fake.clear();
        OGL_gl().SetViewport(1, 2, 30, 40);
        EXPECT_EQ(fake.calls, std::vector<std::string>{r.expected_call}) << r.profile.vendor << " " << r.option;
        EXPECT_EQ(log_text().find("Bypassing glViewport for AMD drivers.") != std::string::npos, r.bypass_logged);
    }
    // Without the viewport-array entry points the flag is cleared and glViewport stays.
    cmd_line_store().options.clear();
    // This profile would normally take the bypass, so it shows the missing entry point is what
    // turns the bypass off.
    kt::gl_profile p = kt::gl_profile_ati();
    p.missing = {"glViewportIndexedf"};
    kt::gl_fake fake(p);
    OGL_caps caps;
    OGL_init_extensions(caps);
    EXPECT_EQ(caps.viewport_array, 0);
    // Comparing the function pointers shows the slot was left pointing at Viewport, not just that
    // the call looked the same.
    EXPECT_EQ(reinterpret_cast<void*>(OGL_gl().SetViewport), reinterpret_cast<void*>(OGL_gl().Viewport));
}

// Each profile fails in a different way, and each yields exactly one alert. The first failing
// check decides the text, and later checks add no alert.
TEST_F(Probe, MinimumRequirementReasonsInOrderWithForceRunAsWarnings) {
    kt::gl_profile glsl120 = kt::gl_profile_gl30_no_instancing();
    glsl120.glsl = "1.20";
    kt::gl_profile gdi_old = kt::gl_profile_gl212();
    // This profile is below 3.0 but reports the no-driver text. So the renderer check comes before
    // the version check.
    gdi_old.renderer = "GDI Generic";
    struct row {
        kt::gl_profile profile;
        const char* reason;
    } rows[] = {
        {kt::gl_profile_gl212(), gl30_reason},
        {glsl120, glsl_reason},
        {kt::gl_profile_gl30_no_instancing(), dx10_reason},
        {kt::gl_profile_gdi_generic(), no_driver},
        {gdi_old, no_driver},
    };
    options("--force_run");
    for (row& r : rows) {
        alerts.clear();
        OGL_caps caps = probe(r.profile);
        // Exactly one alert, so a profile that fails several checks still reports only the first.
        ASSERT_EQ(alerts.size(), 1u) << r.reason;
        EXPECT_EQ(alerts[0].type, alert_normal);
        EXPECT_EQ(alerts[0].t1, r.reason);
        EXPECT_EQ(alerts[0].t2, "Your system does not meet Kestrion\u2019s hardware requirements.");
        EXPECT_EQ(alerts[0].t3, "You have used the force-run command inline option to run Kestrion anyway, but it may crash.");
        EXPECT_EQ(alerts[0].t4, "Go to www.kestrion.invalid for system requirements and tech support information.");
        // threaded_avail reaches 0 only if the probe ran to its end after the warning.
        EXPECT_EQ(caps.threaded_avail, 0) << "the probe went on";
    }
    // A driver that meets them raises nothing.
    alerts.clear();
    probe(kt::gl_profile_llvmpipe());
    EXPECT_TRUE(alerts.empty());
}

// Without --force_run the same profiles raise a fatal alert of type 4, and the process exits with
// code 1.
TEST_F(Probe, BelowTheMinimumWithoutForceRunIsFatal) {
    struct row {
        kt::gl_profile profile;
        const char* reason;
    } rows[] = {
        {kt::gl_profile_gl212(), gl30_reason},
        {kt::gl_profile_gl30_no_instancing(), dx10_reason},
        {kt::gl_profile_gdi_generic(), no_driver},
    };
    for (row& r : rows) {
        // The sink prints "alert type 4: " and the first text to stderr, and the death test
        // matches that.
        EXPECT_EXIT(
            {
                probe(r.profile);
                if (alerts.size() == 1) {
                    const seen_alert& a = alerts[0];
                    std::fprintf(stderr, "%s|%s|%s", a.t2.c_str(), a.t3.c_str(), a.t4.c_str());
                }
            },
            testing::ExitedWithCode(1), "alert type 4: " + std::string(r.reason))
            << r.reason;
    }
    // The other texts of the fatal form, seen before the process ends.
    alert_hooks& h = MACIBM_alert_hooks();
    // A capture-free lambda replaces sink. It dereferences text2, text3 and plain4 directly,
    // because the fatal form sets all three.
    h.run_modal_alert = [](const macibm_alert_content& c, unsigned type) {
        std::fprintf(stderr, "type %u|%s|%s|%s\n", type, c.text2->c_str(), c.text3->c_str(), c.plain4->c_str());
    };
    // The dots and bars are escaped because the expected text is a regular expression.
    EXPECT_EXIT(probe(kt::gl_profile_gl212()), testing::ExitedWithCode(1),
                "type 4\\|First, try updating or re-installing your graphics drivers\\.\\|If this does not help, check "
                "what your graphics card supports\\.\\|For tech support, email support@kestrion\\.invalid");
}

// Only exact matches warn: "GENERIC", "Generic", "generic" and the indirect-renderer name. Other
// casings and longer texts pass silently, so this is neither a substring nor a case-insensitive
// test.
TEST_F(Probe, GenericRendererNamesWarnAndTheProbeGoesOn) {
    struct row {
        const char* renderer;
        bool warned;
    } rows[] = {{"GENERIC", true}, {"Generic", true}, {"generic", true}, {"Mesa GLX Indirect", true},
                {"Generic Renderer", false}, {"GeNeRiC", false}};
    for (const row& r : rows) {
        alerts.clear();
        kt::gl_profile p = kt::gl_profile_llvmpipe();
        p.renderer = r.renderer;
        probe(p);
        // A warned row gets one normal alert and the probe continues; an unwarned row gets none.
        ASSERT_EQ(alerts.size(), r.warned ? 1u : 0u) << r.renderer;
        if (!r.warned) continue;
        EXPECT_EQ(alerts[0].type, alert_normal);
        EXPECT_EQ(alerts[0].t1, "Cannot find a video card that can handle OpenGL that has correctly installed drivers.");
        EXPECT_EQ(alerts[0].t4, "See www.kestrion.invalid for the minimum system requirements for running Kestrion.");
    }
}

// Compares the entire log against a 4.5 driver's block, so any change of label, padding, tab or
// order in the block shows up here.
TEST_F(Probe, CapabilityBlockOfAFourFiveDriver) {
    OGL_caps caps = probe(kt::gl_profile_llvmpipe());
    // The log starts with an empty line, and a blank line separates the extension text from the
    // flag table.
    const std::string expected = std::string("\n") +
        "OpenGL Vendor    : Mesa/X.org\n"
        "OpenGL Render    : llvmpipe (LLVM 15.0.6, 256 bits)\n"
        "OpenGL Version   : 4.5 (Compatibility Profile) Mesa 22.3.6 (450/0)\n"
        "OpenGL Extensions: " + kt::gl_profile_llvmpipe().extensions + "\n"
        "\n"
        "threaded_avail   : 0\taniso_avail      : 1\ttimer_avail      : 1\tsync/fence       : 1\n"
        "pbo_avail        : 1\tframeblit_avail  : 1\tframebuffer_msaa : 1\n"
        "gpu_shad4_avail  : 1\tshad_lod_avail   : 1\tarray_tex_avail  : 1\ttexture_rg       : 1\n"
        "tex_float_avail  : 1\tseamless_avail   : 1\tdrawbuf2_avail   : 1\tpacked_stencil   : 1\n"
        "framebuffer_srgb : 1\tcopy_buf_avail   : 1\tubo_avail        : 1\tgshader_avail    : 1\n"
        "base_vert_avail  : 1\ttex_multi_avail  : 1\tdepth_float_avail: 1\n"
        "instance_avail   : 1\ttess_avail       : 1\tviewport_arr     : 1\ttex_storage      : 1\n"
        "buf_storage      : 1\tmulti_bind       : 1\tclip_control     : 1\tprogram binary   : 0\n"
        "debug_avail      : 1\n"
        "max tex units    : 32 (32/8)\n"
        "max iso filtering: 16.000000\n"
        "max samples      : 4\n"
        "max texture size : 16384 (hardware limit)\n"
        "max point size   : 255.000000\n"
        "idx in vram      : 1\n"
        "GLSL Version     :4.50/450\n"
        "(16/16384/128/192/32/16384/16384/65536)\n"
        "This video card is: DX11+ VR Ready (found glMapBufferRange)\n";
    EXPECT_EQ(log_text(), expected);
    // card_class 1 matches the class line's text.
    EXPECT_EQ(caps.card_class, 1);
    EXPECT_TRUE(alerts.empty());
}

// Each option sets a caps field and, where given, a block line that shows the change.
TEST_F(Probe, OptionsChangeTheirValues) {
    struct row {
        const char* option;
        int32_t OGL_caps::*field;
        int value;
        const char* line;  // a line of the block that shows it
    } rows[] = {
        {"--num_units=4", &OGL_caps::texture_units, 32, "max tex units    : 4 (32/8)\n"},
        {"--no_pbos", &OGL_caps::pbo_avail, 0, "pbo_avail        : 0\t"},
        {"--no_idx_vram", &OGL_caps::idx_in_vram, 0, "idx in vram      : 0\n"},
        {"--no_subtex", &OGL_caps::sub_texture, 0, nullptr},
        {"--no_aniso_filtering", &OGL_caps::aniso_avail, 0, "max iso filtering: 1.000000\n"},
        {"--no_tess", &OGL_caps::tess_avail, 0, "tess_avail       : 0\t"},
        {"--no_fence", &OGL_caps::sync_avail, 0, "sync/fence       : 0\n"},
        {"--no_ubos", &OGL_caps::ubo_avail, 0, "ubo_avail        : 0\t"},
        {"--no_timer", &OGL_caps::timer_avail, 0, "timer_avail      : 0\t"},
        {"--no_shadercache", &OGL_caps::program_binary, 0, "program binary   : 0\n"},
    };
    for (const row& r : rows) {
        // Options add up, so each row starts from an empty store.
        cmd_line_store().options.clear();
        options(r.option);
        log_stream().close();
        log_stream().open(log_path, std::ios_base::out | std::ios_base::trunc);
        OGL_caps caps = probe(kt::gl_profile_llvmpipe());
        EXPECT_EQ(caps.*r.field, r.value) << r.option;
        if (r.line) {
            EXPECT_NE(log_text().find(r.line), std::string::npos) << r.option << "\n" << log_text();
        }
    }
    // Without sync objects the fence line names the other fence.
    cmd_line_store().options.clear();
    // Version 3.1 is below the 3.2 that gives sync objects, so only the extension's fence is
    // there. Being below 3.3 also needs --force_run to go on.
    options("--force_run");
    kt::gl_profile apple = kt::gl_profile_llvmpipe();
    apple.version = "3.1";
    apple.extensions = "GL_APPLE_fence";
    probe(apple);
    EXPECT_NE(log_text().find("sync/fence       : apple\n"), std::string::npos);
    // A GLSL below 1.50 takes uniform blocks away, with a note.
    cmd_line_store().options.clear();
    kt::gl_profile p = kt::gl_profile_llvmpipe();
    p.glsl = "1.40";
    OGL_caps caps = probe(p);
    EXPECT_EQ(caps.ubo_avail, 0);
    EXPECT_NE(log_text().find("No UBOs if GLSL < 1.5.\n"), std::string::npos);
}

// When the window level is 0 and the driver reports samples, the level becomes log2 of the sample
// count: 4 gives 2, 8 gives 3, 16 gives 4, 2 gives 1. When the level is nonzero and the driver
// reports 0 or 1 samples, the level drops to 0.
TEST_F(Probe, DriverMultisamplingIsReconciledWithTheWindowsLevel) {
    struct row {
        int level, samples, level_after;
        const char* note;
    } rows[] = {
        {0, 4, 2, "Note: Kestrion preferences are set to disable FSAA, but it is enabled by the driver control panel.\n"},
        {0, 8, 3, "disable FSAA"},
        {0, 16, 4, "disable FSAA"},
        {0, 2, 1, "disable FSAA"},
        {2, 0, 0, "Note: Kestrion preferences are set to enable FSAA, but it is disabled by the driver control panel.\n"},
        {2, 1, 0, "enable FSAA"},
        {2, 4, 2, nullptr},
        {0, 0, 0, nullptr},
    };
    for (const row& r : rows) {
        log_stream().close();
        log_stream().open(log_path, std::ios_base::out | std::ios_base::trunc);
        // The level has to be set before the probe, which reads it and may overwrite it.
        MACIBM_set_multisample_level(r.level);
        kt::gl_profile p = kt::gl_profile_llvmpipe();
        // GL_SAMPLES is the integer the fake returns for that query.
        p.ints[GL_SAMPLES] = r.samples;
        probe(p);
        EXPECT_EQ(MACIBM_multisample_level(), r.level_after) << r.level << " " << r.samples;
        // "FSAA" appears in the log only when the levels disagree. When they agree (2 with 4
        // samples, or 0 with 0) nothing is logged.
        EXPECT_EQ(log_text().find("FSAA") != std::string::npos, r.note != nullptr);
        if (r.note) {
            EXPECT_NE(log_text().find(r.note), std::string::npos);
        }
    }
}

// A default OGL_caps starts with threaded_avail at 1. The first failure alerts and clears it, and
// the cleared flag keeps later reports silent.
TEST_F(Probe, ThreadingFailureAlertsOnceAndClearingTheFlagSilencesIt) {
    OGL_caps caps;
    ASSERT_EQ(caps.threaded_avail, 1);
    OGL_report_threading_failure(caps);
    OGL_report_threading_failure(caps);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].type, alert_graphics);
    EXPECT_EQ(alerts[0].t1, "There was a problem setting up OpenGL.");
    EXPECT_EQ(alerts[0].t2, "You can still fly, but you may experience pauses during flight while scenery loads.");
    EXPECT_EQ(alerts[0].t3, "");
    EXPECT_EQ(alerts[0].t4, "(Please send your log.txt file to Kestrion technical support at support@kestrion.invalid "
                            "for debugging purposes.)");
    // The report cleared the flag itself, which is why the second call above raised nothing.
    EXPECT_EQ(caps.threaded_avail, 0);
    // A fresh caps cleared by OGL_clear_threaded shows that clearing alone, with no earlier
    // report, also suppresses the alert.
    OGL_caps crash_mode;
    OGL_clear_threaded(crash_mode);
    OGL_report_threading_failure(crash_mode);
    EXPECT_EQ(alerts.size(), 1u);
}

// A frame-buffer failure raises a type 5 alert and exits with code 1. The sink's stderr line is
// what the regex matches.
TEST_F(Probe, FrameBufferFailureEndsTheProgram) {
    OGL_caps caps;
    EXPECT_EXIT(OGL_report_framebuffer_failure(caps), testing::ExitedWithCode(1),
                "alert type 5: There was a problem setting up OpenGL\\.");
}

// With sync objects, OGL_sync_gpu makes a fence, waits on it, and deletes it; without them it only
// flushes.
TEST_F(Probe, SyncWaitsOnAFenceOrFlushes) {
    kt::gl_fake fake(kt::gl_profile_llvmpipe());
    OGL_caps caps;
    OGL_init_extensions(caps);
    ASSERT_EQ(caps.sync_avail, 1);
    fake.clear();
    OGL_sync_gpu(caps);
    const long long fence = 0x5151;
    // The ClientWaitSync timeout is in nanoseconds, so 20000000000 is twenty seconds.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{
                              kt::gl_call("FenceSync", {GL_SYNC_GPU_COMMANDS_COMPLETE, 0}),
                              kt::gl_call("ClientWaitSync", {fence, GL_SYNC_FLUSH_COMMANDS_BIT, 20000000000ll}),
                              kt::gl_call("DeleteSync", {fence}),
                          }));
    fake.clear();
    // Clearing the flag alone is enough to take the flush path.
    caps.sync_avail = 0;
    OGL_sync_gpu(caps);
    EXPECT_EQ(fake.calls, std::vector<std::string>{"Flush()"});
}

// The name table covers contiguous runs of values. Values in a run get names, and all others are
// printed as eight-digit lowercase hex.
TEST(EnumNames, RunsAreNamedAtTheirEdgesAndOtherValuesAreHex) {
    struct run {
        GLenum first, last;
        const char* first_name;
        const char* last_name;
    } runs[] = {
        {0x8814, 0x881F, "GL_RGBA32F_ARB", "GL_LUMINANCE_ALPHA16F_ARB"},
        {0x803B, 0x804D, "GL_ALPHA4", "GL_INTENSITY16"},
        {0x2A10, 0x2A10, "GL_R3_G3_B2", "GL_R3_G3_B2"},
        {0x804F, 0x805B, "GL_RGB4", "GL_RGBA16"},
        {0x88F0, 0x88F0, "GL_DEPTH24_STENCIL8_EXT", "GL_DEPTH24_STENCIL8_EXT"},
        {0x81A5, 0x81A7, "GL_DEPTH_COMPONENT16_ARB", "GL_DEPTH_COMPONENT32_ARB"},
        {0x8CD6, 0x8CD7, "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT", "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT"},
        {0x8CD9, 0x8CDD, "GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT", "GL_FRAMEBUFFER_UNSUPPORTED_EXT"},
        {0x0001, 0x0009, "GL_LINES", "GL_POLYGON"},
        {0x83F0, 0x83F3, "GL_COMPRESSED_RGB_S3TC_DXT1_EXT", "GL_COMPRESSED_RGBA_S3TC_DXT5_EXT"},
        {0x1400, 0x140A, "GL_BYTE", "GL_DOUBLE"},
        {0x8B50, 0x8B62, "GL_FLOAT_VEC2", "GL_SAMPLER_2D_SHADOW"},
        {0x8D70, 0x8D9E, "GL_RGBA32UI_EXT", "GL_RGBA_INTEGER_MODE_EXT"},
        {0x8227, 0x823C, "GL_RG", "GL_RG32UI"},
        {0x8C41, 0x8C4F, "GL_SRGB8_EXT", "GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT"},
        {0x8622, 0x8625, "GL_VERTEX_ATTRIB_ARRAY_ENABLED", "GL_VERTEX_ATTRIB_ARRAY_TYPE"},
        {0x0500, 0x0505, "GL_INVALID_ENUM", "GL_OUT_OF_MEMORY"},
        {0x8242, 0x8251, "GL_DEBUG_OUTPUT_SYNCHRONOUS_ARB", "GL_DEBUG_TYPE_OTHER_ARB"},
        {0x9143, 0x9148, "GL_MAX_DEBUG_MESSAGE_LENGTH_ARB", "GL_DEBUG_SEVERITY_LOW_ARB"},
        {0x88BF, 0x88BF, "GL_TIME_ELAPSED_EXT", "GL_TIME_ELAPSED_EXT"},
        {0x8865, 0x8865, "GL_CURRENT_QUERY_ARB", "GL_CURRENT_QUERY_ARB"},
        {0x8914, 0x8914, "GL_SAMPLES_PASSED_ARB", "GL_SAMPLES_PASSED_ARB"},
    };
    // A neighbour of one run may fall inside another run, so only neighbours outside every run are
    // expected as hex.
    auto named = [&](GLenum v) {
        for (const run& r : runs)
            if (v >= r.first && v <= r.last) return true;
        return false;
    };
    auto hex = [](GLenum v) {
        char b[16];
        std::snprintf(b, sizeof b, "0x%08x", v);
        return std::string(b);
    };
    size_t total = 0;
    for (const run& r : runs) {
        EXPECT_EQ(OGL_enum_name(r.first), r.first_name);
        EXPECT_EQ(OGL_enum_name(r.last), r.last_name);
        // For the run starting at 0x0001, first - 1 is 0, which is outside every run and prints
        // "0x00000000".
        for (GLenum outside : {r.first - 1, r.last + 1})
            if (!named(outside)) {
                EXPECT_EQ(OGL_enum_name(outside), hex(outside));
            }
        // Each run adds last - first + 1 values. For example, 0x8D70 to 0x8D9E adds 47, and the 22
        // runs add up to 218.
        total += r.last - r.first + 1;
    }
    EXPECT_EQ(total, 218u);
    // Every value of the runs has a name, and nothing else has one.
    size_t with_names = 0;
    // Scanning every 16-bit value finds exactly the 218 named ones, so no value outside the runs
    // has a name.
    for (GLenum v = 0; v < 0x10000; ++v)
        if (OGL_enum_name(v).rfind("0x", 0) != 0) ++with_names;
    EXPECT_EQ(with_names, 218u);
    EXPECT_EQ(OGL_enum_name(0), "0x00000000");                 // GL_POINTS
    EXPECT_EQ(OGL_enum_name(0x8CD5), "0x00008cd5");            // GL_FRAMEBUFFER_COMPLETE
    EXPECT_EQ(OGL_enum_name(0x8CD8), "0x00008cd8");            // the duplicate-attachment code
    EXPECT_EQ(OGL_enum_name(0xDEADBEEF), "0xdeadbeef");
}

// Slot numbers index the table in the probe's lookup order. Slots 0 to 236 have names, and higher
// slots have none.
TEST(GlTable, SlotsFollowTheProbesNumbering) {
    OGL_gl_table t;
    struct row {
        int slot;
        const char* name;
    } rows[] = {{0, "glDrawBuffers"},       {36, "glVertexAttrib4usv"},    {100, "glBindBuffer"},
                {125, "glUniformMatrix4x3fv"}, {130, "glProgramParameteriARB"}, {161, "glRenderbufferStorageMultisampleEXT"},
                {200, "glFramebufferTextureLayerEXT"}, {220, "glBufferStorage"}, {233, "glProgramParameteri"},
                {235, "glMapBufferRange"},  {236, "glFlushMappedBufferRange"}};
    for (const row& r : rows) EXPECT_STREQ(OGL_slot_name(r.slot), r.name) << r.slot;
    // Slots 237 and 239 have no lookup name, but slot 239 still holds a table entry.
    EXPECT_EQ(OGL_slot_name(237), nullptr);
    EXPECT_EQ(OGL_slot_name(239), nullptr);
    int marker = 0;
    OGL_set_slot(t, 220, &marker);
    EXPECT_EQ(reinterpret_cast<void*>(t.BufferStorage), &marker);
    // Slot 239 is the SetViewport entry, which the probe sets itself rather than looking up by
    // name.
    OGL_set_slot(t, 239, &marker);
    EXPECT_EQ(reinterpret_cast<void*>(t.SetViewport), &marker);
    // A freshly constructed table reads null in slots that were never set.
    EXPECT_EQ(OGL_slot(t, 236), nullptr);
}

}  // namespace
