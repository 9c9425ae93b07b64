#pragma once
// The package download over the link's direct mode: it frames every command itself as a
// link data frame, waits for the reader's acknowledgement frame, and acknowledges and
// reassembles the reader's answer frames from the raw bytes the link hands back.
#include <array>
#include <mutex>

#include "reader/download/CommDownloader.h"

namespace pos {

class CommDownloaderDirectly : public CommDownloader {
public:
    static constexpr uint32_t kNoFrameReceived = 0x7FFFFF;
    static constexpr size_t kParseBufferSize = 8192;

    static std::shared_ptr<CommDownloaderDirectly> create(CommunicationManagerBase& manager,
                                                          std::shared_ptr<CommDownloadCallback> callback);

    void resetDownloadParams() override;
    void resetRecvParamers();
    bool openDevice(const std::string& identifier) override;
    bool writeTo(const platform::Bytes& data) override;

    // A link frame of the type with the number (the standard link frame layout).
    static platform::Bytes PackData(const platform::Bytes* body, char packType, uint16_t packNum);
    // Adds received bytes to the frame being assembled; a complete frame when one ended.
    std::optional<platform::Bytes> parseStream(const platform::Bytes& bytes);
    static std::optional<platform::Bytes> parseFullData(const platform::Bytes& frame);

    void onSendOK() override;
    void onReceive(const platform::Bytes& data) override;
    void onError(int64_t code, const std::string& message) override;
    void onProgress(const platform::Bytes& data) override;

    uint16_t nextFrameNumber();

protected:
    CommDownloaderDirectly(CommunicationManagerBase& manager, std::shared_ptr<CommDownloadCallback> callback);

private:
    // With commSyncLock held.
    void handleFrame(const platform::Bytes& frame);

    std::mutex commSyncLock;
    uint16_t sendFrameNum;
    uint32_t recvFrameNum = kNoFrameReceived;
    uint32_t parseByteCount = 0;
    uint32_t parseBodySize = 0;
    std::array<uint8_t, kParseBufferSize> parseBuffer{};
    platform::Bytes pending_;  // received bytes not yet assembled (after a frame ended mid-piece)
};

}  // namespace pos
