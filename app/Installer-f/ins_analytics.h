#pragma once
// Usage analytics: a client that turns usage events into Measurement Protocol
// hits and posts them one at a time, and the installer's recorder on top of it
// (its dimension table, the usage-data gate and its two reports).
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include <llvm/ADT/DenseMap.h>

#include "core/sockets/UTL_http.h"
#include "core/thread/UTL_thread_pool.h"
#include "core/utils/sim_prefs.h"

struct ins_progress;
struct ins_directory;

// Dimension name to value; an absent name and an empty value mean the same.
using string_map = llvm::DenseMap<std::string, std::string, string_map_info>;

// The property the hits are filed under.
inline constexpr const char* ins_analytics_property_id = "KS-41300001-01";

// The "--analytics_host" option (host with optional ":port"), default
// "analytics.kestrion.invalid"; the hits go to "http://" + it + "/collect".
std::string ins_analytics_host();
std::string ins_analytics_collect_url();
// True for a host name in the reserved "invalid" domain, which never resolves.
bool ins_host_is_reserved_invalid(const std::string& host_and_port);

// A text that stays the same on one machine across runs: /etc/machine-id, else
// /var/lib/dbus/machine-id, else the host name.
std::string ins_machine_identifier();

class google_analytics_desktop : public UTL_runloop_task, public UTL_http_subscriber {
public:
    google_analytics_desktop(const std::string& property_id, bool verbose);
    // Cancels and joins the transfer in flight; queued hits are dropped unsent.
    ~google_analytics_desktop() override;
    google_analytics_desktop(const google_analytics_desktop&) = delete;
    google_analytics_desktop& operator=(const google_analytics_desktop&) = delete;

    // The completion of the transfer in flight, on the main thread.
    void run() override;
    const char* name() override { return "google_analytics_desktop"; }
    virtual void start_session(const std::string& app_name, const std::string& app_version, const string_map& dims);
    virtual void add_custom_dimensions(const string_map& dims, std::string& payload) = 0;

    void send_screen_or_event(const std::string& category, const string_map& dims);
    void send_exception(const std::string& name, const std::string& detail, const std::string& message,
                        const std::string& file, int line, bool fatal);
    void send_hit(const std::string& type, const std::string& category, const string_map& dims,
                  const std::string& label, const std::string& action, int timing);
    std::string common_fields() const;
    std::string client_id();
    void send_next();
    // On the transfer's thread.
    void on_request_done() override;

    const std::string& get_client_id() const { return m_client_id; }
    // The hits not yet completed, oldest (the one in flight) first.
    const std::deque<std::string>& queued() const { return m_payloads; }
    bool sending() const { return m_request != nullptr; }
    // True from the transfer's end until its completion has run on the main thread.
    bool completion_posted() const { return m_posted.load() != 0; }

    // The store the client id is read from and written to (the simulator's main
    // preference file unless a test gives another; nullptr restores it).
    static void set_prefs_store_for_tests(sim_prefs_file* store);

protected:
    std::string m_property_id;
    std::string m_app_name;
    std::string m_app_version;
    std::string m_client_id;
    std::atomic<int32_t> m_posted{0};
    std::deque<std::string> m_payloads;

private:
    // What the transfer's thread calls: it reaches on_request_done without a virtual
    // call on the client, whose derived parts may already be gone while the
    // destructor waits for that thread.
    struct transfer_watch final : UTL_http_subscriber {
        explicit transfer_watch(google_analytics_desktop* c) : client(c) {}
        void on_request_done() override { client->google_analytics_desktop::on_request_done(); }
        google_analytics_desktop* client;
    };
    transfer_watch m_watch{this};

protected:
    std::unique_ptr<UTL_http_request> m_request;

private:
    // What a completion queued in the run loop reaches its client through: cleared
    // when the client goes, so that deleting it never leaves a dangling task there.
    std::shared_ptr<google_analytics_desktop*> m_relay;
};

// The process-wide verbose switch (set by the constructor).
bool& google_analytics_verbose();

class google_analytics_desktop_ins : public google_analytics_desktop {
public:
    using google_analytics_desktop::google_analytics_desktop;
    // Appends "&cd<index>=<value>" for every dimension of the installer's table that has a value.
    void add_custom_dimensions(const string_map& dims, std::string& payload) override;
};

template <class client>
class analytics_recorder : public client {
public:
    using client::client;
};

class desktop_analytics_recorder : public analytics_recorder<google_analytics_desktop_ins> {
public:
    using analytics_recorder<google_analytics_desktop_ins>::analytics_recorder;
    // Gated by is_enabled; the hit carries the standard dimensions, never dims.
    void start_session(const std::string& app_name, const std::string& app_version, const string_map& dims) override;
    virtual bool is_enabled() = 0;
    static void add_standard_dimensions(string_map& dims);
};

class ins_analytics_recorder : public desktop_analytics_recorder {
public:
    ins_analytics_recorder();
    // True while installer_state::send_analytics is nonzero.
    bool is_enabled() override;
    // The "Ended Download" report of an install run.
    void send_ended_download(const ins_progress& stats, const ins_directory& dir, bool complete, int fatal_errors,
                             int installation_type);
};

// The one recorder of the program (nullptr before start-up made it and after the
// shutdown deleted it).
ins_analytics_recorder*& ins_analytics();
// Makes the recorder, stores it, and has the shutdown delete it.
void ins_analytics_create();
// Starts the session with the product's name and the installer's name and version.
void ins_analytics_start_session();

// Bands of a count for the dimensions.
std::string power_of_ten_band(int n);
std::string tens_band(int n);
std::string thirty_band(int n);
// A statistic truncated toward zero; not a number or infinite gives 0, values
// beyond int's range its nearest end.
int analytics_truncate(double v);
