/*
 * Carries a reader from search to log-in, with GlobleData as the state shared between the steps.
 * The search fills its device list, opening takes the device chosen there, and reading the device
 * information writes the log-in fields. ReaderManager does the work with the reader, and its
 * callbacks are reduced to a "1" or "0" status.
 */
#include "reader/command/DeviceManager.h"

#include "core/GlobleData.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "reader/command/ReaderManager.h"

namespace pos {

namespace {

bool isPresent(const std::optional<std::string>& text) { return text && !text->empty(); }

platform::Logger& hardwareLog() {
    static platform::Logger logger("DeviceManager", true);
    return logger;
}

}  // namespace

std::shared_ptr<DeviceManager> DeviceManager::sharedInstance() {
    static const std::shared_ptr<DeviceManager> instance = std::make_shared<DeviceManager>();
    return instance;
}

void DeviceManager::getDeviceList(Callback callback) {
    // Emptied before the search, so readers found earlier do not stay in the list, even when the
    // new search cannot start.
    GlobleData::sharedInstance()->removeAllDevices();
    const bool started = ReaderManager::sharedInstance()->KLA_SearchDevice(
        kSearchTimeoutMs,
        [](const RDeviceInfo& device) {
            // A device without a name is passed over.
            const auto& name = device.getName();
            if (name && name->find("R8") != std::string::npos) GlobleData::sharedInstance()->addDevice(device);
        },
        [callback](const std::vector<RDeviceInfo>&) {
            if (callback) callback("1", std::nullopt);
        });
    // A search that started answers through its completion callback, so this line answers only for
    // a refused start.
    if (!started && callback) callback("0", std::nullopt);
}

void DeviceManager::openDevice(Callback callback) {
    const auto reader = ReaderManager::sharedInstance();
    reader->KLA_SwitchLog(1);
    const auto chosen = GlobleData::sharedInstance()->deviceInfo();
    // The choice is read before the work is queued, so choosing another reader meanwhile does not
    // change which one is opened.
    const std::string identifier = chosen ? chosen->getIdentifier() : std::string();
    platform::DispatchQueue::global(platform::DispatchQueue::Priority::High)->async([reader, identifier, callback] {
        reader->KLA_OpenDevice(
            identifier, 1, 0,
            [callback] {
                if (callback) callback("1", "连接设备成功");
            },
            [callback](int32_t, const std::string&) {
                if (callback) callback("0", "连接设备失败");
            });
    });
}

void DeviceManager::readDeviceInfo(Callback callback) {
    ReaderManager::sharedInstance()->KLA_GetDeviceInfo(
        [callback](const KLC_DeviceInfo& info) {
            fillGlobalState(info);
            if (callback) callback("1", std::nullopt);
        },
        [callback](const std::string&, const std::string&) {
            if (callback) callback("0", std::nullopt);
        });
}

void DeviceManager::fillGlobalState(const KLC_DeviceInfo& info) {
    const auto global = GlobleData::sharedInstance();
    global->setLogin_appcd("10000");
    const std::string ctrl = info.ctrlSoftVer.value_or("");
    const std::string user = info.userSoftVer.value_or("");
    // With ctrl "12", user "34", company code "01" and branch "02" the version is "V01.02.1234";
    // if the code or branch is missing or empty it stays "1234".
    std::string hardware = ctrl + user;
    if (isPresent(info.ZEPCompanyCode) && isPresent(info.versionBranch))
        hardware = "V" + *info.ZEPCompanyCode + "." + *info.versionBranch + "." + ctrl + user;
    global->setLogin_hwver(hardware);
    global->setTerminalCap(info.terminalConig);
    hardwareLog().log("HardWare Version:%s", platform::Logger::excerpt(hardware).c_str());
    global->setLogin_devicecd(info.productSN);
    const auto text = [](const std::optional<std::string>& value) { return value.value_or("(null)"); };
    // Comes last because it reads back the fields set above. A missing value is written as
    // "(null)", so the text keeps its four parts, as in "10000|(null)|SN1|(null)".
    global->setLogin_sign(text(global->login_appcd()) + "|" + text(global->login_appver()) + "|" +
                          text(global->login_devicecd()) + "|" + text(global->login_username()));
}

}  // namespace pos
