// TQDriverConnector, the hub between drivers and the devices that observe process values. An
// observer asks for a value by address (InsertDynamicVariable); the connector creates the
// dynamic variable once, subscribes the observer and asks the named driver, by a driver-connect
// message, to serve it. Drivers (connectors themselves, or derived classes) answer with value
// and state changes addressed by reference id; the connector updates the variable and forwards
// each change to every subscriber. It owns its variables; drivers, subscribers and address
// objects stay their owners' (an address must live as long as the connector). Any thread may
// call it; a delivery to it runs in the sender's thread (see TQDevice_w_queue).
#pragma once

#include "devices/device.h"
#include "devices/variable_set.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

class TQDriverConnector : public TQDevice_w_queue {
public:
    // No drivers, an empty variable set.
    explicit TQDriverConnector(TQVizuveScheduler2& scheduler);

    // Routes the value and state changes in the inbox to the variables and their subscribers
    // and deletes every other message. Returns true: the inbox has been dealt with.
    bool _process_inbox_hook() override;
    // Unlinks from every partner first (so no driver delivers into it any more), then deletes
    // the variables; the drivers are not deleted.
    ~TQDriverConnector() override;
    // Reserved for derived connectors; null here and called by nothing.
    virtual void* _extrainfo();

    // Registers driver under name and links it with this connector. A name already registered
    // keeps its first driver and the call does nothing.
    void ConnectDriver(std::string name, TQDriverConnector& driver);
    // Subscribes dev to the process value at *addr and returns the variable's id. The first
    // request for an address creates the variable and sends the connect message to its driver
    // (when registered); a later one sends dev the published value and then the published
    // state. 0 for a null address or a value type without variable (0, 13, 15, beyond 24).
    // Floats in vectors (23) are held as doubles: the driver sends TQ_DOUBLE_ARRAY changes.
    unsigned int InsertDynamicVariable(TQVarConfigAddress* addr, TQDevice_w_queue* dev);

protected:
    // Under driversMutex.
    std::map<std::string, TQDriverConnector*> drivers;
    std::mutex driversMutex;

public:
    TQDynamicVariableSet variables;

private:
    // Updates the variable a value or state change names and queues the change for its
    // subscribers; any other message is dropped.
    void Route(std::unique_ptr<TQMessage> msg);
};
