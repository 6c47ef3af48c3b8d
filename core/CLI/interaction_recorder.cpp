/*
 * Records the input that registered sources receive and replays it through one process-wide
 * recorder. Each source adds itself to the recorder's list when constructed, and
 * record_interaction stamps its records with the current frame while recording; write_recording
 * saves them as text lines after the start state. read_recording parses such a file and arms a
 * countdown. When the countdown ends, advance_frame hands each source its own records sorted by
 * frame, then plays one frame per call until every source is drained. The host reaches the
 * recorder only through the hooks installed here, and advance_frame must run once per frame for
 * countdowns and playback to move.
 */
#include "core/CLI/interaction_recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ostream>

#include "core/CLI/CLI_commands.h"
#include "core/files/FILE_utils.h"
#include "core/files/FILE_bounds.h"
#include "core/files/xmap.h"
#include "core/files/FILE_path_parts.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/cmnd.h"
#include "core/ui/ktim.h"
#include "core/ui/qtim.h"
#include "core/ui/window_mgr.h"
#include "core/utils/alert.h"
#include "core/utils/log.h"
#include "core/utils/printf_string.h"
#include "core/utils/product_identity.h"

namespace {

// The header versions data_file::open accepts for a recording.
const int accepted_versions[] = {1, 0};

bool is_blank_char(char c) { return c == ' ' || c == '\t'; }

// Single precision as recordings hold it; a value beyond a float's range becomes an
// infinity instead of an undefined conversion.
double narrowed(double v) {
    if (v > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    // For example, 0.1 becomes 0.100000001490116, so a value that was read back and one that was
    // recorded are held to the same precision.
    return static_cast<double>(static_cast<float>(v));
}
// A NUL byte counts as a line end, so the parser stops the line there.
bool is_line_end_char(char c) { return c == '\n' || c == '\r' || c == '\0'; }

// The main window forwards to its routing, which plays records through the same
// handlers as live input.
class main_window_source : public interaction_recording_source {
public:
    // Id 3 is the first field of each record line this source owns; the base constructor adds it
    // to the recorder's source list.
    main_window_source() : interaction_recording_source(3) {}
    // Each override checks for the main window first: with none, calls do nothing and
    // has_pending_playback reports false.
    void recording_started() override {
        if (kestrion_window* w = WMG_main_window_object()) window_routing::record_pointer_position(w);
    }
    void queue_playback(const std::vector<interaction_record>& records) override {
        if (kestrion_window* w = WMG_main_window_object()) window_routing::queue_playback(w, records);
    }
    void clear_playback() override {
        if (kestrion_window* w = WMG_main_window_object()) window_routing::clear_playback(w);
    }
    void play_frame(int frame) override {
        if (kestrion_window* w = WMG_main_window_object()) window_routing::play_interactions(w, frame);
    }
    bool has_pending_playback() const override {
        kestrion_window* w = WMG_main_window_object();
        return w && window_routing::playback_pending(w) > 0;
    }
};

}  // namespace

// --- The recorder ----------------------------------------------------------------------

interaction_recorder& get_interaction_recorder() {
    // Never deleted, so a source destructor that runs late in process exit still finds the
    // recorder and its list.
    static interaction_recorder* recorder = new interaction_recorder_nonsim;  // never destroyed
    return *recorder;
}

bool interaction_recorder::is_allowed() { return CLI_allowed(); }

bool interaction_recorder::is_playing_back() const {
    // A modal frame pauses playback: advance_frame skips its frame step too, so the replay resumes
    // at the same frame afterwards.
    return m_mode == mode_playback && !MACIBM_modal_frame_flag();
}

float interaction_recorder::get_fixed_frame_rate() {
    // The countdowns count too, so the frames waited before a recording or playback starts already
    // run at recording_frame_rate (30 for the nonsim recorder); -1 otherwise.
    if (m_mode == mode_recording || m_mode == mode_playback || m_recording_countdown > 0 || m_playback_countdown > 0)
        return recording_frame_rate();
    return -1.0f;
}

float interaction_recorder::double_click_interval() const {
    // The same conditions as recording or is_playing_back; -1 otherwise.
    if (m_mode == mode_recording || (m_mode == mode_playback && !MACIBM_modal_frame_flag())) return 0.5f;
    return -1.0f;
}

void interaction_recorder::schedule_recording(const std::string& name, int frames) {
    // A count of 0 or less never starts the recording, since advance_frame only counts down
    // positive values.
    m_recording_name = name;
    m_recording_countdown = frames;
}

void interaction_recorder::advance_frame() {
    // The playback countdown has priority: a recording countdown waits while it runs.
    if (m_playback_countdown > 0) {
        if (--m_playback_countdown == 0) begin_scheduled_playback(*this);
    } else if (m_recording_countdown > 0) {
        if (--m_recording_countdown == 0) {
            // m_frame is set to -1 so the increment below makes this same call frame 0. For
            // example, a countdown of 2 starts recording on the second call, which runs
            // recording_started and recording_frame at once.
            ktim().reset();
            m_frame = -1;
            m_mode = mode_recording;
            on_begin();
        }
    }
    if (m_mode == mode_playback && !MACIBM_modal_frame_flag()) {
        // After begin_scheduled_playback, this also plays frame 0 in the same call.
        ++m_frame;
        for (size_t i = 0; i < m_sources.size(); ++i) m_sources[i]->play_frame(m_frame);
        // Once the last recorded frame has played and nothing waits, the replay is over.
        if (m_frame >= m_highest_frame &&
            std::none_of(m_sources.begin(), m_sources.end(),
                         [](const interaction_recording_source* s) { return s->has_pending_playback(); })) {
            m_mode = mode_idle;
            m_frame = -1;
        }
    } else if (m_mode == mode_recording) {
        ++m_frame;
        // Sources take their starting state (the main window records the pointer position) before
        // their first recording_frame.
        if (m_frame == 0)
            for (size_t i = 0; i < m_sources.size(); ++i) m_sources[i]->recording_started();
        for (size_t i = 0; i < m_sources.size(); ++i) m_sources[i]->recording_frame();
    }
}

void begin_scheduled_playback(interaction_recorder& r) {
    // The records end up only in the sources' queues: they are cleared here once handed out.
    // Records whose id matches no source are dropped, and two sources with one id each get the
    // same records.
    KSTR_ASSERT(interaction_recorder::is_allowed());
    ktim().reset();
    r.m_frame = -1;
    r.m_mode = interaction_recorder::mode_playback;
    // With no records at all, m_highest_frame stays 0 and playback ends after frame 0 once no
    // source is pending.
    r.m_highest_frame = 0;
    r.on_begin();
    r.on_begin_playback();
    // A copy: a source may leave the list while it takes its records.
    const std::vector<interaction_recording_source*> sources = r.m_sources;
    for (interaction_recording_source* s : sources) {
        std::vector<interaction_record> mine;
        for (const interaction_record& rec : r.m_records)
            if (rec.source == s->m_source_id) mine.push_back(rec);
        if (mine.empty()) continue;
        // Stable: records of one frame keep their recorded order (a press before its release).
        std::stable_sort(mine.begin(), mine.end(),
                         [](const interaction_record& a, const interaction_record& b) { return a.frame < b.frame; });
        // After the sort, back() holds this source's latest frame.
        r.m_highest_frame = std::max(r.m_highest_frame, mine.back().frame);
        std::printf("Sending %lu interactions to subsystem %d\n", static_cast<unsigned long>(mine.size()),
                    s->m_source_id);
        std::fflush(stdout);
        s->queue_playback(mine);
    }
    r.m_records.clear();
}

std::string interaction_param_text(double value) {
    // The float-rounded value is compared with the original: 2.0 gives "2 ", but 0.5 rounds to 1,
    // misses by 0.5, and gives "0.500000000000000 ".
    const double rounded = std::round(narrowed(value));
    if (std::fabs(value - rounded) <= 1e-11) return printf_string("%0.0f ", value);
    return printf_string("%0.15f ", value);
}

bool interaction_recorder::read_recording(const std::string& path, std::string* why_not) {
    // A running recording is written and ended first, since m_recording_name is overwritten next.
    if (m_mode == mode_recording) write_recording();
    m_recording_name = path;
    // A name that does not exist as given and contains no "Output" is looked up in the
    // interactions folder instead.
    if (!FILE_exists(path) && path.find("Output") == std::string::npos)
        m_recording_name = get_product_identity().interactions_folder + path;
    // A relative name stays inside the working folder: no link on the way is followed.
    // A pipe or a device is opened without waiting, and then refused.
    const int fd = FILE_is_absolute(m_recording_name)
                       ? ::open(m_recording_name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)
                       : FILE_open_beneath(m_recording_name, O_RDONLY | O_NONBLOCK, 0, false);
    // Saved at once: the calls below may change errno.
    const int open_error = errno;
    std::string why;
    struct stat st {};
    data_file file;
    // The checks run in order: the open, then the file type, then the header. The first failure
    // decides the reason.
    if (fd < 0)
        why = open_error == ELOOP || open_error == ENOTDIR ? "it leads through a symbolic link"
                                                           : std::strerror(open_error);
    else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        why = "it is not a regular file";
    else if (!file.open(0, FILE_descriptor_path(fd), header_text, accepted_versions, &FILE_bound_replay,
                        m_recording_name))
        why = file.map.over_bound ? "it " + FILE_bound_excess(static_cast<uint64_t>(st.st_size), FILE_bound_replay)
                                  : "it has no recording's header";
    // Closed on each path once the checks have run.
    if (fd >= 0) ::close(fd);
    if (!why.empty()) {
        std::printf("\n\nERROR: Failed to open file %s\n", path.c_str());
        std::fflush(stdout);
        // A file over its bound has had its line already.
        if (!file.map.over_bound)
            log_printf(log_error, "CLI", "The recording %s cannot be played: %s.",
                       log_escaped(m_recording_name).c_str(), why.c_str());
        if (why_not) *why_not = why;
        // This cancels any playback countdown left from an earlier successful read.
        m_playback_countdown = 0;
        return false;
    }
    m_records.clear();
    // The start state comes only from this file's lines.
    clear_start_state();
    xmap& in = file.map;
    // Blank and '#' lines are skipped. Each other line is first offered whole to
    // read_start_state_line; otherwise it is read as a record, e.g. "3 12 4 2 (100 200 )" gives
    // source 3, frame 12, type 4 and params 100 and 200.
    while (in.cursor < in.end) {
        const char* line_start = in.cursor;
        while (in.cursor < in.end && is_blank_char(*in.cursor)) ++in.cursor;
        if (in.cursor >= in.end) break;
        if (*in.cursor == '#' || is_line_end_char(*in.cursor)) {
            in.read_line_rest(nullptr);
            continue;
        }
        const char* line_end = in.cursor;
        while (line_end < in.end && !is_line_end_char(*line_end)) ++line_end;
        // line_start still includes the leading blanks.
        if (read_start_state_line(std::string(line_start, line_end))) {
            in.cursor = line_end;
            in.read_line_rest(nullptr);
            continue;
        }
        interaction_record rec;
        rec.source = in.scan_int();
        rec.frame = in.scan_int();
        rec.type = in.scan_int();
        // A zero or negative count reads no parameters.
        const long count = in.scan_int();
        in.read_up_to('(', nullptr);
        // A count larger than the line holds reads no further than the line's end.
        for (long k = 0; k < count && in.cursor < in.end && !is_line_end_char(*in.cursor); ++k)
            rec.params.push_back(narrowed(in.scan_double()));
        in.read_line_rest(nullptr);
        m_records.push_back(std::move(rec));
    }
    std::printf("Read in %lu interactions\n", static_cast<unsigned long>(m_records.size()));
    std::fflush(stdout);
    file.close();
    // Playback starts five seconds of frames later: 30 × 5 = 150 calls of advance_frame for the
    // nonsim recorder. Until then, is_playback_pending is true.
    m_playback_countdown = static_cast<int>(recording_frame_rate() * 5);
    return true;
}

void interaction_recorder::write_recording() {
    // Only a running recording is written, but each call ends in idle and cancels a scheduled
    // recording. When the file cannot be opened, the records stay in m_records.
    if (m_mode == mode_recording) {
        std::printf("Writing recording to %s\n", m_recording_name.c_str());
        std::fflush(stdout);
        windows_ofstream out;
        if (ouf_open(out, m_recording_name, header_text, 1, "no-copyright-string")) {
            out << "########### SET START STATE ###########\n";
            write_start_state(out);
            out << "########### LIST INTERACTIONS ###########\n";
            out << "# FORMAT:\n";
            out << "# <interaction source> <frames since recording start> <interaction enum value> <number of params "
                   "to follow> (<optional: param 1> <optional: param 2> ...)\n";
            for (const interaction_record& r : m_records) {
                // Example line: "3 12 4 2 (100 200 )". Each parameter carries its own trailing
                // blank.
                std::string line = printf_string("%d %d %d %ld", r.source, r.frame, r.type,
                                                 static_cast<long>(r.params.size()));
                line += " (";
                for (double p : r.params) line += interaction_param_text(p);
                line += ")\n";
                out << line;
            }
            out.close();
            m_records.clear();
        }
    }
    m_recording_countdown = 0;
    m_frame = -1;
    m_mode = mode_idle;
}

// --- Sources ----------------------------------------------------------------------------

interaction_recording_source::interaction_recording_source(int id) : m_source_id(id) {
    // The recorder does not own its sources; the destructor below takes this one off the list.
    get_interaction_recorder().m_sources.push_back(this);
}

interaction_recording_source::~interaction_recording_source() {
    auto& s = get_interaction_recorder().m_sources;
    // Removes every entry for this source.
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
}

void record_interaction(interaction_recording_source* source, int kind, const std::vector<double>& params) {
    interaction_recorder& r = get_interaction_recorder();
    // Records are dropped for a null source, outside recording, and while m_frame is still -1 (as
    // during on_begin).
    if (!source || r.m_mode != interaction_recorder::mode_recording || r.m_frame < 0) return;
    interaction_record rec;
    rec.frame = r.m_frame;
    rec.type = kind;
    rec.params = params;
    rec.source = source->m_source_id;
    r.m_records.push_back(std::move(rec));
}

interaction_recording_source& main_window_recording_source() {
    // Never deleted, like the recorder itself.
    static main_window_source* source = new main_window_source;  // kept for the process
    return *source;
}

// --- Host hooks ---------------------------------------------------------------------------

void interaction_recorder_install_host_hooks() {
    // Made now, so source 3 is on the list before any recording or playback begins.
    main_window_recording_source();
    MACIBM_hooks().recorder_advance_frame = [] { get_interaction_recorder().advance_frame(); };
    ktim_hooks& k = ktim_get_hooks();
    k.fixed_frame_rate = [] { return get_interaction_recorder().get_fixed_frame_rate(); };
    k.recorder_active = [] {
        const interaction_recorder& r = get_interaction_recorder();
        return r.is_recording() || r.is_playing_back();
    };
    k.recorder_frame = [] { return get_interaction_recorder().m_frame; };
    get_cmnd_hooks().recorder_playing_back = [] { return get_interaction_recorder().is_playing_back(); };
    qtim_get_hooks().recording_name = [](std::string& name) {
        const interaction_recorder& r = get_interaction_recorder();
        // When the recorder is idle, `name` is left untouched.
        if (!r.is_recording() && !r.is_playing_back()) return false;
        name = r.get_recording_name();
        return true;
    };
    host_gui_recorder_hooks& h = host_gui_get_recorder_hooks();
    h.recording = [] { return get_interaction_recorder().is_recording(); };
    h.playing_back = [] { return get_interaction_recorder().is_playing_back(); };
    h.record = [](int type, const std::vector<double>& params) {
        record_interaction(&main_window_recording_source(), type, params);
    };
}

// --- The replay command ----------------------------------------------------------------------

cli_replay_interactions::cli_replay_interactions(CLI_output_pipe* pipe, const CLI_words& words)
    : CLI_command(pipe, words), m_path(words.size() > 1 ? words[1] : std::string()) {}

void cli_replay_interactions::step() {
    // The work happens only on the first call. Later calls return, and is_done watches the
    // playback.
    if (m_steps++ != 0) return;
    if (!UTL_is_safe_relative_path(m_path, false)) {
        m_refused = true;
        m_pipe->printf("Replay refused: '%s' is not a relative path inside the working folder.\n", m_path.c_str());
        return;
    }
    // A recording that cannot be played fails the run, as a script that cannot be loaded does.
    std::string why;
    // read_recording gets the relative path as typed and may look it up in the interactions
    // folder.
    if (get_interaction_recorder().read_recording(m_path, &why)) return;
    m_refused = true;
    m_pipe->printf("%s\n", m_name.c_str());
    CLI_report_expectation(m_pipe, "recording \"" + m_path + "\" played", why, false, 0);
}

bool cli_replay_interactions::is_done() {
    // A playback paused by a modal frame is still pending, so the command keeps waiting through
    // it.
    if (m_refused) return true;
    const interaction_recorder& r = get_interaction_recorder();
    return !r.is_playing_back() && !r.is_playback_pending();
}
