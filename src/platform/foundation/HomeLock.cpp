/*
 * Takes a home for one process with a non-blocking flock on a file inside it, and leaves the
 * process id there so that a refused program can name the holder. Both constructors go through
 * tryTake, which sets the state that refusal and markEnding work from. The descriptor stays open
 * only while the lock is held, so a negative fd_ also means not held.
 */
#include "platform/foundation/HomeLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Paths.h"

namespace platform {

namespace {

constexpr const char* kEndingMark = " ending";

}  // namespace

HomeLock::HomeLock(const std::filesystem::path& home) : file_(home / kFileName) { tryTake(); }

HomeLock::HomeLock(const std::filesystem::path& home, std::chrono::milliseconds waitForEnding,
                   const std::function<void(const HomeLock&)>& waiting)
    : file_(home / kFileName) {
    tryTake();
    if (held_ || !holderEnding_) return;
    if (waiting) waiting(*this);
    const TimePoint giveUp = Clock::now() + waitForEnding;
    // Ends early too when the file now names a holder without the ending mark: another program
    // took over, and it may run for long.
    while (!held_ && heldElsewhere_ && holderEnding_ && Clock::now() < giveUp) {
        Clock::sleepFor(milliseconds(100));  // a poll: the other program's end sends no word
        tryTake();
    }
}

void HomeLock::tryTake() {
    // Cleared first because the polling constructor calls this repeatedly, and an early return
    // must not leave an earlier holder's details.
    holder_.reset();
    holderEnding_ = false;
    heldElsewhere_ = false;
    if (!Paths::createPrivateDirectory(file_.parent_path())) return;
    bool created = false;
    fd_ = Paths::openPrivateFile(file_, created);
    if (fd_ < 0) return;
    int locked;
    do {
        locked = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    held_ = locked == 0;
    // errno still comes from flock here; EWOULDBLOCK separates a lock held elsewhere from other
    // failures.
    heldElsewhere_ = !held_ && errno == EWOULDBLOCK;
    if (held_) {
        noteHolder();
    } else {
        char text[64] = {};
        const ssize_t got = ::pread(fd_, text, sizeof text - 1, 0);
        char* end = nullptr;
        // For "1234 ending" strtol gives 1234 and leaves end at " ending", which the prefix test
        // below matches. An empty file names no holder.
        const long pid = got > 0 ? std::strtol(text, &end, 10) : 0;
        if (pid > 0 && end != text) {
            holder_ = static_cast<pid_t>(pid);
            holderEnding_ = std::string_view(end).rfind(kEndingMark, 0) == 0;
        }
        ::close(fd_);
        fd_ = -1;
    }
}

HomeLock::~HomeLock() {
    if (fd_ >= 0) ::close(fd_);
}

std::string HomeLock::refusal() const {
    const std::string home = file_.parent_path().string();
    if (!heldElsewhere_)
        return "the lock " + file_.string() + " of the app's home cannot be taken: another program may use " + home +
               "; quit it first, or give this one another home (MORVANTA_HOME)";
    const std::string holder = holder_ ? " (process " + std::to_string(*holder_) + ")" : std::string();
    if (holderEnding_)
        return "an earlier program" + holder + " on the app's home " + home +
               " is still ending after a wait for it: start this one again once it has ended";
    return "another program" + holder + " uses the app's home " + home +
           ": quit it first, or give this one another home (MORVANTA_HOME)";
}

void HomeLock::markEnding() const {
    if (fd_ < 0) return;
    // Longer than the "1234" line noteHolder wrote with the same id, so it covers that line
    // without truncating.
    const std::string text = std::to_string(::getpid()) + kEndingMark + "\n";
    (void)!::pwrite(fd_, text.data(), text.size(), 0);
}

// Only to name the holder to a program turned away; the lock itself is the flock.
void HomeLock::noteHolder() {
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd_, 0) == 0) (void)!::pwrite(fd_, pid.data(), pid.size(), 0);
}

}  // namespace platform
