/*
 * Wakes a poll(2) sleeper through a non-blocking eventfd counter, so several signals before one
 * drain merge into a single wake-up.
 */
#include "platform/foundation/WakeDescriptor.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

WakeDescriptor::~WakeDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

bool WakeDescriptor::open() {
    if (fd_ < 0) fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return fd_ >= 0;
}

void WakeDescriptor::signal() const {
    if (fd_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
}

void WakeDescriptor::drain() const {
    if (fd_ < 0) return;
    std::uint64_t value;
    // One read resets the whole count; at zero it fails with EAGAIN instead of blocking.
    [[maybe_unused]] ssize_t n = ::read(fd_, &value, sizeof value);
}

}  // namespace platform
