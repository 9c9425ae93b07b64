#pragma once
// The inside of a SocketStream, private to the network layer: the socket, the client's buffers,
// the TLS objects and the clients, and what moves bytes between them. Its functions live beside
// it by concern: event delivery, TLS, connecting, and the loop or worker that moves the bytes.
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Condition.h"
#include "platform/foundation/WakeDescriptor.h"
#include "platform/network/ByteQueue.h"
#include "platform/network/SocketAddress.h"
#include "platform/network/SocketStream.h"

namespace platform {

struct SocketStream::State : std::enable_shared_from_this<State> {
    enum class Phase { Idle, Connecting, Open, Closed };
    enum class Tls { Off, Pending, Handshaking, Secure };
    enum class Side { Read, Write };

    static constexpr size_t kBufferLimit = 64 * 1024;  // read-ahead and write buffer, each
    static constexpr size_t kChunk = 16 * 1024;

    mutable std::mutex mutex;
    std::string host;
    uint16_t port = 0;
    std::optional<Bytes> address, interfaceAddress;
    int fd = -1;
    bool closeNative = true;
    WakeDescriptor wakeWorker;  // made when a worker starts
    Phase phase = Phase::Idle;
    bool resolving = false;
    // Scheduled on a run loop, the stream is watched from that loop, and its bytes move on the
    // loop's thread: no thread stands between the socket and the client. Otherwise (on a
    // queue, or a loop that has ended, or a host name to look up first) a poll loop on a
    // pooled worker moves them, and hands each event on; a thread made for each connection
    // would cost its creation and the release of its stack, once per trade.
    std::shared_ptr<DescriptorWatch> watch;
    std::shared_ptr<RunLoop> ioLoop;  // the loop the watch is on
    // The addresses a loop-driven connection tries in turn.
    struct Candidate {
        sockaddr_storage storage;
        socklen_t length;
        int protocol;

        // The stream's socket address as a candidate; false when it is not one.
        static bool ofSocketAddress(const Bytes& address, Candidate& candidate) {
            candidate = {};
            candidate.protocol = IPPROTO_TCP;
            return SocketAddress::toSockaddr(address, candidate.storage, candidate.length);
        }
        // What beginConnect takes; valid while the candidate is.
        addrinfo info() {
            addrinfo made{};
            made.ai_family = storage.ss_family;
            made.ai_protocol = protocol;
            made.ai_addr = reinterpret_cast<sockaddr*>(&storage);
            made.ai_addrlen = length;
            return made;
        }
    };
    std::vector<Candidate> candidates;
    std::size_t nextCandidate = 0;
    int lastConnectErrno = ECONNREFUSED;
    // The worker's poll loop, once started, drives the stream to its end. Signalled when the
    // loop has ended; close waits for it.
    std::shared_ptr<Semaphore> pollEnded;
    std::thread::id pollThread;

    ByteQueue in, out, rawOut;
    bool rawEOF = false, inEOF = false;
    std::optional<StreamError> error;

    Tls tls = Tls::Off;
    TLSSettings settings;
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    BIO* rbio = nullptr;
    BIO* wbio = nullptr;
    std::string trustFailure;
    std::string sessionKey;  // client side: where its session is kept for resumption

    std::shared_ptr<RunLoop> loop;
    std::shared_ptr<DispatchQueue> queue;
    Bytes leadingTLSBytes;
    Client readClient, writeClient;
    uint64_t epoch = 1;
    bool readOpenOwed = false, writeOpenOwed = false;
    uint64_t openPostedEpoch = 0;
    bool readNotified = false, writeNotified = false, endNotified = false, errorNotified = false;

    ~State();

    // --- waking and event delivery (caller holds the lock) ---
    void wake() const;
    void kick();
    void post(Side side, StreamEvent event);
    void deliver(Side side, StreamEvent event, uint64_t postedEpoch);
    void signal();
    void newEpoch();
    void fail(StreamError e);
    static StreamError posixError(int code);

    // --- TLS (caller holds the lock) ---
    static State* ofSSL(const SSL* ssl);
    static int keepNewSession(SSL* ssl, SSL_SESSION* session);
    static int verifyPeer(X509_STORE_CTX* store, void*);
    bool trusts(const std::vector<std::shared_ptr<Certificate>>& chain);
    bool trustsResumedSession();
    bool makeContext();
    bool configure(SSL_CTX* made) const;
    bool restrictProtocol(SSL_CTX* ctx) const;
    void startTLS();
    void handshakeStep();
    void secureIO();
    void drainTLSOutput();
    void pump();
    bool wantsRawInput() const;

    // --- connecting: on the poll thread, or from the loop with the lock held ---
    int beginConnect(const addrinfo* address, int& lastErrno, bool& pending);
    int connectTo(const addrinfo* address, int& lastErrno);
    void connectPhase();
    void connectToAddress();
    void connected(int s, int lastErrno);
    void becomeOpen();

    bool takeNumericCandidates();
    void connectNextCandidate(const std::shared_ptr<RunLoop>& target);
    void finishConnect();

    // --- loop-driven I/O (with the lock held) and the worker's poll loop ---
    short watchedEvents() const;
    bool watchFrom(const std::shared_ptr<RunLoop>& target);
    void stopWatching();
    void chooseDriver();
    void rescheduled();
    void onReady(short seen);
    void service();
    void startWorker(bool connectFirst);
    void receive();
    void transmit();
    void failTransport(int code);
    void runOnWorker(bool connectFirst);
    void run(bool connectFirst);
    void flushWrites();
    void flushAtClose();
};

}  // namespace platform
