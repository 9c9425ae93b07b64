/*
 * Records what an RLSocket reports, as words in events plus typed lists and flags that a test can
 * poll. A disconnect arrives in two stages, and the details are gathered in the first while
 * didDisconnect marks the second. Timeout callbacks answer from readExtension and writeExtension,
 * and onRead lets a test act in the middle of a read callback. Nothing is locked, so callbacks and
 * checks belong on one thread.
 */
#pragma once
// An RLSocket delegate that records every event, for tests.
#include <optional>
#include <string>
#include <vector>

#include "net/socket/RLSocket.h"

namespace testsupport {

class RecordingSocketDelegate : public pos::RLSocketDelegate {
public:
    struct Read {
        platform::Bytes data;
        long tag;
    };

    std::vector<std::string> events;
    std::vector<Read> reads;
    std::vector<uint64_t> partialReads;
    std::vector<long> writes;
    std::vector<uint64_t> partialWrites;
    std::optional<platform::Error> disconnectError;
    std::optional<platform::Bytes> unreadAtDisconnect;
    bool willDisconnectCalled = false;
    bool didDisconnect = false;
    bool connected = false;
    bool secured = false;
    double readExtension = 0;
    std::vector<double> readTimeoutElapsed;
    double writeExtension = 0;
    std::vector<double> writeTimeoutElapsed;
    std::vector<std::shared_ptr<pos::RLSocket>> accepted;
    std::function<void(pos::RLSocket&, const platform::Bytes&, long)> onRead;

    void onSocketWillDisconnectWithError(pos::RLSocket& socket, const std::optional<platform::Error>& error) override {
        events.push_back("willDisconnect");
        // Taken at this stage, while the socket still has to finish disconnecting; the later
        // callback does not look at the unread bytes. The optional stays empty until this callback
        // has run, which tells "not called" from "called with no bytes left".
        unreadAtDisconnect = socket.unreadData();
        willDisconnectCalled = true;
        // The error is passed to this callback and not to onSocketDidDisconnect, so it has to be
        // kept here.
        disconnectError = error;
    }
    void onSocketDidDisconnect(pos::RLSocket&) override {
        events.push_back("didDisconnect");
        didDisconnect = true;
    }
    void onSocketDidAcceptNewSocket(pos::RLSocket&, const std::shared_ptr<pos::RLSocket>& socket) override {
        events.push_back("accept");
        // The stored pointer shares ownership, so the accepted socket outlives this callback.
        accepted.push_back(socket);
    }
    void onSocketDidConnectToHost(pos::RLSocket&, const std::string&, uint16_t) override {
        events.push_back("connect");
        connected = true;
    }
    void onSocketDidReadData(pos::RLSocket& socket, const platform::Bytes& data, long tag) override {
        events.push_back("read");
        reads.push_back({data, tag});
        // Comes after both push_backs, so a hook that inspects the delegate sees this read
        // included.
        if (onRead) onRead(socket, data, tag);
    }
    void onSocketDidReadPartialDataOfLength(pos::RLSocket&, uint64_t length, long) override {
        events.push_back("partialRead");
        partialReads.push_back(length);
    }
    void onSocketDidWriteDataWithTag(pos::RLSocket&, long tag) override {
        events.push_back("write");
        writes.push_back(tag);
    }
    void onSocketDidWritePartialDataOfLength(pos::RLSocket&, uint64_t length, long) override {
        // Unlike partial reads, partial writes add no word to events; look for them in
        // partialWrites.
        partialWrites.push_back(length);
    }
    double onSocketShouldTimeoutReadWithTag(pos::RLSocket&, long, double elapsed, uint64_t) override {
        readTimeoutElapsed.push_back(elapsed);
        double extension = readExtension;
        // Reset so that one setting extends one timeout. A later timeout gets 0 and is still added
        // to readTimeoutElapsed.
        readExtension = 0;
        return extension;
    }
    double onSocketShouldTimeoutWriteWithTag(pos::RLSocket&, long, double elapsed, uint64_t) override {
        writeTimeoutElapsed.push_back(elapsed);
        double extension = writeExtension;
        // Used up in the same way as the read extension, but set separately, so extending a write
        // leaves reads alone.
        writeExtension = 0;
        return extension;
    }
    void onSocketDidSecure(pos::RLSocket&) override {
        events.push_back("secure");
        secured = true;
    }
};

}  // namespace testsupport
