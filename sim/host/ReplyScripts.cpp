/*
 * Holds scripted faults and declines in first-in, first-out queues, one per message type, with a
 * single queue for order notices. Tests add entries and each take removes one, so a script is used
 * up by the message that meets it. One mutex covers all of this state.
 */
#include "sim/host/ReplyScripts.h"

#include "sim/host/HostCode.h"

namespace sim {

void ReplyScripts::addFault(int transType, MessageFault fault) {
    std::lock_guard lock(mutex_);
    faults_[transType].push_back(fault);
}

std::optional<MessageFault> ReplyScripts::takeFault(int transType) {
    std::lock_guard lock(mutex_);
    auto& queue = faults_[transType];
    if (queue.empty()) return std::nullopt;
    const MessageFault fault = queue.front();
    queue.pop_front();
    return fault;
}

void ReplyScripts::declineNext(int transType, const std::string& code) {
    std::lock_guard lock(mutex_);
    declines_[transType].push_back(code);
}

void ReplyScripts::failNext(int transType, int count) {
    std::lock_guard lock(mutex_);
    // Shares the queue of declineNext, so order is kept across both: a decline "51" followed by
    // failNext with 2 gives "51", "96", "96". A count of 0 adds nothing.
    for (int i = 0; i < count; ++i) declines_[transType].push_back(HostCode::kSystemMalfunction);
}

std::optional<std::string> ReplyScripts::takeDecline(int transType) {
    std::lock_guard lock(mutex_);
    auto& queue = declines_[transType];
    if (queue.empty()) return std::nullopt;
    // Copied before the pop, which destroys the element in the queue.
    std::string code = queue.front();
    queue.pop_front();
    return code;
}

void ReplyScripts::addOrderFault(OrderFault fault) {
    std::lock_guard lock(mutex_);
    orderFaults_.push_back(fault);
}

std::optional<OrderFault> ReplyScripts::takeOrderFault() {
    std::lock_guard lock(mutex_);
    if (orderFaults_.empty()) return std::nullopt;
    const OrderFault fault = orderFaults_.front();
    orderFaults_.pop_front();
    return fault;
}

void ReplyScripts::setIssuerScripts(bool on) {
    std::lock_guard lock(mutex_);
    issuerScripts_ = on;
}

// A lasting switch: reading it does not use it up.
bool ReplyScripts::issuerScripts() const {
    std::lock_guard lock(mutex_);
    return issuerScripts_;
}

}  // namespace sim
