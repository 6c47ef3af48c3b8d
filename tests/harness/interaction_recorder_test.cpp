// The interaction recorder with real files in a temporary folder: the format's
// numbers, reading what others wrote, the countdown, playback and its end, the
// frame clock while it sets the pace, and the "replay" command.
#include "core/CLI/interaction_recorder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/CLI/CLI_scripts.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/ktim.h"
#include "core/utils/cmd_line.h"
#include "harness_test_util.h"
#include "test_util.h"

namespace {

// The recorder writes this text before its records: kind letter I, version 1, two banners and the
// format line. Written files are compared against it plus the record lines.
const std::string header =
    "I\n1 Version\n"
    "########### SET START STATE ###########\n"
    "########### LIST INTERACTIONS ###########\n"
    "# FORMAT:\n"
    "# <interaction source> <frames since recording start> <interaction enum value> <number of params to follow> "
    "(<optional: param 1> <optional: param 2> ...)\n";

// A source that keeps what it is given and plays one record per frame at most, so
// that a playback can outlast its highest frame.
class probe_source : public interaction_recording_source {
public:
    // The id is the source number, written as the first field of each record and used to route
    // records back on playback.
    explicit probe_source(int id) : interaction_recording_source(id) {}
    // Logs the recorder's frame at the moment recording starts. The tests expect started@0.
    void recording_started() override { log.push_back("started@" + std::to_string(rec().m_frame)); }
    void recording_frame() override { ++recording_frames; }
    void queue_playback(const std::vector<interaction_record>& records) override {
        queue.insert(queue.end(), records.begin(), records.end());
    }
    void clear_playback() override { queue.clear(); }
    // At most one due record is played per call, so records that share a frame spill into later
    // frames. For example, the two frame-2 records of source 5 play at frames 2 and 3.
    void play_frame(int frame) override {
        if (!queue.empty() && queue.front().frame <= frame) {
            log.push_back(std::to_string(frame) + ":" + std::to_string(queue.front().type));
            queue.erase(queue.begin());
        }
    }
    // The recorder keeps playback running while this is true, even past its highest frame.
    bool has_pending_playback() const override { return !queue.empty(); }
    static interaction_recorder& rec() { return get_interaction_recorder(); }

    std::vector<interaction_record> queue;
    std::vector<std::string> log;
    int recording_frames = 0;
};

class InteractionRecorder : public ::testing::Test {
protected:
    void SetUp() override {
        interaction_recorder_install_host_hooks();
        reset();
        saved_options = cmd_line_store();
        // The options are saved first, so the --testing switch set here lasts only for this test.
        cmd_line_store().options["--testing"] = "";
        ASSERT_NE(getcwd(saved_cwd, sizeof saved_cwd), nullptr);
        // The test works inside the temporary folder, so relative names such as numbers.ixn and
        // Output/interactions/... are created there. TearDown changes back to the saved folder.
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
    }
    void TearDown() override {
        reset();
        MACIBM_set_modal_frame_flag(false);
        cmd_line_store() = saved_options;
        ASSERT_EQ(chdir(saved_cwd), 0);
    }
    // The recorder is one shared object. It is put back to idle with frame -1, no records, both
    // countdowns at 0 and no name, so no test sees another's state.
    static void reset() {
        interaction_recorder& r = get_interaction_recorder();
        r.m_mode = interaction_recorder::mode_idle;
        r.m_frame = -1;
        r.m_records.clear();
        r.m_recording_countdown = r.m_playback_countdown = 0;
        r.m_recording_name.clear();
    }
    static interaction_recorder& rec() { return get_interaction_recorder(); }

    // Frames until the read recording's playback begins, stepped as the host does.
    static void run_countdown() {
        // A successful read sets the countdown to 150. After 149 steps playback has not begun, and
        // the next advance_frame starts it.
        for (int i = 0; i < 149; ++i) rec().advance_frame();
        ASSERT_FALSE(rec().is_playing_back());
    }

    kt::temp_dir dir;
    cmd_line_options saved_options;
    char saved_cwd[4096] = {};
};

// Whole numbers are written with no decimals and the rest with 15 decimals. Values as close as
// 1e-12 or 5e-12 to a whole number print as that number, while 2+1e-10 keeps its digits. Reading
// back goes through float, so 2.0000000001 returns as 2.0f.
TEST_F(InteractionRecorder, NumbersAreWrittenAsTheFormatSaysAndReadBackAtSinglePrecision) {
    struct row {
        double value;
        const char* written;
        float read;
    };
    const row rows[] = {
        {512, "512 ", 512.0f},
        {0.25, "0.250000000000000 ", 0.25f},
        {1e-12, "0 ", 0.0f},
        {2 + 1e-10, "2.000000000100000 ", 2.0f},
        {0.1, "0.100000000000000 ", 0.1f},
        {-3, "-3 ", -3.0f},
        {1e-11 / 2 + 7, "7 ", 7.0f},
        {1023.5, "1023.500000000000000 ", 1023.5f},
    };
    probe_source source(5);
    // A countdown of 1 means the single advance_frame below starts the recording at frame 0.
    rec().schedule_recording("numbers.ixn", 1);
    rec().advance_frame();
    ASSERT_TRUE(rec().is_recording());
    std::vector<double> params;
    // The expected line is source 5, frame 0, type 2, then the parameter count 8, then the
    // parameters inside parentheses.
    std::string expected_line = "5 0 2 " + std::to_string(std::size(rows)) + " (";
    for (const row& r : rows) {
        params.push_back(r.value);
        expected_line += r.written;
        EXPECT_EQ(interaction_param_text(r.value), r.written) << r.value;
    }
    record_interaction(&source, 2, params);
    // Writing the file also ends the recording, as the next check shows.
    rec().write_recording();
    EXPECT_FALSE(rec().is_recording());
    EXPECT_EQ(kt::read_file(dir / "numbers.ixn"), header + expected_line + ")\n");

    testing::internal::CaptureStdout();
    rec().read_recording("numbers.ixn");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Read in 1 interactions\n");
    ASSERT_EQ(rec().m_records.size(), 1u);
    const interaction_record& back = rec().m_records[0];
    EXPECT_EQ(back.source, 5);
    EXPECT_EQ(back.type, 2);
    ASSERT_EQ(back.params.size(), std::size(rows));
    // Each value is compared with its float rounding widened back to double, for example
    // float(0.1) rather than 0.1.
    for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(back.params[i], double(rows[i].read)) << rows[i].written;
}

TEST_F(InteractionRecorder, ReadsWhatTheFormatAllows) {
    struct row {
        const char* name;
        std::string text;
        std::vector<std::string> records;  // "source frame kind: params"
    };
    // Renders each record as "source frame type:" followed by its parameters. std::to_string
    // prints doubles with six decimals.
    auto describe = [] {
        std::vector<std::string> out;
        for (const interaction_record& r : rec().m_records) {
            std::string s = std::to_string(r.source) + " " + std::to_string(r.frame) + " " + std::to_string(r.type) + ":";
            for (double p : r.params) s += " " + std::to_string(p);
            out.push_back(s);
        }
        return out;
    };
    const row rows[] = {
        {"comments anywhere, indented, and an A header",
         "A\n1 Version\n  # note\n3 4 0 3 (10 20 1 )\n\t# another\n3 5 1 3 (10 20 1 )\n",
         {"3 4 0: 10.000000 20.000000 1.000000", "3 5 1: 10.000000 20.000000 1.000000"}},
        {"text before the parenthesis and after the numbers is ignored",
         "I\n1 Version\n3 1 4 2 junk (65 13 ) trailing words\n",
         {"3 1 4: 65.000000 13.000000"}},
        {"a count larger than the line holds reads to the line's end",
         "I\n1 Version\n3 1 2 4000000 (1 2\n3 2 2 1 (7 )\n", {"3 1 2: 1.000000 2.000000", "3 2 2: 7.000000"}},
        {"no parameters", "I\n1 Version\n5 0 4 0 ()\n", {"5 0 4:"}},
        {"CRLF line ends", "I\r\n1 Version\r\n3 0 2 2 (1 2 )\r\n", {"3 0 2: 1.000000 2.000000"}},
    };
    for (const row& r : rows) {
        kt::write_file(dir / "in.ixn", r.text);
        testing::internal::CaptureStdout();
        rec().read_recording("in.ixn");
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "Read in " + std::to_string(r.records.size()) + " interactions\n") << r.name;
        EXPECT_EQ(describe(), r.records) << r.name;
        // Every successful read sets the playback countdown to 150 frames, whatever the file held.
        EXPECT_EQ(rec().m_playback_countdown, 150) << r.name;
        // Resets between rows, so each file is read into an idle recorder with no records.
        reset();
    }
}

// Every failure prints the same open error: a missing file, a wrong version or kind letter, or a
// file with only an empty line. The records already held, the idle playback and the -1 fixed rate
// all stay unchanged.
TEST_F(InteractionRecorder, AFileThatCannotBeOpenedLeavesThePlaybackAsItWas) {
    struct row {
        const char* path;
        std::string contents;  // written to the path when not empty
        const char* resolved;
    };
    // The bare name nothere.ixn is reported under Output/interactions/. Output/elsewhere.ixn,
    // myOutputs.ixn and files that exist keep their names as given.
    const row rows[] = {
        {"nothere.ixn", "", "Output/interactions/nothere.ixn"},
        {"Output/elsewhere.ixn", "", "Output/elsewhere.ixn"},
        {"myOutputs.ixn", "", "myOutputs.ixn"},
        {"wrong_version.ixn", "I\n2 Version\n3 0 2 2 (1 2 )\n", "wrong_version.ixn"},
        {"wrong_kind.ixn", "X\n1 Version\n3 0 2 2 (1 2 )\n", "wrong_kind.ixn"},
        {"empty.ixn", "\n", "empty.ixn"},
    };
    probe_source source(5);
    for (const row& r : rows) {
        if (!r.contents.empty()) kt::write_file(dir / r.path, r.contents);
        // One record is put in place beforehand to show that a failed read does not clear or queue
        // it.
        rec().m_records = {interaction_record{7, 2, {1, 2}, 5}};
        testing::internal::CaptureStdout();
        rec().read_recording(r.path);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("\n\nERROR: Failed to open file ") + r.path + "\n");
        EXPECT_EQ(rec().get_recording_name(), r.resolved);
        EXPECT_EQ(rec().m_records.size(), 1u) << r.path;
        EXPECT_FALSE(rec().is_playback_pending()) << r.path;
        EXPECT_EQ(rec().get_fixed_frame_rate(), -1.0f);
    }
}

TEST_F(InteractionRecorder, AReadFileFindsItsWayFromTheInteractionsFolder) {
    // The file exists only in the interactions folder. It is still found by its bare name, and the
    // folder is added to the reported name.
    kt::write_file(dir / "Output/interactions/saved.ixn", "I\n1 Version\n5 0 2 2 (1 2 )\n");
    testing::internal::CaptureStdout();
    rec().read_recording("saved.ixn");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Read in 1 interactions\n");
    EXPECT_EQ(rec().get_recording_name(), "Output/interactions/saved.ixn");
}

// After the countdown, records are handed out grouped by source: 2 to source 3 and 3 to source 5.
// Source 9 has no receiver, so its record is dropped. Playback ends once no source has anything
// pending after the highest frame.
TEST_F(InteractionRecorder, PlaybackBeginsAfterItsCountdownHandsOutBySourceAndEndsAfterTheLastFrame) {
    // Source 3 is the main window's (no window here: it takes its records and plays nothing).
    probe_source five(5);
    kt::write_file(dir / "two.ixn", header +
                                        "5 2 1 0 ()\n"
                                        "3 0 2 2 (1 2 )\n"
                                        "9 8 2 2 (1 2 )\n"
                                        "5 0 0 0 ()\n"
                                        "3 1 2 2 (3 4 )\n"
                                        "5 2 5 0 ()\n");
    testing::internal::CaptureStdout();
    rec().read_recording("two.ixn");
    run_countdown();
    EXPECT_TRUE(five.log.empty());
    EXPECT_TRUE(rec().is_playback_pending());
    // The 150th step both hands the records out and plays frame 0 in the same frame.
    rec().advance_frame();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Read in 6 interactions\n"
              "Sending 2 interactions to subsystem 3\n"
              "Sending 3 interactions to subsystem 5\n");
    // Frame 0 plays in the frame playback begins; records of one frame keep their order.
    EXPECT_TRUE(rec().is_playing_back());
    EXPECT_EQ(five.log, std::vector<std::string>{"0:0"});
    EXPECT_TRUE(rec().m_records.empty());
    EXPECT_EQ(rec().m_highest_frame, 2);  // frame 8 of source 9 is not counted: nobody plays it
    rec().advance_frame();
    rec().advance_frame();
    EXPECT_EQ(five.log, (std::vector<std::string>{"0:0", "2:1"}));
    EXPECT_TRUE(rec().is_playing_back()) << "the last record of frame 2 is still queued";
    // Frame 3 plays the last queued record. Nothing is then pending past the highest frame, so
    // playback ends in this very step.
    rec().advance_frame();
    EXPECT_EQ(five.log, (std::vector<std::string>{"0:0", "2:1", "3:5"}));
    EXPECT_FALSE(rec().is_playing_back());
    EXPECT_FALSE(rec().is_playback_pending());
    EXPECT_EQ(rec().get_fixed_frame_rate(), -1.0f);
}

// While playback is pending, each frame adds exactly 1/30 s to the running time. During playback
// the time is the frame number divided by 30, so frame 2 reads 2/30.
TEST_F(InteractionRecorder, TheFrameClockStepsAThirtiethWhilePendingAndReadsTheFrameInPlayback) {
    probe_source five(5);
    kt::write_file(dir / "clock.ixn", header + "5 0 2 0 ()\n5 3 2 0 ()\n");
    testing::internal::CaptureStdout();
    rec().read_recording("clock.ixn");
    ktim().update();
    double previous = ktim().running_time.load();
    for (int i = 0; i < 149; ++i) {
        rec().advance_frame();
        ktim().update();
        const double now = ktim().running_time.load();
        ASSERT_NEAR(now - previous, 1.0 / 30, 1e-12) << "frame " << i;
        previous = now;
    }
    std::vector<std::pair<int, double>> seen;
    while (rec().is_playback_pending()) {
        rec().advance_frame();
        ktim().update();
        // Only frames in which playback is actually running are recorded. The size check guards
        // against a playback that never ends.
        if (rec().is_playing_back()) seen.emplace_back(rec().m_frame, ktim().running_time.load());
        ASSERT_LT(seen.size(), 10u);
    }
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(seen.size(), 3u);  // frames 0..2; the frame that plays frame 3 ends the playback
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].first, int(i));
        EXPECT_NEAR(seen[i].second, i / 30.0, 1e-12);
    }
    EXPECT_EQ(five.log, (std::vector<std::string>{"0:2", "3:2"}));
}

TEST_F(InteractionRecorder, ARecordingStartsAfterItsCountdownAndKeepsOnlyItsOwnFrames) {
    probe_source five(5);
    // A countdown of 3 starts recording on the third advance_frame. The fixed 30 fps rate already
    // applies while it is only scheduled.
    rec().schedule_recording("rec.ixn", 3);
    EXPECT_EQ(rec().get_fixed_frame_rate(), 30.0f);
    for (int i = 0; i < 2; ++i) {
        record_interaction(&five, 4, {1, 2, 3});  // not recording yet: ignored
        rec().advance_frame();
    }
    EXPECT_FALSE(rec().is_recording());
    rec().advance_frame();
    ASSERT_TRUE(rec().is_recording());
    EXPECT_EQ(rec().m_frame, 0);
    // While recording, the double-click interval is fixed at 0.5.
    EXPECT_EQ(rec().double_click_interval(), 0.5f);
    record_interaction(&five, 4, {65, 13, 8});
    rec().advance_frame();
    rec().advance_frame();
    record_interaction(&five, 5, {65, 13, 16});
    EXPECT_EQ(five.log, std::vector<std::string>{"started@0"});
    // Three recording frames: the one that started recording plus the two advances after it. The
    // interactions were recorded at frames 0 and 2.
    EXPECT_EQ(five.recording_frames, 3);
    // Reading a recording while recording writes the recording first.
    testing::internal::CaptureStdout();
    rec().read_recording("rec.ixn");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Writing recording to rec.ixn\nRead in 2 interactions\n");
    EXPECT_EQ(kt::read_file(dir / "rec.ixn"), header + "5 0 4 3 (65 13 8 )\n5 2 5 3 (65 13 16 )\n");
    EXPECT_FALSE(rec().is_recording());
}

// The modal flag hides playback and stops the frame counter, while playback stays pending and the
// rate stays at 30. The double-click interval falls back to -1, and clearing the flag resumes at
// frame 1.
TEST_F(InteractionRecorder, AModalFramePausesPlaybackButKeepsTheFixedRate) {
    probe_source five(5);
    kt::write_file(dir / "modal.ixn", header + "5 0 2 0 ()\n5 1 2 0 ()\n");
    testing::internal::CaptureStdout();
    rec().read_recording("modal.ixn");
    run_countdown();
    rec().advance_frame();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(rec().is_playing_back());
    MACIBM_set_modal_frame_flag(true);
    EXPECT_FALSE(rec().is_playing_back());
    EXPECT_TRUE(rec().is_playback_pending());
    EXPECT_EQ(rec().get_fixed_frame_rate(), 30.0f);
    EXPECT_EQ(rec().double_click_interval(), -1.0f);
    rec().advance_frame();
    EXPECT_EQ(rec().m_frame, 0);
    MACIBM_set_modal_frame_flag(false);
    rec().advance_frame();
    EXPECT_EQ(five.log, (std::vector<std::string>{"0:2", "1:2"}));
    EXPECT_FALSE(rec().is_playback_pending());
}

// The replay command finishes in its first step when the file cannot be read, which counts as one
// failed check. It is refused without reading when the path leaves the working folder or is
// absolute. Otherwise it finishes when playback ends.
TEST_F(InteractionRecorder, ReplayCompletesAtOnceWithoutAFileOrASafeNameAndAfterThePlaybackOtherwise) {
    probe_source five(5);
    kt::write_file(dir / "short.ixn", header + "5 1 2 0 ()\n");
    struct row {
        const char* path;
        std::string stdout_text;
        std::string pipe_text;
        bool done_at_once;
    };
    const row rows[] = {
        // A recording that cannot be read fails the line's check.
        {"absent.ixn", "\n\nERROR: Failed to open file absent.ixn\n",
         "replay absent.ixn\nTest failed: expected recording \"absent.ixn\" played, but found No such file or "
         "directory\n",
         true},
        {"../short.ixn", "", "Replay refused: '../short.ixn' is not a relative path inside the working folder.\n",
         true},
        {"/tmp/short.ixn", "", "Replay refused: '/tmp/short.ixn' is not a relative path inside the working folder.\n",
         true},
        {"short.ixn", "Read in 1 interactions\n", "", false},
    };
    for (const row& r : rows) {
        harnesstest::recording_pipe pipe;
        cli_replay_interactions replay(&pipe, {"replay", r.path});
        // Zeroed after construction and before the first step, so only that step's failures are
        // counted.
        CLI_failed_check_count() = 0;
        testing::internal::CaptureStdout();
        replay.step();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), r.stdout_text) << r.path;
        EXPECT_EQ(pipe.take(), r.pipe_text) << r.path;
        EXPECT_EQ(CLI_failed_check_count(), r.pipe_text.find("Test failed") != std::string::npos ? 1 : 0) << r.path;
        CLI_failed_check_count() = 0;
        EXPECT_EQ(replay.is_done(), r.done_at_once) << r.path;
        if (r.done_at_once) continue;
        int frames = 0;
        testing::internal::CaptureStdout();
        while (!replay.is_done() && frames < 1000) {
            rec().advance_frame();
            replay.step();
            ++frames;
        }
        testing::internal::GetCapturedStdout();
        // That is 150 countdown frames, and then frame 1, the highest, both plays and ends the
        // playback in step 151.
        EXPECT_EQ(frames, 151);  // 150 to begin, then frame 1 is the last
        EXPECT_EQ(five.log, (std::vector<std::string>{"1:2"}));
    }
}

}  // namespace
