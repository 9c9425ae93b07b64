#pragma once
// The link's callback for one command exchange: it carries the exchange's stamp back to the
// reader facade, so an outcome that arrives after the command was stopped or answered
// never reaches the command now in flight.
#include <cstdint>
#include <memory>

#include "reader/bluetooth/CommunicationCallBack.h"

namespace pos {

class ReaderManager;

class ReaderExchange : public CommunicationCallBack {
public:
    ReaderExchange(std::weak_ptr<ReaderManager> manager, uint64_t stamp)
        : manager_(std::move(manager)), stamp_(stamp) {}

    void onSendOK() override;
    void onReceive(const platform::Bytes& data) override;
    void onTimeout() override;
    void onError(int64_t code, const std::string& message) override;
    void onProgress(const platform::Bytes& data) override;

    uint64_t stamp() const { return stamp_; }

private:
    std::weak_ptr<ReaderManager> manager_;
    uint64_t stamp_;
};

}  // namespace pos
