/*
 * Implements the message kinds and converts value types to and from their names. The base answers
 * as a message of no kind, and each derived kind overrides the queries that apply to it. A
 * receiver reads the kind id first and then casts to the matching class, as SetFromMessage of a
 * dynamic variable does.
 */
#include "devices/message.h"

#include <utility>

namespace {

// Enumerator names by value, 0 to 24.
char const* const kVarTypeNames[] = {
    "TQ_NONE",         "TQ_STRING",      "TQ_BOOL",         "TQ_CHAR",         "TQ_UCHAR",
    "TQ_INT16",        "TQ_UINT16",      "TQ_INT32",        "TQ_UINT32",       "TQ_INT64",
    "TQ_UINT64",       "TQ_FLOAT",       "TQ_DOUBLE",       "TQ_STRING_ARRAY", "TQ_BOOL_ARRAY",
    "TQ_CHAR_ARRAY",   "TQ_UCHAR_ARRAY", "TQ_INT16_ARRAY",  "TQ_UINT16_ARRAY", "TQ_INT32_ARRAY",
    "TQ_UINT32_ARRAY", "TQ_INT64_ARRAY", "TQ_UINT64_ARRAY", "TQ_FLOAT_ARRAY",  "TQ_DOUBLE_ARRAY",
};
// Gives 25. Both conversions use a name's position as its TQVarType value, so a new enumerator
// needs its name at the same position in the table.
constexpr int kVarTypeCount = sizeof(kVarTypeNames) / sizeof(kVarTypeNames[0]);

} // namespace

TQVarType String2TQVartype(std::string text) {
    // "TQ_NONE" itself maps to TQ_NONE like any unknown text, so the search starts at 1.
    for (int value = 1; value < kVarTypeCount; ++value)
        if (text == kVarTypeNames[value])
            return static_cast<TQVarType>(value);
    return TQ_NONE;
}

std::string TQVartype2String(TQVarType type) {
    int const value = static_cast<int>(type);
    // The enumeration can hold any int, so a cast value such as -1 or 25 would otherwise index
    // outside the table.
    if (value < 0 || value >= kVarTypeCount)
        return kVarTypeNames[TQ_NONE];
    return kVarTypeNames[value];
}

TQMessage::~TQMessage() = default;
unsigned int TQMessage::GetMessageTypeID() const {
    return TQ_MSG_NONE;
}
std::string TQMessage::GetRefID() const {
    return std::string();
}
TQMessage* TQMessage::Duplicate() const {
    return nullptr;
}
TQVarType TQMessage::GetValueType() const {
    return TQ_NONE;
}

TQDriverConnectMessage::TQDriverConnectMessage(std::string address1_, std::string address2_,
                                               int addressNumber_, std::string driverName_,
                                               std::string refID_, TQVarType valueType_)
    : address1(std::move(address1_)), address2(std::move(address2_)), addressNumber(addressNumber_),
      driverName(std::move(driverName_)), refID(std::move(refID_)), valueType(valueType_) {}

unsigned int TQDriverConnectMessage::GetMessageTypeID() const {
    return TQ_MSG_DRIVER_CONNECT;
}
std::string TQDriverConnectMessage::GetRefID() const {
    return refID;
}

TQStateChangeMessage::TQStateChangeMessage(std::string refID_, unsigned int state_)
    : refID(std::move(refID_)), state(state_) {}

unsigned int TQStateChangeMessage::GetMessageTypeID() const {
    return TQ_MSG_STATE_CHANGE;
}
std::string TQStateChangeMessage::GetRefID() const {
    return refID;
}
// The copy has its own reference id text, so each holder can delete its message independently.
TQMessage* TQStateChangeMessage::Duplicate() const {
    return new TQStateChangeMessage(refID, state);
}

// The element type T is not used here. V and N together identify the class, which lets a
// dynamic_cast in SetFromMessage reject a value of another type.
#define TQ_DEFINE_VALUE_MESSAGE(N, T, V) template class TQValueChangeMessage<V, N>;
TQ_FOR_EACH_VALUE_TYPE(TQ_DEFINE_VALUE_MESSAGE)
#undef TQ_DEFINE_VALUE_MESSAGE
