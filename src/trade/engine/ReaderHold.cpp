/*
 * Wraps the app-wide idle flag in a move-only owner: take() claims it, and ending or overwriting
 * the owner sets it idle again.
 */
#include "trade/engine/ReaderHold.h"

#include <utility>

#include "core/GlobleData.h"

namespace pos {

std::optional<ReaderHold> ReaderHold::take() {
    if (!GlobleData::sharedInstance()->takeIdle()) return std::nullopt;
    return ReaderHold();
}

bool ReaderHold::isHeld() { return !GlobleData::sharedInstance()->isIDLE(); }

ReaderHold::ReaderHold(ReaderHold&& other) noexcept : owns_(std::exchange(other.owns_, false)) {}

ReaderHold& ReaderHold::operator=(ReaderHold&& other) noexcept {
    if (this != &other) {
        // The target's own hold ends first; without the self check, a self-move would give up a
        // hold still in use.
        giveBack();
        owns_ = std::exchange(other.owns_, false);
    }
    return *this;
}

ReaderHold::~ReaderHold() { giveBack(); }

void ReaderHold::giveBack() {
    if (std::exchange(owns_, false)) GlobleData::sharedInstance()->setIsIDLE(true);
}

}  // namespace pos
