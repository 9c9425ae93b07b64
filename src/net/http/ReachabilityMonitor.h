/*
 * Answers questions about network reachability at any time and, once started, reports changes. The
 * static functions return nullptr when the platform object cannot be made, and they give the
 * shared ownership that startNotifier needs. Each successful startNotifier is to be paired with
 * stopNotifier, or the monitor is not released.
 */
#pragma once
// A second, independent watcher of reachability: callbacks for becoming reachable and
// unreachable on its own serial queue, a notification on the main queue, and flag queries.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/DispatchQueue.h"
#include "platform/network/Reachability.h"

namespace pos {

// Posted with the monitor's address as sender, so a listener can tell several monitors apart.
inline constexpr char kReachabilityChangedNotification[] = "kReachabilityChangedNotification";

class ReachabilityMonitor : public std::enable_shared_from_this<ReachabilityMonitor> {
public:
    enum NetworkStatus { NotReachable = 0, ReachableViaWWAN = 1, ReachableViaWiFi = 2 };
    using Block = std::function<void(ReachabilityMonitor&)>;

    static std::shared_ptr<ReachabilityMonitor> reachabilityWithHostname(const std::string& host);
    static std::shared_ptr<ReachabilityMonitor> reachabilityWithAddress(const sockaddr_in& address);
    static std::shared_ptr<ReachabilityMonitor> reachabilityForInternetConnection();
    static std::shared_ptr<ReachabilityMonitor> reachabilityForLocalWiFi();
    explicit ReachabilityMonitor(std::shared_ptr<platform::Reachability> reference);
    ~ReachabilityMonitor();

    // When false, a cellular link counts as unreachable, also in the choice of block. Set it
    // before startNotifier, since the serial queue reads it.
    bool reachableOnWWAN = true;
    void setReachableBlock(Block block);
    void setUnreachableBlock(Block block);

    bool startNotifier();
    void stopNotifier();

    bool isReachable() const;
    bool isReachableViaWWAN() const;
    bool isReachableViaWiFi() const;
    bool isConnectionRequired() const { return connectionRequired(); }
    bool connectionRequired() const;
    bool isConnectionOnDemand() const;
    bool isInterventionRequired() const;
    NetworkStatus currentReachabilityStatus() const;
    uint32_t reachabilityFlags() const;
    bool isReachableWithFlags(uint32_t flags) const;

    std::string currentReachabilityString() const;
    std::string currentReachabilityFlags() const;
    std::string description() const;

    // Flags as the text of currentReachabilityFlags.
    static std::string flagsText(uint32_t flags);

private:
    void reachabilityChanged(uint32_t flags);

    std::shared_ptr<platform::Reachability> reference_;
    // Guards the two blocks, the queue and the self-reference.
    mutable std::mutex mutex_;
    Block reachableBlock_;
    Block unreachableBlock_;
    std::shared_ptr<platform::DispatchQueue> serialQueue_;
    // A deliberate cycle, set by startNotifier and broken by stopNotifier or a failed start.
    std::shared_ptr<ReachabilityMonitor> selfWhileNotifying_;
};

}  // namespace pos
