#pragma once
// What the log-in screen uses to find a reader, connect to it and read its identity into
// the global state before the operator logs in to the member system.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "reader/command/KLC_DeviceInfo.h"

namespace pos {

class DeviceManager {
public:
    static constexpr int64_t kSearchTimeoutMs = 5000;
    // Status "1" success, "0" failure, and a message or nothing.
    using Callback = std::function<void(const std::string& status, const std::optional<std::string>& message)>;

    static std::shared_ptr<DeviceManager> sharedInstance();

    // Searches for 5000 ms and keeps the readers whose name contains "R8" in the global
    // device list; ("1", nothing) when the search ends, ("0", nothing) at once when it
    // cannot start.
    void getDeviceList(Callback callback);
    // Switches the reader log on and opens the chosen reader over Bluetooth, off the main
    // thread: ("1", "连接设备成功") or ("0", "连接设备失败").
    void openDevice(Callback callback);
    // Reads the device information and fills the global state's log-in fields.
    void readDeviceInfo(Callback callback);

    // The log-in fields of one device information record, written to the global state.
    static void fillGlobalState(const KLC_DeviceInfo& info);
};

}  // namespace pos
