#pragma once
// Stops the process at once when a single allocation above a ceiling is asked for while an
// AllocationCeiling lives, before the memory could be touched: a test showing that a picture
// bomb allocates nothing big fails fast instead of taking the machine's memory. Needs the
// sanitizers' allocator hooks; active() is false in a build without them.
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "tests/support/SanitizerBuild.h"

#if defined(POS_TEST_ASAN) || defined(POS_TEST_TSAN)
#define POS_TEST_ALLOCATION_HOOKS 1
#endif

#ifdef POS_TEST_ALLOCATION_HOOKS
// The sanitizer runtimes export it; not every compiler ships the header that declares it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace test {

class AllocationCeiling {
public:
    explicit AllocationCeiling(size_t bytes) {
        ceiling().store(bytes);
#ifdef POS_TEST_ALLOCATION_HOOKS
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
        active_ = installed;
#endif
    }
    ~AllocationCeiling() { ceiling().store(0); }
    AllocationCeiling(const AllocationCeiling&) = delete;
    AllocationCeiling& operator=(const AllocationCeiling&) = delete;

    bool active() const { return active_; }

private:
    static std::atomic<size_t>& ceiling() {
        static std::atomic<size_t> bytes{0};
        return bytes;
    }
    static void onMalloc(const volatile void*, size_t size) {
        const size_t limit = ceiling().load();
        if (limit == 0 || size <= limit) return;
        std::fprintf(stderr, "allocation of %zu bytes above the test's ceiling of %zu\n", size, limit);
        std::abort();
    }
    static void onFree(const volatile void*) {}

    bool active_ = false;
};

}  // namespace test
