/*
 * Checks how a variable set numbers, finds and owns its variables, and which devices it records as
 * their subscribers. Tests allocate variables, hand them to a set and compare the returned ids
 * with the stored entries. The fixture's counter follows how many variables are alive, which shows
 * when the set deletes them. The last test inserts and looks up from several threads, and reads
 * the results only after all of them have been joined.
 */
#include "devices/variable_set.h"

#include "base/scheduler.h"
#include "devices/device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// A variable that reports its destruction.
class CountedVariable : public TQDynamicVariable<int, int, TQ_INT32> {
public:
    // The counter is atomic because the threaded test constructs variables concurrently.
    explicit CountedVariable(std::atomic<int>& alive) : alive_(alive) { ++alive_; }
    ~CountedVariable() override { --alive_; }

private:
    // Held by reference and written by the destructor, so the counter must outlive every variable.
    std::atomic<int>& alive_;
};

// The second address and the driver name are fixed, so two results compare equal exactly when
// address1 and number agree; the type plays no part.
TQVarConfigAddress Address(std::string address1, int number, TQVarType type = TQ_INT32) {
    TQVarConfigAddress address;
    address.address1 = std::move(address1);
    address.address2 = "W";
    address.addressNumber = number;
    address.driverName = "plc";
    address.valueType = type;
    return address;
}

class DynamicVariableSet : public ::testing::Test {
protected:
    // Declared before the devices built on it, so it is destroyed after them.
    TQVizuveScheduler2 scheduler;
    TQDevice_w_queue deviceA{scheduler};
    TQDevice_w_queue deviceB{scheduler};
    std::atomic<int> alive{0};
};

TEST_F(DynamicVariableSet, NumbersVariablesInInsertionOrderAndWritesTheirReferenceIds) {
    TQDynamicVariableSet set;
    std::vector<CountedVariable*> added;
    // Twelve insertions go past 9, so two-digit reference ids are covered too.
    for (unsigned int expected = 1; expected <= 12; ++expected) {
        added.push_back(new CountedVariable(alive));
        EXPECT_EQ(set.InsertDynamicVariable(added.back(), &deviceA), expected);
        EXPECT_EQ(added.back()->refID, std::to_string(expected));
    }
    EXPECT_EQ(added[9]->refID, "10");
    EXPECT_EQ(set.variables.size(), 12u);
    EXPECT_EQ(set.variables.at(7).get(), added[6]);
}

TEST_F(DynamicVariableSet, InsertingAgainOnlySubscribes) {
    TQDynamicVariableSet set;
    auto* first = new CountedVariable(alive);
    auto* second = new CountedVariable(alive);
    EXPECT_EQ(set.InsertDynamicVariable(first, &deviceA), 1u);
    EXPECT_EQ(set.InsertDynamicVariable(second, &deviceA), 2u);
    EXPECT_EQ(set.InsertDynamicVariable(first, &deviceA), 1u);
    EXPECT_EQ(set.subscribers.at(1), (std::set<TQDevice_w_queue*>{&deviceA}));
    EXPECT_EQ(set.InsertDynamicVariable(first, &deviceB), 1u);
    // A null device is accepted and kept as a subscriber entry of its own, so code that walks the
    // subscribers can meet a null pointer.
    EXPECT_EQ(set.InsertDynamicVariable(first, nullptr), 1u);
    EXPECT_EQ(set.subscribers.at(1), (std::set<TQDevice_w_queue*>{&deviceA, &deviceB, nullptr}));
    EXPECT_EQ(set.subscribers.at(2).size(), 1u);
    EXPECT_EQ(first->refID, "1");
    EXPECT_EQ(set.variables.size(), 2u);

    // Ids start at 1, which leaves 0 free to mean that there is no variable.
    EXPECT_EQ(set.InsertDynamicVariable(nullptr, &deviceA), 0u);
    EXPECT_EQ(set.variables.size(), 2u) << "a null variable is not numbered";
}

TEST_F(DynamicVariableSet, LocatesTheLowestIdWithAnEqualAddress) {
    TQDynamicVariableSet set;
    TQVarConfigAddress wanted = Address("DB1", 4);
    EXPECT_EQ(set.LocateIfExists(&wanted), 0u) << "empty set";
    EXPECT_EQ(set.LocateIfExists(nullptr), 0u);

    TQVarConfigAddress other = Address("DB1", 5);
    TQVarConfigAddress sameAsDouble = Address("DB1", 4, TQ_DOUBLE);
    TQVarConfigAddress sameAgain = Address("DB1", 4);
    TQVariableConfiguration notAnAddress;
    auto* withoutAddress = new CountedVariable(alive);
    auto* withForeignAddress = new CountedVariable(alive);
    withForeignAddress->SetConfig("address", &notAnAddress);
    auto* withOther = new CountedVariable(alive);
    withOther->SetConfig("address", &other);
    auto* withDouble = new CountedVariable(alive);
    withDouble->SetConfig("address", &sameAsDouble);
    auto* withSame = new CountedVariable(alive);
    withSame->SetConfig("address", &sameAgain);
    // Insertion order fixes the ids: no address 1, foreign configuration 2, other number 3, double
    // 4, same address 5. The wanted address equals both 4 and 5, so the lookup has to return 4.
    for (CountedVariable* v : {withoutAddress, withForeignAddress, withOther, withDouble, withSame})
        set.InsertDynamicVariable(v, &deviceA);

    EXPECT_EQ(set.LocateIfExists(&wanted), 4u) << "value types are not compared; lowest id wins";
    EXPECT_EQ(set.LocateIfExists(&other), 3u);
    TQVarConfigAddress missing = Address("DB2", 4);
    EXPECT_EQ(set.LocateIfExists(&missing), 0u);
    EXPECT_EQ(withoutAddress->configuration.count("address"), 0u) << "lookup creates nothing";
}

TEST_F(DynamicVariableSet, DestructionDeletesEveryVariableAndNoDevice) {
    {
        // The inner scope ends the set's life before the counter is read again.
        TQDynamicVariableSet set;
        for (int i = 0; i < 5; ++i)
            set.InsertDynamicVariable(new CountedVariable(alive), i % 2 ? &deviceA : &deviceB);
        EXPECT_EQ(alive.load(), 5);
    }
    EXPECT_EQ(alive.load(), 0);
    deviceA.ConnectTo(&deviceB); // both devices are still whole
    EXPECT_TRUE(deviceA._ckeck_sender(&deviceB));
}

TEST_F(DynamicVariableSet, ThreadsInsertingAtOnceGetDistinctIdsWithoutGaps) {
    constexpr int kThreads = 4;
    constexpr int kEach = 50;
    TQDynamicVariableSet set;
    // Sized before the threads start; each thread appends only to its own list, so the lists need
    // no lock.
    std::vector<std::vector<unsigned int>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop goes on changing it while the thread
        // runs.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                auto* variable = new CountedVariable(alive);
                unsigned int const id = set.InsertDynamicVariable(variable, &deviceA);
                ids[t].push_back(id);
                // Subscribing to an existing variable while others insert.
                set.InsertDynamicVariable(variable, t % 2 ? &deviceA : &deviceB);
                // No variable here has an address, so this lookup finds nothing; it is made only
                // to run alongside the insertions.
                TQVarConfigAddress nowhere = Address("none", t);
                set.LocateIfExists(&nowhere);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::set<unsigned int> all;
    for (auto const& list : ids)
        all.insert(list.begin(), list.end());
    // 200 distinct ids with a minimum of 1 and a maximum of 200 can only be 1 to 200 without a
    // gap.
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(*all.begin(), 1u);
    EXPECT_EQ(*all.rbegin(), static_cast<unsigned int>(kThreads * kEach));
    // The stored key and the reference id written into the variable must still agree after
    // concurrent insertion.
    for (auto const& entry : set.variables)
        EXPECT_EQ(entry.second->refID, std::to_string(entry.first));
}

} // namespace
