#pragma once
// A TLS client of the tests' own (plain OpenSSL, no certificate checks) that speaks the
// payment host's frames, and the reply reading a phone does: the text taken one character per
// byte, parsed as JSON, then the GB18030 texts and the UTF-8 merchant name decoded.
#include <openssl/ssl.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Json.h"

namespace simtest {

class HostClient {
public:
    explicit HostClient(uint16_t port);
    ~HostClient();
    HostClient(const HostClient&) = delete;
    HostClient& operator=(const HostClient&) = delete;

    bool secure() const { return secure_; }
    bool send(const platform::Bytes& body);
    // The next answer body; absent when the host closes first, or sends nothing for
    // `patience` (a real-time wait, for answers that must not come).
    std::optional<platform::Bytes> answer(int patienceMilliseconds = 30000);

private:
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
    int fd_ = -1;
    bool secure_ = false;
};

// The JSON of a reply text as the phone reads it; absent when it is no JSON object.
std::optional<platform::Json> phoneReads(const platform::Bytes& text);

}  // namespace simtest
