#pragma once
// The credit-burst driver variant that waits for an acknowledgement of every piece: a write
// response, or the next credit event for a piece sent without response.
#include "reader/bluetooth/BLEClientDriverSpeedupByVendor.h"

namespace pos {

class BLEClientDriverSpeedupByVendorEx : public BLEClientDriverSpeedupByVendor {
public:
    using BLEClientDriverSpeedupByVendor::BLEClientDriverSpeedupByVendor;

    void creditBurstDataDidSendData(CreditBurstData& data,
                                    const std::shared_ptr<platform::Characteristic>& characteristic) override;
    void peripheralDidWriteValueForCharacteristic(const std::shared_ptr<platform::Peripheral>& peripheral,
                                                  const std::shared_ptr<platform::Characteristic>& characteristic,
                                                  const std::optional<platform::Error>& error) override;

protected:
    void SendTask() override;
};

}  // namespace pos
