/*
 * Checks how a result code packs a domain number into its top four bits above a 28-bit signed
 * value. It also checks that a failure whose number is zero never reads as success, and what text
 * each domain gives. The tests only build codes with the make_ functions and read them back
 * through the result_code_ accessors and result_code_text.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "core/utils/result_code.h"

namespace {

TEST(ResultCode, LayoutAndReadBack) {
    // A value of 0 gives the success code 0 whatever the domain, which is why make_failure_code
    // exists.
    EXPECT_EQ(make_error_code(4, 0), 0u);
    EXPECT_EQ(make_error_code(7, 0), 0u);
    const result_code bad_zip = make_error_code(5, -103);
    // The value field is 28-bit two's complement: -103 is stored as 0x10000000 - 103 = 0x0FFFFF99,
    // and the domain 5 sits above it.
    EXPECT_EQ(bad_zip & 0x0FFFFFFFu, (1u << 28) - 103);
    EXPECT_EQ(result_code_domain(bad_zip), 5u);
    EXPECT_EQ(result_code_value(bad_zip), -103);
    EXPECT_EQ(result_code_domain(make_error_code(15, 1)), 15u);
    EXPECT_EQ(result_code_value(make_error_code(2, 404)), 404);
    // Bit 27 is the sign of the value field.
    EXPECT_EQ(result_code_value(make_error_code(3, 0x07FFFFFF)), 0x07FFFFFF);
    // The smallest and largest values the field holds, 0x07FFFFFF and -(1 << 27), come back
    // unchanged, so the read-back sign-extends from bit 27.
    EXPECT_EQ(result_code_value(make_error_code(3, -(1 << 27))), -(1 << 27));
}

// make_failure_code gives a nonzero code with a nonempty text even for number 0. For a nonzero
// number it matches make_error_code.
TEST(ResultCode, FailureWithNumberZeroIsNeverSuccess) {
    for (uint32_t domain : {0u, 1u, 2u, 4u, 7u}) {
        const result_code c = make_failure_code(domain, 0);
        EXPECT_NE(c, 0u) << domain;
        EXPECT_FALSE(result_code_text(c).empty()) << domain;
    }
    // Domain 4 with number 0 keeps just the domain bits, 4 << 28.
    EXPECT_EQ(make_failure_code(4, 0), 0x40000000u);
    EXPECT_EQ(make_failure_code(4, ENOENT), make_error_code(4, ENOENT));
}

// Known numbers map to fixed messages, and unknown ones fall back to "Error domain:value" with the
// value signed. Domain 4 is matched against errno names and otherwise uses the C library's text.
// Domain 2 builds "HTTP Error N (reason)", with empty parentheses when the reason is unknown.
TEST(ResultCode, TextOfEveryDomain) {
    struct row {
        result_code code;
        const char* text;
    } rows[] = {
        {0, ""},
        // own codes
        {make_error_code(7, 20001), "Unable to open a .zip file. It may be missing or damaged"},
        {make_error_code(7, 20002), "Unable to read from a .zip file (short-read error). It may be missing or damaged"},
        {make_error_code(7, 20016), "The downloaded file has corrupt contents"},
        {rc_downloaded_file_unreadable, "The downloaded file cannot be read"},
        {rc_no_download_server, "The server list names no download server"},
        {make_error_code(7, 20013), "Error 7:20013"},
        {make_error_code(7, 1), "Error 7:1"},
        // 7-Zip
        {make_error_code(6, 3), "7-Zip CRC error"},
        {make_error_code(6, 458839), "7-Zip internal invalid argument"},
        {make_error_code(6, 2), "Error 6:2"},
        // unzip, negative values
        {make_error_code(5, -103), "Bad zip file"},
        {make_error_code(5, -100), "End of zip archive"},
        {make_error_code(5, -105), "zip CRC error"},
        {make_error_code(5, -101), "Error 5:-101"},
        // errno, matched by meaning
        {make_error_code(4, ENOENT), "No such file or directory"},
        {make_error_code(4, EACCES), "Permission denied. Perhaps you do not have access to a directory or file system"},
        {make_error_code(4, ENOSPC), "No space left on device. Perhaps your hard drive is full"},
        {make_error_code(4, ENOTEMPTY), "Directory not empty"},
        {make_error_code(4, ENAMETOOLONG), "File name too long"},
        {make_error_code(4, EILSEQ), "Wide character encoding error"},
        {make_error_code(4, EROFS), "The destination file system is read-only"},
        {make_error_code(4, ENOTBLK), "Block device required"},  // not in the table: the C library's text
        {make_error_code(4, 9999), "Error 4:9999"},
        {make_error_code(4, -5), "Error 4:-5"},
        // HTTP
        {make_error_code(2, 404), "HTTP Error 404 (File Not Found)"},
        {make_error_code(2, 503), "HTTP Error 503 (Service Unavailable)"},
        {make_error_code(2, 418), "HTTP Error 418 ()"},
        // libcurl
        {make_error_code(1, 28), "Timeout was reached"},
        {make_error_code(1, 6), "Couldn't resolve host name"},
        {make_error_code(1, 5000), "Error 1:5000"},
        // system error numbers
        {make_error_code(3, 183), "Cannot create a file when that file already exists."},
        {make_error_code(3, 5), "Access is denied."},
        {make_error_code(3, 77777), "Error 3:77777"},
        // domains without texts
        {make_error_code(0, 5), "Error 0:5"},
        {make_error_code(8, 1), "Error 8:1"},
        {make_error_code(15, -2), "Error 15:-2"},
        // failures made with the number 0
        {make_failure_code(1, 0), "Error 1:0"},
        {make_failure_code(2, 0), "Error 2:0"},
        {make_failure_code(4, 0), "Error 4:0"},
    };
    // std::hex makes a failing code print with its domain as the leading hex digit.
    for (const row& r : rows)
        EXPECT_EQ(result_code_text(r.code), r.text) << "code " << std::hex << r.code;
}

}  // namespace
