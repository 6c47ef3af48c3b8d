// The analytics hits on the wire, against a local server standing as collection
// host: POSTs to "/collect" one at a time in the order queued, a hit that fails
// dropped and never retried while the next one goes, and a recorder deleted with a
// transfer stalled or a completion waiting in the run loop.
#include <functional>

#include "analytics_test_util.h"
#include "core/sockets/UTL_http.h"

namespace {

using analytics_test::pump_until;

// The fixture gives each test a fresh data folder, a local server that answers "/collect" with
// "ok\n", the host option pointed at that server, the usage flag set and a run loop created.
// TearDown puts all of these back.
class AnalyticsSend : public analytics_test::fixture {};

TEST_F(AnalyticsSend, HitsArePostedOneAtATimeInTheOrderQueued) {
    // The first is answered 500: dropped, never sent again.
    server->set_fault("/collect", kt::http_fault_spec(kt::http_fault::status).with_status(500).with_first_n(1));
    ins_analytics_recorder r;
    // start_session queues a hit of its own, which is why three hits are queued after the two
    // sends below.
    r.start_session("Kestrion", "Kestrion Installer 4.13r1", string_map());
    string_map dims;
    dims["Screen"] = "Map";
    r.send_screen_or_event("Second", dims);
    r.send_hit("event", "Third", string_map(), "", "", 0);
    // The bodies are copied now because the queue empties as the sends complete. Later, request i
    // is compared with entry i of this copy, which proves the order.
    const std::deque<std::string> queued = r.queued();
    ASSERT_EQ(queued.size(), 3u);
    // The first transfer has already started, without the run loop being pumped.
    EXPECT_TRUE(r.sending());

    // The first has been answered; until the main thread runs its completion the
    // others wait.
    ASSERT_TRUE(analytics_test::wait_until([&] { return r.completion_posted(); }));
    EXPECT_EQ(server->hits("/collect"), 1);
    // The front hit is still queued while its completion waits. So the queue loses a hit only when
    // the main thread runs that completion, and the next POST cannot start before then.
    EXPECT_EQ(r.queued().size(), 3u);
    // Pumping runs each completion in turn, and the three hits drain one after another.
    ASSERT_TRUE(pump_until([&] { return r.queued().empty() && !r.sending(); }));

    const auto reqs = collect_requests();
    ASSERT_EQ(reqs.size(), 3u) << "the failed first hit is not sent again";
    for (size_t i = 0; i < reqs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reqs[i].method, "POST");
        EXPECT_EQ(reqs[i].body, queued[i]);
        EXPECT_EQ(reqs[i].header("Content-Type"), "application/json");
        // rfind with a start of 0 is a starts-with check: the User-Agent begins with the version
        // string given to start_session, then a dash.
        EXPECT_EQ(reqs[i].header("User-Agent").rfind("Kestrion Installer 4.13r1-", 0), 0u)
            << reqs[i].header("User-Agent");
    }
}

TEST_F(AnalyticsSend, AFailedHitIsDroppedAndTheNextOneGoes) {
    // Each row spoils only the first POST. The second hit must still arrive, and the first must
    // not be seen a second time.
    const struct row {
        const char* name;
        std::function<void()> arrange;
        int requests_seen;  // by the server, for both hits
    } rows[] = {
        {"answered 500", [&] { server->set_fault("/collect", kt::http_fault_spec(kt::http_fault::status).with_status(500).with_first_n(1)); }, 2},
        {"reset without an answer",
         [&] { server->set_fault("/collect", kt::http_fault_spec(kt::http_fault::reset_before_headers).with_first_n(1)); }, 2},
        {"answered 404", [&] { server->set_fault("/collect", kt::http_fault_spec(kt::http_fault::status).with_status(404).with_first_n(1)); }, 2},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        // The server's request list spans the whole test, so each row counts and indexes from
        // where the previous row stopped.
        const size_t before = collect_requests().size();
        c.arrange();
        // A new recorder for each row starts with an empty queue.
        ins_analytics_recorder r;
        r.send_hit("event", "First", string_map(), "", "", 0);
        r.send_hit("event", "Next", string_map(), "", "", 0);
        ASSERT_TRUE(pump_until([&] { return r.queued().empty() && !r.sending(); }));
        const auto reqs = collect_requests();
        // Exactly two requests in every row: the failed hit is not retried, and the failure does
        // not stop the next hit.
        ASSERT_EQ(reqs.size() - before, static_cast<size_t>(c.requests_seen));
        EXPECT_NE(reqs[before].body.find("&ec=First"), std::string::npos);
        EXPECT_NE(reqs[before + 1].body.find("&ec=Next"), std::string::npos);
        // Faults are cleared so that no fault from this row reaches the next one.
        server->clear_faults();
    }
}

TEST_F(AnalyticsSend, NobodyListeningDropsEveryHit) {
    // Nothing listens on this host, so each connection fails without any answer.
    cmd_line_store().options["--analytics_host"] = kt::http_test_server::closed_host();
    ins_analytics_recorder r;
    r.send_hit("event", "A", string_map(), "", "", 0);
    r.send_hit("event", "B", string_map(), "", "", 0);
    ASSERT_TRUE(pump_until([&] { return r.queued().empty() && !r.sending(); }));
    EXPECT_FALSE(r.completion_posted());
}

TEST_F(AnalyticsSend, DeletingTheRecorderCancelsAStalledTransferAndJoinsIt) {
    // With no first_n, every request stalls, so the transfer never ends by itself.
    server->set_fault("/collect", kt::http_fault_spec(kt::http_fault::stall));
    auto r = std::make_unique<ins_analytics_recorder>();
    r->send_hit("event", "Stalls", string_map(), "", "", 0);
    r->send_hit("event", "Never sent", string_map(), "", "", 0);
    // The server has seen the first hit; the second is still queued behind it.
    ASSERT_TRUE(analytics_test::wait_until([&] { return server->hits("/collect") == 1; }));
    EXPECT_TRUE(r->sending());
    EXPECT_FALSE(r->completion_posted());
    // Returns only once the transfer's thread has ended.
    r.reset();
    // The loop is run once after the deletion, so anything posted by the cancelled transfer is
    // processed before the server's hits are counted.
    UTL_runloop_run(100, 1000000);
    EXPECT_EQ(server->hits("/collect"), 1) << "queued hits are dropped unsent";
}

// Counts the completions that reach it.
struct counting_recorder : ins_analytics_recorder {
    // The counter is a function-local static, so it survives the deletion of a recorder and is
    // shared by every instance.
    static int& runs() {
        static int n = 0;
        return n;
    }
    // This override counts each call and then hands it to the base class, so run() behaves as
    // before apart from the count.
    void run() override {
        ++runs();
        ins_analytics_recorder::run();
    }
};

TEST_F(AnalyticsSend, ACompletionQueuedForADeletedRecorderDoesNothing) {
    // The static keeps its value from earlier tests in the same process, so it is set back to zero
    // here.
    counting_recorder::runs() = 0;
    auto r = std::make_unique<counting_recorder>();
    r->send_hit("event", "A", string_map(), "", "", 0);
    // The transfer has ended and posted its completion, which has not run yet.
    ASSERT_TRUE(analytics_test::wait_until([&] { return r->completion_posted(); }));
    r.reset();
    UTL_runloop_run(100, 1000000);
    // A count of zero after running the loop shows that the queued completion never reached run()
    // on the deleted object.
    EXPECT_EQ(counting_recorder::runs(), 0);

    // A live one gets its completion.
    auto live = std::make_unique<counting_recorder>();
    live->send_hit("event", "B", string_map(), "", "", 0);
    ASSERT_TRUE(pump_until([&] { return live->queued().empty(); }));
    EXPECT_EQ(counting_recorder::runs(), 1);
}

}  // namespace

namespace {

// The rows show that case is ignored and that a port or a trailing dot is allowed. A bare
// "invalid" counts, but "invalid" as a first label or inside a word does not, and neither do IP
// literals.
TEST(AnalyticsHost, NamesInTheReservedInvalidDomainAreKnownUndeliverable) {
    const struct row {
        const char* host;
        bool invalid;
    } rows[] = {{"analytics.kestrion.invalid", true}, {"ANALYTICS.Kestrion.INVALID:8080", true},
                {"x.invalid.", true},                 {"invalid", true},
                {"127.0.0.1:9", false},               {"invalid.example", false},
                {"notinvalid", false},                {"[::1]:80", false},
                {"analytics.kestrion.test", false}};
    for (const row& r : rows) EXPECT_EQ(ins_host_is_reserved_invalid(r.host), r.invalid) << r.host;
}

TEST_F(AnalyticsSend, TheDefaultHostIsNeverAskedFor) {
    // Erasing the option leaves the built-in default host in force.
    cmd_line_store().options.erase("--analytics_host");
    EXPECT_EQ(ins_analytics_collect_url(), "http://analytics.kestrion.invalid/collect");
    ins_analytics_recorder r;
    r.send_hit("event", "A", string_map(), "", "", 0);
    r.start_session("Kestrion", "Kestrion Installer 4.13r1", string_map());
    // Both the hit and the session start are dropped before queueing, since the default host can
    // never be reached.
    EXPECT_FALSE(r.sending()) << "no transfer, so no name lookup";
    EXPECT_TRUE(r.queued().empty());
    // A usable host afterwards gets the next hit.
    cmd_line_store().options["--analytics_host"] = "127.0.0.1:" + std::to_string(server->port());
    r.send_hit("event", "B", string_map(), "", "", 0);
    ASSERT_TRUE(pump_until([&] { return r.queued().empty() && !r.sending(); }));
    const auto reqs = collect_requests();
    // Only B arrives, because A and the session hit were never queued.
    ASSERT_EQ(reqs.size(), 1u);
    // The trailing '&' makes sure the value is exactly B and not merely starts with it.
    EXPECT_NE(reqs[0].body.find("&ec=B&"), std::string::npos) << reqs[0].body;
}

}  // namespace

namespace {

// The request log that lets hits be checked from outside the server's process.
TEST_F(AnalyticsSend, TheServerRequestLogHoldsEachPostWhole) {
    const std::string log = m_dir_ref() / "requests.txt";
    ASSERT_TRUE(server->set_request_log(log));
    // A path in a missing folder is refused. The log is then set again, so the test does not
    // depend on what a failed call leaves behind.
    EXPECT_FALSE(server->set_request_log(m_dir_ref() / "no such folder/requests.txt"));
    ASSERT_TRUE(server->set_request_log(log));
    ins_analytics_recorder r;
    // The line breaks, including a blank line, check that each body is taken by its Content-Length
    // and not by a search for a blank line.
    r.send_hit("event", "Line\n\nbreaks", string_map(), "", "", 0);
    r.send_hit("event", "Second", string_map(), "", "", 0);
    // The expected bodies are copied before pumping, because the queue empties as the sends
    // complete.
    const std::deque<std::string> sent = r.queued();
    ASSERT_TRUE(pump_until([&] { return r.queued().empty() && !r.sending(); }));
    const std::string text = kt::read_file(log);
    size_t at = 0;
    for (const std::string& body : sent) {
        SCOPED_TRACE(body);
        const std::string request_line = "POST /collect HTTP/1.1\n";
        ASSERT_EQ(text.compare(at, request_line.size(), request_line), 0) << text.substr(at);
        // The first blank line after the request line ends the headers; the body always comes
        // after it.
        const size_t blank = text.find("\n\n", at);
        ASSERT_NE(blank, std::string::npos);
        // The head keeps the last header's '\n', so the searches below that are wrapped in '\n'
        // also match the final header.
        const std::string head = text.substr(at, blank - at + 1);
        EXPECT_NE(head.find("\nContent-Type: application/json\n"), std::string::npos) << head;
        EXPECT_NE(head.find("\nContent-Length: " + std::to_string(body.size()) + "\n"), std::string::npos) << head;
        EXPECT_EQ(text.substr(blank + 2, body.size() + 1), body + "\n");
        // Each record is the head, "\n\n", the body and one '\n'. For example, with the blank line
        // at 120 and a 40-byte body, the next record starts at 163.
        at = blank + 2 + body.size() + 1;
    }
    // After the last record, nothing else may remain in the log.
    EXPECT_EQ(at, text.size()) << "nothing else logged";
}

}  // namespace
