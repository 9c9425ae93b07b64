/*
 * Keeps one number in the user defaults; the shared object has no state of its own, so each read
 * sees the stored value.
 */
#include "trade/engine/QPbocRecordCount.h"

#include "platform/foundation/UserDefaults.h"

namespace pos {

std::shared_ptr<QPbocRecordCount> QPbocRecordCount::sharedInstance() {
    static const auto instance = std::make_shared<QPbocRecordCount>();
    return instance;
}

int64_t QPbocRecordCount::getQPbocRecordCount() const { return platform::UserDefaults::standard().integer(kKey); }

void QPbocRecordCount::setQPbocRecordCount(int64_t count) {
    platform::UserDefaults::standard().setInteger(kKey, count);
}

void QPbocRecordCount::minusQPbocRecourdCount() {
    const int64_t count = getQPbocRecordCount();
    // A stored 1 becomes 0, and at 0 nothing is written.
    if (count >= 1) setQPbocRecordCount(count - 1);
}

}  // namespace pos
