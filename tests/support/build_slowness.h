// How many times longer the same work may take in this build of the tests
// than in a plain native one. A test scales by it the time limits it gives
// the code under test where the work within them is large (never its own
// checks on speed, and never a deadlock guard that is generous already).
#pragma once

// ThreadSanitizer shadows every byte the code moves: megabytes of program
// output took about eight times as long as in a plain build, and a loaded
// machine stretches that further. AddressSanitizer checks each access, a
// smaller cost. An emulator (a cross build's tests) translates every
// instruction.
constexpr unsigned int kBuildSlowness =
#if defined(__SANITIZE_THREAD__)
    8
#elif defined(__SANITIZE_ADDRESS__)
    3
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    8
#elif __has_feature(address_sanitizer)
    3
#else
    1
#endif
#else
    1
#endif
#if defined(PEXO_TESTS_EMULATED)
    * 8
#endif
    ;
