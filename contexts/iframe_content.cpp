/*
 * Supplies the neutral behaviour of a frame content: it has no answer to give and drops the data
 * handed to it. A derived content replaces just the calls it serves.
 */
#include "contexts/iframe_content.h"

TQIFrameContent::~TQIFrameContent() = default;

int TQIFrameContent::Work_IFrame(TQHTMLinHeader& /*in*/, std::string /*url*/, std::string& first,
                                 std::string& second) {
    first.clear();
    second.clear();
    // On 0, TQContextWorkerObject::PreWork returns null for the frame's script request and sends
    // no script, so the frame keeps what it shows.
    return 0;
}

void TQIFrameContent::SetResult(std::vector<short>& /*values*/) {}
void TQIFrameContent::SetResult(std::vector<unsigned short>& /*values*/) {}
void TQIFrameContent::SetResult(std::vector<int>& /*values*/) {}
void TQIFrameContent::SetResult(std::vector<unsigned int>& /*values*/) {}
void TQIFrameContent::SetResult(std::vector<long long>& /*values*/) {}
void TQIFrameContent::SetResult(std::vector<unsigned long long>& /*values*/) {}
void TQIFrameContent::SetResult(std::vector<double>& /*values*/) {}
void TQIFrameContent::SetResult(std::vector<float>& /*values*/) {}
void TQIFrameContent::SetResult(std::vector<bool>& /*values*/) {}
void TQIFrameContent::SetResult(std::vector<unsigned char>& /*values*/) {}
