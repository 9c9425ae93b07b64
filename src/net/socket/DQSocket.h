#pragma once
// A TCP socket for IPv4 and IPv6 whose state lives on one serial dispatch queue of its own
// and whose events reach its delegate on a queue the owner chooses: listening, connecting by
// name or address, queued reads and writes, and TLS started anywhere in the byte stream.
// Always owned through std::shared_ptr.
#include <netinet/in.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/socket/DQReadPacket.h"
#include "net/socket/DQSocketDelegate.h"
#include "net/socket/DQSocketPreBuffer.h"
#include "net/socket/DQSpecialPacket.h"
#include "net/socket/DQWritePacket.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Error.h"
#include "platform/network/SocketListener.h"
#include "platform/network/SocketStream.h"

namespace pos {

class DQSocket : public std::enable_shared_from_this<DQSocket> {
public:
    static constexpr const char* kErrorDomain = "DQSocketErrorDomain";
    enum ErrorCode : long {
        BadConfigError = 1, BadParamError = 2, ConnectTimeoutError = 3, ReadTimeoutError = 4,
        WriteTimeoutError = 5, ReadMaxedOutError = 6, ClosedError = 7, OtherError = 8
    };
    enum Flag : uint32_t {
        kStarted = 0x1, kConnected = 0x2, kNoNewIO = 0x4, kReadPaused = 0x8, kWritePaused = 0x10,
        kCloseAfterReads = 0x20, kCloseAfterWrites = 0x40, kCanAcceptBytes = 0x80, kTLSQueued = 0x400,
        kTLSAtReadHead = 0x800, kTLSAtWriteHead = 0x1000, kSecured = 0x2000, kReadEOF = 0x4000,
        kReadSideClosed = 0x8000, kTLSOverStreams = 0x20000
    };
    enum Config : uint16_t { kIPv4Off = 0x1, kIPv6Off = 0x2, kPreferIPv6 = 0x4, kHalfCloseAllowed = 0x8 };

    DQSocket();
    explicit DQSocket(std::shared_ptr<platform::DispatchQueue> socketQueue);
    DQSocket(std::weak_ptr<DQSocketDelegate> delegate, std::shared_ptr<platform::DispatchQueue> delegateQueue,
             std::shared_ptr<platform::DispatchQueue> socketQueue = nullptr);
    ~DQSocket();
    DQSocket(const DQSocket&) = delete;
    DQSocket& operator=(const DQSocket&) = delete;

    // Delegate and configuration.
    std::weak_ptr<DQSocketDelegate> delegate() const;
    std::shared_ptr<platform::DispatchQueue> delegateQueue() const;
    // Both in one visit to the socket queue; either out-value may be null.
    void getDelegate(std::weak_ptr<DQSocketDelegate>* delegate,
                     std::shared_ptr<platform::DispatchQueue>* delegateQueue) const;
    void setDelegate(std::weak_ptr<DQSocketDelegate> delegate, bool synchronously = false);
    void setDelegateQueue(std::shared_ptr<platform::DispatchQueue> queue, bool synchronously = false);
    bool isIPv4Enabled() const { return !(config() & kIPv4Off); }
    void setIPv4Enabled(bool on) { setConfigBit(kIPv4Off, !on); }
    bool isIPv6Enabled() const { return !(config() & kIPv6Off); }
    void setIPv6Enabled(bool on) { setConfigBit(kIPv6Off, !on); }
    bool isIPv4PreferredOverIPv6() const { return !(config() & kPreferIPv6); }
    void setPreferIPv4OverIPv6(bool on) { setConfigBit(kPreferIPv6, !on); }
    bool autoDisconnectOnClosedReadStream() const { return !(config() & kHalfCloseAllowed); }
    void setAutoDisconnectOnClosedReadStream(bool on) { setConfigBit(kHalfCloseAllowed, !on); }
    std::shared_ptr<void> userData() const;
    void setUserData(std::shared_ptr<void> data);

    // Listening and connecting: true when launched, else false with the error.
    bool acceptOnPort(uint16_t port, platform::Error* error = nullptr);
    bool acceptOnInterface(const std::string& interface, uint16_t port, platform::Error* error = nullptr);
    bool connectToHost(const std::string& host, uint16_t port, platform::Error* error = nullptr);
    bool connectToHost(const std::string& host, uint16_t port, double timeout, platform::Error* error = nullptr);
    bool connectToHost(const std::string& host, uint16_t port, const std::string& interface, double timeout,
                       platform::Error* error = nullptr);
    bool connectToAddress(const platform::Bytes& address, platform::Error* error = nullptr);
    bool connectToAddress(const platform::Bytes& address, double timeout, platform::Error* error = nullptr);
    bool connectToAddress(const platform::Bytes& address, const std::string& interface, double timeout,
                          platform::Error* error = nullptr);

    void disconnect();
    void disconnectAfterReading();
    void disconnectAfterWriting();
    void disconnectAfterReadingAndWriting();

    // State and addresses.
    bool isDisconnected() const;
    bool isConnected() const;
    bool isSecure() const;
    std::optional<std::string> connectedHost() const;
    uint16_t connectedPort() const;
    std::optional<std::string> localHost() const;
    uint16_t localPort() const;
    // The raw socket address; the IPv6 one when the socket has both families.
    std::optional<platform::Bytes> connectedAddress() const;
    std::optional<platform::Bytes> localAddress() const;
    bool isIPv4() const;
    bool isIPv6() const;
    uint32_t flags() const;
    void performBlock(const std::function<void()>& block);

    // Socket queue only (inside performBlock, or on a queue marked below): one family's
    // addresses and the descriptors of a connected or listening socket. Called from anywhere
    // else they answer absent, 0 and -1 rather than read state another thread owns.
    std::optional<std::string> connectedHost4() const;
    std::optional<std::string> connectedHost6() const;
    uint16_t connectedPort4() const;
    uint16_t connectedPort6() const;
    std::optional<std::string> localHost4() const;
    std::optional<std::string> localHost6() const;
    uint16_t localPort4() const;
    uint16_t localPort6() const;
    int socketFD() const;  // the IPv4 descriptor, else the IPv6 one
    int socket4FD() const;
    int socket6FD() const;

    // Blocks running on a marked queue count as running on the socket queue: for a queue whose
    // blocks never run alongside the socket queue's, so the accessors answer inline there
    // instead of waiting for the socket queue.
    void markSocketQueueTargetQueue(const std::shared_ptr<platform::DispatchQueue>& queue);
    void unmarkSocketQueueTargetQueue(const std::shared_ptr<platform::DispatchQueue>& queue);

    // Reads and writes (dropped silently when unusable, or before start, or after a
    // disconnect-after request).
    void readDataWithTimeout(double timeout, long tag);
    void readDataWithTimeout(double timeout, std::shared_ptr<platform::Bytes> buffer, uint64_t offset,
                             uint64_t maxLength, long tag);
    void readDataToLength(uint64_t length, double timeout, long tag);
    void readDataToLength(uint64_t length, double timeout, std::shared_ptr<platform::Bytes> buffer, uint64_t offset,
                          long tag);
    void readDataToData(const platform::Bytes& terminator, double timeout, long tag);
    void readDataToData(const platform::Bytes& terminator, double timeout, uint64_t maxLength, long tag);
    void readDataToData(const platform::Bytes& terminator, double timeout, std::shared_ptr<platform::Bytes> buffer,
                        uint64_t offset, uint64_t maxLength, long tag);
    void writeData(const platform::Bytes& data, double timeout, long tag);
    float progressOfReadReturningTag(long* tag, uint64_t* done, uint64_t* total) const;
    float progressOfWriteReturningTag(long* tag, uint64_t* done, uint64_t* total) const;

    // TLS, queued behind the reads and writes already asked for; one upgrade per connection.
    void startTLS(const DQTLSSettings& settings = {});

    static platform::Error makeError(ErrorCode code, const std::string& text = "");
    static platform::Error errnoError(int code, const std::string& reason = "");
    static platform::Error gaiError(int code);
    static platform::Error sslError(long status);
    // Socket addresses in the portable byte layout (family in byte 1: 2 IPv4 in at least 16
    // bytes, 30 IPv6 in at least 28). False, absent or 0 for anything else.
    static bool getHost(std::string* host, uint16_t* port, const platform::Bytes& address);
    static std::optional<std::string> hostFromAddress(const platform::Bytes& address);
    static uint16_t portFromAddress(const platform::Bytes& address);
    static std::string hostFromSockaddr4(const sockaddr_in& address);  // empty when it cannot be formatted
    static std::string hostFromSockaddr6(const sockaddr_in6& address);
    static uint16_t portFromSockaddr4(const sockaddr_in& address);  // host order
    static uint16_t portFromSockaddr6(const sockaddr_in6& address);

    static platform::Bytes CRLFData() { return {0x0D, 0x0A}; }
    static platform::Bytes CRData() { return {0x0D}; }
    static platform::Bytes LFData() { return {0x0A}; }
    static platform::Bytes ZeroData() { return {0x00}; }

private:
    uint16_t config() const;
    void setConfigBit(uint16_t bit, bool on);
    bool onSocketQueue() const;
    // The listening or connected descriptor of one family, -1 when none (socket queue only).
    int descriptor4() const;
    int descriptor6() const;
    void runSync(const std::function<void()>& work) const;
    void notifyDelegate(std::function<void(DQSocketDelegate&, DQSocket&)> call);

    // Connecting (socket queue).
    bool preConnect(const std::string& interface, platform::Error* error);
    bool interfaceAddresses(const std::string& description, uint16_t port, platform::Bytes& address4,
                            platform::Bytes& address6, platform::Error* error) const;
    void lookup(int index, const std::string& host, uint16_t port);
    void lookupDidSucceed(int index, const platform::Bytes& address4, const platform::Bytes& address6);
    bool connectWithAddresses(const platform::Bytes& address4, const platform::Bytes& address6,
                              platform::Error* error);
    void didConnect(int index);
    void startConnectTimeout(double timeout);
    void endConnectTimeout();
    void setUpStream(int fd);
    void doAccept(int fd, bool ipv6);

    // Reads and writes (socket queue).
    void queueRead(std::shared_ptr<DQReadPacket> packet);
    void maybeDequeueRead();
    void maybeDequeueWrite();
    void pullFromStream();
    void doReadData();
    void doReadEOF();
    void completeCurrentRead();
    void endCurrentRead();
    void doWriteData();
    void completeCurrentWrite();
    void endCurrentWrite();
    std::shared_ptr<bool> startTimer(double seconds, bool read);
    void doReadTimeout();
    void doWriteTimeout();
    void onStreamEvent(platform::StreamEvent event);
    void maybeClose();

    // TLS (socket queue).
    void maybeStartTLS();
    void finishTLSHandshake();

    void closeWithError(const std::optional<platform::Error>& error, bool tellDelegate = true);

    uint32_t flags_ = 0;
    uint16_t config_ = 0;
    std::weak_ptr<DQSocketDelegate> delegate_;
    std::shared_ptr<platform::DispatchQueue> delegateQueue_;
    int socket4FD_ = -1;
    int socket6FD_ = -1;
    int connectIndex_ = 0;
    std::optional<platform::Bytes> connectInterface4_, connectInterface6_;
    std::shared_ptr<platform::DispatchQueue> socketQueue_;
    std::shared_ptr<platform::SocketListener> accept4Source_, accept6Source_;
    std::shared_ptr<bool> connectTimer_, readTimer_, writeTimer_;
    platform::TimePoint connectDeadline_{};
    std::deque<std::shared_ptr<RLPacket>> readQueue_, writeQueue_;
    std::shared_ptr<RLPacket> currentRead_, currentWrite_;
    DQSocketPreBuffer preBuffer_{4096};
    std::shared_ptr<platform::SocketStream> stream_;
    std::shared_ptr<void> userData_;
    mutable std::mutex markedQueuesMutex_;
    std::vector<std::weak_ptr<platform::DispatchQueue>> markedQueues_;
};

}  // namespace pos
