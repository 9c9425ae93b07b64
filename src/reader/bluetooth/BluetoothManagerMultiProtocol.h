#pragma once
// A Bluetooth link manager that speaks three protocols over the same link: the standard
// acknowledged frames, the compact frames of readers whose name begins with "FULA", and a
// direct mode that writes bytes unframed and takes as an answer whatever arrives until a
// short silence.
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "reader/bluetooth/BluetoothManager.h"
#include "reader/bluetooth/CompactLinkFrameAssembler.h"
#include "reader/bluetooth/DirectPack.h"

namespace pos {

class BluetoothManagerMultiProtocol : public BluetoothManager {
public:
    enum Protocol : int32_t { kStandard = 0, kCompact = 1, kDirect = 2, kStandardWithoutAck = 3 };
    // Silence that ends a direct-mode answer, and the idle wait of the direct receive thread.
    static constexpr double kDirectAnswerGap = 0.001;
    static constexpr double kDirectIdleWait = 1000.0;

    // The variant's own process-wide manager, on the phone's shared radio.
    static std::shared_ptr<BluetoothManagerMultiProtocol> sharedInstance();
    static std::shared_ptr<BluetoothManagerMultiProtocol> create(
        std::shared_ptr<platform::VirtualRadio> radio = nullptr);
    ~BluetoothManagerMultiProtocol() override;

    int32_t openBluetoothDevice(const std::string& identifier, std::shared_ptr<CommunicationCallBack> cb, int32_t mode,
                                double perTimeout, int32_t tryCount) override;
    void chooseCommProtocol();
    int32_t openDeviceDirectly(const std::string& identifier, std::shared_ptr<CommunicationCallBack> cb,
                               int32_t mode) override;
    void InitProtocolForDirectly();

    platform::Bytes PackData(const platform::Bytes* body, char packType) override;
    platform::Bytes PackDataFFY(const platform::Bytes* body);
    bool SendPack(const platform::Bytes& frame) override;
    void recvData(const platform::Bytes& data, const std::string& channel) override;
    void dealData(const platform::Bytes& data, const std::string& channel);
    void recvDataWithoutACK(const platform::Bytes& data, const std::string& channel);
    void parseRecvData(const platform::Bytes& piece) override;
    std::optional<platform::Bytes> parseFullData(const platform::Bytes& frame) override;
    bool reConnect(bool force) override;
    void closeBluetoothResource(bool withExit) override;

    int32_t commProtocol() const { return mPT.load(); }

protected:
    explicit BluetoothManagerMultiProtocol(std::shared_ptr<platform::VirtualRadio> radio);
    bool SendDataForTask(const pos::SendPack& pack) override;
    void callbackOnReceive(const platform::Bytes& data) override;
    void callbackOnError(int64_t code, const std::string& message) override;
    void setCommProtocol(int32_t protocol) { mPT.store(protocol); }

private:
    void taskForDirectRecv(std::shared_ptr<RQueue<DirectPack>> queue);
    void stopDirectThread();
    bool directThreadRunning();

    std::atomic<int32_t> mPT{kStandard};
    std::mutex directLock_;  // guards the queue and the thread below
    std::shared_ptr<RQueue<DirectPack>> directRecvQueue;
    std::thread directThread_;
    std::mutex compactLock_;
    CompactLinkFrameAssembler compactAssembler_;
};

}  // namespace pos
