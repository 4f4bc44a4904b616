#include "urlclient/library_api.h"

#include "base/exception.h"
#include "urlclient/consume_front.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

TQURLxClient client;
std::map<void const*, std::unique_ptr<TQInputStreamBinary>> strmmap;
std::map<void const*, TQDSDState> statemap;
std::map<void const*, std::string> logmap;

namespace {

constexpr unsigned int kStreamIncrement = 2048;

// What a handle stands for besides the three maps.
struct HandleRecord {
    TQDataSourceDescriptor* descriptor = nullptr;
    // Bytes at the front of the handle's buffer already handed out: they are
    // dropped only when the source is asked again, so handing out a large
    // buffer in small pieces never moves the rest.
    unsigned int handedOut = 0;
    // The source delivered multipart data: bytes still buffered after its end
    // are part bytes.
    bool partData = false;
    // Failures that the descriptor's own log does not hold.
    std::string pendingLog;
};

std::map<void const*, HandleRecord> handles;
// Handles are numbers that count up, so a stale handle never names a later stream.
std::uintptr_t lastHandle = 0;
// Failures of ConnectURL not yet fetched, and the text fetched last.
std::string connectFailures;
std::string connectFailuresFetched;

HandleRecord* Record(void const* handle) {
    if (handle == nullptr)
        return nullptr;
    auto found = handles.find(handle);
    return found == handles.end() ? nullptr : &found->second;
}

std::string FailureText(std::exception const& failure) {
    std::string text = failure.what();
    if (auto const* own = dynamic_cast<TQException const*>(&failure)) {
        std::string option = const_cast<TQException*>(own)->GetOption();
        if (!option.empty())
            text += ": " + option;
    }
    return text;
}

void Unregister(void const* handle) {
    strmmap.erase(handle);
    statemap.erase(handle);
    logmap.erase(handle);
    handles.erase(handle);
}

} // namespace

extern "C" void const* ConnectURL(char const* url, int read, char const* user,
                                  char const* password) {
    TQDataSourceDescriptor* descriptor = nullptr;
    void const* handle = nullptr;
    try {
        if (url == nullptr)
            throw TQException("missing URL", __LINE__, "src");
        TQNarvoProtocols direction = read != 0 ? TQ_PROTOCOL_IN : TQ_PROTOCOL_OUT;
        descriptor = client.ConnectURL(url, direction, user ? user : "", password ? password : "");
        if (++lastHandle == 0)
            ++lastHandle;
        handle = reinterpret_cast<void const*>(lastHandle);
        strmmap[handle] = std::make_unique<TQInputStreamBinary>(kStreamIncrement);
        statemap[handle] = TQDSD_NONE;
        logmap[handle];
        handles[handle].descriptor = descriptor;
        return handle;
    } catch (std::exception const& failure) {
        try {
            connectFailures += "ConnectURL(" + std::string(url ? url : "null") +
                               "): " + FailureText(failure) + "\n";
        } catch (...) {
        }
    } catch (...) {
    }
    // Only a registration without memory gets here with a descriptor.
    if (handle != nullptr)
        Unregister(handle);
    if (descriptor != nullptr)
        client.Disconnect(descriptor);
    return nullptr;
}

extern "C" int GetData(void const* handle, char* buffer, unsigned int& size) {
    HandleRecord* record = Record(handle);
    if (record == nullptr)
        return TQDSD_ERROR;
    if (buffer == nullptr && size > 0) {
        size = 0;
        return TQDSD_ERROR;
    }
    TQInputStreamBinary& stream = *strmmap[handle];
    TQDSDState& state = statemap[handle];
    unsigned int buffered = stream.length() - record->handedOut;
    if (state <= TQDSD_PART && buffered < size) {
        try {
            pexo_detail::ConsumeFront(stream, record->handedOut);
            record->handedOut = 0;
            state = client.GetData(record->descriptor, stream);
        } catch (std::exception const& failure) {
            // The descriptor logs the failures of its connection itself.
            state = TQDSD_ERROR;
            if (dynamic_cast<TQException const*>(&failure) == nullptr) {
                try {
                    record->pendingLog += "\nerror: " + FailureText(failure) + "\n";
                } catch (...) {
                }
            }
        } catch (...) {
            state = TQDSD_ERROR;
        }
        if (state == TQDSD_PART)
            record->partData = true;
        buffered = stream.length() - record->handedOut;
    }
    unsigned int copied = std::min(size, buffered);
    if (copied > 0)
        std::memcpy(buffer, stream.GetBuffer() + record->handedOut, copied);
    record->handedOut += copied;
    if (record->handedOut == stream.length()) {
        pexo_detail::ConsumeFront(stream, stream.length());
        record->handedOut = 0;
    }
    size = copied;
    bool more = copied > 0 || stream.length() > 0;
    switch (state) {
    case TQDSD_DATA:
    case TQDSD_REDIRECTED:
    case TQDSD_PART:
        return state;
    case TQDSD_EOF:
    case TQDSD_ERROR:
        if (more)
            return record->partData ? TQDSD_PART : TQDSD_DATA;
        return state;
    default:
        return TQDSD_NONE;
    }
}

extern "C" int WriteData(void const* handle, char* buffer, unsigned int length) {
    HandleRecord* record = Record(handle);
    if (record == nullptr || (buffer == nullptr && length > 0))
        return TQDSD_ERROR;
    TQInputStreamBinary& stream = *strmmap[handle];
    TQDSDState& state = statemap[handle];
    if (state < TQDSD_EOF) {
        unsigned int before = stream.length();
        try {
            stream.AddChars(buffer, length);
            state = client.WriteData(record->descriptor, stream);
        } catch (std::exception const& failure) {
            state = TQDSD_ERROR;
            try {
                record->pendingLog += "\nerror: " + FailureText(failure) + "\n";
            } catch (...) {
            }
        } catch (...) {
            state = TQDSD_ERROR;
        }
        // Bytes that were refused are not kept: on a source they would be
        // handed out by GetData as if they had been received.
        if (state == TQDSD_ERROR && stream.length() > before)
            stream.RemoveNBytesFromBack(stream.length() - before);
    }
    switch (state) {
    case TQDSD_DATA:
    case TQDSD_REDIRECTED:
    case TQDSD_PART:
    case TQDSD_ERROR:
        return state;
    case TQDSD_EOF:
        return stream.length() > 0 ? TQDSD_DATA : TQDSD_EOF;
    default:
        return TQDSD_NONE;
    }
}

extern "C" char const* GetLog(void const* handle) {
    try {
        if (handle == nullptr) {
            if (connectFailures.empty())
                return nullptr;
            connectFailuresFetched = std::move(connectFailures);
            connectFailures.clear();
            return connectFailuresFetched.c_str();
        }
        HandleRecord* record = Record(handle);
        if (record == nullptr)
            return nullptr;
        std::string& text = logmap[handle];
        text = client.GetLog(record->descriptor);
        text += record->pendingLog;
        record->pendingLog.clear();
        return text.c_str();
    } catch (...) {
        return nullptr;
    }
}

extern "C" void DisconnectPEXO(void const* handle) {
    HandleRecord* record = Record(handle);
    if (record == nullptr)
        return;
    TQDataSourceDescriptor* descriptor = record->descriptor;
    Unregister(handle);
    client.Disconnect(descriptor);
}
