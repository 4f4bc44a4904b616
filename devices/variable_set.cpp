/*
 * Stores variables under consecutive ids together with their subscribers, and finds them by object
 * or by address. Insertion and destruction take the lookup mutex before the insert mutex; taking
 * them in the opposite order elsewhere could deadlock.
 */
#include "devices/variable_set.h"

#include <utility>

// Because the value type is left out, a request for a known address with a different type finds
// the existing variable.
bool TQVarConfigAddress::operator==(TQVarConfigAddress const& other) const {
    return address1 == other.address1 && address2 == other.address2 &&
           addressNumber == other.addressNumber && driverName == other.driverName;
}

TQDriverConnectMessage* TQVarConfigAddress::GetConnectMessage(std::string refID) const {
    return new TQDriverConnectMessage(address1, address2, addressNumber, driverName,
                                      std::move(refID), valueType);
}

TQDynamicVariableSet::~TQDynamicVariableSet() {
    std::lock_guard<std::recursive_mutex> lookup(lookupMutex);
    std::lock_guard<std::recursive_mutex> insert(insertMutex);
    variables.clear();
    subscribers.clear();
}

unsigned int TQDynamicVariableSet::InsertDynamicVariable(TQDynamicVariable_basic* var,
                                                         TQDevice_w_queue* dev) {
    if (var == nullptr)
        return 0;
    std::lock_guard<std::recursive_mutex> lookup(lookupMutex);
    std::lock_guard<std::recursive_mutex> insert(insertMutex);
    // Finding the same object here prevents a second unique_ptr from owning it and deleting it
    // twice.
    for (auto const& entry : variables) {
        if (entry.second.get() == var) {
            subscribers[entry.first].insert(dev);
            return entry.first;
        }
    }
    std::unique_ptr<TQDynamicVariable_basic> owned(var);
    // Unique only while nothing is erased: after removing id 2 of 3, the size would give 3 again,
    // an id still in use.
    unsigned int const id = static_cast<unsigned int>(variables.size()) + 1;
    owned->refID = std::to_string(id);
    subscribers[id].insert(dev);
    variables.emplace(id, std::move(owned));
    return id;
}

unsigned int TQDynamicVariableSet::LocateIfExists(TQVarConfigAddress* addr) {
    if (addr == nullptr)
        return 0;
    std::lock_guard<std::recursive_mutex> lookup(lookupMutex);
    for (auto const& entry : variables) {
        // Variables with no address, or with another class stored under that name, are skipped.
        auto const* address = dynamic_cast<TQVarConfigAddress*>(entry.second->GetConfig("address"));
        if (address != nullptr && *address == *addr)
            return entry.first;
    }
    return 0;
}
