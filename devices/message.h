// What devices exchange: the message base TQMessage and its three kinds (a driver-connect
// request, a value change of one of 21 value types, a state change), and the value-type
// enumeration TQVarType with its names. A message names its dynamic variable by a reference id
// (the variable's number in its set as decimal text). Messages are created with new and belong
// to one holder at a time (creator, container, receiving hook); whoever drops one deletes it.
// A message is used by one thread at a time; nothing here throws except std::bad_alloc.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Value types as stored in messages and addresses. The array types are the scalar types plus
// 12; 13 (strings), 15 (chars) and 23 (floats) have names but no message or variable of their
// own, so 21 value types are carried.
enum TQVarType : int {
    TQ_NONE = 0,
    TQ_STRING = 1,
    TQ_BOOL = 2,
    TQ_CHAR = 3,
    TQ_UCHAR = 4,
    TQ_INT16 = 5,
    TQ_UINT16 = 6,
    TQ_INT32 = 7,
    TQ_UINT32 = 8,
    TQ_INT64 = 9,
    TQ_UINT64 = 10,
    TQ_FLOAT = 11,
    TQ_DOUBLE = 12,
    TQ_STRING_ARRAY = 13,
    TQ_BOOL_ARRAY = 14,
    TQ_CHAR_ARRAY = 15,
    TQ_UCHAR_ARRAY = 16,
    TQ_INT16_ARRAY = 17,
    TQ_UINT16_ARRAY = 18,
    TQ_INT32_ARRAY = 19,
    TQ_UINT32_ARRAY = 20,
    TQ_INT64_ARRAY = 21,
    TQ_UINT64_ARRAY = 22,
    TQ_FLOAT_ARRAY = 23,
    TQ_DOUBLE_ARRAY = 24,
};

// The 21 carried value types, one row each: enumerator, element type T, value type V (T or a
// vector of T); first the 12 scalar rows, then the 9 vector rows. Every per-type instance of
// messages and variables is generated from these lists.
#define TQ_FOR_EACH_SCALAR_TYPE(X)                                                                 \
    X(TQ_STRING, std::string, std::string)                                                         \
    X(TQ_BOOL, bool, bool)                                                                         \
    X(TQ_CHAR, char, char)                                                                         \
    X(TQ_UCHAR, unsigned char, unsigned char)                                                      \
    X(TQ_INT16, short, short)                                                                      \
    X(TQ_UINT16, unsigned short, unsigned short)                                                   \
    X(TQ_INT32, int, int)                                                                          \
    X(TQ_UINT32, unsigned int, unsigned int)                                                       \
    X(TQ_INT64, long long, long long)                                                              \
    X(TQ_UINT64, unsigned long long, unsigned long long)                                           \
    X(TQ_FLOAT, float, float)                                                                      \
    X(TQ_DOUBLE, double, double)
#define TQ_FOR_EACH_ARRAY_TYPE(X)                                                                  \
    X(TQ_BOOL_ARRAY, bool, std::vector<bool>)                                                      \
    X(TQ_UCHAR_ARRAY, unsigned char, std::vector<unsigned char>)                                   \
    X(TQ_INT16_ARRAY, short, std::vector<short>)                                                   \
    X(TQ_UINT16_ARRAY, unsigned short, std::vector<unsigned short>)                                \
    X(TQ_INT32_ARRAY, int, std::vector<int>)                                                       \
    X(TQ_UINT32_ARRAY, unsigned int, std::vector<unsigned int>)                                    \
    X(TQ_INT64_ARRAY, long long, std::vector<long long>)                                           \
    X(TQ_UINT64_ARRAY, unsigned long long, std::vector<unsigned long long>)                        \
    X(TQ_DOUBLE_ARRAY, double, std::vector<double>)
#define TQ_FOR_EACH_VALUE_TYPE(X) TQ_FOR_EACH_SCALAR_TYPE(X) TQ_FOR_EACH_ARRAY_TYPE(X)

// Message type ids, the result of GetMessageTypeID.
enum : unsigned int {
    TQ_MSG_NONE = 0,
    TQ_MSG_DRIVER_CONNECT = 0x100,
    TQ_MSG_VALUE_CHANGE = 0x200,
    TQ_MSG_STATE_CHANGE = 0x202,
};

// The type whose enumerator name equals the text exactly ("TQ_DOUBLE_ARRAY" gives 24); any
// other text, "TQ_NONE" and lower case included, gives TQ_NONE.
TQVarType String2TQVartype(std::string text);
// The enumerator name of a type ("TQ_DOUBLE" for 12); "TQ_NONE" for 0 and for any value outside
// 0 to 24.
std::string TQVartype2String(TQVarType type);

// A message of no kind; the base of every message. Deleted through its virtual destructor.
class TQMessage {
public:
    TQMessage() = default;
    TQMessage(TQMessage const&) = default;
    TQMessage& operator=(TQMessage const&) = default;
    virtual ~TQMessage();

    // Which kind of message this is: TQ_MSG_NONE here.
    virtual unsigned int GetMessageTypeID() const;
    // The reference id of the variable concerned; empty here.
    virtual std::string GetRefID() const;
    // A new copy owned by the caller, or null when the kind cannot be copied (as here).
    virtual TQMessage* Duplicate() const;
    // The value type a value change carries; TQ_NONE for every other kind.
    virtual TQVarType GetValueType() const;
};

// Asks a driver to serve a variable: the fields of the variable's address plus its reference
// id. Cannot be duplicated; a driver reads the value type from the field (GetValueType stays
// TQ_NONE).
class TQDriverConnectMessage : public TQMessage {
public:
    TQDriverConnectMessage() = default;
    TQDriverConnectMessage(std::string address1_, std::string address2_, int addressNumber_,
                           std::string driverName_, std::string refID_, TQVarType valueType_);

    unsigned int GetMessageTypeID() const override; // TQ_MSG_DRIVER_CONNECT
    std::string GetRefID() const override;

    std::string address1;
    std::string address2;
    int addressNumber = 0;
    std::string driverName;
    std::string refID;
    TQVarType valueType = TQ_NONE;
};

// A variable's new state word (the bits of TQDynamicVariable_basic).
class TQStateChangeMessage : public TQMessage {
public:
    TQStateChangeMessage() = default;
    TQStateChangeMessage(std::string refID_, unsigned int state_);

    unsigned int GetMessageTypeID() const override; // TQ_MSG_STATE_CHANGE
    std::string GetRefID() const override;
    TQMessage* Duplicate() const override;

    std::string refID;
    unsigned int state = 0;
};

// A variable's new value of type V, whose TQVarType is N; one instance per row of
// TQ_FOR_EACH_VALUE_TYPE.
template <class V, TQVarType N>
class TQValueChangeMessage : public TQMessage {
public:
    TQValueChangeMessage() : value() {}
    TQValueChangeMessage(std::string refID_, V value_)
        : refID(std::move(refID_)), value(std::move(value_)) {}

    unsigned int GetMessageTypeID() const override { return TQ_MSG_VALUE_CHANGE; }
    std::string GetRefID() const override { return refID; }
    TQMessage* Duplicate() const override { return new TQValueChangeMessage(refID, value); }
    TQVarType GetValueType() const override { return N; }
    // The value in place; a receiver may read or take it.
    virtual V* GetValue() { return &value; }

    std::string refID;
    V value;
};

#define TQ_DECLARE_VALUE_MESSAGE(N, T, V) extern template class TQValueChangeMessage<V, N>;
TQ_FOR_EACH_VALUE_TYPE(TQ_DECLARE_VALUE_MESSAGE)
#undef TQ_DECLARE_VALUE_MESSAGE
