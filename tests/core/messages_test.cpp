#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/utils/UTL_messages.h"

namespace {

using received = std::vector<std::pair<std::string, int64_t>>;

class recorder : public UTL_listener {
public:
    recorder(std::string n, received* log) : name(std::move(n)), out(log) {}
    void receive(int64_t message, int64_t parameter, UTL_broadcaster* sender) override {
        out->push_back({name, message * 1000 + parameter});
        senders.push_back(sender);
    }
    std::string name;
    received* out;
    std::vector<UTL_broadcaster*> senders;
};

// Destroys itself when it receives a message.
class one_shot : public UTL_listener {
public:
    explicit one_shot(int* calls) : count(calls) {}
    void receive(int64_t, int64_t, UTL_broadcaster*) override {
        ++*count;
        delete this;
    }
    int* count;
};

TEST(Messages, PostcardReachesItsListenerUntilTheListenerIsGone) {
    received log;
    auto* l = new recorder("a", &log);
    UTL_postcard card(l, 7, 3);
    EXPECT_FALSE(card.has_no_listeners());
    EXPECT_EQ(l->broadcasters().count(&card), 1u);
    card.send();
    EXPECT_EQ(log, (received{{"a", 7003}}));
    delete l;
    EXPECT_TRUE(card.has_no_listeners());
    card.send();
    EXPECT_EQ(log.size(), 1u);
}

TEST(Messages, BroadcasterDestroyedAfterItsListenerTouchesNothingFreed) {
    received log;
    auto* b = new UTL_broadcaster;
    auto* l1 = new recorder("1", &log);
    recorder l2("2", &log);
    b->add_listener(l1);
    b->add_listener(&l2);
    b->add_listener(&l2);  // at most once
    EXPECT_EQ(b->listeners().size(), 2u);
    delete l1;  // under AddressSanitizer a dangling link would be caught below
    EXPECT_EQ(b->listeners().size(), 1u);
    b->broadcast(1, 1);
    EXPECT_EQ(log, (received{{"2", 1001}}));
    delete b;
    EXPECT_TRUE(l2.broadcasters().empty());
}

TEST(Messages, ListenerDestroyingItselfInReceiveDoesNotStopTheBroadcast) {
    received log;
    int shots = 0;
    UTL_broadcaster b;
    std::vector<recorder*> keep;
    // Interleave one-shot listeners with recorders, whatever order the set keeps.
    for (int i = 0; i < 4; ++i) {
        b.add_listener(new one_shot(&shots));
        keep.push_back(new recorder("r" + std::to_string(i), &log));
        b.add_listener(keep.back());
    }
    b.broadcast(2, 5);
    EXPECT_EQ(shots, 4);
    EXPECT_EQ(log.size(), 4u);
    EXPECT_EQ(b.listeners().size(), 4u);
    b.broadcast(2, 6);
    EXPECT_EQ(shots, 4);
    EXPECT_EQ(log.size(), 8u);
    for (recorder* r : keep) delete r;
    EXPECT_TRUE(b.has_no_listeners());
}

TEST(Messages, CopiedPostcardLinksTheSameListeners) {
    received log;
    recorder a("a", &log), b("b", &log);
    UTL_postcard first(&a, 9, 1);
    first.add_listener(&b);
    {
        UTL_postcard second(first);
        EXPECT_EQ(second.listeners(), first.listeners());
        EXPECT_EQ(a.broadcasters().size(), 2u);
        EXPECT_EQ(b.broadcasters().size(), 2u);
        EXPECT_EQ(second.message(), 9);
        EXPECT_EQ(second.parameter(), 1);
        second.send();
        EXPECT_EQ(log.size(), 2u);
    }
    // The copy is gone; the original keeps its links.
    EXPECT_EQ(a.broadcasters().size(), 1u);
    EXPECT_EQ(first.listeners().size(), 2u);
    UTL_postcard nobody(nullptr, 1, 2);
    EXPECT_TRUE(nobody.has_no_listeners());
}

// Every delivery names the broadcaster that made it: a plain broadcaster, a
// postcard, and a copy of that postcard.
TEST(Messages, ReceiverLearnsTheSender) {
    received log;
    recorder r("r", &log);
    UTL_broadcaster plain;
    plain.add_listener(&r);
    UTL_postcard card(&r, 4, 2);
    UTL_postcard copy(card);
    struct row {
        std::function<void()> send;
        UTL_broadcaster* sender;
        int64_t value;
    } rows[] = {
        {[&] { plain.broadcast(1, 5); }, &plain, 1005},
        {[&] { card.send(); }, &card, 4002},
        {[&] { copy.send(); }, &copy, 4002},
    };
    for (const row& w : rows) {
        r.senders.clear();
        log.clear();
        w.send();
        EXPECT_EQ(r.senders, (std::vector<UTL_broadcaster*>{w.sender}));
        EXPECT_EQ(log, (received{{"r", w.value}}));
    }
}

// Delivery follows link order, whatever the listeners' addresses: the listeners
// are linked from the highest address down, and a broadcaster ordered by address
// would reverse them. One leaves inside its receive; the others keep their turn.
TEST(Messages, PostcardsDeliverInLinkOrder) {
    received log;
    std::vector<std::unique_ptr<recorder>> owned;
    for (int i = 0; i < 5; ++i) owned.push_back(std::make_unique<recorder>("", &log));
    std::vector<recorder*> by_address;
    for (auto& r : owned) by_address.push_back(r.get());
    std::sort(by_address.begin(), by_address.end(), std::greater<recorder*>());
    for (size_t i = 0; i < by_address.size(); ++i) by_address[i]->name = std::to_string(i);
    UTL_postcard card(by_address[0], 1, 0);
    int shots = 0;
    card.add_listener(new one_shot(&shots));
    for (size_t i = 1; i < by_address.size(); ++i) card.add_listener(by_address[i]);
    card.send();
    EXPECT_EQ(shots, 1);
    EXPECT_EQ(log, (received{{"0", 1000}, {"1", 1000}, {"2", 1000}, {"3", 1000}, {"4", 1000}}));
    // A copy links the same listeners in the same order.
    log.clear();
    UTL_postcard copy(card);
    copy.send();
    EXPECT_EQ(log, (received{{"0", 1000}, {"1", 1000}, {"2", 1000}, {"3", 1000}, {"4", 1000}}));
}

class counted : public UTL_notifiable {
public:
    counted(int id, std::vector<int>* log) : m_id(id), m_log(log) {}
    void notify(int a, int b, int64_t c) override { m_log->push_back(m_id * 100 + a * 10 + b + static_cast<int>(c)); }
    int m_id;
    std::vector<int>* m_log;
};

TEST(Messages, NotifyAllRunsNewestFirstAndSurvivesRemovals) {
    std::vector<int> log;
    UTL_notifiable* const head_before = UTL_notifiable::list_head();
    UTL_notifiable::notify_all(1, 2, 0);  // whatever the program holds must not care
    {
        counted one(1, &log);
        auto* two = new counted(2, &log);
        counted three(3, &log);
        UTL_notifiable::notify_all(3, 0, 0);
        EXPECT_EQ(log, (std::vector<int>{330, 230, 130}));
        delete two;  // the middle one: neighbours linked to each other
        EXPECT_EQ(three.next(), &one);
        log.clear();
        UTL_notifiable::notify_all(2, 9, 0);
        EXPECT_EQ(log, (std::vector<int>{329, 129}));
    }
    EXPECT_EQ(UTL_notifiable::list_head(), head_before);
}

}  // namespace
