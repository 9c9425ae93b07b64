// Sales per second end to end against the in-process peers (emulated reader on the virtual
// radio with no connection interval or latency, payment host on loopback TLS), for stripe,
// chip and contactless cards, and the CPU time per sale split between the application's
// threads and the peers'. Every thread's run time is sampled from /proc each millisecond, so
// a thread that ends keeps what it used up to its last sample; what no sample saw (threads
// shorter than a sample, the last millisecond of the others) is printed as unattributed.
//
// Beside it, the floor of a sale measured in the same run, the app's CPU over it being the
// figure to keep low. Two floors are printed:
//   - the honest one: a bare blocking OpenSSL client doing the sale's connections against the
//     same host (handshake, every request of one of the road's sales in turn with its answer,
//     as the chip sale's certificate upload follows the sale on its connection, close notice)
//     and resuming its session as the app does; the signature codec called directly on the reader's
//     signature (one decompression, two compressions) for a signed sale; and the emulated
//     reader's link work, i.e. the radio thread's CPU in the sampled pass less what the
//     reader's command handler spent deciding the answers (card logic, crypto, signature);
//   - the earlier one, kept for comparison: a full handshake on every connection, closed
//     without a close notice so nothing could be resumed, and all of the radio thread's CPU.
// Then how much of the app's CPU its threads' hand-offs explain: the times its threads were
// put on a CPU, each costing at least a bare hand-off between two threads, measured here.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "bench/support/BareHandOff.h"
#include "bench/support/BareTlsClient.h"
#include "bench/support/WakeCounter.h"
#include "bench/trade/CommandTimingHandler.h"
#include "core/GlobleData.h"
#include "core/HostSettings.h"
#include "platform/ble/VirtualRadio.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/location/LocationSimulator.h"
#include "reader/command/ReaderManager.h"
#include "signature/JBIG/JBIGUtil.h"
#include "signature/JBIG/JbigCodec.h"
#include "sim/host/FrameReader.h"
#include "sim/host/PaymentHost.h"
#include "sim/reader/EmulatedReader.h"
#include "sim/reader/ReaderCommandHandler.h"
#include "tests/trade/engine/support/Offline.h"
#include "trade/engine/CheckInTrade.h"
#include "trade/engine/ConsumeTrade.h"

namespace {

using trade_test::Offline;

constexpr int kWarmUp = 3;
constexpr int kSales = 40;          // in the timed pass
constexpr int kRounds = 7;          // of sampled sales
constexpr int kSalesPerRound = 20;

// CPU seconds of every thread of the process, by thread id, kept at their highest sample.
class ThreadSampler {
public:
    struct Thread {
        std::string name;
        double cpu = 0;
    };

    void start() {
        sample();
        running_ = true;
        worker_ = std::thread([this] {
            pthread_setname_np(pthread_self(), "sampler");
            while (running_) {
                sample();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));  // measuring, not waiting on work
            }
        });
    }
    void stop() {
        running_ = false;
        worker_.join();
        sample();
    }
    std::map<int, Thread> threads() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return threads_;
    }

private:
    // A thread may end while it is read: plain reads, which then just come back short.
    static std::string readFile(const std::string& path) {
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) return "";
        char buffer[512];
        const ssize_t length = read(fd, buffer, sizeof buffer);
        close(fd);
        return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : "";
    }

    // schedstat's first field: nanoseconds the thread has run on a CPU.
    void sample() {
        DIR* dir = opendir("/proc/self/task");
        if (!dir) return;
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            const std::string task = std::string("/proc/self/task/") + entry->d_name;
            std::string name = readFile(task + "/comm");
            const std::string schedstat = readFile(task + "/schedstat");
            if (name.empty() || schedstat.empty()) continue;
            if (name.back() == '\n') name.pop_back();
            const double cpu = std::strtod(schedstat.c_str(), nullptr) / 1e9;
            std::lock_guard<std::mutex> guard(mutex_);
            Thread& thread = threads_[std::atoi(entry->d_name)];
            thread.name = name;
            thread.cpu = std::max(thread.cpu, cpu);
        }
        closedir(dir);
    }

    std::atomic<bool> running_{false};
    std::thread worker_;
    mutable std::mutex mutex_;
    std::map<int, Thread> threads_;
};

double cpuClock(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}
double processCpu() { return cpuClock(CLOCK_PROCESS_CPUTIME_ID); }
double threadCpu() { return cpuClock(CLOCK_THREAD_CPUTIME_ID); }

// The floor's TLS part: this thread's CPU for one connection of a bare blocking client
// (connect, handshake, each of a sale's requests and its answer in turn, close), averaged over
// a few connections made after one that is not counted (a resuming client's first, full
// handshake). Zero when a connection fails.
struct BareConnection {
    double cpu = 0;       // seconds per connection
    double resumed = 0;   // the share of the counted connections that resumed a session
};

BareConnection bareConnectionCpu(uint16_t port, const std::vector<platform::Bytes>& requests,
                                 bench::BareTlsClient::Manner manner) {
    constexpr int kConnections = 60;
    std::vector<platform::Bytes> frames;
    for (const auto& request : requests) {
        const auto frame = sim::FrameReader::frame(request);
        if (!frame) return {};
        frames.push_back(*frame);
    }
    if (frames.empty()) return {};
    bench::BareTlsClient client(port, manner);
    const auto exchange = [&] {
        if (!client.connect()) return false;
        sim::FrameReader reader;
        uint8_t chunk[4096];
        for (const auto& frame : frames) {
            if (!client.write(frame)) return false;
            int n = 1;
            while (!reader.next() && (n = client.readSome(chunk, sizeof chunk)) > 0) reader.feed(chunk, size_t(n));
            if (n <= 0) return false;
        }
        client.close();
        return true;
    };
    if (!exchange()) return {};
    const int resumedBefore = client.resumedCount();
    const double start = threadCpu();
    for (int i = 0; i < kConnections; ++i)
        if (!exchange()) return {};
    const double used = threadCpu() - start;
    return {used / kConnections, double(client.resumedCount() - resumedBefore) / kConnections};
}

// The floor's signature part: the codec alone on a signed sale's pictures, averaged.
double codecCpu(const platform::Bytes& readerJbig, const platform::Bytes& verticalBmp,
                const platform::Bytes& colourBmp) {
    constexpr int kRounds = 50;
    const double start = threadCpu();
    for (int i = 0; i < kRounds; ++i) {
        for (const platform::Bytes* bmp : {&verticalBmp, &colourBmp}) {
            unsigned char* out = nullptr;
            int length = 0;
            if (pos::iJbig_Compression(bmp->data(), bmp->size(), &out, &length) != pos::kJbigCompressOk) return 0;
            std::free(out);
        }
        unsigned char* out = nullptr;
        int length = 0;
        if (pos::iJbig_Decompression_Reverse(readerJbig.data(), int(readerJbig.size()), &out, &length) !=
            pos::kJbigDecompressOk)
            return 0;
        std::free(out);
    }
    return (threadCpu() - start) / kRounds;
}

// The payment host's threads are started from a thread named "host" and inherit the name;
// the virtual radio's thread carries the air and the emulated reader.
enum class Side { App, Host, Radio, Sampler };

Side sideOf(const std::string& name) {
    if (name.rfind("host", 0) == 0) return Side::Host;
    if (name == "VirtualRadio") return Side::Radio;
    if (name == "sampler") return Side::Sampler;
    return Side::App;
}

class Bench {
public:
    bool setUp() {
        platform::VirtualRadio::Settings air = platform::VirtualRadio::shared()->settings();
        air.connectionInterval = platform::Duration::zero();
        air.latency = platform::Duration::zero();
        platform::VirtualRadio::shared()->setSettings(air);
        peripheral_ = sim::EmulatedReader::create();
        reader_ = std::make_shared<sim::ReaderCommandHandler>();
        reader_->setCardBalanceHome(host_.cards().balanceHome());
        timing_ = std::make_shared<bench::CommandTimingHandler>(reader_);
        peripheral_->setHandler(timing_);
        platform::VirtualRadio::shared()->addPeripheral(peripheral_);
        host_.serveMessages();
        // Every request is kept, so that one sale's requests can be told from the ones before.
        host_.trade().setRequestRecordLimit(std::numeric_limits<size_t>::max());
        bool started = false;
        std::thread([&] {
            pthread_setname_np(pthread_self(), "host");
            started = host_.start(0, 0);
        }).join();
        if (!started) return false;
        pos::HostSettings::shared().setAddress("127.0.0.1");
        pos::HostSettings::shared().setKeyManagementPort(host_.keyManagement().port());
        for (const char* key : {"traceNO", "oldTraceNO", "batchNO", "merchant_id", "terminal_id", "merchant_name"})
            platform::UserDefaults::standard().remove(key);
        auto globals = pos::GlobleData::sharedInstance();
        globals->setLogin_username("M0001");
        globals->setLogin_devicecd("R8EMU0000001");
        globals->setPrintCount(2);
        platform::LocationSimulator::shared().setPosition(31.2304, 121.4737);
        auto signIn = Offline<pos::CheckInTrade>::make();
        return run(signIn) == "00";
    }

    // One timed pass without the sampler for the rate, then rounds of sampled sales, each with
    // the bare client's connections measured beside it (before the sales in every other round,
    // so that a drift of the machine's speed falls on both sides alike). The round with the
    // median ratio over the honest floor is printed in full, with every round's ratio.
    void road(const char* name, sim::ReaderCard card) {
        for (int i = 0; i < kWarmUp; ++i) sale(card);
        saleRequests_ = saleRequests(card);
        const auto start = std::chrono::steady_clock::now();
        int approved = 0;
        for (int i = 0; i < kSales; ++i) approved += sale(card) ? 1 : 0;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        std::vector<Pass> rounds;
        for (int i = 0; i < kRounds; ++i) {
            rounds.push_back(sampledPass(card, i % 2 == 1));
            approved += rounds.back().approved;
        }
        const BareConnection fullHandshake =
            bareConnectionCpu(host_.trade().port(), saleRequests_, bench::BareTlsClient::Manner::FullHandshake);
        for (Pass& round : rounds) round.floor.fullHandshake = fullHandshake;

        std::vector<std::pair<double, const Pass*>> byRatio;  // each round's ratio, worked out once
        std::string listed;
        for (const Pass& round : rounds) {
            byRatio.emplace_back(honestRatio(round), &round);
            char text[16];
            std::snprintf(text, sizeof text, " %.2f", byRatio.back().first);
            listed += text;
        }
        std::sort(byRatio.begin(), byRatio.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        std::printf("%-12s %d/%d approved, %.1f sales/s (%.2f ms each), %zu requests a sale\n", name, approved,
                    kSales + kRounds * kSalesPerRound, kSales / wall, 1000.0 * wall / kSales, saleRequests_.size());
        std::printf("  %d rounds of %d sampled sales; the app over the honest floor in each:%s; the median round:\n",
                    kRounds, kSalesPerRound, listed.c_str());
        const double ratio = report(*byRatio[byRatio.size() / 2].second);
        honestRatios_.emplace_back(name, ratio);
    }

    // The app's CPU over the honest floor, road by road.
    void summary() const {
        std::printf("app / honest floor CPU ratio per road:");
        for (const auto& [road, ratio] : honestRatios_) std::printf(" %s %.2f", road.c_str(), ratio);
        std::printf(" (goal 2.0 or less)\n");
    }

    // The codec's floor, measured once on the reader's own signature.
    bool measureCodec() {
        const auto readerJbig = reader_->signatureBitmap().jbig();
        if (!readerJbig) return false;
        auto picture = pos::JBIGUtil::JBIGDecompressColorReverse(*readerJbig);
        auto scaled = pos::JBIGUtil::imageWithImage(picture, platform::Size{256, 80});
        const auto vertical = pos::JBIGUtil::saveJBIGCompressBMPFormatVerticalReverse(scaled);
        const auto colour = pos::JBIGUtil::saveJBIGCompressBMPFormatColorReverse(scaled);
        if (!vertical || !colour) return false;
        codec_ = codecCpu(*readerJbig, *vertical, *colour);
        return codec_ > 0;
    }

    // What a bare hand-off between two threads costs here, in CPU seconds (both threads').
    void measureHandOff() {
        constexpr int kRounds = 20000;
        const double start = processCpu();
        bench::BareHandOff::run(kRounds);
        handOff_ = (processCpu() - start) / (2.0 * kRounds);
    }

    // The process left alone after the sales (the app with its in-process peers): the main
    // loop runs, and the threads' wake-ups are counted over a window once the queues' idle
    // workers have gone.
    void idle(double settleSeconds, double windowSeconds) {
        std::thread measurer([&] {
            std::this_thread::sleep_for(std::chrono::duration<double>(settleSeconds));  // measuring, not waiting on work
            const int self = int(gettid());
            const auto before = bench::WakeCounter::snapshot(getpid());
            std::this_thread::sleep_for(std::chrono::duration<double>(windowSeconds));
            const auto after = bench::WakeCounter::snapshot(getpid());
            bench::WakeCounter::report("idle after the sales (app + peers)", before, after, windowSeconds, self);
            platform::RunLoop::main()->stop();
        });
        platform::RunLoop::main()->run();
        measurer.join();
    }

    void tearDown() {
        pos::ReaderManager::sharedInstance()->KLA_CloseDevice();
        platform::VirtualRadio::shared()->removeAllPeripherals();
        host_.stop();
    }

private:
    std::string run(const std::shared_ptr<pos::AbstractTrade>& trade) {
        trade->ip = "127.0.0.1";
        trade->port = host_.trade().port();
        trade->certificate = platform::Bundle::main().dataForResource("test_product_prefix_kms", "der");
        trade->deviceInfo = pos::RDeviceInfo("R8-EMU-0001", peripheral_->identifier().toString(), 1);
        auto code = std::make_shared<std::optional<std::string>>();
        trade->onTradeSuccess = [code](const pos::TradeResult& r) { *code = r.returnCode.value_or("?"); };
        trade->onTradeFailed = [code](const pos::TradeResult& r) { *code = r.returnCode.value_or("?"); };
        trade->start();
        platform::RunLoop::main()->runUntil([&] { return code->has_value(); }, platform::seconds(120));
        return code->value_or("(no report)");
    }

    // The requests of one sale as the host received them, in order: what the floor's bare
    // client sends on each of its connections.
    std::vector<platform::Bytes> saleRequests(const sim::ReaderCard& card) {
        const size_t before = host_.trade().receivedRequests().size();
        if (!sale(card)) return {};
        const auto after = host_.trade().receivedRequests();
        return {after.begin() + static_cast<long>(std::min(before, after.size())), after.end()};
    }

    bool sale(const sim::ReaderCard& card, int* signedSales = nullptr) {
        reader_->presentCard(card);
        reader_->typePin("123456");
        auto trade = Offline<pos::ConsumeTrade>::make();
        trade->amount = "12.34";
        trade->businessCode = "0000000001";
        const std::string code = run(trade);
        if (signedSales && trade->compressData) ++*signedSales;
        if (code != "00") std::fprintf(stderr, "sale answered %s\n", code.c_str());
        return code == "00";
    }

    struct Floor {
        double connectionsPerSale = 0;
        BareConnection fullHandshake;       // the bare client's connection, a full handshake each
        BareConnection resuming;            // the bare client's connection, resuming its session
        double codecPerSale = 0;            // seconds of the codec alone
        double readerCommandsPerSale = 0;   // seconds of the reader's command handler on the radio thread
        double handOff = 0;                 // seconds of CPU a bare hand-off between two threads costs
        double appWakeUpsPerSale = 0;       // times the app's threads went to sleep and were woken
    };

    // The app's threads' sleeps between two snapshots, by thread name: each is a hand-off to
    // that thread.
    static std::map<std::string, long long> appWakeUps(const bench::WakeCounter::Snapshot& before,
                                                       const bench::WakeCounter::Snapshot& after) {
        std::map<std::string, long long> byName;
        for (const auto& [tid, thread] : after) {
            if (sideOf(thread.name) != Side::App) continue;
            const auto earlier = before.find(tid);
            byName[tid == getpid() ? "main" : thread.name] +=
                thread.switches - (earlier == before.end() ? 0 : earlier->second.switches);
        }
        return byName;
    }

    // CPU used between two samples of the threads, by side and the app's by thread name, in
    // seconds.
    struct Split {
        std::map<Side, double> bySide;
        std::map<std::string, double> appByName;

        double of(Side side) const {
            const auto found = bySide.find(side);
            return found == bySide.end() ? 0.0 : found->second;
        }
    };

    static Split split(const std::map<int, ThreadSampler::Thread>& before,
                       const std::map<int, ThreadSampler::Thread>& after) {
        Split result;
        for (const auto& [tid, thread] : after) {
            const auto earlier = before.find(tid);
            const double used = thread.cpu - (earlier == before.end() ? 0 : earlier->second.cpu);
            const Side side = sideOf(thread.name);
            result.bySide[side] += used;
            if (side == Side::App) result.appByName[tid == getpid() ? "main" : thread.name] += used;
        }
        return result;
    }

    // One round of sampled sales: every thread's CPU, the app's threads' wake-ups and what the
    // floor is made of, measured over it.
    struct Pass {
        int approved = 0;
        double cpuTotal = 0;  // the process's
        Split cpu;            // the threads'
        std::map<std::string, long long> wakeUps;
        Floor floor;
    };

    Pass sampledPass(const sim::ReaderCard& card, bool bareFirst) {
        Pass pass;
        const auto measureBare = [&] {
            pass.floor.resuming =
                bareConnectionCpu(host_.trade().port(), saleRequests_, bench::BareTlsClient::Manner::Resuming);
        };
        if (bareFirst) measureBare();
        ThreadSampler sampler;
        sampler.start();
        const auto threadsBefore = sampler.threads();
        const double cpuBefore = processCpu();
        const int connectionsBefore = host_.trade().connectionCount();
        const double readerCommandsBefore = timing_->handlerSeconds();
        const auto sleepsBefore = bench::WakeCounter::snapshot(getpid());
        int signedSales = 0;
        for (int i = 0; i < kSalesPerRound; ++i) pass.approved += sale(card, &signedSales) ? 1 : 0;
        pass.cpuTotal = processCpu() - cpuBefore;
        const int connections = host_.trade().connectionCount() - connectionsBefore;
        const double readerCommands = timing_->handlerSeconds() - readerCommandsBefore;
        pass.wakeUps = appWakeUps(sleepsBefore, bench::WakeCounter::snapshot(getpid()));
        sampler.stop();
        pass.cpu = split(threadsBefore, sampler.threads());
        if (!bareFirst) measureBare();
        Floor& floor = pass.floor;
        floor.connectionsPerSale = double(connections) / kSalesPerRound;
        floor.codecPerSale = codec_ * double(signedSales) / kSalesPerRound;
        floor.handOff = handOff_;
        for (const auto& [threadName, count] : pass.wakeUps) floor.appWakeUpsPerSale += double(count) / kSalesPerRound;
        floor.readerCommandsPerSale = readerCommands / kSalesPerRound;
        return pass;
    }

    // Milliseconds per sale of a floor: the bare client's connections, the codec and the
    // reader's link work.
    static double floorMs(const Floor& floor, const BareConnection& tls, double linkMs) {
        return 1000.0 * (tls.cpu * floor.connectionsPerSale + floor.codecPerSale) + linkMs;
    }

    // The radio thread's milliseconds per sale, and the part of them that is link work.
    static double radioMs(const Pass& pass) { return 1000.0 * pass.cpu.of(Side::Radio) / kSalesPerRound; }
    static double linkWorkMs(const Pass& pass) {
        return std::max(0.0, radioMs(pass) - 1000.0 * pass.floor.readerCommandsPerSale);
    }

    // The app's CPU over the honest floor (0 when the floor could not be measured).
    static double honestRatio(const Pass& pass) {
        const double floor = floorMs(pass.floor, pass.floor.resuming, linkWorkMs(pass));
        if (floor <= 0 || pass.floor.resuming.cpu <= 0) return 0.0;
        return 1000.0 * pass.cpu.of(Side::App) / kSalesPerRound / floor;
    }

    // Prints a round's figures, with each app thread's CPU and wake-ups per sale; returns the
    // app's CPU over the honest floor (0 when the floor could not be measured).
    static double report(const Pass& pass) {
        const Floor& floor = pass.floor;
        const auto& wakeUps = pass.wakeUps;
        const double cpuTotal = pass.cpuTotal;
        Split parts = pass.cpu;
        auto& bySide = parts.bySide;
        const auto& appByName = parts.appByName;
        const double attributed = bySide[Side::App] + bySide[Side::Host] + bySide[Side::Radio] + bySide[Side::Sampler];
        const auto perSale = [&](double seconds) { return 1000.0 * seconds / kSalesPerRound; };
        std::printf(
            "  CPU per sale: app %.2f ms | peers %.2f ms (host %.2f, radio+reader %.2f) | sampler %.2f "
            "| "
            "unattributed %.2f | process %.2f ms\n",
            perSale(bySide[Side::App]), perSale(bySide[Side::Host] + bySide[Side::Radio]), perSale(bySide[Side::Host]),
            perSale(bySide[Side::Radio]), perSale(bySide[Side::Sampler]), perSale(std::max(0.0, cpuTotal - attributed)),
            perSale(cpuTotal));
        std::printf("  app threads:");
        for (const auto& [threadName, used] : appByName)
            if (used > 0) {
                const auto woken = wakeUps.find(threadName);
                std::printf(" %s %.2f ms (woken %.1f)", threadName.c_str(), perSale(used),
                            woken == wakeUps.end() ? 0.0 : double(woken->second) / kSalesPerRound);
            }
        std::printf("\n  app / peers CPU ratio: %.2f\n",
                    bySide[Side::Host] + bySide[Side::Radio] > 0
                        ? bySide[Side::App] / (bySide[Side::Host] + bySide[Side::Radio])
                        : 0.0);
        const double radio = radioMs(pass);
        const double codec = 1000.0 * floor.codecPerSale;
        const double app = perSale(bySide[Side::App]);
        const auto printFloor = [&](const char* title, const BareConnection& tls, double link) {
            const double total = floorMs(floor, tls, link);
            std::printf("  %s floor per sale: %.2f ms (bare TLS client %.2f for %.2f connections, %.0f %% resumed; "
                        "signature codec %.2f; reader link work %.2f)\n",
                        title, total, 1000.0 * tls.cpu * floor.connectionsPerSale, floor.connectionsPerSale,
                        100.0 * tls.resumed, codec, link);
            const double ratio = total > 0 && tls.cpu > 0 ? app / total : 0.0;
            std::printf("  app / %s floor CPU ratio: %.2f\n", title, ratio);
            return ratio;
        };
        printFloor("earlier", floor.fullHandshake, radio);
        const double readerCommands = 1000.0 * floor.readerCommandsPerSale;
        std::printf("  radio thread %.2f ms = reader command handling %.2f + reader link work %.2f\n", radio,
                    readerCommands, radio - readerCommands);
        const double honest = printFloor("honest", floor.resuming, linkWorkMs(pass));
        printHandOffs(app, honest, floor.appWakeUpsPerSale, 1000.0 * floor.handOff);
        return honest;
    }

    // How much of the app's CPU its threads' hand-offs explain: each time one of its threads
    // sleeps it is woken by another, and a hand-off costs at least a bare one (the waker's and
    // the wakee's CPU), less where the waker is a peer's thread.
    static void printHandOffs(double appMs, double honestRatio, double wakeUpsPerSale, double handOffMs) {
        if (honestRatio <= 0 || handOffMs <= 0) return;
        const double handOffsMs = wakeUpsPerSale * handOffMs;
        std::printf("  app threads woken %.0f times per sale; at %.1f us a bare hand-off (measured here) that is "
                    "about %.2f ms of the app's CPU\n",
                    wakeUpsPerSale, 1000.0 * handOffMs, handOffsMs);
        std::printf("  app less its hand-offs / honest floor CPU ratio: %.2f (where the CPU goes, not the goal)\n",
                    std::max(0.0, appMs - handOffsMs) * honestRatio / appMs);
    }

    std::shared_ptr<sim::EmulatedReader> peripheral_;
    std::shared_ptr<sim::ReaderCommandHandler> reader_;
    std::shared_ptr<bench::CommandTimingHandler> timing_;
    std::vector<std::pair<std::string, double>> honestRatios_;
    std::vector<platform::Bytes> saleRequests_;  // of the road's sale that the floor repeats
    sim::PaymentHost host_;
    double codec_ = 0;
    double handOff_ = 0;
};

}  // namespace

// Arguments, when given, name the roads to run (stripe, chip, contactless); none runs all three.
int main(int argc, char** argv) {
    const std::vector<std::string> chosen(argv + 1, argv + argc);
    const auto wanted = [&](const std::string& road) {
        return chosen.empty() || std::find(chosen.begin(), chosen.end(), road) != chosen.end();
    };
    Bench bench;
    if (!bench.setUp()) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }
    bench.measureHandOff();
    if (!bench.measureCodec()) {
        std::fprintf(stderr, "the signature codec could not be measured\n");
        return 1;
    }
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("sales of 12.34, per road %d warm-up sales, %d timed and %d rounds of %d sampled; connection "
                "interval and latency 0; load average %.2f %.2f %.2f\n",
                kWarmUp, kSales, kRounds, kSalesPerRound, load[0], load[1], load[2]);
    if (wanted("stripe")) bench.road("stripe", sim::ReaderCard::stripe());
    if (wanted("chip")) bench.road("chip", sim::ReaderCard::chip());
    if (wanted("contactless")) bench.road("contactless", sim::ReaderCard::contactless());
    bench.summary();
    bench.idle(6, 30);
    bench.tearDown();
    return 0;
}
