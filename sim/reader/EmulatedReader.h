#pragma once
// The emulated card reader's radio side: a virtual peripheral advertising a reader name,
// with the reader's GATT layout, the Bluetooth module's credit burst on the module command
// characteristic, and the link frames on the send and receive characteristics. What a data
// frame's body means is left to a DataFrameHandler (an echo until one is set).
#include <atomic>
#include <memory>
#include <string>

#include "platform/ble/VirtualPeripheral.h"
#include "sim/reader/CreditModule.h"
#include "sim/reader/DataFrameHandler.h"
#include "sim/reader/LinkFault.h"
#include "sim/reader/ReaderLink.h"

namespace sim {

class EmulatedReader : public platform::VirtualPeripheral {
public:
    struct Config {
        std::string name = "R8-EMU-0001";  // advertised local name and device name
        platform::BleUUID identifier = platform::BleUUID::random();
        std::string firmwareRevision = "2131";  // module firmware 1.1, sub-version 3
        int rssi = -55;
        uint16_t maxMtu = 517;
        CreditModule::Config module;
        ReaderLink::Config link;
    };

    static std::shared_ptr<EmulatedReader> create();
    static std::shared_ptr<EmulatedReader> create(Config config);

    void setHandler(std::shared_ptr<DataFrameHandler> handler);
    void addLinkFault(LinkFault fault, platform::Duration pause = platform::Duration::zero());
    void setModuleScript(CreditModule::Script script);

    CreditModule::Stats moduleStats() const { return module_->stats(); }
    ReaderLink::Stats linkStats() const { return link_->stats(); }
    // Pieces written on the send characteristic, with and without response.
    int piecesWithResponse() const { return piecesWithResponse_.load(); }
    int piecesWithoutResponse() const { return piecesWithoutResponse_.load(); }

protected:
    void onDisconnect() override;
    platform::AttError onWrite(const platform::BleUUID& characteristic, const platform::Bytes& value,
                               platform::WriteType type) override;

private:
    explicit EmulatedReader(const Config& config);
    static platform::VirtualPeripheral::Config peripheralConfig(const Config& config);
    void wire(const Config& config);

    std::unique_ptr<CreditModule> module_;
    std::shared_ptr<ReaderLink> link_;
    std::atomic<int> piecesWithResponse_{0};
    std::atomic<int> piecesWithoutResponse_{0};
};

}  // namespace sim
