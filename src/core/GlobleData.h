#pragma once
// The process-wide state: the log-in identity sent to the hosts, the chosen reader and the
// found ones, the pending partner call, the operator's products, the reader's capabilities,
// the idle, log-in and sign-in flags and the slip copy count (the only field kept across runs, in
// the user defaults). Every field is guarded by one lock: getters return copies.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/CallInParameter.h"
#include "core/KLC_TerminalConfig.h"
#include "core/MemberShipQuota.h"
#include "core/RDeviceInfo.h"

namespace pos {

class GlobleData {
public:
    using Text = std::optional<std::string>;

    static constexpr const char* kPrintCountKey = "com.pqd.printcount";
    static constexpr const char* kAppVersion = "vIM01.0001.10";

    // The one instance, made on the first call.
    static std::shared_ptr<GlobleData> sharedInstance();

    // Empty device list, app version "vIM01.0001.10", idle (the reader held by no road), and the copy count stored
    // in the user defaults (2 when none is stored).
    GlobleData();
    GlobleData(const GlobleData&) = delete;
    GlobleData& operator=(const GlobleData&) = delete;

    // True while no road holds the reader; only a ReaderHold takes and gives back the flag.
    bool isIDLE() const;
    bool hasLogin() const;
    void setHasLogin(bool value);
    // The last sign-in put every work key and every EMV parameter it carried into the reader;
    // cleared when a sign-in starts, so no trade runs on keys or parameters of a sign-in that
    // stopped half-way.
    bool signedIn() const;
    void setSignedIn(bool value);

    int64_t printCount() const;
    // Stores the value in the user defaults first, then in the field; not checked.
    void setPrintCount(int64_t value);

    std::optional<RDeviceInfo> deviceInfo() const;
    void setDeviceInfo(std::optional<RDeviceInfo> value);

    std::vector<RDeviceInfo> deviceList() const;
    void setDeviceList(std::vector<RDeviceInfo> value);
    // The device search empties the list and appends to it from its own thread.
    void removeAllDevices();
    void addDevice(const RDeviceInfo& device);

    Text login_appcd() const;
    void setLogin_appcd(Text value);
    Text login_appver() const;
    void setLogin_appver(Text value);
    Text login_hwver() const;
    void setLogin_hwver(Text value);
    Text login_devicecd() const;
    void setLogin_devicecd(Text value);
    Text login_username() const;
    void setLogin_username(Text value);
    Text login_password() const;
    void setLogin_password(Text value);
    Text login_sign() const;
    void setLogin_sign(Text value);
    Text opassword() const;
    void setOpassword(Text value);
    Text npassword() const;
    void setNpassword(Text value);
    Text manger() const;
    void setManger(Text value);
    Text mpassword() const;
    void setMpassword(Text value);

    std::optional<CallInParameter> callinParameter() const;
    void setCallinParameter(std::optional<CallInParameter> value);
    std::optional<MemberShipQuota> memeberShipQuota() const;
    void setMemeberShipQuota(std::optional<MemberShipQuota> value);
    std::optional<KLC_TerminalConfig> terminalCap() const;
    void setTerminalCap(std::optional<KLC_TerminalConfig> value);

    Text merchantNO() const;
    void setMerchantNO(Text value);
    Text terminalNO() const;
    void setTerminalNO(Text value);
    Text merchantName() const;
    void setMerchantName(Text value);

private:
    friend class ReaderHold;

    // Clears the idle flag and answers whether it was set, in one step: of two callers that
    // race for it, one gets true.
    [[nodiscard]] bool takeIdle();
    void setIsIDLE(bool value);

    template <typename T>
    T get(const T& field) const {
        std::lock_guard lock(mutex_);
        return field;
    }
    template <typename T>
    void set(T& field, T value) {
        std::lock_guard lock(mutex_);
        field = std::move(value);
    }

    mutable std::mutex mutex_;
    bool isIDLE_ = true;  // no road holds the reader until one takes it
    bool hasLogin_ = false;
    bool signedIn_ = false;
    int64_t printCount_ = 2;
    std::optional<RDeviceInfo> deviceInfo_;
    std::vector<RDeviceInfo> deviceList_;
    Text login_appcd_;
    Text login_appver_;
    Text login_hwver_;
    Text login_devicecd_;
    Text login_username_;
    Text login_password_;
    Text login_sign_;
    Text opassword_;
    Text npassword_;
    Text manger_;
    Text mpassword_;
    std::optional<CallInParameter> callinParameter_;
    std::optional<MemberShipQuota> memeberShipQuota_;
    std::optional<KLC_TerminalConfig> terminalCap_;
    Text merchantNO_;
    Text terminalNO_;
    Text merchantName_;
};

}  // namespace pos
