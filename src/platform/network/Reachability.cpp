/*
 * Answers what the network state is and passes changes of the forced state on to callbacks. A
 * process-wide registry holds the test overrides and weak links to the live references, and
 * flags() consults it before looking at the machine's interfaces. setForcedFlags() walks those
 * links and posts deliver() to each reference's queue or run loop. The registry has its own mutex,
 * apart from the one in each reference that guards its callback and targets.
 */
#include "platform/network/Reachability.h"

#include <algorithm>
#include <vector>

#include <ifaddrs.h>
#include <net/if.h>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"

namespace platform {

namespace {

// The mutex guards all the other fields. The links are weak so that registration does not keep a
// reference alive.
struct Registry {
    std::mutex mutex;
    std::optional<uint32_t> forced;
    bool unreadable = false;
    bool creationFails = false;
    std::vector<std::weak_ptr<Reachability>> live;
};

Registry& registry() {
    // Allocated once and not deleted, so references used while the process shuts down still find a
    // valid mutex.
    static Registry* shared = new Registry();
    return *shared;
}

// The machine's own state: reachable when an interface other than loopback is up.
uint32_t machineFlags(const sockaddr_in& address) {
    ifaddrs* list = nullptr;
    bool up = false;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
            if (entry->ifa_addr && (entry->ifa_flags & IFF_UP) && !(entry->ifa_flags & IFF_LOOPBACK)) up = true;
        }
        freeifaddrs(list);
    }
    uint32_t flags = up ? uint32_t(ReachabilityReachable) : 0u;
    // The address is in network order, so bytes[0] is its first octet on any host. References made
    // by name keep a zeroed address and match neither range below.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&address.sin_addr.s_addr);
    // 169.254.x.x is the link-local range, reached without a router.
    if (up && bytes[0] == 169 && bytes[1] == 254) flags |= ReachabilityIsDirect;
    if (bytes[0] == 127) flags = ReachabilityReachable | ReachabilityIsLocalAddress;
    return flags;
}

}  // namespace

void Reachability::registerLive(const std::shared_ptr<Reachability>& reference) {
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    // Expired links are swept at each registration, which keeps the list from growing with
    // references long gone.
    shared.live.erase(std::remove_if(shared.live.begin(), shared.live.end(), [](auto& weak) { return weak.expired(); }),
                      shared.live.end());
    shared.live.push_back(reference);
}

std::shared_ptr<Reachability> Reachability::createWithAddress(const sockaddr_in& address) {
    {
        std::lock_guard lock(registry().mutex);
        if (registry().creationFails) return nullptr;
    }
    std::shared_ptr<Reachability> reference(new Reachability());
    reference->address_ = address;
    registerLive(reference);
    return reference;
}

std::shared_ptr<Reachability> Reachability::createWithName(const std::string& host) {
    {
        std::lock_guard lock(registry().mutex);
        if (registry().creationFails || host.empty()) return nullptr;
    }
    std::shared_ptr<Reachability> reference(new Reachability());
    reference->host_ = host;
    registerLive(reference);
    return reference;
}

Reachability::~Reachability() = default;

// The overrides have an order: unreadable wins over forced flags, and forced flags win over the
// real state.
std::optional<uint32_t> Reachability::flags() const {
    {
        std::lock_guard lock(registry().mutex);
        if (registry().unreadable) return std::nullopt;
        if (registry().forced) return registry().forced;
    }
    if (host_ == "localhost") return ReachabilityReachable | ReachabilityIsLocalAddress;
    return machineFlags(address_);
}

bool Reachability::setCallback(Callback callback) {
    std::lock_guard lock(mutex_);
    callback_ = std::move(callback);
    return true;
}

bool Reachability::scheduleWithRunLoop(std::shared_ptr<RunLoop> loop) {
    if (!loop) return false;
    {
        std::lock_guard lock(mutex_);
        loop_ = loop;
    }
    if (isHostName()) {
        // The name resolves in the background; its first flags arrive as a change.
        std::weak_ptr<Reachability> weak = weak_from_this();
        // The block holds a weak link, so a reference released before the loop gets to it is
        // skipped and not kept alive.
        loop->post([weak] {
            if (auto self = weak.lock()) {
                if (auto current = self->flags()) self->deliver(*current);
            }
        });
    }
    return true;
}

bool Reachability::unscheduleFromRunLoop() {
    std::lock_guard lock(mutex_);
    loop_.reset();
    return true;
}

bool Reachability::setDispatchQueue(std::shared_ptr<DispatchQueue> queue) {
    std::lock_guard lock(mutex_);
    queue_ = std::move(queue);
    return true;
}

// The callback is copied out and called without the lock, so it may call setCallback() or
// unschedule on this same reference without deadlocking.
void Reachability::deliver(uint32_t flags) {
    Callback callback;
    {
        std::lock_guard lock(mutex_);
        callback = callback_;
    }
    if (callback) callback(flags);
}

void Reachability::setForcedFlags(std::optional<uint32_t> flags) {
    std::vector<std::shared_ptr<Reachability>> targets;
    {
        Registry& shared = registry();
        std::lock_guard lock(shared.mutex);
        // Forcing the value already in force delivers nothing.
        if (shared.forced == flags) return;
        shared.forced = flags;
        for (auto& weak : shared.live) {
            if (auto reference = weak.lock()) targets.push_back(std::move(reference));
        }
    }
    // This runs after the registry lock is released because flags() takes that same non-recursive
    // mutex. The strong pointers in targets keep the references alive meanwhile.
    for (auto& reference : targets) {
        // After a change to nothing, this reads the machine's own state, so each reference may
        // deliver a different value.
        auto current = reference->flags();
        if (!current) continue;
        std::shared_ptr<RunLoop> loop;
        std::shared_ptr<DispatchQueue> queue;
        {
            std::lock_guard lock(reference->mutex_);
            if (!reference->callback_) continue;
            loop = reference->loop_;
            queue = reference->queue_;
        }
        std::weak_ptr<Reachability> weak = reference;
        // The value is fixed now, while the callback is looked up when the block runs; one removed
        // in between is not called.
        auto work = [weak, value = *current] {
            if (auto self = weak.lock()) self->deliver(value);
        };
        // A queue takes precedence over a loop when both are set; with neither, the change is
        // dropped.
        if (queue) queue->async(work);
        else if (loop) loop->post(work);
    }
}

void Reachability::setFlagsUnreadable(bool unreadable) {
    std::lock_guard lock(registry().mutex);
    registry().unreadable = unreadable;
}

void Reachability::setCreationFails(bool fails) {
    std::lock_guard lock(registry().mutex);
    registry().creationFails = fails;
}

}  // namespace platform
