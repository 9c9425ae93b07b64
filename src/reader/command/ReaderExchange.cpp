/*
 * Forwards the link's events for one command to the reader manager, each with the stamp of its
 * exchange. The manager is held weakly, so an event that arrives after it is gone is dropped.
 */
#include "reader/command/ReaderExchange.h"

#include "reader/command/ReaderManager.h"

namespace pos {

void ReaderExchange::onSendOK() {
    if (auto manager = manager_.lock()) manager->exchangeSendOK(stamp_);
}

void ReaderExchange::onReceive(const platform::Bytes& data) {
    if (auto manager = manager_.lock()) manager->exchangeReceive(stamp_, data);
}

void ReaderExchange::onTimeout() {
    if (auto manager = manager_.lock()) manager->exchangeTimeout(stamp_);
}

void ReaderExchange::onError(int64_t code, const std::string& message) {
    if (auto manager = manager_.lock()) manager->exchangeError(stamp_, code, message);
}

// Progress is ignored and never reaches the manager.
void ReaderExchange::onProgress(const platform::Bytes&) {}

}  // namespace pos
