// Uniform blocks: std140 descriptors, declarations, instances and their binding.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstddef>

#include "core/OGL/OGL_buffer_allocator.h"
#include "core/OGL/OGL_extensions.h"
#include "core/OGL/OGL_ubo.h"
#include "gfx_test_util.h"

namespace {

using kt::gl_call;

using Ubo = kt::fake_gl_test;

// std140 layout: the three ints sit at 0, 4 and 8, the vec3 moves up to 16, and the first mat4
// starts at 32. The fat block's mat4[6] arrays take 384 bytes each (32, 416, 800, 1184, ending at
// 1568); the skinny block's single mat4s take 64 each (ending at 288).
TEST_F(Ubo, TheTwoTransformDescriptorsHaveTheirSizesAndOffsets) {
    struct row {
        const OGL_ubo_desc* desc;
        int32_t size;
        std::vector<int32_t> offsets;
        int32_t matrix_count;
    } rows[] = {
        {OGL_fat_transform_block, 1568, {0, 4, 8, 16, 32, 416, 800, 1184}, 6},
        {OGL_skinny_transform_block, 288, {0, 4, 8, 16, 32, 96, 160, 224}, 1},
    };
    const char* const names[8] = {"u_viewport_count", "u_layer_count",     "u_transform_count", "u_mv_offset",
                                  "modelview_matrix", "modelview_inverse", "projection_matrix", "mvp_matrix"};
    const int32_t types[8] = {ubo_int, ubo_int, ubo_int, ubo_vec3, ubo_mat4, ubo_mat4, ubo_mat4, ubo_mat4};
    for (const row& r : rows) {
        EXPECT_EQ(OGL_ubo_desc_size(*r.desc), r.size);
        EXPECT_EQ(OGL_ubo_desc_offsets(*r.desc), r.offsets);
        // Eight named fields followed by a terminating entry whose name is null.
        ASSERT_EQ(r.desc->entries.size(), 9u);
        for (int i = 0; i < 8; ++i) {
            EXPECT_STREQ(r.desc->entries[i].name, names[i]);
            EXPECT_EQ(r.desc->entries[i].type, types[i]);
            EXPECT_EQ(r.desc->entries[i].count, i >= 4 ? r.matrix_count : 1);
        }
        EXPECT_EQ(r.desc->entries[8].name, nullptr);
    }
    EXPECT_STREQ(OGL_transform_block_fat_type.name, "OGL_transform_block_fat_t");
    EXPECT_STREQ(OGL_transform_block_skinny_type.name, "OGL_transform_block_skinny_t");
}

// Laid out like std140: a float fits in the last four bytes of the vec3's 16-byte slot, and the
// int array starts at 16.
struct vec3_then_float {
    float v[3];
    float f;
    int32_t i[2];
};
// Offsets come from offsetof, so the record follows the real C struct; the row with a null name
// ends the list.
const c_field_desc vtf_fields[] = {
    {"v", 3, offsetof(vec3_then_float, v), 12, 0, &OGL_ubo_vec3_type},
    {"f", 1, offsetof(vec3_then_float, f), 4, 0, nullptr},
    {"i", 0, offsetof(vec3_then_float, i), 8, 2, nullptr},
    {nullptr, 0, 0, 0, 0, nullptr},
};
const c_type_desc vtf_type{"vec3_then_float", sizeof(vec3_then_float), 3, vtf_fields};

// Two array elements at 16 bytes each start at 16, so the block ends at 16 + 32 = 48.
TEST_F(Ubo, AFloatAfterAVec3SitsInTheVec3sSlotAndArraysTakeSixteenBytesAnElement) {
    // The int array would need offset 16 and 32 bytes; the record puts it at 16.
    const OGL_ubo_desc d = OGL_create_ubo_desc_for_c_type(vtf_type);
    EXPECT_EQ(OGL_ubo_desc_offsets(d), (std::vector<int32_t>{0, 12, 16}));
    EXPECT_EQ(OGL_ubo_desc_size(d), 48);
}

// The mat4 is recorded at offset 4 right after the float, while std140 needs 16, so building its
// descriptor fails the offset check.
const c_field_desc bad_offset_fields[] = {
    {"f", 1, 0, 4, 0, nullptr},
    {"m", 3, 4, 64, 0, &OGL_ubo_mat4_type},  // std140 puts a mat4 at 16
    {nullptr, 0, 0, 0, 0, nullptr},
};
const c_type_desc bad_offset_type{"bad", 68, 2, bad_offset_fields};
// A record holding a field of the bad record's type, which the builder rejects with the
// bad-struct-type assertion below.
const c_field_desc bad_type_fields[] = {
    {"x", 3, 0, 8, 0, &bad_offset_type},
    {nullptr, 0, 0, 0, 0, nullptr},
};
const c_type_desc bad_type_type{"bad type", 8, 1, bad_type_fields};

// Both bad records make the descriptor builder fail an assertion, which ends the process with code
// 1.
TEST_F(Ubo, ARecordThatDisagreesWithStd140EndsTheProgram) {
    MACIBM_alert_hooks().run_modal_alert = [](const macibm_alert_content& c, unsigned type) {
        std::fprintf(stderr, "type %u: %s\n", type, c.text2->c_str());
    };
    EXPECT_EXIT(OGL_create_ubo_desc_for_c_type(bad_offset_type), testing::ExitedWithCode(1),
                "type 5: offset_so_far == t->fields\\[i\\].offset");
    EXPECT_EXIT(OGL_create_ubo_desc_for_c_type(bad_type_type), testing::ExitedWithCode(1),
                "type 5: !\"Bad struct type in UBO!\"");
}

// With uniform blocks the declaration is a std140 block, and the fat form declares each matrix as
// an array of 6.
TEST_F(Ubo, DeclarationTextsInBothForms) {
    const std::string skinny_block =
        "layout(std140) uniform u_transform {\n"
        "   int u_viewport_count;\n"
        "   int u_layer_count;\n"
        "   int u_transform_count;\n"
        "   vec3 u_mv_offset;\n"
        "   mat4 modelview_matrix;\n"
        "   mat4 modelview_inverse;\n"
        "   mat4 projection_matrix;\n"
        "   mat4 mvp_matrix;\n"
        "};\n";
    const std::string fat_block =
        "layout(std140) uniform u_transform {\n"
        "   int u_viewport_count;\n"
        "   int u_layer_count;\n"
        "   int u_transform_count;\n"
        "   vec3 u_mv_offset;\n"
        "   mat4 modelview_matrix[6];\n"
        "   mat4 modelview_inverse[6];\n"
        "   mat4 projection_matrix[6];\n"
        "   mat4 mvp_matrix[6];\n"
        "};\n";
    const std::string skinny_plain =
        "// UBO: u_transform\n"
        "  uniform int u_viewport_count;\n"
        "  uniform int u_layer_count;\n"
        "  uniform int u_transform_count;\n"
        "  uniform vec3 u_mv_offset;\n"
        "  uniform mat4 modelview_matrix;\n"
        "  uniform mat4 modelview_inverse;\n"
        "  uniform mat4 projection_matrix;\n"
        "  uniform mat4 mvp_matrix;\n"
        "// UBO: u_transform\n";
    OGL_block_record b;
    b.name = "u_transform";
    b.desc = OGL_skinny_transform_block;
    EXPECT_EQ(OGL_ubo_declaration(b), skinny_block);
    b.desc = OGL_fat_transform_block;
    EXPECT_EQ(OGL_ubo_declaration(b), fat_block);
    // Without uniform-block support the same fields become plain uniforms, placed between two "//
    // UBO:" comment lines that name the block.
    use_caps(false);
    b.desc = OGL_skinny_transform_block;
    EXPECT_EQ(OGL_ubo_declaration(b), skinny_plain);
}

TEST_F(Ubo, ARangeIsBoundOnceUntilTheNextCommitAndIsCurrentOnlyInItsFrame) {
    // The skinny descriptor gives a 288-byte buffer, which is not current until it has been
    // committed.
    OGL_ubo_buffer* u = OGL_create_ubo_buffer(*OGL_skinny_transform_block);
    EXPECT_EQ(u->size, 288);
    EXPECT_FALSE(u->is_current());
    u->map(ctx->uniform_alloc);
    u->commit();
    const uint64_t first_stamp = u->stamp;
    // A commit gives the buffer a nonzero stamp and makes it current.
    EXPECT_GT(first_stamp, 0u);
    EXPECT_TRUE(u->is_current());
    fake.clear();
    OGL_bind_ubo_range(0, *u);
    // Binding the same range to the same point a second time sends nothing.
    OGL_bind_ubo_range(0, *u);
    EXPECT_EQ(fake.calls_named("BindBufferRange"),
              std::vector<std::string>{gl_call("BindBufferRange", {GL_UNIFORM_BUFFER, 0, u->name, 0, 288})});
    u->map(ctx->uniform_alloc);
    u->commit();
    // Each commit raises the stamp by one, and the new range also has a new offset.
    EXPECT_EQ(u->stamp, first_stamp + 1);
    fake.clear();
    OGL_bind_ubo_range(0, *u);
    EXPECT_EQ(fake.calls_named("BindBufferRange").size(), 1u) << "a new offset";
    // Binding point 0 and the plain uniform-buffer binding share one cache entry.
    fake.clear();
    OGL_bind_buffer(GL_UNIFORM_BUFFER, u->name);
    OGL_bind_buffer(GL_UNIFORM_BUFFER, u->name);
    OGL_bind_ubo_range(0, *u);
    // The plain bind replaces the cached entry for binding point 0, so the range bind after it has
    // to be sent again.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{gl_call("BindBuffer", {GL_UNIFORM_BUFFER, u->name}),
                                                    gl_call("BindBufferRange", {GL_UNIFORM_BUFFER, 0, u->name,
                                                                                u->committed_offset, 288})}));
    // Recycling the streams starts a new frame, so a range written before it is no longer current.
    OGL_recycle_streams(ctx.get());
    EXPECT_FALSE(u->is_current()) << "written in an older frame";
    delete u;
}

// Plain uniforms are sent again only when the slot does not match the buffer's stamp.
TEST_F(Ubo, PlainUniformsAreSentAgainOnlyForANewCommitOrAFreshSlot) {
    use_caps(false);
    // Program 7 has shader 8, whose source is the plain-uniform declaration, so the table finds
    // all eight fields.
    shaders.attached[7] = {8};
    shaders.shader_strings[8] = {OGL_ubo_declaration({"u_transform", 0, 1, OGL_skinny_transform_block})};
    std::unique_ptr<OGL_uniform_table> t(OGL_make_uniform_table(7, *OGL_skinny_transform_block));
    ASSERT_EQ(t->count, 8u);
    EXPECT_EQ(t->entries[3].type, ubo_vec3);
    // The vec3 keeps its std140 offset of 16 in the table.
    EXPECT_EQ(t->entries[3].offset, 16);
    std::unique_ptr<OGL_ubo_buffer> u(OGL_create_ubo_buffer(*OGL_skinny_transform_block));
    u->map(ctx->uniform_alloc);
    u->commit();
    uint64_t slot = 0;
    fake.clear();
    // The upload sends every field and records the buffer's stamp in the slot.
    t->upload(*u, slot);
    EXPECT_EQ(slot, u->stamp);
    const std::vector<std::string> sent = fake.calls;
    ASSERT_EQ(sent.size(), 8u);
    // rfind with position 0 checks only the start of the string, so each call is matched by its
    // function name.
    EXPECT_EQ(sent[0].rfind("Uniform1iv(", 0), 0u);
    EXPECT_EQ(sent[3].rfind("Uniform3fv(", 0), 0u);
    EXPECT_EQ(sent[7].rfind("UniformMatrix4fv(", 0), 0u);
    fake.clear();
    t->upload(*u, slot);
    // The slot already matches the stamp, so nothing is sent.
    EXPECT_TRUE(fake.calls.empty());
    slot = 0;  // as after a rebuild
    t->upload(*u, slot);
    EXPECT_EQ(fake.calls.size(), 8u);
}

}  // namespace
