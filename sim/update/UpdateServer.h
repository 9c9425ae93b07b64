#pragma once
// The emulated update server: HTTPS on loopback with a certificate from the test authority.
// It serves the update document "updateconfig.xml" built from the run's app releases and
// reader firmware, and each firmware as a package in the reader's download format. Scripts
// make it misbehave on purpose; every request is recorded.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Clock.h"
#include "sim/support/ListenThread.h"

namespace httplib {
class Server;
class SSLServer;
class DataSink;
struct Request;
struct Response;
}  // namespace httplib

namespace sim {

class UpdateDocumentWriter;

class UpdateServer {
public:
    // How long a connection kept open between requests is waited on before it is closed.
    static constexpr int kIdleConnectionSeconds = 1;

    enum class Script {
        Normal,
        NotFound,          // 404 for every path
        EmptyBody,         // 200 with no body
        Truncated,         // the announced length, then the connection closes halfway
        BadPackageHeader,  // firmware whose package CRC does not match
        SlowBody,          // the first bytes, then nothing until the server stops
        WrongCertificate,  // the handshake shows a self-signed certificate
        NotXml,            // every body is plain text
        PlainLink,         // the document's links (and firmwareURL()) are http
        Redirect,          // 302 to the same path over plain http
        EndlessBody,       // 200 without a length, then bytes until the client or the server stops
        HugeBody,          // 200 announcing kHugeLength (1.5 GiB), then bytes as long as they are taken
        Trickle,           // 200 without a length, then one byte every kTrickleInterval
    };

    struct AppRelease {
        std::string name;     // e.g. "vIM01.0001.11"
        std::string version;  // e.g. "11"
        std::string description;
    };
    struct Firmware {
        std::string vendor = "Zelqa";
        std::string model = "R8";
        std::string version;
        std::string description;
        // 0: the usual package of two small parts; otherwise a package of exactly this many
        // bytes (one part, then zeros), made as it is sent under the Normal script.
        uint64_t packageLength = 0;
    };
    struct Options {
        std::string host = "127.0.0.1";
        int port = 0;  // 0 picks a free port
        std::vector<AppRelease> releases;
        std::vector<Firmware> firmware;
        std::string certificatePEM;  // empty: the build's update server certificate
        std::string keyPEM;
        std::string wrongCertificatePEM;  // empty: the build's self-signed impostor
        std::string wrongKeyPEM;
    };
    struct Request {
        std::string method;
        std::string path;
    };

    // While a hold lives, every package answer waits before its first byte (its request taken,
    // its connection open) until the hold ends or the server stops: a test holds the firmware's
    // fetch open for as long as it acts beside it. The hold must end before its server does.
    class PackageHold {
    public:
        explicit PackageHold(UpdateServer& server);
        ~PackageHold();
        PackageHold(const PackageHold&) = delete;
        PackageHold& operator=(const PackageHold&) = delete;

    private:
        UpdateServer& server_;
    };

    // One newer app release ("vIM01.0001.11", version 11) and firmware V01.02.1124 for the R8
    // (the emulated reader runs V01.02.1023).
    static Options defaultOptions();

    static constexpr uint64_t kHugeLength = 1536ull * 1024 * 1024;
    static constexpr auto kTrickleInterval = std::chrono::milliseconds(50);

    explicit UpdateServer(Options options);
    ~UpdateServer();
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;

    // False when the certificate cannot be loaded or nothing can be bound.
    bool start();
    // Has `server` answer every GET and POST as this peer does (a HEAD as its GET, without the
    // body, recorded as a HEAD); start() uses it on its own server, a test on one it feeds
    // request bytes.
    void addRoutes(httplib::Server& server);
    // Ends every answer in progress (slow bodies too) and stops listening.
    void stop();
    int port() const { return port_; }
    std::string baseURL() const;
    std::string documentURL() const;
    // The firmware's link as the document names it (http under PlainLink).
    std::string firmwareURL(const Firmware& firmware) const;
    std::string firmwareURL() const;  // of the first firmware
    const Options& options() const { return options_; }

    // The served document and package (as the Normal script serves them; a package of a set
    // length is only ever streamed).
    std::string document() const;
    platform::Bytes package(const Firmware& firmware) const;

    void setScript(Script script);
    Script script() const { return script_.load(); }
    void setReleases(std::vector<AppRelease> releases);
    std::vector<Request> received() const;
    // Body bytes of the endless, huge and trickled answers handed over so far, all together.
    uint64_t streamedBytes() const { return streamedBytes_.load(); }
    void clearReceived();
    // The package answers waiting on a hold now.
    int heldAnswers() const;

private:
    void waitWhileHeld();
    void setHeld(bool held);
    void serve(const httplib::Request& request, httplib::Response& response);
    void answer(httplib::Response& response, const std::string& path, Script script);
    void sendBody(httplib::Response& response, const std::string& type, std::string body, Script script);
    void sendDocument(httplib::Response& response, Script script);
    std::shared_ptr<UpdateDocumentWriter> documentWriter(Script script) const;
    void sendEndlessBody(httplib::Response& response, const std::string& type, Script script);
    void sendStreamedPackage(httplib::Response& response, const Firmware& firmware);
    bool sendChunk(httplib::DataSink& sink, const std::string& chunk, size_t length);
    bool waitForStop(platform::Duration duration);
    bool useCertificates();
    std::string linkBase(Script script) const;

    Options options_;
    std::unique_ptr<httplib::SSLServer> server_;
    ListenThread listener_;
    int port_ = 0;
    std::atomic<Script> script_{Script::Normal};
    std::atomic<uint64_t> streamedBytes_{0};
    mutable std::mutex mutex_;
    std::condition_variable stopped_;  // told when the server stops and when a hold ends
    bool stopping_ = false;
    int holds_ = 0;
    int heldAnswers_ = 0;
    std::deque<Request> received_;
    struct Identity;
    std::shared_ptr<Identity> wrong_;
};

}  // namespace sim
