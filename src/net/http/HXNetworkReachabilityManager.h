#pragma once
// Watches whether the network (or a host or an address) can be reached: turns the
// platform's flags into a status, keeps it, calls a callback and posts a notification on
// the main thread when it changes.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/network/Reachability.h"

namespace pos {

inline constexpr char HXNetworkingReachabilityDidChangeNotification[] = "com.ferrovane.networking.reachability.change";
inline constexpr char HXNetworkingReachabilityNotificationStatusItem[] = "HXNetworkingReachabilityNotificationStatusItem";

enum HXNetworkReachabilityStatus : long {
    HXNetworkReachabilityStatusUnknown = -1,
    HXNetworkReachabilityStatusNotReachable = 0,
    HXNetworkReachabilityStatusReachableViaWWAN = 1,
    HXNetworkReachabilityStatusReachableViaWiFi = 2,
};

HXNetworkReachabilityStatus HXReachabilityStatusForFlags(uint32_t flags);
std::string HXStringFromReachabilityStatus(long status);

class HXNetworkReachabilityManager : public std::enable_shared_from_this<HXNetworkReachabilityManager> {
public:
    enum Association : unsigned long { ForAddress = 1, ForName = 3 };
    using StatusBlock = std::function<void(HXNetworkReachabilityStatus)>;

    // The process-wide manager for the network as a whole (address 0.0.0.0).
    static std::shared_ptr<HXNetworkReachabilityManager> sharedManager();
    static std::shared_ptr<HXNetworkReachabilityManager> managerForDomain(const std::string& domain);
    static std::shared_ptr<HXNetworkReachabilityManager> managerForAddress(const sockaddr_in& address);
    HXNetworkReachabilityManager(std::shared_ptr<platform::Reachability> reachability, Association association);
    ~HXNetworkReachabilityManager();

    HXNetworkReachabilityStatus networkReachabilityStatus() const { return status_.load(); }
    bool isReachable() const;
    bool isReachableViaWWAN() const { return status_ == HXNetworkReachabilityStatusReachableViaWWAN; }
    bool isReachableViaWiFi() const { return status_ == HXNetworkReachabilityStatusReachableViaWiFi; }
    std::string localizedNetworkReachabilityStatusString() const { return HXStringFromReachabilityStatus(status_); }

    void startMonitoring();
    void stopMonitoring();
    void setReachabilityStatusChangeBlock(StatusBlock block);

private:
    void statusChanged(HXNetworkReachabilityStatus status);

    std::shared_ptr<platform::Reachability> reachability_;
    Association association_;
    std::atomic<HXNetworkReachabilityStatus> status_{HXNetworkReachabilityStatusUnknown};
    mutable std::mutex mutex_;
    StatusBlock statusBlock_;
};

}  // namespace pos
