/*
 * Forwards scanning and connection requests to the radio under this central's id, and keeps one
 * Peripheral object per identifier. mutex_ guards the delegate and the peripheral list, and is not
 * held during calls to the radio or the delegate.
 */
#include "platform/ble/CentralManager.h"

#include <atomic>

#include "platform/ble/CentralManagerDelegate.h"
#include "platform/ble/Peripheral.h"
#include "platform/ble/VirtualRadio.h"

namespace platform {

namespace {
std::atomic<uint64_t> nextCentralId{1};
}

std::shared_ptr<CentralManager> CentralManager::create(std::weak_ptr<CentralManagerDelegate> delegate,
                                                       std::shared_ptr<DispatchQueue> queue,
                                                       std::shared_ptr<VirtualRadio> radio) {
    if (!queue) queue = DispatchQueue::main();
    if (!radio) radio = VirtualRadio::shared();
    std::shared_ptr<CentralManager> central(new CentralManager(std::move(queue), std::move(radio)));
    central->setDelegate(std::move(delegate));
    // Registration comes last, when a shared_ptr owns the central and the delegate is in place, so
    // a report that follows can find both.
    central->radio_->registerCentral(central);
    return central;
}

CentralManager::CentralManager(std::shared_ptr<DispatchQueue> queue, std::shared_ptr<VirtualRadio> radio)
    : id_(nextCentralId.fetch_add(1)), queue_(std::move(queue)), radio_(std::move(radio)) {}

CentralManager::~CentralManager() {
    // Weak references to this central have already expired here, so the radio gets the id.
    radio_->centralGone(id_);
}

void CentralManager::setDelegate(std::weak_ptr<CentralManagerDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<CentralManagerDelegate> CentralManager::delegate() const {
    std::lock_guard lock(mutex_);
    // The strong reference returned keeps the delegate alive while the caller uses it; it is null
    // once the delegate is gone.
    return delegate_.lock();
}

void CentralManager::scanForPeripherals(const std::vector<BleUUID>& serviceUUIDs, const ScanOptions& options) {
    radio_->startScan(id_, serviceUUIDs, options);
}

void CentralManager::stopScan() {
    radio_->stopScan(id_);
}

bool CentralManager::isScanning() const {
    return radio_->isScanning(id_);
}

void CentralManager::connect(const std::shared_ptr<Peripheral>& peripheral) {
    if (peripheral) radio_->connect(id_, peripheral->identifier());
}

void CentralManager::cancelPeripheralConnection(const std::shared_ptr<Peripheral>& peripheral) {
    if (peripheral) radio_->cancelConnection(id_, peripheral->identifier());
}

std::vector<std::shared_ptr<Peripheral>> CentralManager::retrievePeripheralsWithIdentifiers(
    const std::vector<BleUUID>& identifiers) {
    std::vector<std::shared_ptr<Peripheral>> found;
    for (const auto& identifier : identifiers) {
        std::shared_ptr<Peripheral> known;
        {
            std::lock_guard lock(mutex_);
            for (const auto& peripheral : peripherals_) {
                if (peripheral->identifier() == identifier) known = peripheral;
            }
        }
        std::optional<std::string> name;
        // The lock is released by now, because peripheralFor takes the same non-recursive mutex
        // and would deadlock. It searches again, so an object added in between by another thread
        // is reused. An identifier listed twice yields the same object twice.
        if (!known && radio_->knows(identifier, &name)) known = peripheralFor(identifier, name);
        if (known) found.push_back(known);
    }
    return found;
}

void CentralManager::retrievePeripherals(const std::vector<BleUUID>& identifiers) {
    auto found = retrievePeripheralsWithIdentifiers(identifiers);
    std::weak_ptr<CentralManager> weak = weak_from_this();
    // The lookup is already done; only the answer is queued. The weak reference lets the central
    // die meanwhile, and then no answer is given. The delegate is the one set at delivery time.
    queue_->async([weak, found] {
        auto self = weak.lock();
        if (!self) return;
        if (auto delegate = self->delegate()) delegate->centralManagerDidRetrievePeripherals(self, found);
    });
}

std::shared_ptr<Peripheral> CentralManager::peripheralFor(const BleUUID& identifier,
                                                          const std::optional<std::string>& name) {
    std::lock_guard lock(mutex_);
    for (const auto& peripheral : peripherals_) {
        if (peripheral->identifier() == identifier) return peripheral;
    }
    // The list holds strong references, while each Peripheral points back weakly, so the two do
    // not keep each other alive. The name is used only on creation.
    auto peripheral = std::make_shared<Peripheral>(identifier, name, weak_from_this());
    peripherals_.push_back(peripheral);
    return peripheral;
}

}  // namespace platform
