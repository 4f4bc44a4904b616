/*
 * Keeps the type-independent part of a dynamic variable: its configuration map, its times and its
 * state word. A value that arrives by message or channel is stamped by TouchUpdateTime;
 * CalcUpdates in the template then asks PublishValueDue whether to copy it and ends with
 * PublishState. That order matters, because PublishValueDue changes the current state that
 * PublishState compares. The channel defaults deliver nothing, so a derived channel overrides just
 * the types it can supply.
 */
#include "devices/dynamic_variable.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

std::int64_t SteadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

TQVariableConfiguration::~TQVariableConfiguration() = default;

void TQChannel::_reserved_slot1() {}
void TQChannel::_reserved_slot2() {}
void TQChannel::_reserved_slot3() {}
bool TQChannel::Get(double&, void*) {
    return false;
}
bool TQChannel::Get(float&, void*) {
    return false;
}
bool TQChannel::Get(std::string&, void*) {
    return false;
}
bool TQChannel::Get(char&, void*) {
    return false;
}
bool TQChannel::Get(unsigned char&, void*) {
    return false;
}
bool TQChannel::Get(short&, void*) {
    return false;
}
bool TQChannel::Get(unsigned short&, void*) {
    return false;
}
bool TQChannel::Get(int&, void*) {
    return false;
}
bool TQChannel::Get(unsigned int&, void*) {
    return false;
}
bool TQChannel::Get(long long&, void*) {
    return false;
}
bool TQChannel::Get(unsigned long long&, void*) {
    return false;
}
bool TQChannel::Get(bool&, void*) {
    return false;
}
bool TQChannel::Get(std::vector<double>&, void*) {
    return false;
}
bool TQChannel::Get(std::vector<float>&, void*) {
    return false;
}
bool TQChannel::Get(std::vector<short>&, void*) {
    return false;
}
bool TQChannel::Get(std::vector<int>&, void*) {
    return false;
}
bool TQChannel::Get(std::vector<long long>&, void*) {
    return false;
}
bool TQChannel::Get(std::vector<unsigned short>&, void*) {
    return false;
}
bool TQChannel::Get(std::vector<unsigned int>&, void*) {
    return false;
}
bool TQChannel::Get(std::vector<unsigned long long>&, void*) {
    return false;
}
bool TQChannel::Get(std::vector<unsigned char>&, void*) {
    return false;
}
bool TQChannel::Get(std::vector<bool>&, void*) {
    return false;
}

// All times start equal, so PublishValueDue stays false until a first value is stamped. The later
// times copy creationTime, which must therefore stay declared before them.
TQDynamicVariable_basic::TQDynamicVariable_basic(TQVarType type_)
    : type(type_), creationTime(SteadyNanoseconds()), publicationTime(creationTime),
      spareTime(creationTime), updateTime(creationTime) {}

TQDynamicVariable_basic::~TQDynamicVariable_basic() = default;

void TQDynamicVariable_basic::_cycle() {}

void TQDynamicVariable_basic::_cycle0() {
    // The counter starts at -1, which skips the copy just as 0 does; a count of 3 gives one copy,
    // not three.
    if (cycleCounter > 0)
        _cycle();
    cycleCounter = 0;
}

void TQDynamicVariable_basic::Debug() {}
TQMessage* TQDynamicVariable_basic::GetValueAsMessage() {
    return nullptr;
}
void TQDynamicVariable_basic::SetFromMessage(TQMessage*) {}
TQMessage* TQDynamicVariable_basic::GetStateAsMessage() {
    return nullptr;
}

TQVariableConfiguration* TQDynamicVariable_basic::GetConfig(std::string name) {
    auto const found = configuration.find(name);
    return found == configuration.end() ? nullptr : found->second;
}

void TQDynamicVariable_basic::SetConfig(std::string name, TQVariableConfiguration* cfg) {
    auto const found = configuration.find(name);
    if (found == configuration.end()) {
        configuration.emplace(std::move(name), cfg);
        return;
    }
    // Storing the live object again must not delete it.
    if (found->second == cfg)
        return;
    // The entry points to the new object before the old one is deleted, so the map holds no
    // dangling pointer while that destructor runs.
    TQVariableConfiguration* const previous = found->second;
    found->second = cfg;
    delete previous;
}

TQChannel* TQDynamicVariable_basic::GetChannel() {
    // A missing entry and one of another class both give null, which _retrieve_value treats as a
    // failed retrieval.
    return dynamic_cast<TQChannel*>(GetConfig("channel"));
}

void TQDynamicVariable_basic::SetChannel(TQChannel* channel) {
    SetConfig("channel", channel);
}

void TQDynamicVariable_basic::TouchUpdateTime() {
    // With an update time of 1000 and a clock still at 1000, the stamp becomes 1001; with the
    // clock at 5000 it becomes 5000.
    updateTime = std::max(SteadyNanoseconds(), updateTime + 1);
}

bool TQDynamicVariable_basic::PublishValueDue() {
    if (!(publicationTime < updateTime))
        return false;
    // Taking the update time rather than the clock means several arrivals between two calls are
    // published once, as the latest value.
    publicationTime = updateTime;
    // Bits outside the low four survive: 0x1C becomes 0x13.
    currentState = (currentState & ~0xCu) | 0x3u;
    return true;
}

// Adds 0x2 to the caller's result. A first value takes the state from 0 to 0x3 and CalcUpdates
// returns 0x3; the next value leaves the state at 0x3 and returns 0x1.
unsigned int TQDynamicVariable_basic::PublishState(unsigned int result) {
    if (publishedState != currentState) {
        publishedState = currentState;
        result |= 0x2u;
    }
    return result;
}

void TQDynamicVariable_basic::MarkRetrieveFailed() {
    // The update time is left alone, so after a published 0x3 the state becomes 0x9 and, with no
    // value waiting, CalcUpdates returns 0x2.
    currentState = (currentState & ~0x2u) | 0x8u;
}

#define TQ_DEFINE_VARIABLE(N, T, V) template class TQDynamicVariable<T, V, N>;
#define TQ_DEFINE_ARRAY_VARIABLE(N, T, V) template class TQDynamicVariable_Array<T, V, N>;
TQ_FOR_EACH_VALUE_TYPE(TQ_DEFINE_VARIABLE)
TQ_FOR_EACH_ARRAY_TYPE(TQ_DEFINE_ARRAY_VARIABLE)
#undef TQ_DEFINE_VARIABLE
#undef TQ_DEFINE_ARRAY_VARIABLE
