#pragma once
// An event descriptor that wakes a thread asleep in poll(2): signal() makes it readable,
// drain() makes it quiet again. Made on the first open(); closed with the object.

namespace platform {

class WakeDescriptor {
public:
    WakeDescriptor() = default;
    ~WakeDescriptor();
    WakeDescriptor(const WakeDescriptor&) = delete;
    WakeDescriptor& operator=(const WakeDescriptor&) = delete;

    // Makes the descriptor unless it is there already; false (errno set) when it cannot.
    bool open();
    // The descriptor to poll for POLLIN; -1 before open().
    int fd() const { return fd_; }
    // Thread-safe once open; does nothing before.
    void signal() const;
    void drain() const;

private:
    int fd_ = -1;
};

}  // namespace platform
