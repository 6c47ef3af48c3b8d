// What the test product generator promises the tests that start the program on its
// copies: at least 50 orbit textures, all but a few in the first optional group (so a
// copy without the groups is a partial copy), the product number 101 in every
// directory it writes, and sample names with no file kinds of its own invention;
// and, for the sample run, a final line that has moved on to the second release
// while the full line keeps the first.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/installer/UTL_installer_directory.h"
#include "product_gen.h"
#include "test_util.h"

namespace {

TEST(ProductGen, OrbitTexturesMostlyInTheFirstGroupAtEverySize) {
    const std::string folder = "Resources/bitmaps/Earth Orbit Textures/";
    for (int files : {1, 24, 150, 1000}) {
        SCOPED_TRACE(files);
        kt::gen_options o;
        o.files = files;
        o.size_bytes = 200000;
        const kt::gen_product p = kt::gen_build(o);
        for (const kt::gen_release* r : {&p.first, &p.second}) {
            SCOPED_TRACE(r->line);
            int all = 0, base = 0;
            for (const kt::gen_file& f : r->files) {
                if (f.path.compare(0, folder.size(), folder) != 0 || f.cur().gone) continue;
                ++all;
                if (f.cur().group() == 0) ++base;
                else EXPECT_EQ(f.cur().group(), 0x10) << f.path;
            }
            EXPECT_GE(all, 50);
            EXPECT_LT(base, 50);
            EXPECT_GT(base, 0) << "the base files still bring the folder archive";
        }
    }
}

TEST(ProductGen, EveryDirectoryNamesProduct101) {
    kt::gen_options o;
    o.files = 30;
    o.size_bytes = 60000;
    const kt::gen_product p = kt::gen_build(o);
    kt::temp_dir t;
    for (bool discs : {false, true}) {
        SCOPED_TRACE(discs);
        kt::write_file(t / "directory.txt", kt::gen_directory_text(p.first, discs, {}));
        ins_directory d;
        ASSERT_EQ(UTL_read_directory(t / "directory.txt", d, discs ? 2 : 1), 0);
        EXPECT_EQ(d.product, 101);
        EXPECT_FALSE(d.files.empty());
    }
}

// Sample names take their kinds from a short list of plain ones, never one made up
// for the sample; a name without a dot (an executable) has none.
TEST(ProductGen, SampleNamesUseKnownOrNeutralFileKinds) {
    const std::set<std::string> kinds = {".acf", ".bin", ".dat", ".dds", ".exe",
                                         ".obj", ".png", ".txt", ".wav", ".xml"};
    kt::gen_options o;
    o.files = 200;
    o.size_bytes = 200000;
    const kt::gen_product p = kt::gen_build(o);
    for (const kt::gen_release* r : {&p.first, &p.second})
        for (const kt::gen_file& f : r->files) {
            const std::string name = f.path.substr(f.path.rfind('/') + 1);
            const size_t dot = name.rfind('.');
            if (dot == std::string::npos) continue;
            EXPECT_TRUE(kinds.count(name.substr(dot))) << f.path;
        }
}

// With updated_final the final line serves what the beta line does and the full line
// (and the discs) the first release: a copy of the full line finds a real update
// there. Without it the final line is the first release.
TEST(ProductGen, AnUpdatedFinalLineServesTheSecondRelease) {
    for (bool updated : {false, true}) {
        SCOPED_TRACE(updated);
        kt::gen_options o;
        o.files = 30;
        o.size_bytes = 60000;
        o.updated_final = updated;
        const kt::gen_product p = kt::gen_build(o);
        const kt::gen_update_plan plan = kt::gen_expected_update(p, kt::gen_scope{});
        ASSERT_FALSE(plan.download.empty());
        ASSERT_FALSE(plan.remove.empty());
        kt::temp_dir t;
        kt::gen_write_servers(p, t.path());
        const std::string dl = t / "dl/";
        // A file the second release adds, and one it removes.
        const std::string added = kt::gen_download_name(*p.second.find(plan.download.back()));
        const kt::gen_file* removed = p.first.find(plan.remove.front());
        ASSERT_NE(removed, nullptr);
        const std::string gone = kt::gen_download_name(*removed);
        EXPECT_EQ(kt::file_exists(dl + p.final_folder + "/" + added), updated) << added;
        EXPECT_EQ(kt::file_exists(dl + p.final_folder + "/" + gone), !updated) << gone;
        EXPECT_TRUE(kt::file_exists(dl + p.beta_folder + "/" + added)) << added;
        EXPECT_FALSE(kt::file_exists(dl + p.full_folder + "/" + added)) << added;
        EXPECT_TRUE(kt::file_exists(dl + p.full_folder + "/" + gone)) << gone;
        // The manifest names each release by the line that serves it.
        const std::string manifest = kt::read_file(t / "manifest.txt");
        EXPECT_NE(manifest.find(updated ? "RELEASE full kestrion11_full\n" : "RELEASE final kestrion11_final\n"),
                  std::string::npos);
        EXPECT_NE(manifest.find(updated ? "RELEASE final kestrion11_final\n" : "RELEASE beta kestrion11_beta\n"),
                  std::string::npos);
    }
}

}  // namespace
