/*
 * Checks typed variables on their own, without a connector. Messages and channel reads change a
 * variable's current value and state; CalcUpdates() then moves what is new to the published side,
 * which GetValueAsMessage() and GetStateAsMessage() report. Its result has bit 1 for a value and
 * bit 2 for a state, so 3 means both and 0 nothing. A typed fixture runs the common tests for each
 * row of value type and variable class, and plain tests cover configuration, cycling and indexing.
 */
#include "devices/dynamic_variable.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Two distinct values of each value type, neither of them the value-initialised one.
template <class V>
struct Samples;
#define SAMPLES(V, FIRST, SECOND)                                                                  \
    template <>                                                                                    \
    struct Samples<V> {                                                                            \
        static V First() { return FIRST; }                                                         \
        static V Second() { return SECOND; }                                                       \
    };
// The second string has a NUL inside and is built with its length, 3; passing it on as a C string
// would cut it to "a". bool has just one value besides its default, so both its samples are true.
SAMPLES(std::string, "21 °C", std::string("a\0b", 3))
SAMPLES(bool, true, true)
SAMPLES(char, 'x', '\xff')
SAMPLES(unsigned char, 200, 1)
SAMPLES(short, -12345, 32767)
SAMPLES(unsigned short, 54321, 1)
SAMPLES(int, -2000000000, 7)
SAMPLES(unsigned int, 4000000000u, 1u)
SAMPLES(long long, -9000000000000000000LL, 1LL << 40)
SAMPLES(unsigned long long, 18000000000000000000ULL, 3ULL)
SAMPLES(float, 1.5f, -0.25f)
SAMPLES(double, 2.25e-300, -1e300)
#undef SAMPLES
template <class T>
struct Samples<std::vector<T>> {
    // Three elements with a default one in the middle, against a single one in Second(), so going
    // from one to the other also shrinks the vector.
    static std::vector<T> First() { return {Samples<T>::First(), T(), Samples<T>::Second()}; }
    static std::vector<T> Second() { return {Samples<T>::Second()}; }
};

// A channel that serves one value type: a fresh value when it has one, nothing otherwise.
template <class V>
class OneTypeChannel : public TQChannel {
public:
    using TQChannel::Get;
    // Overriding one Get() hides the base's overloads for the other types, and the using line
    // above brings them back. On failure value is left untouched.
    bool Get(V& value, void* context) override {
        lastContext = context;
        ++calls;
        if (!hasValue)
            return false;
        value = served;
        return true;
    }
    bool hasValue = true;
    V served = Samples<V>::First();
    void* lastContext = nullptr;
    int calls = 0;
};

// Array chooses the variable class for a vector type: the array variable counts its elements,
// while the plain one has size 1 even when its vector is empty.
template <class T, class V, TQVarType N, bool Array>
struct Row {
    using Value = V;
    using Variable =
        std::conditional_t<Array, TQDynamicVariable_Array<T, V, N>, TQDynamicVariable<T, V, N>>;
    using Message = TQValueChangeMessage<V, N>;
    static constexpr TQVarType kType = N;
    static constexpr bool kArray = Array;
};

// Every value type with its variable; vector types both as plain and as array variable.
using Rows = ::testing::Types<
    Row<std::string, std::string, TQ_STRING, false>, Row<bool, bool, TQ_BOOL, false>,
    Row<char, char, TQ_CHAR, false>, Row<unsigned char, unsigned char, TQ_UCHAR, false>,
    Row<short, short, TQ_INT16, false>, Row<unsigned short, unsigned short, TQ_UINT16, false>,
    Row<int, int, TQ_INT32, false>, Row<unsigned int, unsigned int, TQ_UINT32, false>,
    Row<long long, long long, TQ_INT64, false>,
    Row<unsigned long long, unsigned long long, TQ_UINT64, false>,
    Row<float, float, TQ_FLOAT, false>, Row<double, double, TQ_DOUBLE, false>,
    Row<bool, std::vector<bool>, TQ_BOOL_ARRAY, true>,
    Row<unsigned char, std::vector<unsigned char>, TQ_UCHAR_ARRAY, true>,
    Row<short, std::vector<short>, TQ_INT16_ARRAY, true>,
    Row<unsigned short, std::vector<unsigned short>, TQ_UINT16_ARRAY, true>,
    Row<int, std::vector<int>, TQ_INT32_ARRAY, true>,
    Row<unsigned int, std::vector<unsigned int>, TQ_UINT32_ARRAY, true>,
    Row<long long, std::vector<long long>, TQ_INT64_ARRAY, true>,
    Row<unsigned long long, std::vector<unsigned long long>, TQ_UINT64_ARRAY, true>,
    Row<double, std::vector<double>, TQ_DOUBLE_ARRAY, true>,
    Row<double, std::vector<double>, TQ_DOUBLE_ARRAY, false>,
    Row<int, std::vector<int>, TQ_INT32_ARRAY, false>>;

template <class R>
class DynamicVariable : public ::testing::Test {
protected:
    using ValueType = typename R::Value;
    using Variable = typename R::Variable;
    using Message = typename R::Message;

    DynamicVariable() { variable.refID = "4"; }

    // The published value as the variable reports it.
    ValueType Published() {
        std::unique_ptr<TQMessage> msg(variable.GetValueAsMessage());
        auto* change = dynamic_cast<Message*>(msg.get());
        EXPECT_NE(change, nullptr);
        // The default only avoids reading through null; a wrong message class has already been
        // recorded as a failure.
        return change != nullptr ? *change->GetValue() : ValueType();
    }
    unsigned int PublishedState() {
        std::unique_ptr<TQMessage> msg(variable.GetStateAsMessage());
        auto* change = dynamic_cast<TQStateChangeMessage*>(msg.get());
        EXPECT_NE(change, nullptr);
        return change != nullptr ? change->state : ~0u;
    }
    void Receive(ValueType value) {
        // The message lives only for this call, so the variable must not keep a pointer into it.
        Message msg("4", std::move(value));
        variable.SetFromMessage(&msg);
    }

    Variable variable;
};
TYPED_TEST_SUITE(DynamicVariable, Rows);

TYPED_TEST(DynamicVariable, StartsWithNothingToPublishAndADefinedValue) {
    auto& v = this->variable;
    EXPECT_EQ(v.type, TypeParam::kType);
    EXPECT_EQ(v.CalcUpdates(), 0u);
    EXPECT_EQ(this->PublishedState(), 0u);
    EXPECT_EQ(this->Published(), typename TypeParam::Value()) << "value-initialised";
    EXPECT_EQ(v.size(), TypeParam::kArray ? 0u : 1u);
    EXPECT_EQ(v.GetConfig("address"), nullptr);
    EXPECT_EQ(v.GetChannel(), nullptr);
    // Stands after the lookups on purpose: a lookup with operator[] on a map would have left null
    // entries behind.
    EXPECT_TRUE(v.configuration.empty()) << "looking up creates nothing";
}

TYPED_TEST(DynamicVariable, PublishesAValueChangeOnceWithItsState) {
    using V = typename TypeParam::Value;
    auto& v = this->variable;
    this->Receive(Samples<V>::First());
    EXPECT_EQ(this->Published(), V()) << "not published before CalcUpdates";
    // 1 for the value plus 2 for the state, which the value moved from 0 to 0x3.
    EXPECT_EQ(v.CalcUpdates(), 3u);
    EXPECT_EQ(v.CalcUpdates(), 0u);
    EXPECT_EQ(this->Published(), Samples<V>::First());
    EXPECT_EQ(this->PublishedState(), 0x3u);

    // A second value right after the first, within one clock tick or not, is published too.
    this->Receive(Samples<V>::Second());
    // The state is 0x3 already, so only the value bit comes back. The two bool samples are equal,
    // so an update has to be noticed by its arrival, not by comparing values.
    EXPECT_EQ(v.CalcUpdates(), 1u);
    EXPECT_EQ(this->Published(), Samples<V>::Second());

    std::unique_ptr<TQMessage> msg(v.GetValueAsMessage());
    EXPECT_EQ(msg->GetMessageTypeID(), 0x200u);
    EXPECT_EQ(msg->GetValueType(), TypeParam::kType);
    EXPECT_EQ(msg->GetRefID(), "4");
}

TYPED_TEST(DynamicVariable, PublishesAfterTheClockWentBack) {
    using V = typename TypeParam::Value;
    auto& v = this->variable;
    // Stamps taken while a clock stood an hour ahead of the one now in use.
    std::int64_t const ahead = v.updateTime + 3600LL * 1000 * 1000 * 1000;
    // Equal stamps mean that nothing is pending. The next value arrives about an hour below them
    // by the present clock, so comparing its plain time with publicationTime would take it for old
    // and leave it unpublished.
    v.updateTime = ahead;
    v.publicationTime = ahead;
    this->Receive(Samples<V>::First());
    EXPECT_EQ(v.CalcUpdates(), 3u);
    EXPECT_EQ(this->Published(), Samples<V>::First());
}

TYPED_TEST(DynamicVariable, TakesAReceivedStateAsAWholeWord) {
    using V = typename TypeParam::Value;
    auto& v = this->variable;
    this->Receive(Samples<V>::First());
    EXPECT_EQ(v.CalcUpdates(), 3u);
    // The word 0x5 replaces 0x3; merging the bits would give 0x7. The refID is not compared, so
    // choosing the right variable is up to the caller.
    TQStateChangeMessage state("anything", 0x5);
    v.SetFromMessage(&state);
    EXPECT_EQ(v.CalcUpdates(), 2u);
    EXPECT_EQ(this->PublishedState(), 0x5u);
    EXPECT_EQ(this->Published(), Samples<V>::First());

    // A newer value clears 0x4 and 0x8 and sets 0x1 and 0x2.
    TQStateChangeMessage failed("4", 0xC);
    v.SetFromMessage(&failed);
    // Both messages come before one CalcUpdates(), so 0xC itself is not published. It becomes 0x3,
    // which differs from the published 0x5, hence the state bit.
    this->Receive(Samples<V>::Second());
    EXPECT_EQ(v.CalcUpdates(), 3u);
    EXPECT_EQ(this->PublishedState(), 0x3u);
}

TYPED_TEST(DynamicVariable, IgnoresValuesOfAnotherTypeAndOtherMessages) {
    using V = typename TypeParam::Value;
    auto& v = this->variable;
    // A value change of another type, a message that only claims this type, a connect
    // request, a plain message and null.
    class Impostor : public TQMessage {
        // Claims the right kind and type without being the message class. A variable that cast on
        // the strength of these ids alone would read a value that is not there.
        unsigned int GetMessageTypeID() const override { return 0x200; }
        TQVarType GetValueType() const override { return TypeParam::kType; }
    };
    TQValueChangeMessage<std::string, TQ_STRING> text("4", "12");
    TQValueChangeMessage<int, TQ_INT32> number("4", 12);
    Impostor impostor;
    TQDriverConnectMessage connect("a", "b", 1, "d", "4", TypeParam::kType);
    TQMessage plain;
    // A string variable gets the int message and the others get the text, so the type is wrong in
    // each row.
    TQMessage* const foreign =
        TypeParam::kType == TQ_STRING ? static_cast<TQMessage*>(&number) : &text;
    for (TQMessage* msg :
         {foreign, static_cast<TQMessage*>(&impostor), static_cast<TQMessage*>(&connect), &plain,
          static_cast<TQMessage*>(nullptr)}) {
        v.SetFromMessage(msg);
        EXPECT_EQ(v.CalcUpdates(), 0u);
        EXPECT_EQ(this->Published(), V());
    }
}

TYPED_TEST(DynamicVariable, RetrievesThroughItsChannelOrMarksTheFailure) {
    using V = typename TypeParam::Value;
    auto& v = this->variable;
    int context = 0;

    // A failed read sets 0x8 and leaves the value alone, so only the state bit comes back.
    v.RetrieveValue(&context); // no channel
    EXPECT_EQ(v.CalcUpdates(), 2u);
    EXPECT_EQ(this->PublishedState(), 0x8u);
    EXPECT_EQ(this->Published(), V());

    OneTypeChannel<V> channel;
    v.SetChannel(&channel);
    EXPECT_EQ(v.GetChannel(), &channel);
    v.RetrieveValue(&context);
    EXPECT_EQ(channel.calls, 1);
    EXPECT_EQ(channel.lastContext, &context);
    EXPECT_EQ(v.CalcUpdates(), 3u);
    EXPECT_EQ(this->Published(), Samples<V>::First());
    EXPECT_EQ(this->PublishedState(), 0x3u);

    channel.hasValue = false; // the channel has nothing: 0x2 goes, 0x8 comes, value stays
    v.RetrieveValue(nullptr);
    EXPECT_EQ(v.CalcUpdates(), 2u);
    // 0x3 without 0x2 is 0x1, and with 0x8 added it is 0x9.
    EXPECT_EQ(this->PublishedState(), 0x9u);
    EXPECT_EQ(this->Published(), Samples<V>::First());

    // A channel without an override for this type has nothing either.
    TQChannel silent;
    typename TypeParam::Variable other;
    other.SetChannel(&silent);
    other.RetrieveValue(nullptr);
    EXPECT_EQ(other.CalcUpdates(), 2u);
    EXPECT_EQ(other.publishedState, 0x8u);
}

TYPED_TEST(DynamicVariable, MessagesCarryTheValueAndStateToAnotherVariable) {
    using V = typename TypeParam::Value;
    this->Receive(Samples<V>::First());
    this->variable.CalcUpdates();

    typename TypeParam::Variable copy;
    std::unique_ptr<TQMessage> value(this->variable.GetValueAsMessage());
    std::unique_ptr<TQMessage> duplicate(value->Duplicate());
    ASSERT_NE(duplicate, nullptr);
    EXPECT_NE(duplicate.get(), value.get());
    EXPECT_EQ(duplicate->GetRefID(), "4");
    value.reset(); // the duplicate must not depend on its original
    std::unique_ptr<TQMessage> state(this->variable.GetStateAsMessage());
    // The value goes first because it sets state bits itself; the state message then overwrites
    // them with the sender's word. In the other order a sent 0x5 would end as 0x3.
    copy.SetFromMessage(duplicate.get());
    copy.SetFromMessage(state.get());
    EXPECT_EQ(copy.CalcUpdates(), 3u);

    std::unique_ptr<TQMessage> copied(copy.GetValueAsMessage());
    EXPECT_EQ(*dynamic_cast<typename TypeParam::Message&>(*copied).GetValue(), Samples<V>::First());
    EXPECT_EQ(copy.publishedState, 0x3u);
    EXPECT_EQ(copy.size(), this->variable.size());
}

// Counts its own destruction.
class Flagged : public TQVariableConfiguration {
public:
    explicit Flagged(bool& destroyed) : destroyed_(destroyed) {}
    // Writes through the reference, so the flag has to outlive the object.
    ~Flagged() override { destroyed_ = true; }

private:
    bool& destroyed_;
};

// SetConfig() deletes an object when another takes its name, but destroying the variable deletes
// none. So first comes from the heap, while second, on the stack, may be stored but not replaced.
TEST(TQDynamicVariable_basic, SetConfigDeletesOnlyAReplacedObject) {
    bool firstGone = false;
    bool secondGone = false;
    auto* first = new Flagged(firstGone);
    Flagged second(secondGone);
    {
        TQDynamicVariable<int, int, TQ_INT32> variable;
        variable.SetConfig("address", first);
        variable.SetConfig("address", first); // the live object again: kept
        EXPECT_FALSE(firstGone);
        EXPECT_EQ(variable.GetConfig("address"), first);
        variable.SetConfig("address", &second);
        EXPECT_TRUE(firstGone);
        EXPECT_EQ(variable.GetConfig("address"), &second);
        EXPECT_EQ(variable.GetConfig("channel"), nullptr);
        bool notChannelGone = false;
        Flagged notChannel(notChannelGone);
        variable.SetConfig("channel", &notChannel);
        EXPECT_EQ(variable.GetChannel(), nullptr) << "not a channel";
        // Erased by hand, since replacing it through SetConfig() would delete a stack object. It
        // also dies before the variable, at the end of this block.
        variable.configuration.erase("channel");
    }
    EXPECT_FALSE(secondGone) << "the variable leaves its configuration to its giver";
}

TEST(TQDynamicVariable_basic, CyclePublishesOnlyWhenTheCounterIsAboveZero) {
    TQDynamicVariable<int, int, TQ_INT32> variable;
    // Written directly, not through a message, so no state changes and only the cycle publishes
    // it.
    variable.currentValue = 5;
    variable._cycle0();
    // The counter starts at -1, and this call only brings it to 0.
    EXPECT_EQ(variable.publishedValue, 0) << "counter -1";
    EXPECT_EQ(variable.cycleCounter, 0);
    variable.cycleCounter = 2;
    variable._cycle0();
    EXPECT_EQ(variable.publishedValue, 5);
    // Back to 0 from 2, not down by one, so another call right away would not publish.
    EXPECT_EQ(variable.cycleCounter, 0);
    EXPECT_EQ(variable.publishedState, 0u) << "cycling touches no state";
}

TEST(TQDynamicVariable_Array, IndexesThePublishedElementsAndBitsSafely) {
    TQDynamicVariable_Array<bool, std::vector<bool>, TQ_BOOL_ARRAY> bits;
    std::vector<bool> pattern(10, false);
    pattern[3] = true;
    TQValueChangeMessage<std::vector<bool>, TQ_BOOL_ARRAY> msg("1", pattern);
    bits.SetFromMessage(&msg);
    EXPECT_EQ(bits.size(), 0u) << "nothing published yet";
    bits.CalcUpdates();
    EXPECT_EQ(bits.size(), 10u);
    for (unsigned int i = 0; i < 10; ++i)
        EXPECT_EQ(bits[i], i == 3) << i;
    // Index 10 is the first past the end. An index out of range gives the default element, and the
    // largest unsigned value shows that the range check does not wrap around.
    EXPECT_FALSE(bits[10]);
    EXPECT_FALSE(bits[std::numeric_limits<unsigned int>::max()]);

    TQDynamicVariable_Array<double, std::vector<double>, TQ_DOUBLE_ARRAY> numbers;
    EXPECT_EQ(numbers[0], 0.0);
}

} // namespace
