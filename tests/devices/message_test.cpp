/*
 * Checks the type-name table, the message kinds and the address configuration with plain values,
 * without a device or a thread. The first two tests treat the enumeration and its names as one
 * two-way table that falls back to TQ_NONE. The third compares what different message kinds answer
 * through the same accessors, and whether they can be duplicated. The last compares addresses and
 * turns one into a connect message.
 */
#include "devices/message.h"
#include "devices/variable_set.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

TEST(TQVarType, NamesAndValuesTranslateBothWays) {
    // The position in this array is the enumerator's numeric value, so the order matters. An array
    // type lies 12 above its scalar: TQ_DOUBLE is 12 and TQ_DOUBLE_ARRAY is 24.
    char const* const names[] = {
        "TQ_NONE",         "TQ_STRING",       "TQ_BOOL",         "TQ_CHAR",
        "TQ_UCHAR",        "TQ_INT16",        "TQ_UINT16",       "TQ_INT32",
        "TQ_UINT32",       "TQ_INT64",        "TQ_UINT64",       "TQ_FLOAT",
        "TQ_DOUBLE",       "TQ_STRING_ARRAY", "TQ_BOOL_ARRAY",   "TQ_CHAR_ARRAY",
        "TQ_UCHAR_ARRAY",  "TQ_INT16_ARRAY",  "TQ_UINT16_ARRAY", "TQ_INT32_ARRAY",
        "TQ_UINT32_ARRAY", "TQ_INT64_ARRAY",  "TQ_UINT64_ARRAY", "TQ_FLOAT_ARRAY",
        "TQ_DOUBLE_ARRAY",
    };
    for (int value = 0; value <= 24; ++value) {
        auto const type = static_cast<TQVarType>(value);
        EXPECT_EQ(String2TQVartype(names[value]), type) << names[value];
        EXPECT_EQ(TQVartype2String(type), names[value]) << value;
    }
}

TEST(TQVarType, UnknownNamesAndValuesGiveNone) {
    // Matching is exact in case, blanks and length. "TQ_NONE" belongs here because its regular
    // result equals the fallback, so a caller can't tell it from an unknown name.
    for (char const* text : {"", "tq_double", "TQ_DOUBLE ", " TQ_DOUBLE", "TQ_DOUBLE_ARRAYS", "TQ_",
                             "double", "TQ_NONE"})
        EXPECT_EQ(String2TQVartype(text), TQ_NONE) << "[" << text << "]";
    // -1 and 25 lie directly outside the valid range of 0 to 24.
    for (int value : {-1, 25, 1000})
        EXPECT_EQ(TQVartype2String(static_cast<TQVarType>(value)), "TQ_NONE") << value;
}

TEST(TQMessage, KindsReportTheirIdsReferencesAndCopies) {
    TQMessage plain;
    EXPECT_EQ(plain.GetMessageTypeID(), 0u);
    EXPECT_EQ(plain.GetRefID(), "");
    EXPECT_EQ(plain.Duplicate(), nullptr);
    EXPECT_EQ(plain.GetValueType(), TQ_NONE);

    TQDriverConnectMessage connect("DB1", "DBW4", 7, "plc", "3", TQ_DOUBLE);
    EXPECT_EQ(connect.GetMessageTypeID(), 0x100u);
    EXPECT_EQ(connect.GetRefID(), "3");
    EXPECT_EQ(connect.Duplicate(), nullptr);
    EXPECT_EQ(connect.GetValueType(), TQ_NONE) << "the type travels in the field only";

    TQStateChangeMessage state("12", 0x9);
    EXPECT_EQ(state.GetMessageTypeID(), 0x202u);
    EXPECT_EQ(state.GetValueType(), TQ_NONE);
    std::unique_ptr<TQMessage> stateCopy(state.Duplicate());
    // The cast succeeds only if the copy kept its derived type; the assertion then stops the test
    // before a null pointer is used.
    auto* copiedState = dynamic_cast<TQStateChangeMessage*>(stateCopy.get());
    ASSERT_NE(copiedState, nullptr);
    EXPECT_NE(copiedState, &state);
    EXPECT_EQ(copiedState->GetRefID(), "12");
    EXPECT_EQ(copiedState->state, 0x9u);

    TQValueChangeMessage<std::vector<double>, TQ_DOUBLE_ARRAY> value("5", {1.5, -2.0});
    EXPECT_EQ(value.GetMessageTypeID(), 0x200u);
    EXPECT_EQ(value.GetValueType(), TQ_DOUBLE_ARRAY);
    std::unique_ptr<TQMessage> valueCopy(value.Duplicate());
    auto* copiedValue =
        dynamic_cast<TQValueChangeMessage<std::vector<double>, TQ_DOUBLE_ARRAY>*>(valueCopy.get());
    ASSERT_NE(copiedValue, nullptr);
    EXPECT_EQ(copiedValue->GetRefID(), "5");
    EXPECT_EQ(*copiedValue->GetValue(), (std::vector<double>{1.5, -2.0}));
    // Growing the copy to three elements must leave the original's vector at two.
    copiedValue->GetValue()->push_back(3.0);
    EXPECT_EQ(value.value.size(), 2u) << "a duplicate shares nothing with its original";
}

TEST(TQVarConfigAddress, ComparesEverythingButTheValueTypeAndBuildsConnectMessages) {
    TQVarConfigAddress base;
    base.address1 = "DB1";
    base.address2 = "DBW4";
    base.addressNumber = 7;
    base.driverName = "plc";
    base.valueType = TQ_INT16;

    TQVarConfigAddress otherType = base;
    otherType.valueType = TQ_DOUBLE;
    EXPECT_TRUE(base == otherType);

    struct Change {
        char const* what;
        void (*apply)(TQVarConfigAddress&);
    };
    // Each entry alters one field of a fresh copy, so a failure names the field that the
    // comparison missed. The appended NUL makes "DBW4" five bytes long, a difference that a
    // C-string comparison would overlook.
    Change const changes[] = {
        {"address 1", [](TQVarConfigAddress& a) { a.address1 = "DB2"; }},
        {"address 2", [](TQVarConfigAddress& a) { a.address2 += '\0'; }},
        {"number", [](TQVarConfigAddress& a) { a.addressNumber = -7; }},
        {"driver", [](TQVarConfigAddress& a) { a.driverName = "PLC"; }},
    };
    for (Change const& change : changes) {
        TQVarConfigAddress other = base;
        change.apply(other);
        EXPECT_FALSE(base == other) << change.what;
    }

    // The caller owns the message. Its refID comes from the argument, the other fields from the
    // address, including the value type that the comparison ignores.
    std::unique_ptr<TQDriverConnectMessage> msg(base.GetConnectMessage("10"));
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->address1, "DB1");
    EXPECT_EQ(msg->address2, "DBW4");
    EXPECT_EQ(msg->addressNumber, 7);
    EXPECT_EQ(msg->driverName, "plc");
    EXPECT_EQ(msg->refID, "10");
    EXPECT_EQ(msg->valueType, TQ_INT16);
}
