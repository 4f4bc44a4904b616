/*
 * Checks devices that pass messages to each other: how partners are linked, how messages travel,
 * who deletes them, and what happens when a device is destroyed. ConnectTo enters the target among
 * the caller's second partners and the caller among the target's first partners, and messages pass
 * only between linked devices. Sending hands the message over for good, whether it is delivered or
 * refused. Tracked messages are counted in a shared counter, so a count of zero at the end of a
 * test means that none leaked. The later tests send from several threads and destroy devices
 * during deliveries.
 */
#include "devices/device.h"

#include "base/scheduler.h"
#include "device_test_support.h"
#include "devices/message.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace device_test;

namespace {

// Shows a device's partner sets and queues.
class Probe : public TQDevice_w_queue {
public:
    explicit Probe(TQVizuveScheduler2& scheduler, bool keepInbox = false)
        : TQDevice_w_queue(scheduler), keepInbox_(keepInbox) {}
    // True keeps the received messages in the inbox; false lets the device delete them after the
    // hook.
    bool _process_inbox_hook() override { return keepInbox_; }
    std::size_t FirstPartners() { return firstPartners.size(); }
    std::size_t SecondPartners() { return secondPartners.size(); }
    std::size_t InboxSize() {
        std::lock_guard<std::mutex> lock(inboxMutex);
        return inbox.size();
    }

private:
    bool keepInbox_;
};

class Devices : public ::testing::Test {
protected:
    // The caller passes the raw pointer straight on to a device, which then owns the message.
    TQMessage* Tracked(std::string refID = "1") { return new TrackedMessage(alive, refID); }
    // The reference ids of what a device received, in order.
    static std::vector<std::string> RefIDs(RecordingDevice& device) {
        // The ids are copied because the messages taken from the device are deleted when the loop
        // ends.
        std::vector<std::string> ids;
        for (Received const& r : device.Take())
            ids.push_back(r.message->GetRefID());
        return ids;
    }

    // The scheduler and the counter belong to the fixture, so they outlive the devices that each
    // test creates as locals.
    TQVizuveScheduler2 scheduler;
    std::atomic<int> alive{0};
};

TEST_F(Devices, ConnectingLinksBothSidesOnce) {
    struct Case {
        // The four numbers are the sizes of the partner sets afterwards. After a.ConnectTo(&b)
        // they are 0, 1, 1, 0: b is a second partner of a, and a is a first partner of b.
        char const* name;
        std::function<void(Probe& a, Probe& b)> connect;
        std::size_t aFirst, aSecond, bFirst, bSecond;
    };
    std::vector<Case> const cases = {
        {"a to b", [](Probe& a, Probe& b) { a.ConnectTo(&b); }, 0, 1, 1, 0},
        {"a to b twice",
         [](Probe& a, Probe& b) {
             a.ConnectTo(&b);
             a.ConnectTo(&b);
         },
         0, 1, 1, 0},
        {"a to b and b to a",
         [](Probe& a, Probe& b) {
             a.ConnectTo(&b);
             b.ConnectTo(&a);
         },
         1, 1, 1, 1},
        {"to itself and to null",
         [](Probe& a, Probe& b) {
             // A device never becomes its own partner, and null is ignored, so all sets stay
             // empty.
             a.ConnectTo(&a);
             a.ConnectTo(nullptr);
             b.RegisterFirst(&b);
             b.RegisterSecond(nullptr);
         },
         0, 0, 0, 0},
    };
    for (Case const& c : cases) {
        Probe a(scheduler);
        Probe b(scheduler);
        c.connect(a, b);
        EXPECT_EQ(a.FirstPartners(), c.aFirst) << c.name;
        EXPECT_EQ(a.SecondPartners(), c.aSecond) << c.name;
        EXPECT_EQ(b.FirstPartners(), c.bFirst) << c.name;
        EXPECT_EQ(b.SecondPartners(), c.bSecond) << c.name;
        // A partner in either set is enough, so a link made from one side lets both devices send.
        bool const linked = c.aFirst + c.aSecond != 0;
        EXPECT_EQ(a._ckeck_sender(&b), linked) << c.name;
        EXPECT_EQ(b._ckeck_sender(&a), linked) << c.name;
        EXPECT_FALSE(a._ckeck_sender(&a)) << c.name;
        EXPECT_FALSE(a._ckeck_sender(nullptr)) << c.name;
    }
}

TEST_F(Devices, MessagesTravelBothWaysBetweenPartners) {
    RecordingDevice a(scheduler);
    RecordingDevice b(scheduler);
    a.ConnectTo(&b);

    a.SendMessage(Tracked("to b"), &b);
    b.SendMessage(Tracked("to a"), &a);
    // SendMessage goes through the sender; SetMessage hands the message directly to the receiver
    // and names the sender.
    b.SetMessage(Tracked("into b"), &a);
    // Delivery is synchronous: everything has arrived when the calls return.
    std::vector<Received> atB = b.Take();
    ASSERT_EQ(atB.size(), 2u);
    EXPECT_EQ(atB[0].message->GetRefID(), "to b");
    EXPECT_EQ(atB[0].sender, &a);
    EXPECT_EQ(atB[1].message->GetRefID(), "into b");
    EXPECT_EQ(atB[1].sender, &a);
    EXPECT_EQ(RefIDs(a), std::vector<std::string>{"to a"});
    // The list still holds b's messages, so the count can reach zero only after this; those of a
    // went inside RefIDs.
    atB.clear();
    EXPECT_EQ(alive.load(), 0);
}

TEST_F(Devices, MessagesFromOrToNonPartnersAreDeleted) {
    RecordingDevice a(scheduler);
    RecordingDevice b(scheduler);
    RecordingDevice stranger(scheduler);
    a.ConnectTo(&b);
    // Holds two messages, one given to the constructor and one added later, so that a refusal
    // which deletes only one of them leaves the count at 1.
    auto container = [this] {
        auto* c = new TQMessageContainer(Tracked(), nullptr);
        c->messages.push_back(Tracked());
        return c;
    };
    struct Case {
        char const* name;
        std::function<void()> send;
    };
    std::vector<Case> const cases = {
        {"send to a stranger", [&] { a.SendMessage(Tracked(), &stranger); }},
        {"send to null", [&] { a.SendMessage(Tracked(), nullptr); }},
        {"set from a stranger", [&] { b.SetMessage(Tracked(), &stranger); }},
        {"set from null", [&] { b.SetMessage(Tracked(), nullptr); }},
        {"container to a stranger", [&] { a.SendMessages(container(), &stranger); }},
        {"container from null", [&] { b.SetMessages(container(), nullptr); }},
        {"null message and container",
         [&] {
             a.SendMessage(nullptr, &b);
             b.SetMessages(nullptr, &a);
         }},
    };
    // The count is checked after each case, which ties a leak to the case that caused it.
    for (Case const& c : cases) {
        c.send();
        EXPECT_EQ(alive.load(), 0) << c.name;
        EXPECT_EQ(a.Count() + b.Count() + stranger.Count(), 0u) << c.name;
    }

    // b forgets a on its side only: a still sends, b refuses it on hand-over.
    b.UnregisterFirst(&a);
    // Only b's set has changed. a still lists b among its second partners, so the message gets
    // past a's own check.
    EXPECT_TRUE(a._ckeck_sender(&b));
    a.SendMessage(Tracked(), &b);
    EXPECT_EQ(alive.load(), 0);
    EXPECT_EQ(b.Count(), 0u);
}

TEST_F(Devices, AnInboxIsEmptiedUnlessItsHookKeepsIt) {
    RecordingDevice sender(scheduler);
    // Both receivers are held by pointer, so that the keeper can be destroyed in the middle of the
    // test while its inbox is full.
    auto dropper = std::make_unique<Probe>(scheduler);
    auto keeper = std::make_unique<Probe>(scheduler, true);
    sender.ConnectTo(dropper.get());
    sender.ConnectTo(keeper.get());

    sender.SendMessage(Tracked(), dropper.get());
    EXPECT_EQ(alive.load(), 0) << "a base device deletes what it receives";
    sender.SendMessage(Tracked(), keeper.get());
    // The second message takes the direct way; both ways end in the same inbox.
    keeper->SetMessage(Tracked(), &sender);
    EXPECT_EQ(keeper->InboxSize(), 2u);
    EXPECT_EQ(alive.load(), 2);
    keeper.reset();
    EXPECT_EQ(alive.load(), 0) << "a destroyed device deletes its queues";
}

TEST_F(Devices, AReplyIsHandledInTheSendersNextPassWithoutANestedPump) {
    RecordingDevice a(scheduler);
    RecordingDevice b(scheduler);
    a.ConnectTo(&b);
    b.reaction = [&](RecordingDevice& self, TQMessage&) { self.SendMessage(Tracked("reply"), &a); };
    // A nested pump on a would handle the reply inside b's pump, before b's pump returned.
    std::atomic<int> bPumpsWhenReplied{-1};
    // Notes how many of b's pump calls had ended when a handled the reply. The start value of -1
    // would remain if no reply came.
    a.reaction = [&](RecordingDevice&, TQMessage&) { bPumpsWhenReplied = b.PumpsDone(); };
    a.SendMessage(Tracked("ask"), &b);
    EXPECT_EQ(RefIDs(b), std::vector<std::string>{"ask"});
    EXPECT_EQ(RefIDs(a), std::vector<std::string>{"reply"}) << "handled before the send returned";
    // Two calls had ended: the one from the reply's send, which found b busy and left at once, and
    // b's own. So b was finished before a began on the reply.
    EXPECT_EQ(bPumpsWhenReplied.load(), 2) << "the reply's send found b pumping; then b's pump";
    EXPECT_EQ(a.PumpsDone(), 2) << "the hand-over of the reply found a pumping; then a's pump";
}

TEST_F(Devices, AReceiverMaySendThroughTheDeviceThatDeliversToIt) {
    RecordingDevice a(scheduler);
    RecordingDevice b(scheduler);
    RecordingDevice c(scheduler);
    a.ConnectTo(&b);
    a.ConnectTo(&c);
    // This runs while a is still handing "first" to b. If a held a lock during the hand-over that
    // its sending also needs, the relayed message would wait for itself.
    b.reaction = [&](RecordingDevice&, TQMessage&) { a.SendMessage(Tracked("relayed"), &c); };
    FinishesOrDies("relaying send", [&] { a.SendMessage(Tracked("first"), &b); });
    EXPECT_EQ(RefIDs(b), std::vector<std::string>{"first"});
    EXPECT_EQ(RefIDs(c), std::vector<std::string>{"relayed"});
}

TEST_F(Devices, TwoThreadsDeliveringInOppositeDirectionsBothFinish) {
    RecordingDevice a(scheduler);
    RecordingDevice b(scheduler);
    a.ConnectTo(&b);
    constexpr int kEach = 3;
    std::atomic<int> ready{0};
    auto sender = [&](RecordingDevice& from, RecordingDevice& to, char const* tag) {
        // Each thread reports in and waits for the other, so that the sends in both directions
        // overlap.
        ++ready;
        while (ready.load() < 2)
            std::this_thread::yield();
        for (int i = 0; i < kEach; ++i)
            from.SendMessage(Tracked(tag + std::to_string(i)), &to);
    };
    // If each thread kept its own device locked while entering the other one, the two would wait
    // for each other forever.
    FinishesOrDies("crossing sends", [&] {
        std::thread ab(sender, std::ref(a), std::ref(b), "ab");
        std::thread ba(sender, std::ref(b), std::ref(a), "ba");
        ab.join();
        ba.join();
    });
    // The order holds within each direction; nothing is required of the order between the two.
    EXPECT_EQ(RefIDs(b), (std::vector<std::string>{"ab0", "ab1", "ab2"}));
    EXPECT_EQ(RefIDs(a), (std::vector<std::string>{"ba0", "ba1", "ba2"}));
    EXPECT_EQ(alive.load(), 0);
}

TEST_F(Devices, DestroyingADeviceUnlinksItFromItsPartners) {
    Probe a(scheduler);
    Probe c(scheduler);
    auto b = std::make_unique<Probe>(scheduler);
    // b gets a partner on each side, a as a first and c as a second one, so its end has to clean
    // up both kinds of set.
    a.ConnectTo(b.get());
    b->ConnectTo(&c);
    // Kept as a number: the device is gone, only its address is compared.
    std::uintptr_t volatile goneAddress = reinterpret_cast<std::uintptr_t>(b.get());
    b.reset();
    auto* const gone = reinterpret_cast<TQDevice_w_queue*>(goneAddress);
    EXPECT_EQ(a.SecondPartners(), 0u);
    EXPECT_EQ(c.FirstPartners(), 0u);
    a.SendMessage(Tracked(), gone); // refused by pointer comparison alone
    EXPECT_EQ(alive.load(), 0);

    // A device that forgot its partner on its own side is still erased from the partner's.
    auto forgetful = std::make_unique<Probe>(scheduler);
    a.ConnectTo(forgetful.get());
    forgetful->UnregisterFirst(&a);
    forgetful->ConnectTo(&c);
    // The opposite case: the device still lists c, but c no longer lists it. The destructor has to
    // cope with a partner that is already unlinked.
    c.UnregisterFirst(forgetful.get());
    forgetful.reset();
    EXPECT_EQ(a.SecondPartners(), 0u);
    EXPECT_EQ(c.FirstPartners(), 0u);
}

TEST_F(Devices, DestroyingADeviceWaitsForTheDeliveryRunningInIt) {
    RecordingDevice a(scheduler);
    auto b = std::make_unique<RecordingDevice>(scheduler);
    a.ConnectTo(b.get());
    // The sending thread needs a pointer of its own, because b is changed by the reset in the main
    // thread.
    RecordingDevice* const target = b.get();
    std::atomic<bool> entered{false};
    std::atomic<bool> sawUnlink{false};
    b->reaction = [&](RecordingDevice& self, TQMessage&) {
        entered = true;
        // Hold the delivery until the destructor has begun: it unlinks first.
        auto const deadline = std::chrono::steady_clock::now() + kPatience;
        // a stops listing b once b's destructor has unlinked it. The deadline ends the loop if
        // that never happens, and the flag below then stays false.
        while (a._ckeck_sender(&self) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawUnlink = !a._ckeck_sender(&self);
    };
    std::thread delivery([&] { a.SendMessage(Tracked(), target); });
    // The reset must not come first: b would already be unlinked, the message would be refused,
    // and the reaction would never run.
    while (!entered)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    b.reset(); // returns only after the delivery left b
    EXPECT_TRUE(sawUnlink);
    delivery.join();
    EXPECT_EQ(alive.load(), 0);
    // The address is now only looked up among a's partners and never followed, so the message is
    // refused and deleted.
    a.SendMessage(Tracked(), target);
    EXPECT_EQ(alive.load(), 0);
}

// A device that pumps once per queueing call instead of 99 times, so that hand-overs between
// such devices come thick and fast; it counts what reaches its inbox and drops it.
class QuickDevice : public TQDevice_w_queue {
public:
    explicit QuickDevice(TQVizuveScheduler2& scheduler) : TQDevice_w_queue(scheduler) {}
    // Detaching belongs in this destructor: after its body the counter is destroyed and the
    // overrides below no longer apply, while a delivery could still be running.
    ~QuickDevice() override { _detach(); }
    void _process_in_and_out() override {
        _process_inbox();
        _process_outbox();
    }
    bool _process_inbox_hook() override {
        // The hook has to be called without this mutex held, because a std::mutex cannot be locked
        // twice by the same thread.
        std::lock_guard<std::mutex> lock(inboxMutex);
        received += static_cast<int>(inbox.size());
        return false;
    }
    std::size_t Partners() {
        std::lock_guard<std::recursive_mutex> lock(registrationMutex);
        return firstPartners.size() + secondPartners.size();
    }
    // Atomic because the sending threads raise it while the test's main thread polls it.
    std::atomic<int> received{0};
};

TEST_F(Devices, ADeviceMayBeDestroyedWhileEightThreadsSendToIt) {
    constexpr int kSenders = 8;
    constexpr int kDestinations = 100;
    std::vector<std::unique_ptr<QuickDevice>> senders;
    // The senders are created outside the block that runs the threads, so every thread has been
    // joined before a sender is destroyed.
    for (int i = 0; i < kSenders; ++i)
        senders.push_back(std::make_unique<QuickDevice>(scheduler));
    // The destination the senders aim at; after its destruction it is only compared.
    std::atomic<TQDevice_w_queue*> target{nullptr};
    std::atomic<long> sends{0};
    {
        // Stopped and joined however the block is left.
        struct Senders {
            std::atomic<bool> done{false};
            std::vector<std::thread> threads;
            ~Senders() {
                // Set before the joins, since the threads loop until they see it.
                done = true;
                for (std::thread& thread : threads)
                    thread.join();
            }
        } running;
        for (auto& sender : senders) {
            // The sender's pointer is copied because the loop variable moves on; the rest is
            // shared by reference and outlives the threads.
            running.threads.emplace_back([&, from = sender.get()] {
                long sent = 0;
                while (!running.done) {
                    // The target is null until the first destination is published, so the threads
                    // start by spinning.
                    if (TQDevice_w_queue* to = target.load()) {
                        from->SendMessage(Tracked(), to);
                        ++sent;
                    }
                }
                // Each thread adds its total once at the end, so the sending loop does not contend
                // for the shared counter.
                sends += sent;
            });
        }
        for (int round = 0; round < kDestinations; ++round) {
            auto destination = std::make_unique<QuickDevice>(scheduler);
            // Every sender is linked before the address is published; otherwise the first sends to
            // the new destination would be refused.
            for (auto& sender : senders)
                sender->ConnectTo(destination.get());
            target = destination.get();
            // Destroyed once deliveries arrive, while the senders go on.
            auto const deadline = std::chrono::steady_clock::now() + kPatience;
            // Waits for eight messages in all, not for one from each sender. The deadline keeps a
            // round without deliveries from hanging the test.
            while (destination->received < kSenders && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            // The target keeps the old address until the next round, so the senders go on aiming
            // at the device during and after its destruction.
            FinishesOrDies("destroying a device that eight threads send to",
                           [&] { destination.reset(); });
        }
    }
    // Without this the test could pass although no thread had ever sent anything.
    EXPECT_GT(sends.load(), 0);
    for (auto& sender : senders)
        EXPECT_EQ(sender->Partners(), 0u) << "unlinked on both sides";
    // Messages may still wait in the senders' own queues; destroying the senders deletes them
    // before the final count.
    senders.clear();
    EXPECT_EQ(alive.load(), 0) << "every message was delivered or dropped, none leaked";
}

} // namespace
