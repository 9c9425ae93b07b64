#pragma once
// Makes a file one that is there and cannot be read now, as a regular file the system refuses to
// open: a write lease is held on it, so that an open that does not wait (the store's opens never
// wait) fails with EWOULDBLOCK, for anyone, root included. A file that was not there is made
// (empty) for the time. Its end (or restore()) lets go of the lease; a file made for it goes.
//
// The system lets a lease be broken after its lease-break time (45 s by default) once an open
// has asked for it: untouched() then says so, and restore() tells it on the standard error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

namespace test {

class UnreadableInPlace {
public:
    explicit UnreadableInPlace(std::filesystem::path file) : file_(std::move(file)) {
        std::error_code error;
        madeHere_ = !std::filesystem::exists(file_, error);
        fd_ = ::open(file_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (madeHere_ ? O_CREAT | O_EXCL : 0), 0600);
        if (fd_ < 0) return;
        // An open that asks for the lease signals its holder; SIGIO would end the test.
        previousSigio_ = std::signal(SIGIO, SIG_IGN);
        active_ = ::fcntl(fd_, F_SETLEASE, F_WRLCK) == 0;
    }
    ~UnreadableInPlace() { restore(); }
    UnreadableInPlace(const UnreadableInPlace&) = delete;
    UnreadableInPlace& operator=(const UnreadableInPlace&) = delete;

    bool active() const { return active_; }
    // Nothing has been written in the file's place, and it still cannot be read.
    bool untouched() const { return active_ && sameFileInPlace() && leaseHeld(); }
    // The file reads again, as it was.
    void restore() {
        if (fd_ < 0) return;
        if (active_ && !leaseHeld())
            std::fprintf(stderr, "%s became readable before it was restored: its lease was broken\n", file_.c_str());
        ::fcntl(fd_, F_SETLEASE, F_UNLCK);
        ::close(fd_);
        fd_ = -1;
        std::signal(SIGIO, previousSigio_);
        if (madeHere_) ::unlink(file_.c_str());
    }

private:
    // An open that does not wait is still refused (a lease being broken reads as none to
    // F_GETLEASE when the open that broke it was for writing).
    bool leaseHeld() const {
        if (fd_ < 0) return false;
        const int probe = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (probe < 0) return errno == EWOULDBLOCK;
        ::close(probe);
        return false;
    }
    bool sameFileInPlace() const {
        struct stat held = {}, named = {};
        return ::fstat(fd_, &held) == 0 && ::lstat(file_.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
               held.st_dev == named.st_dev;
    }

    std::filesystem::path file_;
    int fd_ = -1;
    bool madeHere_ = false;
    bool active_ = false;
    void (*previousSigio_)(int) = SIG_DFL;
};

}  // namespace test
