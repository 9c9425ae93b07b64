#pragma once
// A non-blocking TCP socket living on one thread's run loop: connects by host name or
// address, listens, upgrades to TLS, and serves queued reads and writes; every outcome is a
// call on its delegate on that run loop's thread. Always owned through std::shared_ptr.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/socket/RLReadPacket.h"
#include "net/socket/RLSocketDelegate.h"
#include "net/socket/RLSpecialPacket.h"
#include "net/socket/RLWritePacket.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/RunLoop.h"
#include "platform/network/SocketListener.h"
#include "platform/network/SocketStream.h"

namespace pos {

// Raised for calls the socket cannot honour at all (programming errors).
class RLSocketException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class RLSocket : public std::enable_shared_from_this<RLSocket> {
public:
    static constexpr const char* kErrorDomain = "RLSocketErrorDomain";
    static constexpr const char* kDefaultRunLoopMode = "kCFRunLoopDefaultMode";
    enum ErrorCode : long {
        CFSocketError = -1, CanceledError = 1, ConnectTimeoutError = 2, ReadMaxedOutError = 3,
        ReadTimeoutError = 4, WriteTimeoutError = 5
    };
    enum Flag : uint16_t {
        kPreBuffering = 0x0001, kDelegateStarted = 0x0002, kReadOpen = 0x0004, kWriteOpen = 0x0008,
        kReadTLS = 0x0010, kWriteTLS = 0x0020, kRefusing = 0x0040, kDisconnectAfterReads = 0x0080,
        kDisconnectAfterWrites = 0x0100, kClosingWithError = 0x0200, kReadDequeuePending = 0x0400,
        kWriteDequeuePending = 0x0800, kCanAccept = 0x1000, kHasBytes = 0x2000
    };

    RLSocket();
    explicit RLSocket(std::weak_ptr<RLSocketDelegate> delegate, long userData = 0);
    ~RLSocket();
    RLSocket(const RLSocket&) = delete;
    RLSocket& operator=(const RLSocket&) = delete;

    std::weak_ptr<RLSocketDelegate> delegate() const { return theDelegate; }
    void setDelegate(std::weak_ptr<RLSocketDelegate> delegate) { theDelegate = std::move(delegate); }
    long userData() const { return theUserData; }
    void setUserData(long value) { theUserData = value; }
    bool canSafelySetDelegate() const;
    uint16_t flags() const { return theFlags; }
    const std::shared_ptr<platform::SocketStream>& getReadStream() const { return theReadStream; }
    const std::shared_ptr<platform::SocketStream>& getWriteStream() const { return theWriteStream; }
    // Throws RLSocketException when called off the socket's run-loop thread.
    void checkForThreadSafety() const;

    // Connecting. False (with the error) when the attempt could not start; after true every
    // outcome comes through the delegate. A negative time-out means none.
    bool connectToHost(const std::string& host, uint16_t port, platform::Error* error = nullptr);
    bool connectToHost(const std::string& host, uint16_t port, double timeout, platform::Error* error = nullptr);
    // A raw socket address (16-byte IPv4 or 28-byte IPv6 form, family in byte 1).
    bool connectToAddress(const platform::Bytes& address, platform::Error* error = nullptr);
    bool connectToAddress(const platform::Bytes& address, double timeout, platform::Error* error = nullptr);
    bool connectToAddress(const platform::Bytes& address, const std::optional<platform::Bytes>& interfaceAddress,
                          double timeout, platform::Error* error = nullptr);
    // Listening: every accepted connection becomes a new socket handed to the delegate.
    bool acceptOnPort(uint16_t port, platform::Error* error = nullptr);
    bool acceptOnInterface(const std::string& interface, uint16_t port, platform::Error* error = nullptr);

    // Run loop and modes (modes are kept for the owner; one loop serves them all).
    const std::vector<std::string>& runLoopModes() const { return theRunLoopModes; }
    bool setRunLoopModes(const std::vector<std::string>& modes);
    bool addRunLoopMode(const std::string& mode);
    bool removeRunLoopMode(const std::string& mode);
    bool moveToRunLoop(const std::shared_ptr<platform::RunLoop>& loop);
    std::shared_ptr<platform::RunLoop> runLoop() const { return theRunLoop; }

    // State and addresses.
    bool isDisconnected() const;
    bool isConnected() const;
    std::optional<std::string> connectedHost() const;
    uint16_t connectedPort() const;
    std::optional<std::string> localHost() const;
    uint16_t localPort() const;
    // One family only: absent or 0 when the socket has nothing of that family.
    std::optional<std::string> connectedHost4() const;
    std::optional<std::string> connectedHost6() const;
    uint16_t connectedPort4() const;
    uint16_t connectedPort6() const;
    std::optional<std::string> localHost4() const;
    std::optional<std::string> localHost6() const;
    uint16_t localPort4() const;
    uint16_t localPort6() const;
    std::optional<platform::Bytes> connectedAddress() const;
    std::optional<platform::Bytes> localAddress() const;
    bool isIPv4() const;
    bool isIPv6() const;
    std::string description() const;

    // TLS: queued behind the reads and writes already asked for.
    void startTLS(const std::optional<platform::TLSSettings>& settings);

    // Reads (ignored when their arguments are not usable or the socket refuses new requests).
    void readDataWithTimeout(double timeout, long tag);
    void readDataWithTimeout(double timeout, std::shared_ptr<platform::Bytes> buffer, uint64_t offset, long tag);
    void readDataWithTimeout(double timeout, std::shared_ptr<platform::Bytes> buffer, uint64_t offset,
                             uint64_t maxLength, long tag);
    void readDataToLength(uint64_t length, double timeout, long tag);
    void readDataToLength(uint64_t length, double timeout, std::shared_ptr<platform::Bytes> buffer, uint64_t offset,
                          long tag);
    void readDataToData(const platform::Bytes& terminator, double timeout, long tag);
    void readDataToData(const platform::Bytes& terminator, double timeout, std::shared_ptr<platform::Bytes> buffer,
                        uint64_t offset, long tag);
    void readDataToData(const platform::Bytes& terminator, double timeout, uint64_t maxLength, long tag);
    void readDataToData(const platform::Bytes& terminator, double timeout, std::shared_ptr<platform::Bytes> buffer,
                        uint64_t offset, uint64_t maxLength, long tag);
    void writeData(const platform::Bytes& data, double timeout, long tag);

    // Progress of the current read or write: the fraction done, NaN with zeroes when none.
    float progressOfReadReturningTag(long* tag, uint64_t* done, uint64_t* total) const;
    float progressOfWriteReturningTag(long* tag, uint64_t* done, uint64_t* total) const;

    void enablePreBuffering() { theFlags |= kPreBuffering; }
    // The bytes still unread while the socket closes with an error; absent otherwise.
    std::optional<platform::Bytes> unreadData();

    void disconnect();
    void disconnectAfterReading();
    void disconnectAfterWriting();
    void disconnectAfterReadingAndWriting();

    static platform::Bytes CRLFData() { return {0x0D, 0x0A}; }
    static platform::Bytes CRData() { return {0x0D}; }
    static platform::Bytes LFData() { return {0x0A}; }
    static platform::Bytes ZeroData() { return {0x00}; }

    static platform::Error makeError(ErrorCode code);

private:
    enum class Deferred { DequeueRead, DequeueWrite, Disconnect, ScheduleDisconnect };

    // Connecting and opening.
    bool attachStream(const std::shared_ptr<platform::SocketStream>& stream, platform::Error* error);
    bool finishConnectCall(double timeout, platform::Error* error);
    void startConnectTimer(double timeout);
    void endConnectTimer();
    void onStreamEvent(bool readSide, platform::StreamEvent event);
    void streamsDidOpen();
    bool setUpAcceptedSocket(int fd, const std::shared_ptr<platform::RunLoop>& listenerLoop);
    void acceptConnection(int fd);
    void checkCanConnect(const char* verb) const;

    // Queues, reads, writes.
    void queueRead(std::shared_ptr<RLReadPacket> packet);
    void scheduleDequeueRead();
    void scheduleDequeueWrite();
    void maybeDequeueRead();
    void maybeDequeueWrite();
    void doBytesAvailable();
    uint64_t chooseReadLength(RLReadPacket& packet, bool& fromPartial, bool& foundInPartial) const;
    long takeBytes(RLReadPacket& packet, uint64_t n);
    bool hasBytesToRead() const;
    void completeCurrentRead();
    void endCurrentRead();
    void doSendBytes();
    void completeCurrentWrite();
    void endCurrentWrite();
    void doReadTimeout();
    void doWriteTimeout();
    std::shared_ptr<platform::Timer> startPacketTimer(double seconds, bool read);
    void emptyQueues();
    void keepUnreadBytes();

    // TLS.
    void maybeStartTLS();
    void onTLSHandshakeSuccessful();

    // Closing.
    void closeWithError(const std::optional<platform::Error>& error);
    void close();
    void closeStreamsAndSockets();
    void maybeScheduleDisconnect();
    std::optional<platform::Error> streamError() const;

    // Deferred calls on the socket's run loop.
    void defer(Deferred kind);
    void cancelDeferred();
    void cancelDeferred(Deferred kind);
    void runDeferred(Deferred kind);

    // The addresses come from the listener of the family, else from its connected
    // descriptor; empty when the family has neither (descriptor 0 means none).
    bool addressesFromIPv6() const;
    platform::Bytes peerAddressOf(bool ipv6) const;
    platform::Bytes localAddressOf(bool ipv6) const;
    std::shared_ptr<RLSocketDelegate> lockDelegate() const { return theDelegate.lock(); }

    int theNativeSocket4 = 0;
    int theNativeSocket6 = 0;
    std::shared_ptr<platform::SocketListener> theSocket4, theSocket6;
    std::shared_ptr<platform::SocketStream> theReadStream, theWriteStream;
    std::shared_ptr<platform::RunLoop> theRunLoop;
    std::vector<std::string> theRunLoopModes;
    std::shared_ptr<platform::Timer> theConnectTimer;
    std::vector<std::shared_ptr<RLPacket>> theReadQueue;
    std::shared_ptr<RLPacket> theCurrentRead;
    std::shared_ptr<platform::Timer> theReadTimer;
    platform::Bytes partialReadBuffer;
    std::vector<std::shared_ptr<RLPacket>> theWriteQueue;
    std::shared_ptr<RLPacket> theCurrentWrite;
    std::shared_ptr<platform::Timer> theWriteTimer;
    std::weak_ptr<RLSocketDelegate> theDelegate;
    uint16_t theFlags = kPreBuffering;
    long theUserData = 0;
    std::vector<std::pair<Deferred, std::shared_ptr<bool>>> theDeferred;
    bool destroying_ = false;
};

}  // namespace pos
