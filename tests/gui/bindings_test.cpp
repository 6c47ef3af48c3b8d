/*
 * Tests how the controller's bindings (int, ratio, bool, string) and its value and text watches
 * store edits and report changes on frames run by update_tree. Each test builds a
 * shown_controller, acts through a binding's setters or by writing the bound variable or the
 * controller's fields directly, runs one or more updates, and then checks what a counter listener
 * heard. Setter edits to the int, string and value bindings go unreported, while the bool binding
 * reports a click at the next update. Writes made behind a binding's back are reported once, on a
 * later frame.
 */
#include <cmath>
#include <limits>
#include <memory>

#include "tests/gui/gui_test_util.h"

namespace {

// Records the message number of each broadcast it receives, in order, so a test can compare the
// whole list heard with an expected vector.
class counter : public UTL_listener {
public:
    void receive(int64_t message, int64_t, UTL_broadcaster*) override { got.push_back(static_cast<int>(message)); }
    std::vector<int> got;
};

// A controller shown at 100 × 40 whose tree is updated by frames.
struct shown_controller {
    // The root is 100 × 40 and fully visible, so bindings are polled;
    // HiddenRootPollsWatchesButNotBindings shows that zero height or near-zero visibility stops
    // that polling.
    std::unique_ptr<test_controller> c = std::make_unique<test_controller>("screen");
    shown_controller() {
        auto* root = new test_widget("root", nullptr);
        root->m_bounds = {0, 0, 100, 40};
        c->set_root_widget(root);
    }
    // One frame: the controller's watches and bindings are compared with their bound values here,
    // and any reports are sent.
    void update() { gui_widget_controller::update_tree(c.get()); }
};

using BindingTest = gui_fixture;

TEST_F(BindingTest, IntBinding) {
    shown_controller s;
    int v = 5;
    int_2_way_binding_provider* b = s.c->bind_int(&v, 1, 10);
    struct row {
        const char* what;
        std::function<void()> act;
        int stored;
        std::string text;
    } rows[] = {
        {"10.6 rounds to 11, clamped", [&] { b->set_value(0, 10.6f); }, 10, "10"},
        {"-0.5 rounds to -1, clamped", [&] { b->set_value(0, -0.5f); }, 1, "1"},
        {"2.5 rounds away from zero", [&] { b->set_value(0, 2.5f); }, 3, "3"},
        {"text read from its start", [&] { EXPECT_TRUE(b->set_text(0, "7abc")); }, 7, "7"},
        {"text without digits", [&] { EXPECT_TRUE(b->set_text(0, "abc")); }, 1, "1"},
        {"a huge value", [&] { b->set_value(0, 1e30f); }, 10, "10"},
        {"not a number keeps the value", [&] { b->set_value(0, std::nanf("")); }, 10, "10"},
    };
    counter heard;
    // The third argument, 1, is the message the counter later hears.
    b->add_change_callback(99, &heard, 1, 0);
    for (const row& r : rows) {
        r.act();
        EXPECT_EQ(v, r.stored) << r.what;
        std::string text;
        b->get_text(0, text);
        EXPECT_EQ(text, r.text) << r.what;
        EXPECT_EQ(b->get_value(0), static_cast<float>(r.stored)) << r.what;
        // Updating after each row shows that setter edits stay unreported across frames too, not
        // just at the moment they are made.
        s.update();
    }
    EXPECT_TRUE(heard.got.empty());  // changes made through the control are not reported
    float lo, hi;
    b->get_range(0, lo, hi);
    EXPECT_EQ(lo, 1.0f);
    EXPECT_EQ(hi, 10.0f);
    EXPECT_EQ(b->get_step(0), 1.0f);
    v = 4;  // the program's own change
    // Two frames but only one report: once the change has been sent, the second frame sees no
    // difference.
    s.update();
    s.update();
    EXPECT_EQ(heard.got, (std::vector<int>{1}));
}

// The ratio is shown as a percentage: a stored 0.25 reads as 25 and "25%", a value of 75 is stored
// as 0.75, and anything outside 0–100 is clamped to 0 or 1.
TEST_F(BindingTest, RatioBinding) {
    shown_controller s;
    float v = 0.25f;
    ratio_2_way_binding_provider<float>* b = s.c->bind_ratio(&v);
    std::string text;
    b->get_text(0, text);
    EXPECT_EQ(text, "25%");
    EXPECT_FLOAT_EQ(b->get_value(0), 25.0f);
    struct row {
        const char* what;
        std::function<void()> act;
        float stored;
        const char* text;
    } rows[] = {
        {"text 50 stores 0.5", [&] { EXPECT_TRUE(b->set_text(0, "50")); }, 0.5f, "50%"},
        {"value 75", [&] { b->set_value(0, 75.0f); }, 0.75f, "75%"},
        {"above 100 stays a whole", [&] { b->set_value(0, 150.0f); }, 1.0f, "100%"},
        {"below 0 stays nothing", [&] { b->set_value(0, -20.0f); }, 0.0f, "0%"},
        {"text above 100", [&] { b->set_text(0, "250"); }, 1.0f, "100%"},
    };
    for (const row& r : rows) {
        r.act();
        EXPECT_FLOAT_EQ(v, r.stored) << r.what;
        b->get_text(0, text);
        EXPECT_EQ(text, r.text) << r.what;
    }
    float lo, hi;
    b->get_range(0, lo, hi);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 100.0f);
    EXPECT_EQ(b->get_step(0), 0.0f);
    counter heard;
    b->add_listener(0, &heard, 2, 0);
    s.update();
    EXPECT_TRUE(heard.got.empty());
    // A NaN compares unequal even to itself, so each update sees a change and reports it: two
    // frames, two messages.
    v = std::numeric_limits<float>::quiet_NaN();  // never equal: reported every update
    s.update();
    s.update();
    EXPECT_EQ(heard.got, (std::vector<int>{2, 2}));
}

TEST_F(BindingTest, BoolBindingReportsAClickAtTheNextUpdate) {
    shown_controller s;
    bool v = false;
    bool_2_way_binding_provider* b = s.c->bind_bool(&v);
    counter heard;
    b->add_change_callback(0, &heard, 3, 0);
    std::string text;
    b->get_text(0, text);
    EXPECT_EQ(text, "False");
    // Text cannot set a bool: set_text refuses, and the variable stays false.
    EXPECT_FALSE(b->set_text(0, "True"));
    EXPECT_FALSE(v);
    b->set_value(0, 1.0f);  // the check box clicked on
    EXPECT_TRUE(v);
    EXPECT_EQ(b->get_value(0), 1.0f);
    b->get_text(0, text);
    EXPECT_EQ(text, "True");
    s.update();
    EXPECT_EQ(heard.got, (std::vector<int>{3}));
    s.update();
    EXPECT_EQ(heard.got.size(), 1u);
    // 0.4 rounds to 0, so the bound bool becomes false.
    b->set_value(0, 0.4f);  // rounds to 0
    EXPECT_FALSE(v);
}

TEST_F(BindingTest, UpperCaseStringIsReportedOnce) {
    shown_controller s;
    std::string v;
    bool asked = false;
    // true asks for upper case; the lambda is what text_query(0) calls and returns.
    string_2_way_binding_provider* b = s.c->bind_string(&v, true, [&] {
        asked = true;
        return true;
    });
    counter heard;
    b->add_listener(0, &heard, 4, 0);
    v = "abc";
    // Upper-casing happens on the frame, rewriting the bound string itself; the change is reported
    // only once over the two frames.
    s.update();
    EXPECT_EQ(v, "ABC");
    s.update();
    EXPECT_EQ(heard.got, (std::vector<int>{4}));
    // Text set through the binding is upper-cased at once and never reported.
    EXPECT_TRUE(b->set_text(0, "xyz"));
    EXPECT_EQ(v, "XYZ");
    s.update();
    EXPECT_EQ(heard.got.size(), 1u);
    EXPECT_TRUE(b->text_query(0));
    EXPECT_TRUE(asked);
    std::string plain;
    EXPECT_FALSE(s.c->bind_string(&plain, false)->text_query(0));
}

// The starting empty text is never reported; the first text is reported once over two frames, and
// going back to empty counts as a change as well.
TEST_F(BindingTest, TextWatchFiresOnTheFirstTextOnce) {
    shown_controller s;
    counter heard;
    s.c->add_listener(7, &heard, 5, 0);
    s.update();
    s.update();
    EXPECT_TRUE(heard.got.empty());
    s.c->m_text = "Ready";
    s.update();
    s.update();
    EXPECT_EQ(heard.got, (std::vector<int>{5}));
    s.c->m_text = "";
    s.update();
    EXPECT_EQ(heard.got.size(), 2u);
}

TEST_F(BindingTest, ValueWatches) {
    shown_controller s;
    counter heard, also;
    s.c->add_change_callback(7, &heard, 6, 0);
    s.c->add_change_callback(7, &also, 7, 0);
    // Two callbacks on the same id share a single watch, and each listener still hears its own
    // message.
    EXPECT_EQ(s.c->m_value_watches.size(), 1u);
    s.c->m_value = 0.5f;
    s.update();
    EXPECT_EQ(heard.got, (std::vector<int>{6}));
    EXPECT_EQ(also.got, (std::vector<int>{7}));
    // A value set through the controller is not reported back.
    s.c->set_value(7, 0.75f);
    // m_value is set to match what set_value stored, so the frame finds no difference and reports
    // nothing.
    s.c->m_value = 0.75f;
    s.update();
    EXPECT_EQ(heard.got.size(), 1u);
}

// The watch fires in every row; the binding reports only when the root has height and its
// visibility is above 0.001.
TEST_F(BindingTest, HiddenRootPollsWatchesButNotBindings) {
    struct row {
        const char* what;
        float visibility;
        gui_rect bounds;
        bool binding_polled;
    } rows[] = {
        {"shown", 1.0f, {0, 0, 100, 40}, true},
        {"hidden", 0.0f, {0, 0, 100, 40}, false},
        {"all but invisible", 0.001f, {0, 0, 100, 40}, false},
        {"no height", 1.0f, {0, 0, 100, 0}, false},
    };
    for (const row& r : rows) {
        shown_controller s;
        s.c->m_root_widget->m_visibility = r.visibility;
        s.c->m_root_widget->m_bounds = r.bounds;
        int v = 0;
        counter watch, binding;
        s.c->add_change_callback(7, &watch, 1, 0);
        s.c->bind_int(&v, 0, 9)->add_change_callback(0, &binding, 2, 0);
        s.c->m_value = 1.0f;
        v = 3;
        s.update();
        EXPECT_EQ(watch.got.size(), 1u) << r.what;
        EXPECT_EQ(binding.got.size(), r.binding_polled ? 1u : 0u) << r.what;
    }
}

TEST_F(BindingTest, APostcardWhoseListenerDiedIsDroppedThenItsWatch) {
    shown_controller s;
    auto* gone = new counter;
    s.c->add_change_callback(7, gone, 1, 0);
    delete gone;
    ASSERT_EQ(s.c->m_value_watches.size(), 1u);
    s.update();  // no change: nothing sent, the postcard stays
    EXPECT_EQ(s.c->m_value_watches.front().postcards.size(), 1u);
    s.c->m_value = 1.0f;
    // The postcard is removed on the frame that sends it; the watch, now empty, is removed on the
    // following frame.
    s.update();  // sent to nobody, then dropped
    EXPECT_EQ(s.c->m_value_watches.size(), 1u);
    EXPECT_TRUE(s.c->m_value_watches.front().postcards.empty());
    s.update();
    EXPECT_TRUE(s.c->m_value_watches.empty());
    // The same for text watches.
    gone = new counter;
    s.c->add_listener(7, gone, 1, 0);
    delete gone;
    s.c->m_text = "x";
    s.update();
    EXPECT_TRUE(s.c->m_text_watches.front().postcards.empty());
    s.update();
    EXPECT_TRUE(s.c->m_text_watches.empty());
}

// The expected values are those of 64-bit FNV-1a; the empty string gives its offset basis
// unchanged.
TEST(TextHash, Fnv1a64) {
    EXPECT_EQ(gui_text_hash(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(gui_text_hash("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(gui_text_hash("foobar"), 0x85944171f73967e8ull);
}

}  // namespace
