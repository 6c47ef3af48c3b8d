// Temporary names beside files whose names are as long as a folder takes.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "core/files/FILE_path_parts.h"
#include "core/files/windows_ofstream.h"
#include "test_util.h"

namespace {

bool is_temp_form(const std::string& t) {
    return t.size() > 8 && t.compare(0, 2, ".~") == 0 && t.compare(t.size() - 6, 6, ".kstmp") == 0;
}

TEST(TempName, FitsInANameAndStaysDistinct) {
    EXPECT_EQ(FILE_temp_name_for("a.prf"), ".~a.prf.kstmp");
    EXPECT_EQ(FILE_temp_name_for(std::string(247, 'k')), ".~" + std::string(247, 'k') + ".kstmp");

    // Names that differ only past the part a shortened name keeps, and names of every
    // length that needs shortening.
    std::set<std::string> names, temps;
    for (size_t bytes = 248; bytes <= 255; ++bytes)
        for (char last : {'a', 'b'}) names.insert(std::string(bytes - 1, 'k') + last);
    // A name of two-byte characters is cut between characters, never inside one.
    std::string wide = "k";
    while (wide.size() < 255) wide += "\xC3\xA9";
    names.insert(wide);
    names.insert(wide.substr(0, 252) + "k");
    for (const std::string& n : names) {
        SCOPED_TRACE(std::to_string(n.size()) + " bytes");
        const std::string t = FILE_temp_name_for(n);
        EXPECT_LE(t.size(), FILE_name_max_bytes);
        EXPECT_TRUE(is_temp_form(t)) << t;
        EXPECT_EQ(t, FILE_temp_name_for(n)) << "the same name, the same temporary name";
        EXPECT_EQ(t.compare(2, 200, n, 0, 200), 0) << "begins with the name";
        EXPECT_FALSE(std::filesystem::path(t).has_parent_path());
        temps.insert(t);
    }
    EXPECT_EQ(temps.size(), names.size());
    const std::string t = FILE_temp_name_for(wide);
    for (size_t i = 2; i < t.size(); ++i)
        if (static_cast<unsigned char>(t[i]) == 0xC3) {
            ASSERT_LT(i + 1, t.size());
            EXPECT_EQ(static_cast<unsigned char>(t[i + 1]), 0xA9) << "a character cut at " << i;
        }
}

// The replacing stream puts a file of any name a folder takes in place, and leaves no
// temporary file.
TEST(TempName, TheReplacingStreamReplacesFilesWithNamesUpTo255Bytes) {
    kt::temp_dir dir;
    for (const size_t bytes : {size_t{247}, size_t{250}, size_t{255}}) {
        SCOPED_TRACE(std::to_string(bytes) + " bytes");
        const std::string path = dir / std::string(bytes, 'p');
        kt::write_file(path, "old\n");
        windows_ofstream out;
        out.open_replacing(path, std::ios_base::out);
        ASSERT_TRUE(out.is_open());
        out << "new\n";
        out.close();
        EXPECT_FALSE(out.fail());
        EXPECT_EQ(kt::read_file(path), "new\n");
    }
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        ++files;
        EXPECT_FALSE(is_temp_form(e.path().filename().string())) << e.path();
    }
    EXPECT_EQ(files, 3);
}

}  // namespace
