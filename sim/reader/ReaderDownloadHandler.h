#pragma once
// The emulated reader's side of the download commands (announce, ready, data sectors,
// install, and the TMS protocol query, brand-new set-up, cancel and acknowledged install),
// kept in a ReaderDownloadStore, with fault scripts for every failure the phone reports.
// What an install put in place is handed on, so the command side reports its versions.
// Bodies that are no download command go on to the next handler (the command side).
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/reader/DataFrameHandler.h"
#include "sim/reader/ReaderDownloadStore.h"

namespace sim {

class EmulatedReader;

enum class DownloadFault {
    ShortReadyAnswer,   // the next first ready answer is 4 bytes long
    SilentReady,        // the next first ready command gets no answer
    BadReadyConfirm,    // the next second ready answer does not begin with the expected bytes
    RefuseAfterBlocks,  // once `count` more sectors arrived, the link refuses the phone's next frame
    BadProtocolAnswer,  // the next TMS protocol query is answered 80 00
    BadBrandNewAnswer,  // the next brand-new command is answered 30 00
    BadInstallAnswer,   // the next TMS install is answered 60 00
    RefuseNextFrame,    // the link refuses the phone's next frame (before a download: the announce)
    SilentCancel,       // the next TMS cancel command gets no answer
};

class ReaderDownloadHandler : public DataFrameHandler {
public:
    using Bytes = platform::Bytes;

    explicit ReaderDownloadHandler(std::shared_ptr<DataFrameHandler> next = nullptr);

    // The reader whose link refuses frames for RefuseAfterBlocks.
    void attach(const std::shared_ptr<EmulatedReader>& reader);
    void setNext(std::shared_ptr<DataFrameHandler> next);
    void addFault(DownloadFault fault, int count = 0);

    ReaderDownloadStore& store() { return store_; }
    // The package CRC of the last announce, -1 before any.
    int announcedCrc() const { return announcedCrc_.load(); }
    int brandNewCount() const { return brandNews_.load(); }
    int cancelCount() const { return cancels_.load(); }
    int refusedSectors() const { return refusedSectors_.load(); }

    void handleData(const Bytes& body, const std::shared_ptr<AnswerChannel>& answer) override;
    void handleCancel() override;
    void handleDisconnect() override;
    // Installed parts (each part of an installed package too) go on to the next handler.
    void handlePartInstalled(int type, const Bytes& part) override;

private:
    struct Scripted {
        DownloadFault fault;
        int count;
    };

    // True when the body was a download command (answered or deliberately not).
    bool handleDownload(const Bytes& body, const std::shared_ptr<AnswerChannel>& answer);
    void ready(uint8_t type, const std::shared_ptr<AnswerChannel>& answer);
    void readyConfirm(const Bytes& body, const std::shared_ptr<AnswerChannel>& answer);
    void tmsReady(const Bytes& body, const std::shared_ptr<AnswerChannel>& answer);
    void sector(const Bytes& body);
    void install(const std::shared_ptr<AnswerChannel>& answer);
    bool takeFault(DownloadFault fault);
    void refuseNextFrame();

    ReaderDownloadStore store_;
    mutable std::mutex mutex_;
    std::shared_ptr<DataFrameHandler> next_;
    std::weak_ptr<EmulatedReader> reader_;
    std::deque<Scripted> faults_;
    int currentType_ = 0;
    bool tms_ = false;
    std::atomic<int> announcedCrc_{-1};
    std::atomic<int> brandNews_{0};
    std::atomic<int> cancels_{0};
    std::atomic<int> refusedSectors_{0};
};

}  // namespace sim
