#pragma once
// How fast the audio tests run logical time: the cable carries 44,100 samples per logical
// second, and both ends must keep up in real time, which takes longer under ThreadSanitizer.
// The waits of both ends for an acknowledgement (2 s) must also hold on a loaded machine.
#if defined(__SANITIZE_THREAD__)
#define POS_AUDIO_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define POS_AUDIO_TEST_TSAN 1
#endif
#endif

namespace pos::test {

#ifdef POS_AUDIO_TEST_TSAN
inline constexpr double kAudioTimeScale = 0.4;
#else
inline constexpr double kAudioTimeScale = 0.2;
#endif

}  // namespace pos::test
