#pragma once
// Which sanitizer a test binary is built with, the same under GCC (which names it with a
// macro) and clang (which answers __has_feature).
#if defined(__SANITIZE_ADDRESS__)
#define POS_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POS_TEST_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define POS_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define POS_TEST_TSAN 1
#endif
#endif
