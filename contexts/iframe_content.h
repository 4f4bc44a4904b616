// What a page shows in an inline frame: a page worker that embeds a frame owns
// one content object and asks it for the frame's body text each time the
// browser reloads the frame; measured vectors reach the content through the
// SetResult overloads. The content is called from the request job of its
// page's context, one request at a time.
#pragma once

#include <string>
#include <vector>

class TQHTMLinHeader;

class TQIFrameContent {
public:
    virtual ~TQIFrameContent();

    // Non-zero when there is an answer: second is then the HTML text that
    // replaces the frame's body (first is not used). The default empties both
    // and returns 0.
    virtual int Work_IFrame(TQHTMLinHeader& in, std::string url, std::string& first,
                            std::string& second);

    // Data for the content; the defaults ignore it.
    virtual void SetResult(std::vector<short>& values);
    virtual void SetResult(std::vector<unsigned short>& values);
    virtual void SetResult(std::vector<int>& values);
    virtual void SetResult(std::vector<unsigned int>& values);
    virtual void SetResult(std::vector<long long>& values);
    virtual void SetResult(std::vector<unsigned long long>& values);
    virtual void SetResult(std::vector<double>& values);
    virtual void SetResult(std::vector<float>& values);
    virtual void SetResult(std::vector<bool>& values);
    virtual void SetResult(std::vector<unsigned char>& values);
};
