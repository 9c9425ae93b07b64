/*
 * Runs sending over a module that grants credits. Discovery of the module command characteristic
 * creates a CreditBurstData for the peripheral in transmitsDict_; module events then feed it, and
 * the send task looks it up by the same device key, waits for credit and writes piece by piece.
 * Callbacks for the two characteristics that the driver adds for itself are mostly handled here,
 * and the others go on to the base class. A block needs that entry to be sent, so discovery must
 * come before sending, and clean-up or release takes the entry away again.
 */
#include "reader/bluetooth/BLEClientDriverSpeedupByVendor.h"

#include <algorithm>

#include "core/KLEnvUtil.h"
#include "platform/ble/CentralManager.h"
#include "platform/ble/Characteristic.h"
#include "platform/ble/Peripheral.h"
#include "platform/ble/Service.h"
#include "platform/foundation/Log.h"
#include "reader/bluetooth/ByteFunctions.h"
#include "reader/bluetooth/RLogCtrl.h"

namespace pos {

using platform::Bytes;
using platform::Error;

namespace {

// A UUID that has no text form becomes an empty string, which equals none of the UUID constants
// compared below, so such a characteristic is treated as an ordinary one.
std::string text(const platform::BleUUID& uuid) { return BLEDeviceInfo::CBUUIDToString(uuid).value_or(""); }

std::string serviceText(const std::shared_ptr<platform::Characteristic>& characteristic) {
    // A characteristic can come without a service; the empty text then makes both checks below
    // answer false instead of dereferencing null.
    auto service = characteristic ? characteristic->service() : nullptr;
    return service ? text(service->uuid()) : std::string();
}

// The comparison is exact and case-sensitive: with "2A26" in the list nothing is added, while
// "2a26" would get "2A26" beside it.
void addMissing(std::vector<std::string>& list, const std::string& uuid) {
    if (std::find(list.begin(), list.end(), uuid) == list.end()) list.push_back(uuid);
}

}  // namespace

// Both UUIDs must match, so a characteristic with the same UUID under another service still
// reaches the base class. Null gives false, which lets the callbacks pass their argument
// unchecked.
bool BLEClientDriverSpeedupByVendor::isModuleCommand(const std::shared_ptr<platform::Characteristic>& characteristic) {
    return characteristic && text(characteristic->uuid()) == kModuleCommand &&
           serviceText(characteristic) == kTransparentService;
}

bool BLEClientDriverSpeedupByVendor::isFirmwareRevision(
    const std::shared_ptr<platform::Characteristic>& characteristic) {
    return characteristic && text(characteristic->uuid()) == kFirmwareRevision &&
           serviceText(characteristic) == kDeviceInformation;
}

bool BLEClientDriverSpeedupByVendor::ConnectRemoteDevice(const std::shared_ptr<BLEDeviceInfo>& device,
                                                         const std::optional<BLEDeviceInfo::ConnectRequest>& request) {
    if (!request) return BLEClientDriverSpeedup::ConnectRemoteDevice(device, request);
    // The caller's request is const and stays as it was; the additions go into a copy. Indexing
    // the copy creates an entry for a service the caller left out, so both services are requested
    // in any case. Without them discovery would have no module command to register and no revision
    // to read.
    BLEDeviceInfo::ConnectRequest copy = *request;
    addMissing(copy[kTransparentService], kModuleCommand);
    addMissing(copy[kDeviceInformation], kFirmwareRevision);
    return BLEClientDriverSpeedup::ConnectRemoteDevice(device, copy);
}

// Null stands for no peripheral, no key or no registered transmit alike, so callers must check the
// result. The shared pointer keeps the object alive even if CleanUp removes the entry meanwhile.
std::shared_ptr<CreditBurstData> BLEClientDriverSpeedupByVendor::creditBurstDataFor(
    const std::shared_ptr<platform::Peripheral>& peripheral) {
    if (!peripheral) return nullptr;
    auto key = BLEDeviceInfo::transferRefUUID(&peripheral->identifier());
    if (!key) return nullptr;
    return transmitsDict_.objectForKey(*key).value_or(nullptr);
}

void BLEClientDriverSpeedupByVendor::peripheralDidDiscoverCharacteristicsForService(
    const std::shared_ptr<platform::Peripheral>& peripheral, const std::shared_ptr<platform::Service>& service,
    const std::optional<Error>& error) {
    if (!error) {
        for (const auto& characteristic : service->characteristics()) {
            if (isModuleCommand(characteristic)) {
                RLogCtrl::makeLog("BLEClinetDriverSpeedupByVendor:Register Credit Transmit.");
                auto key = BLEDeviceInfo::transferRefUUID(&peripheral->identifier());
                if (!key) {
                    RLogCtrl::makeLog(
                        "BLEClientDriverSpeedupByVendor : didDiscoverCharacteristicsForService : "
                        "device uuid loss");
                    // Only this characteristic is skipped; the rest of the service and the base
                    // class call below still get their turn.
                    continue;
                }
                // A repeated discovery for the same device reuses its entry, so a send already
                // holding that object goes on working with the one that receives the module's
                // events.
                auto transmit = transmitsDict_.objectForKey(*key).value_or(nullptr);
                if (!transmit) transmit = std::make_shared<CreditBurstData>();
                RLogCtrl::makeLog("@@@Current Lib Verion:%s", CreditBurstData::version().c_str());
                // shared_from_this needs the driver to be owned by a shared_ptr already. The
                // delegate is set before the transmit is enabled, so it is in place for whatever
                // enabling sets off.
                transmit->setDelegate(std::dynamic_pointer_cast<CreditBurstDataDelegate>(shared_from_this()));
                transmit->enableCreditBurstTransmit(peripheral, characteristic);
                // Stored last, so the send task cannot find a new transmit before it has been
                // enabled.
                transmitsDict_.setObject(transmit, *key);
            } else if (isFirmwareRevision(characteristic)) {
                RLogCtrl::makeLog("BLEClientDriverSpeedupByVendor:Obtain Firmware Revision.");
                // The value arrives later in peripheralDidUpdateValueForCharacteristic, which
                // hands it to UpdateDeviceInfo. A characteristic that cannot be read leaves the
                // device on the settings it has.
                if (characteristic->hasProperty(platform::CharacteristicProperty::Read))
                    peripheral->readValue(characteristic);
            }
        }
    }
    // The base class runs after the registration, so anything it starts for these characteristics
    // already finds the transmit. It also receives the error case, which is passed over above.
    BLEClientDriverSpeedup::peripheralDidDiscoverCharacteristicsForService(peripheral, service, error);
}

void BLEClientDriverSpeedupByVendor::peripheralDidUpdateValueForCharacteristic(
    const std::shared_ptr<platform::Peripheral>& peripheral,
    const std::shared_ptr<platform::Characteristic>& characteristic, const std::optional<Error>& error) {
    RLogCtrl::makeLog("Preprocess for didUpdateValueForCharacteristic...");
    // Module events and the firmware text are the driver's own traffic and stop here, failed
    // updates included; passed on, they would be handled as the caller's channels. A missing value
    // is treated as empty bytes, which the handlers accept.
    if (isModuleCommand(characteristic)) {
        if (!error) updateModuleCommandEvent(characteristic->value().value_or(Bytes{}), peripheral);
        RLogCtrl::makeLog("discard module command update value...");
        return;
    }
    if (isFirmwareRevision(characteristic)) {
        if (!error) UpdateDeviceInfo(peripheral, characteristic->value().value_or(Bytes{}));
        RLogCtrl::makeLog("discard module command update value...");
        return;
    }
    RLogCtrl::makeLog("super didUpdateValueForCharacteristic...");
    BLEClientDriverSpeedup::peripheralDidUpdateValueForCharacteristic(peripheral, characteristic, error);
}

void BLEClientDriverSpeedupByVendor::peripheralDidUpdateNotificationStateForCharacteristic(
    const std::shared_ptr<platform::Peripheral>& peripheral,
    const std::shared_ptr<platform::Characteristic>& characteristic, const std::optional<Error>& error) {
    RLogCtrl::makeLog("Preprocess for didUpdateNotificationStateForCharacteristic...");
    // The caller did not necessarily ask for this characteristic, so its notification state is
    // kept from the base class, whether the change succeeded or failed.
    if (isModuleCommand(characteristic)) {
        RLogCtrl::makeLog("discard module command notify...");
        return;
    }
    RLogCtrl::makeLog("super didUpdateNotificationStateForCharacteristic...");
    BLEClientDriverSpeedup::peripheralDidUpdateNotificationStateForCharacteristic(peripheral, characteristic, error);
}

void BLEClientDriverSpeedupByVendor::peripheralDidWriteValueForCharacteristic(
    const std::shared_ptr<platform::Peripheral>& peripheral,
    const std::shared_ptr<platform::Characteristic>& characteristic, const std::optional<Error>& error) {
    if (isModuleCommand(characteristic)) {
        RLogCtrl::makeLog("Preprocess for didWriteValueForCharacteristic...");
        RLogCtrl::makeLog("discard module command write value...");
        return;
    }
    // Before the first burst event a data piece goes with response, one at a time: its write
    // acknowledgement lets the next piece go. Without this a module that never sends the event
    // would have every later piece refused and its blocks dropped.
    if (auto transmit = creditBurstDataFor(peripheral)) transmit->isCreditBurstTransmit(characteristic);
    // Runs with or without a transmit and with the error unchanged, so the base class learns of
    // failed writes too.
    BLEClientDriverSpeedup::peripheralDidWriteValueForCharacteristic(peripheral, characteristic, error);
}

// Nothing to do here, because awaitCredit polls the transmit for free credits instead of waiting
// for this callback.
void BLEClientDriverSpeedupByVendor::creditBurstDataDidSendData(CreditBurstData&,
                                                                const std::shared_ptr<platform::Characteristic>&) {}

void BLEClientDriverSpeedupByVendor::updateModuleCommandEvent(const Bytes& event,
                                                              const std::shared_ptr<platform::Peripheral>& peripheral) {
    auto transmit = creditBurstDataFor(peripheral);
    if (!transmit) return;
    // The decoder gets the whole event, even an empty one, so length checks are its own task. In
    // the log line -1 marks a byte the event does not have.
    transmit->decodeCreditBurstTransmitEvent(event);
    RLogCtrl::makeLog(
        "BLEClientDriverSpeedupByVendor:update Module Command Event [status %d | commandID %d | size %zu]",
        event.size() > 0 ? event[0] : -1, event.size() > 1 ? event[1] : -1, event.size());
}

BLEDeviceInfo::FirmwareVersion BLEClientDriverSpeedupByVendor::parseFirmware(const Bytes& revision) {
    BLEDeviceInfo::FirmwareVersion version;
    if (revision.size() < 4) return version;
    uint8_t bytes[2] = {0, 0};
    const int read = HexStringToBytes(reinterpret_cast<const char*>(revision.data()), 4, bytes, 2);
    if (read < 2) return version;
    RLogCtrl::makeLog("FirmWare Version:%02x,%02x", bytes[0], bytes[1]);
    // The first byte splits into 3 and 5 bits, the second into 4 and 4. The text "5231" gives 0x52
    // and 0x31, so FLASH_VER is 2, ROM_VER 18, FLASH_SUB_VER 3 and CTRL_VER 1. Characters after
    // the fourth are ignored.
    version.FLASH_VER = static_cast<uint8_t>(bytes[0] >> 5);
    version.ROM_VER = static_cast<uint8_t>(bytes[0] & 0x1F);
    version.FLASH_SUB_VER = static_cast<uint8_t>(bytes[1] >> 4);
    version.CTRL_VER = static_cast<uint8_t>(bytes[1] & 0x0F);
    return version;
}

void BLEClientDriverSpeedupByVendor::UpdateDeviceInfo(const std::shared_ptr<platform::Peripheral>& peripheral,
                                                      const Bytes& revision) {
    RLogCtrl::makeLog("BLEClientDriverSpeedupByVendor: Firmware %s",
                      platform::Logger::excerpt(platform::stringFromBytes(revision)).c_str());
    auto record = recordFor(peripheral);
    const BLEDeviceInfo::FirmwareVersion version = parseFirmware(revision);
    const float system = KLEnvUtil::systemVersion();
    // Unreadable text parses to FLASH_VER 0 and therefore changes nothing. "5231" passes with
    // sub-version 3 and sets speed 5120 on system 7.0 or 2048 on 6.1, while "5221" has sub-version
    // 2 and keeps the values from ResetDeviceInfo.
    if (system >= 6.0f && version.FLASH_VER != 0 && version.FLASH_SUB_VER >= 3 && record)
        record->modifyFirmwareBSTAndSpeed(version, 0, system >= 7.0f ? 5120 : 2048);
}

// Replaces the base class choice, which passes 0 and 3072 from system 6.0 on. Here the first value
// stays 1 until UpdateDeviceInfo has seen a suitable firmware revision.
void BLEClientDriverSpeedupByVendor::ResetDeviceInfo(const std::shared_ptr<BLEDeviceInfo>& device) {
    if (!device) return;
    device->modifyBSTAndSpeed(1, KLEnvUtil::systemVersion() < 6.0f ? 102 : 307);
}

// Does not use the inherited paced loop: the module's credits set the pace. One block is finished
// or given up before the next is taken, which keeps blocks in queue order.
void BLEClientDriverSpeedupByVendor::SendTask() {
    while (taskGoesOn()) {
        auto item = sendQueue_.OutQueue();
        if (!item) {
            // Finding the queue empty is the moment when earlier blocks are done with, so a
            // waiting flush is told here.
            signalFlushDone();
            continue;
        }
        sendBlockByCredit(**item, false);
    }
    RLogCtrl::makeLog("BLEClientDriver:SendTask will exit!");
}

bool BLEClientDriverSpeedupByVendor::awaitCredit(CreditBurstData& transmit, const RDataForSend& block, uint64_t since) {
    // A write without response also needs room in the radio's transmit buffer.
    for (int checks = kCreditChecks;; --checks) {
        // Only type 1 writes without response, so other types count as having room and wait for
        // credit alone.
        const bool room = block.mType != 1 || block.mPeripheral->canSendWriteWithoutResponse();
        if (transmit.canSendCreditBurstTransmit() && room) return true;
        RLogCtrl::makeLog("========= BLEClientDriver [BlockNum = %llu] Can't Excute Transmit!!! ============",
                          static_cast<unsigned long long>(block.mBlockNum));
        // Checked after the test above, so the last of the 300 checks can still succeed. With 299
        // pauses of 0.01 seconds between them, a piece waits about 3 seconds before its block is
        // given up.
        if (checks < 2 || sendTaskExitFlag_.load() || isFlushNow_.load()) return false;
        // The credits of a module that has gone never come, and a later block must not wait
        // behind this one: the pause ends at a hang-up, and one the task slept through still
        // counts when the link is already back.
        if (pauseUnlessLost(block.mPeripheral, since, platform::seconds(0.01))) {
            RLogCtrl::makeLog("BLEClientDriver:SendTask:the peripheral is disconnected...");
            return false;
        }
    }
}

void BLEClientDriverSpeedupByVendor::sendBlockByCredit(const RDataForSend& block, bool withAck) {
    // The code below uses mPeripheral without a null check and relies on a null identifier giving
    // no key.
    auto key = BLEDeviceInfo::transferRefUUID(block.mPeripheral ? &block.mPeripheral->identifier() : nullptr);
    if (!key) {
        RLogCtrl::makeLog("BLEClientDriverSpeedupByVendor:SendTask : device uuid loss [blockNum = %llu]...",
                          static_cast<unsigned long long>(block.mBlockNum));
        return;
    }
    // This local pointer keeps the transmit alive for the whole block, even when CleanUp removes
    // it from the dictionary on another thread.
    auto transmit = transmitsDict_.objectForKey(*key).value_or(nullptr);
    if (!transmit) {
        RLogCtrl::makeLog("BLEClientDriverSpeedupByVendor:SendTask: loss transimit [blockNum = %llu]...",
                          static_cast<unsigned long long>(block.mBlockNum));
        return;
    }
    // Taken once, before the first piece. Each later link check compares against this count, so a
    // block that began before a hang-up is dropped, and its tail does not go out on a new
    // connection.
    const uint64_t since = disconnectionCount();
    // At least 1, since a size of 0 would never advance the offset. With a size of 20, a block of
    // 45 bytes goes out as 20, 20 and 5, with index 0 to 2; an empty block sends nothing.
    const size_t pieceSize = std::max<uint32_t>(1, transmit->transmitSize());
    const Bytes& data = block.mData;
    uint64_t index = 0;
    for (size_t offset = 0; offset < data.size(); offset += pieceSize, ++index) {
        if (isFlushNow_.load()) {
            RLogCtrl::makeLog("BLEClientDriver:SendTask:FlushDeliverData so flush now.");
            return;
        }
        if (linkLostSince(block.mPeripheral, since)) {
            RLogCtrl::makeLog("BLEClientDriver:SendTask:the peripheral is disconnected...");
            RLogCtrl::makeLog("BLEClientDriver:SendTask:loss the [blockNum = %llu][frameNum = %llu]",
                              static_cast<unsigned long long>(block.mBlockNum), static_cast<unsigned long long>(index));
            return;
        }
        // Giving up on one piece ends the block, so the module never gets later pieces after a
        // gap.
        if (!awaitCredit(*transmit, block, since)) return;
        Bytes piece(data.begin() + static_cast<long>(offset),
                    data.begin() + static_cast<long>(std::min(data.size(), offset + pieceSize)));
        RLogCtrl::makeLog("BLEClientDriver:SendData...[BlockNum = %llu][FrameNum = %llu][type = %lld][%zu bytes]",
                          static_cast<unsigned long long>(block.mBlockNum), static_cast<unsigned long long>(index),
                          static_cast<long long>(block.mType), piece.size());
        if (block.mType != 0 && block.mType != 1 && !withAck) continue;
        // The wait for credit may have lasted seconds, so the link is checked again while taking
        // the lock. The lock is then held across the write, which keeps the piece on the
        // connection its block began on.
        auto link = lockBlockLink(block.mPeripheral, since);
        if (!link.owns_lock()) {
            RLogCtrl::makeLog("BLEClientDriver:SendTask:loss the [blockNum = %llu][frameNum = %llu]",
                              static_cast<unsigned long long>(block.mBlockNum), static_cast<unsigned long long>(index));
            return;
        }
        // No acknowledgement is awaited here; the next piece is held back only by awaitCredit. The
        // lock is released as the iteration ends.
        if (block.mType == 1 && !withAck) {
            transmit->creditBurstTransmit(piece, block.mCharacteristic);
            continue;
        }
        // Must be cleared before the write: an answer can come quickly, and clearing afterwards
        // could wipe it out or leave the previous piece's result to be read.
        writeRespond_ = 0;
        if (block.mType == 0)
            block.mPeripheral->writeValue(piece, block.mCharacteristic, platform::WriteType::WithResponse);
        else if (block.mType == 1)
            transmit->creditBurstTransmit(piece, block.mCharacteristic);
        if (!withAck)
            RLogCtrl::makeLog(
                "BLEClientDriver:SendTask : type & CBCharacteristicWriteWithResponse == YES , so ready wait.");
        const bool delivered = awaitWriteResponse(block.mPeripheral, since, !withAck);
        // Copied while the link is still locked, so the test below works on this piece's result.
        const int32_t respond = writeRespond_;
        link.unlock();
        if (sendTaskExitFlag_.load() || !delivered) {
            RLogCtrl::makeLog("BLEClientDriver:SIGNAL BUT NO WRITE===[sendTaskExitFlag = %d][bLossBlock = %d]",
                              sendTaskExitFlag_.load() ? 1 : 0, delivered ? 0 : 1);
            return;
        }
        // A write can be answered and still have failed, which is what 2 means here. The rest of
        // the block is dropped and not tried again.
        if (respond == 2) {
            RLogCtrl::makeLog("BLEClientDriver:WRT_WRITE_FAIL write respond FAIL [blockNum = %llu][frameNum = %llu]",
                              static_cast<unsigned long long>(block.mBlockNum), static_cast<unsigned long long>(index));
            RLogCtrl::makeLog("BLEClientDriver: bLossBlock = YES so break ,[blockNum = %llu][frameNum = %llu] loss...",
                              static_cast<unsigned long long>(block.mBlockNum), static_cast<unsigned long long>(index));
            return;
        }
    }
}

// CleanUp's wait for the module applies only while the peripheral reports itself connected, so
// after a real loss it does not delay this callback.
void BLEClientDriverSpeedupByVendor::centralManagerDidDisconnectPeripheral(
    const std::shared_ptr<platform::CentralManager>& central, const std::shared_ptr<platform::Peripheral>& peripheral,
    const std::optional<Error>& error) {
    // Cleaned up before the link hears of the loss: the link may connect again at once, and the
    // clean-up's cancel would then end that new connection attempt instead of the lost one.
    CleanUp(peripheral);
    BLEClientDriverSpeedup::centralManagerDidDisconnectPeripheral(central, peripheral, error);
}

void BLEClientDriverSpeedupByVendor::CleanUp(const std::shared_ptr<platform::Peripheral>& peripheral) {
    if (!peripheral) return;
    auto key = BLEDeviceInfo::transferRefUUID(&peripheral->identifier());
    if (!key) {
        RLogCtrl::makeLog("BLEClientDriverSpeedupByVendor : CleanUp : device uuid loss");
    } else {
        auto transmit = transmitsDict_.objectForKey(*key).value_or(nullptr);
        RLogCtrl::makeLog("BLEClientDriverSpeedupByVendor:transmitDict remaind count [%zu]", transmitsDict_.count());
        if (transmit) {
            if (peripheral->isConnected()) {
                RLogCtrl::makeLog("ready canDisconnect.");
                // Gives the module up to 10 pauses of 0.3 seconds, about 3 seconds in all, to
                // become ready for the hang-up. It ends early when the link drops, and goes ahead
                // with the clean-up even if the module never gets ready.
                for (int pause = 0; pause < 10 && peripheral->isConnected() && !transmit->canDisconnect(); ++pause) {
                    RLogCtrl::makeLog("BLEClientDriverSpeedupByVendor:waiting for disconnect.");
                    platform::Clock::sleepFor(platform::seconds(0.3));
                }
            }
            // The send task may still hold this transmit after its removal, so it is detached from
            // the driver first.
            transmit->setDelegate(std::weak_ptr<CreditBurstDataDelegate>());
            transmitsDict_.removeObjectForKey(*key);
        }
    }
    RLogCtrl::makeLog("BLEClientDriverSpeedupByVendor: now clean up for disconnect");
    // Runs even when no key or transmit was found; only a null peripheral skips it.
    BLEClientDriverSpeedup::CleanUp(peripheral);
}

void BLEClientDriverSpeedupByVendor::Release() {
    BLEClientDriverSpeedup::Release();
    // The entries are detached and cleared under one lock, so no other user of the dictionary sees
    // it half emptied. Entries are never null, because discovery stores only created or reused
    // transmits, so the loop needs no check.
    transmitsDict_.lock();
    for (auto& entry : transmitsDict_.lockedDictionary())
        entry.second->setDelegate(std::weak_ptr<CreditBurstDataDelegate>());
    transmitsDict_.lockedDictionary().clear();
    transmitsDict_.unlock();
}

}  // namespace pos
