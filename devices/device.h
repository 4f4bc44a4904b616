// Devices that exchange messages: TQDevice_w_queue, the base of drivers, subscribers, the driver
// connector and request contexts, and TQMessageContainer, the envelope messages travel in.
// Two devices that were connected are partners; a device accepts messages only from partners and
// sends only to partners. Each device owns the containers in its inbox and outbox, a container
// owns its messages; devices never own each other. Delivery is synchronous in the caller's
// thread: every queueing call runs the device's pump (99 passes with a 1 ms sleep after each, so
// about 100 ms), and the pump hands outbox containers to their destinations, which pump in turn.
// Any thread may call any operation. One thread at a time pumps a device (it holds the device's
// turn); another caller waits for the turn, except one that is itself inside a pump: it hands
// its container to the pumping thread and returns at once, so crossing deliveries never
// deadlock. A device may be destroyed while its partners send to it from other threads.
// Nothing throws but std::bad_alloc and std::system_error.
#pragma once

#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

class TQMessage;
class TQDevice_w_queue;
class TQVizuveScheduler2;

// An envelope of messages from a sender to a destination; owns its messages and deletes those
// still in it when destroyed. One holder at a time.
class TQMessageContainer {
public:
    TQMessageContainer() = default;
    // The one message msg (owned from now on) from sender.
    TQMessageContainer(TQMessage* msg, TQDevice_w_queue* sender);
    TQMessageContainer(TQMessageContainer const&) = delete;
    TQMessageContainer& operator=(TQMessageContainer const&) = delete;
    ~TQMessageContainer();

    void SetSender(TQDevice_w_queue* device) { sender = device; }
    void SetDestination(TQDevice_w_queue* device) { destination = device; }

    TQDevice_w_queue* sender = nullptr;
    // Set by a device before the container enters its outbox.
    TQDevice_w_queue* destination = nullptr;
    // In order; owned. A hook may take messages out (and then owns them).
    std::vector<TQMessage*> messages;
};

class TQDevice_w_queue {
public:
    // An unlinked, idle device; the scheduler is only kept for derived classes.
    explicit TQDevice_w_queue(TQVizuveScheduler2& scheduler);
    TQDevice_w_queue(TQDevice_w_queue const&) = delete;
    TQDevice_w_queue& operator=(TQDevice_w_queue const&) = delete;

    // Called at the start of every inbox pass. True: the hook has dealt with the inbox and the
    // pass leaves it alone; false (the default): the pass deletes what is in the inbox.
    virtual bool _process_inbox_hook();
    // Called at the start of every outbox pass; true leaves the outbox alone. Default false.
    virtual bool _process_outbox_hook();
    // The pump: 99 passes of inbox then outbox, 1 ms apart. Returns at once when a pump of this
    // device is already running (a delivery chain that came back to it).
    virtual void _process_in_and_out();
    // Unlinks the device from its partners and deletes what its queues still hold. Partners may
    // go on sending to it from other threads meanwhile: a delivery that starts after the
    // unlinking is refused, one that is under way (from a partner's outbox pass, or pumping
    // this device) is waited for. A direct call on the device (SetMessage, SendMessage, ...)
    // from another thread must still not race its destruction: that is the caller's pointer.
    // Never destroy a device from inside a delivery that runs through it (its hooks, or what
    // they call): the destruction would wait for that delivery, which waits for it.
    virtual ~TQDevice_w_queue();

    // Links this device and dev both ways (dev holds this as first partner, this holds dev as
    // second partner). Null, self and an existing link: nothing happens.
    void ConnectTo(TQDevice_w_queue* dev);
    // Adds dev to the first partners and registers this device with dev as a second partner.
    void RegisterFirst(TQDevice_w_queue* dev);
    // Adds dev to the second partners (this side only).
    void RegisterSecond(TQDevice_w_queue* dev);
    // Removes dev from the first partners (this side only).
    void UnregisterFirst(TQDevice_w_queue* dev);
    // Removes dev from the second partners (this side only).
    void UnregisterSecond(TQDevice_w_queue* dev);
    // True when dev is not null and stands in either partner set.
    bool _ckeck_sender(TQDevice_w_queue* dev);

    // Puts one message from sender into the inbox and pumps; a null or non-partner sender gets
    // the message deleted. Takes ownership of msg.
    void SetMessage(TQMessage* msg, TQDevice_w_queue* sender);
    // The same with a container (owned from now on), whose sender is set to sender.
    void SetMessages(TQMessageContainer* c, TQDevice_w_queue* sender);
    // Puts one message for dest into the outbox and pumps, which delivers it; a null or
    // non-partner destination gets the message deleted. Takes ownership of msg.
    void SendMessage(TQMessage* msg, TQDevice_w_queue* dest);
    // The same with a container (owned from now on).
    void SendMessages(TQMessageContainer* c, TQDevice_w_queue* dest);

    // One inbox pass: the hook, then (unless it returned true) the inbox is emptied.
    void _process_inbox();
    // One outbox pass: the hook, then (unless it returned true) every container queued so far
    // goes to its destination if that is still a partner and is deleted otherwise.
    void _process_outbox();

protected:
    // Unlinks from all partners and refuses every later delivery, then waits until no other
    // thread pumps this device. Derived classes whose hooks use their own members call it first
    // in their destructor; calling it again does nothing.
    void _detach();

    TQVizuveScheduler2& scheduler_;
    // Guards the two partner sets; never held while another lock is taken.
    std::recursive_mutex registrationMutex;
    // Oldest first. Only the thread whose turn it is (see below) changes the queues; a hook may
    // therefore walk them without a lock. The mutexes order those changes with the reads of
    // the destructor.
    std::list<TQMessageContainer*> inbox;
    std::list<TQMessageContainer*> outbox;
    std::set<TQDevice_w_queue*> firstPartners;
    std::set<TQDevice_w_queue*> secondPartners;
    std::mutex inboxMutex;
    std::mutex outboxMutex;
    // Guards busy and the turn below.
    std::mutex busyMutex;
    bool busy = false;

private:
    enum class Box { In, Out };
    // Queues c (already checked) into box and pumps, or stages it for the thread whose turn it
    // is when that thread may not be waited for.
    void Queue(TQMessageContainer* c, Box box);
    // Takes the turn; false when another thread has it and this thread may not wait for it
    // (it holds the turn of some device, which could close a cycle of waits).
    bool EnterTurn(std::unique_lock<std::mutex>& lock, bool mayWait);
    // Gives the turn back; the last level first pumps what other threads staged meanwhile.
    void LeaveTurn();
    // Clears the busy flag and gives the turn back.
    void EndPump();
    // Moves what other threads staged for box into the queue itself.
    void MergeStaged(Box box);
    void Append(TQMessageContainer* c, Box box);
    // Counts that holder's partner sets gained (+1) or lost (-1) this device.
    void CountHolder(TQDevice_w_queue* holder, int change);
    // Takes a hold on dev for one hand-over when it is a partner; false otherwise. Taken under
    // this device's registration mutex, which dev's destruction must pass to unlink itself, so
    // dev either sees the hold and waits for it, or is no partner any more.
    bool HoldPartner(TQDevice_w_queue* dev);
    // Gives a hold back and wakes a destructor waiting for the last one.
    void DropHold();
    // Erases a device that is being destroyed from the partner sets and the holders.
    void ForgetDevice(TQDevice_w_queue* gone);

    // The turn: the thread that may change the queues and run the pump. A thread without a
    // turn of any device waits for it; a thread holding one stages instead, so threads never
    // wait for each other in a cycle. Under busyMutex.
    std::thread::id turnOwner_;
    unsigned int turnDepth_ = 0;
    bool closed_ = false;
    std::list<TQMessageContainer*> stagedIn_;
    std::list<TQMessageContainer*> stagedOut_;
    std::condition_variable turnFree_;
    // Hand-overs into this device under way from partners' outbox passes (HoldPartner). Taken
    // without busyMutex, given back under it; _detach waits for none to be left.
    std::atomic<unsigned int> holds_{0};
    // The devices whose partner sets name this one, with how many of their sets do. Unlinking
    // is one-sided, so a device may be named by one that it no longer names; on destruction
    // it is erased from those too. Under registrationMutex.
    std::map<TQDevice_w_queue*, int> holders_;
};
