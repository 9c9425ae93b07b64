#pragma once
// Reachability of the network, of an address or of a host name: flags read on demand and
// changes delivered to a callback on a run loop or a dispatch queue. Tests force the flags.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <netinet/in.h>

namespace platform {

class DispatchQueue;
class RunLoop;

enum ReachabilityFlag : uint32_t {
    ReachabilityTransientConnection = 0x1,
    ReachabilityReachable = 0x2,
    ReachabilityConnectionRequired = 0x4,
    ReachabilityConnectionOnTraffic = 0x8,
    ReachabilityInterventionRequired = 0x10,
    ReachabilityConnectionOnDemand = 0x20,
    ReachabilityIsLocalAddress = 0x10000,
    ReachabilityIsDirect = 0x20000,
    ReachabilityIsWWAN = 0x40000,
};

class Reachability : public std::enable_shared_from_this<Reachability> {
public:
    using Callback = std::function<void(uint32_t flags)>;

    // Nothing when the platform cannot make a reference (see setCreationFails).
    static std::shared_ptr<Reachability> createWithAddress(const sockaddr_in& address);
    static std::shared_ptr<Reachability> createWithName(const std::string& host);

    // The current flags; nothing when they cannot be read.
    std::optional<uint32_t> flags() const;

    // An empty callback removes it. Returns false when the reference cannot take it.
    bool setCallback(Callback callback);
    // Changes are delivered on the loop (a host-name reference also delivers its first
    // flags there once scheduled).
    bool scheduleWithRunLoop(std::shared_ptr<RunLoop> loop);
    bool unscheduleFromRunLoop();
    // Changes are delivered on the queue; a null queue detaches.
    bool setDispatchQueue(std::shared_ptr<DispatchQueue> queue);

    bool isHostName() const { return !host_.empty(); }

    // Test hooks, process-wide: flags every reference reports from now on (nothing returns
    // to the machine's own state), and whether the next references fail to be made.
    // A forced change is delivered to every reference that has a callback and a target.
    static void setForcedFlags(std::optional<uint32_t> flags);
    static void setFlagsUnreadable(bool unreadable);
    static void setCreationFails(bool fails);

    ~Reachability();

private:
    Reachability() = default;
    void deliver(uint32_t flags);
    static void registerLive(const std::shared_ptr<Reachability>& reference);

    sockaddr_in address_{};
    std::string host_;
    mutable std::mutex mutex_;
    Callback callback_;
    std::shared_ptr<RunLoop> loop_;
    std::shared_ptr<DispatchQueue> queue_;
};

}  // namespace platform
