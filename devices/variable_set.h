// TQDynamicVariableSet owns dynamic variables, numbers them 1, 2, 3, ... in the order of
// insertion (a variable's reference id is its number as decimal text) and keeps for each the
// devices that subscribed to it; it finds a variable again by its "address" configuration
// (TQVarConfigAddress, the address of a process value at a driver). The set only grows until it
// is destroyed, which deletes the variables and no device. Any thread may call it: every
// operation takes the recursive lookup mutex, insertion and destruction the insert mutex after
// it; code that reads or changes the maps itself holds the lookup mutex.
#pragma once

#include "devices/dynamic_variable.h"
#include "devices/message.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class TQDevice_w_queue;

// Where a process value lives at a driver. Applications fill the fields; the texts and the
// number mean something only to the driver.
class TQVarConfigAddress : public TQVariableConfiguration {
public:
    // Equal texts, number and driver name; the value type is not compared.
    bool operator==(TQVarConfigAddress const& other) const;
    // A new driver-connect message (caller owns it) with these fields and the reference id.
    TQDriverConnectMessage* GetConnectMessage(std::string refID) const;

    std::string address1;
    std::string address2;
    int addressNumber = 0;
    std::string driverName;
    // Selects the variable class the driver connector creates.
    TQVarType valueType = TQ_NONE;
};

class TQDynamicVariableSet {
public:
    TQDynamicVariableSet() = default;
    TQDynamicVariableSet(TQDynamicVariableSet const&) = delete;
    TQDynamicVariableSet& operator=(TQDynamicVariableSet const&) = delete;
    // Deletes every variable; the subscriber devices are left alone.
    ~TQDynamicVariableSet();

    // Adds var (the set owns it from now on) unless that very object is already in the set,
    // subscribes dev to it (once; a null dev is kept like any other) and returns its id. A null
    // var adds nothing and returns 0.
    unsigned int InsertDynamicVariable(TQDynamicVariable_basic* var, TQDevice_w_queue* dev);
    // The lowest id whose variable has an "address" equal to *addr; 0 when none or addr is null.
    unsigned int LocateIfExists(TQVarConfigAddress* addr);

    std::recursive_mutex lookupMutex;
    std::recursive_mutex insertMutex;
    // By id, from 1 without gaps; owned.
    std::map<unsigned int, std::unique_ptr<TQDynamicVariable_basic>> variables;
    // The subscribers of each id; not owned.
    std::map<unsigned int, std::set<TQDevice_w_queue*>> subscribers;
};
