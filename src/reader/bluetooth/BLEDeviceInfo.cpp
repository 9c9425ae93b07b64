/*
 * Keeps the state of one peripheral and checks what discovery finds against what a connection
 * asked for. beginDiscover with a request builds the advInfo_ table with its entries unmarked,
 * discoverService and discoverCharacteristic mark those that turn up, and discoverSuccess tells
 * whether none is left unmarked. Static helpers convert UUIDs and find a channel on the live
 * peripheral. The mutex is recursive because locked methods call one another, and the locked
 * getters return copies.
 */
#include "reader/bluetooth/BLEDeviceInfo.h"

#include "platform/ble/Characteristic.h"
#include "platform/ble/Peripheral.h"
#include "platform/ble/Service.h"
#include "platform/foundation/Log.h"
#include "reader/bluetooth/ByteFunctions.h"
#include "reader/bluetooth/RLogCtrl.h"

namespace pos {

using Lock = std::lock_guard<std::recursive_mutex>;

// Members initialise in declaration order, so uuid_ has to be declared ahead of deviceObj_, into
// which the peripheral is moved. A null peripheral gives an empty UUID and leaves the name empty.
BLEDeviceInfo::BLEDeviceInfo(std::shared_ptr<platform::Peripheral> peripheral)
    : uuid_(peripheral ? peripheral->identifierString() : std::string()),
      deviceObj_(std::move(peripheral)),
      discoverDate_(platform::Clock::now()) {
    if (deviceObj_) name_ = deviceObj_->name().value_or("");
}

// The lock is held throughout, so other locked methods see either the old request or the complete
// new one. A service S with channels A and B becomes an entry S holding A and B, all with isExist
// false, while the target lists receive S and A, B.
void BLEDeviceInfo::beginDiscover(const ConnectRequest& request) {
    Lock lock(mutex_);
    advInfo_.reset();
    std::vector<std::string> services;
    std::vector<std::string> characteristics;
    std::map<std::string, BLEServiceInfo> table;
    for (const auto& [service, chars] : request) {
        BLEServiceInfo info;
        info.UUID = service;
        for (const auto& characteristic : chars) {
            info.CHARS[characteristic] = BLECharacteristicInfo{false, characteristic};
            characteristics.push_back(characteristic);
        }
        table[service] = std::move(info);
        services.push_back(service);
    }
    setTargetServices(services);
    setTargetChannels(characteristics);
    beginDiscover();
    advInfo_ = std::move(table);
}

// Resets the counters and the found sets but leaves the marks in advInfo_; new marks come only
// with the overload that takes a request.
void BLEDeviceInfo::beginDiscover() {
    Lock lock(mutex_);
    countOfServiceDiscovering_.store(0);
    countOfCharacteristicsDiscovering_.store(0);
    mServiceDict.clear();
    mCharacteristicDict.clear();
}

// The two lists can differ in length: one unreadable text among two leaves both strings but no
// UUIDs, since the conversion is all or nothing.
void BLEDeviceInfo::setTargetServices(const std::vector<std::string>& uuids) {
    Lock lock(mutex_);
    targetServiceUUIDStrings_ = uuids;
    targetServiceCBUUIDs_ = transferUUIDFromString(uuids).value_or(std::vector<platform::BleUUID>{});
}

void BLEDeviceInfo::setTargetChannels(const std::vector<std::string>& uuids) {
    Lock lock(mutex_);
    targetChannelUUIDStrings_ = uuids;
    targetChannelCBUUIDs_ = transferUUIDFromString(uuids).value_or(std::vector<platform::BleUUID>{});
}

void BLEDeviceInfo::discoverService(const std::string& service) {
    Lock lock(mutex_);
    if (!advInfo_) return;
    // Looked up with find, not with [], because an unrequested service must not add an entry that
    // discoverSuccess would then check.
    auto found = advInfo_->find(service);
    if (found != advInfo_->end()) found->second.isExist = true;
}

void BLEDeviceInfo::discoverCharacteristic(const std::string& characteristic, const std::string& service) {
    Lock lock(mutex_);
    if (!advInfo_) return;
    auto found = advInfo_->find(service);
    if (found == advInfo_->end()) return;
    auto chars = found->second.CHARS.find(characteristic);
    if (chars != found->second.CHARS.end()) chars->second.isExist = true;
}

// Counts distinct services: reporting the same UUID twice returns 1 both times, whereas the
// overload without an argument returns 1 and then 2.
size_t BLEDeviceInfo::discoverOneService(const std::string& service) {
    Lock lock(mutex_);
    mServiceDict[service] = service;
    return mServiceDict.size();
}

size_t BLEDeviceInfo::discoverOneCharacteristics(const std::string& characteristic) {
    Lock lock(mutex_);
    mCharacteristicDict[characteristic] = characteristic;
    return mCharacteristicDict.size();
}

uint64_t BLEDeviceInfo::discoverOneService() {
    Lock lock(mutex_);
    return ++countOfServiceDiscovering_;
}

uint64_t BLEDeviceInfo::discoverOneCharacteristics() {
    Lock lock(mutex_);
    return ++countOfCharacteristicsDiscovering_;
}

size_t BLEDeviceInfo::getServiceCount() {
    Lock lock(mutex_);
    return mServiceDict.size();
}

size_t BLEDeviceInfo::getCharacteristicsCount() {
    Lock lock(mutex_);
    return mCharacteristicDict.size();
}

bool BLEDeviceInfo::isEqualDevice(const std::shared_ptr<platform::Peripheral>& peripheral) const {
    // The UUID text is fixed at creation: no lock is needed to compare with it.
    if (!peripheral || !peripheral->identifier().isValid()) return false;
    // Both sides must be spelled alike, letter case included, as this compares the identifier's
    // toString text with the identifierString text kept at creation.
    return transferRefUUID(&peripheral->identifier()) == uuid_;
}

// Zero means either that no request is set or that none of its services has been found; hasAdvInfo
// tells the two apart.
size_t BLEDeviceInfo::getValidServicesCount() {
    Lock lock(mutex_);
    if (!advInfo_) return 0;
    size_t count = 0;
    for (const auto& entry : *advInfo_) count += entry.second.isExist ? 1 : 0;
    return count;
}

size_t BLEDeviceInfo::getValidCharacteristicsCountOfService(const std::string& service) {
    Lock lock(mutex_);
    if (!advInfo_) return 0;
    auto found = advInfo_->find(service);
    if (found == advInfo_->end()) return 0;
    size_t count = 0;
    for (const auto& entry : found->second.CHARS) count += entry.second.isExist ? 1 : 0;
    return count;
}

// Without a request the result is false, but an empty request succeeds, as there is nothing to
// miss. A service with two requested characteristics and one found fails, since 1 < 2; a service
// requested without characteristics only has to exist itself.
bool BLEDeviceInfo::discoverSuccess() {
    Lock lock(mutex_);
    if (!advInfo_) return false;
    for (const auto& [uuid, service] : *advInfo_) {
        if (!service.isExist) return false;
        if (getValidCharacteristicsCountOfService(uuid) < service.CHARS.size()) return false;
    }
    return true;
}

std::string BLEDeviceInfo::name() {
    Lock lock(mutex_);
    return name_;
}

BLEDeviceInfo::FirmwareVersion BLEDeviceInfo::firmwareVersion() {
    Lock lock(mutex_);
    return firmwareVersion_;
}

std::vector<std::string> BLEDeviceInfo::targetServiceUUIDStrings() {
    Lock lock(mutex_);
    return targetServiceUUIDStrings_;
}

std::vector<std::string> BLEDeviceInfo::targetChannelUUIDStrings() {
    Lock lock(mutex_);
    return targetChannelUUIDStrings_;
}

std::vector<platform::BleUUID> BLEDeviceInfo::targetServiceCBUUIDs() {
    Lock lock(mutex_);
    return targetServiceCBUUIDs_;
}

std::vector<platform::BleUUID> BLEDeviceInfo::targetChannelCBUUIDs() {
    Lock lock(mutex_);
    return targetChannelCBUUIDs_;
}

bool BLEDeviceInfo::hasAdvInfo() {
    Lock lock(mutex_);
    return advInfo_.has_value();
}

void BLEDeviceInfo::modifyName(const std::string& name) {
    Lock lock(mutex_);
    name_ = name;
}

void BLEDeviceInfo::modifyDeviceState(int32_t state) {
    Lock lock(mutex_);
    deviceState_.store(state);
}

void BLEDeviceInfo::modifyIsDeviceUpdate(bool update) {
    Lock lock(mutex_);
    isDeviceUpdate_.store(update);
}

void BLEDeviceInfo::modifyFirmwareVersion(const FirmwareVersion& version) {
    Lock lock(mutex_);
    firmwareVersion_ = version;
}

void BLEDeviceInfo::modifyCurrentSpeed(uint64_t speed) {
    Lock lock(mutex_);
    currentSpeed_.store(speed);
}

void BLEDeviceInfo::modifyBST(int32_t bst) {
    Lock lock(mutex_);
    bst_.store(bst);
}

// Both values are stored under one hold of the lock, so code that holds mutex_ never sees a new
// one beside an old one.
void BLEDeviceInfo::modifyBSTAndSpeed(int32_t bst, uint64_t speed) {
    Lock lock(mutex_);
    bst_.store(bst);
    currentSpeed_.store(speed);
}

void BLEDeviceInfo::modifyFirmwareBSTAndSpeed(const FirmwareVersion& version, int32_t bst, uint64_t speed) {
    Lock lock(mutex_);
    firmwareVersion_ = version;
    bst_.store(bst);
    currentSpeed_.store(speed);
}

std::optional<std::string> BLEDeviceInfo::transferRefUUID(const platform::BleUUID* uuid) {
    if (uuid == nullptr || !uuid->isValid()) return std::nullopt;
    return uuid->toString();
}

std::optional<platform::BleUUID> BLEDeviceInfo::transferUUIDStringToRef(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return platform::BleUUID::fromString(*text);
}

// One unreadable text rejects the whole list, so a caller never works with a partial one. An empty
// input is no failure and gives an empty vector.
std::optional<std::vector<platform::BleUUID>> BLEDeviceInfo::transferUUIDFromString(
    const std::vector<std::string>& texts) {
    std::vector<platform::BleUUID> uuids;
    for (const auto& text : texts) {
        auto uuid = platform::BleUUID::fromString(text);
        if (!uuid) {
            RLogCtrl::makeLog("transferUUIDFromString fail.");
            RLogCtrl::makeLog("invalid UUID string %s", platform::Logger::excerpt(text).c_str());
            return std::nullopt;
        }
        uuids.push_back(*uuid);
    }
    return uuids;
}

// Each byte becomes two hex digits. Sixteen bytes give 32 digits, cut at 8, 12, 16 and 20 into
// groups of 8-4-4-4-12, 36 characters with the dashes. Other lengths stay undashed, so the two
// bytes 12 34 give "1234".
std::optional<std::string> BLEDeviceInfo::CBUUIDToString(const platform::BleUUID& uuid) {
    const platform::Bytes& bytes = uuid.data();
    if (bytes.empty()) return std::nullopt;
    std::string hex(bytes.size() * 2, '\0');
    BytesToHexString(bytes.data(), static_cast<int>(bytes.size()), hex.data(), static_cast<int>(hex.size()));
    if (bytes.size() != 16) return hex;
    std::string dashed = hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
                         hex.substr(16, 4) + "-" + hex.substr(20);
    return dashed;
}

// Searches the peripheral's current services, not advInfo_, and returns the first match. The text
// is compared exactly, so uuid must have the form and letter case that CBUUIDToString produces;
// the long form of a UUID held as two bytes does not match.
std::shared_ptr<platform::Characteristic> BLEDeviceInfo::FindChannelFromDeviceInfo(
    const std::shared_ptr<BLEDeviceInfo>& info, const std::optional<std::string>& uuid) {
    if (!info || !uuid || !info->deviceObj()) return nullptr;
    for (const auto& service : info->deviceObj()->services()) {
        for (const auto& characteristic : service->characteristics()) {
            if (CBUUIDToString(characteristic->uuid()) == *uuid) return characteristic;
        }
    }
    return nullptr;
}

}  // namespace pos
