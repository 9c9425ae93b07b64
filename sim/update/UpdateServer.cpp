/*
 * Serves the update document and firmware packages over HTTPS and can misbehave on purpose. Each
 * request is recorded, then answered according to the current script, which picks a normal answer,
 * an error, a redirect, or a body that is cut, slow or endless. Long bodies come from providers
 * that the HTTP library calls repeatedly while sending. One mutex guards the request record, the
 * releases, the holds and the stop flag; its condition variable wakes held and waiting answers.
 * Stopping sets that flag before ending the listener, so that no answer keeps a worker busy.
 */
#include "sim/update/UpdateServer.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <cstdio>
#include <httplib.h>

#include "platform/foundation/Bundle.h"
#include "sim/update/FirmwarePackage.h"
#include "sim/update/StreamedFirmwarePackage.h"
#include "sim/update/UpdateDocumentWriter.h"

namespace sim {

namespace {

constexpr const char* kDocumentPath = "/updateconfig.xml";
// No request the server answers needs a body: a longer one is refused (413) before it is read.
constexpr size_t kMaxRequestBody = 64 * 1024;
constexpr size_t kSlowFirstBytes = 64;
// A slow body holds its connection until the server stops, or this long at most.
constexpr auto kSlowHold = std::chrono::minutes(10);
// A document is sent in pieces of about this length, each made as the one before has left.
constexpr size_t kDocumentPiece = 64 * 1024;

std::string resourcePath(const std::string& name) {
    auto path = platform::Bundle::main().pathForResource(name, "pem");
    return path ? path->string() : std::string();
}

}  // namespace

// The impostor's certificate and key, shown in the handshake under the WrongCertificate script.
struct UpdateServer::Identity {
    X509* certificate = nullptr;
    EVP_PKEY* key = nullptr;
    ~Identity() {
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
};

UpdateServer::Options UpdateServer::defaultOptions() {
    Options options;
    options.releases = {{"vIM01.0001.11", "11", "修正了已知问题"}};
    options.firmware = {{"Zelqa", "R8", "V01.02.1124", "提高读卡速度"}};
    return options;
}

// Only paths left empty are filled from the bundle, so a caller can supply some files and leave
// the others to the defaults.
UpdateServer::UpdateServer(Options options) : options_(std::move(options)) {
    if (options_.certificatePEM.empty()) options_.certificatePEM = resourcePath("update_server_cert");
    if (options_.keyPEM.empty()) options_.keyPEM = resourcePath("update_server_key");
    if (options_.wrongCertificatePEM.empty()) options_.wrongCertificatePEM = resourcePath("payment_host_wrong_cert");
    if (options_.wrongKeyPEM.empty()) options_.wrongKeyPEM = resourcePath("payment_host_wrong_key");
}

UpdateServer::~UpdateServer() { stop(); }

bool UpdateServer::useCertificates() {
    wrong_ = std::make_shared<Identity>();
    if (FILE* file = std::fopen(options_.wrongCertificatePEM.c_str(), "r")) {
        wrong_->certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
        std::fclose(file);
    }
    if (FILE* file = std::fopen(options_.wrongKeyPEM.c_str(), "r")) {
        wrong_->key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
        std::fclose(file);
    }
    // Both halves of the second identity are needed to start, whatever the script, because the
    // script may be changed while the server runs.
    if (!wrong_->certificate || !wrong_->key) return false;
    SSL_CTX_set_cert_cb(
        server_->ssl_context(),
        [](SSL* ssl, void* self) {
            // This runs in each handshake, so a script change takes effect on the next connection
            // without a restart. Returning 1 without setting anything keeps the server's ordinary
            // certificate; returning 0 fails the handshake.
            auto* server = static_cast<UpdateServer*>(self);
            if (server->script() != Script::WrongCertificate) return 1;
            return SSL_use_certificate(ssl, server->wrong_->certificate) == 1 &&
                           SSL_use_PrivateKey(ssl, server->wrong_->key) == 1
                       ? 1
                       : 0;
        },
        this);
    return true;
}

bool UpdateServer::start() {
    {
        std::lock_guard lock(mutex_);
        // A server that was stopped earlier left the flag set, and with it still set the waits
        // would end at once and streamed bodies would break off.
        stopping_ = false;
    }
    server_ = std::make_unique<httplib::SSLServer>(options_.certificatePEM.c_str(), options_.keyPEM.c_str());
    if (!server_->is_valid() || !useCertificates()) {
        server_.reset();
        return false;
    }
    // An idle kept-alive connection is let go after a second: the stop waits for its worker.
    server_->set_keep_alive_timeout(kIdleConnectionSeconds);
    addRoutes(*server_);
    // Port 0 lets the system choose a free port, and the links are built with the number returned.
    // Binding happens before the listener thread starts, so a failure is known here and the port
    // is settled once start returns.
    port_ = options_.port == 0 ? server_->bind_to_any_port(options_.host)
                               : (server_->bind_to_port(options_.host, options_.port) ? options_.port : -1);
    if (port_ <= 0) {
        server_.reset();
        port_ = 0;
        return false;
    }
    // The thread uses a plain pointer to the server, so the server object may be released only
    // after the listener has been joined, which is the order stop keeps.
    listener_.start([server = server_.get()] { server->listen_after_bind(); },
                    [server = server_.get()] { return server->is_running(); });
    return true;
}

void UpdateServer::addRoutes(httplib::Server& server) {
    server.set_payload_max_length(kMaxRequestBody);
    auto handler = [this](const httplib::Request& request, httplib::Response& response) { serve(request, response); };
    server.Get(".*", handler);
    server.Post(".*", handler);
}

// May be called more than once: after the first call there is no server left to end. The
// destructor relies on this.
void UpdateServer::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Wakes held answers and slow bodies first; otherwise the listener would wait for workers that
    // are themselves still waiting.
    stopped_.notify_all();
    if (server_) listener_.stop([server = server_.get()] { server->stop(); }, options_.host, port_);
    server_.reset();
}

// Returns true as soon as the server is stopping and false when the time runs out. A zero duration
// just checks the flag, and a longer one doubles as a pause that a stop cuts short. Wake-ups
// caused by a changed hold do not end it, because the condition is tested again.
bool UpdateServer::waitForStop(platform::Duration duration) {
    std::unique_lock lock(mutex_);
    return stopped_.wait_for(lock, duration, [this] { return stopping_; });
}

std::string UpdateServer::baseURL() const { return linkBase(Script::Normal); }

// Only the PlainLink script writes http into the links; the server itself still speaks TLS on that
// port.
std::string UpdateServer::linkBase(Script script) const {
    const char* scheme = script == Script::PlainLink ? "http" : "https";
    return std::string(scheme) + "://" + options_.host + ":" + std::to_string(port_);
}

std::string UpdateServer::documentURL() const { return baseURL() + kDocumentPath; }

std::string UpdateServer::firmwareURL(const Firmware& firmware) const {
    return linkBase(script()) + UpdateDocumentWriter::firmwarePath(firmware);
}

// The first firmware in the options stands for the server's firmware; without one the result is an
// empty string.
std::string UpdateServer::firmwareURL() const {
    return options_.firmware.empty() ? std::string() : firmwareURL(options_.firmware.front());
}

void UpdateServer::setScript(Script script) { script_.store(script); }

void UpdateServer::setReleases(std::vector<AppRelease> releases) {
    std::lock_guard lock(mutex_);
    options_.releases = std::move(releases);
}

// Gives a copy made under the lock, so the caller can go through it while new requests arrive.
std::vector<UpdateServer::Request> UpdateServer::received() const {
    std::lock_guard lock(mutex_);
    return {received_.begin(), received_.end()};
}

void UpdateServer::clearReceived() {
    std::lock_guard lock(mutex_);
    received_.clear();
}

// Package answers wait as long as this object lives. It keeps a reference to the server, which
// must therefore outlive it.
UpdateServer::PackageHold::PackageHold(UpdateServer& server) : server_(server) { server_.setHeld(true); }

UpdateServer::PackageHold::~PackageHold() { server_.setHeld(false); }

void UpdateServer::setHeld(bool held) {
    {
        std::lock_guard lock(mutex_);
        // Holds are counted, so with two of them alive, ending one leaves the answers waiting
        // until the second ends too.
        holds_ += held ? 1 : -1;
    }
    stopped_.notify_all();
}

int UpdateServer::heldAnswers() const {
    std::lock_guard lock(mutex_);
    return heldAnswers_;
}

// The count goes up and the condition is checked under the same lock, so an answer that does not
// have to wait is never seen as held. A stop also lets the answers go on.
void UpdateServer::waitWhileHeld() {
    std::unique_lock lock(mutex_);
    ++heldAnswers_;
    stopped_.wait(lock, [this] { return holds_ == 0 || stopping_; });
    --heldAnswers_;
}

std::string UpdateServer::document() const { return documentWriter(script())->writeAll(); }

// The releases are copied under the lock because setReleases may replace them at any moment. A
// document already being sent keeps the list it began with.
std::shared_ptr<UpdateDocumentWriter> UpdateServer::documentWriter(Script script) const {
    std::vector<AppRelease> releases;
    {
        std::lock_guard lock(mutex_);
        releases = options_.releases;
    }
    return std::make_shared<UpdateDocumentWriter>(linkBase(script), std::move(releases), options_.firmware);
}

platform::Bytes UpdateServer::package(const Firmware& firmware) const {
    return FirmwarePackage::forFirmware(firmware.model, firmware.version);
}

void UpdateServer::serve(const httplib::Request& request, httplib::Response& response) {
    {
        std::lock_guard lock(mutex_);
        received_.push_back({request.method, request.path});
        // Keeps the last 1000 requests: the 1001st pushes out the oldest, so a long run does not
        // grow the record without end.
        if (received_.size() > 1000) received_.pop_front();
    }
    // The script is read once and passed along, so a change made meanwhile cannot mix two
    // behaviours in one answer's body.
    const Script script = this->script();
    if (script == Script::NotFound) {
        response.status = 404;
        response.set_content("not found", "text/plain");
        return;
    }
    if (script == Script::Redirect) {
        // The target differs from the request only in its scheme: same host, port and path, but
        // http in place of https.
        response.set_redirect("http://" + options_.host + ":" + std::to_string(port_) + request.path, 302);
        return;
    }
    answer(response, request.path, script);
}

void UpdateServer::answer(httplib::Response& response, const std::string& path, Script script) {
    // These scripts are handled before the path is looked at, so even an unknown path gets their
    // body; the path only decides the content type. NotXml below applies to all paths too.
    if (script == Script::EndlessBody || script == Script::HugeBody || script == Script::Trickle) {
        const bool document = path == kDocumentPath;
        return sendEndlessBody(response, document ? "application/xml" : "application/octet-stream", script);
    }
    if (script == Script::NotXml) return sendBody(response, "text/plain", "this is not an XML document", script);
    if (path == kDocumentPath) return sendDocument(response, script);
    for (const auto& firmware : options_.firmware) {
        if (path != UpdateDocumentWriter::firmwarePath(firmware)) continue;
        // Only a matched package waits here; the document and unknown paths are answered even
        // during a hold.
        waitWhileHeld();
        // A set length is streamed only under the Normal script. The others get the built package,
        // since cutting, emptying or damaging a body needs it whole in memory.
        if (firmware.packageLength > 0 && script == Script::Normal) return sendStreamedPackage(response, firmware);
        auto bytes = package(firmware);
        // Byte 16 is the low byte of the stored CRC. Flipping its bits makes the checksum disagree
        // with contents that are otherwise intact.
        if (script == Script::BadPackageHeader) bytes[16] ^= 0xFF;
        return sendBody(response, "application/octet-stream", std::string(bytes.begin(), bytes.end()), script);
    }
    response.status = 404;
    response.set_content("not found", "text/plain");
}

void UpdateServer::sendBody(httplib::Response& response, const std::string& type, std::string body, Script script) {
    if (script == Script::EmptyBody) body.clear();
    if (script != Script::Truncated && script != Script::SlowBody) {
        response.set_content(body, type);
        return;
    }
    // The provider runs after this function has returned, so it shares ownership of the body.
    auto shared = std::make_shared<std::string>(std::move(body));
    response.set_content_provider(
        shared->size(), type, [this, shared, script](size_t offset, size_t, httplib::DataSink& sink) {
            // The full size is announced, but the first call sends only a beginning. For a
            // 14192-byte package that is 7096 bytes when truncated and 64 when slow.
            if (offset == 0) {
                const size_t first = script == Script::Truncated ? shared->size() / 2 : kSlowFirstBytes;
                sink.write(shared->data(), std::min(first, shared->size()));
                return true;
            }
            // A truncated body ends at the second call. A slow one waits here: if the hold time
            // passes, the rest is sent, and if the server stops first, it is cut off as well.
            if (script == Script::SlowBody && !waitForStop(kSlowHold)) {
                sink.write(shared->data() + offset, shared->size() - offset);
                return true;
            }
            return false;  // the connection closes before the announced length
        });
}

// A document of one piece goes with its length; a longer one goes out as it is made, so that
// its first bytes leave at once however crowded it is (the scripts that cut or empty a body
// take it whole).
void UpdateServer::sendDocument(httplib::Response& response, Script script) {
    auto writer = documentWriter(script);
    auto piece = std::make_shared<std::string>();
    // This first piece shows whether the whole document fits in one, which decides how it is sent.
    writer->writeSome(*piece, kDocumentPiece);
    const bool cut = script == Script::EmptyBody || script == Script::Truncated || script == Script::SlowBody;
    // The first piece has already been taken from the writer, so writeAll adds only what follows
    // it, or nothing if the document is finished.
    if (writer->finished() || cut) return sendBody(response, "application/xml", *piece + writer->writeAll(), script);
    response.set_chunked_content_provider("application/xml", [this, writer, piece](size_t, httplib::DataSink& sink) {
        if (waitForStop(platform::Duration::zero())) return false;
        // The next piece is made right after one is sent, so an empty one here means the writer
        // had nothing left and the chunked body can be closed properly.
        if (piece->empty()) {
            sink.done();
            return true;
        }
        if (!sink.write(piece->data(), piece->size())) return false;
        piece->clear();
        writer->writeSome(*piece, kDocumentPiece);
        return true;
    });
}

// The bytes are made as they are sent: nothing of the body is held beyond one chunk.
void UpdateServer::sendEndlessBody(httplib::Response& response, const std::string& type, Script script) {
    // Trickle sends one byte per interval, while the other scripts send 64 KiB at a time.
    const size_t chunkLength = script == Script::Trickle ? 1 : 64 * 1024;
    auto chunk = std::make_shared<std::string>(chunkLength, 'x');
    if (script == Script::HugeBody) {
        // This script announces a length, so each write is limited to what the library still asks
        // for. The chunked form below has no announced end and never calls done, so it lasts until
        // the client leaves or the server stops.
        response.set_content_provider(kHugeLength, type, [this, chunk](size_t, size_t length, httplib::DataSink& sink) {
            if (waitForStop(platform::Duration::zero())) return false;
            return sendChunk(sink, *chunk, length);
        });
        return;
    }
    response.set_chunked_content_provider(type, [this, chunk, script](size_t, httplib::DataSink& sink) {
        // The wait itself sets the pace: a byte goes out each time the interval passes without a
        // stop.
        if (script == Script::Trickle && waitForStop(kTrickleInterval)) return false;
        if (script != Script::Trickle && waitForStop(platform::Duration::zero())) return false;
        return sendChunk(sink, *chunk, chunk->size());
    });
}

// A package of a set length is made a chunk at a time as the client takes it.
void UpdateServer::sendStreamedPackage(httplib::Response& response, const Firmware& firmware) {
    auto package = std::make_shared<StreamedFirmwarePackage>(firmware.packageLength, firmware.model + "-CTRL-99");
    auto chunk = std::make_shared<std::string>(64 * 1024, '\0');
    response.set_content_provider(
        package->length(), "application/octet-stream",
        [this, package, chunk](size_t offset, size_t length, httplib::DataSink& sink) {
            if (waitForStop(platform::Duration::zero())) return false;
            // The chunk is one reused buffer, so a single call makes at most 64 KiB even when the
            // library asks for more.
            const size_t count =
                package->read(offset, reinterpret_cast<uint8_t*>(chunk->data()), std::min(length, chunk->size()));
            return count > 0 && sendChunk(sink, *chunk, count);
        });
}

bool UpdateServer::sendChunk(httplib::DataSink& sink, const std::string& chunk, size_t length) {
    length = std::min(length, chunk.size());
    if (!sink.write(chunk.data(), length)) return false;
    // Counted only after the write succeeded, and only for bodies sent through here; documents and
    // bodies sent whole are not included.
    streamedBytes_ += length;
    return true;
}

}  // namespace sim
