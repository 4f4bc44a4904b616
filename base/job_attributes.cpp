/*
 * Sets up and assigns job descriptions; the stop callback starts as an empty lambda because
 * calling an empty std::function would throw.
 */
#include "base/job_attributes.h"

TQVizuveJobAtttributes::TQVizuveJobAtttributes() : _jo_stop([] {}) {}

TQVizuveJobAtttributes::~TQVizuveJobAtttributes() = default;

TQVizuveJobParametersAndResult::TQVizuveJobParametersAndResult(TQ_GJA_type jobType,
                                                               unsigned int resultType)
    : resultType_(resultType), jobType_(jobType) {}

TQVizuveJobParametersAndResult::~TQVizuveJobParametersAndResult() = default;

TQVizuveJobParametersAndResult&
TQVizuveJobParametersAndResult::operator=(TQVizuveJobParametersAndResult& other) {
    // jobType_ is left out: a repeating target stays repeating.
    id_ = other.id_;
    resultType_ = other.resultType_;
    return *this;
}
