#pragma once
// How fast the audio tests run logical time: the cable carries 44,100 samples per logical
// second, and both ends must keep up in real time, which takes longer under ThreadSanitizer.
// The waits of both ends for an acknowledgement (2 s) must also hold on a loaded machine.
#include "tests/support/SanitizerBuild.h"

namespace pos::test {

#ifdef POS_TEST_TSAN
inline constexpr double kAudioTimeScale = 0.4;
#else
inline constexpr double kAudioTimeScale = 0.2;
#endif

}  // namespace pos::test
