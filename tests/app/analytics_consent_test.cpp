// The agreement screen's usage-data box and the one recorder: only a change that
// turns usage data on starts a session (with the product's and the installer's
// names); turning it off, or changing one "on" value for another, sends nothing.
#include <cmath>
#include <limits>

#include "analytics_test_util.h"
#include "app/Installer-f/ins_eula.h"
#include "tests/app/app_ui_fixture.h"

namespace {

// Each test gets a fresh analytics environment and a fresh recorder installed as the global
// ins_analytics(). TearDown deletes the recorder before resetting the environment, the reverse of
// SetUp's order.
class AnalyticsConsent : public apptest::app_ui_fixture {
protected:
    void SetUp() override {
        app_ui_fixture::SetUp();
        env = std::make_unique<analytics_test::environment>();
        ins_analytics() = new ins_analytics_recorder();
    }
    void TearDown() override {
        delete ins_analytics();
        ins_analytics() = nullptr;
        env.reset();
        app_ui_fixture::TearDown();
    }
    // Counts the queued hits whose ea field is Start_Session; each comparison adds 0 or 1.
    static int session_starts() {
        int n = 0;
        for (const std::string& p : ins_analytics()->queued()) n += analytics_test::field(p, "ea") == "Start_Session";
        return n;
    }
    std::unique_ptr<analytics_test::environment> env;
};

TEST_F(AnalyticsConsent, OnlyTheBoxTurningUsageDataOnStartsASession) {
    bool agreed = false;
    ins_ui_eula screen(&agreed);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each row sets the usage-data flag, then the box's value; starts is how many sessions that
    // change adds. The rows show 0.49 as off, 0.5 and -0.5 as on, and NaN as off.
    const struct row {
        const char* name;
        int flag_before;
        float value;
        int starts;
    } rows[] = {
        {"unticked", 1, 0.0f, 0},           {"ticked again", 0, 1.0f, 1},
        {"already on", 1, 1.0f, 0},         {"one on value for another", 1, 2.0f, 0},
        {"rounds to off", 0, 0.49f, 0},     {"rounds to on", 0, 0.5f, 1},
        {"a negative on value", 0, -0.5f, 1}, {"not a number", 0, nan, 0},
    };
    // The total carries across rows because the queue is not drained between them: one start after
    // "ticked again", two after "rounds to on", three after "a negative on value".
    int expected = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ins_state().send_analytics = r.flag_before;
        screen.set_value(0, r.value);
        expected += r.starts;
        EXPECT_EQ(session_starts(), expected);
    }
    for (const std::string& p : ins_analytics()->queued()) {
        EXPECT_EQ(analytics_test::field(p, "an"), "Kestrion");
        EXPECT_EQ(analytics_test::field(p, "av"), "Kestrion Installer 4.13r1");
    }
    // Once the queue has emptied, exactly one request has reached the environment for each session
    // start.
    ASSERT_TRUE(analytics_test::pump_until([] { return ins_analytics()->queued().empty(); }));
    EXPECT_EQ(env->collect_requests().size(), static_cast<size_t>(expected));
}

}  // namespace
