#pragma once
// A small Bluetooth module for the facade's edge cases: the reader's data service with its
// receive, send and module-command characteristics and the Device Information service, a
// module that grants credits, and a link side that acknowledges each data frame and echoes
// its body. Characteristics can be left out to model a faulty module.
#include <mutex>
#include <string>
#include <vector>

#include "platform/ble/VirtualPeripheral.h"

namespace linktest {

class MiniModulePeripheral : public platform::VirtualPeripheral {
public:
    struct Options {
        std::string name = "R8-MINI";
        bool withReceiveChannel = true;
        std::string firmwareRevision = "0000";
        uint8_t creditsPerEvent = 8;
    };

    explicit MiniModulePeripheral(Options options);
    static Config configFor(const Options& options);

    int dataFramesReceived();
    // Sizes of the pieces written on the send characteristic, by write type.
    std::vector<size_t> pieces(platform::WriteType type);

protected:
    platform::AttError onWrite(const platform::BleUUID& characteristic, const platform::Bytes& value,
                               platform::WriteType type) override;

private:
    void grantCredits(uint8_t credits);
    void takeFrames();
    void notifyInPieces(const platform::Bytes& value);

    Options options_;
    std::mutex mutex_;
    platform::Bytes collected_;
    int dataFrames_ = 0;
    std::vector<size_t> piecesWithResponse_;
    std::vector<size_t> piecesWithoutResponse_;
};

}  // namespace linktest
