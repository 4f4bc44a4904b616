/*
 * Checks the defaults of the job attributes and how the parameter object behaves when constructed,
 * assigned and deleted through its base.
 */
#include "base/job_attributes.h"

#include <gtest/gtest.h>

TEST(TQVizuveJobAtttributes, DefaultsAreDocumented) {
    TQVizuveJobAtttributes attributes;
    // Stops the test if no callback is set, as the next step calls it.
    ASSERT_TRUE(static_cast<bool>(attributes._jo_stop));
    attributes._jo_stop(); // does nothing, must not throw
    EXPECT_TRUE(attributes.enabled);
    EXPECT_EQ(attributes.jobType, TQ_GJA_ONCE);
    EXPECT_EQ(attributes.mask, 0u);
    EXPECT_EQ(attributes.name, "unknown");
    EXPECT_EQ(attributes.intervalMicroseconds, 0);
    EXPECT_EQ(attributes.intervalMilliseconds, 0);
    EXPECT_EQ(attributes.dueTime, 0);
    EXPECT_FALSE(attributes.removeWhenFinished);
}

TEST(TQVizuveJobParametersAndResult, ConstructionKeepsTypesAndStartsWithIdZero) {
    TQVizuveJobParametersAndResult p(TQ_GJA_REPEAT, 7);
    EXPECT_EQ(p.GetID(), 0u);
    EXPECT_EQ(p.GetJobType(), TQ_GJA_REPEAT);
    EXPECT_EQ(p.GetResulttype(), 7u);
    // The setter takes a plain number, and 0 reads back as TQ_GJA_ONCE.
    p.SetJobType(0);
    EXPECT_EQ(p.GetJobType(), TQ_GJA_ONCE);
}

TEST(TQVizuveJobParametersAndResult, AssignmentCopiesIdAndResultTypeButKeepsJobType) {
    TQVizuveJobParametersAndResult source(TQ_GJA_ONCE, 9);
    source.SetID(1234);
    TQVizuveJobParametersAndResult target(TQ_GJA_REPEAT, 1);
    target = source;
    EXPECT_EQ(target.GetID(), 1234u);
    EXPECT_EQ(target.GetResulttype(), 9u);
    // The job type stays as the target's constructor set it, though ID and result type are
    // overwritten.
    EXPECT_EQ(target.GetJobType(), TQ_GJA_REPEAT);
}

namespace {
struct Derived : TQVizuveJobParametersAndResult {
    explicit Derived(int* deletions)
        : TQVizuveJobParametersAndResult(TQ_GJA_ONCE, 1), d(deletions) {}
    using TQVizuveJobParametersAndResult::operator=;
    // Runs on deletion through a base pointer only because the base destructor is virtual, which
    // override makes the compiler check.
    ~Derived() override { ++*d; }
    // Not owned; the counter must outlive the object, whose destructor writes to it.
    int* d;
};
} // namespace

TEST(TQVizuveJobParametersAndResult, DeletesDerivedObjectsThroughTheBase) {
    int deletions = 0;
    TQVizuveJobParametersAndResult* p = new Derived(&deletions);
    delete p;
    EXPECT_EQ(deletions, 1);
}
