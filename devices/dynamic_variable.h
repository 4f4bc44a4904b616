// Dynamic variables: one observable process value each, of one of the 21 value types, that
// arrives from a driver (pushed as value and state messages, or pulled through a TQChannel) and
// is published to observers in steps by CalcUpdates. A variable keeps a current and a published
// copy of its value and of its state word. Its named configuration objects ("address",
// "channel") stay their givers' (see SetConfig). A variable has no lock: its owner serialises
// calls (the driver connector does so under its set's lookup mutex). Scalars start
// value-initialised, strings and vectors empty; time stamps are steady-clock nanoseconds.
//
// State word bits (current, published and in TQStateChangeMessage):
//   0x1, 0x2  set when CalcUpdates publishes a newer value
//   0x4       set only by a received state; cleared when a newer value is published
//   0x8       set (and 0x2 cleared) by a failed retrieval through the channel; cleared by
//             publishing a newer value. A received state replaces the whole word.
#pragma once

#include "devices/message.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The common base of a variable's configuration objects (address, channel). Deleted through
// this base only by TQDynamicVariable_basic::SetConfig when it replaces an object.
class TQVariableConfiguration {
public:
    TQVariableConfiguration() = default;
    TQVariableConfiguration(TQVariableConfiguration const&) = default;
    TQVariableConfiguration& operator=(TQVariableConfiguration const&) = default;
    virtual ~TQVariableConfiguration();
};

// Where a variable pulls its value from: each Get writes a fresh value into its reference and
// returns true, or returns false and leaves the value alone (what every default does). The
// context pointer is the one given to RetrieveValue, passed through unchanged. Applications
// and driver programs derive their channels from it.
class TQChannel : public TQVariableConfiguration {
public:
    // Kept free for later channel operations; nothing calls them.
    virtual void _reserved_slot1();
    virtual void _reserved_slot2();
    virtual void _reserved_slot3();
    virtual bool Get(double& value, void* context);
    virtual bool Get(float& value, void* context);
    virtual bool Get(std::string& value, void* context);
    virtual bool Get(char& value, void* context);
    virtual bool Get(unsigned char& value, void* context);
    virtual bool Get(short& value, void* context);
    virtual bool Get(unsigned short& value, void* context);
    virtual bool Get(int& value, void* context);
    virtual bool Get(unsigned int& value, void* context);
    virtual bool Get(long long& value, void* context);
    virtual bool Get(unsigned long long& value, void* context);
    virtual bool Get(bool& value, void* context);
    virtual bool Get(std::vector<double>& value, void* context);
    // No variable calls it: vectors of float are held as vectors of double.
    virtual bool Get(std::vector<float>& value, void* context);
    virtual bool Get(std::vector<short>& value, void* context);
    virtual bool Get(std::vector<int>& value, void* context);
    virtual bool Get(std::vector<long long>& value, void* context);
    virtual bool Get(std::vector<unsigned short>& value, void* context);
    virtual bool Get(std::vector<unsigned int>& value, void* context);
    virtual bool Get(std::vector<unsigned long long>& value, void* context);
    virtual bool Get(std::vector<unsigned char>& value, void* context);
    virtual bool Get(std::vector<bool>& value, void* context);
};

class TQDynamicVariable_basic {
public:
    explicit TQDynamicVariable_basic(TQVarType type_);
    TQDynamicVariable_basic(TQDynamicVariable_basic const&) = delete;
    TQDynamicVariable_basic& operator=(TQDynamicVariable_basic const&) = delete;

    // Copies the current value into the published one, times and states untouched; nothing
    // in this base.
    virtual void _cycle();
    // Calls _cycle when the cycle counter is above 0, then sets the counter to 0.
    virtual void _cycle0();
    // Frees the configuration map; the objects in it are not deleted.
    virtual ~TQDynamicVariable_basic();
    virtual void Debug();
    // Pulls the current value through the channel; without one, or when the channel has no
    // value, sets state bit 0x8 and clears 0x2.
    virtual void RetrieveValue(void* context) = 0;
    // Publishes a value newer than the published one and a changed state; returns 0x1 when a
    // value was published, with 0x2 when the state changed, 0 when nothing did.
    virtual unsigned int CalcUpdates() = 0;
    // A new value-change message with the reference id and the published value (caller owns
    // it); null in this base.
    virtual TQMessage* GetValueAsMessage();
    // Takes a value (a value change of this variable's own value type; others are ignored) or a
    // state (the whole word) from a message, which stays the caller's. Other kinds: ignored.
    virtual void SetFromMessage(TQMessage* msg);
    // A new state-change message with the reference id and the published state (caller owns
    // it); null in this base.
    virtual TQMessage* GetStateAsMessage();

    // The object stored under name, or null; looking up creates no entry.
    TQVariableConfiguration* GetConfig(std::string name);
    // Stores cfg under name. An other object already stored there is deleted; the object
    // itself stored again is kept as it is.
    void SetConfig(std::string name, TQVariableConfiguration* cfg);
    // The object under "channel" when it is a TQChannel, else null.
    TQChannel* GetChannel();
    void SetChannel(TQChannel* channel);

    TQVarType type;
    // Above 0: _cycle0 publishes by _cycle.
    int cycleCounter = -1;
    // Not used by the library.
    int spare1 = 1;
    int spare2 = 0;
    std::map<std::string, TQVariableConfiguration*> configuration;
    // Steady-clock nanoseconds. The publication time is the update time of the value last
    // published; the update time that of the current value, strictly increasing with every
    // arrival so that neither a clock tick shared by two arrivals nor a step of the wall clock
    // can hold a new value back.
    std::int64_t creationTime;
    std::int64_t publicationTime;
    std::int64_t spareTime; // not changed by the library
    std::int64_t updateTime;
    // The variable's id in its set as decimal text; written by the set.
    std::string refID;
    unsigned int publishedState = 0;
    unsigned int currentState = 0;

protected:
    // Stamps the arrival of a current value.
    void TouchUpdateTime();
    // The state and time part of CalcUpdates; true when the current value is to be published.
    bool PublishValueDue();
    unsigned int PublishState(unsigned int result);
    void MarkRetrieveFailed();
};

// A variable of value type V (element type T) whose TQVarType is N; one instance per row of
// TQ_FOR_EACH_VALUE_TYPE.
template <class T, class V, TQVarType N>
class TQDynamicVariable : public TQDynamicVariable_basic {
public:
    TQDynamicVariable() : TQDynamicVariable_basic(N), currentValue(), publishedValue() {}

    void _cycle() override { publishedValue = currentValue; }
    ~TQDynamicVariable() override = default;
    void Debug() override {}
    void RetrieveValue(void* context) override { _retrieve_value(context); }
    unsigned int CalcUpdates() override {
        unsigned int result = 0;
        if (PublishValueDue()) {
            publishedValue = currentValue;
            result = 0x1;
        }
        return PublishState(result);
    }
    TQMessage* GetValueAsMessage() override {
        return new TQValueChangeMessage<V, N>(refID, publishedValue);
    }
    void SetFromMessage(TQMessage* msg) override {
        if (msg == nullptr)
            return;
        unsigned int const kind = msg->GetMessageTypeID();
        if (kind == TQ_MSG_VALUE_CHANGE) {
            // A value of another type would be read as this one: ignored.
            auto* change = dynamic_cast<TQValueChangeMessage<V, N>*>(msg);
            if (change == nullptr)
                return;
            currentValue = *change->GetValue();
            TouchUpdateTime();
        } else if (kind == TQ_MSG_STATE_CHANGE) {
            if (auto* state = dynamic_cast<TQStateChangeMessage*>(msg))
                currentState = state->state;
        }
    }
    TQMessage* GetStateAsMessage() override {
        return new TQStateChangeMessage(refID, publishedState);
    }

    // Asks the channel for a fresh current value; see RetrieveValue. Returns the current value.
    virtual V* _retrieve_value(void* context) {
        TQChannel* channel = GetChannel();
        if (channel != nullptr && channel->Get(currentValue, context))
            TouchUpdateTime();
        else
            MarkRetrieveFailed();
        return &currentValue;
    }
    // 1: the value counts as one, vector or not.
    virtual unsigned int size() { return 1; }

    V currentValue;
    V publishedValue;
};

// A vector variable with indexed access to its published value.
template <class T, class V, TQVarType N>
class TQDynamicVariable_Array : public TQDynamicVariable<T, V, N> {
public:
    // The number of elements of the published value (bits, for vectors of bool).
    unsigned int size() override { return static_cast<unsigned int>(this->publishedValue.size()); }
    // Element i of the published value; a value-initialised T when i is not below size().
    virtual T operator[](unsigned int i) {
        if (i >= this->publishedValue.size())
            return T();
        return this->publishedValue[i];
    }
};

#define TQ_DECLARE_VARIABLE(N, T, V) extern template class TQDynamicVariable<T, V, N>;
#define TQ_DECLARE_ARRAY_VARIABLE(N, T, V) extern template class TQDynamicVariable_Array<T, V, N>;
TQ_FOR_EACH_VALUE_TYPE(TQ_DECLARE_VARIABLE)
TQ_FOR_EACH_ARRAY_TYPE(TQ_DECLARE_ARRAY_VARIABLE)
#undef TQ_DECLARE_VARIABLE
#undef TQ_DECLARE_ARRAY_VARIABLE
