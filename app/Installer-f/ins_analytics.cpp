/*
 * Builds analytics hits as URL-encoded query strings and posts them one at a time to the collect
 * URL. Every hit is queued in m_payloads, and send_next starts a request only when none is in
 * flight. The transfer's thread calls on_request_done, which posts a completion_relay to the run
 * loop. Then run, on the main thread, pops the finished hit, drops the request and starts the next
 * one. m_posted lets one completion be posted per transfer, and m_relay lets a queued completion
 * find its client gone; the installer's recorder adds its dimension table, system dimensions, the
 * usage-data gate and banded download statistics.
 */
#include "ins_analytics.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "app/Installer-f/ins_tasks/ins_install.h"
#include "app/Installer-f/utils/ins_state.h"
#include "core/OGL/OGL_extensions.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/types/hl_math.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/MACIBM_window.h"
#include "core/ui/gui_rect.h"
#include "core/ui/window_mgr.h"
#include "core/utils/MD5.h"
#include "core/utils/TRN_translate.h"
#include "core/utils/cmd_line.h"
#include "core/utils/log.h"
#include "core/utils/printf_string.h"
#include "core/utils/product_identity.h"
#include "core/utils/result_code.h"

namespace {

// Null unless a test sets one; client_id_store then falls back to the main preference file.
sim_prefs_file* prefs_override = nullptr;

sim_prefs_file& client_id_store() { return prefs_override ? *prefs_override : get_sim_prefs(); }

// A name absent from dims gives an empty string, so absence and an empty value read the same
// everywhere below.
std::string value_of(const string_map& dims, const std::string& name) {
    auto it = dims.find(name);
    return it == dims.end() ? std::string() : it->second;
}

std::string enc(const std::string& v) { return UTL_url_encode(v); }

}  // namespace

namespace {

// Runs the completion of a request for its client, or nothing when the client is
// gone; deletes itself.
class completion_relay : public UTL_runloop_task {
public:
    // The shared slot is the client's own m_relay, so clearing it in the destructor disarms every
    // relay already queued.
    explicit completion_relay(std::shared_ptr<google_analytics_desktop*> target) : m_target(std::move(target)) {}
    void run() override {
        // The pointer is read before delete this because m_target dies with the task; a null
        // pointer means the client's destructor already cleared the slot.
        google_analytics_desktop* client = *m_target;
        delete this;
        if (client) client->run();
    }
    const char* name() override { return "google_analytics_desktop"; }

private:
    std::shared_ptr<google_analytics_desktop*> m_target;
};

}  // namespace

// A function-local static, so it exists before any client; each constructor overwrites it, so the
// last client made decides for all.
bool& google_analytics_verbose() {
    static bool verbose = false;
    return verbose;
}

std::string ins_analytics_host() {
    std::string host = cmd_line_option_value("--analytics_host");
    // An empty or absent option gives the default, whose name lies under the reserved invalid
    // domain, so by default send_next drops every hit.
    return host.empty() ? std::string("analytics.kestrion.invalid") : host;
}

std::string ins_analytics_collect_url() { return "http://" + ins_analytics_host() + "/collect"; }

bool ins_host_is_reserved_invalid(const std::string& host_and_port) {
    // The port is cut at the last colon; with no colon rfind gives npos and substr keeps the whole
    // text. For example "Host.Invalid.:8080" gives "Host.Invalid.", then without trailing dots and
    // lowercased "host.invalid".
    std::string name = host_and_port.substr(0, host_and_port.rfind(':'));
    // A bracketed literal is an address, not a name, so it is never in the domain.
    if (!host_and_port.empty() && host_and_port[0] == '[') return false;  // an IPv6 literal
    while (!name.empty() && name.back() == '.') name.pop_back();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The size test above 8 means a bare ".invalid" with nothing before the dot does not match,
    // while "invalid" alone does.
    return name == "invalid" || (name.size() > 8 && name.compare(name.size() - 8, 8, ".invalid") == 0);
}

std::string ins_machine_identifier() {
    // The first file whose first line is nonempty after trailing CR and spaces are stripped wins.
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(path);
        std::string line;
        if (in && std::getline(in, line)) {
            while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
            if (!line.empty()) return line;
        }
    }
    char host[256] = {};
    // One byte less than the buffer is passed, so the zeroed last byte keeps the name terminated
    // if it is truncated; if gethostname fails the identifier is empty.
    if (gethostname(host, sizeof host - 1) == 0) return host;
    return "";
}

void google_analytics_desktop::set_prefs_store_for_tests(sim_prefs_file* store) { prefs_override = store; }

google_analytics_desktop::google_analytics_desktop(const std::string& property_id, bool verbose)
    : m_property_id(property_id), m_relay(std::make_shared<google_analytics_desktop*>(this)) {
    google_analytics_verbose() = verbose;
    // client_id runs here, so a test store must be set before the client is built to take effect.
    m_client_id = client_id();
}

google_analytics_desktop::~google_analytics_desktop() {
    // Deleting the request cancels the transfer and joins its thread; only then can
    // no new completion be posted, and one already queued is disarmed.
    m_request.reset();
    *m_relay = nullptr;
    m_payloads.clear();
}

// A stored id is reused. Otherwise the machine identifier plus 20 to 30 random printable
// characters (codes 32 to 126) is hashed with MD5, written under "uuid" and flushed, so later runs
// on the same store find it.
std::string google_analytics_desktop::client_id() {
    sim_prefs_file& store = client_id_store();
    std::string id = store.get_value("uuid", "");
    if (!id.empty()) return id;
    std::string seed = ins_machine_identifier();
    const int length = rand_int_range(20, 30);
    for (int i = 0; i < length; ++i) seed += static_cast<char>(rand_int_range(32, 126));
    id = md5_hex(seed);
    store.set_value("uuid", id);
    store.flush();
    return id;
}

std::string google_analytics_desktop::common_fields() const {
    int vw = 0, vh = 0;
    // The viewport is the main window's bounds times the UI scale: bounds 800 by 600 at scale 2
    // give "1600x1200". With no window it is "0x0".
    if (kestrion_window* w = WMG_main_window_object()) {
        gui_rect b;
        WMG_window_bounds(w, b);
        const float scale = MACIBM_ui_scale();
        vw = static_cast<int>(static_cast<float>(b.right - b.left) * scale);
        vh = static_cast<int>(static_cast<float>(b.top - b.bottom) * scale);
    }
    int sw = 0, sh = 0;
    // A failed monitor query sends an "0x0" screen size instead of whatever the call left behind.
    if (!MACIBM_monitor_mode(0, nullptr, nullptr, &sw, &sh, nullptr, nullptr)) sw = sh = 0;
    std::string out = "v=1";
    out += "&tid=" + enc(m_property_id);
    out += "&aip=1";
    out += "&an=" + enc(m_app_name);
    out += "&av=" + enc(m_app_version);
    out += "&vp=" + enc(printf_string("%dx%d", vw, vh));
    out += "&ul=" + enc(TRN_get_language_code(TRN_get_current_language()));
    out += "&sr=" + enc(printf_string("%dx%d", sw, sh));
    out += "&cid=" + enc(m_client_id);
    return out;
}

// Name and version are stored before common_fields, so this hit and every later one carry them;
// hits sent before any session carry empty an and av.
void google_analytics_desktop::start_session(const std::string& app_name, const std::string& app_version,
                                             const string_map& dims) {
    m_app_name = app_name;
    m_app_version = app_version;
    std::string payload = common_fields();
    payload += "&t=event&sc=start&ni=1&ec=Session_Control&ea=Start_Session";
    add_custom_dimensions(dims, payload);
    m_payloads.push_back(std::move(payload));
    send_next();
}

void google_analytics_desktop::send_screen_or_event(const std::string& category, const string_map& dims) {
    // A "Screen" dimension decides the type: with it a screenview, otherwise an event. Empty label
    // and action make send_hit fall back to the category and "app_action".
    const bool screen = !value_of(dims, "Screen").empty();
    send_hit(screen ? "screenview" : "event", category, dims, "", "", 0);
}

void google_analytics_desktop::send_exception(const std::string& name, const std::string& detail,
                                              const std::string& message, const std::string& file, int line,
                                              bool fatal) {
    std::string description = printf_string("%s (%s:%d)", message.c_str(), file.c_str(), line);
    if (!detail.empty()) description += " --- " + detail;
    // The fatal flag travels as the label text "true" or "false", which send_hit turns into exf=1
    // or exf=0; no dimensions go with an exception.
    send_hit("exception", name + ": " + description, string_map(), fatal ? "true" : "false", "", 0);
}

void google_analytics_desktop::send_hit(const std::string& type, const std::string& category, const string_map& dims,
                                        const std::string& label, const std::string& action, int timing) {
    // Each part is encoded once and reused below; an empty action becomes "app_action" and an
    // empty label the category.
    const std::string ec = enc(category);
    const std::string ea = enc(action.empty() ? std::string("app_action") : action);
    const std::string el = enc(label.empty() ? category : label);
    const std::string es = enc(value_of(dims, "Screen"));

    std::string payload = common_fields();
    payload += "&t=" + enc(type) + "&ea=" + ea + "&ec=" + ec + "&el=" + el;
    // The Screen dimension, when present, is sent as cd here and again in its numbered slot by the
    // installer's add_custom_dimensions.
    if (!es.empty()) payload += "&cd=" + es;
    if (type == "exception") {
        // exd reuses the encoded category, which for send_exception holds the whole description.
        payload += "&exd=" + ec;
        payload += std::string("&exf=") + (label == "true" ? "1" : "0");
    } else if (type == "transaction") {
        // Transaction and item hits use the client id as the transaction id.
        payload += "&ti=" + enc(m_client_id) + "&tr=1&tt=0&ts=0";
    } else if (type == "item") {
        payload += "&ti=" + enc(m_client_id) + "&in=" + ec + "&ip=1&iq=1&ic=Simulator";
    }
    // Timing fields go only with a positive timing; both calls in this file pass 0.
    if (timing >= 1) payload += "&utc=" + ec + "&utv=" + es + "&utl=" + el + "&utt=" + std::to_string(timing);
    add_custom_dimensions(dims, payload);
    if (google_analytics_verbose()) {
        std::printf("Sending request with payload:\n%s\n\n", payload.c_str());
        std::printf("\n");
        std::fflush(stdout);
    }
    m_payloads.push_back(std::move(payload));
    // send_next starts this hit only if the queue has no transfer in flight; otherwise run starts
    // it after the ones ahead complete.
    send_next();
}

void google_analytics_desktop::send_next() {
    // A request already alive keeps at most one transfer running; an empty queue has nothing to
    // send.
    if (m_request || m_payloads.empty()) return;
    // A name under "invalid" never resolves: its hits would fail anyway, so they are
    // dropped here without asking a name server.
    if (ins_host_is_reserved_invalid(ins_analytics_host())) {
        m_payloads.clear();
        return;
    }
    // The answer is a tiny picture nobody reads: more is not held.
    m_request = std::make_unique<UTL_http_request>(ins_analytics_collect_url(), m_payloads.front(), "", &m_watch,
                                                   uint64_t{64 * 1024});
}

void google_analytics_desktop::on_request_done() {
    int32_t expected = 0;
    // Only the call that moves the flag from 0 to 1 posts a completion, so a transfer's end
    // reaches run once; run sets the flag back to 0.
    if (!m_posted.compare_exchange_strong(expected, 1)) return;
    // m_relay itself never changes while a request exists; only what it points to
    // is cleared, on the main thread, after the request is gone.
    if (UTL_runloop_exists()) UTL_runloop_post(new completion_relay(m_relay));
}

void google_analytics_desktop::run() {
    // With no request there is nothing to finish: the flag is rearmed and the queue started.
    if (!m_request) {
        m_posted.store(0);
        send_next();
        return;
    }
    if (!m_request->succeeded() && google_analytics_verbose()) {
        const result_code rc = m_request->get_result();
        if (UTL_http_is_network_error(rc))
            std::printf("Bad network connection; try reconnecting your computer to the Internet.");
        else
            std::printf("Error sending network request: %s", result_code_text(rc).c_str());
        std::printf("\n");
    }
    if (google_analytics_verbose()) {
        std::printf("Completed request with payload: %s\n", m_payloads.empty() ? "" : m_payloads.front().c_str());
        std::printf("\n");
        std::fflush(stdout);
    }
    // The front is the hit just sent, succeeded or failed alike, so a failed hit is not sent
    // again.
    if (!m_payloads.empty()) m_payloads.pop_front();
    // The request goes before the flag is cleared and send_next runs, because send_next starts
    // nothing while m_request is set.
    m_request.reset();
    m_posted.store(0);
    send_next();
}

// ---- the installer's recorder ----

void google_analytics_desktop_ins::add_custom_dimensions(const string_map& dims, std::string& payload) {
    // Indexes 14 and 15 have no row, so those slots are never written; the row order fixes the
    // order of the cd fields in the payload.
    static const struct {
        int index;
        const char* name;
    } table[] = {{1, "File Count"},   {2, "Chunk Count"},        {3, "Total MB"},         {4, "DL Time"},
                 {5, "DL Rate"},      {6, "DL Rate Deviation"},  {7, "Retry Count"},      {8, "Product Type"},
                 {9, "DL Source"},    {10, "Screen"},            {11, "DL Complete?"},    {12, "Fatal Error Count"},
                 {13, "Installation Type"}, {16, "Platform"},    {17, "CPU Class"},       {18, "GPU Class"},
                 {19, "RAM Class"}};
    for (const auto& row : table) {
        const std::string v = value_of(dims, row.name);
        // Empty values are skipped; for example "File Count" with "10 - 99" adds "&cd1=" and the
        // encoded text.
        if (!v.empty()) payload += "&cd" + std::to_string(row.index) + "=" + enc(v);
    }
}

void desktop_analytics_recorder::add_standard_dimensions(string_map& dims) {
    const MACIBM_system_info_record& sys = MACIBM_system_info();
    const char* renderer = OGL_get_caps().renderer;
    dims["CPU Class"] = sys.cpu_text;
    // A null renderer string becomes empty instead of being put into the map.
    dims["GPU Class"] = renderer ? renderer : "";
    dims["RAM Class"] = std::to_string(sys.memory_class);
    dims["Platform"] = sys.platform_text;
}

void desktop_analytics_recorder::start_session(const std::string& app_name, const std::string& app_version,
                                               const string_map&) {
    // With usage data off nothing is stored or queued, not even the app name and version.
    if (!is_enabled()) return;
    string_map standard;
    add_standard_dimensions(standard);
    google_analytics_desktop::start_session(app_name, app_version, standard);
}

ins_analytics_recorder::ins_analytics_recorder()
    : desktop_analytics_recorder(ins_analytics_property_id, false) {}

bool ins_analytics_recorder::is_enabled() { return ins_state().send_analytics != 0; }

int analytics_truncate(double v) {
    // Non-finite and out-of-range values are handled before the cast, which would be undefined for
    // them. For example 3.9 gives 3, and -3.9 gives -3.
    if (!std::isfinite(v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

std::string power_of_ten_band(int n) {
    if (n < 1) return "0";
    // Counted in integers: a float logarithm rounds 9,999,999 up to 7 digits.
    long long low = 1;
    while (low * 10 <= n) low *= 10;
    return printf_string("%lld - %lld", low, low * 10 - 1);
}

std::string tens_band(int n) {
    if (n < 1) return "0";
    if (n < 10) return "1 - 9";
    // For 47 the division drops the 7, giving low 40 and "40 - 49"; 10LL keeps the product in long
    // long.
    const long long low = n / 10 * 10LL;
    return printf_string("%lld - %lld", low, low + 9);
}

std::string thirty_band(int n) {
    // Negative n falls in the first band, and 0 gives "0 - 29" where the other bands give "0"; 75
    // gives low 60 and "60 - 89".
    const long long low = n < 0 ? 0 : n / 30 * 30LL;
    return printf_string("%lld - %lld", low, low + 29);
}

void ins_analytics_recorder::send_ended_download(const ins_progress& stats, const ins_directory& dir, bool complete,
                                                 int fatal_errors, int installation_type) {
    if (!is_enabled()) return;
    string_map dims;
    add_standard_dimensions(dims);
    dims["File Count"] = power_of_ten_band(stats.files);
    dims["Chunk Count"] = power_of_ten_band(stats.chunks);
    // Kilobytes over 1024 give megabytes: 3,000,000 KB is 2929.69, truncated to 2929, band "1000 -
    // 9999".
    dims["Total MB"] = power_of_ten_band(analytics_truncate(static_cast<double>(stats.total_kbytes) / 1024.0));
    // dl_time over 60 is banded by thirty; for example 5000 gives 83, band "60 - 89".
    dims["DL Time"] = thirty_band(analytics_truncate(static_cast<double>(stats.dl_time) / 60.0));
    dims["DL Rate"] = power_of_ten_band(analytics_truncate(stats.dl_rate));
    dims["DL Rate Deviation"] = power_of_ten_band(analytics_truncate(stats.dl_deviation));
    dims["Retry Count"] = power_of_ten_band(stats.retries);
    static const char* const sources[] = {"None", "Net", "DVD"};
    // A source outside 0 to 2 leaves the value empty, and add_custom_dimensions then sends nothing
    // for it.
    dims["DL Source"] = dir.source >= 0 && dir.source <= 2 ? sources[dir.source] : "";
    // Any product code but the four listed gives an empty type, which is likewise left out of the
    // hit.
    const char* product = dir.product == 0     ? "Demo"
                          : dir.product == 100 ? "Global Beta"
                          : dir.product == 101 ? "Global"
                          : dir.product == 102 ? "Pro"
                                               : "";
    dims["Product Type"] = product;
    dims["DL Complete?"] = complete ? "Complete" : "Incomplete";
    dims["Fatal Error Count"] = tens_band(fatal_errors);
    static const char* const types[] = {"New Install", "Update", "Add/Remove Scenery"};
    dims["Installation Type"] = installation_type >= 0 && installation_type <= 2 ? types[installation_type] : "";
    // dims has no Screen, so this goes as an event with category "Ended Download".
    send_screen_or_event("Ended Download", dims);
}

ins_analytics_recorder*& ins_analytics() {
    static ins_analytics_recorder* recorder = nullptr;
    return recorder;
}

void ins_analytics_create() {
    // A second call keeps the recorder already made but sets the hook again.
    if (!ins_analytics()) ins_analytics() = new ins_analytics_recorder();
    // The queue size and the in-flight state are read before the delete, since both go with the
    // object; the pointer is cleared after, so later callers find none.
    MACIBM_hooks().delete_analytics = [] {
        ins_analytics_recorder* r = ins_analytics();
        if (!r) return;
        const size_t unsent = r->queued().size();
        const bool in_flight = r->sending();
        delete r;  // joins the transfer's thread
        ins_analytics() = nullptr;
        log_printf(log_info, "NET", "Analytics stopped: %zu unsent hits dropped, %s.", unsent,
                   in_flight ? "the transfer in flight cancelled and its thread joined" : "no transfer in flight");
    };
}

void ins_analytics_start_session() {
    // Does nothing before ins_analytics_create; the recorder then applies its own is_enabled gate.
    if (ins_analytics())
        ins_analytics()->start_session(get_product_identity().product_name, installer_name_and_version, string_map());
}
