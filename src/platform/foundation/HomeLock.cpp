#include "platform/foundation/HomeLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/foundation/Paths.h"

namespace platform {

HomeLock::HomeLock(const std::filesystem::path& home) : file_(home / kFileName) {
    if (!Paths::createPrivateDirectory(home)) return;
    bool created = false;
    fd_ = Paths::openPrivateFile(file_, created);
    if (fd_ < 0) return;
    int locked;
    do {
        locked = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    held_ = locked == 0;
    heldElsewhere_ = !held_ && errno == EWOULDBLOCK;
    if (held_) {
        noteHolder();
    } else {
        char text[32] = {};
        const ssize_t got = ::pread(fd_, text, sizeof text - 1, 0);
        char* end = nullptr;
        const long pid = got > 0 ? std::strtol(text, &end, 10) : 0;
        if (pid > 0 && end != text) holder_ = static_cast<pid_t>(pid);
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
    return "another program" + (holder_ ? " (process " + std::to_string(*holder_) + ")" : std::string()) +
           " uses the app's home " + home + ": quit it first, or give this one another home (MORVANTA_HOME)";
}

// Only to name the holder to a program turned away; the lock itself is the flock.
void HomeLock::noteHolder() {
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd_, 0) == 0) (void)!::pwrite(fd_, pid.data(), pid.size(), 0);
}

}  // namespace platform
