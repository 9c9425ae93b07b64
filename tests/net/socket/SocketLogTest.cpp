// test-labels: threads
// The socket log: off until switched on, and then never holding a frame's body.
#include "net/socket/SocketLog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "net/socket/SSLSocketConnection.h"
#include "net/socket/VJKMSSocketClient.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "sim/host/PaymentHost.h"
#include "support/RecordingConnectionDelegate.h"

using platform::Bytes;
using platform::RunLoop;
using pos::SocketLog;

namespace {

const std::string kCardNumber = "6222021234567890128";
const Bytes kKey = {0x5C, 0x1E, 0x93, 0xA7, 0x2D, 0x48, 0xF6, 0x0B, 0xC1, 0x7E, 0x39, 0xD2, 0x84, 0x6A, 0x0F, 0xB5};

// The caller's format picks the letter case: 0x5C becomes "5c" with "%02x" and "5C" with "%02X".
// Three chars hold the two digits and the terminating null.
std::string hex(const Bytes& bytes, const char* format) {
    std::string text;
    char pair[3];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, format, b);
        text += pair;
    }
    return text;
}

// Everything written to stderr between construction and finish(), the log's only outlet.
class StderrCapture {
public:
    StderrCapture() {
        // Text still buffered from before the capture has to reach the real stderr, or it would be
        // counted as part of the log.
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        FILE* file = std::tmpfile();
        // The duplicate keeps the temporary file alive after fclose, since its storage goes only
        // when the last descriptor closes.
        fd_ = ::dup(fileno(file));
        std::fclose(file);
        ::dup2(fd_, STDERR_FILENO);
    }
    // Puts stderr back even when a failed ASSERT leaves the test before its own call to finish().
    ~StderrCapture() { finish(); }
    std::string finish() {
        // A negative saved_ means stderr is already restored, so a repeated call, such as the
        // destructor's, returns the same text and touches no descriptor.
        if (saved_ < 0) return text_;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
        ::lseek(fd_, 0, SEEK_SET);
        // Writes to stderr moved the file offset that fd_ shares with it; without the rewind
        // above, the loop would start at the end and read nothing.
        char chunk[4096];
        ssize_t n;
        while ((n = ::read(fd_, chunk, sizeof chunk)) > 0) text_.append(chunk, static_cast<size_t>(n));
        ::close(fd_);
        return text_;
    }

private:
    int saved_ = -1;
    int fd_ = -1;
    std::string text_;
};

// Runs first: nothing in this binary has touched the switch yet.
TEST(SocketLogTest, IsOffUntilSwitchedOn) { EXPECT_FALSE(SocketLog::logger().isEnabled()); }

TEST(SocketLogTest, ExchangesWithTheHostLogNoCardNumberAndNoKeyBytes) {
    sim::PaymentHost host;
    ASSERT_TRUE(host.start(0, 0));
    // The payload is the 19 card digits as ASCII followed by the 16 raw key bytes, 35 bytes in
    // all, and goes through both clients.
    Bytes secret(kCardNumber.begin(), kCardNumber.end());
    secret.insert(secret.end(), kKey.begin(), kKey.end());
    auto certificate = platform::Bundle::main().dataForResource("test_product_prefix_kms", "cer");
    ASSERT_TRUE(certificate);

    StderrCapture capture;
    SocketLog::setEnabled(true);
    auto delegate = std::make_shared<testsupport::RecordingConnectionDelegate>();
    auto connection = std::make_shared<pos::SSLSocketConnection>();
    connection->setHost("127.0.0.1");
    connection->setPort(host.trade().port());
    connection->setCertificate(*certificate);
    connection->setDelegate(delegate);
    connection->connect();
    // The connection reports through its delegate while the main run loop turns, so each step
    // waits for its event before the next one starts.
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return delegate->count("connect") == 1; }, platform::seconds(10)));
    connection->send(secret);
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return delegate->count("send") == 1; }, platform::seconds(10)));
    connection->recv();
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return delegate->count("recv") == 1; }, platform::seconds(10)));
    EXPECT_EQ(delegate->answers[0], secret);  // echoed: the answer carries them too
    connection->disconnect();
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return delegate->count("disconnect") == 1; }, platform::seconds(10)));

    auto client = std::make_shared<pos::VJKMSSocketClient>("127.0.0.1", host.keyManagement().port());
    // The callback runs off the main thread, while the wait below polls the answer on it.
    std::mutex mutex;
    std::optional<Bytes> answer;
    client->sendData(secret, [&](const Bytes& data) {
        std::lock_guard lock(mutex);
        answer = data;
    });
    ASSERT_TRUE(RunLoop::main()->runUntil(
        [&] {
            std::lock_guard lock(mutex);
            return answer.has_value();
        },
        platform::seconds(10)));
    SocketLog::setEnabled(false);
    std::string log = capture.finish();

    // These two checks show that both exchanges were logged; with an empty log the searches below
    // would pass without proving anything.
    EXPECT_NE(log.find("host frame, "), std::string::npos) << log;
    EXPECT_NE(log.find("key-management frame, "), std::string::npos) << log;
    Bytes cardBytes(kCardNumber.begin(), kCardNumber.end());
    // The card number is searched for as text and as hex of its ASCII digits (6 is 36), the key as
    // hex in both cases and as raw bytes.
    for (const std::string& needle : {kCardNumber, hex(cardBytes, "%02x"), hex(cardBytes, "%02X"), hex(kKey, "%02x"),
                                      hex(kKey, "%02X"), std::string(kKey.begin(), kKey.end())}) {
        EXPECT_EQ(log.find(needle), std::string::npos) << "the log holds " << needle << ":\n" << log;
    }
}

}  // namespace
