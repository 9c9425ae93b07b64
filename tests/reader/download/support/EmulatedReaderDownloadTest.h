#pragma once
// A test fixture with the emulated reader on a virtual radio, its download store attached,
// and a Bluetooth link manager on the phone's side; logical time runs twice as fast.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/ble/VirtualRadio.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Timeout.h"
#include "reader/bluetooth/BluetoothManager.h"
#include "reader/bluetooth/RLogCtrl.h"
#include "sim/reader/EmulatedReader.h"
#include "sim/reader/ReaderDownloadHandler.h"

namespace dltest {

// Time scale of the download tests. The link's acknowledgement wait (about 1.1 s logical)
// must outlast a stall of a loaded machine: when it expires on the last refused resend, the
// phone reconnects and sends once more, and a scripted refusal no longer fails the step.
constexpr double kDownloadTimeScale = 0.5;

class EmulatedReaderDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        pos::RLogCtrl::switchLog(std::getenv("LINK_LOG") != nullptr);
        platform::Clock::setTimeScale(kDownloadTimeScale);
        platform::Timeout::setRealTime(true);  // the reader's acknowledgements and answers keep their length
        radio = platform::VirtualRadio::create();
        reader = sim::EmulatedReader::create();
        handler = std::make_shared<sim::ReaderDownloadHandler>();
        handler->attach(reader);
        reader->setHandler(handler);
        radio->addPeripheral(reader);
        manager = pos::BluetoothManager::create(radio);
    }
    void TearDown() override {
        manager.reset();
        radio->removeAllPeripherals();
        platform::Clock::setTimeScale(1.0);
        platform::Timeout::setRealTime(false);
    }

    std::shared_ptr<platform::VirtualRadio> radio;
    std::shared_ptr<sim::EmulatedReader> reader;
    std::shared_ptr<sim::ReaderDownloadHandler> handler;
    std::shared_ptr<pos::BluetoothManager> manager;
};

}  // namespace dltest
