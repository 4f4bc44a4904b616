// TQContextHost: the application as its request contexts see it. A context
// needs from its application the scheduler that runs its request jobs, the
// storage with the stored pages and string variables, and the application
// object itself to hand to the context factory; the application class lives
// in the server layer above, so contexts know it only through this interface
// (TQNarvoApplication derives from it). The host owns the contexts it files
// and outlives every one of them. Any thread may call it.
#pragma once

class TQNarvoApplication;
class TQPersistentAppStorage;
class TQVizuveScheduler2;

class TQContextHost {
public:
    TQContextHost() = default;
    TQContextHost(TQContextHost const&) = delete;
    TQContextHost& operator=(TQContextHost const&) = delete;

    // The scheduler on which the contexts run their request jobs.
    virtual TQVizuveScheduler2& JobScheduler() = 0;
    // The application's storage; never null. Takes no lock.
    virtual TQPersistentAppStorage* GetAppstorage() = 0;
    // The application object, as the context factory receives it.
    virtual TQNarvoApplication* Application() = 0;

protected:
    virtual ~TQContextHost() = default;
};
