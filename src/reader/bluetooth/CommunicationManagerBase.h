#pragma once
// The one entry through which the command layer reaches a reader: one manager per device
// channel, the device search over both links, the download entry, the log switch, and the
// instance operations that the Bluetooth and audio-jack managers override.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/RDeviceInfo.h"
#include "platform/foundation/Bytes.h"
#include "reader/bluetooth/CommDownloadCallback.h"
#include "reader/bluetooth/CommunicationCallBack.h"
#include "reader/bluetooth/DeviceSearchListener.h"

namespace pos {

class BluetoothManager;
class TMSDownloadCtrl;

class CommunicationManagerBase {
public:
    static constexpr int32_t kChannelAudioJack = 0;
    static constexpr int32_t kChannelBluetooth = 1;

    // What the download thread is handed; an entry is absent when its source was.
    struct DownloadRequest {
        std::shared_ptr<CommDownloadCallback> callback;
        std::optional<std::string> filePath;
        std::optional<std::string> identifier;
    };
    // Runs one download on the given manager and returns when it has ended.
    using DownloadEngine = std::function<void(CommunicationManagerBase& manager, const DownloadRequest& request)>;

    virtual ~CommunicationManagerBase() = default;

    // 1: the Bluetooth manager, 0: the audio-jack manager (once registered), other: nullptr.
    static std::shared_ptr<CommunicationManagerBase> sharedInstance(int32_t channel);
    static std::shared_ptr<BluetoothManager> getBluetoothManagerInstance();
    // Reports a plugged headset at once (audio asked), starts the Bluetooth scan for
    // timeout/1000 s (Bluetooth asked) and returns its start code, else completes at once.
    [[nodiscard]] static int32_t searchDevices(const std::shared_ptr<DeviceSearchListener>& listener,
                                               bool detectAudioDevice, bool detectBluetooth, int64_t timeoutMs);
    static void stopSearching();
    static void switchLog(bool on);
    static std::string getLibVersion() { return "1.9.3.0408"; }
    // Starts a detached thread that runs the download on the device channel's manager.
    static void download(const RDeviceInfo& device, const std::string& path,
                         const std::shared_ptr<CommDownloadCallback>& callback);

    // The TMS download controller.
    static TMSDownloadCtrl& getTMSDownloadCtrl();

    // The audio-jack library lives above this one; it registers its manager and headset check.
    static void registerAudioJackChannel(std::function<std::shared_ptr<CommunicationManagerBase>()> instance,
                                         std::function<bool()> hasHeadset);
    // Replaces the package download engine (CommDownloader) that a download runs; null restores it.
    static void registerDownloadEngine(DownloadEngine engine);

    [[nodiscard]] virtual int32_t openDevice(const std::string& identifier);
    [[nodiscard]] virtual int32_t openDevice(const std::string& identifier, std::shared_ptr<CommunicationCallBack> cb,
                                             int32_t mode);
    [[nodiscard]] virtual int32_t openDevice(const std::string& identifier, int64_t timeoutMs);
    [[nodiscard]] virtual int32_t openDevice(const std::string& identifier, std::shared_ptr<CommunicationCallBack> cb,
                                             int32_t mode, int64_t timeoutMs);
    [[nodiscard]] virtual int32_t openDeviceDirectly(const std::string& identifier,
                                                     std::shared_ptr<CommunicationCallBack> cb, int32_t mode);
    [[nodiscard]] virtual int32_t exchangeData(const platform::Bytes& data, int64_t timeoutMs,
                                               std::shared_ptr<CommunicationCallBack> cb);
    virtual int32_t exchangeData(const platform::Bytes& data, int64_t timeoutMs);
    [[nodiscard]] virtual int32_t cancelExchange();
    virtual void closeDevice();
    virtual void closeResource();
    virtual bool isConnected();
    // On the download thread: holds the process-wide download lock while the engine runs.
    virtual void launchDownloadProgress(const DownloadRequest& request);

protected:
    // Stops the Bluetooth scan before an open.
    virtual void stopBluetoothScan();
};

}  // namespace pos
