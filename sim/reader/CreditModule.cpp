/*
 * Plays the credit side of a burst link: a burst enable starts a round of grants, pieces written
 * without response spend credits, and later events hand them back. toReturn_ holds credits spent
 * but not yet returned. Public calls take mutex_ and the private methods expect it held, so the
 * transport callbacks run under the lock and must not call back into this object at once.
 */
#include "sim/reader/CreditModule.h"

namespace sim {

using platform::AttError;
using platform::Bytes;

CreditModule::CreditModule(Transport transport, Config config)
    : transport_(std::move(transport)), config_(config) {}

AttError CreditModule::commandWritten(const Bytes& value) {
    std::lock_guard lock(mutex_);
    if (value.size() != 1) return AttError::Success;
    if (value[0] == kVendorEnable) stats_.vendorEnabled = true;
    if (value[0] == kBurstEnable) startBurst();
    return AttError::Success;
}

void CreditModule::startBurst() {
    // Every burst enable starts the scheme afresh: the phone's driver keeps no credits across it.
    stats_.burstActive = false;
    stats_.phoneCredits = 0;
    toReturn_ = 0;
    switch (config_.script) {
        case Script::Normal:
            stats_.burstActive = true;
            grant(config_.credits);
            break;
        case Script::NoEvent:
            break;
        case Script::ZeroCreditsFirst: {
            stats_.burstActive = true;
            grant(0);
            uint64_t generation = generation_;
            transport_.after(config_.zeroCreditsPause, [this, generation] {
                std::lock_guard lock(mutex_);
                if (generation == generation_ && stats_.burstActive) grant(config_.credits);
            });
            break;
        }
        case Script::BadStatus:
            // burstActive stays false and the failed event adds no credits, so later pieces are
            // ignored rather than counted as overruns.
            grant(config_.credits, 0x01);
            break;
    }
}

void CreditModule::grant(int credits, uint8_t status) {
    uint16_t mtu = transport_.mtu();
    Bytes event = {status, kBurstEnable, static_cast<uint8_t>(mtu >> 8), static_cast<uint8_t>(mtu & 0xFF),
                   static_cast<uint8_t>(credits)};
    transport_.sendEvent(event);
    ++stats_.events;
    if (status != 0x00) return;
    stats_.creditsGranted += credits;
    stats_.phoneCredits += credits;
}

void CreditModule::dataPieceWritten(platform::WriteType type) {
    std::lock_guard lock(mutex_);
    if (!stats_.burstActive || type != platform::WriteType::WithoutResponse) return;
    ++stats_.piecesConsumed;
    // An overrun takes no credit, so none becomes due back for it.
    if (stats_.phoneCredits == 0) {
        ++stats_.overruns;
        return;
    }
    --stats_.phoneCredits;
    ++toReturn_;
    // Give credits back in batches of half the window, the rest shortly after the last piece.
    if (toReturn_ >= std::max(1, config_.credits / 2)) {
        grant(toReturn_);
        toReturn_ = 0;
    } else {
        scheduleTopUp();
    }
}

void CreditModule::scheduleTopUp() {
    // One timer at a time is enough, as it returns whatever toReturn_ holds when it fires; a batch
    // grant in between may leave it nothing to do.
    if (topUpScheduled_) return;
    topUpScheduled_ = true;
    uint64_t generation = generation_;
    transport_.after(config_.topUpDelay, [this, generation] {
        std::lock_guard lock(mutex_);
        if (generation != generation_) return;
        topUpScheduled_ = false;
        if (toReturn_ > 0 && stats_.burstActive) {
            grant(toReturn_);
            toReturn_ = 0;
        }
    });
}

void CreditModule::reset() {
    std::lock_guard lock(mutex_);
    ++generation_;
    // The running totals survive a disconnect; the enable flags and phoneCredits fall back to
    // their defaults, so a new connection must enable burst again.
    Stats fresh;
    fresh.events = stats_.events;
    fresh.creditsGranted = stats_.creditsGranted;
    fresh.piecesConsumed = stats_.piecesConsumed;
    fresh.overruns = stats_.overruns;
    stats_ = fresh;
    toReturn_ = 0;
    topUpScheduled_ = false;
}

CreditModule::Stats CreditModule::stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

void CreditModule::setScript(Script script) {
    std::lock_guard lock(mutex_);
    // Read at the next burst enable; a burst already running goes on as before.
    config_.script = script;
}

}  // namespace sim
