/*
 * Turns the platform's reachability flags into yes-or-no answers, a status and text, and passes
 * changes on to listeners. Queries read the flags afresh, and flags that cannot be read count as
 * 0, hence as not reachable. After startNotifier, each change runs one of the two blocks on the
 * serial queue and then posts the notification from the main queue. A started monitor owns itself,
 * so it lives until stopNotifier even when its creator lets go.
 */
#include "net/http/ReachabilityMonitor.h"

#include <arpa/inet.h>
#include <cstdio>

#include "platform/foundation/NotificationCenter.h"

namespace pos {

using namespace platform;

std::shared_ptr<ReachabilityMonitor> ReachabilityMonitor::reachabilityWithHostname(const std::string& host) {
    auto reference = Reachability::createWithName(host);
    return reference ? std::make_shared<ReachabilityMonitor>(std::move(reference)) : nullptr;
}

std::shared_ptr<ReachabilityMonitor> ReachabilityMonitor::reachabilityWithAddress(const sockaddr_in& address) {
    auto reference = Reachability::createWithAddress(address);
    return reference ? std::make_shared<ReachabilityMonitor>(std::move(reference)) : nullptr;
}

std::shared_ptr<ReachabilityMonitor> ReachabilityMonitor::reachabilityForInternetConnection() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    return reachabilityWithAddress(address);
}

std::shared_ptr<ReachabilityMonitor> ReachabilityMonitor::reachabilityForLocalWiFi() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(0xA9FE0000);  // 169.254.0.0, the link-local network
    return reachabilityWithAddress(address);
}

// The reference must not be null: the destructor and the flag queries use it unchecked, and the
// factories above test it first.
ReachabilityMonitor::ReachabilityMonitor(std::shared_ptr<Reachability> reference) : reference_(std::move(reference)) {}

ReachabilityMonitor::~ReachabilityMonitor() {
    // The callback holds a bare pointer to this monitor, so it must be detached before the members
    // go.
    reference_->setCallback(nullptr);
    reference_->setDispatchQueue(nullptr);
}

void ReachabilityMonitor::setReachableBlock(Block block) {
    std::lock_guard lock(mutex_);
    reachableBlock_ = std::move(block);
}

void ReachabilityMonitor::setUnreachableBlock(Block block) {
    std::lock_guard lock(mutex_);
    unreachableBlock_ = std::move(block);
}

bool ReachabilityMonitor::startNotifier() {
    std::lock_guard lock(mutex_);
    // Requires a monitor owned by a shared_ptr, as the factories return; otherwise
    // shared_from_this throws. This reference is what keeps the bare pointer in the callback below
    // valid.
    selfWhileNotifying_ = shared_from_this();
    serialQueue_ = DispatchQueue::serial("com.morvanta.reachability.monitor");
    if (!serialQueue_) {
        selfWhileNotifying_.reset();
        return false;
    }
    ReachabilityMonitor* monitor = this;
    // The second call is made only if the first succeeded; a failure of either undoes the steps
    // taken so far.
    bool ok = reference_->setCallback([monitor](uint32_t flags) { monitor->reachabilityChanged(flags); }) &&
              reference_->setDispatchQueue(serialQueue_);
    if (!ok) {
        reference_->setCallback(nullptr);
        serialQueue_.reset();
        selfWhileNotifying_.reset();
    }
    return ok;
}

void ReachabilityMonitor::stopNotifier() {
    reference_->setCallback(nullptr);
    reference_->setDispatchQueue(nullptr);
    // Declared outside the locked scope so that the self-reference is dropped after unlocking. It
    // may be the last one, and destroying the monitor inside the scope would destroy a locked
    // mutex.
    std::shared_ptr<ReachabilityMonitor> keep;
    {
        std::lock_guard lock(mutex_);
        serialQueue_.reset();
        keep = std::move(selfWhileNotifying_);
    }
}

void ReachabilityMonitor::reachabilityChanged(uint32_t flags) {
    Block block;
    {
        std::lock_guard lock(mutex_);
        // The block is copied under the lock and called after it, so it may itself set a new block
        // without deadlock.
        block = isReachableWithFlags(flags) ? reachableBlock_ : unreachableBlock_;
    }
    if (block) block(*this);
    // The queued block uses this address only to identify the sender and does not dereference it.
    const void* sender = this;
    DispatchQueue::main()->async([sender] { NotificationCenter::defaultCenter().post(kReachabilityChangedNotification, {}, sender); });
}

bool ReachabilityMonitor::isReachableWithFlags(uint32_t flags) const {
    if (!(flags & ReachabilityReachable)) return false;
    // A transient link that still needs a connection set up does not count as reachable, even with
    // the reachable flag set.
    if ((flags & ReachabilityTransientConnection) && (flags & ReachabilityConnectionRequired)) return false;
    if ((flags & ReachabilityIsWWAN) && !reachableOnWWAN) return false;
    return true;
}

uint32_t ReachabilityMonitor::reachabilityFlags() const { return reference_->flags().value_or(0); }

bool ReachabilityMonitor::isReachable() const { return isReachableWithFlags(reachabilityFlags()); }

bool ReachabilityMonitor::isReachableViaWWAN() const {
    uint32_t flags = reachabilityFlags();
    // Unlike isReachable this ignores reachableOnWWAN, so with that switched off it can be true
    // while isReachable is false.
    return (flags & ReachabilityReachable) && (flags & ReachabilityIsWWAN);
}

bool ReachabilityMonitor::isReachableViaWiFi() const {
    uint32_t flags = reachabilityFlags();
    return (flags & ReachabilityReachable) && !(flags & ReachabilityIsWWAN);
}

bool ReachabilityMonitor::connectionRequired() const { return reachabilityFlags() & ReachabilityConnectionRequired; }

bool ReachabilityMonitor::isConnectionOnDemand() const {
    uint32_t flags = reachabilityFlags();
    // Either automatic way of connecting is enough, on traffic or on demand, but only while a
    // connection is required.
    return (flags & ReachabilityConnectionRequired) && (flags & (ReachabilityConnectionOnTraffic | ReachabilityConnectionOnDemand));
}

bool ReachabilityMonitor::isInterventionRequired() const {
    uint32_t flags = reachabilityFlags();
    return (flags & ReachabilityConnectionRequired) && (flags & ReachabilityInterventionRequired);
}

ReachabilityMonitor::NetworkStatus ReachabilityMonitor::currentReachabilityStatus() const {
    // Asking isReachable first applies its filters: a cellular link with reachableOnWWAN off gives
    // NotReachable, not ReachableViaWWAN.
    if (!isReachable()) return NotReachable;
    return isReachableViaWiFi() ? ReachableViaWiFi : ReachableViaWWAN;
}

std::string ReachabilityMonitor::currentReachabilityString() const {
    switch (currentReachabilityStatus()) {
    case ReachableViaWWAN: return "Cellular";
    case ReachableViaWiFi: return "WiFi";
    default: return "No Connection";
    }
}

std::string ReachabilityMonitor::flagsText(uint32_t flags) {
    // Each flag keeps its own column, with a dash when clear. Reachable, cellular and transient
    // together give "WR -t-----"; reachable alone gives "-R -------".
    auto c = [flags](uint32_t bit, char letter) { return (flags & bit) ? letter : '-'; };
    std::string text;
    text += c(ReachabilityIsWWAN, 'W');
    text += c(ReachabilityReachable, 'R');
    text += ' ';
    text += c(ReachabilityConnectionRequired, 'c');
    text += c(ReachabilityTransientConnection, 't');
    text += c(ReachabilityInterventionRequired, 'i');
    text += c(ReachabilityConnectionOnTraffic, 'C');
    text += c(ReachabilityConnectionOnDemand, 'D');
    text += c(ReachabilityIsLocalAddress, 'l');
    text += c(ReachabilityIsDirect, 'd');
    return text;
}

std::string ReachabilityMonitor::currentReachabilityFlags() const { return flagsText(reachabilityFlags()); }

std::string ReachabilityMonitor::description() const {
    char text[64];
    std::snprintf(text, sizeof text, "<ReachabilityMonitor: %#lx>", reinterpret_cast<unsigned long>(this));
    return text;
}

}  // namespace pos
