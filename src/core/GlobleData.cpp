/*
 * Holds the process's shared state behind one mutex and hands out copies, so a caller can keep
 * what it read while another thread writes. The plain accessors go through the get and set
 * templates, one lock turn per call; the operations that must read and write in one turn, or touch
 * two places, take the lock themselves. Separate calls are not joined: a value read and later set
 * again can overwrite a change made in between. The print count also goes through the user
 * defaults, read at construction and written by its setter.
 */
#include "core/GlobleData.h"

#include <utility>

#include "platform/foundation/UserDefaults.h"

namespace pos {

// The language builds a local static once even when threads race for the first call. make_shared
// needs the constructor to stay public.
std::shared_ptr<GlobleData> GlobleData::sharedInstance() {
    static const std::shared_ptr<GlobleData> instance = std::make_shared<GlobleData>();
    return instance;
}

GlobleData::GlobleData() : login_appver_(kAppVersion) {
    auto& defaults = platform::UserDefaults::standard();
    // A stored 0 counts as a value and is kept; the fallback of 2 applies when the key is absent,
    // which is why has() is asked first.
    printCount_ = defaults.has(kPrintCountKey) ? defaults.integer(kPrintCountKey) : 2;
}

bool GlobleData::isIDLE() const { return get(isIDLE_); }
void GlobleData::setIsIDLE(bool value) { set(isIDLE_, value); }
// The exchange reads the old flag and clears it within one lock turn. A get followed by a set
// would let two threads both see true.
bool GlobleData::takeIdle() {
    std::lock_guard lock(mutex_);
    return std::exchange(isIDLE_, false);
}
bool GlobleData::hasLogin() const { return get(hasLogin_); }
void GlobleData::setHasLogin(bool value) { set(hasLogin_, value); }
bool GlobleData::signedIn() const { return get(signedIn_); }
void GlobleData::setSignedIn(bool value) { set(signedIn_, value); }

int64_t GlobleData::printCount() const { return get(printCount_); }

// The lock spans both writes, so two racing setters cannot leave 3 in the defaults and 5 in the
// field. The field is assigned directly because set() would lock the same non-recursive mutex
// again.
void GlobleData::setPrintCount(int64_t value) {
    std::lock_guard lock(mutex_);
    platform::UserDefaults::standard().setInteger(kPrintCountKey, value);
    printCount_ = value;
}

std::optional<RDeviceInfo> GlobleData::deviceInfo() const { return get(deviceInfo_); }
void GlobleData::setDeviceInfo(std::optional<RDeviceInfo> value) { set(deviceInfo_, std::move(value)); }

std::vector<RDeviceInfo> GlobleData::deviceList() const { return get(deviceList_); }
void GlobleData::setDeviceList(std::vector<RDeviceInfo> value) { set(deviceList_, std::move(value)); }

void GlobleData::removeAllDevices() {
    std::lock_guard lock(mutex_);
    deviceList_.clear();
}

// Appending under the lock keeps devices added by other threads, which a deviceList call followed
// by setDeviceList could drop. Equal devices are not merged.
void GlobleData::addDevice(const RDeviceInfo& device) {
    std::lock_guard lock(mutex_);
    deviceList_.push_back(device);
}

GlobleData::Text GlobleData::login_appcd() const { return get(login_appcd_); }
void GlobleData::setLogin_appcd(Text value) { set(login_appcd_, std::move(value)); }
GlobleData::Text GlobleData::login_appver() const { return get(login_appver_); }
void GlobleData::setLogin_appver(Text value) { set(login_appver_, std::move(value)); }
GlobleData::Text GlobleData::login_hwver() const { return get(login_hwver_); }
void GlobleData::setLogin_hwver(Text value) { set(login_hwver_, std::move(value)); }
GlobleData::Text GlobleData::login_devicecd() const { return get(login_devicecd_); }
void GlobleData::setLogin_devicecd(Text value) { set(login_devicecd_, std::move(value)); }
GlobleData::Text GlobleData::login_username() const { return get(login_username_); }
void GlobleData::setLogin_username(Text value) { set(login_username_, std::move(value)); }
GlobleData::Text GlobleData::login_password() const { return get(login_password_); }
void GlobleData::setLogin_password(Text value) { set(login_password_, std::move(value)); }
GlobleData::Text GlobleData::login_sign() const { return get(login_sign_); }
void GlobleData::setLogin_sign(Text value) { set(login_sign_, std::move(value)); }
GlobleData::Text GlobleData::opassword() const { return get(opassword_); }
void GlobleData::setOpassword(Text value) { set(opassword_, std::move(value)); }
GlobleData::Text GlobleData::npassword() const { return get(npassword_); }
void GlobleData::setNpassword(Text value) { set(npassword_, std::move(value)); }
GlobleData::Text GlobleData::manger() const { return get(manger_); }
void GlobleData::setManger(Text value) { set(manger_, std::move(value)); }
GlobleData::Text GlobleData::mpassword() const { return get(mpassword_); }
void GlobleData::setMpassword(Text value) { set(mpassword_, std::move(value)); }

std::optional<CallInParameter> GlobleData::callinParameter() const { return get(callinParameter_); }
void GlobleData::setCallinParameter(std::optional<CallInParameter> value) {
    set(callinParameter_, std::move(value));
}
std::optional<MemberShipQuota> GlobleData::memeberShipQuota() const { return get(memeberShipQuota_); }
void GlobleData::setMemeberShipQuota(std::optional<MemberShipQuota> value) {
    set(memeberShipQuota_, std::move(value));
}
std::optional<KLC_TerminalConfig> GlobleData::terminalCap() const { return get(terminalCap_); }
void GlobleData::setTerminalCap(std::optional<KLC_TerminalConfig> value) { set(terminalCap_, std::move(value)); }

GlobleData::Text GlobleData::merchantNO() const { return get(merchantNO_); }
void GlobleData::setMerchantNO(Text value) { set(merchantNO_, std::move(value)); }
GlobleData::Text GlobleData::terminalNO() const { return get(terminalNO_); }
void GlobleData::setTerminalNO(Text value) { set(terminalNO_, std::move(value)); }
GlobleData::Text GlobleData::merchantName() const { return get(merchantName_); }
void GlobleData::setMerchantName(Text value) { set(merchantName_, std::move(value)); }

}  // namespace pos
