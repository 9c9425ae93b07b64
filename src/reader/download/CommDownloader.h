#pragma once
// Loads one download file (a single file or a package of parts) into the reader over an open
// link: announce, then per part a resume negotiation and 4096-byte blocks, then install;
// reports progress, completion or an error code to its CommDownloadCallback.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Condition.h"
#include "reader/bluetooth/CommDownloadCallback.h"
#include "reader/bluetooth/CommunicationCallBack.h"
#include "reader/bluetooth/CommunicationManagerBase.h"
#include "reader/bluetooth/RQueue.h"
#include "reader/download/CommDownloadInfo.h"
#include "reader/download/DownloadPlan.h"
#include "reader/download/PackageSource.h"

namespace pos {

class CommDownloader : public CommunicationCallBack, public std::enable_shared_from_this<CommDownloader> {
public:
    // Error codes passed to onDownloadError.
    enum ErrorCode : int64_t {
        kErrorFileInvalid = 101,
        kErrorNoPart = 102,
        kErrorReady = 103,
        kErrorReadFile = 104,
        kErrorOpen = 105,
        kErrorInstall = 107,
        kErrorData = 108,
        kErrorCancelled = 111,
    };
    // Values of the send-confirmation wait flag.
    enum WaitFlag : int { kSent = 0, kLinkError = 1, kStopped = 2, kWaiting = 3 };
    static constexpr uint32_t kCrcUnset = 0x7FFF0000;
    static constexpr int32_t kDuplexMode = 1;  // the link's duplex mode

    // The manager outlives the downloader (it is a process-wide channel manager).
    static std::shared_ptr<CommDownloader> create(CommunicationManagerBase& manager,
                                                  std::shared_ptr<CommDownloadCallback> callback);
    ~CommDownloader() override = default;

    void launchDownloadProgress(const std::string& identifier, const std::string& path);

    // Steps, overridable by the other download paths.
    virtual void resetDownloadParams();
    bool loadFromPath(const std::string& path);
    bool loadFromData(const platform::Bytes& data);
    bool loadFromBytes(const uint8_t* bytes, size_t size);
    void initProgressParams();
    virtual bool openDevice(const std::string& identifier);
    virtual bool launchRoutine();
    virtual bool ready(CommDownloadInfo& info);
    virtual bool download(CommDownloadInfo& info);
    virtual bool launchDeviceUpdate();
    // Ready and data for every part in order; false at the first failure.
    bool downloadParts();
    void closeDevice();
    // Reads the parts of the file from the source; the file is read again a block at a time
    // as each block is sent.
    bool refreshDownloadParams(std::shared_ptr<PackageSource> source);
    // The parts this path sends, read from the file; nullopt when it does not take the file.
    virtual std::optional<DownloadPlan> readPlan(PackageSource& source);
    virtual bool writeTo(const platform::Bytes& data);
    std::optional<platform::Bytes> recvFrom();
    std::optional<platform::Bytes> recvFrom(double seconds);
    static double getWaitTimeoutMax();

    void callOnDownloadProgress();
    void callOnDownloadProgressWithValue(uint32_t value);
    void callOnDownloadComplete();
    void callOnDownloadError();

    // CommunicationCallBack, on the link's callback thread.
    void onSendOK() override;
    void onReceive(const platform::Bytes& data) override;
    void onTimeout() override;
    void onError(int64_t code, const std::string& message) override;
    void onProgress(const platform::Bytes& data) override;

    int64_t lastErrorCode() const { return mLastErrorCode; }
    uint32_t currentProgress() const { return mCurrentProgress; }
    uint32_t totalProgress() const { return mTotalProgress; }
    uint32_t packageCrc() const { return mUNSCRC16; }
    const std::vector<CommDownloadInfo>& downloadInfos() const { return mDownloadInfoArray; }

protected:
    CommDownloader(CommunicationManagerBase& manager, std::shared_ptr<CommDownloadCallback> callback);
    // Sets the wait flag and wakes the sending thread.
    void signalWait(int flag);
    // Before a frame leaves: arms the wait for its confirmation; false once the link was
    // released, when nothing will confirm it.
    [[nodiscard]] bool armSendWait();
    // A link error ends the wait it answers; the link's release ends every wait for good.
    void linkFailed(int64_t code);
    // Waits, under the condition, until the flag leaves kWaiting or a deadline passes.
    int awaitSendConfirmation();
    // Sends a block of one part: block number, the two marker bytes, then the bytes.
    bool sendBlocks(CommDownloadInfo& info, uint8_t marker0, uint8_t marker1);
    // Overridden by the TMS path: checked before each block; false ends the part.
    virtual bool beforeBlock() { return true; }
    static void appendBe16(platform::Bytes& out, uint32_t value);
    static void appendBe32(platform::Bytes& out, uint32_t value);

    CommunicationManagerBase& mManager;
    std::shared_ptr<CommDownloadCallback> mCallback;
    std::string mFilePath;
    RQueue<platform::Bytes> mRecvDataQueue{true};
    platform::Condition mWaitCondition;
    int mWaitFlag = kSent;
    uint32_t mCurrentProgress = 0;
    uint32_t mTotalProgress = 0;
    std::vector<CommDownloadInfo> mDownloadInfoArray;
    int64_t mLastErrorCode = 0;
    uint32_t mUNSCRC16 = kCrcUnset;
};

}  // namespace pos
