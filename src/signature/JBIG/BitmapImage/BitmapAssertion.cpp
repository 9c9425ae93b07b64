/*
 * Checks a condition in every build, with or without NDEBUG, and aborts when it fails, so code
 * after the call can count on it.
 */
#include "signature/JBIG/BitmapImage/BitmapAssertion.h"

#include <cstdio>
#include <cstdlib>

namespace pos {

void BitmapAssertion::require(bool condition, const char* reason) {
    if (condition) return;
    std::fprintf(stderr, "Assertion failure: %s\n", reason);
    std::abort();
}

}  // namespace pos
