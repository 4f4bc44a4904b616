#include "devices/driver_connector.h"

#include "devices/dynamic_variable.h"
#include "devices/message.h"

#include <cstdlib>
#include <limits>
#include <list>
#include <vector>

namespace {

// The variable class for a value type; null for types that have none.
std::unique_ptr<TQDynamicVariable_basic> MakeVariable(TQVarType type) {
    switch (type) {
#define TQ_MAKE_VARIABLE(N, T, V)                                                                  \
    case N:                                                                                        \
        return std::make_unique<TQDynamicVariable<T, V, N>>();
#define TQ_MAKE_ARRAY_VARIABLE(N, T, V)                                                            \
    case N:                                                                                        \
        return std::make_unique<TQDynamicVariable_Array<T, V, N>>();
        TQ_FOR_EACH_SCALAR_TYPE(TQ_MAKE_VARIABLE)
        TQ_FOR_EACH_ARRAY_TYPE(TQ_MAKE_ARRAY_VARIABLE)
#undef TQ_MAKE_VARIABLE
#undef TQ_MAKE_ARRAY_VARIABLE
    case TQ_FLOAT_ARRAY:
        // Floats travel as doubles: the variable is the double array's.
        return std::make_unique<
            TQDynamicVariable_Array<double, std::vector<double>, TQ_DOUBLE_ARRAY>>();
    default:
        return nullptr;
    }
}

// The variable id a reference id names: its leading decimal number; 0 (no variable) otherwise.
unsigned int IdOf(std::string const& refID) {
    long const id = std::strtol(refID.c_str(), nullptr, 10);
    // Where long is wider than unsigned int, a huge number must not wrap onto a real id.
    if (id <= 0 || static_cast<unsigned long>(id) > std::numeric_limits<unsigned int>::max())
        return 0;
    return static_cast<unsigned int>(id);
}

} // namespace

TQDriverConnector::TQDriverConnector(TQVizuveScheduler2& scheduler) : TQDevice_w_queue(scheduler) {}

TQDriverConnector::~TQDriverConnector() {
    // Before the variables go: a driver that still delivers must find the connector unlinked.
    _detach();
}

void* TQDriverConnector::_extrainfo() {
    return nullptr;
}

void TQDriverConnector::ConnectDriver(std::string name, TQDriverConnector& driver) {
    {
        std::lock_guard<std::mutex> lock(driversMutex);
        if (!drivers.emplace(std::move(name), &driver).second)
            return;
    }
    driver.ConnectTo(this);
}

unsigned int TQDriverConnector::InsertDynamicVariable(TQVarConfigAddress* addr,
                                                      TQDevice_w_queue* dev) {
    if (addr == nullptr)
        return 0;
    unsigned int id = 0;
    std::unique_ptr<TQMessage> forDriver;
    std::unique_ptr<TQMessage> value;
    std::unique_ptr<TQMessage> state;
    {
        // One lock for look-up, creation and subscription: two threads asking for the same
        // address get one variable, and the inbox hook never sees half a subscription.
        std::lock_guard<std::recursive_mutex> lock(variables.lookupMutex);
        id = variables.LocateIfExists(addr);
        if (id != 0) {
            variables.subscribers[id].insert(dev);
            TQDynamicVariable_basic& variable = *variables.variables.at(id);
            value.reset(variable.GetValueAsMessage());
            state.reset(variable.GetStateAsMessage());
        } else {
            std::unique_ptr<TQDynamicVariable_basic> variable = MakeVariable(addr->valueType);
            if (!variable)
                return 0;
            variable->SetConfig("address", addr);
            TQDynamicVariable_basic* const created = variable.get();
            id = variables.InsertDynamicVariable(variable.release(), dev);
            forDriver.reset(addr->GetConnectMessage(created->refID));
        }
    }
    // Sent without the set's lock: each send runs pumps and the subscribers' hooks.
    if (forDriver) {
        TQDriverConnector* driver = nullptr;
        {
            std::lock_guard<std::mutex> lock(driversMutex);
            auto const found = drivers.find(addr->driverName);
            if (found != drivers.end())
                driver = found->second;
        }
        if (driver != nullptr)
            SendMessage(forDriver.release(), driver);
    }
    if (value)
        SendMessage(value.release(), dev);
    if (state)
        SendMessage(state.release(), dev);
    return id;
}

bool TQDriverConnector::_process_inbox_hook() {
    // Taken under the inbox lock; what arrives while the changes are routed waits for the next
    // pass instead of being dropped.
    std::list<std::unique_ptr<TQMessageContainer>> taken;
    {
        std::lock_guard<std::mutex> lock(inboxMutex);
        for (TQMessageContainer* c : inbox)
            taken.emplace_back(c);
        inbox.clear();
    }
    for (std::unique_ptr<TQMessageContainer>& c : taken) {
        std::vector<TQMessage*> messages;
        messages.swap(c->messages);
        std::vector<std::unique_ptr<TQMessage>> owned(messages.begin(), messages.end());
        for (std::unique_ptr<TQMessage>& msg : owned)
            Route(std::move(msg));
    }
    return true;
}

void TQDriverConnector::Route(std::unique_ptr<TQMessage> msg) {
    if (!msg)
        return; // an empty slot in a driver's container
    unsigned int const kind = msg->GetMessageTypeID();
    if (kind != TQ_MSG_VALUE_CHANGE && kind != TQ_MSG_STATE_CHANGE)
        return;
    std::vector<TQDevice_w_queue*> targets;
    {
        std::lock_guard<std::recursive_mutex> lock(variables.lookupMutex);
        auto const found = variables.variables.find(IdOf(msg->GetRefID()));
        if (found == variables.variables.end())
            return;
        TQDynamicVariable_basic& variable = *found->second;
        // A value of another type than the variable's is not applied, so it is not forwarded
        // either: subscribers would otherwise see a value the variable never had.
        if (kind == TQ_MSG_VALUE_CHANGE && msg->GetValueType() != variable.type)
            return;
        variable.SetFromMessage(msg.get());
        variable.CalcUpdates();
        auto const subscribed = variables.subscribers.find(found->first);
        if (subscribed != variables.subscribers.end())
            targets.assign(subscribed->second.begin(), subscribed->second.end());
    }
    if (targets.empty())
        return;
    // Every subscriber but the last gets a copy, the last the message itself. These sends only
    // queue into our outbox; this pump's outbox pass delivers them.
    for (std::size_t i = 0; i + 1 < targets.size(); ++i)
        SendMessage(msg->Duplicate(), targets[i]);
    SendMessage(msg.release(), targets.back());
}
