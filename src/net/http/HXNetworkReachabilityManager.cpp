/*
 * Keeps a reachability status up to date from platform flags. startMonitoring() installs a
 * callback on the main run loop, which maps the flags to a status, stores it, calls the status
 * block and queues a notification. Managers made for an address also fetch the current flags at
 * the start, whereas those made for a name wait for the first callback. status_ is atomic and
 * mutex_ guards the block. The manager has to be owned by a shared_ptr, because its callbacks
 * reach it through weak_from_this().
 */
#include "net/http/HXNetworkReachabilityManager.h"

#include <arpa/inet.h>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace pos {

// A connection that still has to be made counts as reachable if it comes up by itself: Reachable
// with ConnectionRequired and ConnectionOnDemand gives WiFi, but adding InterventionRequired gives
// NotReachable. WiFi is the answer for reachable flags without IsWWAN.
HXNetworkReachabilityStatus HXReachabilityStatusForFlags(uint32_t flags) {
    bool reachable = flags & platform::ReachabilityReachable;
    bool needsConnection = flags & platform::ReachabilityConnectionRequired;
    bool automatic = (flags & (platform::ReachabilityConnectionOnTraffic | platform::ReachabilityConnectionOnDemand)) &&
                     !(flags & platform::ReachabilityInterventionRequired);
    if (!(reachable && (!needsConnection || automatic))) return HXNetworkReachabilityStatusNotReachable;
    if (flags & platform::ReachabilityIsWWAN) return HXNetworkReachabilityStatusReachableViaWWAN;
    return HXNetworkReachabilityStatusReachableViaWiFi;
}

std::string HXStringFromReachabilityStatus(long status) {
    switch (status) {
    case HXNetworkReachabilityStatusNotReachable: return "Not Reachable";
    case HXNetworkReachabilityStatusReachableViaWWAN: return "Reachable via WWAN";
    case HXNetworkReachabilityStatusReachableViaWiFi: return "Reachable via WiFi";
    default: return "Unknown";
    }
}

std::shared_ptr<HXNetworkReachabilityManager> HXNetworkReachabilityManager::sharedManager() {
    static std::shared_ptr<HXNetworkReachabilityManager> shared = [] {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        return managerForAddress(address);
    }();
    return shared;
}

std::shared_ptr<HXNetworkReachabilityManager> HXNetworkReachabilityManager::managerForDomain(const std::string& domain) {
    return std::make_shared<HXNetworkReachabilityManager>(platform::Reachability::createWithName(domain), ForName);
}

std::shared_ptr<HXNetworkReachabilityManager> HXNetworkReachabilityManager::managerForAddress(const sockaddr_in& address) {
    return std::make_shared<HXNetworkReachabilityManager>(platform::Reachability::createWithAddress(address), ForAddress);
}

HXNetworkReachabilityManager::HXNetworkReachabilityManager(std::shared_ptr<platform::Reachability> reachability,
                                                           Association association)
    : reachability_(std::move(reachability)), association_(association) {}

HXNetworkReachabilityManager::~HXNetworkReachabilityManager() {
    // The source can outlive the manager, for example in a background flags read, so it is
    // unscheduled and its callback dropped explicitly.
    if (reachability_) {
        reachability_->unscheduleFromRunLoop();
        reachability_->setCallback(nullptr);
    }
}

bool HXNetworkReachabilityManager::isReachable() const {
    return isReachableViaWWAN() || isReachableViaWiFi();
}

void HXNetworkReachabilityManager::setReachabilityStatusChangeBlock(StatusBlock block) {
    std::lock_guard lock(mutex_);
    statusBlock_ = std::move(block);
}

void HXNetworkReachabilityManager::statusChanged(HXNetworkReachabilityStatus status) {
    // Stored before the block runs, so that a block asking isReachable() sees the new status.
    status_ = status;
    StatusBlock block;
    {
        std::lock_guard lock(mutex_);
        // The block is copied and then called without the lock, so it may itself call
        // setReachabilityStatusChangeBlock without deadlock.
        block = statusBlock_;
    }
    if (block) block(status);
}

void HXNetworkReachabilityManager::startMonitoring() {
    // Unscheduling first lets a second call restart monitoring without scheduling twice.
    stopMonitoring();
    if (!reachability_) return;
    // The manager owns reachability_, which holds the callback; a strong pointer in there would
    // make a cycle and keep the manager alive.
    std::weak_ptr<HXNetworkReachabilityManager> weak = weak_from_this();
    // Changes arrive on the main run loop; each one is applied, then announced.
    reachability_->setCallback([weak](uint32_t flags) {
        HXNetworkReachabilityStatus status = HXReachabilityStatusForFlags(flags);
        if (auto self = weak.lock()) self->statusChanged(status);
        platform::DispatchQueue::main()->async([status] {
            platform::NotificationCenter::defaultCenter().post(
                HXNetworkingReachabilityDidChangeNotification,
                {{HXNetworkingReachabilityNotificationStatusItem, static_cast<long>(status)}});
        });
    });
    reachability_->scheduleWithRunLoop(platform::RunLoop::main());
    if (association_ != ForName) {
        auto reference = reachability_;
        platform::DispatchQueue::global(platform::DispatchQueue::Priority::Background)->async([weak, reference] {
            // Unavailable flags become 0, which maps to NotReachable. This first status reaches
            // the block but posts no notification.
            uint32_t flags = reference->flags().value_or(0);
            HXNetworkReachabilityStatus status = HXReachabilityStatusForFlags(flags);
            platform::DispatchQueue::main()->async([weak, status] {
                if (auto self = weak.lock()) self->statusChanged(status);
            });
        });
    }
}

// Leaves status_ as it was, so the last known status can still be read.
void HXNetworkReachabilityManager::stopMonitoring() {
    if (reachability_) reachability_->unscheduleFromRunLoop();
}

}  // namespace pos
