/*
 * Gives a device its starting settings by system version and runs the inherited send loop with a
 * flow record that lives only for that call.
 */
#include "reader/bluetooth/BLEClientDriverSpeedup.h"

#include "core/KLEnvUtil.h"

namespace pos {

void BLEClientDriverSpeedup::ResetDeviceInfo(const std::shared_ptr<BLEDeviceInfo>& device) {
    if (!device) return;
    if (KLEnvUtil::systemVersion() < 6.0f)
        device->modifyBSTAndSpeed(1, 102);
    else
        device->modifyBSTAndSpeed(0, 3072);
}

void BLEClientDriverSpeedup::SendTask() {
    BLEFlowControl flow;
    flow.mMaxSpeed = 4096.0;
    runSendLoop(&flow);
}

}  // namespace pos
