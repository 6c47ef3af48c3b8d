#include <gtest/gtest.h>

#include "core/files/FILE_path_parts.h"
#include "core/files/FILE_resources.h"
#include "core/utils/error_info.h"
#include "core/utils/product_identity.h"

namespace {

TEST(ProductIdentity, OneRecordWithTheFolders) {
    product_identity& a = get_product_identity();
    EXPECT_EQ(&a, &get_product_identity());
    EXPECT_EQ(a.preferences_folder + a.product_name + " Window Positions.prf", "Output/preferences/Kestrion Window Positions.prf");
    EXPECT_EQ(a.long_version, "Kestrion 11.21r2");
    EXPECT_EQ(a.short_version, "Kestrion 11.21");
    EXPECT_EQ(a.numeric_version, 112101);
    EXPECT_EQ(product_identity::installer_name(), "Kestrion Installer 4.13r1");
    EXPECT_TRUE(a.application_folder.empty());
}

TEST(Resources, FoundByAnyCaseAndPrefix) {
    for (const char* name : {"white.png", "WHITE.PNG", "RESOURCE:White.png", "RESOURCE:images/white.png"}) {
        FILE_resource_bytes r = FILE_find_resource(name);
        ASSERT_TRUE(r) << name;
        ASSERT_GE(r.size, 8u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data) + 1, 3), "PNG") << name;
    }
    EXPECT_FALSE(FILE_find_resource("missing.png"));
    EXPECT_FALSE(FILE_find_resource(""));
    EXPECT_FALSE(FILE_find_resource("RESOURCE:"));
}

TEST(PathParts, ParentAndName) {
    struct row {
        const char* path;
        const char* parent;
        const char* name;
    } rows[] = {
        {"/a/b/c.txt", "/a/b/", "c.txt"},
        {"/a/b/", "/a/", "b/"},
        {"c.txt", "", "c.txt"},
        {"", "", ""},
        {"a\\b\\c", "a\\b\\", "c"},
        {"C:", "C:", "C:"},
        {"C:/", "C:/", "C:/"},
        {"/", "/", ""},  // a lone separator: the root is its own parent, and it has no name
    };
    for (auto& r : rows) {
        std::string parent = "junk";
        FILE_get_parent_path(parent, r.path);
        EXPECT_EQ(parent, r.parent) << r.path;
        EXPECT_EQ(FILE_get_file_name_part(r.path), r.name) << r.path;
        EXPECT_EQ(FILE_get_file_name(r.path), r.name) << r.path;
    }
}

TEST(ErrorInfo, SetStoresAllFields) {
    error_info e;
    e.set(make_error_code(4, 2), "/x", error_kind::disk_write, nullptr, 12);
    EXPECT_EQ(e.code, 0x40000002u);
    EXPECT_EQ(e.file, "");
    error_info copy = e;
    EXPECT_EQ(copy.message, "/x");
    EXPECT_EQ(copy.kind, 3);
    EXPECT_EQ(copy.line, 12);
}

}  // namespace
