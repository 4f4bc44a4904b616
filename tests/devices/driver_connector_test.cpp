/*
 * Runs the connector between a fake driver and recording subscribers, all on one scheduler. A
 * subscriber's InsertDynamicVariable call yields a variable id and, for a new address, one connect
 * request to the named driver. Values and states the driver sends under that id update the
 * variable and go out to its subscribers. The single-threaded tests read the results right after
 * the call, as delivery is expected to finish inside it. Message kind 0x200 is a value change and
 * 0x202 a state change; id 0 means that no variable was made.
 */
#include "devices/driver_connector.h"

#include "base/scheduler.h"
#include "device_test_support.h"
#include "devices/dynamic_variable.h"
#include "devices/message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace device_test;

namespace {

using DoubleChange = TQValueChangeMessage<double, TQ_DOUBLE>;
using DoubleVariable = TQDynamicVariable<double, double, TQ_DOUBLE>;

// A driver that keeps the connect requests it receives.
class FakeDriver : public TQDriverConnector {
public:
    explicit FakeDriver(TQVizuveScheduler2& scheduler) : TQDriverConnector(scheduler) {}
    ~FakeDriver() override { _detach(); }

    // Moves connect requests to requests_, where Take() finds them, and deletes each container
    // with whatever is left in it. mutex_ is taken inside inboxMutex, while Take() takes mutex_
    // alone, so the two are not locked in opposite orders.
    bool _process_inbox_hook() override {
        std::lock_guard<std::mutex> lock(inboxMutex);
        for (TQMessageContainer* c : inbox) {
            for (TQMessage*& msg : c->messages) {
                if (auto* connect = dynamic_cast<TQDriverConnectMessage*>(msg)) {
                    std::lock_guard<std::mutex> guard(mutex_);
                    requests_.emplace_back(connect);
                    // requests_ owns the request now, so it has to leave the container before that
                    // is deleted.
                    msg = nullptr;
                }
            }
            delete c;
        }
        inbox.clear();
        return true;
    }
    // Empties the list as well, so a later call shows just the requests that came in since.
    std::vector<std::unique_ptr<TQDriverConnectMessage>> Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::unique_ptr<TQDriverConnectMessage>> out;
        out.swap(requests_);
        return out;
    }
    // Publishes a value for a variable, as a driver does.
    void Publish(TQDriverConnector& hub, std::string refID, double value) {
        SendMessage(new DoubleChange(std::move(refID), value), &hub);
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<TQDriverConnectMessage>> requests_;
};

// Results with the same driver and number name the same place even if their types differ. Another
// number, such as 8 instead of 4, gives a second variable.
TQVarConfigAddress Address(std::string driver, TQVarType type, int number = 4) {
    TQVarConfigAddress address;
    address.address1 = "DB1";
    address.address2 = "DBD";
    address.addressNumber = number;
    address.driverName = std::move(driver);
    address.valueType = type;
    return address;
}

// What a subscriber received: kind, value (for double changes) or state.
struct Seen {
    unsigned int kind;
    std::string refID;
    // Also 0.0 for a message that is no double change, so a test has to look at kind as well.
    double value;
    unsigned int state;
    TQMessage* identity;
};

// Empties the device and makes one entry per message, in order of arrival. A message of some other
// kind still gets an entry, with 0.0 and 0, so the size of the result counts them all.
std::vector<Seen> Inspect(RecordingDevice& device, std::vector<Received>& keep) {
    std::vector<Seen> seen;
    for (Received& r : device.Take()) {
        Seen s{r.message->GetMessageTypeID(), r.message->GetRefID(), 0.0, 0, r.message.get()};
        if (auto* value = dynamic_cast<DoubleChange*>(r.message.get()))
            s.value = *value->GetValue();
        if (auto* state = dynamic_cast<TQStateChangeMessage*>(r.message.get()))
            s.state = state->state;
        seen.push_back(s);
        keep.push_back(std::move(r)); // keeps the identities unique while the test looks
    }
    return seen;
}

// Members die in reverse order: the kept messages, the hub, the driver and last the scheduler that
// both devices were built on. Locals of a test, such as its subscribers, are gone before them.
class DriverConnector : public ::testing::Test {
protected:
    DriverConnector() { hub.ConnectDriver("plc", driver); }
    std::unique_ptr<RecordingDevice> Subscriber() {
        auto device = std::make_unique<RecordingDevice>(scheduler);
        device->ConnectTo(&hub);
        return device;
    }
    // An unknown id or a variable of another class throws here, which fails the test instead of
    // reading the wrong object.
    DoubleVariable& Variable(unsigned int id) {
        return dynamic_cast<DoubleVariable&>(*hub.variables.variables.at(id));
    }

    TQVizuveScheduler2 scheduler;
    FakeDriver driver{scheduler};
    TQDriverConnector hub{scheduler};
    std::vector<Received> kept;
};

TEST_F(DriverConnector, CreatesOneVariablePerAddressAndAsksItsDriverOnce) {
    auto first = Subscriber();
    auto second = Subscriber();
    TQVarConfigAddress address = Address("plc", TQ_DOUBLE);
    EXPECT_EQ(hub.InsertDynamicVariable(&address, first.get()), 1u);
    auto requests = driver.Take();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]->refID, "1");
    EXPECT_EQ(requests[0]->address1, "DB1");
    EXPECT_EQ(requests[0]->address2, "DBD");
    EXPECT_EQ(requests[0]->addressNumber, 4);
    EXPECT_EQ(requests[0]->driverName, "plc");
    EXPECT_EQ(requests[0]->valueType, TQ_DOUBLE);
    // The first subscriber of a new variable gets no value or state on subscribing.
    EXPECT_EQ(first->Count(), 0u);
    EXPECT_EQ(Variable(1).GetConfig("address"), &address);

    // The same place asked for as another type is the same variable.
    TQVarConfigAddress asInteger = Address("plc", TQ_INT32);
    EXPECT_EQ(hub.InsertDynamicVariable(&asInteger, second.get()), 1u);
    EXPECT_TRUE(driver.Take().empty());
    std::vector<Seen> seen = Inspect(*second, kept);
    // Joining an existing variable brings its value and then its state at once, here the defaults
    // 0.0 and 0. The value is still a double although an integer was asked for: the first request
    // decided the type.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].kind, 0x200u);
    EXPECT_EQ(seen[0].refID, "1");
    EXPECT_EQ(seen[0].value, 0.0);
    EXPECT_EQ(seen[1].kind, 0x202u);
    EXPECT_EQ(seen[1].state, 0u);
    EXPECT_EQ(hub.variables.variables.size(), 1u);
    EXPECT_EQ(hub.variables.subscribers.at(1),
              (std::set<TQDevice_w_queue*>{first.get(), second.get()}));
}

TEST_F(DriverConnector, CreatesTheVariableClassOfEachValueType) {
    // An unregistered driver: the variable exists and is subscribed, nothing is sent.
    struct Case {
        TQVarType asked;
        TQVarType created; // TQ_NONE: no variable
    };
    std::vector<Case> cases;
    // Each type from 1 to 24 starts out expecting a variable of its own type. The loop below then
    // marks two that create none and turns float arrays into double arrays, which leaves 22
    // variables.
    for (int t = 1; t <= 24; ++t)
        cases.push_back({static_cast<TQVarType>(t), static_cast<TQVarType>(t)});
    for (Case& c : cases) {
        if (c.asked == TQ_STRING_ARRAY || c.asked == TQ_CHAR_ARRAY)
            c.created = TQ_NONE;
        if (c.asked == TQ_FLOAT_ARRAY)
            c.created = TQ_DOUBLE_ARRAY;
    }
    for (int t : {0, 25, -1, 1000})
        cases.push_back({static_cast<TQVarType>(t), TQ_NONE});

    EXPECT_EQ(hub.InsertDynamicVariable(nullptr, &hub), 0u);
    std::vector<std::unique_ptr<TQVarConfigAddress>> addresses;
    unsigned int expectedId = 0;
    RecordingDevice watcher(scheduler);
    for (Case const& c : cases) {
        // The number is the count of addresses so far, 0, 1, 2 and on, so that each case names a
        // different place; equal places would share one variable. The vector keeps the objects
        // alive, since a variable holds the pointer and no copy.
        addresses.push_back(std::make_unique<TQVarConfigAddress>(
            Address("not registered", c.asked, static_cast<int>(addresses.size()))));
        unsigned int const id = hub.InsertDynamicVariable(addresses.back().get(), &watcher);
        if (c.created == TQ_NONE) {
            EXPECT_EQ(id, 0u) << c.asked;
            continue;
        }
        // Ids run on without gaps: a refused type does not use one up.
        EXPECT_EQ(id, ++expectedId) << c.asked;
        TQDynamicVariable_basic& variable = *hub.variables.variables.at(id);
        EXPECT_EQ(variable.type, c.created) << c.asked;
        std::unique_ptr<TQMessage> value(variable.GetValueAsMessage());
        EXPECT_EQ(value->GetValueType(), c.created) << c.asked;
    }
    EXPECT_EQ(hub.variables.variables.size(), expectedId);
    EXPECT_EQ(expectedId, 22u) << "21 value types, and floats as doubles";
    auto* floats =
        dynamic_cast<TQDynamicVariable_Array<double, std::vector<double>, TQ_DOUBLE_ARRAY>*>(
            hub.variables.variables.at(22).get());
    EXPECT_NE(floats, nullptr);
    EXPECT_EQ(watcher.Count(), 0u);
    EXPECT_TRUE(driver.Take().empty());
}

TEST_F(DriverConnector, ForwardsChangesToEverySubscriberAndServesLateOnes) {
    std::vector<std::unique_ptr<RecordingDevice>> subscribers;
    TQVarConfigAddress address = Address("plc", TQ_DOUBLE);
    for (int i = 0; i < 3; ++i) {
        subscribers.push_back(Subscriber());
        EXPECT_EQ(hub.InsertDynamicVariable(&address, subscribers.back().get()), 1u);
        // Drops what the second and third subscriber got on joining, so that only forwarded
        // messages are counted below.
        subscribers.back()->Take();
    }
    // Compares the device pointers. The connector keeps subscribers in a std::set ordered by
    // pointer, so this is the one it reaches last.
    RecordingDevice* const last = std::max_element(subscribers.begin(), subscribers.end())->get();

    auto* original = new DoubleChange("1", 2.5);
    driver.SendMessage(original, &hub);
    for (auto& subscriber : subscribers) {
        std::vector<Seen> seen = Inspect(*subscriber, kept);
        // One message only: the state that the value sets in the variable is not sent along with
        // it.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].kind, 0x200u);
        EXPECT_EQ(seen[0].value, 2.5);
        EXPECT_EQ(seen[0].refID, "1");
        // Copies to all but the highest device address, which gets the message itself.
        EXPECT_EQ(seen[0].identity == original, subscriber.get() == last);
    }
    EXPECT_EQ(Variable(1).publishedValue, 2.5);

    driver.SendMessage(new TQStateChangeMessage("1", 0x5), &hub);
    for (auto& subscriber : subscribers) {
        std::vector<Seen> seen = Inspect(*subscriber, kept);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].kind, 0x202u);
        EXPECT_EQ(seen[0].state, 0x5u);
    }

    auto late = Subscriber();
    EXPECT_EQ(hub.InsertDynamicVariable(&address, late.get()), 1u);
    std::vector<Seen> seen = Inspect(*late, kept);
    ASSERT_EQ(seen.size(), 2u) << "the published value, then the published state";
    EXPECT_EQ(seen[0].kind, 0x200u);
    EXPECT_EQ(seen[0].value, 2.5);
    EXPECT_EQ(seen[1].kind, 0x202u);
    EXPECT_EQ(seen[1].state, 0x5u);
    EXPECT_TRUE(driver.Take().size() == 1u) << "only the first request reached the driver";
}

TEST_F(DriverConnector, DropsWhatNamesNoVariableOrDoesNotFitIt) {
    auto subscriber = Subscriber();
    TQVarConfigAddress address = Address("not registered", TQ_DOUBLE);
    ASSERT_EQ(hub.InsertDynamicVariable(&address, subscriber.get()), 1u);
    std::atomic<int> alive{0};
    // Everything goes in one container, so an entry that is dropped must not keep the later ones
    // from being handled and deleted.
    auto* batch = new TQMessageContainer();
    batch->messages = {
        new DoubleChange("99", 1.0),
        new DoubleChange("4294967297", 1.0), // 2^32 + 1 must not wrap onto id 1
        new DoubleChange("", 1.0),
        new TQValueChangeMessage<int, TQ_INT32>("1", 7),
        new TQDriverConnectMessage("DB1", "DBD", 4, "plc", "1", TQ_DOUBLE),
        new TrackedMessage(alive, "1"),
        nullptr, // a driver's container may hold an empty slot
        new TQStateChangeMessage("99", 0x5),
    };
    driver.SendMessages(batch, &hub);
    EXPECT_EQ(subscriber->Count(), 0u);
    EXPECT_EQ(alive.load(), 0);
    DoubleVariable& variable = Variable(1);
    EXPECT_EQ(variable.currentValue, 0.0) << "a value of another type is not applied";
    EXPECT_EQ(variable.CalcUpdates(), 0u);
}

TEST_F(DriverConnector, ASubscriberMaySubscribeFromItsOwnHook) {
    auto subscriber = Subscriber();
    TQVarConfigAddress address = Address("plc", TQ_DOUBLE);
    TQVarConfigAddress another = Address("plc", TQ_DOUBLE, 8);
    ASSERT_EQ(hub.InsertDynamicVariable(&address, subscriber.get()), 1u);
    driver.Take();
    std::atomic<bool> once{false};
    std::atomic<unsigned int> newId{0};
    subscriber->reaction = [&](RecordingDevice& self, TQMessage& msg) {
        // The repeated subscription below brings another 0x200 message to this same hook, and
        // without the flag it would subscribe again and again. The kind is tested first, so a
        // state message does not use the flag up.
        if (msg.GetMessageTypeID() != 0x200 || once.exchange(true))
            return;
        // Runs while the connector delivers to this device.
        newId = hub.InsertDynamicVariable(&another, &self);
        // Already subscribed: asking again brings the value and state once more, but no second
        // request to the driver.
        hub.InsertDynamicVariable(&address, &self);
    };
    // The hook calls back into the hub while the hub is still delivering on the same thread. A
    // connector that held a plain mutex during delivery would hang here.
    FinishesOrDies("subscribing hook", [&] { driver.Publish(hub, "1", 4.0); });
    EXPECT_EQ(newId.load(), 2u);
    std::vector<Seen> seen = Inspect(*subscriber, kept);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].value, 4.0);
    EXPECT_EQ(seen[1].kind, 0x200u);
    EXPECT_EQ(seen[1].value, 4.0);
    EXPECT_EQ(seen[2].kind, 0x202u);
    EXPECT_EQ(seen[2].state, 0x3u);
    auto requests = driver.Take();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]->refID, "2");
    EXPECT_EQ(requests[0]->addressNumber, 8);
}

TEST_F(DriverConnector, TheFirstDriverOfANameStays) {
    FakeDriver impostor(scheduler);
    hub.ConnectDriver("plc", impostor);
    // The refused driver has no link in either direction, while the link of the first one stays.
    EXPECT_FALSE(hub._ckeck_sender(&impostor));
    EXPECT_FALSE(impostor._ckeck_sender(&hub));
    EXPECT_TRUE(hub._ckeck_sender(&driver));
    TQVarConfigAddress address = Address("plc", TQ_DOUBLE);
    auto subscriber = Subscriber();
    hub.InsertDynamicVariable(&address, subscriber.get());
    EXPECT_EQ(driver.Take().size(), 1u);
    EXPECT_TRUE(impostor.Take().empty());
    EXPECT_EQ(hub._extrainfo(), nullptr);
}

TEST_F(DriverConnector, SubscribersAndADriverMayWorkFromSeveralThreads) {
    constexpr int kSubscribers = 3;
    constexpr int kValues = 3;
    // Equal addresses in distinct objects, one per subscriber.
    std::vector<std::unique_ptr<TQVarConfigAddress>> addresses;
    std::vector<std::unique_ptr<RecordingDevice>> subscribers;
    for (int i = 0; i < kSubscribers; ++i) {
        subscribers.push_back(Subscriber());
        addresses.push_back(std::make_unique<TQVarConfigAddress>(Address("plc", TQ_DOUBLE)));
    }
    // A start gate: the 3 subscribers and the publisher each add one and spin until the count is
    // 4, so that their calls overlap.
    std::atomic<int> ready{0};
    auto startTogether = [&] {
        ++ready;
        while (ready.load() < kSubscribers + 1)
            std::this_thread::yield();
    };
    std::vector<std::thread> threads;
    std::vector<unsigned int> ids(kSubscribers);
    for (int i = 0; i < kSubscribers; ++i) {
        threads.emplace_back([&, i] {
            startTogether();
            ids[i] = hub.InsertDynamicVariable(addresses[i].get(), subscribers[i].get());
        });
    }
    threads.emplace_back([&] {
        startTogether();
        // A value sent before variable 1 exists names no variable and is dropped, so no subscriber
        // can count on seeing all three.
        for (int v = 1; v <= kValues; ++v)
            driver.Publish(hub, "1", v);
    });
    FinishesOrDies("threads", [&] {
        for (std::thread& thread : threads)
            thread.join();
    });

    EXPECT_EQ(ids, std::vector<unsigned int>(kSubscribers, 1u)) << "one variable for all";
    EXPECT_EQ(hub.variables.variables.size(), 1u);
    EXPECT_EQ(driver.Take().size(), 1u);
    // Sent after the threads have ended, so it has to be the last message for each subscriber,
    // whatever the order before it.
    driver.Publish(hub, "1", 10.0);
    for (auto& subscriber : subscribers) {
        std::vector<Seen> seen = Inspect(*subscriber, kept);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().kind, 0x200u);
        EXPECT_EQ(seen.back().value, 10.0);
        for (Seen const& s : seen) {
            if (s.kind == 0x200u) {
                EXPECT_TRUE((s.value >= 0.0 && s.value <= kValues) || s.value == 10.0) << s.value;
            }
        }
    }
    EXPECT_EQ(Variable(1).publishedValue, 10.0);
}

// The publisher is held in the subscriber's hook, inside a delivery, while the main thread
// destroys the connector. The destructor has to unlink the driver first and then wait for the
// delivery. If it waited first, the hook would spin until its deadline and sawUnlink would stay
// false.
TEST_F(DriverConnector, DestroyingItWaitsForADeliveryAndUnlinksBeforeTheVariablesGo) {
    auto own = std::make_unique<TQDriverConnector>(scheduler);
    own->ConnectDriver("plc", driver);
    TQVarConfigAddress address = Address("plc", TQ_DOUBLE);
    RecordingDevice subscriber(scheduler);
    subscriber.ConnectTo(own.get());
    ASSERT_EQ(own->InsertDynamicVariable(&address, &subscriber), 1u);
    driver.Take();

    std::atomic<bool> entered{false};
    std::atomic<bool> sawUnlink{false};
    // The hook and the publisher use this copy, since reset() changes own on the main thread
    // meanwhile.
    TQDriverConnector* const hubInUse = own.get();
    subscriber.reaction = [&](RecordingDevice&, TQMessage&) {
        entered = true;
        // The connector's pump goes on after this hook and reads its variables: hold it until
        // the destructor has begun, which unlinks the driver first.
        auto const deadline = std::chrono::steady_clock::now() + kPatience;
        while (driver._ckeck_sender(hubInUse) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawUnlink = !driver._ckeck_sender(hubInUse);
    };
    std::thread publisher([&] { driver.Publish(*hubInUse, "1", 1.0); });
    while (!entered)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    own.reset();
    // Read before the join: reset() may return only after the hook has ended, so the flag must be
    // set by now.
    EXPECT_TRUE(sawUnlink);
    publisher.join();
    EXPECT_EQ(subscriber.Count(), 1u);
    driver.SendMessage(new DoubleChange("1", 2.0), hubInUse); // no partner: deleted at once
    EXPECT_EQ(subscriber.Count(), 1u);
}

} // namespace
