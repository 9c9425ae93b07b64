/*
 * Routes callers to the manager of a device channel, runs the device search and starts downloads
 * on their own thread. The audio-jack manager, the headset check and a substitute download engine
 * are hooks kept in one registry; they are copied under its mutex and called after it is released.
 * Downloads take one process-wide lock, so they run one after another on whichever channel. The
 * instance operations at the end are defaults for managers that do not override them.
 */
#include "reader/bluetooth/CommunicationManagerBase.h"

#include <mutex>

#include "platform/foundation/ProcessExit.h"
#include "reader/bluetooth/BluetoothManager.h"
#include "reader/bluetooth/RLogCtrl.h"
#include "reader/download/CommDownloader.h"
#include "reader/download/TMSDownloadCtrl.h"

namespace pos {

namespace {

struct Registry {
    std::mutex mutex;
    std::function<std::shared_ptr<CommunicationManagerBase>()> audioJackInstance;
    std::function<bool()> hasHeadset;
    CommunicationManagerBase::DownloadEngine downloadEngine;
};

Registry& registry() {
    // Built on first use, which C++ makes thread-safe, so a hook can be registered even during
    // static initialisation elsewhere.
    static Registry instance;
    return instance;
}

// Serialises downloads across both channels.
std::mutex& downloadLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

std::shared_ptr<CommunicationManagerBase> CommunicationManagerBase::sharedInstance(int32_t channel) {
    // Does not lock anything: the call merely makes sure the mutex exists.
    downloadLock();
    if (channel == kChannelBluetooth) return getBluetoothManagerInstance();
    if (channel == kChannelAudioJack) {
        std::function<std::shared_ptr<CommunicationManagerBase>()> instance;
        {
            // The hook is copied here and called outside the block, so it may itself use the
            // registry; the mutex is not recursive and would otherwise block it.
            std::lock_guard<std::mutex> guard(registry().mutex);
            instance = registry().audioJackInstance;
        }
        return instance ? instance() : nullptr;
    }
    return nullptr;
}

std::shared_ptr<BluetoothManager> CommunicationManagerBase::getBluetoothManagerInstance() {
    return BluetoothManager::sharedInstance();
}

void CommunicationManagerBase::registerAudioJackChannel(
    std::function<std::shared_ptr<CommunicationManagerBase>()> instance, std::function<bool()> hasHeadset) {
    // Both hooks change under one lock, so a manager is never paired with the headset check of
    // another registration.
    std::lock_guard<std::mutex> guard(registry().mutex);
    registry().audioJackInstance = std::move(instance);
    registry().hasHeadset = std::move(hasHeadset);
}

void CommunicationManagerBase::registerDownloadEngine(DownloadEngine engine) {
    std::lock_guard<std::mutex> guard(registry().mutex);
    registry().downloadEngine = std::move(engine);
}

int32_t CommunicationManagerBase::searchDevices(const std::shared_ptr<DeviceSearchListener>& listener,
                                                bool detectAudioDevice, bool detectBluetooth, int64_t timeoutMs) {
    if (listener && detectAudioDevice) {
        // An unregistered check leaves this empty, and the audio jack is then not reported.
        std::function<bool()> hasHeadset;
        {
            std::lock_guard<std::mutex> guard(registry().mutex);
            hasHeadset = registry().hasHeadset;
        }
        if (hasHeadset && hasHeadset())
            listener->discoverOneDevice(RDeviceInfo("AUDIOJACK", "AUDIOJACK", kChannelAudioJack));
    }
    // Milliseconds become seconds, so 1500 is passed as 1.5. The listener goes along with the
    // scan, and discoverComplete is called here only when no Bluetooth search was asked for.
    if (detectBluetooth)
        return getBluetoothManagerInstance()->searchDevices(listener, static_cast<double>(timeoutMs) / 1000.0);
    if (listener) listener->discoverComplete();
    return 0;
}

TMSDownloadCtrl& CommunicationManagerBase::getTMSDownloadCtrl() { return TMSDownloadCtrl::ShareInstance(); }

void CommunicationManagerBase::stopSearching() { getBluetoothManagerInstance()->stopSearching(); }

void CommunicationManagerBase::switchLog(bool on) { RLogCtrl::switchLog(on); }

void CommunicationManagerBase::download(const RDeviceInfo& device, const std::string& path,
                                        const std::shared_ptr<CommDownloadCallback>& callback) {
    DownloadRequest request;
    request.callback = callback;
    request.filePath = path;
    request.identifier = device.getIdentifier();
    // The thread below captures this shared pointer and a copy of the request, so both last until
    // the download ends, even if the caller lets go of its own.
    std::shared_ptr<CommunicationManagerBase> manager = sharedInstance(device.getDevChannel());
    if (!manager) {
        RLogCtrl::makeLog("download : no manager for channel %d", device.getDevChannel());
        return;
    }
    // Counted as running work: the program's end waits for it (within its bound) rather than
    // tear the libraries down under it.
    platform::ProcessExit::startThread("reader.download", [manager, request] { manager->launchDownloadProgress(request); });
}

void CommunicationManagerBase::launchDownloadProgress(const DownloadRequest& request) {
    // Held until the engine returns, so a second download waits here. An engine must not call this
    // method again on the same thread, or it would wait for itself.
    std::lock_guard<std::mutex> guard(downloadLock());
    DownloadEngine engine;
    {
        // Taken only for the copy: an engine registered during a download affects the next one,
        // not the one running.
        std::lock_guard<std::mutex> registryGuard(registry().mutex);
        engine = registry().downloadEngine;
    }
    // An exception that left the thread's function would end the process, so it is caught and
    // logged here.
    try {
        if (engine) {
            engine(*this, request);
        } else {
            // An absent identifier or path is passed on as an empty string.
            CommDownloader::create(*this, request.callback)
                ->launchDownloadProgress(request.identifier.value_or(""), request.filePath.value_or(""));
        }
    } catch (...) {
        RLogCtrl::makeLog("launchDownloadProgress : the download raised an exception");
    }
}

void CommunicationManagerBase::stopBluetoothScan() { getBluetoothManagerInstance()->stopSearching(); }

// The base opens stop a running scan and report 0 without opening anything; a real link comes only
// from an override.
int32_t CommunicationManagerBase::openDevice(const std::string&) {
    stopBluetoothScan();
    return 0;
}

int32_t CommunicationManagerBase::openDevice(const std::string&, std::shared_ptr<CommunicationCallBack>, int32_t) {
    stopBluetoothScan();
    return 0;
}

int32_t CommunicationManagerBase::openDevice(const std::string&, int64_t) {
    stopBluetoothScan();
    return 0;
}

int32_t CommunicationManagerBase::openDevice(const std::string&, std::shared_ptr<CommunicationCallBack>, int32_t,
                                             int64_t) {
    stopBluetoothScan();
    return 0;
}

int32_t CommunicationManagerBase::openDeviceDirectly(const std::string&, std::shared_ptr<CommunicationCallBack>,
                                                     int32_t) {
    stopBluetoothScan();
    return 0;
}

// The remaining defaults do nothing: exchanges and cancels return 0 without calling back, and
// isConnected reports false.
int32_t CommunicationManagerBase::exchangeData(const platform::Bytes&, int64_t, std::shared_ptr<CommunicationCallBack>) {
    return 0;
}

int32_t CommunicationManagerBase::exchangeData(const platform::Bytes&, int64_t) { return 0; }

int32_t CommunicationManagerBase::cancelExchange() { return 0; }

void CommunicationManagerBase::closeDevice() {}

void CommunicationManagerBase::closeResource() {}

bool CommunicationManagerBase::isConnected() { return false; }

}  // namespace pos
