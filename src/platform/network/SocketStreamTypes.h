#pragma once
// Events, statuses and errors of the socket stream pair (SocketStream); the byte streams
// share the status.
#include <string>

namespace platform {

enum class StreamEvent { OpenCompleted = 1, HasBytesAvailable = 2, CanAcceptBytes = 4, ErrorOccurred = 8, EndEncountered = 16 };

enum class StreamStatus { NotOpen, Opening, Open, Reading, Writing, AtEnd, Closed, Error };

enum class StreamErrorDomain { None = 0, POSIX = 1, NetDB = 12, SSL = 3 };

struct StreamError {
    StreamErrorDomain domain = StreamErrorDomain::None;
    long code = 0;
    std::string description;
};

// TLS failure codes of the SSL domain.
namespace sslstatus {
constexpr long ClosedAbort = -9806;      // the connection closed during the handshake
constexpr long Protocol = -9800;         // the handshake failed
constexpr long CertificateUntrusted = -9807;  // the peer's chain did not evaluate as trusted
constexpr long BadSettings = -9850;      // the settings could not be applied
}  // namespace sslstatus

}  // namespace platform
