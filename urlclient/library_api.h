// The library's five exported data functions: a program reads from and writes
// to URLs through them with plain types (texts, an int, a length and an
// opaque handle), without touching the library's classes. They work on one
// global URL client and keep, per handle, a byte buffer between the client
// and the caller's fixed-size buffers, the last state and the last log text.
//
// No exception leaves these functions: a failure is a null handle or state 5,
// and its message is in GetLog (of the handle; for a failed ConnectURL, of the
// null handle). A handle is an opaque value, never the same for two streams,
// valid from ConnectURL until DisconnectPEXO. States: 0 nothing yet, 1 data
// (or none yet), 2 redirected, 3 multipart data (each part after its length
// as a 4-byte integer in the machine's byte order), 4 end of data, 5 error.
//
// Threads: none of the functions takes a lock; a program calls them from one
// thread at a time, for all handles together. Memory: a handle's buffer holds
// at most the caller's room plus what one read of the source brings.
#pragma once

#include "base/byte_buffer.h"
#include "urlclient/url_client.h"

#include <map>
#include <memory>
#include <string>

extern "C" {

// Opens url for reading (read not 0) or writing (read 0); null user or
// password count as empty. The handle, or null when the URL cannot be parsed
// or opened.
void const* ConnectURL(char const* url, int read, char const* user, char const* password);
// Copies at most size bytes into buffer and sets size to their number. The
// source is asked for more only while fewer bytes than size are buffered.
// End of data and errors are reported only after every byte that arrived
// before them has been handed out. 5 with size left unchanged for a null or
// closed handle; 5 with size 0 for a null buffer with room.
int GetData(void const* handle, char* buffer, unsigned int& size);
// Writes length bytes to a sink; 1 when they were taken, 5 when the handle is
// not a sink, the file refused them, or buffer is null with a length.
int WriteData(void const* handle, char* buffer, unsigned int length);
// The protocol text gathered since the previous call for the handle (request,
// response heads, failures). For the null handle: the failures of ConnectURL
// since the previous such call, or null when there were none. Null for a
// closed or unknown handle. The text belongs to the library and stays valid
// until the next GetLog or DisconnectPEXO of the same handle.
char const* GetLog(void const* handle);
// Closes the handle's file or connection; unknown handles are ignored.
void DisconnectPEXO(void const* handle);

} // extern "C"

// The state behind the functions, built when the library is loaded (in this
// order) and destroyed in reverse order when it is unloaded.
extern TQURLxClient client;
// Per handle: the bytes between the client and the caller.
extern std::map<void const*, std::unique_ptr<TQInputStreamBinary>> strmmap;
// Per handle: the last state that the client returned (0 before the first call).
extern std::map<void const*, TQDSDState> statemap;
// Per handle: the text that GetLog returned last.
extern std::map<void const*, std::string> logmap;
