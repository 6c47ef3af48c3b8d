// The program under the virtual display writes the capability block of the real
// driver to its log, line for line, and the graphics options change exactly their
// values in it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/OGL/OGL_gl.h"
#include "gl_fixture.h"
#include "test_util.h"

namespace {

// Runs the program until its frame loop runs, then ends it with SIGTERM; the log.
std::string run_program_log(const std::vector<std::string>& args, const kt::temp_dir& home, int* exit_code) {
    // The log sits inside the temporary home, so each run reads only the log its own process
    // wrote.
    const std::string log = home / "log.txt";
    // A known language, so that start-up does not wait on the language chooser.
    std::vector<std::string> env =
        kt::environment_with({"XDG_DATA_HOME", "XDG_CONFIG_HOME", "LANGUAGE", "LC_ALL", "LC_MESSAGES"},
                             {"HOME=" + home.path(), "LIBGL_ALWAYS_SOFTWARE=1", "LANG=en_US.UTF-8"});
    // The program path is both argv[0] and the path handed to posix_spawn; "--log_path" always
    // comes before the caller's options.
    std::vector<std::string> all{KESTRION_INSTALLER_PATH, "--log_path=" + log};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    // argv and envp point into the strings held by all and env, so those vectors must stay alive
    // and unchanged until the spawn returns; both lists end with the null pointer that exec
    // requires.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // In the child, descriptor 1 is reopened on /dev/null, so the program's standard output is
    // thrown away while standard error still reaches the test's output.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // If the spawn fails, the result is an empty log and *exit_code keeps whatever the caller had
    // stored in it.
    if (rc != 0) return "";
    // Bounded wait for the start-up to finish; no timing is asserted.
    for (int i = 0; i < 600; ++i) {
        // Each poll rereads the whole log; at 600 polls of 50 ms the wait is bounded at about 30
        // seconds, and the program is signalled even if the line never appears.
        if (kt::file_exists(log) && kt::read_file(log).find("Starting application.") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // waitpid reaps the child before the log is read, so the log is complete; a child killed by
    // the signal rather than exiting gives -1.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return kt::read_file(log);
}

// The lines from the empty line before "OpenGL Vendor" to "This video card is: ".
std::vector<std::string> block_of(const std::string& log) {
    std::vector<std::string> lines;
    // The match begins at the newline before the Vendor line, so at points at that newline.
    size_t at = log.find("\nOpenGL Vendor    : ");
    if (at == std::string::npos) return lines;
    // If the closing line is missing, find returns npos, and find('\n', npos) is npos too, so the
    // result is empty; a closing line with no newline after it also gives an empty result.
    const size_t end = log.find('\n', log.find("This video card is: ", at));
    if (end == std::string::npos) return lines;
    // Because p starts on the newline itself, the first piece has zero length, so lines[0] is
    // always "" and lines[1] is the Vendor line.
    size_t p = at;  // the empty line that opens the block
    // Each turn takes the text up to the next newline; the line that ends at end is included, and
    // p then moves to end + 1, which stops the loop.
    while (p <= end) {
        const size_t nl = log.find('\n', p);
        lines.push_back(log.substr(p, nl - p));
        p = nl + 1;
    }
    return lines;
}

using ProgramLog = kt::gl_context_test;

TEST_F(ProgramLog, HoldsTheCapabilityBlockAndOptionsChangeExactlyTheirValues) {
    OGL_gl_table& gl = OGL_gl();
    // The vendor, renderer and version lines are matched against the strings this test's own
    // context reports.
    auto text = [&](GLenum e) { return std::string(reinterpret_cast<const char*>(gl.GetString(e))); };
    // n matches any unsigned integer, f a decimal with exactly six places, and b a single 0 or 1
    // flag.
    const std::string n = "[0-9]+", f = "[0-9]+\\.[0-9]{6}", b = "[01]";
    // There is one pattern per block line after the opening empty line. regex_replace puts a
    // backslash before each regex metacharacter ($& is the match), so driver strings match
    // literally; for example "4.5 (Core)" becomes "4\.5 \(Core\)". The "" pattern matches only the
    // empty line after the extensions.
    const std::vector<std::string> patterns = {
        "OpenGL Vendor    : " + std::regex_replace(text(GL_VENDOR), std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&"),
        "OpenGL Render    : " + std::regex_replace(text(GL_RENDERER), std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&"),
        "OpenGL Version   : " + std::regex_replace(text(GL_VERSION), std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&") +
            " \\(" + n + "/" + n + "\\)",
        "OpenGL Extensions: GL_[A-Za-z0-9_ ]+",
        "",
        "threaded_avail   : 0\taniso_avail      : " + b + "\ttimer_avail      : " + b + "\tsync/fence       : (1|apple|0)",
        "pbo_avail        : " + b + "\tframebuffer_msaa : " + b + "|pbo_avail        : " + b + "\tframeblit_avail  : " + b +
            "\tframebuffer_msaa : " + b,
        "gpu_shad4_avail  : " + b + "\tshad_lod_avail   : " + b + "\tarray_tex_avail  : " + b + "\ttexture_rg       : " + b,
        "tex_float_avail  : " + b + "\tseamless_avail   : " + b + "\tdrawbuf2_avail   : " + b + "\tpacked_stencil   : " + b,
        "framebuffer_srgb : " + b + "\tcopy_buf_avail   : " + b + "\tubo_avail        : " + b + "\tgshader_avail    : " + b,
        "base_vert_avail  : " + b + "\ttex_multi_avail  : " + b + "\tdepth_float_avail: " + b,
        "instance_avail   : " + b + "\ttess_avail       : " + b + "\tviewport_arr     : " + b + "\ttex_storage      : " + b,
        "buf_storage      : " + b + "\tmulti_bind       : " + b + "\tclip_control     : " + b + "\tprogram binary   : 0",
        "debug_avail      : " + b,
        "max tex units    : " + n + " \\(" + n + "/" + n + "\\)",
        "max iso filtering: " + f,
        "max samples      : " + n,
        "max texture size : " + n + " \\(hardware limit\\)",
        "max point size   : " + f,
        "idx in vram      : 1",
        "GLSL Version     :[0-9]\\.[0-9]+[^/]*/" + n,
        "\\((" + n + "/){7}" + n + "\\)",
        "This video card is: (DX10 or 11 - With instancing|DX11\\+ VR Ready) \\(found glMapBufferRange\\)",
    };
    kt::temp_dir home;
    int code = -1;
    const std::string log = run_program_log({}, home, &code);
    EXPECT_EQ(code, 0);
    const std::vector<std::string> plain = block_of(log);
    // The + 1 is the opening empty line, which has no pattern.
    ASSERT_EQ(plain.size(), patterns.size() + 1);
    EXPECT_EQ(plain[0], "");
    for (size_t i = 0; i < patterns.size(); ++i)
        EXPECT_TRUE(std::regex_match(plain[i + 1], std::regex(patterns[i]))) << plain[i + 1] << "\n  vs " << patterns[i];
    // This is a plain substring search, not a regex; any occurrence fails the test.
    EXPECT_EQ(log.find("E/SYS: +"), std::string::npos) << "an alert was raised:\n" << log;
    // Without this check, a driver that reports 0 would make the "--no_ubos" replacement do
    // nothing and the comparison pass trivially.
    ASSERT_NE(log.find("ubo_avail        : 1"), std::string::npos) << "the driver offers uniform buffers";

    // "--no_ubos": only the uniform-buffer flag and, through it, the card class.
    std::vector<std::string> expected = plain;
    // The expected block is the plain block with just these two edits; vector equality below fails
    // on any other changed line.
    for (std::string& l : expected) {
        l = std::regex_replace(l, std::regex("ubo_avail        : 1"), "ubo_avail        : 0");
        l = std::regex_replace(l, std::regex("DX11\\+ VR Ready"), "DX10 or 11 - With instancing");
    }
    // Each run gets a fresh home, so nothing the earlier run wrote under HOME, including its log,
    // is seen.
    kt::temp_dir home2;
    const std::string no_ubos = run_program_log({"--no_ubos"}, home2, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(block_of(no_ubos), expected);

    // "--num_units=4": only the first number of the texture-units line.
    expected = plain;
    // The ^ anchor and the trailing space limit the edit to the first number; for example "max tex
    // units    : 16 (32/32)" becomes "max tex units    : 4 (32/32)".
    for (std::string& l : expected) l = std::regex_replace(l, std::regex("^max tex units    : [0-9]+ "), "max tex units    : 4 ");
    kt::temp_dir home3;
    const std::string four = run_program_log({"--num_units=4"}, home3, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(block_of(four), expected);
    // This fails if the driver already reports 4 units, because then the comparison above would
    // not show that the option had any effect.
    EXPECT_NE(expected, plain);
}

}  // namespace
