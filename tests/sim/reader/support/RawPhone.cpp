/*
 * Drives the emulated reader through a BLE central and turns its callbacks into calls that wait.
 * Each request notes a counter, sends the request and runs the main loop until the matching
 * delegate callback has raised that counter, or a time-out passes. The callbacks also collect
 * notifications, credits and decoded frames, all under mutex_, which the accessors lock to hand
 * out copies. Connecting comes first, since characteristics are looked up on the connected
 * peripheral, and enableModule must bring a burst event before sendPaced can use credits.
 */
#include "RawPhone.h"

#include "platform/foundation/RunLoop.h"
#include "sim/reader/CreditModule.h"
#include "sim/reader/ReaderGatt.h"

namespace readertest {

using sim::ReaderGatt;

std::shared_ptr<RawPhone> RawPhone::create(std::shared_ptr<VirtualRadio> radio, std::shared_ptr<DispatchQueue> queue) {
    // The constructor is private, so make_shared cannot reach it. The phone must be owned by a
    // shared_ptr before the next line, which passes it on as the delegate.
    std::shared_ptr<RawPhone> phone(new RawPhone());
    phone->central_ = CentralManager::create(phone, std::move(queue), std::move(radio));
    return phone;
}

// Call this without holding mutex_: the predicates used here lock it themselves, and a std::mutex
// cannot be locked twice by one thread.
bool RawPhone::waitUntil(const std::function<bool()>& predicate, Duration timeout) {
    return RunLoop::main()->runUntil(predicate, timeout);
}

// Takes a reference so that the value is read under the lock and not while the argument is passed.
// It must refer to a counter of this same object.
int RawPhone::counter(const int& value) const {
    std::lock_guard lock(mutex_);
    return value;
}

// Tests for at least the target, because several callbacks may land between two checks of the
// predicate.
bool RawPhone::waitCount(const int& counter, int target, Duration timeout) const {
    return waitUntil([&] { return this->counter(counter) >= target; }, timeout);
}

bool RawPhone::waitPoweredOn() {
    return waitUntil([&] {
        std::lock_guard lock(mutex_);
        return poweredOn_;
    });
}

std::vector<Found> RawPhone::scan(size_t expected, Duration timeout) {
    {
        std::lock_guard lock(mutex_);
        // Drops what an earlier scan found, so that the expected number counts this scan alone.
        found_.clear();
    }
    central_->scanForPeripherals({});
    // The outcome is ignored on purpose: after a time-out the caller gets the peripherals found so
    // far, which may be fewer than expected.
    waitUntil(
        [&] {
            std::lock_guard lock(mutex_);
            return found_.size() >= expected;
        },
        timeout);
    central_->stopScan();
    std::lock_guard lock(mutex_);
    return found_;
}

// Runs in three waits, for the link, the services and the characteristics, and gives up at the
// first that times out. An identifier the central does not know fails at once, without a scan.
bool RawPhone::connect(const BleUUID& identifier) {
    auto known = central_->retrievePeripheralsWithIdentifiers({identifier});
    if (known.empty()) return false;
    peripheral_ = known.front();
    peripheral_->setDelegate(shared_from_this());
    // Read before the request goes out, so that an answer arriving at once is still counted. If it
    // was 2, the wait below is for 3. The other requests follow the same order.
    int connects = counter(connects_);
    central_->connect(peripheral_);
    if (!waitCount(connects_, connects + 1)) return false;
    int services = counter(servicesFound_);
    peripheral_->discoverServices({});
    if (!waitCount(servicesFound_, services + 1)) return false;
    int characteristics = counter(characteristicsFound_);
    auto list = peripheral_->services();
    for (const auto& service : list) peripheral_->discoverCharacteristics({}, service);
    // One callback is expected for each service: from a count of 4 with 3 services the wait is for
    // 7. With no services the target is already met and the result is true.
    return waitCount(characteristicsFound_, characteristics + static_cast<int>(list.size()));
}

void RawPhone::disconnect() {
    if (peripheral_) central_->cancelPeripheralConnection(peripheral_);
}

std::shared_ptr<Characteristic> RawPhone::characteristic(const BleUUID& uuid) const {
    if (!peripheral_) return nullptr;
    for (const auto& service : peripheral_->services()) {
        if (auto found = service->findCharacteristic(uuid)) return found;
    }
    return nullptr;
}

bool RawPhone::subscribe(const BleUUID& uuid) {
    auto target = characteristic(uuid);
    if (!target) return false;
    int answers = counter(notifyAnswers_);
    peripheral_->setNotifyValue(true, target);
    // The callback counts refused requests too, so the characteristic's own state decides whether
    // the subscription took hold.
    return waitCount(notifyAnswers_, answers + 1) && target->isNotifying();
}

bool RawPhone::writeWithResponse(const BleUUID& uuid, const Bytes& value) {
    auto target = characteristic(uuid);
    if (!target) return false;
    int answers = counter(writeAnswers_);
    peripheral_->writeValue(value, target, WriteType::WithResponse);
    // The callback sets the error and the counter under one lock, so once the count has risen the
    // error belongs to an answered write. Keep to one write at a time, as answers are not matched
    // to their requests.
    if (!waitCount(writeAnswers_, answers + 1)) return false;
    std::lock_guard lock(mutex_);
    return !writeError_;
}

std::optional<Bytes> RawPhone::read(const BleUUID& uuid) {
    auto target = characteristic(uuid);
    if (!target) return std::nullopt;
    int reads = counter(reads_);
    peripheral_->readValue(target);
    if (!waitCount(reads_, reads + 1)) return std::nullopt;
    std::lock_guard lock(mutex_);
    return readValue_;
}

bool RawPhone::enableModule() {
    // The order matters: both subscriptions stand before the enable commands, so that the events
    // they cause are not missed. The chain stops at the first step that fails.
    return subscribe(ReaderGatt::receiveChannel()) && subscribe(ReaderGatt::moduleCommand()) &&
           writeWithResponse(ReaderGatt::moduleCommand(), {sim::CreditModule::kVendorEnable}) &&
           writeWithResponse(ReaderGatt::moduleCommand(), {sim::CreditModule::kBurstEnable});
}

std::vector<Bytes> RawPhone::moduleEvents() const {
    std::lock_guard lock(mutex_);
    return moduleEvents_;
}

std::optional<int> RawPhone::credits() const {
    std::lock_guard lock(mutex_);
    return credits_;
}

uint16_t RawPhone::moduleMtu() const {
    std::lock_guard lock(mutex_);
    return moduleMtu_;
}

// The time-out bounds each wait for credits, not the whole transfer. A false result can come after
// earlier pieces have already gone out, and empty data gives true without a write.
bool RawPhone::sendPaced(const Bytes& data, Duration timeout) {
    auto send = characteristic(ReaderGatt::sendChannel());
    if (!send) return false;
    size_t offset = 0;
    while (offset < data.size()) {
        // Asked again for every piece, so a burst event that arrives midway moves the rest of the
        // data from acknowledged 20-byte writes to credited ones.
        std::optional<int> credits = this->credits();
        // An MTU of 185 gives pieces of 182 bytes. An MTU of 3 would leave 0, which is raised to 1
        // so that the loop still advances.
        size_t pieceSize = credits ? std::max<size_t>(1, moduleMtu() - 3u) : 20u;
        Bytes piece(data.begin() + static_cast<long>(offset),
                    data.begin() + static_cast<long>(std::min(data.size(), offset + pieceSize)));
        if (!credits) {
            if (!writeWithResponse(ReaderGatt::sendChannel(), piece)) return false;
        } else {
            bool ready = waitUntil([&] {
                std::lock_guard lock(mutex_);
                return *credits_ > 0 && peripheral_->canSendWriteWithoutResponse();
            }, timeout);
            if (!ready) return false;
            {
                std::lock_guard lock(mutex_);
                --*credits_;
            }
            peripheral_->writeValue(piece, send, WriteType::WithoutResponse);
        }
        offset += piece.size();
    }
    return true;
}

std::vector<sim::LinkFrame> RawPhone::frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

bool RawPhone::waitForFrames(size_t count, Duration timeout) {
    // The count covers all frames since this phone was created, as nothing clears them between
    // exchanges. To wait for one more, pass the present number plus one.
    return waitUntil([&] { return frames().size() >= count; }, timeout);
}

int RawPhone::badFrames() const {
    std::lock_guard lock(mutex_);
    return badFrames_;
}

std::vector<Bytes> RawPhone::notifications(const BleUUID& uuid) const {
    std::lock_guard lock(mutex_);
    std::vector<Bytes> values;
    for (const auto& [from, value] : notifications_) {
        if (from == uuid) values.push_back(value);
    }
    return values;
}

int RawPhone::disconnects() const {
    return counter(disconnects_);
}

std::optional<Error> RawPhone::lastDisconnectError() const {
    std::lock_guard lock(mutex_);
    return disconnectError_;
}

void RawPhone::centralManagerDidUpdateState(const std::shared_ptr<CentralManager>& central) {
    std::lock_guard lock(mutex_);
    poweredOn_ = central->state() == CentralManagerState::PoweredOn;
}

void RawPhone::centralManagerDidDiscoverPeripheral(const std::shared_ptr<CentralManager>&,
                                                   const std::shared_ptr<Peripheral>& peripheral,
                                                   const AdvertisementData& advertisement, int rssi) {
    std::lock_guard lock(mutex_);
    found_.push_back({peripheral, advertisement, rssi});
}

void RawPhone::centralManagerDidConnectPeripheral(const std::shared_ptr<CentralManager>&,
                                                  const std::shared_ptr<Peripheral>&) {
    std::lock_guard lock(mutex_);
    ++connects_;
}

void RawPhone::centralManagerDidDisconnectPeripheral(const std::shared_ptr<CentralManager>&,
                                                     const std::shared_ptr<Peripheral>&,
                                                     const std::optional<Error>& error) {
    std::lock_guard lock(mutex_);
    ++disconnects_;
    disconnectError_ = error;
    // Without credits, sendPaced falls back to acknowledged writes until the next burst event. The
    // MTU can stay, since it is used only while credits are set and both are set together.
    credits_.reset();
}

void RawPhone::peripheralDidDiscoverServices(const std::shared_ptr<Peripheral>&, const std::optional<Error>&) {
    std::lock_guard lock(mutex_);
    // Counted even on an error, so that connect stops waiting and goes on with whatever services
    // the peripheral holds.
    ++servicesFound_;
}

void RawPhone::peripheralDidDiscoverCharacteristicsForService(const std::shared_ptr<Peripheral>&,
                                                              const std::shared_ptr<Service>&,
                                                              const std::optional<Error>&) {
    std::lock_guard lock(mutex_);
    ++characteristicsFound_;
}

void RawPhone::peripheralDidUpdateValueForCharacteristic(const std::shared_ptr<Peripheral>&,
                                                         const std::shared_ptr<Characteristic>& characteristic,
                                                         const std::optional<Error>& error) {
    Bytes value = characteristic->value().value_or(Bytes{});
    std::lock_guard lock(mutex_);
    // Read answers and notifications share this callback. A value of the firmware revision, or any
    // error, is taken as the answer to a read and kept out of the notifications; everything else
    // is a notification.
    if (characteristic->uuid() == ReaderGatt::firmwareRevision() || error) {
        ++reads_;
        readValue_ = error ? std::nullopt : std::optional<Bytes>(value);
        return;
    }
    notifications_.emplace_back(characteristic->uuid(), value);
    if (characteristic->uuid() == ReaderGatt::moduleCommand()) {
        moduleEvents_.push_back(value);
        // The phone driver's accounting: only sound burst events count.
        if (value.size() >= 5 && value[0] == 0x00 && value[1] == sim::CreditModule::kBurstEnable) {
            // High byte first: with 00 B9 05 in bytes 2 to 4 the MTU becomes 185 and 5 credits are
            // added.
            moduleMtu_ = static_cast<uint16_t>(value[2] << 8 | value[3]);
            // Credits add up over events, and the first event starts from 0. Until then the value
            // stays unset, which sendPaced tells apart from having none left.
            credits_ = credits_.value_or(0) + value[4];
        }
        return;
    }
    if (characteristic->uuid() != ReaderGatt::receiveChannel()) return;
    // One notification may complete no frame or several, so the assembler is kept between calls
    // and its results are looped over.
    for (const auto& raw : assembler_.add(value, Clock::now())) {
        if (auto frame = sim::LinkFrame::decode(raw)) {
            frames_.push_back(*frame);
        } else {
            ++badFrames_;
        }
    }
}

void RawPhone::peripheralDidWriteValueForCharacteristic(const std::shared_ptr<Peripheral>&,
                                                        const std::shared_ptr<Characteristic>&,
                                                        const std::optional<Error>& error) {
    std::lock_guard lock(mutex_);
    ++writeAnswers_;
    // Stored on success too, which clears the error of an earlier write.
    writeError_ = error;
}

void RawPhone::peripheralDidUpdateNotificationStateForCharacteristic(const std::shared_ptr<Peripheral>&,
                                                                     const std::shared_ptr<Characteristic>&,
                                                                     const std::optional<Error>&) {
    std::lock_guard lock(mutex_);
    ++notifyAnswers_;
}

}  // namespace readertest
