// The values with which a caller describes a job to the scheduler
// (TQVizuveJobAtttributes) and with which a job receives its parameters and
// hands back its result (TQVizuveJobParametersAndResult). Plain data.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// 1: the job runs again after its interval; any other value: it runs once.
enum TQ_GJA_type : unsigned int {
    TQ_GJA_ONCE = 0,
    TQ_GJA_REPEAT = 1,
};

// A job's attributes, passed by value to the scheduler's Inject.
// Defaults: a stop callback that does nothing, enabled, job type 0, mask 0,
// name "unknown", both intervals 0, due time 0, records kept until collected.
class TQVizuveJobAtttributes {
public:
    TQVizuveJobAtttributes();
    ~TQVizuveJobAtttributes();

    // Called once by the scheduler's Stop while the job runs: tells the job to
    // end soon. It must return at once and must not call the scheduler (Stop
    // holds the scheduler's queue lock). Inject replaces an empty one.
    std::function<void()> _jo_stop;
    // Cleared by Stop for every job running at that moment.
    bool enabled = true;
    // Job type of the parameter object Inject creates when given none.
    TQ_GJA_type jobType = TQ_GJA_ONCE;
    // No two running jobs share a bit of their masks.
    std::uint64_t mask = 0;
    // A label; informational only.
    std::string name = "unknown";
    // The repeat interval is the sum of both.
    std::int64_t intervalMicroseconds = 0;
    std::int64_t intervalMilliseconds = 0;
    // Nanoseconds since the epoch at which a repeating job falls due; written
    // by the scheduler into its own copy.
    std::int64_t dueTime = 0;
    // When set, the scheduler drops the job's record (with its parameter object
    // and result) as soon as the job has run for the last time, for jobs whose
    // result nobody will collect with GetResult.
    bool removeWhenFinished = false;
};

// What a job function receives and returns (normally the same object). The
// scheduler deletes these through the virtual destructor, so jobs may pass
// objects of derived classes.
class TQVizuveJobParametersAndResult {
public:
    TQVizuveJobParametersAndResult(TQ_GJA_type jobType, unsigned int resultType);
    TQVizuveJobParametersAndResult(TQVizuveJobParametersAndResult const&) = default;
    virtual ~TQVizuveJobParametersAndResult();
    // Copies ID and result type; the target keeps its job type.
    virtual TQVizuveJobParametersAndResult& operator=(TQVizuveJobParametersAndResult& other);

    unsigned int GetID() const { return id_; }
    void SetID(unsigned int id) { id_ = id; }
    TQ_GJA_type GetJobType() const { return jobType_; }
    void SetJobType(TQ_GJA_type type) { jobType_ = type; }
    // SetJobType(0) ends a repeating job.
    void SetJobType(unsigned int type) { jobType_ = static_cast<TQ_GJA_type>(type); }
    unsigned int GetResulttype() const { return resultType_; }

private:
    unsigned int id_ = 0;
    unsigned int resultType_;
    TQ_GJA_type jobType_;
};
