#pragma once
// Records the input that registered sources receive, frame by frame, into a text
// file and plays such a file back at a fixed frame rate. Main thread only.
#include <string>
#include <vector>

#include "core/CLI/CLI_registry.h"
#include "core/ui_modal/key_routing.h"  // interaction_record

class interaction_recording_source;

class interaction_recorder {
public:
    enum : int { mode_recording = 0, mode_playback = 1, mode_idle = 2 };

    virtual ~interaction_recorder() = default;
    virtual void write_start_state(std::ostream& out) = 0;
    virtual bool read_start_state_line(const std::string& line) = 0;
    virtual void clear_start_state() = 0;
    virtual void on_begin() = 0;
    virtual float recording_frame_rate() = 0;
    virtual void on_begin_playback() = 0;

    void advance_frame();
    // Reads a recording for playback; false when it cannot be read, with the reason
    // (logged, and in why_not when given) and the standard-output error line.
    bool read_recording(const std::string& path, std::string* why_not = nullptr);
    void write_recording();
    bool is_recording() const { return m_mode == mode_recording; }
    bool is_playing_back() const;
    bool is_playback_pending() const { return m_playback_countdown > 0 || m_mode == mode_playback; }
    float get_fixed_frame_rate();
    float double_click_interval() const;
    std::string get_recording_name() const { return m_recording_name; }
    static bool is_allowed();
    const int* frame_counter() const { return &m_frame; }

    // Arms a recording into `name` that starts after `frames` frames; the seam tests
    // use, since nothing in the program starts a recording.
    void schedule_recording(const std::string& name, int frames);

    std::vector<interaction_recording_source*> m_sources;  // not owned
    int m_mode = mode_idle;
    int m_frame = -1;
    int m_highest_frame = 0;
    std::string m_recording_name;
    std::vector<interaction_record> m_records;
    int m_recording_countdown = 0;
    int m_playback_countdown = 0;
};

class interaction_recorder_nonsim : public interaction_recorder {
public:
    void write_start_state(std::ostream&) override {}
    bool read_start_state_line(const std::string&) override { return false; }
    void clear_start_state() override {}
    void on_begin() override {}
    float recording_frame_rate() override { return 30.0f; }
    void on_begin_playback() override {}
};

interaction_recorder& get_interaction_recorder();
void begin_scheduled_playback(interaction_recorder& recorder);

class interaction_recording_source {
public:
    explicit interaction_recording_source(int id);
    virtual ~interaction_recording_source();
    interaction_recording_source(const interaction_recording_source&) = delete;
    interaction_recording_source& operator=(const interaction_recording_source&) = delete;

    virtual void recording_started() {}
    virtual void recording_frame() {}
    virtual void queue_playback(const std::vector<interaction_record>& records) = 0;
    virtual void clear_playback() = 0;
    virtual void play_frame(int) {}
    // True while queued records wait to be played; a playback ends only once every
    // source has played what it was given.
    virtual bool has_pending_playback() const { return false; }

    int m_source_id;
};

void record_interaction(interaction_recording_source* source, int kind, const std::vector<double>& params);

// One parameter as a record line writes it, with its trailing blank.
std::string interaction_param_text(double value);

// The main window as source 3; made on first use and kept for the process.
interaction_recording_source& main_window_recording_source();

// Puts the recorder into the host's frame, clock, command, screenshot and window hooks.
void interaction_recorder_install_host_hooks();

// "replay <string>": reads the recording and is done once its playback has ended.
class cli_replay_interactions : public CLI_command {
public:
    cli_replay_interactions(CLI_output_pipe* pipe, const CLI_words& words);
    void step() override;
    bool is_done() override;
    std::string m_path;
    int m_steps = 0;
    bool m_refused = false;
};
