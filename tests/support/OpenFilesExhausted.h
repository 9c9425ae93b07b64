#pragma once
// Takes every file descriptor this process may still open, as a process that leaks them
// would, while it lives: any further open fails with EMFILE. It gives them back at its end.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace test {

class OpenFilesExhausted {
public:
    OpenFilesExhausted() {
        getrlimit(RLIMIT_NOFILE, &previous_);
        rlimit limited = previous_;
        if (limited.rlim_cur > kMostTaken) limited.rlim_cur = kMostTaken;
        if (setrlimit(RLIMIT_NOFILE, &limited) != 0) return;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(fd);
        active_ = errno == EMFILE;
    }
    ~OpenFilesExhausted() {
        for (const int fd : taken_) ::close(fd);
        setrlimit(RLIMIT_NOFILE, &previous_);
    }
    OpenFilesExhausted(const OpenFilesExhausted&) = delete;
    OpenFilesExhausted& operator=(const OpenFilesExhausted&) = delete;

    bool active() const { return active_; }

private:
    static constexpr rlim_t kMostTaken = 1024;
    rlimit previous_{};
    std::vector<int> taken_;
    bool active_ = false;
};

}  // namespace test
