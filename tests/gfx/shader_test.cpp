// Program families, source preparation and builds, on the recording fake with its
// shader layer; include expansion on in-memory sources.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "core/OGL/OGL_extensions.h"
#include "core/OGL/OGL_fixed.h"
#include "core/OGL/OGL_shader.h"
#include "core/utils/cmd_line.h"
#include "core/utils/log.h"
#include "core/utils/tunables.h"
#include "gfx_test_util.h"
#include "test_util.h"

namespace {

using calls = std::vector<std::string>;

// Fixture for the shader tests. Each test gets its own temporary log file, a "p.glsl" resource
// that serves as both the vertex and the fragment source, and at most one "plain" family built
// through make_plain.
class Programs : public kt::fake_gl_test {
protected:
    // log_init_buffers runs before the stream is opened, and the file is truncated, so log_text
    // sees only what this test wrote.
    void SetUp() override {
        kt::fake_gl_test::SetUp();
        log_init_buffers();
        log_path = dir / "log.txt";
        log_stream().open(log_path, std::ios_base::out | std::ios_base::trunc);
    }
    // The program is unbound before its family is destroyed, and the family before the fake's
    // teardown. Destroying a family sends DeleteShader and DeleteProgram calls (see
    // TheLiveProgramCountReturnsToZero). The log is synced last, so lines written during teardown
    // still reach the file.
    void TearDown() override {
        OGL_unbind_program();
        plain.reset();
        kt::fake_gl_test::TearDown();
        log_sync();
        log_stream().close();
    }
    // Buffered log lines are flushed first; otherwise the file can lag behind what the code under
    // test has logged.
    std::string log_text() {
        log_sync();
        return kt::read_file(log_path);
    }
    // Replaces any previous plain family. The second argument is the geometry source, left empty
    // here. A uniforms list must end with a nullptr, and the variant list with a {nullptr, 0}
    // entry.
    OGL_program_family* make_plain(const char* uniforms[] = nullptr, const OGL_variant_switch* variants = nullptr,
                                   const char* prefix = nullptr) {
        plain = std::make_unique<OGL_program_family>("p.glsl", nullptr, "p.glsl", uniforms, nullptr,
                                                     OGL_standard_attributes, variants, prefix);
        return plain.get();
    }
    kt::temp_dir dir;
    std::string log_path;
    // The block text goes in after the first expanded include (see ExpansionTable), so the leading
    // include is where the u_transform declaration lands in the compiled source.
    FILE_test_resource source{"p.glsl", "#include \"prefix.glsl\"\nuniform float u_used;\nvoid main() {}\n"};
    std::unique_ptr<OGL_program_family> plain;
};

// A key built from a value vector decodes back to the same vector. Fetching the legacy family
// builds no program and sends no GL call.
TEST_F(Programs, LegacyKeysAndTheirDecoding) {
    OGL_program_family& f = OGL_legacy_family();
    EXPECT_EQ(f.variant_names, (std::vector<std::string>{"FOG", "NUM_TU", "GAMMA", "LIT", "TONE_MAPPING", "ALPHA_TEST"}));
    const int32_t values[6] = {1, 2, 0, 0, 0, 2};
    EXPECT_EQ(f.variant_key(values), 101u);
    EXPECT_EQ(f.decode_key(101), (std::vector<int32_t>{1, 2, 0, 0, 0, 2}));
    const int32_t last[6] = {1, 2, 1, 1, 1, 2};
    EXPECT_EQ(f.variant_key(last), 143u);
    EXPECT_EQ(f.decode_key(143), (std::vector<int32_t>{1, 2, 1, 1, 1, 2}));
    EXPECT_TRUE(f.variants.empty()) << "making the family builds nothing";
    EXPECT_TRUE(fake.calls.empty());
}

// A family with no block list gets the single u_transform block at binding 0. With no variant
// switches, the key of a null value array is 0.
TEST_F(Programs, AFamilyWithoutBlocksHasTheTransformBlockAtPointZero) {
    OGL_program_family* f = make_plain();
    ASSERT_EQ(f->blocks.size(), 1u);
    EXPECT_EQ(f->blocks[0].name, "u_transform");
    EXPECT_EQ(f->blocks[0].binding, 0);
    EXPECT_EQ(f->blocks[0].declared, 1);
    EXPECT_EQ(f->blocks[0].desc, OGL_skinny_transform_block);
    EXPECT_EQ(f->variant_key(nullptr), 0u);
}

// Expected order: each stage is created, given 4 strings, compiled and attached, vertex before
// fragment. Then come the attribute bindings, the link, the uniform lookups in list order, the
// block index and binding, and finally UseProgram.
TEST_F(Programs, ABuildSendsItsCallsInOrderAndTheFourStrings) {
    const char* uniforms[] = {"u_used", "u_gone", nullptr};
    OGL_program_family* f = make_plain(uniforms);
    f->select(0);
    OGL_program* p = f->program(0);
    ASSERT_NE(p, nullptr);
    const std::string P = std::to_string(p->program);
    const std::string V = std::to_string(p->vertex_shader), F = std::to_string(p->fragment_shader);
    calls want = {"CreateProgram()", "CreateShader(" + std::to_string(GL_VERTEX_SHADER) + ")", "ShaderSource(" + V + ", 4)",
                  "CompileShader(" + V + ")", "AttachShader(" + P + ", " + V + ")",
                  "CreateShader(" + std::to_string(GL_FRAGMENT_SHADER) + ")", "ShaderSource(" + F + ", 4)",
                  "CompileShader(" + F + ")", "AttachShader(" + P + ", " + F + ")"};
    // The 13 standard attributes are bound at their array index, before LinkProgram, since
    // attribute bindings take effect only at the next link.
    for (int i = 0; i < 13; ++i)
        want.push_back("BindAttribLocation(" + P + ", " + std::to_string(i) + ", " + OGL_standard_attributes[i] + ")");
    want.insert(want.end(), {"LinkProgram(" + P + ")", "GetUniformLocation(" + P + ", u_used)",
                             "GetUniformLocation(" + P + ", u_gone)", "GetUniformBlockIndex(" + P + ", u_transform)",
                             "UniformBlockBinding(" + P + ", 0, 0)", "UseProgram(" + P + ")"});
    EXPECT_EQ(fake.calls, want);
    // The four strings: header and stage switches, capabilities, prefix, expanded source.
    const std::vector<std::string>& s = shaders.shader_strings[p->vertex_shader];
    // The vertex shader received exactly the four strings that ShaderSource(V, 4) announced.
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0], "#version 150 compatibility\n#define VSHADER 1\n#define GSHADER 0\n#define FSHADER 0\n"
                    "#define TCSHADER 0\n#define TESHADER 0\n");
    EXPECT_EQ(s[1], OGL_capability_prefix() + "#define HAS_GSHADER 0\n");
    EXPECT_EQ(s[2], "// no prefix\n");
    EXPECT_NE(s[3].find("layout(std140) uniform u_transform {\n"), std::string::npos);
    // Skipping the 27 characters of "#version 150 compatibility\n" leaves the 18 characters of the
    // VSHADER define, which is 0 in the fragment stage.
    EXPECT_EQ(shaders.shader_strings[p->fragment_shader][0].substr(27, 18), "#define VSHADER 0\n");
    // u_used occurs in the source, so the fake gives it a location. u_gone does not occur
    // anywhere, so its location is -1.
    EXPECT_NE(p->locations[0], -1);
    EXPECT_EQ(p->locations[1], -1);
}

// Versions 150 and up share the 150 compatibility header, 130 and 140 get 130, 120 gets 120, and
// 110 gets no version line at all.
TEST_F(Programs, TheVersionHeaderFollowsTheShadingLanguageVersion) {
    struct row {
        int version;
        const char* header;
    } rows[] = {{460, "#version 150 compatibility\n"}, {150, "#version 150 compatibility\n"}, {140, "#version 130\n"},
                {130, "#version 130\n"},               {120, "#version 120\n"},               {110, ""}};
    for (const row& r : rows) {
        // Each row builds a fresh family under the new capabilities. The program is unbound before
        // the old family is destroyed.
        OGL_unbind_program();
        plain.reset();
        use_caps(false, r.version);
        make_plain()->select(0);
        const OGL_program* p = plain->program(0);
        EXPECT_EQ(shaders.shader_strings[p->vertex_shader][0],
                  std::string(r.header) + "#define VSHADER 1\n#define GSHADER 0\n#define FSHADER 0\n"
                                          "#define TCSHADER 0\n#define TESHADER 0\n")
            << r.version;
    }
}

// Each capability field becomes one HAS_ define. The platform defines at the front do not depend
// on these fields.
TEST_F(Programs, TheCapabilityTextOfThisBuild) {
    OGL_caps& c = OGL_get_caps();
    c.framebuffer_srgb = 1, c.shad_lod_avail = 0, c.ubo_avail = 1, c.array_tex_avail = 1, c.texture_rg = 0;
    c.tess_avail = 1, c.layer_select = 0;
    EXPECT_EQ(OGL_capability_prefix(),
              "#define APL 0\n#define IBM 0\n#define LIN 1\n#define MOBILE 0\n#define HAS_SRGB 1\n"
              "#define HAS_SHADER_LOD 0\n#define HAS_UBO 1\n#define HAS_ARRAY_TEX 1\n#define HAS_TEX_RG 0\n"
              "#define HAS_TESS 1\n#define HAS_AMD_SHADER_VIEWPORT_LAYER_ARRAY 0\n");
}

// With switches of sizes 2 and 3, key 5 selects ONE 1 and TWO 2. The family prefix comes first,
// then one define per switch in list order.
TEST_F(Programs, VariantPrefixesAndOneBuildForTwoSelects) {
    const OGL_variant_switch variants[] = {{"ONE", 2}, {"TWO", 3}, {nullptr, 0}};
    OGL_program_family* f = make_plain(nullptr, variants, "#define FAMILY 1\n");
    f->select(5);  // ONE 1, TWO 2
    EXPECT_EQ(f->program(5)->prefix, "#define FAMILY 1\n#define ONE 1\n#define TWO 2\n");
    fake.clear();
    // Selecting the key that is already current sends nothing at all, not even UseProgram.
    f->select(5);
    EXPECT_TRUE(fake.calls.empty()) << "built once, still current";
    // Key 0 needs a second build. Going back to key 5 then costs only a UseProgram, because its
    // program is kept.
    f->select(0);
    EXPECT_EQ(fake.calls_named("CreateProgram").size(), 1u);
    EXPECT_EQ(f->variants.size(), 2u);
    fake.clear();
    f->select(5);
    EXPECT_EQ(fake.calls, calls{"UseProgram(" + std::to_string(f->program(5)->program) + ")"});
    // Two families never share a program, even over the same sources.
    OGL_program_family other("p.glsl", nullptr, "p.glsl", nullptr, nullptr, OGL_standard_attributes, variants,
                             "#define FAMILY 1\n");
    other.select(5);
    EXPECT_NE(other.program(5), f->program(5));
    // Unbinds before other goes out of scope, so its program is not current when it is destroyed.
    OGL_unbind_program();
}

// The tunable counts live programs and the registry lists them. Both go back to empty once the
// family is destroyed.
TEST_F(Programs, TheLiveProgramCountReturnsToZero) {
    EXPECT_EQ(tv_shader_total_shaders.value(), 0.0f);
    make_plain()->select(0);
    EXPECT_EQ(tv_shader_total_shaders.value(), 1.0f);
    EXPECT_EQ(OGL_program_registry().size(), 1u);
    const OGL_program* p = plain->program(0);
    const std::string V = std::to_string(p->vertex_shader), F = std::to_string(p->fragment_shader);
    const std::string P = std::to_string(p->program);
    OGL_unbind_program();
    fake.clear();
    plain.reset();
    EXPECT_EQ(tv_shader_total_shaders.value(), 0.0f);
    EXPECT_TRUE(OGL_program_registry().empty());
    // Teardown deletes the fragment shader, then the vertex shader, then the program.
    EXPECT_EQ(fake.calls, (calls{"DeleteShader(" + F + ")", "DeleteShader(" + V + ")", "DeleteProgram(" + P + ")"}));
}

// Uniform indices refer to the family's uniform list, so index 2 of a two-name list throws.
TEST_F(Programs, TheUniformCacheSendsOnlyChangesAndAReloadEmptiesIt) {
    const char* uniforms[] = {"u_used", "u_gone", nullptr};
    OGL_program_family* f = make_plain(uniforms);
    f->select(0);
    const int32_t loc = f->uniform_location(0, 0);
    ASSERT_NE(loc, -1);
    EXPECT_EQ(f->uniform_location(0, 1), -1);
    EXPECT_THROW(f->uniform_location(0, 2), std::out_of_range);
    fake.clear();
    f->set_uniform_int(0, 0, 3);
    f->set_uniform_int(0, 0, 3);
    // Index 1 has location -1, so nothing is sent and its cache entry keeps kind 0.
    f->set_uniform_int(0, 1, 3);  // optimised away: nothing, cache untouched
    EXPECT_EQ(fake.calls, calls{"Uniform1i(" + std::to_string(loc) + ", 3)"});
    EXPECT_EQ(f->program(0)->cache[1].kind, 0);
    f->set_uniform_2f(0, 0, 1.0f, 2.0f);
    f->set_uniform_2f(0, 0, 1.0f, 2.0f);
    f->set_uniform_int(0, 0, 3);  // the kind changed in between
    // The three calls are the first Uniform1i, one Uniform2f, and a second Uniform1i. The int goes
    // out again because the cached kind was 2f.
    EXPECT_EQ(fake.calls.size(), 3u);
    // A reload rebuilds the programs and resets every cache entry to kind 0, so the next set sends
    // even an unchanged value.
    OGL_reload_programs(true);
    EXPECT_EQ(f->program(0)->cache[0].kind, 0);
    fake.clear();
    f->set_uniform_int(0, 0, 3);
    EXPECT_EQ(fake.calls, calls{"Uniform1i(" + std::to_string(loc) + ", 3)"}) << "the same value goes out after a reload";
    EXPECT_TRUE(kt::alert_log().empty());
}

// The alert hook lambda captures nothing, so it reaches the fixture's source through this pointer.
FILE_test_resource* broken_source = nullptr;

// A reload that fails raises a type 1 alert and builds again. The hook repairs the source on the
// second alert, so the third build succeeds: three links in all.
TEST_F(Programs, AFailingReloadAlertsAndBuildsAgainUntilItSucceeds) {
    make_plain()->select(0);
    source.set("#include \"prefix.glsl\"\nFAKE_COMPILE_ERROR\n");
    broken_source = &source;
    MACIBM_alert_hooks().run_modal_alert = [](const macibm_alert_content& c, unsigned type) {
        kt::alert_log().push_back({type, *c.text1, *c.text2, *c.text3, c.plain4 ? *c.plain4 : ""});
        // Repairing only at the second alert proves the retry loop keeps going after more than one
        // failure.
        if (kt::alert_log().size() == 2) broken_source->set("#include \"prefix.glsl\"\nvoid main() {}\n");
    };
    fake.clear();
    OGL_reload_programs(true);
    ASSERT_EQ(kt::alert_log().size(), 2u);
    for (const kt::recorded_alert& a : kt::alert_log()) {
        EXPECT_EQ(a.type, 1u);
        EXPECT_EQ(a.text1, "There was a problem processing a GLSL pixel shader.");
        EXPECT_EQ(a.text2, "You may need to rerun the installer or update your graphics drivers.");
        EXPECT_EQ(a.text3, "RESOURCE:p.glsl");
        EXPECT_EQ(a.text4, "RESOURCE:p.glsl");
    }
    EXPECT_EQ(fake.calls_named("LinkProgram").size(), 3u);
    // The program stays unbound even after the final build succeeds.
    EXPECT_EQ(OGL_current_program(), nullptr) << "a failing build unbinds";
    const std::string log = log_text();
    // The failure log has a header with the path and prefix, then the combined vertex+fragment
    // path, then each stage's full source.
    EXPECT_NE(log.find("=====RESOURCE:p.glsl=====\n   (prefix:\n"), std::string::npos) << log;
    EXPECT_NE(log.find("=====RESOURCE:p.glsl+RESOURCE:p.glsl=====\n"), std::string::npos) << log;
    EXPECT_NE(log.find("SHADER SOURCE FOR VERTEX SHADER: RESOURCE:p.glsl\n#version 150 compatibility\n"),
              std::string::npos);
    EXPECT_NE(log.find("SHADER SOURCE FOR FRAGMENT SHADER: RESOURCE:p.glsl\n"), std::string::npos);
    // Cleared so the pointer cannot outlive the resource it points to.
    broken_source = nullptr;
}

// During the first build, a compile failure or a missing source file ends the process with a type
// 4 alert and exit code 1.
TEST_F(Programs, AFailingFirstBuildOrAMissingSourceEndsTheProgram) {
    source.set("FAKE_COMPILE_ERROR\n");
    EXPECT_EXIT(make_plain()->select(0), testing::ExitedWithCode(1),
                "alert type 4: There was a problem processing a GLSL pixel shader.");
    OGL_program_family missing("absent.glsl", nullptr, "absent.glsl", nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EXIT(missing.select(0), testing::ExitedWithCode(1), "alert type 4: We were unable to load the shader file:");
}

// Both commands are found by name in the static command list. dump's serial is expected to follow
// reload's directly.
TEST_F(Programs, TheNamedCommandsAndTheTunablesAreRegistered) {
    const static_cmnd* reload = nullptr;
    const static_cmnd* dump = nullptr;
    for (const static_cmnd* c = static_cmnd::list_head(); c; c = c->next()) {
        if (std::string(c->name()) == "Reload Pixel Shaders...") reload = c;
        if (std::string(c->name()) == "Dump shader binaries...") dump = c;
    }
    ASSERT_NE(reload, nullptr);
    ASSERT_NE(dump, nullptr);
    EXPECT_EQ(dump->serial(), reload->serial() + 1);
    EXPECT_EQ(tv_blur_max_kernel.value(), 30.0f);
    make_plain()->select(0);
    fake.clear();
    // With no binaries to dump, the command sends no GL call.
    dump->function()();
    EXPECT_TRUE(fake.calls.empty()) << "no binaries: nothing happens";
    reload->function()();
    // With one live family, rebuilding every program means exactly one link.
    EXPECT_EQ(fake.calls_named("LinkProgram").size(), 1u) << "every program rebuilt";
}

// Lets the captureless alert hook below repair the geometry source.
FILE_test_resource* geometry_source = nullptr;

// The geometry stage is created between vertex and fragment. Its header adds two extension lines,
// and its capability text ends with HAS_GSHADER 1. Three ProgramParameteriARB calls (3 vertices
// out, triangles in, triangle strip out) must come before LinkProgram.
TEST_F(Programs, AGeometryStageIsBuiltBetweenTheOthersWithItsHeaderAndParameters) {
    FILE_test_resource g("g.glsl", "#include \"prefix.glsl\"\nvoid main() {}\n");
    OGL_program_family f("p.glsl", "g.glsl", "p.glsl", nullptr, nullptr, OGL_standard_attributes, nullptr, nullptr);
    f.select(0);
    const OGL_program* p = f.program(0);
    ASSERT_NE(p->geometry_shader, 0u);
    EXPECT_EQ(p->geometry_path, "RESOURCE:g.glsl");
    const std::vector<std::string>& s = shaders.shader_strings[p->geometry_shader];
    EXPECT_EQ(s[0], "#version 150 compatibility\n#extension GL_EXT_geometry_shader4 : enable\n"
                    "#extension GL_EXT_bindable_uniform : enable\n#define VSHADER 0\n#define GSHADER 1\n"
                    "#define FSHADER 0\n#define TCSHADER 0\n#define TESHADER 0\n");
    EXPECT_EQ(s[1], OGL_capability_prefix() + "#define HAS_GSHADER 1\n");
    const std::string P = std::to_string(p->program);
    // rfind(prefix, 0) == 0 keeps only the calls whose names start with one of the three prefixes.
    calls order;
    for (const std::string& c : fake.calls)
        if (c.rfind("CreateShader", 0) == 0 || c.rfind("ProgramParameteriARB", 0) == 0 || c.rfind("LinkProgram", 0) == 0)
            order.push_back(c);
    EXPECT_EQ(order, (calls{"CreateShader(" + std::to_string(GL_VERTEX_SHADER) + ")",
                            "CreateShader(" + std::to_string(GL_GEOMETRY_SHADER) + ")",
                            "CreateShader(" + std::to_string(GL_FRAGMENT_SHADER) + ")",
                            kt::gl_call("ProgramParameteriARB", {p->program, GL_GEOMETRY_VERTICES_OUT_EXT, 3}),
                            kt::gl_call("ProgramParameteriARB", {p->program, GL_GEOMETRY_INPUT_TYPE_EXT, GL_TRIANGLES}),
                            kt::gl_call("ProgramParameteriARB",
                                        {p->program, GL_GEOMETRY_OUTPUT_TYPE_EXT, GL_TRIANGLE_STRIP}),
                            "LinkProgram(" + P + ")"}));
    // A failing reload dumps the three stages and the geometry parameters.
    g.set("FAKE_COMPILE_ERROR\n");
    geometry_source = &g;
    // The first alert repairs the geometry source, so the reload's second build succeeds.
    MACIBM_alert_hooks().run_modal_alert = [](const macibm_alert_content&, unsigned) {
        geometry_source->set("void main() {}\n");
    };
    // The successful rebuild replaces the geometry shader: the old name is detached and a new one
    // is created.
    const GLuint old_geometry = p->geometry_shader;
    fake.clear();
    OGL_reload_programs(true);
    EXPECT_NE(p->geometry_shader, old_geometry);
    EXPECT_NE(std::find(fake.calls.begin(), fake.calls.end(),
                        "DetachShader(" + P + ", " + std::to_string(old_geometry) + ")"),
              fake.calls.end());
    const std::string log = log_text();
    const size_t v = log.find("SHADER SOURCE FOR VERTEX SHADER: RESOURCE:p.glsl\n");
    const size_t gs = log.find("SHADER SOURCE FOR GEOMETRY SHADER: RESOURCE:g.glsl\n");
    const size_t fs = log.find("SHADER SOURCE FOR FRAGMENT SHADER: RESOURCE:p.glsl\n");
    // npos is the largest size_t, so v < gs < fs together with a found fs proves all three dumps
    // exist, in stage order.
    EXPECT_TRUE(v < gs && gs < fs && fs != std::string::npos) << log;
    EXPECT_NE(log.find("Prog: " + P + "\nGL_GEOMETRY_VERTICES_OUT_EXT: 3\nGL_GEOMETRY_INPUT_TYPE_EXT: " +
                       OGL_enum_name(GL_TRIANGLES) + "\nGL_GEOMETRY_OUTPUT_TYPE_EXT: " +
                       OGL_enum_name(GL_TRIANGLE_STRIP) + "\n"),
              std::string::npos)
        << log;
    // Unbinds before the local family f is destroyed at scope end.
    OGL_unbind_program();
    geometry_source = nullptr;
}

// ---- include expansion ----

class Includes : public Programs {
protected:
    // Resources for the include tests. self.glsl includes itself, and nest.glsl includes
    // inc_b.glsl.
    FILE_test_resource prefix{"prefix.glsl", "P\n"};
    FILE_test_resource a{"inc_a.glsl", "A\n"};
    FILE_test_resource b{"inc_b.glsl", "B\n"};
    FILE_test_resource nested{"nest.glsl", "N\n#include \"inc_b.glsl\"\n"};
    FILE_test_resource self{"self.glsl", "S\n#include \"self.glsl\"\n"};
};

// Each row gives a source, the block text to insert, the expected expansion and the expected log,
// with an include limit of 10. Every expanded include is followed by the block, if due, and then a
// newline. Only the first expanded include and any later prefix.glsl get the block.
TEST_F(Includes, ExpansionTable) {
    const std::string loop =
        "Aborted #include directive because self.glsl is part of an include-infinite loop, or at least too many includes.\n";
    const std::string unterminated = "Aborted #include directive because there was no closign quote.\n";
    struct row {
        const char* name;
        std::string text, block, expanded, logged;
    } rows[] = {
        {"block after the prefix", "#include \"prefix.glsl\"\nX\n", "[B]", "P\n[B]\nX\n", ""},
        {"again after a second prefix, not after another include",
         "#include \"prefix.glsl\"\n#include \"inc_a.glsl\"\n#include \"prefix.glsl\"\n", "[B]",
         "P\n[B]\nA\n\nP\n[B]\n", ""},
        {"a missing first include stays; the block follows the first expanded one",
         "#include \"nope.glsl\"\n#include \"inc_a.glsl\"\n", "[B]", "#include \"nope.glsl\"\nA\n[B]\n", ""},
        {"nested includes get no block; a directive inside #if is expanded", "#if X\n#include \"nest.glsl\"\n#endif\n",
         "[B]", "#if X\nN\nB\n\n[B]\n#endif\n", ""},
        {"a self-include stops at the eleventh level", "#include \"self.glsl\"\n", "",
         std::string(20, ' ') + "#include \"self.glsl\"\n" + std::string(10, '\n'), loop},
        {"an unterminated name stops the expansion", "#include \"inc_a.glsl\"\n#include \"open\nZ\n", "[B]",
         "A\n[B]\n#include \"open\nZ\n", unterminated},
        {"no block text, no insertion", "#include \"prefix.glsl\"\n", "", "P\n\n", ""},
    };
    // Ten levels of "S\n" before the refused directive.
    std::string ten_s;
    // Each of the ten expanded levels puts its "S\n" in front and one newline at its end. That is
    // why the refused eleventh directive sits between ten "S\n" and ten bare newlines.
    for (int i = 0; i < 10; ++i) ten_s += "S\n";
    rows[4].expanded = ten_s + "#include \"self.glsl\"\n" + std::string(10, '\n');
    for (const row& r : rows) {
        // The log file is truncated for every row, so each comparison sees only that row's
        // message.
        log_sync();
        log_stream().close();
        log_stream().open(log_path, std::ios_base::out | std::ios_base::trunc);
        EXPECT_EQ(OGL_expand_includes(r.text, r.block, 10), r.expanded) << r.name;
        EXPECT_EQ(log_text(), r.logged) << r.name;
    }
}

// The refused directive stays in the source. The fake rejects any source that still holds an
// include, so this first build is fatal.
TEST_F(Includes, ARefusedSelfIncludeFailsTheCompile) {
    source.set("#include \"self.glsl\"\n");
    EXPECT_EXIT(make_plain()->select(0), testing::ExitedWithCode(1), "alert type 4: There was a problem processing");
}

}  // namespace
