#pragma once
// The app's home used by one program at a time. Its stores (the served-call memory, the
// defaults and their journal, the secrets, the peers' journal) each assume a single writer: a
// second program on the same home could take a store it finds held for a damaged one, or write
// over what the first one wrote. The lock is a file in the home that the first program locks
// for as long as it runs; the system lets go of it when the program ends, however it ends.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace platform {

class HomeLock {
public:
    static constexpr const char* kFileName = "pos.lock";

    // Tries to take the lock of the home (made private when missing); held() tells whether it
    // was taken. Never waits.
    explicit HomeLock(const std::filesystem::path& home);
    // The same, but a holder that says it is ending (markEnding) is waited for up to
    // `waitForEnding`, looking again every tenth of a second; `waiting` is told once, before
    // the wait, with this lock as it stands (holder() named).
    HomeLock(const std::filesystem::path& home, std::chrono::milliseconds waitForEnding,
             const std::function<void(const HomeLock&)>& waiting);
    // Lets go of the lock. A program holding its home never destroys its lock, so that the home
    // stays held through its exit handlers until the process is gone.
    ~HomeLock();
    HomeLock(const HomeLock&) = delete;
    HomeLock& operator=(const HomeLock&) = delete;

    bool held() const { return held_; }
    // When not held: the process that holds it, as it wrote itself into the file.
    std::optional<pid_t> holder() const { return holder_; }
    const std::filesystem::path& file() const { return file_; }
    // When not held: whether the holder said it is ending.
    bool holderEnding() const { return holderEnding_; }
    // What a program turned away tells its user.
    std::string refusal() const;
    // By the holder once its program has begun to end: a program started meanwhile waits for
    // it rather than being told to quit the very program that is ending.
    void markEnding() const;

private:
    void tryTake();
    void noteHolder();

    std::filesystem::path file_;
    int fd_ = -1;
    bool held_ = false;
    // The file opened and another open of it holds the lock.
    bool heldElsewhere_ = false;
    std::optional<pid_t> holder_;
    bool holderEnding_ = false;
};

}  // namespace platform
