// Internal to the library: the HTTP server's job chain. Run() injects one
// "interface" job per interface, which creates the listening device and
// injects "bind" (every 5000 ms until the device listens), which injects the
// accept job; each accepted connection gets a "manage" job that reads and
// routes its requests for as long as it lives, and per answer cycle a
// "manage request" job that waits for the context's answer, files the
// contexts it opened, removes those it closed, and sends it. A repeating
// "contexts" job frees contexts that nobody used for their time-out.
//
// A connection's jobs share its worker: each holds the worker (and so the
// connection buffer and socket) and counts itself in the worker's reference
// count, which decides, under the worker's countMutex, whether a new answering
// job is needed. The worker is deleted with the last job that holds it, which
// also gives its place back to the connection limit.
#pragma once

#include <chrono>

class TQNarvoApplication;
class TQNarvoInterfaceProps;

#pragma GCC visibility push(hidden)

void TQInjectInterfaceJob(TQNarvoApplication& application, TQNarvoInterfaceProps& interface);
void TQInjectContextSweep(TQNarvoApplication& application, std::chrono::milliseconds interval);

#pragma GCC visibility pop
