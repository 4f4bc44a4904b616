#include "devices/device.h"

#include "devices/message.h"

#include <chrono>
#include <memory>
#include <utility>

namespace {

// How many devices' turns the calling thread holds. A thread that holds one never waits for
// another device's turn, which is what keeps two devices delivering to each other from two
// threads out of a deadlock.
thread_local unsigned int tTurnsHeld = 0;

constexpr int kPumpPasses = 99;
constexpr std::chrono::milliseconds kPassPause{1};

// Containers taken out of a queue; whatever is left when it goes out of scope (a hook threw)
// is deleted.
class TakenContainers {
public:
    TakenContainers() = default;
    TakenContainers(TakenContainers const&) = delete;
    TakenContainers& operator=(TakenContainers const&) = delete;
    ~TakenContainers() {
        for (TQMessageContainer* c : list)
            delete c;
    }
    std::list<TQMessageContainer*> list;
};

void DeleteAll(std::list<TQMessageContainer*>& containers) {
    for (TQMessageContainer* c : containers)
        delete c;
    containers.clear();
}

} // namespace

TQMessageContainer::TQMessageContainer(TQMessage* msg, TQDevice_w_queue* sender_)
    : sender(sender_) {
    std::unique_ptr<TQMessage> owned(msg);
    messages.push_back(msg);
    owned.release();
}

TQMessageContainer::~TQMessageContainer() {
    for (TQMessage* msg : messages)
        delete msg;
}

TQDevice_w_queue::TQDevice_w_queue(TQVizuveScheduler2& scheduler) : scheduler_(scheduler) {}

TQDevice_w_queue::~TQDevice_w_queue() {
    _detach();
    {
        std::lock_guard<std::mutex> lock(busyMutex);
        DeleteAll(stagedIn_);
        DeleteAll(stagedOut_);
    }
    {
        std::lock_guard<std::mutex> lock(outboxMutex);
        DeleteAll(outbox);
    }
    std::lock_guard<std::mutex> lock(inboxMutex);
    DeleteAll(inbox);
}

void TQDevice_w_queue::_detach() {
    // Each other device is changed under its own lock alone, never inside ours: no two
    // registration locks are ever held together, whatever else runs.
    std::set<TQDevice_w_queue*> known;
    {
        std::lock_guard<std::recursive_mutex> lock(registrationMutex);
        known.insert(firstPartners.begin(), firstPartners.end());
        known.insert(secondPartners.begin(), secondPartners.end());
        for (auto const& holder : holders_)
            known.insert(holder.first);
        firstPartners.clear();
        secondPartners.clear();
        holders_.clear();
    }
    for (TQDevice_w_queue* device : known)
        device->ForgetDevice(this);

    std::unique_lock<std::mutex> lock(busyMutex);
    closed_ = true;
    // The thread that pumps this device never waits for another device's turn, so it finishes;
    // so does a hand-over held by a partner (it finds the device closed or stages into it).
    // No partner names this device any more, so no new hold can be taken.
    turnFree_.wait(lock, [this] {
        return (turnOwner_ == std::thread::id() || turnOwner_ == std::this_thread::get_id()) &&
               holds_.load() == 0;
    });
}

bool TQDevice_w_queue::_process_inbox_hook() {
    return false;
}
bool TQDevice_w_queue::_process_outbox_hook() {
    return false;
}

void TQDevice_w_queue::ConnectTo(TQDevice_w_queue* dev) {
    if (dev != nullptr)
        dev->RegisterFirst(this);
}

void TQDevice_w_queue::RegisterFirst(TQDevice_w_queue* dev) {
    if (dev == nullptr || dev == this)
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(registrationMutex);
        if (!firstPartners.insert(dev).second)
            return;
    }
    // Outside our lock: two devices connecting to each other at once must not wait for each
    // other's registration locks.
    dev->CountHolder(this, +1);
    dev->RegisterSecond(this);
}

void TQDevice_w_queue::RegisterSecond(TQDevice_w_queue* dev) {
    if (dev == nullptr || dev == this)
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(registrationMutex);
        if (!secondPartners.insert(dev).second)
            return;
    }
    dev->CountHolder(this, +1);
}

void TQDevice_w_queue::UnregisterFirst(TQDevice_w_queue* dev) {
    {
        std::lock_guard<std::recursive_mutex> lock(registrationMutex);
        if (firstPartners.erase(dev) == 0)
            return;
    }
    dev->CountHolder(this, -1);
}

void TQDevice_w_queue::UnregisterSecond(TQDevice_w_queue* dev) {
    {
        std::lock_guard<std::recursive_mutex> lock(registrationMutex);
        if (secondPartners.erase(dev) == 0)
            return;
    }
    dev->CountHolder(this, -1);
}

void TQDevice_w_queue::CountHolder(TQDevice_w_queue* holder, int change) {
    std::lock_guard<std::recursive_mutex> lock(registrationMutex);
    // Counts only: a gain and a loss reported by two threads may arrive in either order.
    int& count = holders_[holder];
    count += change;
    if (count == 0)
        holders_.erase(holder);
}

void TQDevice_w_queue::ForgetDevice(TQDevice_w_queue* gone) {
    std::lock_guard<std::recursive_mutex> lock(registrationMutex);
    firstPartners.erase(gone);
    secondPartners.erase(gone);
    holders_.erase(gone);
}

bool TQDevice_w_queue::HoldPartner(TQDevice_w_queue* dev) {
    if (dev == nullptr)
        return false;
    std::lock_guard<std::recursive_mutex> lock(registrationMutex);
    if (firstPartners.count(dev) == 0 && secondPartners.count(dev) == 0)
        return false;
    dev->holds_.fetch_add(1);
    return true;
}

void TQDevice_w_queue::DropHold() {
    std::lock_guard<std::mutex> lock(busyMutex);
    if (holds_.fetch_sub(1) == 1)
        turnFree_.notify_all();
}

bool TQDevice_w_queue::_ckeck_sender(TQDevice_w_queue* dev) {
    if (dev == nullptr)
        return false;
    std::lock_guard<std::recursive_mutex> lock(registrationMutex);
    return firstPartners.count(dev) != 0 || secondPartners.count(dev) != 0;
}

void TQDevice_w_queue::SetMessage(TQMessage* msg, TQDevice_w_queue* sender) {
    std::unique_ptr<TQMessageContainer> c;
    if (msg != nullptr) {
        std::unique_ptr<TQMessage> owned(msg);
        if (_ckeck_sender(sender))
            c.reset(new TQMessageContainer(owned.release(), sender));
    }
    Queue(c.release(), Box::In);
}

void TQDevice_w_queue::SetMessages(TQMessageContainer* c, TQDevice_w_queue* sender) {
    std::unique_ptr<TQMessageContainer> owned(c);
    if (owned && !_ckeck_sender(sender))
        owned.reset();
    if (owned)
        owned->SetSender(sender);
    Queue(owned.release(), Box::In);
}

void TQDevice_w_queue::SendMessage(TQMessage* msg, TQDevice_w_queue* dest) {
    std::unique_ptr<TQMessageContainer> c;
    if (msg != nullptr) {
        std::unique_ptr<TQMessage> owned(msg);
        if (_ckeck_sender(dest)) {
            c.reset(new TQMessageContainer(owned.release(), this));
            c->SetDestination(dest);
        }
    }
    Queue(c.release(), Box::Out);
}

void TQDevice_w_queue::SendMessages(TQMessageContainer* c, TQDevice_w_queue* dest) {
    std::unique_ptr<TQMessageContainer> owned(c);
    if (owned && !_ckeck_sender(dest))
        owned.reset();
    if (owned) {
        owned->SetSender(this);
        owned->SetDestination(dest);
    }
    Queue(owned.release(), Box::Out);
}

void TQDevice_w_queue::Queue(TQMessageContainer* c, Box box) {
    std::unique_ptr<TQMessageContainer> owned(c);
    std::unique_lock<std::mutex> lock(busyMutex);
    if (closed_)
        return;
    if (!EnterTurn(lock, tTurnsHeld == 0)) {
        // Another thread pumps this device and this thread may not wait for it: that thread
        // takes the container in before its pump ends.
        if (owned && !closed_)
            (box == Box::In ? stagedIn_ : stagedOut_).push_back(owned.release());
        return;
    }
    lock.unlock();
    try {
        if (owned)
            Append(owned.release(), box);
        _process_in_and_out();
    } catch (...) {
        LeaveTurn();
        throw;
    }
    LeaveTurn();
}

bool TQDevice_w_queue::EnterTurn(std::unique_lock<std::mutex>& lock, bool mayWait) {
    std::thread::id const me = std::this_thread::get_id();
    if (turnOwner_ == me) {
        ++turnDepth_;
        return true;
    }
    if (turnOwner_ != std::thread::id()) {
        if (!mayWait)
            return false;
        turnFree_.wait(lock, [this] { return turnOwner_ == std::thread::id() || closed_; });
        if (closed_)
            return false;
    }
    turnOwner_ = me;
    turnDepth_ = 1;
    ++tTurnsHeld;
    return true;
}

void TQDevice_w_queue::LeaveTurn() {
    std::unique_lock<std::mutex> lock(busyMutex);
    if (turnDepth_ > 1) {
        --turnDepth_;
        return;
    }
    struct Release {
        TQDevice_w_queue& device;
        std::unique_lock<std::mutex>& lock;
        ~Release() {
            if (!lock.owns_lock())
                lock.lock();
            device.turnOwner_ = std::thread::id();
            device.turnDepth_ = 0;
            --tTurnsHeld;
            device.turnFree_.notify_all();
        }
    } release{*this, lock};
    // What other threads staged while we pumped would otherwise wait for the next queueing
    // call, which may never come.
    while (!stagedIn_.empty() || !stagedOut_.empty()) {
        lock.unlock();
        MergeStaged(Box::In);
        MergeStaged(Box::Out);
        _process_in_and_out();
        lock.lock();
    }
}

void TQDevice_w_queue::MergeStaged(Box box) {
    std::list<TQMessageContainer*> moved;
    {
        std::lock_guard<std::mutex> lock(busyMutex);
        moved.swap(box == Box::In ? stagedIn_ : stagedOut_);
    }
    if (moved.empty())
        return;
    std::list<TQMessageContainer*>& queue = box == Box::In ? inbox : outbox;
    std::lock_guard<std::mutex> lock(box == Box::In ? inboxMutex : outboxMutex);
    queue.splice(queue.end(), moved);
}

void TQDevice_w_queue::Append(TQMessageContainer* c, Box box) {
    std::unique_ptr<TQMessageContainer> owned(c);
    std::list<TQMessageContainer*>& queue = box == Box::In ? inbox : outbox;
    std::lock_guard<std::mutex> lock(box == Box::In ? inboxMutex : outboxMutex);
    queue.push_back(owned.get());
    owned.release();
}

void TQDevice_w_queue::_process_in_and_out() {
    std::unique_lock<std::mutex> lock(busyMutex);
    if (!EnterTurn(lock, tTurnsHeld == 0))
        return; // another thread pumps and will see what is queued
    if (busy) {
        // A pump of this device runs further up this thread's stack; it handles what came in.
        lock.unlock();
        LeaveTurn();
        return;
    }
    busy = true;
    lock.unlock();

    try {
        for (int pass = 0; pass < kPumpPasses; ++pass) {
            _process_inbox();
            _process_outbox();
            std::this_thread::sleep_for(kPassPause);
        }
    } catch (...) {
        EndPump();
        throw;
    }
    EndPump();
}

void TQDevice_w_queue::EndPump() {
    {
        std::lock_guard<std::mutex> lock(busyMutex);
        busy = false;
    }
    LeaveTurn();
}

void TQDevice_w_queue::_process_inbox() {
    MergeStaged(Box::In);
    if (_process_inbox_hook())
        return;
    TakenContainers doomed;
    {
        std::lock_guard<std::mutex> lock(inboxMutex);
        doomed.list.swap(inbox);
    }
}

void TQDevice_w_queue::_process_outbox() {
    MergeStaged(Box::Out);
    if (_process_outbox_hook())
        return;
    // Taken out under the lock and delivered outside it: a destination's hooks may send back
    // through this device, which appends to this outbox.
    TakenContainers pending;
    {
        std::lock_guard<std::mutex> lock(outboxMutex);
        pending.list.swap(outbox);
    }
    while (!pending.list.empty()) {
        std::unique_ptr<TQMessageContainer> c(pending.list.front());
        pending.list.pop_front();
        TQDevice_w_queue* const destination = c->destination;
        // The check and the call under one hold: the destination, destroyed by another thread
        // meanwhile, would otherwise be called after it was freed.
        if (!HoldPartner(destination))
            continue;
        struct Held {
            TQDevice_w_queue* device;
            ~Held() { device->DropHold(); }
        } held{destination};
        destination->SetMessages(c.release(), this);
    }
}
