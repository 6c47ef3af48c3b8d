// The test seam of the resource table: in-memory resources for an object's lifetime.
#include <gtest/gtest.h>

#include <string>

#include "core/files/FILE_resources.h"
#include "core/files/xmap.h"

namespace {

std::string bytes_of(const char* name) {
    const FILE_resource_bytes r = FILE_find_resource(name);
    return r ? std::string(reinterpret_cast<const char*>(r.data), r.size) : std::string("<none>");
}

TEST(TestResources, FoundWhileTheyLiveShadowBuiltInsAndGoAway) {
    const std::string built_in = bytes_of("French.txt");
    ASSERT_NE(built_in, "<none>");
    EXPECT_EQ(bytes_of("seam_test.glsl"), "<none>");
    {
        FILE_test_resource a("seam_test.glsl", "one");
        EXPECT_EQ(bytes_of("SEAM_TEST.GLSL"), "one") << "found ignoring case";
        EXPECT_EQ(bytes_of("RESOURCE:seam_test.glsl"), "one");
        xmap m("RESOURCE:seam_test.glsl");
        ASSERT_NE(m.base, nullptr);
        EXPECT_EQ(std::string(m.base, m.size()), "one");
        a.set("two");
        EXPECT_EQ(bytes_of("seam_test.glsl"), "two");
        {
            FILE_test_resource b("seam_test.glsl", "three");
            EXPECT_EQ(bytes_of("seam_test.glsl"), "three") << "the newest wins";
        }
        EXPECT_EQ(bytes_of("seam_test.glsl"), "two");
        FILE_test_resource shadow("French.txt", "shadow");
        EXPECT_EQ(bytes_of("French.txt"), "shadow");
    }
    EXPECT_EQ(bytes_of("seam_test.glsl"), "<none>");
    EXPECT_EQ(bytes_of("French.txt"), built_in);
}

}  // namespace
