/*
 * Opens one TLS connection to a host on the loopback interface, writes framed requests, reads
 * framed answers, and turns an answer's text into JSON with readable names. The handshake runs in
 * the constructor, and send() and answer() fail unless it succeeded. phoneReads() needs no
 * connection and takes the text without its MAC.
 */
#include "HostClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/foundation/TextEncoding.h"
#include "sim/host/FrameReader.h"

namespace simtest {

HostClient::HostClient(uint16_t port) {
    context_ = SSL_CTX_new(TLS_client_method());
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    // A request spans several TLS records: each goes out at once, never held back for the
    // host's acknowledgement of the one before.
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ssl_ = SSL_new(context_);
    SSL_set_fd(ssl_, fd_);
    secure_ = SSL_connect(ssl_) == 1;
}

HostClient::~HostClient() {
    // The constructor returns before creating ssl_ when the connection fails, hence the test.
    // SSL_set_fd leaves the descriptor to its owner, so it is closed separately.
    if (ssl_) SSL_free(ssl_);
    SSL_CTX_free(context_);
    ::close(fd_);
}

bool HostClient::send(const platform::Bytes& body) {
    auto frame = sim::FrameReader::frame(body);
    return secure_ && frame &&
           SSL_write(ssl_, frame->data(), static_cast<int>(frame->size())) == static_cast<int>(frame->size());
}

// The time-out limits each receive, not the whole answer: 1500 becomes 1 s and 500000 µs, and 0
// would wait without limit.
std::optional<platform::Bytes> HostClient::answer(int patienceMilliseconds) {
    if (!secure_) return std::nullopt;
    // A receive time-out rather than a poll: the socket may be readable with TLS records
    // that carry no data (session tickets), and the read would then block.
    timeval patience{patienceMilliseconds / 1000, (patienceMilliseconds % 1000) * 1000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    sim::FrameReader reader;
    uint8_t chunk[4096];
    while (true) {
        // Asked before each read, since a frame may span several chunks. The reader is local, so
        // bytes after the first complete frame are dropped on return.
        if (auto body = reader.next()) return body;
        int n = SSL_read(ssl_, chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        reader.feed(chunk, static_cast<size_t>(n));
    }
}

namespace {

// Gives each byte its own character below 256, so that GB18030 text passes a parser expecting
// UTF-8: 0xD6 becomes 0xC3 0x96.
std::string latin1ToUtf8(const platform::Bytes& bytes) {
    std::string text;
    for (uint8_t byte : bytes) {
        if (byte < 0x80) {
            text += static_cast<char>(byte);
        } else {
            text += static_cast<char>(0xC0 | byte >> 6);
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

// The bytes of a text whose characters are all below 256.
std::optional<platform::Bytes> utf8ToLatin1(const std::string& text) {
    platform::Bytes bytes;
    for (char16_t unit : platform::TextEncoding::toUtf16(text)) {
        if (unit > 0xFF) return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(unit));
    }
    return bytes;
}

}  // namespace

std::optional<platform::Json> phoneReads(const platform::Bytes& text) {
    auto json = platform::parseJson(latin1ToUtf8(text));
    if (!json || !json->is_object()) return std::nullopt;
    // These names are turned back into bytes and decoded, merchant_name as UTF-8 and the others as
    // GB18030. A name that does not decode is erased rather than left garbled; a non-string stays
    // as it is.
    for (const char* key : {"trans_name", "bank_name", "return_describe", "merchant_name"}) {
        auto found = json->find(key);
        if (found == json->end() || !found->is_string()) continue;
        auto bytes = utf8ToLatin1(found->get<std::string>());
        std::optional<std::string> decoded;
        if (bytes && std::string(key) == "merchant_name") {
            std::string utf8(bytes->begin(), bytes->end());
            if (platform::TextEncoding::isValidUtf8(utf8)) decoded = utf8;
        } else if (bytes) {
            decoded = platform::TextEncoding::fromGB18030(*bytes);
        }
        if (decoded)
            *found = *decoded;
        else
            json->erase(key);
    }
    return json;
}

}  // namespace simtest
