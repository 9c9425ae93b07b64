// Starts the member-system program on 127.0.0.1, holds idle connections open, sends log-in
// requests from several threads at once, and prints the program's resident memory before
// and after. Usage: MemberLoad [requests 2000] [concurrent 16] [idle 300]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"

namespace {

constexpr int kRequestSeconds = 20;      // per request, on every socket
// Checked only between requests, so one already under way still runs to its answer or its socket
// timeout.
constexpr int kRunSeconds = 300;         // the whole run stops sending after this

// Encrypts with the certificate's public key and returns lower-case hex, two digits a byte. A
// certificate that cannot be opened or parsed, or a failed encryption, gives an empty string.
std::string encryptedHex(const std::string& text) {
    FILE* file = std::fopen(MEMBER_CERTIFICATE, "r");
    if (!file) return {};
    X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    if (!cert) return {};
    EVP_PKEY* key = X509_get_pubkey(cert);
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key, nullptr);
    unsigned char out[512];
    // Goes in as the buffer's capacity and comes back as the ciphertext's size, which is the key's
    // size: a 2048-bit key gives 256 bytes, hence 512 hex digits. The 512-byte buffer suits keys
    // up to 4096 bits.
    size_t length = sizeof out;
    bool ok = EVP_PKEY_encrypt_init(context) > 0 && EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) > 0 &&
              EVP_PKEY_encrypt(context, out, &length, reinterpret_cast<const unsigned char*>(text.data()), text.size()) > 0;
    EVP_PKEY_CTX_free(context);
    EVP_PKEY_free(key);
    X509_free(cert);
    std::string hex;
    char digits[3];
    for (size_t i = 0; ok && i < length; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", out[i]);
        hex += digits;
    }
    return hex;
}

std::string percentEscaped(const std::string& text) {
    std::string out;
    char escape[4];
    // Read as unsigned because isalnum is undefined for negative values. Each byte is escaped by
    // itself, so a quote becomes %22 and a brace %7B.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            out += escape;
        }
    }
    return out;
}

// The signed text joins appcd, appver, devicecd and username with bars, so a change to one of
// those fields has to be made in both places.
std::string loginRequest() {
    platform::Json parms{{"appcd", "10000"}, {"appver", "vIM01.0001.10"}, {"hwver", "R8-1.0.2"}, {"devicecd", "SN1"},
                         {"username", "13800000001"}, {"password", encryptedHex("123456")},
                         {"sign", encryptedHex("10000|vIM01.0001.10|SN1|13800000001")}};
    // Connection: close matters to exchange, which reads until the server ends the connection; a
    // connection kept open would hold it until the receive timeout.
    return "GET /tally/tallyLogin.service?parms=" + percentEscaped(parms.dump(2)) +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

int connectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Set before connecting, since on Linux the send timeout also bounds connect. The caller owns
    // the returned descriptor; -1 means no connection.
    timeval limit{kRequestSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One request on its own connection; true for a 200 answer with the success code.
bool exchange(int port, const std::string& request) {
    int fd = connectTo(port);
    if (fd < 0) return false;
    // MSG_NOSIGNAL turns a connection closed by the server into a failed send instead of a SIGPIPE
    // that would end the whole run. A partial send counts as a failure.
    bool sent = send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    std::string answer;
    char buffer[4096];
    // Zero is the server's close and a negative count an error or timeout; both end the reading,
    // and what has arrived by then is judged.
    ssize_t got;
    while (sent && (got = recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<size_t>(got));
    close(fd);
    return answer.rfind("HTTP/1.1 200", 0) == 0 && answer.find("\"0000\"") != std::string::npos;
}

long statusField(pid_t pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // For "VmRSS:   5120 kB" the number starts after name and colon; atol skips the blanks and
        // stops at the unit, giving 5120. A missing field or process gives -1.
        if (line.rfind(name + ":", 0) == 0) return std::atol(line.c_str() + name.size() + 1);
    }
    return -1;
}

// Starts the program on a free port; its first line names the address it listens on.
pid_t startProgram(int& port) {
    int out[2];
    if (pipe(out) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        // The child's standard output becomes the pipe, so the parent can read the line with the
        // port. Port 0 lets the system choose a free one.
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(MEMBER_SYSTEM_PROGRAM, MEMBER_SYSTEM_PROGRAM, "--host", "127.0.0.1", "--port", "0", static_cast<char*>(nullptr));
        // Reached only when execl fails. The parent then reads an empty line and gets port 0,
        // which main reports as a failed start.
        _exit(127);
    }
    // The parent must drop its own write end, or the read below would never see the end of the
    // pipe if the child died before printing a line.
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    // The last colon is taken because earlier ones may belong to the address: a line ending in
    // ":8080" gives 8080, one without a colon gives 0.
    size_t colon = line.rfind(':');
    port = colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    const int requests = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int concurrent = argc > 2 ? std::atoi(argv[2]) : 16;
    const int idle = argc > 3 ? std::atoi(argv[3]) : 300;
    const std::string request = loginRequest();

    int port = 0;
    pid_t pid = startProgram(port);
    if (pid <= 0 || port <= 0) {
        std::fprintf(stderr, "member system did not start (%s)\n", MEMBER_SYSTEM_PROGRAM);
        if (pid > 0) kill(pid, SIGTERM);
        return 1;
    }
    // One request first, so that "before" counts a server that has loaded its key and data.
    bool warm = exchange(port, request);
    long before = statusField(pid, "VmRSS");

    // These connections send nothing. Failed attempts are left out, so the printed count is of
    // those really opened.
    std::vector<int> idleSockets;
    for (int i = 0; i < idle; ++i) {
        int fd = connectTo(port);
        if (fd >= 0) idleSockets.push_back(fd);
    }
    long withIdle = statusField(pid, "VmRSS");

    // next deals out request numbers across the threads. With 2000 requests and 16 threads it ends
    // at 2016 on a full run, since each thread draws one number too many before stopping.
    std::atomic<int> next{0}, succeeded{0}, failed{0};
    auto started = std::chrono::steady_clock::now();
    const auto stopSending = platform::Clock::deadlineAfter(platform::seconds(kRunSeconds));
    std::vector<std::thread> senders;
    for (int t = 0; t < concurrent; ++t) {
        senders.emplace_back([&] {
            while (next.fetch_add(1) < requests && platform::Clock::now() < stopSending) {
                (exchange(port, request) ? succeeded : failed)++;
            }
        });
    }
    // The threads use main's locals by reference, so they must be finished before the counts are
    // read.
    for (auto& sender : senders) sender.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Memory is read while the idle connections are still open, to compare with withIdle, and
    // before the kill, after which the process has no figures to give.
    long after = statusField(pid, "VmRSS");
    long peak = statusField(pid, "VmHWM");
    for (int fd : idleSockets) close(fd);

    kill(pid, SIGTERM);
    int status = 0;
    // Waits until the program has really ended and leaves no zombie behind.
    waitpid(pid, &status, 0);

    std::printf("member system load: %d requests, %d at a time, %zu idle connections held\n", requests, concurrent,
                idleSockets.size());
    // The rate counts successful answers only: 1900 of them in 3.8 s print 500 requests/s.
    // Requests not sent because time ran out are in neither count.
    std::printf("  answered 0000: %d, failed: %d, warm-up ok: %s, %.1f s, %.0f requests/s\n", succeeded.load(),
                failed.load(), warm ? "yes" : "no", seconds, seconds > 0 ? succeeded.load() / seconds : 0.0);
    std::printf("  VmRSS before: %ld kB, with idle connections: %ld kB, after: %ld kB, peak (VmHWM): %ld kB\n", before,
                withIdle, after, peak);
    return failed.load() == 0 && warm ? 0 : 1;
}
