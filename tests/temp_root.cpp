// Linked into every test program: the program puts its temporary folders, and those
// of the processes it starts, into one folder of its own under $TMPDIR (or /tmp),
// removed when it exits. A child that ends at once (a death test, a program run
// that exits past its destructors) cannot remove what it made; its parent can.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr const char* root_variable = "KESTRION_TEST_ROOT";

struct temp_root {
    std::string path;
    pid_t owner = 0;

    temp_root() {
        // A child of a test program works in its parent's folder.
        if (const char* inherited = getenv(root_variable); inherited && *inherited) return;
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/kestrion-test-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) return;  // the tests then use $TMPDIR as it is
        path = buf.data();
        // Like /tmp itself: a child that gave up root's rights still makes its folders here.
        chmod(path.c_str(), 01777);
        owner = getpid();
        setenv(root_variable, path.c_str(), 1);
        setenv("TMPDIR", path.c_str(), 1);
    }
    ~temp_root() {
        // A forked child that exits normally leaves its parent's folder alone.
        if (path.empty() || getpid() != owner) return;
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
} root;

}  // namespace
