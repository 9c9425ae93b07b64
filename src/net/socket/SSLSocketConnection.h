#pragma once
// The link between a running trade and the payment host: TLS over the run-loop socket,
// pinned to the host certificate it is given, with framed requests and answers.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "net/socket/ConnectionDelegate.h"
#include "net/socket/RLSocket.h"
#include "platform/foundation/Bytes.h"

namespace pos {

class SSLSocketConnection : public RLSocketDelegate, public std::enable_shared_from_this<SSLSocketConnection> {
public:
    enum State : int32_t { kClosed = 0, kIdle = 1, kSending = 2, kReceiving = 3 };
    static constexpr double kIOTimeout = 60.0;        // seconds for a write and for an answer
    static constexpr double kConnectTimeout = 30.0;   // seconds for TCP connect and TLS handshake
    static constexpr long kTag = 10000;

    SSLSocketConnection() = default;
    ~SSLSocketConnection() override;

    std::string host() const;
    void setHost(const std::string& host);
    int32_t port() const { return port_; }
    void setPort(int32_t port) { port_ = port; }
    platform::Bytes certificate() const;
    void setCertificate(const platform::Bytes& der);
    std::weak_ptr<ConnectionDelegate> delegate() const;
    void setDelegate(std::weak_ptr<ConnectionDelegate> delegate);
    std::shared_ptr<RLSocket> rlSocket() const;
    void setAsyncSocket(std::shared_ptr<RLSocket> socket);
    int32_t state() const { return state_; }
    void setState(int32_t state) { state_ = state; }

    // Each returns at once; the outcome comes through the delegate on the main thread.
    void connect();
    void send(const platform::Bytes& payload);
    void recv();
    void disconnect();

    // Socket events.
    bool onSocketWillConnect(RLSocket&) override { return true; }
    void onSocketDidConnectToHost(RLSocket& socket, const std::string& host, uint16_t port) override;
    void onSocketDidSecure(RLSocket& socket) override;
    void onSocketDidWriteDataWithTag(RLSocket& socket, long tag) override;
    void onSocketDidReadData(RLSocket& socket, const platform::Bytes& data, long tag) override;
    void onSocketWillDisconnectWithError(RLSocket& socket, const std::optional<platform::Error>& error) override;
    void onSocketDidDisconnect(RLSocket& socket) override;

private:
    static constexpr long kHeaderTag = kTag;
    static constexpr long kBodyTag = kTag + 1;

    std::shared_ptr<ConnectionDelegate> lockDelegate() const;
    void postError(int32_t reason);
    void failConnect();
    void startConnectTimer();
    void stopConnectTimer();

    mutable std::mutex mutex_;  // guards the properties the caller may set from any thread
    std::string host_;
    std::atomic<int32_t> port_{-1};
    platform::Bytes certificate_;
    std::weak_ptr<ConnectionDelegate> delegate_;
    std::shared_ptr<RLSocket> socket_;
    std::atomic<int32_t> state_{kClosed};
    std::atomic<bool> connecting_{false};
    std::shared_ptr<platform::Timer> connectTimer_;
};

}  // namespace pos
