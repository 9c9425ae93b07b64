#pragma once
// A self-contained TLS client for the key-management host: sends one payload in the
// key-management frame and hands every answer's data to a callback. Answers are read by
// their frame's length, within a time-out; a short, late or cut-off answer closes the link.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "net/socket/RLSocket.h"
#include "platform/foundation/Bytes.h"

namespace pos {

class VJKMSSocketClient : public RLSocketDelegate, public std::enable_shared_from_this<VJKMSSocketClient> {
public:
    using Callback = std::function<void(const platform::Bytes& data)>;
    static constexpr size_t kPrefixLength = 7;          // 5 zero bytes and ASCII "00"
    static constexpr size_t kMaxPayloadLength = 0xFFFF - kPrefixLength;
    // Seconds for an answer's length field, and again for the rest of the answer.
    static constexpr double kAnswerTimeout = 60.0;

    // The payment host's address and key-management port from HostSettings.
    VJKMSSocketClient();
    VJKMSSocketClient(std::string host, uint16_t port) : host_(std::move(host)), port_(port) {}
    ~VJKMSSocketClient() override;

    // Returns at once; the work runs on the main queue. The callback runs on a global queue.
    void sendData(const platform::Bytes& payload, Callback complete);
    // Builds and writes the frame of the stored payload.
    void send();

    // The request frame: 2-byte length (payload + 7), 5 zero bytes, "00", the payload.
    static std::optional<platform::Bytes> frame(const platform::Bytes& payload);
    // The length of the answer's body its 2-byte header announces; nothing when the header is
    // cut short or announces less than the prefix.
    [[nodiscard]] static std::optional<size_t> answerBodyLength(const platform::Bytes& header);
    // The data of an answer's body: what follows its prefix; nothing when the body is shorter.
    [[nodiscard]] static std::optional<platform::Bytes> answerPayload(const platform::Bytes& body);
    // Whether the last connect call made by any client was accepted.
    static bool lastConnectAccepted() { return connectAccepted_; }

    void onSocketDidConnectToHost(RLSocket& socket, const std::string& host, uint16_t port) override;
    void onSocketDidSecure(RLSocket& socket) override;
    void onSocketDidWritePartialDataOfLength(RLSocket& socket, uint64_t length, long tag) override;
    void onSocketDidWriteDataWithTag(RLSocket& socket, long tag) override;
    void onSocketDidReadData(RLSocket& socket, const platform::Bytes& data, long tag) override;
    void onSocketWillDisconnectWithError(RLSocket& socket, const std::optional<platform::Error>& error) override;
    void onSocketDidDisconnect(RLSocket& socket) override;

private:
    static constexpr size_t kLengthFieldSize = 2;
    static constexpr long kLengthTag = 1;
    static constexpr long kBodyTag = 2;

    std::string host_;
    uint16_t port_;
    std::mutex mutex_;
    std::shared_ptr<RLSocket> sendSocket_;
    Callback callback_;
    platform::Bytes dataForSend_;
    static std::atomic<bool> connectAccepted_;
};

}  // namespace pos
