// Preloaded (LD_PRELOAD) into a program under test, it makes each of the program's syncs to the
// disk take POS_TEST_SYNC_SECONDS longer, as a slow disk does, once the file named by
// POS_TEST_SLOW_SYNC_FROM exists (at once when none is named): the sync itself still runs.
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

double syncSeconds() {
    static const double seconds = [] {
        const char* value = std::getenv("POS_TEST_SYNC_SECONDS");
        return value ? std::atof(value) : 0.0;
    }();
    return seconds;
}

bool slowNow() {
    const char* from = std::getenv("POS_TEST_SLOW_SYNC_FROM");
    return !from || ::access(from, F_OK) == 0;
}

void waitAsASlowDisk() {
    const double seconds = syncSeconds();
    if (seconds <= 0 || !slowNow()) return;
    timespec left{static_cast<time_t>(seconds), static_cast<long>((seconds - static_cast<time_t>(seconds)) * 1e9)};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace

extern "C" int fsync(int fd) {
    waitAsASlowDisk();
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd) {
    waitAsASlowDisk();
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}
