/*
 * Sends a payload to the key-management host over pinned TLS and passes the answer's data to a
 * callback. sendData stores both on the main queue, then opens a socket or, if one is already
 * there, writes on it. On a new socket the path is connect, TLS, send, a read of the length and a
 * read of the body, each step started by the event of the one before. The mutex guards the socket,
 * callback and payload, and is released before socket calls.
 */
#include "net/socket/VJKMSSocketClient.h"
#include "net/socket/SocketLog.h"

#include "core/HostSettings.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ByteCursor.h"
#include "platform/foundation/ByteWriter.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/security/Certificate.h"

namespace pos {

using platform::Bytes;
using platform::DispatchQueue;

std::atomic<bool> VJKMSSocketClient::connectAccepted_{false};

namespace {

// The bundled host certificate, under either of the names the build gives it.
std::optional<Bytes> hostCertificate() {
    auto& bundle = platform::Bundle::main();
    if (auto der = bundle.dataForResource("test_product_prefix_kms", "der")) return der;
    return bundle.dataForResource("test_product_prefix_kms", "cer");
}

}  // namespace

VJKMSSocketClient::VJKMSSocketClient()
    : VJKMSSocketClient(HostSettings::shared().address(), HostSettings::shared().keyManagementPort()) {}

VJKMSSocketClient::~VJKMSSocketClient() {
    // The socket is taken out of the object so that the block can own it past the destructor; on
    // the main thread it is simply let go here.
    auto socket = std::move(sendSocket_);
    if (!socket || platform::RunLoop::isMainThread()) return;
    // The socket lives on the main run loop: a client let go on another thread hands its
    // socket there to be closed, instead of tearing it down beside the loop that runs it.
    DispatchQueue::main()->async([socket] {
        socket->setDelegate({});
        socket->disconnect();
    });
}

// The length field is reserved first and filled once the rest is in place. It counts the 7 prefix
// bytes but not itself: a 10-byte payload gives 17, in a frame of 19 bytes. A body over 65535
// bytes does not fit the field, and nothing is returned.
std::optional<Bytes> VJKMSSocketClient::frame(const Bytes& payload) {
    platform::ByteWriter writer;
    auto length = writer.reserveLength(kLengthFieldSize);
    writer.append(Bytes{0, 0, 0, 0, 0, '0', '0'});
    writer.append(payload);
    if (!writer.fillLength(length)) return std::nullopt;
    return writer.take();
}

// The high byte comes first: 0x00 0x11 announces 17 bytes, so 10 of data, while 0x00 0x06 is
// refused. Exactly 7 is accepted and means an answer without data.
std::optional<size_t> VJKMSSocketClient::answerBodyLength(const Bytes& header) {
    platform::ByteCursor cursor(header);
    auto length = cursor.u16be();
    if (!length || *length < kPrefixLength) return std::nullopt;
    return *length;
}

std::optional<Bytes> VJKMSSocketClient::answerPayload(const Bytes& body) {
    platform::ByteCursor cursor(body);
    if (!cursor.skip(kPrefixLength)) return std::nullopt;
    auto rest = cursor.rest();
    return Bytes(rest.begin(), rest.end());
}

void VJKMSSocketClient::sendData(const Bytes& payload, Callback complete) {
    auto self = shared_from_this();
    DispatchQueue::main()->async([self, payload, complete = std::move(complete)] {
        std::shared_ptr<RLSocket> socket;
        {
            std::lock_guard lock(self->mutex_);
            // Only the latest payload and callback are kept; send and the read event pick them up
            // from here later.
            self->callback_ = complete;
            self->dataForSend_ = payload;
            socket = self->sendSocket_;
        }
        if (!socket) {
            socket = std::make_shared<RLSocket>(std::static_pointer_cast<RLSocketDelegate>(self));
            {
                std::lock_guard lock(self->mutex_);
                self->sendSocket_ = socket;
            }
            platform::Error error;
            // The mutex is free during this call, since onSocketDidDisconnect takes it and one
            // thread cannot lock it twice.
            connectAccepted_ = socket->connectToHost(self->host_, self->port_, -1, &error);
            if (!connectAccepted_) SocketLog::logger().log("connect error: %s", error.toString().c_str());
        } else if (connectAccepted_) {
            self->send();
        }
    });
}

void VJKMSSocketClient::send() {
    std::shared_ptr<RLSocket> socket;
    Bytes payload;
    {
        std::lock_guard lock(mutex_);
        socket = sendSocket_;
        payload = dataForSend_;
    }
    auto request = frame(payload);
    if (!request) {
        SocketLog::logger().log("payload of %zu bytes does not fit the key-management frame; not sent", payload.size());
        return;
    }
    SocketLog::logFrame("发送到KMS流为:", "key-management", request->size());
    if (socket) socket->writeData(*request, -1, 0);
}

void VJKMSSocketClient::onSocketDidConnectToHost(RLSocket& socket, const std::string&, uint16_t) {
    auto der = hostCertificate();
    auto anchor = der ? platform::Certificate::createWithData(*der) : nullptr;
    if (anchor) {
        SocketLog::logger().log("Socket : certificate add ... success");
        // The host must present the bundled certificate itself, as on the trade connection.
        platform::TLSSettings settings;
        settings.peerName = host_;
        settings.pinnedCertificate = anchor;
        socket.startTLS(settings);
    } else {
        SocketLog::logger().log("Socket : certificate add ... failed");
    }
}

void VJKMSSocketClient::onSocketDidSecure(RLSocket&) {
    SocketLog::logger().log("Socket : on socket did secure");
    send();
}

void VJKMSSocketClient::onSocketDidWritePartialDataOfLength(RLSocket&, uint64_t length, long tag) {
    SocketLog::logger().log("wite %d, tag:%ld", static_cast<int>(length), tag);
}

// Each request is answered by one frame: its 2-byte length first, then that many bytes,
// however many reads they take, each step within the answer time-out.
void VJKMSSocketClient::onSocketDidWriteDataWithTag(RLSocket& socket, long tag) {
    SocketLog::logger().log("socket didWriteDataWithTag tag = %ld", tag);
    socket.readDataToLength(kLengthFieldSize, kAnswerTimeout, kLengthTag);
}

void VJKMSSocketClient::onSocketDidReadData(RLSocket& socket, const Bytes& data, long tag) {
    if (tag == kLengthTag) {
        auto length = answerBodyLength(data);
        if (!length) {
            SocketLog::logger().log("answer shorter than its %zu-byte prefix; refused", kPrefixLength);
            socket.disconnect();
            return;
        }
        socket.readDataToLength(*length, kAnswerTimeout, kBodyTag);
        return;
    }
    Callback callback;
    {
        std::lock_guard lock(mutex_);
        callback = callback_;
    }
    // The callback runs off the main queue, so slow work in it does not hold up the socket. The
    // block has its own copies and does not need the client to live on.
    DispatchQueue::global()->async([data, callback] {
        SocketLog::logFrame("从KMS接收到流为:", "key-management", data.size());
        auto payload = answerPayload(data);
        if (payload && callback) callback(*payload);
    });
}

void VJKMSSocketClient::onSocketWillDisconnectWithError(RLSocket&, const std::optional<platform::Error>& error) {
    SocketLog::logger().log("socket dis connect err = %s", error ? error->toString().c_str() : "(null)");
}

void VJKMSSocketClient::onSocketDidDisconnect(RLSocket&) {
    SocketLog::logger().log("socket dis connect");
    std::lock_guard lock(mutex_);
    // With the pointer cleared, the next sendData makes a new socket and connects again.
    sendSocket_.reset();
}

}  // namespace pos
