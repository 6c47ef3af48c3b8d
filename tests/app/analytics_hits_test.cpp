// What the analytics hits hold: the fields of each hit type (label and action
// defaults, screenview and event, exception, timing, transaction and item), the
// common fields, every value percent-encoded so that "&", "=" and "+" cannot forge
// or break a field, the installer's dimension table, the bands, the "Ended
// Download" report, the usage-data gate and the client id kept in the preferences.
#include <climits>
#include <cmath>
#include <limits>

#include "analytics_test_util.h"
#include "app/Installer-f/ins_tasks/ins_install.h"
#include "core/OGL/OGL_extensions.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_window.h"
#include "core/utils/TRN_translate.h"

namespace {

using analytics_test::count_key;
using analytics_test::decode;
using analytics_test::field;
using analytics_test::fields;

// Derives from analytics_test::fixture, which supplies the store and collect_requests members used
// below.
class AnalyticsHits : public analytics_test::fixture {
protected:
    // The fields of the newest hit after the common ones.
    std::vector<std::string> tail_of_last(ins_analytics_recorder& r) {
        const std::string& p = r.queued().back();
        const std::string common = r.common_fields();
        // compare answers 0 only when the payload's first common.size() characters equal the
        // common fields; the payload is printed on failure.
        EXPECT_EQ(p.compare(0, common.size(), common), 0) << p;
        // The +1 skips the "&" that joins the common fields to the rest before the remainder is
        // split into fields.
        return fields(p.substr(common.size() + 1));
    }
    // Drains the queue so that nothing is left in flight when the recorder goes.
    void drain(ins_analytics_recorder& r) {
        // The ASSERT marks a fatal failure but returns only from this helper, so the calling test
        // carries on after it.
        ASSERT_TRUE(analytics_test::pump_until([&] { return r.queued().empty(); }));
    }
};

using strings = std::vector<std::string>;

TEST_F(AnalyticsHits, EachHitTypeCarriesItsFieldsInOrder) {
    // One recorder serves every row, so each send_hit appends to the same queue and tail_of_last
    // reads the hit just added.
    ins_analytics_recorder r;
    // Read before the rows because the transaction and item hits carry the client id as ti.
    const std::string cid = r.get_client_id();
    // Each row is one send_hit call, and expected lists the fields after the common ones in order.
    // An empty label falls back to the category and an empty action to app_action. A screen adds
    // cd and cd10, and for timing also utv. The encoding rows show a space as %20, "+" as %2B, "&"
    // as %26 and "=" as %3D, so "x&cd1=forged" stays a single el field.
    const struct row {
        const char* name;
        const char* type;
        const char* category;
        const char* label;
        const char* action;
        const char* screen;  // "" for none
        int timing;
        strings expected;
    } rows[] = {
        {"empty label and action: the category and app_action", "event", "Ended Download", "", "", "", 0,
         {"t=event", "ea=app_action", "ec=Ended%20Download", "el=Ended%20Download"}},
        {"label and action given", "event", "Cat", "A label", "Do it", "", 0,
         {"t=event", "ea=Do%20it", "ec=Cat", "el=A%20label"}},
        {"a screen adds cd and its numbered dimension", "screenview", "Page", "", "", "Welcome Page", 0,
         {"t=screenview", "ea=app_action", "ec=Page", "el=Page", "cd=Welcome%20Page", "cd10=Welcome%20Page"}},
        {"timing 1 without a screen: utv empty", "timing", "Load", "", "", "", 1,
         {"t=timing", "ea=app_action", "ec=Load", "el=Load", "utc=Load", "utv=", "utl=Load", "utt=1"}},
        {"timing with a screen", "timing", "Load", "Lbl", "", "Map", 250,
         {"t=timing", "ea=app_action", "ec=Load", "el=Lbl", "cd=Map", "utc=Load", "utv=Map", "utl=Lbl", "utt=250",
          "cd10=Map"}},
        {"negative timing adds nothing", "event", "C", "", "", "", -5, {"t=event", "ea=app_action", "ec=C", "el=C"}},
        {"transaction", "transaction", "Buy", "", "", "", 0,
         {"t=transaction", "ea=app_action", "ec=Buy", "el=Buy", "ti=" + cid, "tr=1", "tt=0", "ts=0"}},
        {"item: the name encoded", "item", "Global Scenery+", "", "", "", 0,
         {"t=item", "ea=app_action", "ec=Global%20Scenery%2B", "el=Global%20Scenery%2B", "ti=" + cid,
          "in=Global%20Scenery%2B", "ip=1", "iq=1", "ic=Simulator"}},
        {"characters that would forge fields", "event", "a&b=c+d", "x&cd1=forged", "", "", 0,
         {"t=event", "ea=app_action", "ec=a%26b%3Dc%2Bd", "el=x%26cd1%3Dforged"}},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        string_map dims;
        // Only a non-empty screen becomes the Screen dimension; rows whose screen is "" send an
        // empty map.
        if (*c.screen) dims["Screen"] = c.screen;
        // The arguments run type, category, dimensions, label, action, timing.
        r.send_hit(c.type, c.category, dims, c.label, c.action, c.timing);
        EXPECT_EQ(tail_of_last(r), c.expected);
    }
    drain(r);
}

TEST_F(AnalyticsHits, ScreenOrEventFollowsTheScreenDimension) {
    ins_analytics_recorder r;
    const struct row {
        const char* screen;
        const char* type;
        int cd_fields;
    } rows[] = {{"Map", "screenview", 1}, {"", "event", 0}};
    // A non-empty Screen value gives a screenview with exactly one bare cd field; an empty one,
    // though present in the map, gives a plain event with none. In both cases el takes the
    // category and ea takes app_action.
    for (const row& c : rows) {
        SCOPED_TRACE(c.type);
        string_map dims;
        dims["Screen"] = c.screen;
        r.send_screen_or_event("Category", dims);
        const std::string& p = r.queued().back();
        EXPECT_EQ(field(p, "t"), c.type);
        EXPECT_EQ(count_key(p, "cd"), c.cd_fields);
        EXPECT_EQ(field(p, "el"), "Category");
        EXPECT_EQ(field(p, "ea"), "app_action");
    }
    drain(r);
}

TEST_F(AnalyticsHits, ExceptionHitsDescribeTheFailureWithoutDimensions) {
    ins_analytics_recorder r;
    // exd is the category, the message and the file with its line in parentheses, for example
    // "Crash: bad thing (a b.cpp:12)"; a non-empty detail follows after " --- ". el holds the
    // fatal flag as true or false, and exf holds it as 1 or 0.
    const struct row {
        const char* detail;
        bool fatal;
        const char* exd;
        const char* el;
        const char* exf;
    } rows[] = {
        {"", true, "Crash: bad thing (a b.cpp:12)", "true", "1"},
        {"more & more", false, "Crash: bad thing (a b.cpp:12) --- more & more", "false", "0"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.exd);
        // The arguments run category, detail, message, file, line, fatal.
        r.send_exception("Crash", c.detail, "bad thing", "a b.cpp", 12, c.fatal);
        const std::string& p = r.queued().back();
        EXPECT_EQ(field(p, "t"), "exception");
        EXPECT_EQ(field(p, "ea"), "app_action");
        EXPECT_EQ(field(p, "el"), c.el);
        EXPECT_EQ(field(p, "exd"), c.exd);
        EXPECT_EQ(field(p, "exf"), c.exf);
        // The detail's "&" stays inside exd: one field each.
        EXPECT_EQ(count_key(p, "exd"), 1);
        // No custom-dimension or timing field may follow: neither "&cd" nor "&ut" appears anywhere
        // in the raw payload.
        EXPECT_EQ(p.find("&cd"), std::string::npos) << p;
        EXPECT_EQ(p.find("&ut"), std::string::npos) << p;
    }
    drain(r);
}

TEST_F(AnalyticsHits, CommonFieldsOpenEveryHit) {
    const int quad[4] = {0, 0, 1600, 900};
    // The override is in force only while the recorder is made and its session started, yet the
    // queued hit still reads sr=1600x900 after it is cleared.
    MACIBM_set_monitor_overrides(1, quad);
    ins_analytics_recorder r;
    r.start_session("Kestrion", "Kestrion Installer 4.13r1", string_map());
    MACIBM_set_monitor_overrides(0, nullptr);
    const strings f = fields(r.queued().back());
    // Checked before slicing, since f.begin() + 9 would run past a shorter vector.
    ASSERT_GE(f.size(), 9u);
    const strings expected = {"v=1",
                              "tid=KS-41300001-01",
                              "aip=1",
                              "an=Kestrion",
                              "av=Kestrion%20Installer%204.13r1",
                              "vp=0x0",  // no main window here
                              "ul=" + TRN_get_language_code(TRN_get_current_language()),
                              "sr=1600x900",
                              "cid=" + r.get_client_id()};
    EXPECT_EQ(strings(f.begin(), f.begin() + 9), expected);
    drain(r);
}

TEST_F(AnalyticsHits, SessionStartCarriesTheStandardDimensionsOnly) {
    OGL_caps& caps = OGL_get_caps();
    // caps.renderer is pointed into the local string renderer below, so the old pointer is kept
    // and put back right after start_session.
    const char* old_renderer = caps.renderer;
    MACIBM_system_info_record& sys = MACIBM_system_info();
    const MACIBM_system_info_record old_sys = sys;
    // The renderer contains "&", "=", "+", parentheses and commas, so the test shows that none of
    // them can split or forge a field.
    const std::string renderer = "Mesa & Co=1 + llvmpipe (LLVM 15.0.6, 256 bits)";
    caps.renderer = renderer.c_str();
    std::snprintf(sys.cpu_text, sizeof sys.cpu_text, "%s", "Test CPU - Speed: 2.4 GHz - Cores: 8");
    std::snprintf(sys.platform_text, sizeof sys.platform_text, "%s", "LIN6.1_64_64bit");
    sys.memory_class = 16;

    ins_analytics_recorder r;
    string_map ignored;
    // File Count is passed in, but the expected payload holds only cd16 to cd19, so session start
    // ignores the caller's dimensions.
    ignored["File Count"] = "999";
    r.start_session("Kestrion", "Kestrion Installer 4.13r1", ignored);
    caps.renderer = old_renderer;
    sys = old_sys;

    const std::string& p = r.queued().back();
    const strings f = fields(p.substr(r.common_fields().size() + 1));
    // Beyond the earlier encodings, ":" becomes %3A, "(" and ")" become %28 and %29, and ","
    // becomes %2C.
    EXPECT_EQ(f, (strings{"t=event", "sc=start", "ni=1", "ec=Session_Control", "ea=Start_Session",
                          "cd16=LIN6.1_64_64bit", "cd17=Test%20CPU%20-%20Speed%3A%202.4%20GHz%20-%20Cores%3A%208",
                          "cd18=Mesa%20%26%20Co%3D1%20%2B%20llvmpipe%20%28LLVM%2015.0.6%2C%20256%20bits%29",
                          "cd19=16"}));
    // The renderer stays one field whole.
    EXPECT_EQ(field(p, "cd18"), renderer);
    drain(r);
}

TEST_F(AnalyticsHits, CustomDimensionsFollowTheTableAndSkipEmptyAndUnknownNames) {
    ins_analytics_recorder r;
    const char* const names[] = {"File Count", "Chunk Count",  "Total MB",          "DL Time",           "DL Rate",
                                 "DL Rate Deviation", "Retry Count", "Product Type", "DL Source",        "Screen",
                                 "DL Complete?", "Fatal Error Count", "Installation Type", "Platform", "CPU Class",
                                 "GPU Class",  "RAM Class"};
    // names[i] maps to cd indices[i]; no name maps to 14 or 15, so the table jumps from 13 to 16.
    const int indices[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19};
    string_map dims;
    // Set in reverse so that the map's order cannot pass for the table's.
    for (int i = 16; i >= 0; --i) dims[names[i]] = "v" + std::to_string(indices[i]);
    // Unknown has no index and DL Rate is empty, so neither appears: expected is built in table
    // order with 5 left out.
    dims["Unknown"] = "x";
    dims["DL Rate"] = "";
    std::string payload;
    // add_custom_dimensions appends "&cdN=value" pairs, so a payload that starts empty gets a
    // leading "&".
    r.add_custom_dimensions(dims, payload);
    std::string expected;
    for (int i = 0; i < 17; ++i)
        if (indices[i] != 5) expected += "&cd" + std::to_string(indices[i]) + "=v" + std::to_string(indices[i]);
    EXPECT_EQ(payload, expected);
}

TEST(AnalyticsBands, Bands) {
    const struct row {
        // A function pointer lets one table mix the three band functions.
        std::string (*band)(int);
        const char* name;
        int n;
        const char* expected;
    } rows[] = {
        {power_of_ten_band, "pow10", -3, "0"},
        {power_of_ten_band, "pow10", 0, "0"},
        {power_of_ten_band, "pow10", 1, "1 - 9"},
        {power_of_ten_band, "pow10", 9, "1 - 9"},
        {power_of_ten_band, "pow10", 10, "10 - 99"},
        {power_of_ten_band, "pow10", 99, "10 - 99"},
        {power_of_ten_band, "pow10", 250, "100 - 999"},
        {power_of_ten_band, "pow10", 1500, "1000 - 9999"},
        {power_of_ten_band, "pow10", 9999999, "1000000 - 9999999"},
        {power_of_ten_band, "pow10", 10000000, "10000000 - 99999999"},
        {power_of_ten_band, "pow10", INT_MAX, "1000000000 - 9999999999"},
        {tens_band, "tens", 0, "0"},
        {tens_band, "tens", 1, "1 - 9"},
        {tens_band, "tens", 9, "1 - 9"},
        {tens_band, "tens", 10, "10 - 19"},
        {tens_band, "tens", 12, "10 - 19"},
        {tens_band, "tens", 25, "20 - 29"},
        {tens_band, "tens", INT_MAX, "2147483640 - 2147483649"},
        {thirty_band, "thirty", 0, "0 - 29"},
        {thirty_band, "thirty", 29, "0 - 29"},
        {thirty_band, "thirty", 30, "30 - 59"},
        {thirty_band, "thirty", 45, "30 - 59"},
    };
    // power_of_ten_band names the decade that holds n, with 0 and negative values as "0"; INT_MAX
    // (2147483647) lands in "1000000000 - 9999999999", an upper end past the int range. tens_band
    // gives "1 - 9" and then ten-wide bands, so INT_MAX gives "2147483640 - 2147483649".
    // thirty_band's first band starts at 0.
    for (const row& c : rows) EXPECT_EQ(c.band(c.n), c.expected) << c.name << " " << c.n;
}

TEST(AnalyticsBands, StatisticsTruncateTowardZeroAndOddValuesBandAsZeroOrTheEnd) {
    const struct row {
        double v;
        int expected;
    } rows[] = {{2.9, 2},
                {-2.9, -2},
                {std::numeric_limits<double>::quiet_NaN(), 0},
                {std::numeric_limits<double>::infinity(), 0},
                {-std::numeric_limits<double>::infinity(), 0},
                {1e20, INT_MAX},
                {-1e20, INT_MIN}};
    // analytics_truncate cuts toward zero (2.9 gives 2, -2.9 gives -2), turns NaN and both
    // infinities into 0, and clamps finite values beyond the int range to INT_MAX or INT_MIN.
    for (const row& c : rows) EXPECT_EQ(analytics_truncate(c.v), c.expected) << c.v;
}

// The "Ended Download" report's dimensions, from its payload.
struct ended_case {
    const char* name;
    ins_progress stats;
    // source and product go into an ins_directory; complete, fatal and type are passed straight to
    // send_ended_download.
    int source, product;
    bool complete;
    int fatal, type;
    std::vector<std::pair<std::string, std::string>> expected;  // key, decoded value or "<absent>"
};

TEST_F(AnalyticsHits, EndedDownloadBandsTheRunAndNamesItsKind) {
    MACIBM_system_info_record& sys = MACIBM_system_info();
    const MACIBM_system_info_record old_sys = sys;
    std::snprintf(sys.platform_text, sizeof sys.platform_text, "%s", "LIN6.1_64_64bit");
    sys.memory_class = 8;
    // Restores the system record when the test's scope ends, whichever way the test leaves it.
    struct restore {
        MACIBM_system_info_record& to;
        MACIBM_system_info_record from;
        ~restore() { to = from; }
    } restore_sys{sys, old_sys};
    ins_analytics_recorder r;
    // dl_time is in seconds and total_kbytes in kilobytes, as the rows' bands show.
    auto stats = [](int files, int chunks, float kb, float seconds, float rate, float dev, int retries) {
        ins_progress p;
        p.files = files;
        p.chunks = chunks;
        p.total_kbytes = kb;
        p.dl_time = seconds;
        p.dl_rate = rate;
        p.dl_deviation = dev;
        p.retries = retries;
        return p;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Worked through: 2,400,000 KB is about 2,344 MB, so cd3 is "1000 - 9999", and 1024 KB is 1
    // MB, giving "1 - 9". 45*60 seconds is 45 minutes, giving cd4 "30 - 59", while 29*60+59
    // seconds stays under 30 minutes and gives "0 - 29". Retries and fatal errors band by tens, so
    // 12 gives "10 - 19". Source 1 is Net, 2 is DVD and 0 is None; products 101, 0, 102 and 100
    // are Global, Demo, Pro and Global Beta; types 0 to 2 are New Install, Update and Add/Remove
    // Scenery. Any other value is left out.
    const ended_case rows[] = {
        {"1,500 files, 7,000 chunks, 2,400,000 KB over 45 minutes",
         stats(1500, 7000, 2400000.0f, 45 * 60.0f, 850.5f, 12.0f, 0), 1, 101, true, 0, 0,
         {{"cd1", "1000 - 9999"}, {"cd2", "1000 - 9999"}, {"cd3", "1000 - 9999"}, {"cd4", "30 - 59"},
          {"cd5", "100 - 999"}, {"cd6", "10 - 99"}, {"cd7", "0"}, {"cd8", "Global"}, {"cd9", "Net"},
          {"cd10", "<absent>"}, {"cd11", "Complete"}, {"cd12", "0"}, {"cd13", "New Install"}}},
        {"one fatal error, short run, disc, demo, update", stats(3, 3, 100.0f, 29 * 60.0f + 59, 0, 0, 1), 2, 0,
         false, 1, 1,
         {{"cd1", "1 - 9"}, {"cd3", "0"}, {"cd4", "0 - 29"}, {"cd5", "0"}, {"cd7", "1 - 9"}, {"cd8", "Demo"},
          {"cd9", "DVD"}, {"cd11", "Incomplete"}, {"cd12", "1 - 9"}, {"cd13", "Update"}}},
        {"twelve fatal errors, pro, no source, scenery", stats(0, 0, 0, 0, 0, 0, 0), 0, 102, false, 12, 2,
         {{"cd1", "0"}, {"cd8", "Pro"}, {"cd9", "None"}, {"cd12", "10 - 19"}, {"cd13", "Add/Remove Scenery"}}},
        {"global beta", stats(1, 1, 1024.0f, 60, 1, 1, 0), 1, 100, true, 0, 0,
         {{"cd3", "1 - 9"}, {"cd4", "0 - 29"}, {"cd8", "Global Beta"}}},
        {"values outside the tables are left out", stats(1, 1, 1, 1, 1, 1, 0), 3, 7, true, 0, 5,
         {{"cd8", "<absent>"}, {"cd9", "<absent>"}, {"cd13", "<absent>"}, {"cd11", "Complete"}}},
        {"a rate that is not a number or infinite bands as 0", stats(1, 1, inf, nan, nan, inf, 0), -1, -1, true,
         0, -1, {{"cd3", "0"}, {"cd4", "0 - 29"}, {"cd5", "0"}, {"cd6", "0"}, {"cd9", "<absent>"}}},
    };
    for (const ended_case& c : rows) {
        SCOPED_TRACE(c.name);
        // A fresh directory for each row carries only source and product; everything else keeps
        // its default.
        ins_directory dir;
        dir.source = c.source;
        dir.product = c.product;
        r.send_ended_download(c.stats, dir, c.complete, c.fatal, c.type);
        const std::string& p = r.queued().back();
        EXPECT_EQ(field(p, "t"), "event");
        EXPECT_EQ(field(p, "ec"), "Ended Download");
        EXPECT_EQ(field(p, "el"), "Ended Download");
        EXPECT_EQ(field(p, "ea"), "app_action");
        // ec and el must sit next to each other in this order, not merely both be present.
        EXPECT_NE(p.find("&ec=Ended%20Download&el=Ended%20Download"), std::string::npos) << p;
        // There is no bare cd field, because no screen dimension is added to this report.
        EXPECT_EQ(count_key(p, "cd"), 0);
        EXPECT_EQ(field(p, "cd16"), "LIN6.1_64_64bit") << "the standard dimensions come along";
        EXPECT_EQ(field(p, "cd19"), "8");
        for (const auto& e : c.expected) EXPECT_EQ(field(p, e.first), e.second) << e.first;
    }
    drain(r);
}

TEST_F(AnalyticsHits, WithoutConsentNothingIsQueuedYetTheClientIdIsMade) {
    // With the flag at 0, the client id is still made and stored under uuid, but neither call
    // queues a hit.
    ins_state().send_analytics = 0;
    ins_analytics_recorder r;
    EXPECT_EQ(store->get_value("uuid", ""), r.get_client_id());
    r.start_session("Kestrion", "Kestrion Installer 4.13r1", string_map());
    r.send_ended_download(ins_progress(), ins_directory(), true, 0, 0);
    EXPECT_TRUE(r.queued().empty());
    EXPECT_EQ(field(r.common_fields(), "an"), "") << "a refused session stores no name";
    EXPECT_EQ(field(r.common_fields(), "av"), "");

    // The flag decides at each call.
    ins_state().send_analytics = 2;
    // A flag of 2 is taken as consent, so the same recorder now queues both hits in call order.
    r.start_session("Kestrion", "Kestrion Installer 4.13r1", string_map());
    r.send_ended_download(ins_progress(), ins_directory(), true, 0, 0);
    ASSERT_EQ(r.queued().size(), 2u);
    EXPECT_EQ(field(r.queued()[0], "ea"), "Start_Session");
    EXPECT_EQ(field(r.queued()[1], "ec"), "Ended Download");
    drain(r);
    // Each drained hit became exactly one request.
    EXPECT_EQ(collect_requests().size(), 2u);
}

TEST_F(AnalyticsHits, TheClientIdIsMadeOnceAndAStoredOneIsKeptWhateverItsForm) {
    std::string first;
    {
        ins_analytics_recorder r;
        // This recorder is gone before the next one is made, so the second id can only come from
        // the store.
        first = r.get_client_id();
    }
    // A made id is 32 lowercase hex digits.
    ASSERT_EQ(first.size(), 32u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
    EXPECT_EQ(store->get_value("uuid", ""), first);
    {
        ins_analytics_recorder r;
        EXPECT_EQ(r.get_client_id(), first);
    }
    // Two fresh stores on one machine still get different ids: the seed's random tail.
    sim_prefs_file other(8, true);
    // Pointing the recorder at a separate fresh store forces a new id to be made there.
    google_analytics_desktop::set_prefs_store_for_tests(&other);
    {
        ins_analytics_recorder r;
        EXPECT_NE(r.get_client_id(), first);
    }
    // A stored id that is not 32 hex digits is used as it is; in the common fields its "+" goes
    // out as %2B, and field decodes it back.
    other.set_value("uuid", "not-an-md5+x");
    ins_analytics_recorder r;
    EXPECT_EQ(r.get_client_id(), "not-an-md5+x");
    EXPECT_EQ(field(r.common_fields(), "cid"), "not-an-md5+x");
    EXPECT_NE(r.common_fields().find("&cid=not-an-md5%2Bx"), std::string::npos) << "encoded on the way out";
}

TEST(AnalyticsClientId, TheMachineIdentifierIsStable) {
    // Called twice, the identifier must give the same non-empty text, and that text must contain
    // no newline.
    const std::string id = ins_machine_identifier();
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(id, ins_machine_identifier());
    EXPECT_EQ(id.find('\n'), std::string::npos);
}

}  // namespace
