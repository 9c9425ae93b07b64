/*
 * Appends a word to events for most callbacks and keeps their payloads in separate lists, so a
 * test can check both the order and the contents. The lists are plain members without a lock,
 * which is why the callbacks and the test have to share a thread. Two members steer the socket
 * rather than record it: readExtension answers a read timeout and onRead reacts to data.
 */
#pragma once
// A dispatch-queue socket delegate that records every event; used with the main queue as
// delegate queue, so the test thread reads it while driving the main run loop.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/socket/DQSocket.h"

namespace testsupport {

class RecordingDQDelegate : public pos::DQSocketDelegate {
public:
    struct Read {
        platform::Bytes data;
        long tag;
    };
    std::vector<std::string> events;
    std::vector<Read> reads;
    std::vector<uint64_t> partialReads;
    std::vector<long> writes;
    std::vector<std::shared_ptr<pos::DQSocket>> accepted;
    std::optional<platform::Error> disconnectError;
    bool disconnected = false;
    std::vector<double> readTimeoutElapsed;
    double readExtension = 0;
    std::function<void(pos::DQSocket&, const platform::Bytes&, long)> onRead;

    void socketDidAcceptNewSocket(pos::DQSocket&, const std::shared_ptr<pos::DQSocket>& socket) override {
        events.push_back("accept");
        // Holding the shared pointer keeps the accepted socket alive for as long as this delegate,
        // even if the test takes no copy.
        accepted.push_back(socket);
    }
    void socketDidConnectToHost(pos::DQSocket&, const std::string&, uint16_t) override { events.push_back("connect"); }
    void socketDidReadData(pos::DQSocket& socket, const platform::Bytes& data, long tag) override {
        events.push_back("read");
        reads.push_back({data, tag});
        // Called after the read is stored, so the hook can look at reads.back() or use the socket
        // at once.
        if (onRead) onRead(socket, data, tag);
    }
    void socketDidReadPartialDataOfLength(pos::DQSocket&, uint64_t length, long) override {
        events.push_back("partialRead");
        partialReads.push_back(length);
    }
    double socketShouldTimeoutReadWithTag(pos::DQSocket&, long, double elapsed, uint64_t) override {
        // Timeouts are noted here and not in events, so saw() cannot find them.
        readTimeoutElapsed.push_back(elapsed);
        double extension = readExtension;
        // An extension is good for one timeout: with 0.5 set, the first call returns 0.5 and the
        // next returns 0 unless the test sets it again.
        readExtension = 0;
        return extension;
    }
    void socketDidWriteDataWithTag(pos::DQSocket&, long tag) override {
        events.push_back("write");
        writes.push_back(tag);
    }
    void socketDidCloseReadStream(pos::DQSocket&) override { events.push_back("readClosed"); }
    void socketDidDisconnectWithError(pos::DQSocket&, const std::optional<platform::Error>& error) override {
        events.push_back("disconnect");
        disconnected = true;
        disconnectError = error;
    }
    void socketDidSecure(pos::DQSocket&) override { events.push_back("secure"); }

    bool saw(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
};

}  // namespace testsupport
