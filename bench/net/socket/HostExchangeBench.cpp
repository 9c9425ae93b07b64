// Messages per second over loopback TLS: the trade-host connection (run-loop socket, TLS
// stream, framing) against a bare blocking OpenSSL client, both talking to the emulated host
// in the same run. Prints both rates and their ratio.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "net/socket/SSLSocketConnection.h"
#include "net/socket/SocketLog.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "sim/host/FrameReader.h"
#include "sim/host/TlsServer.h"

namespace {

constexpr int kMessages = 2000;
const platform::Bytes kPayload(200, 0x42);

double elapsedSeconds(platform::TimePoint start) { return platform::toSeconds(platform::Clock::now() - start); }

class Driver : public pos::ConnectionDelegate {
public:
    std::shared_ptr<pos::SSLSocketConnection> connection;
    int answers = 0;
    bool failed = false;
    platform::TimePoint start, end;
    void onConnectSuccess() override {
        start = platform::Clock::now();
        connection->send(kPayload);
    }
    void onSend() override { connection->recv(); }
    void onRecv(const platform::Bytes&) override {
        if (++answers < kMessages) connection->send(kPayload);
        else end = platform::Clock::now();
    }
    void onDisconnectSuccess() override {}
    void onError(int32_t, const std::optional<platform::Error>&) override { failed = true; }
};

double connectionRate(uint16_t port) {
    auto driver = std::make_shared<Driver>();
    driver->connection = std::make_shared<pos::SSLSocketConnection>();
    driver->connection->setHost("127.0.0.1");
    driver->connection->setPort(port);
    driver->connection->setCertificate(
        platform::Bundle::main().dataForResource("test_product_prefix_kms", "cer").value_or(platform::Bytes{}));
    driver->connection->setDelegate(driver);
    driver->connection->connect();
    auto loop = platform::RunLoop::main();
    loop->runUntil([&] { return driver->answers >= kMessages || driver->failed; }, platform::seconds(120));
    double seconds = platform::toSeconds(driver->end - driver->start);
    driver->connection->disconnect();
    loop->runUntil([] { return false; }, platform::milliseconds(20));
    return driver->failed || driver->answers < kMessages ? 0 : driver->answers / seconds;
}

double bareRate(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 0;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    if (SSL_connect(ssl) != 1) return 0;
    auto frame = *sim::FrameReader::frame(kPayload);
    uint8_t chunk[4096];
    auto start = platform::Clock::now();
    for (int i = 0; i < kMessages; ++i) {
        SSL_write(ssl, frame.data(), static_cast<int>(frame.size()));
        sim::FrameReader reader;
        while (!reader.next()) {
            int n = SSL_read(ssl, chunk, sizeof chunk);
            if (n <= 0) return 0;
            reader.feed(chunk, static_cast<size_t>(n));
        }
    }
    double seconds = elapsedSeconds(start);
    SSL_shutdown(ssl);
    SSL_free(ssl);
    SSL_CTX_free(context);
    ::close(fd);
    return kMessages / seconds;
}

}  // namespace

int main() {
    pos::SocketLog::setEnabled(false);
    sim::TlsServer host("bench host");
    if (!host.start(0)) {
        std::fprintf(stderr, "cannot start the emulated host\n");
        return 1;
    }
    double bare = bareRate(host.port());
    double connection = connectionRate(host.port());
    host.stop();
    std::printf("bare OpenSSL client:     %.0f messages/s\n", bare);
    std::printf("trade-host connection:   %.0f messages/s\n", connection);
    std::printf("ratio (connection/bare): %.2f\n", bare > 0 ? connection / bare : 0.0);
    return connection > 0 && bare > 0 ? 0 : 1;
}
