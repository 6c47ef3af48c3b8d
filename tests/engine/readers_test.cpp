// The server list, the install directory, the known installations and the disc probe.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>

#include "app/Installer-f/utils/ins_state.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/utils/TRN_translate.h"
#include "core/utils/cmd_line.h"
#include "core/utils/log.h"
#include "product_gen.h"
#include "test_util.h"

namespace {

// Clears every command-line option when it leaves scope, so an option set by one table row cannot
// reach the next row or test, even when an ASSERT returns early.
struct option_guard {
    ~option_guard() { cmd_line_store().options.clear(); }
};

// The header a server list must start with. NumbersAndRefusals shows that a version of 1000, or
// the keyword SERVERSX in place of SERVERS, makes the read return 5.
const std::string list_head = "I\n1100 Version\nSERVERS\n";

// Reads the list t/s.txt, which must be read, with the log written to t/log.txt: the log's text.
std::string read_list_logged(const kt::temp_dir& t, ins_server_list& l) {
    log_init_buffers();
    log_stream().open(t / "log.txt", std::ios_base::out | std::ios_base::trunc);
    EXPECT_EQ(UTL_read_server_list(t / "s.txt", l), 0);
    // The log is synced before the stream is closed, so the lines the reader wrote are in the file
    // when it is read back.
    log_sync();
    log_stream().close();
    return kt::read_file(t / "log.txt");
}

// Each row starts from a list whose beta and final are "old" and which holds a "stale" server. An
// "old" in the expectations means the keyword was not taken. The stale server never appears in any
// result, so every read replaces the server list rather than adding to it.
TEST(ServerList, GrammarTable) {
    struct row {
        const char* name;
        std::string body;
        std::vector<std::pair<std::string, std::string>> options;
        int result;
        std::string beta, final;
        std::vector<std::string> hosts;  // host|path|name
    };
    // A BETA value keeps its trailing space ("b1 "), while leading blanks and the CR of a CRLF
    // line are dropped (f2). SERVER takes the next two lines whole as path and name, whatever
    // keywords they hold, and leaves both empty when the file ends. ENDOFLIST ends the reading, so
    // later servers and keywords are ignored.
    const std::vector<row> rows = {
        {"keywords", "BETA b1 \nFINAL f1\nFULL u1\nSERVER h1\n/p1/\nName one\n", {}, 0, "b1 ", "f1", {"h1|/p1/|Name one"}},
        {"BETA alone is no keyword", "BETA\nFINAL f\n", {}, 0, "old", "f", {}},
        {"BETA_VERSION is not BETA", "BETA_VERSION 12 x\nBETA_INSTALLER_WIN w rest\n", {}, 0, "old", "old", {}},
        {"second and third lines whole", "SERVER h\nFINAL x\nBETA y\n", {}, 0, "old", "old", {"h|FINAL x|BETA y"}},
        {"last line SERVER", "SERVER last", {}, 0, "old", "old", {"last||"}},
        {"ENDOFLIST stops", "SERVER a\n/\nA\nENDOFLIST\nSERVER b\n/\nB\nBETA late\n", {}, 0, "old", "old", {"a|/|A"}},
        {"CRLF and blanks", "  \tFINAL  f2\r\n\r\nSERVER\th\r\n/x/\r\nN\r\n", {}, 0, "old", "f2", {"h|/x/|N"}},
        {"--server replaces, clones", "SERVER a\n/\nA\n", {{"--server", "h/dl/"}, {"--server_clone", "3"}}, 0, "old",
         "old", {"h|/dl/|h/dl/", "h|/dl/|h/dl/", "h|/dl/|h/dl/", "h|/dl/|h/dl/"}},
        {"--add_server after", "SERVER a\n/\nA\n", {{"--add_server", "z:81/q/"}}, 0, "old", "old", {"a|/|A", "z:81|/q/|z:81/q/"}},
        {"--install_name", "BETA b\n", {{"--install_name", "N"}}, 0, "N", "N", {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        option_guard g;
        // Options are applied after the file is read. "--server h/dl/" becomes host h, path /dl/
        // and the name "h/dl/", and it replaces the listed servers; "--server_clone 3" adds three
        // copies, for four in all. --add_server goes after the listed ones, and --install_name
        // sets both beta and final.
        for (auto& [k, v] : r.options) cmd_line_store().options[k] = v;
        kt::temp_dir t;
        kt::write_file(t / "s.txt", list_head + r.body);
        ins_server_list l;
        l.beta = l.final = "old";
        l.servers.push_back({"stale", "/", "stale"});
        // Every row here is expected to read successfully.
        ASSERT_EQ(UTL_read_server_list(t / "s.txt", l), r.result);
        EXPECT_EQ(l.version, 1100);
        EXPECT_EQ(l.beta, r.beta);
        EXPECT_EQ(l.final, r.final);
        std::vector<std::string> hosts;
        for (auto& s : l.servers) hosts.push_back(s.host + "|" + s.path + "|" + s.name);
        EXPECT_EQ(hosts, r.hosts);
    }
}

TEST(ServerList, NumbersAndRefusals) {
    kt::temp_dir t;
    // BETA_VERSION takes only its number and ignores the rest of the line. A negative
    // FINAL_VERSION is kept as it is. FINAL_INSTALLER_WIN splits into its first word and the rest
    // of the line.
    kt::write_file(t / "s.txt", list_head + "BETA_VERSION 1121 ignored\nFINAL_VERSION -3\nFINAL_INSTALLER_WIN a.exe The rest\n");
    ins_server_list l;
    ASSERT_EQ(UTL_read_server_list(t / "s.txt", l), 0);
    EXPECT_EQ(l.beta_version, 1121);
    EXPECT_EQ(l.final_version, -3);
    EXPECT_EQ(l.final_installer.first, "a.exe");
    EXPECT_EQ(l.final_installer.second, "The rest");

    option_guard g;
    cmd_line_store().options["--server"] = "h/x/";
    // A missing file gives 3 and an empty server list, even though --server is set.
    EXPECT_EQ(UTL_read_server_list(t / "missing.txt", l), 3);
    EXPECT_TRUE(l.servers.empty());
    kt::write_file(t / "v.txt", "I\n1000 Version\nSERVERS\nSERVER a\n/\nA\n");
    // An old version (1000) is refused with 5, and so is a wrong section keyword in the next
    // check.
    EXPECT_EQ(UTL_read_server_list(t / "v.txt", l), 5);
    EXPECT_TRUE(l.servers.empty()) << "options are applied only after a read";
    kt::write_file(t / "w.txt", "I\n1100 Version\nSERVERSX\n");
    EXPECT_EQ(UTL_read_server_list(t / "w.txt", l), 5);
}

// Whether the servers come from the file, from --server_clone or from --add_server, 32 are kept
// and the excess is counted in one log line. For example, 1000 records give 968 ignored; 2 records
// plus 5000 clones give 5002 named and 4970 ignored; 32 records plus one added give 33 named and 1
// ignored.
TEST(ServerList, OnlyTheFirst32ServersAreUsed) {
    struct row {
        const char* name;
        int records;
        std::vector<std::pair<std::string, std::string>> options;
        size_t used;
        std::string log_line;  // "" when nothing is said
    };
    const std::vector<row> rows = {
        {"exactly 32", 32, {}, 32, ""},
        {"1000 records", 1000, {}, 32, "The server list names 1000 servers: only the first 32 are used, 968 ignored."},
        {"clones past the limit", 2, {{"--server_clone", "5000"}}, 32,
         "The server list names 5002 servers: only the first 32 are used, 4970 ignored."},
        {"an added server past the limit", 32, {{"--add_server", "z/q/"}}, 32,
         "The server list names 33 servers: only the first 32 are used, 1 ignored."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        option_guard g;
        for (auto& [k, v] : r.options) cmd_line_store().options[k] = v;
        kt::temp_dir t;
        std::string body;
        // Hosts are numbered h0, h1, … in file order, so the check below shows that the kept
        // servers are the first ones listed.
        for (int i = 0; i < r.records; ++i) body += "SERVER h" + std::to_string(i) + "\n/\nS\n";
        kt::write_file(t / "s.txt", list_head + body);
        ins_server_list l;
        const std::string log = read_list_logged(t, l);
        ASSERT_EQ(l.servers.size(), r.used);
        // Only the servers that came from records are compared by host: just two in the clones
        // row.
        for (size_t i = 0; i < std::min<size_t>(r.used, static_cast<size_t>(r.records)); ++i)
            EXPECT_EQ(l.servers[i].host, "h" + std::to_string(i));
        if (r.log_line.empty()) {
            // At exactly 32 servers nothing about the count may be logged: the word "servers" is
            // absent from the whole log.
            EXPECT_EQ(log.find("servers"), std::string::npos) << log;
        } else {
            EXPECT_NE(log.find(r.log_line), std::string::npos) << log;
            // The first and last occurrences coincide only when the word appears once, so the
            // count is logged in a single line.
            EXPECT_EQ(log.find("servers"), log.rfind("servers")) << "one line";
        }
    }
}

// A server's name is shown on the install page every frame: one longer than a line
// there is cut, never within a character, with one log line for each server in use.
TEST(ServerList, LongNamesAreCut) {
    // A two-byte character: 100 of them after "x" make a name of 201 bytes, the size the third
    // row's log line names.
    const std::string e_acute = "\xc3\xa9";
    // Grows in steps of 10 bytes from the 7-byte "Mirror " until it reaches 7000007 bytes, the
    // size the first row's log line gives.
    std::string megabytes = "Mirror ";
    while (megabytes.size() < 7000000) megabytes += "abcdefghij";
    std::string acutes, many;
    for (int i = 0; i < 100; ++i) acutes += e_acute;
    // Forty servers, each with a 129-byte name, so every name is over the 128-byte bound; only the
    // 32 in use are cut and logged.
    for (int i = 0; i < 40; ++i) many += "SERVER h\n/\n" + std::string(129, 'n') + "\n";
    // Names are cut to 128 bytes. In "x" plus 100 two-byte characters, byte 128 would split the
    // 64th character, so the cut falls back to 127 bytes (x and 63 characters). ESC [ 2 J takes 4
    // of the 128 bytes, leaving 124 n's, and the ESC is logged as \x1B.
    const struct {
        const char* name;
        std::string body;
        std::vector<std::string> names;
        int log_lines;
        std::string log_line;  // one of them
    } rows[] = {
        {"7 MB", "SERVER h\n/\n" + megabytes + "\nSERVER g\n/\nG\n", {megabytes.substr(0, 128), "G"}, 1,
         "A server's name in the server list holds 7000007 bytes: only its first 128 are shown: \"" +
             megabytes.substr(0, 128) + "\"\n"},
        {"128 bytes", "SERVER h\n/\n" + std::string(128, 'n') + "\n", {std::string(128, 'n')}, 0, ""},
        {"not within a character", "SERVER h\n/\nx" + acutes + "\n", {"x" + acutes.substr(0, 126)}, 1,
         "holds 201 bytes: only its first 127 are shown: \"x" + acutes.substr(0, 126) + "\"\n"},
        {"control characters logged escaped", "SERVER h\n/\n\x1b[2J" + std::string(200, 'n') + "\n",
         {"\x1b[2J" + std::string(124, 'n')}, 1, "are shown: \"\\x1B[2J" + std::string(124, 'n') + "\"\n"},
        {"only the servers in use are logged", many, std::vector<std::string>(32, std::string(128, 'n')), 32,
         "The server list names 40 servers: only the first 32 are used, 8 ignored."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        kt::temp_dir t;
        kt::write_file(t / "s.txt", list_head + r.body);
        ins_server_list l;
        const std::string log = read_list_logged(t, l);
        std::vector<std::string> names;
        for (const ins_server_entry& e : l.servers) names.push_back(e.name);
        EXPECT_EQ(names, r.names);
        // No log line may hold a raw control byte: the escape sequence from a name reaches the log
        // only in escaped form.
        EXPECT_EQ(kt::lines_with_control_bytes(log), "");
        size_t lines = 0;
        // Counts the "A server's name" lines: one for each cut name of a server in use, none for a
        // name of exactly 128 bytes.
        for (size_t at = log.find("A server's name"); at != std::string::npos; at = log.find("A server's name", at + 1))
            ++lines;
        EXPECT_EQ(lines, static_cast<size_t>(r.log_lines)) << log.substr(0, 4000);
        EXPECT_NE(log.find(r.log_line), std::string::npos) << log.substr(0, 4000);
    }
}

// Same form as list_head, with INSTALLER as the section keyword of an install directory.
const std::string dir_head = "I\n1100 Version\nINSTALLER\n";
// A full 32-character signature, used where a row expects sig_want back unchanged.
const std::string sig = "0123456789abcdef0123456789abcdef";

// Writes the header and body to a fresh directory.txt and reads it with the given source (1 unless
// a test asks for discs). The file goes away with t after the read returns.
int read_dir(const std::string& body, ins_directory& d, int source = 1) {
    kt::temp_dir t;
    kt::write_file(t / "directory.txt", dir_head + body);
    return UTL_read_directory(t / "directory.txt", d, source);
}

TEST(Directory, RecordsTable) {
    ins_directory d;
    // Judging by the rows below, a FILE record holds flags, a reserved number, four tile bounds,
    // the download size, the installed size in KiB, a signature and the rest of the line as the
    // name. In the flags, 201 gives platform 1, tiles and packing 192, 48 gives group 0x30, and 64
    // gives packing 64. Unknown lines, PRODUCT_KEY, FILEX and DIRX do not become records.
    const std::string body = "DIR Aircraft/\nFILE 0 7 0 0 0 0 12.5 10.5 " + sig + " a.acf\n" +
                             "FILE 201 0 3 4 5 6 1 4 " + sig + " b.dds\n" + "DIR Resources/\n" +
                             "FILE 2 0 0 0 0 0 1 4.001 v1 c.txt\nDISK 1\nFILE 0 0 0 0 0 0 1 0 v2 c.txt\n" +
                             "junk line\nFILE 48 0 0 0 0 0 1 0 v3 c.txt\n" + "FILE 0 0 0 0 0 0 0 0 " + sig + " d.txt  \n" +
                             "FILE 0 0 0 0 0 0 0 0 x c.txt\nDIR \nFILE 64 0 0 0 0 0 0 0 GONE root file.txt\n" +
                             "PRODUCT_KEY 11\nFILEX 1\nDIRX\n";
    ASSERT_EQ(read_dir(body, d), 0);
    EXPECT_EQ(d.version, 1100);
    EXPECT_EQ(d.product, 11);
    struct row {
        std::string path;
        size_t versions;
        int platform, group, packing, has_tiles, x0, y0, x1, y1;
        double dl, disk;
        std::string sig;
    };
    // Installed sizes are rounded up to whole 4 KiB units: 10.5 becomes 12 and 4 stays 4.
    // Consecutive records of Resources/c.txt, with DISK and a junk line between them, become three
    // versions whose current one is v3; a later record of the same path starts a new file.
    // Trailing spaces stay in "d.txt  ", and "DIR " with nothing after it returns to the root.
    const std::vector<row> rows = {
        {"Aircraft/a.acf", 1, 0, 0, 0, 0, 0, 0, 0, 0, 12.5, 12, sig},
        {"Aircraft/b.dds", 1, 1, 0, 192, 1, 3, 4, 5, 6, 1, 4, sig},
        {"Resources/c.txt", 3, 0, 0x30, 0, 0, 0, 0, 0, 0, 1, 0, "v3"},
        {"Resources/d.txt  ", 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, sig},
        {"Resources/c.txt", 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "x"},
        {"root file.txt", 1, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0, "GONE"},
    };
    // Six files, and not eight, because the three c.txt records in a row are kept as the versions
    // of one file.
    ASSERT_EQ(d.files.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].path);
        const auto& c = d.files[i].current();
        EXPECT_EQ(d.files[i].versions.size(), rows[i].versions);
        EXPECT_EQ(c.path, rows[i].path);
        EXPECT_EQ(c.platform, rows[i].platform);
        EXPECT_EQ(c.group, rows[i].group);
        EXPECT_EQ(c.packing, rows[i].packing);
        EXPECT_EQ(c.has_tiles, rows[i].has_tiles);
        EXPECT_EQ(c.x_first, rows[i].x0);
        EXPECT_EQ(c.y_last, rows[i].y1);
        EXPECT_DOUBLE_EQ(c.download_kb, rows[i].dl);
        EXPECT_DOUBLE_EQ(c.disk_kb, rows[i].disk);
        EXPECT_EQ(c.sig_want, rows[i].sig);
        // Read with source 1, the DISK 1 line leaves every disc at -1, and nothing is filled into
        // sig_have.
        EXPECT_EQ(c.disc, -1);
        EXPECT_EQ(c.sig_have, "");
    }
    EXPECT_EQ(d.files[0].current().reserved, 7);
    EXPECT_DOUBLE_EQ(d.files[2].versions[0].disk_kb, 8);  // 4.001 KiB takes two clusters
    EXPECT_EQ(d.files[2].versions[0].platform, 2);
}

TEST(Directory, DiscNumbersAndHeaders) {
    ins_directory d;
    // Read with source 2, a record before any DISK line is on disc 0, and each DISK line sets the
    // disc of the records after it, -1 included. Read with source 1, every disc is -1.
    const std::string body = "FILE 0 0 0 0 0 0 1 1 s a\nDISK 2\nFILE 0 0 0 0 0 0 1 1 s b\nDISK -1\nFILE 0 0 0 0 0 0 1 1 s c\n";
    ASSERT_EQ(read_dir(body, d, 2), 0);
    EXPECT_EQ(d.source, 2);
    EXPECT_EQ(d.files[0].current().disc, 0);
    EXPECT_EQ(d.files[1].current().disc, 2);
    EXPECT_EQ(d.files[2].current().disc, -1);
    ASSERT_EQ(read_dir(body, d, 1), 0);
    for (auto& f : d.files) EXPECT_EQ(f.current().disc, -1);

    // An empty body is a valid directory with no files.
    ASSERT_EQ(read_dir("", d), 0);
    EXPECT_TRUE(d.files.empty());
    kt::temp_dir t;
    kt::write_file(t / "d.txt", "I\n1000 Version\nINSTALLER\nFILE 0 0 0 0 0 0 1 1 s a\n");
    // An old version gives 5 and also clears the version and the files left by the previous read.
    EXPECT_EQ(UTL_read_directory(t / "d.txt", d, 1), 5);
    EXPECT_EQ(d.version, 0);
    EXPECT_TRUE(d.files.empty());
    EXPECT_EQ(UTL_read_directory(t / "none.txt", d, 1), 3);
}

TEST(Directory, HostilePathsAndTilesRefused) {
    // Each bad record follows a good one, and the whole table is dropped, not only the bad record.
    // Tile bounds are checked only when flag 8 marks the file as having tiles: x up to 35 and y
    // from 0 to 17 are read. A run of 400 nines overflows to infinity, and 1e23 is over the cap;
    // negative sizes are refused.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"dotdot", "FILE 0 0 0 0 0 0 1 1 s ../evil\n"},
        {"inner dotdot", "FILE 0 0 0 0 0 0 1 1 s a/../../evil\n"},
        {"dot", "FILE 0 0 0 0 0 0 1 1 s a/./b\n"},
        {"absolute", "FILE 0 0 0 0 0 0 1 1 s /etc/passwd\n"},
        {"empty component", "FILE 0 0 0 0 0 0 1 1 s a//b\n"},
        {"backslash", "FILE 0 0 0 0 0 0 1 1 s a\\b\n"},
        {"colon", "FILE 0 0 0 0 0 0 1 1 s C:x\n"},
        {"empty path", "FILE 0 0 0 0 0 0 1 1 s\n"},
        {"DIR dotdot", "DIR ../\nFILE 0 0 0 0 0 0 1 1 s a\n"},
        {"DIR absolute", "DIR /tmp/\nFILE 0 0 0 0 0 0 1 1 s a\n"},
        {"DIR empty component", "DIR a//\nFILE 0 0 0 0 0 0 1 1 s a\n"},
        {"escape and bell", "FILE 0 0 0 0 0 0 1 1 s Resources/\x1b[31mred\x07/bell\x07\x1b]0;t\x07.txt\n"},
        {"tab", "FILE 0 0 0 0 0 0 1 1 s a\tb\n"},
        {"unit separator", "FILE 0 0 0 0 0 0 1 1 s a\x1f\n"},
        {"DEL", "FILE 0 0 0 0 0 0 1 1 s a\x7f\n"},
        {"DIR with an escape", "DIR \x1b[2J/\nFILE 0 0 0 0 0 0 1 1 s a\n"},
        {"tile x 36", "FILE 8 0 0 0 36 0 1 1 s a\n"},
        {"tile y -1", "FILE 8 0 0 -1 0 0 1 1 s a\n"},
        {"tile y 18", "FILE 8 0 0 0 0 18 1 1 s a\n"},
        {"download size infinite", "FILE 0 0 0 0 0 0 " + std::string(400, '9') + " 1 s a\n"},
        {"installed size infinite", "FILE 0 0 0 0 0 0 1 " + std::string(400, '9') + " s a\n"},
        {"size not a number", "FILE 0 0 0 0 0 0 " + std::string(400, '9') + "." + std::string(400, '9') + " 1 s a\n"},
        {"size past the cap", "FILE 0 0 0 0 0 0 100000000000000000000000 1 s a\n"},
        {"negative size past the cap", "FILE 0 0 0 0 0 0 1 -100000000000000000000000 s a\n"},
        {"negative download size", "FILE 0 0 0 0 0 0 -1000000 1 s a\n"},
        {"negative installed size", "FILE 0 0 0 0 0 0 1 -0.001 s a\n"},
    };
    for (const auto& [name, body] : rows) {
        SCOPED_TRACE(name);
        ins_directory d;
        // ins_directory_refused is returned and a reason is kept for every one of these rows.
        EXPECT_EQ(read_dir("FILE 0 0 0 0 0 0 1 1 s ok\n" + body, d), ins_directory_refused);
        EXPECT_TRUE(d.files.empty());
        EXPECT_FALSE(UTL_directory_refusal().empty());
    }
    // Tiles of a file that is not scenery are never used: not refused.
    ins_directory d;
    // Flags 0 means no tiles, so bounds of 99 and -5 are never checked.
    EXPECT_EQ(read_dir("FILE 0 0 99 -5 99 99 1 1 s a\n", d), 0);
    // Bytes that are not control characters are names like any other, not valid UTF-8 too.
    EXPECT_EQ(read_dir("DIR caf\xc3\xa9 \x80\xff/\nFILE 0 0 0 0 0 0 1 1 s ~!@#$%^&()[]{}\xa0.txt\n", d), 0);
    EXPECT_EQ(d.files.at(0).current().path, "caf\xc3\xa9 \x80\xff/~!@#$%^&()[]{}\xa0.txt");
    // The largest size a record may give is read, and the smallest, zero, signed or not.
    EXPECT_EQ(read_dir("FILE 0 0 0 0 0 0 1099511627776 1099511627776 s a\n", d), 0);
    EXPECT_DOUBLE_EQ(d.files.at(0).current().download_kb, ins_max_file_kb);
    // "-0" is read as zero and is not refused as a negative size.
    EXPECT_EQ(read_dir("FILE 0 0 0 0 0 0 -0 0 s a\n", d), 0);
    EXPECT_EQ(d.files.at(0).current().download_kb, 0.0);
    EXPECT_EQ(d.files.at(0).current().disk_kb, 0.0);
}

// A path or folder with a control character is refused for what it holds, and the
// reason, kept and logged, shows the listed text escaped (the tab as it is).
TEST(Directory, AControlCharacterIsNamedAndShownEscaped) {
    const struct {
        const char* name;
        std::string body;
        const char* refusal;
    } rows[] = {
        {"escape and bell", "FILE 0 0 0 0 0 0 1 1 s Resources/\x1b[31mred\x07.txt\n",
         "a path with a control character: \"Resources/\\x1B[31mred\\x07.txt\""},
        {"start of heading", "FILE 0 0 0 0 0 0 1 1 s a\x01.txt\n", "a path with a control character: \"a\\x01.txt\""},
        {"tab", "FILE 0 0 0 0 0 0 1 1 s a\tb\n", "a path with a control character: \"a\tb\""},
        {"DEL", "FILE 0 0 0 0 0 0 1 1 s a\x7f\n", "a path with a control character: \"a\\x7F\""},
        {"in the folder", "DIR x\x1b[2J/\nFILE 0 0 0 0 0 0 1 1 s a\n",
         "a folder with a control character: \"x\\x1B[2J/\""},
        {"another refusal", "FILE 0 0 0 0 0 0 " + std::string(400, '9') + " 1 s a\x1b\n",
         "a size of inf kilobytes for \"a\\x1B\""},
        {"leaving and bell", "FILE 0 0 0 0 0 0 1 1 s ../a\x07\n", "a path with a control character: \"../a\\x07\""},
    };
    // One log file spans all the rows, so the check at the end shows that no row's reason reached
    // the log with a raw control byte.
    kt::temp_dir t;
    log_init_buffers();
    log_stream().open(t / "log.txt", std::ios_base::out | std::ios_base::trunc);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ins_directory d;
        EXPECT_EQ(read_dir(r.body, d), ins_directory_refused);
        // The reason quotes the listed text with each control byte written as \x and two
        // upper-case hex digits, except the tab, which is kept. A control character in a path that
        // also leaves its folder (../) is reported as the control character. A size refusal quotes
        // the path escaped in the same way.
        EXPECT_EQ(UTL_directory_refusal(), r.refusal);
        log_sync();
        EXPECT_NE(kt::read_file(t / "log.txt").find(std::string("The install directory was refused: ") + r.refusal + "\n"),
                  std::string::npos);
    }
    log_stream().close();
    EXPECT_EQ(kt::lines_with_control_bytes(kt::read_file(t / "log.txt")), "");
}

// A directory larger than any release, in bytes or in records, is refused before its
// table is built; one at the bounds is read. The bounds are lowered for the test.
TEST(Directory, BoundsInBytesAndRecords) {
    // These limits are shared by every read, so they are changed in place here and restored from
    // saved at the end for the tests that follow.
    ins_directory_limits& limits = ins_get_directory_limits();
    const ins_directory_limits saved = limits;
    // The record bound counts FILE records, each version on its own. Four records of the one path
    // a are refused, while DIR, DISK, FILEX, "  # FILE" and a bare "FILE" do not count.
    limits.max_records = 3;
    const std::string record = "FILE 0 0 0 0 0 0 1 1 s a\n";
    const struct {
        const char* name;
        std::string body;
        uint64_t max_bytes;
        int result;
        const char* refusal;
    } rows[] = {
        {"three records", record + "DIR d/\n" + record + record, 1000, 0, ""},
        {"four versions of one path", record + record + record + record, 1000, ins_directory_refused,
         "lists more than the limit of 3 files"},
        {"four files",
         "FILE 0 0 0 0 0 0 1 1 s a\nFILE 0 0 0 0 0 0 1 1 s b\nFILE 0 0 0 0 0 0 1 1 s c\nDIR d/\n" + record, 1000,
         ins_directory_refused, "lists more than the limit of 3 files"},
        {"other lines are no records", record + "DIR x/\nDISK 1\nFILEX 1\n  # FILE\nFILE\n" + record, 1000, 0, ""},
        {"at the byte bound", record, dir_head.size() + record.size(), 0, ""},
        {"a byte over it", record, dir_head.size() + record.size() - 1, ins_directory_refused,
         "holds 50 bytes, more than the limit of 49 bytes"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        limits.max_bytes = r.max_bytes;
        ins_directory d;
        // The table starts with one file, so an empty table after a refusal shows that the read
        // clears it rather than just leaving it unfilled.
        d.files.emplace_back();
        EXPECT_EQ(read_dir(r.body, d), r.result);
        // An empty expected reason is found in any string, so rows that read successfully make no
        // claim about the reason here.
        EXPECT_NE(UTL_directory_refusal().find(r.refusal), std::string::npos) << UTL_directory_refusal();
        if (r.result != 0) {
            EXPECT_TRUE(d.files.empty());
            EXPECT_EQ(d.version, 0);
        }
    }
    limits = saved;
}

// What Linux takes of a path bounds each path a directory lists, its folder prefix
// included, and the paths of one directory together stay within its byte bound, so
// that a prefix repeated over many records cannot make the table many times the file.
TEST(Directory, PathLengthsAndTheirTotal) {
    ins_directory_limits& limits = ins_get_directory_limits();
    const ins_directory_limits saved = limits;
    const std::string record = "FILE 0 0 0 0 0 0 1 1 s ";
    std::string many;  // 300 records under one prefix of 3999 bytes
    for (int i = 0; i < 300; ++i) many += record + "f" + std::to_string(i) + "\n";
    const std::string long_prefix = "DIR " + kt::path_of(3998, 255) + "/\n";
    // Each path is the 3998-byte prefix, its "/" and a name. The names f0 to f299 add 10×2 + 90×3
    // + 200×4 = 1090 bytes, so this is the exact sum of the path lengths.
    const uint64_t paths = 300 * 3999 + 1090;  // the prefix 300 times, and the names f0 to f299
    // Paths of up to 4096 bytes are read, counting the folder prefix: a 4001-byte folder with a
    // 96-byte name makes 4097 and is refused. Each name within a path may hold up to 255 bytes. A
    // long path is quoted only by its start, for the mebibyte folder its first 64 bytes. The total
    // bound is exceeded by the repeated prefix even though the file holds far fewer bytes.
    const struct {
        const char* name;
        std::string body;
        uint64_t max_bytes;
        std::string refusal;  // "" when read
    } rows[] = {
        {"a path of 4096 bytes", record + kt::path_of(4096, 255) + "\n", saved.max_bytes, ""},
        {"a path of 4097 bytes", record + kt::path_of(4097, 255) + "\n", saved.max_bytes,
         "a path of 4097 bytes, longer than 4096 bytes, beginning \"nnn"},
        {"a folder and a name of 4097 bytes", "DIR " + kt::path_of(4000, 200) + "/\n" + record + kt::path_of(96, 96) + "\n",
         saved.max_bytes, "a path of 4097 bytes, longer than 4096 bytes"},
        {"a name of 255 bytes", record + "a/" + kt::path_of(255, 255) + "/b\n", saved.max_bytes, ""},
        {"a name of 256 bytes", record + "a/" + kt::path_of(256, 256) + "/b\n", saved.max_bytes,
         "a path with a name longer than 255 bytes: \"a/nnn"},
        {"a folder name of 256 bytes", "DIR a/" + kt::path_of(256, 256) + "/\n" + record + "b\n", saved.max_bytes,
         "a folder with a name longer than 255 bytes: \"a/nnn"},
        {"a folder of 4097 bytes", "DIR " + kt::path_of(4096, 255) + "/\n" + record + "b\n", saved.max_bytes,
         "a folder of 4097 bytes, longer than 4096 bytes"},
        {"a folder of a mebibyte", "DIR " + std::string(1 << 20, 'm') + "/\n" + record + "b\n", saved.max_bytes,
         "a folder of 1048577 bytes, longer than 4096 bytes, beginning \"" + std::string(64, 'm') + "\""},
        {"a long prefix over many records", long_prefix + many, 100000,
         "lists paths that together hold more than the limit of 100000 bytes"},
        {"the same paths at the bound", long_prefix + many, paths, ""},
        {"a byte over it", long_prefix + many, paths - 1,
         "lists paths that together hold more than the limit of " + std::to_string(paths - 1) + " bytes"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        limits.max_bytes = r.max_bytes;
        ins_directory d;
        const int got = read_dir(r.body, d);
        if (!r.refusal.empty()) {
            EXPECT_EQ(got, ins_directory_refused);
            EXPECT_NE(UTL_directory_refusal().find(r.refusal), std::string::npos) << UTL_directory_refusal();
            // Even a mebibyte folder gives a reason of a few hundred bytes.
            EXPECT_LT(UTL_directory_refusal().size(), 4200u) << "a long path is quoted by its start";
            EXPECT_TRUE(d.files.empty());
        } else {
            EXPECT_EQ(got, 0) << UTL_directory_refusal();
            EXPECT_FALSE(d.files.empty());
        }
    }
    limits = saved;
}

TEST(DirectoryDeathTest, PathEndingInSlashEndsTheProgram) {
    // The threadsafe style runs the death test's child from a fresh start of the test program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A record whose name is empty, leaving only the folder prefix, ends the process with exit
    // code 1 and "path that has no file" on stderr; no refusal code is returned.
    EXPECT_EXIT(
        {
            ins_directory d;
            read_dir("DIR Aircraft/\nFILE 0 0 0 0 0 0 1 1 s \n", d);
        },
        ::testing::ExitedWithCode(1), "path that has no file");
}

TEST(KnownInstalls, ReadAndRegister) {
    kt::temp_dir t;
    // The known-installations file is looked for under XDG_DATA_HOME, here the test's own folder.
    setenv("XDG_DATA_HOME", t.path().c_str(), 1);
    std::filesystem::create_directories(t / "inst/a");
    const std::string a = t / "inst/a/";
    // After the read, the "stale" entry is replaced. The CR is stripped from the first line, the
    // folder under "gone/" that does not exist is dropped, and a folder listed twice is kept
    // twice.
    kt::write_file(t / "kestrion_install_11.txt", a + "\r\n" + t.path() + "gone/\n" + a + "\n");
    known_installs l{"stale"};
    UTL_read_known_installs(l);
    EXPECT_EQ(l, (known_installs{a, a}));

    // A folder already listed is not appended again. Its form without the trailing slash does not
    // match exactly, so it is appended once, and the second registration of it then finds it.
    UTL_register_install(a);
    UTL_register_install(a.substr(0, a.size() - 1));  // exact comparison: a new line
    UTL_register_install(a.substr(0, a.size() - 1));
    EXPECT_EQ(kt::read_file(t / "kestrion_install_11.txt"),
              a + "\r\n" + t.path() + "gone/\n" + a + "\n" + a.substr(0, a.size() - 1) + "\n");
    {
        option_guard g;
        // With --no_known_installs the list stays empty even though the file exists.
        cmd_line_store().options["--no_known_installs"] = "";
        UTL_read_known_installs(l);
        EXPECT_TRUE(l.empty());
    }
    unsetenv("XDG_DATA_HOME");
}

// A folder path of exactly `length` bytes under base (both ending in "/"), made on disk.
std::string folder_of_length(const std::string& base, size_t length) {
    // Appends names of up to 200 'a's, each followed by "/". If a step would leave exactly 1 byte,
    // which cannot hold a name and its "/", that name is made one byte shorter, so the last step
    // gets 2 bytes: a one-byte name and "/".
    std::string path = base;
    while (path.size() < length) {
        const size_t left = length - path.size();
        size_t name = std::min<size_t>(200, left - 1);
        if (left - name - 1 == 1) --name;  // no room would be left for a name and its "/"
        path += std::string(name, 'a') + "/";
    }
    std::filesystem::create_directories(path);
    return path;
}

// The list is read in lines of at most 2047 bytes, a longer line in pieces that each
// count as a line, in reading and in the register step's comparison; each is cut at
// its first CR or LF. A file cut at its 1 MiB bound loses the line the cut falls in.
TEST(KnownInstalls, LinesOfAtMost2047BytesAndNoLineCutByTheBound) {
    kt::temp_dir t;
    setenv("XDG_DATA_HOME", t.path().c_str(), 1);
    // Relative pieces name nothing in here.
    struct cwd_guard {
        std::filesystem::path saved = std::filesystem::current_path();
        ~cwd_guard() { std::filesystem::current_path(saved); }
    } cwd;
    std::filesystem::create_directories(t / "cwd");
    // The 2048-byte line's second piece "q", and the runs of q's, are relative paths; an empty
    // working folder makes sure they name nothing that exists.
    std::filesystem::current_path(t / "cwd");
    const std::string f = folder_of_length(t / "long/", 2047);
    ASSERT_EQ(f.size(), 2047u);
    const std::string a = t / "inst/a/", b = t / "inst/b/";
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
    // Just over 1 MiB of lines naming no folder, the cut falling in a line that
    // begins with the folder a: only the start of another path.
    std::string cut_file;
    const std::string filler = t / "gone/" + std::string(60, 'x') + "/\n";
    while (cut_file.size() + filler.size() <= UTL_known_installs_max_bytes() - a.size()) cut_file += filler;
    cut_file += std::string(UTL_known_installs_max_bytes() - a.size() - cut_file.size(), '\n');
    cut_file += a + "more/of/a/longer/path/\n";
    ASSERT_GT(cut_file.size(), UTL_known_installs_max_bytes());
    ASSERT_EQ(cut_file.substr(UTL_known_installs_max_bytes() - a.size(), a.size()), a);

    // A line of 2048 bytes is read as f and "q", and only f exists. The 2048-byte folder f+"q"
    // never equals a piece of at most 2047 bytes, so registering it appends it. In "a\rb\n" the CR
    // ends the line's text, so b is neither listed nor found.
    const struct {
        const char* name;
        std::string text;
        known_installs listed;
        std::string registered;  // the folder registered next
        bool appended;
    } rows[] = {
        {"a line of 2047 bytes", f + "\n" + a + "\n", {f, a}, f, false},
        {"a line of 2048 bytes", f + "q\n", {f}, f, false},
        {"a line of 5000 bytes", f + std::string(2953, 'q') + "\n" + b + "\n", {f, b}, f, false},
        {"a folder longer than a piece is never found", f + "q\n", {f}, f + "q", true},
        {"CR LF", a + "\r\n" + b + "\r\n", {a, b}, b, false},
        {"a CR alone ends the line's text, not the line", a + "\r" + b + "\n", {a}, b, true},
        {"cut by the bound mid-line", cut_file, {}, a, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        kt::write_file(t / "kestrion_install_11.txt", r.text);
        known_installs l{"stale"};
        UTL_read_known_installs(l);
        EXPECT_EQ(l, r.listed);
        UTL_register_install(r.registered);
        const std::string after = kt::read_file(t / "kestrion_install_11.txt");
        // The size check shows that a registration only ever appends one line, of the folder and
        // "\n", and never rewrites what was there.
        EXPECT_EQ(after.size(), r.text.size() + (r.appended ? r.registered.size() + 1 : 0));
        EXPECT_TRUE(after == r.text + (r.appended ? r.registered + "\n" : "")) << "the file as it was, plus the folder";
    }
    unsetenv("XDG_DATA_HOME");
}

// A pipe in place of the file held the start-up before the window (open waited for a
// writer); a link to /dev/zero had the line reader spin for ever. Neither is read or
// written; the run goes on as with no file, and says so in the log. The child's alarm
// ends a wait that never returns.
TEST(KnownInstalls, WhatIsNotARegularFileIsNeitherReadNorWrittenAndNeverWaitedFor) {
    kt::temp_dir t;
    std::filesystem::create_directories(t / "inst/a");
    const std::string a = t / "inst/a/";
    struct row {
        const char* name;
        std::function<void(const std::string&)> make;
    } rows[] = {
        {"a pipe", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"a link to /dev/zero", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); }},
        {"a folder", [](const std::string& p) { std::filesystem::create_directories(p); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string data = t / (std::string(r.name) + "/");
        std::filesystem::create_directories(data);
        const std::string file = data + "kestrion_install_11.txt";
        r.make(file);
        const std::string log_path = t / "log.txt";
        // The body runs in a child process, so an open that waits for a writer, or a read that
        // never ends, is stopped by alarm(10) and the child dies by the signal instead of exiting
        // with 0. Exit code 3 marks a list that is not empty.
        EXPECT_EXIT(
            {
                alarm(10);
                setenv("XDG_DATA_HOME", data.c_str(), 1);
                log_init_buffers();
                log_stream().open(log_path, std::ios_base::out | std::ios_base::trunc);
                known_installs l{"stale"};
                UTL_read_known_installs(l);
                UTL_register_install(a);
                log_sync();
                std::_Exit(l.empty() ? 0 : 3);
            },
            ::testing::ExitedWithCode(0), "");
        const std::string log = kt::read_file(log_path);
        EXPECT_NE(log.find("The known installations file " + file + " is not a regular file: it is not read."),
                  std::string::npos)
            << log;
        // The pipe, the link and the folder are still there and were not replaced by a regular
        // file.
        EXPECT_FALSE(std::filesystem::is_regular_file(file)) << "left as it was";
    }
}

// One folder a line: a folder whose name breaks a line would come back as two lines
// that name nothing, and every later run would append them again.
TEST(KnownInstalls, AFolderWhoseNameBreaksALineIsNeverWritten) {
    kt::temp_dir t;
    setenv("XDG_DATA_HOME", t.path().c_str(), 1);
    log_init_buffers();
    log_stream().open(t / "log.txt", std::ios_base::out | std::ios_base::trunc);
    const std::string good = t / "inst/good/";
    std::filesystem::create_directories(good);
    // Each of these folder names holds a LF, a CR or a tab. None is written, and each gives one
    // log line; only the good folder reaches the file.
    for (const std::string& bad : {t / "inst/new\nline/", t / "inst/cr\rhere/", t / "inst/tab\there/"}) {
        std::filesystem::create_directories(bad);
        UTL_register_install(bad);
    }
    UTL_register_install(good);
    log_sync();
    log_stream().close();
    EXPECT_EQ(kt::read_file(t / "kestrion_install_11.txt"), good + "\n");
    known_installs l;
    UTL_read_known_installs(l);
    EXPECT_EQ(l, known_installs{good});
    const std::string log = kt::read_file(t / "log.txt");
    size_t lines = 0;
    for (size_t at = log.find("This installation is not registered: its folder name holds a line break or another "
                              "control character.");
         at != std::string::npos; at = log.find("This installation is not registered", at + 1))
        ++lines;
    // Three lines, one for each refused folder, none for the good one.
    EXPECT_EQ(lines, 3u) << log;
    unsetenv("XDG_DATA_HOME");
}

TEST(KnownInstalls, RegisterKeepsEveryFolderAndMakesTheDataFolder) {
    kt::temp_dir t;
    std::filesystem::create_directories(t / "inst/a");
    std::filesystem::create_directories(t / "inst/b");
    const std::string a = t / "inst/a/", b = t / "inst/b/";
    struct row {
        const char* name;
        std::string xdg;   // XDG_DATA_HOME, or "" to use HOME
        std::string home;
        const char* before;  // the file's text, or null when there is none
        std::string folder;  // where the file must be
        std::string after;
    };
    // Each before text begins with "A", which is replaced by folder a. A last line without its end
    // gets its "\n" before b is appended, and a trailing CR gets its LF. A missing data folder is
    // made with its parents, and with XDG_DATA_HOME unset the file goes to HOME/.local/share/.
    const std::vector<row> rows = {
        {"last line without its end", t / "d1/", "", "A", t / "d1/", a + "\n" + b + "\n"},
        {"last line cut after its CR", t / "d2/", "", "A\r", t / "d2/", a + "\r\n" + b + "\n"},
        {"empty file", t / "d3/", "", "", t / "d3/", b + "\n"},
        {"no data folder yet", t / "fresh/x/y/", "", nullptr, t / "fresh/x/y/", b + "\n"},
        {"fresh home", "", t / "home", nullptr, t / "home/.local/share/", b + "\n"},
    };
    const char* old_home = std::getenv("HOME");
    // HOME is saved, so a row that changes it can set it back at the end of that row.
    const std::string saved_home = old_home ? old_home : "";
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.xdg.empty()) unsetenv("XDG_DATA_HOME");
        else setenv("XDG_DATA_HOME", r.xdg.c_str(), 1);
        if (!r.home.empty()) setenv("HOME", r.home.c_str(), 1);
        if (r.before) {
            std::string text = r.before;
            if (!text.empty()) text = a + text.substr(1);
            kt::write_file(r.folder + "kestrion_install_11.txt", text);
        }
        UTL_register_install(b);
        std::string want = r.after;
        EXPECT_EQ(kt::read_file(r.folder + "kestrion_install_11.txt"), want);
        known_installs l;
        UTL_read_known_installs(l);
        EXPECT_EQ(l.back(), b);
        // Two entries when the file already named folder a, one when it was missing or empty.
        EXPECT_EQ(l.size(), r.before && *r.before ? 2u : 1u);
        if (!r.home.empty()) setenv("HOME", saved_home.c_str(), 1);
    }
    unsetenv("XDG_DATA_HOME");
}

// A removed installation leaves the list; every other line stays byte for byte.
TEST(KnownInstalls, UnregisterDropsOnlyThatFolder) {
    kt::temp_dir t;
    setenv("XDG_DATA_HOME", t.path().c_str(), 1);
    const std::string a = t / "a/", b = t / "b/";
    // Lines are matched on their text without the CR, and every line naming b is removed. Lines
    // such as a/x/ and b without its slash stay, and so does the CR LF of the lines kept. A file
    // that held only b is left empty, not removed.
    const struct {
        const char* name;
        std::string before, after;
    } rows[] = {
        {"in the middle", a + "\n" + b + "\n" + a + "x/\n", a + "\n" + a + "x/\n"},
        {"with CR LF, twice", b + "\r\n" + a + "\r\n" + b + "\r\n", a + "\r\n"},
        {"last, without its end", a + "\n" + b, a + "\n"},
        {"not listed", a + "\n" + b.substr(0, b.size() - 1) + "\n", a + "\n" + b.substr(0, b.size() - 1) + "\n"},
        {"alone", b + "\n", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        kt::write_file(t / "kestrion_install_11.txt", r.before);
        UTL_unregister_install(b);
        EXPECT_EQ(kt::read_file(t / "kestrion_install_11.txt"), r.after);
    }
    std::filesystem::remove(t / "kestrion_install_11.txt");
    UTL_unregister_install(b);  // no list: nothing to do, nothing made
    EXPECT_FALSE(kt::file_exists(t / "kestrion_install_11.txt"));
    unsetenv("XDG_DATA_HOME");
}

// A small product written under t as served and as its two discs ("disc1/",
// "disc2/"), and the installer's temporary folder there.
kt::gen_product write_small_disc_product(const kt::temp_dir& t) {
    kt::gen_options o;
    o.files = 30;
    o.size_bytes = 60000;
    kt::gen_product p = kt::gen_build(o);
    kt::gen_write_servers(p, t.path());
    // The installer's temporary folder is process-wide; tests that call this share it, each under
    // its own t.
    installer_temp_folder() = t / "tmp/";
    std::filesystem::create_directories(installer_temp_folder());
    return p;
}

TEST(Disc, ProbeCodesTable) {
    kt::temp_dir t;
    const kt::gen_product p = write_small_disc_product(t);
    auto disc = [&](const std::string& name, const std::string& marker) {
        kt::write_file(t / (name + "/dvd_version.txt"), marker);
        return t / (name + "/");
    };
    const std::string d1000 = disc("d1000", "I\n1000 Version\nDVD\nVERSION x\n");
    const std::string dnover = disc("dnover", "I\n1100 Version\nDVD\nLANG English\n");
    const std::string dbad = disc("dbad", "I\n1100 Version\nCD\nVERSION x\n");
    const std::string dup = disc("dup", "I\n1100 Version\nDVD\nVERSION ../disc1/" + p.final_folder + "\n");
    std::filesystem::create_directories(t / "empty");
    struct row {
        std::string roots;
        int code;
    };
    // No root, or a root with no marker, gives 6. A version-1000 marker gives 7. A DVD marker with
    // no VERSION line gives 1. A CD marker, or a VERSION that leads out through "..", gives 8.
    // Roots are tried in order, so the empty one is passed and disc1 gives 0.
    const std::vector<row> rows = {
        {"", 6},
        {t / "empty", 6},
        {d1000, 7},
        {dnover, 1},
        {dbad, 8},  // a marker of another kind
        {dup, 8},
        {t / "empty:" + t / "disc1", 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.roots);
        setenv("KESTRION_OPTICAL_ROOTS", r.roots.c_str(), 1);
        ins_directory d;
        int code = UTL_probe_dvd(d);
        EXPECT_EQ(code, r.code);
        if (code == 0) {
            EXPECT_EQ(d.disc_root, t / "disc1/");
            EXPECT_EQ(d.release_folder, p.final_folder);
            EXPECT_EQ(d.source, 2);
            EXPECT_EQ(d.marker_version, 1100);
            EXPECT_EQ(d.files.size(), p.first.files.size());
            // The marker's lines other than its header and VERSION are kept, starting with the
            // disc number.
            EXPECT_EQ(d.disc_lines, (std::vector<std::string>{"DISC 0", "LANG English", "LANG French"}));
            EXPECT_EQ(UTL_probe_dvd(d), 1) << "a disc read once is not read again";
            int on_second = 0;
            // Some files of the product are marked as being on the second disc, whose number is 1
            // because the first disc is 0.
            for (auto& f : d.files) on_second += f.current().disc == 1;
            EXPECT_GT(on_second, 0);
        }
    }
    unsetenv("KESTRION_OPTICAL_ROOTS");
}

// A product disc's marker that goes on in zeros to 2 GiB (a sparse file), its drive
// known already: the probe's header check and the language limit each used to read
// it whole. Each refuses it unread, as a marker that cannot be opened.
TEST(Disc, AMarkerOverItsBoundIsRefusedUnread) {
    kt::temp_dir t;
    write_small_disc_product(t);
    const std::string root = t / "disc1/";
    const std::string marker = root + "dvd_version.txt";
    kt::write_file(marker, kt::read_file(marker) + "LANG de\n");
    // Extends the marker with zeros to 2 GiB without writing them, so reading it whole would read
    // 2 GiB.
    ASSERT_EQ(::truncate(marker.c_str(), 2LL << 30), 0);
    TRN_reset_available_languages();
    const std::vector<int> all = TRN_get_available_languages();
    // The bytes this thread reads in the call.
    const auto bytes_read_in = [](const std::function<void()>& call) {
        const long long before = kt::bytes_read_by_this_thread();
        call();
        // A negative count means the system does not report reads; it is passed on unchanged so
        // the EXPECT_GE below fails with its message.
        return before < 0 ? before : kt::bytes_read_by_this_thread() - before;
    };

    EXPECT_EQ(UTL_has_dvd_marker(root), 0);
    ins_directory d;
    d.disc_root = root;
    int code = -1;
    long long read = bytes_read_in([&] { code = UTL_probe_dvd(d); });
    EXPECT_GE(read, 0) << "the system does not count the bytes a thread reads";
    EXPECT_LT(read, 1 << 20);
    // Code 8 with nothing taken: no release folder, no disc lines and no files.
    EXPECT_EQ(code, 8);
    EXPECT_EQ(d.release_folder, "");
    EXPECT_TRUE(d.disc_lines.empty());
    EXPECT_TRUE(d.files.empty());

    read = bytes_read_in([&] { TRN_limit_languages_from_file(marker); });
    EXPECT_GE(read, 0);
    EXPECT_LT(read, 1 << 20);
    // The list of available languages is unchanged, so the extra LANG line was never read.
    EXPECT_EQ(TRN_get_available_languages(), all) << "the marker's languages were taken";
    TRN_reset_available_languages();
    // Languages and the English selection are restored for the tests that run after this one.
    TRN_use_english();
}

TEST(Disc, ClearEmptiesEverythingAndTheSourceMode) {
    kt::temp_dir t;
    write_small_disc_product(t);
    kt::write_file(t / "foreign/dvd_version.txt", "I\n1000 Version\nDVD\nVERSION other\n");

    setenv("KESTRION_OPTICAL_ROOTS", (t / "disc1").c_str(), 1);
    // The directory shared by the whole program is used, so it is cleared before and after;
    // setting source to 0 by hand makes the later check show that clear resets it.
    ins_directory& d = ins_get_directory();
    d.clear();
    d.source = 0;
    ASSERT_EQ(UTL_probe_dvd(d), 0);
    ASSERT_FALSE(d.files.empty());
    ASSERT_NE(d.product, 0);
    d.clear();
    EXPECT_TRUE(d.files.empty());
    EXPECT_TRUE(d.disc_lines.empty());
    EXPECT_EQ(d.disc_root, "");
    EXPECT_EQ(d.release_folder, "");
    EXPECT_EQ(d.version, 0);
    EXPECT_EQ(d.product, 0);
    EXPECT_EQ(d.marker_version, 0);
    // A source kept from the disc would let the download step pass over an empty table.
    EXPECT_EQ(d.source, 0);

    // Another disc arrives after the clear: a foreign one is not taken for a product disc.
    setenv("KESTRION_OPTICAL_ROOTS", (t / "foreign").c_str(), 1);
    // A foreign disc's version-1000 marker gives 7. disc_root records where it was found, but
    // marker_version stays 0.
    EXPECT_EQ(UTL_probe_dvd(d), 7);
    EXPECT_EQ(d.disc_root, t / "foreign/");
    EXPECT_EQ(d.marker_version, 0);
    unsetenv("KESTRION_OPTICAL_ROOTS");
    // The shared directory is cleared again so later tests do not see this disc.
    d.clear();
    d.source = 0;
}

TEST(Disc, RescanFindsTheNumberOfEveryProductDiscInTheDrives) {
    kt::temp_dir t;
    const kt::gen_product p = write_small_disc_product(t);
    // The files of disc 2 without its marker, and a disc of another release.
    std::filesystem::copy(t / "disc2", t / "unmarked", std::filesystem::copy_options::recursive);
    std::filesystem::remove(t / "unmarked/dvd_version.txt");
    std::filesystem::copy(t / "disc1", t / "other release", std::filesystem::copy_options::recursive);
    // With the release folder renamed, the marker's VERSION names a folder that is not there, so
    // this disc is not counted.
    std::filesystem::rename(t / ("other release/" + p.final_folder), t / "other release/another_folder");
    std::filesystem::create_directories(t / "empty");

    ins_directory& d = ins_get_directory();
    d.clear();
    setenv("KESTRION_OPTICAL_ROOTS", (t / "disc1").c_str(), 1);
    ASSERT_EQ(UTL_probe_dvd(d), 0);
    struct row {
        const char* name;
        std::string roots;
        std::set<int> found;
    };
    const std::vector<row> rows = {
        {"the first disc", t / "disc1", {0}},
        {"both discs", t / "empty:" + t / "disc2:" + t / "disc1", {0, 1}},
        {"the second disc only, after both", t / "disc2", {1}},
        {"no drive", "", {}},
        {"files without a marker", t / "unmarked", {}},
        {"a disc of another release", t / "other release", {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        setenv("KESTRION_OPTICAL_ROOTS", r.roots.c_str(), 1);
        // The set starts holding 7, so each row shows that a rescan replaces the set with only the
        // disc numbers found in the current drives. ins_found_discs keeps the same set.
        std::set<int> discs{7};
        UTL_rescan_dvds(discs);
        EXPECT_EQ(discs, r.found);
        EXPECT_EQ(ins_found_discs(), r.found);
    }
    // A directory from the network needs no disc.
    ASSERT_EQ(UTL_read_directory(installer_temp_folder() + "directory.txt", d, 1), 0);
    setenv("KESTRION_OPTICAL_ROOTS", (t / "disc1:" + t / "disc2").c_str(), 1);
    std::set<int> discs{0};
    // After a directory read with source 1, a rescan finds no disc, even with both discs present.
    UTL_rescan_dvds(discs);
    EXPECT_TRUE(discs.empty());
    unsetenv("KESTRION_OPTICAL_ROOTS");
    d.clear();
    d.source = 0;
}

TEST(Disc, OpticalMountsFromMountinfo) {
    const std::string text =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 11:0 / /media/u/KESTRION\\0401 ro,nosuid shared:9 - iso9660 /dev/sr0 ro\n"
        "41 22 11:1 / /mnt/dvd ro - udf /dev/sr1 ro\n"
        "42 22 0:50 / /mnt/img ro - fuse.img /dev/sr2 ro\n"
        "43 22 0:51 / /mnt/net rw - nfs server:/x rw\n"
        "44 22 0:52 / /mnt/odd\\09x rw - iso9660 /dev/loop0 ro\n"
        "broken line\n";
    // The iso9660 and udf mounts and the mount from /dev/sr2 give roots, while the ext4 root, the
    // nfs mount and the broken line do not. The three-digit escape \040 becomes a space, "\09x" is
    // kept as written, and each root ends in "/".
    EXPECT_EQ(UTL_optical_roots_from_mountinfo(text),
              (std::vector<std::string>{"/media/u/KESTRION 1/", "/mnt/dvd/", "/mnt/img/", "/mnt/odd\\09x/"}));
    setenv("KESTRION_OPTICAL_ROOTS", "/a::/b/", 1);
    // The empty entry between "::" is skipped, and "/" is added only where it is missing.
    EXPECT_EQ(UTL_optical_roots(), (std::vector<std::string>{"/a/", "/b/"}));
    std::vector<std::string> probed;
    // Roots are probed in order, and the one whose probe returned 1 is returned.
    EXPECT_EQ(UTL_scan_optical_drives([&](const std::string& r) {
                  probed.push_back(r);
                  return r == "/b/" ? 1 : 0;
              }),
              "/b/");
    EXPECT_EQ(probed, (std::vector<std::string>{"/a/", "/b/"}));
    unsetenv("KESTRION_OPTICAL_ROOTS");
}

}  // namespace

