// test-labels: threads
// The multi-protocol link variant against the emulated reader: compact frames (golden bytes,
// tampered frames, "FULA" readers), the direct mode's answer-by-silence, standard frames
// still exchanged, and the direct package download framing and acknowledging by itself.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ble/VirtualRadio.h"
#include "platform/foundation/Timeout.h"
#include "reader/bluetooth/BluetoothManagerMultiProtocol.h"
#include "reader/bluetooth/CompactLinkFrame.h"
#include "reader/bluetooth/CompactLinkFrameAssembler.h"
#include "reader/bluetooth/LinkFrame.h"
#include "reader/bluetooth/RLogCtrl.h"
#include "reader/download/CommDownloaderDirectly.h"
#include "sim/reader/EchoHandler.h"
#include "sim/reader/EmulatedReader.h"
#include "sim/reader/ReaderDownloadHandler.h"
#include "support/PackageBuilder.h"

using dltest::Bytes;
using pos::BluetoothManagerMultiProtocol;
using pos::CompactLinkFrame;

namespace {

// Every piece of bytes these tests inject with recvData carries this channel, so it enters the
// manager the same way whichever protocol is in force.
constexpr const char* kNotify = pos::BluetoothManager::kNotifyChannel;

// Records answers and errors in order.
class Recorder : public pos::CommunicationCallBack {
public:
    void onSendOK() override {}
    void onReceive(const Bytes& data) override { add(dltest::Bytes(data)); }
    void onTimeout() override {}
    // Only the code is kept; the message is dropped, so tests compare plain lists of numbers.
    // Progress, timeouts and send confirmations leave no trace here, which means an entry in
    // answers_ can only have come through onReceive.
    void onError(int64_t code, const std::string&) override {
        std::lock_guard lock(mutex_);
        errors_.push_back(code);
    }
    void onProgress(const Bytes&) override {}
    // Returns a copy made under the lock, so a test can poll, compare or print it while further
    // callbacks still append.
    std::vector<Bytes> answers() {
        std::lock_guard lock(mutex_);
        return answers_;
    }
    std::vector<int64_t> errors() {
        std::lock_guard lock(mutex_);
        return errors_;
    }

private:
    void add(Bytes data) {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(data));
    }
    // Guards both vectors: callbacks may come from the manager's own thread while the test thread
    // polls through answers() and errors().
    std::mutex mutex_;
    std::vector<Bytes> answers_;
    std::vector<int64_t> errors_;
};

// The variant with its link state and error events reachable, to check which errors reach
// the caller in which state.
class ErrorGateManager : public BluetoothManagerMultiProtocol {
public:
    // The constructor is private, so std::make_shared could not reach it and the object is made
    // with new. The send thread is started only once the object is fully built and owned, not from
    // inside the constructor.
    static std::shared_ptr<ErrorGateManager> make(std::shared_ptr<platform::VirtualRadio> radio) {
        std::shared_ptr<ErrorGateManager> manager(new ErrorGateManager(std::move(radio)));
        manager->startSendThread();
        return manager;
    }
    // Sets the state directly, past the usual transitions, and must do so before raising the
    // error, because the state decides whether the error is passed on. The state is left as set;
    // the next raise() overwrites it.
    void raise(int32_t state, int64_t code) {
        mCommState.store(state);
        callbackOnError(code, "gate");
    }

private:
    explicit ErrorGateManager(std::shared_ptr<platform::VirtualRadio> radio)
        : BluetoothManagerMultiProtocol(std::move(radio)) {}
};

// Polls in logical time, so a change of time scale stretches both the limit and the 5 ms pause.
// The condition is tested before the deadline on each round: one that comes true during the last
// pause still counts, and one that already holds returns at once.
bool waitFor(const std::function<bool()>& done, double seconds) {
    const auto deadline = platform::Clock::deadlineAfter(platform::seconds(seconds));
    while (!done()) {
        if (platform::Clock::now() > deadline) return false;
        platform::Clock::sleepFor(platform::milliseconds(5));
    }
    return true;
}

class MultiProtocolLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The variable's presence alone turns the log on; even an empty value counts.
        pos::RLogCtrl::switchLog(std::getenv("LINK_LOG") != nullptr);
        radio = platform::VirtualRadio::create();
        manager = BluetoothManagerMultiProtocol::create(radio);
        recorder = std::make_shared<Recorder>();
    }
    // The fixture lets go of its manager before the peripherals are taken off the radio. The clock
    // settings are not fixture members and would carry over into the next test; resetting them
    // here also covers a test that a failed ASSERT ended early.
    void TearDown() override {
        manager.reset();
        radio->removeAllPeripherals();
        platform::Clock::setTimeScale(1.0);
        platform::Timeout::setRealTime(false);
    }
    // The name matters, since openDevice picks the protocol from it. The handler is set before the
    // reader joins the radio, so no connection can find the reader without it; with no handler
    // given, the reader keeps what create() gave it.
    std::shared_ptr<sim::EmulatedReader> addReader(const std::string& name,
                                                   std::shared_ptr<sim::DataFrameHandler> handler = nullptr) {
        sim::EmulatedReader::Config config;
        config.name = name;
        auto reader = sim::EmulatedReader::create(config);
        if (handler) reader->setHandler(std::move(handler));
        radio->addPeripheral(reader);
        return reader;
    }

    std::shared_ptr<platform::VirtualRadio> radio;
    std::shared_ptr<BluetoothManagerMultiProtocol> manager;
    std::shared_ptr<Recorder> recorder;
};

}  // namespace

// A frame is 02, the number (high byte first), the body length (high byte first), the body, 03,
// and a check byte that is the XOR of everything before it. First example: 02^00^00^00^01^01^03 =
// 01.
TEST(CompactLinkFrameTest, FrameLayoutAndCheck) {
    const Bytes body{0x01};
    EXPECT_EQ(CompactLinkFrame::build(0x0000, &body), (Bytes{0x02, 0x00, 0x00, 0x00, 0x01, 0x01, 0x03, 0x01}));
    // No body gives length 0 and the shortest frame, seven bytes; its check is 02^12^34^00^00^03 =
    // 27 (hex).
    EXPECT_EQ(CompactLinkFrame::build(0x1234, nullptr), (Bytes{0x02, 0x12, 0x34, 0x00, 0x00, 0x03, 0x27}));
    EXPECT_EQ(CompactLinkFrame::parseFull(CompactLinkFrame::build(7, &body)), body);
}

TEST(CompactLinkFrameTest, TamperedFramesAreRefused) {
    const Bytes body{0xAA, 0xBB, 0xCC};
    const Bytes sound = CompactLinkFrame::build(9, &body);
    struct Case {
        const char* name;
        Bytes frame;
    };
    Bytes badCheck = sound;
    badCheck.back() ^= 0x01;
    // Byte 4 is the low byte of the length. The sound frame has ten bytes for a body of three; a
    // length of four would need eleven, so the closing bytes would lie past the end.
    Bytes longLength = sound;
    longLength[4] = 0x04;
    const Case cases[] = {
        {"six bytes", Bytes(sound.begin(), sound.begin() + 6)},
        {"wrong check", badCheck},
        {"length past the frame", longLength},
        {"empty", Bytes{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(CompactLinkFrame::parseFull(c.frame));
    }
}

// The noise holds no 02, the byte that starts a frame. The first cut comes after 02 00 03 00, in
// the middle of the length field, so the assembler has to wait before it can even know how long
// the frame is.
TEST(CompactLinkFrameTest, AssemblerSkipsNoiseAndWaitsForTheWholeFrame) {
    const Bytes body{0x90, 0x00};
    const Bytes frame = CompactLinkFrame::build(3, &body);
    pos::CompactLinkFrameAssembler assembler;
    assembler.parseRecvData(Bytes{0x55, 0x66}, 10);
    assembler.parseRecvData(Bytes(frame.begin(), frame.begin() + 4), 10);
    EXPECT_FALSE(assembler.takeFrame());
    Bytes rest(frame.begin() + 4, frame.end());
    rest.insert(rest.end(), frame.begin(), frame.end());  // a second frame in the same piece
    assembler.parseRecvData(rest, 10);
    // One call hands out one whole frame, start and check bytes included. The two frames are
    // identical down to their number, and both come out: the assembler does not filter repeats.
    EXPECT_EQ(assembler.takeFrame(), frame);
    EXPECT_EQ(assembler.takeFrame(), frame);
    EXPECT_FALSE(assembler.takeFrame());
}

TEST_F(MultiProtocolLinkTest, ReaderNameChoosesTheProtocol) {
    const auto fula = addReader("FULA-0001");
    ASSERT_EQ(manager->openDevice(fula->identifier().toString(), recorder, pos::BluetoothManager::kDuplex), 0);
    EXPECT_EQ(manager->commProtocol(), BluetoothManagerMultiProtocol::kCompact);
    // Names are counted in characters (UTF-16 units): under four, the protocol stays as it was.
    struct Case {
        const char* name;
        int32_t protocol;
    };
    // Bytes or code points would give other results. The three Chinese characters take nine UTF-8
    // bytes but three units, so nothing changes; U+1F600 takes two units, so "R8" plus it is three
    // code points but four units and does choose.
    const Case cases[] = {
        {"FUL", BluetoothManagerMultiProtocol::kCompact},
        {"R8-E", BluetoothManagerMultiProtocol::kStandard},
        {"读卡器", BluetoothManagerMultiProtocol::kCompact},
        {"读卡器2", BluetoothManagerMultiProtocol::kStandard},
        {"读\U0001F600", BluetoothManagerMultiProtocol::kCompact},
        {"R8\U0001F600", BluetoothManagerMultiProtocol::kStandard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reader = addReader(c.name);
        // Opening the FULA reader first puts the protocol back to compact before each case. A name
        // that chooses nothing then shows as kCompact, and a name that chooses the standard
        // protocol shows as a change.
        ASSERT_EQ(manager->openDevice(fula->identifier().toString(), recorder, pos::BluetoothManager::kDuplex), 0);
        ASSERT_EQ(manager->openDevice(reader->identifier().toString(), recorder, pos::BluetoothManager::kDuplex), 0);
        EXPECT_EQ(manager->commProtocol(), c.protocol);
    }
    manager->closeResource();
}

TEST_F(MultiProtocolLinkTest, CompactAnswerFramesAreDelivered) {
    const auto fula = addReader("FULA-0001");
    ASSERT_EQ(manager->openDevice(fula->identifier().toString(), recorder, pos::BluetoothManager::kDuplex), 0);
    const Bytes answer{0x01, 0x02, 0x90, 0x00};
    const Bytes frame = CompactLinkFrame::build(0x0042, &answer);
    Bytes corrupt = frame;
    // Byte 5 is the first body byte, after the start byte, two of number and two of length. The
    // length stays right, so it is the check that fails, and the sound frame sent next must still
    // be found.
    corrupt[5] ^= 0xFF;
    manager->recvData(corrupt, kNotify);
    // Cut after the number, before the length field.
    manager->recvData(Bytes(frame.begin(), frame.begin() + 3), kNotify);
    manager->recvData(Bytes(frame.begin() + 3, frame.end()), kNotify);
    ASSERT_TRUE(waitFor([&] { return !recorder->answers().empty(); }, 5));
    // Gives a wrongly delivered second answer time to arrive; without the pause the comparison
    // could run before it and pass.
    platform::Clock::sleepFor(platform::milliseconds(50));
    EXPECT_EQ(recorder->answers(), std::vector<Bytes>{answer});
    manager->closeResource();
}

TEST_F(MultiProtocolLinkTest, ErrorsReachTheCallerByModeAndState) {
    // Code 20 (link lost) reaches the caller in every open state, code 12 (cancel done) only
    // while cancelling; other codes in duplex mode, or in master-slave mode during an exchange.
    using pos::BluetoothManager;
    struct Case {
        int32_t mode;
        int32_t state;
        int64_t code;
        bool delivered;
    };
    // Code 21 shares the exemption of code 20: it gets through in master-slave mode with no
    // exchange running, where code 8 is held back. The rows are grouped by mode, so the device is
    // opened only when the mode changes, twice in all.
    const Case cases[] = {
        {BluetoothManager::kMasterSlave, BluetoothManager::kOpen, 20, true},
        {BluetoothManager::kMasterSlave, BluetoothManager::kOpen, 21, true},
        {BluetoothManager::kMasterSlave, BluetoothManager::kOpen, 8, false},
        {BluetoothManager::kMasterSlave, BluetoothManager::kSent, 8, true},
        {BluetoothManager::kMasterSlave, BluetoothManager::kSent, 12, false},
        {BluetoothManager::kMasterSlave, BluetoothManager::kCancelling, 12, true},
        {BluetoothManager::kDuplex, BluetoothManager::kOpen, 8, true},
        {BluetoothManager::kDuplex, BluetoothManager::kOpen, 12, false},
    };
    const auto reader = addReader("R8-EMU-0006");
    auto gate = ErrorGateManager::make(radio);
    int32_t openMode = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " state " << c.state << " code " << c.code);
        if (c.mode != openMode) {
            ASSERT_EQ(gate->openDevice(reader->identifier().toString(), recorder, c.mode), 0);
            openMode = c.mode;
        }
        // The recorder is shared by all cases, so only what comes after this count belongs to the
        // present one.
        const size_t before = recorder->errors().size();
        gate->raise(c.state, c.code);
        // The closing 20 marks the end of the case: once it has arrived, a held-back code is known
        // to be missing without waiting out a fixed time. For code 8 held back the list is {20},
        // delivered it is {8, 20}; the first row gives {20, 20}.
        gate->raise(BluetoothManager::kOpen, 20);  // always delivered, after the case's own
        const std::vector<int64_t> expected = c.delivered ? std::vector<int64_t>{c.code, 20} : std::vector<int64_t>{20};
        // At least, not exactly, so that a surplus error reaches the exact comparison below and
        // shows up there in the list.
        ASSERT_TRUE(waitFor([&] { return recorder->errors().size() >= before + expected.size(); }, 5));
        const auto errors = recorder->errors();
        EXPECT_EQ(std::vector<int64_t>(errors.begin() + static_cast<std::ptrdiff_t>(before), errors.end()), expected);
    }
    gate->closeResource();
}

// The name has four characters or more and does not begin with FULA, so the standard protocol is
// used. The download handler passes the command on to the echo handler, which is why the expected
// answer is the command itself.
TEST_F(MultiProtocolLinkTest, StandardFramesStillExchange) {
    const auto reader = addReader("R8-EMU-0003",
                                  std::make_shared<sim::ReaderDownloadHandler>(std::make_shared<sim::EchoHandler>()));
    ASSERT_EQ(manager->openDevice(reader->identifier().toString(), recorder, pos::BluetoothManager::kMasterSlave), 0);
    const Bytes command{0x00, 0xB4, 0x01, 0x02, 0x90, 0x00};
    ASSERT_EQ(manager->exchangeData(command, 5000, recorder), 0);
    ASSERT_TRUE(waitFor([&] { return !recorder->answers().empty(); }, 5));
    EXPECT_EQ(recorder->answers(), std::vector<Bytes>{command});
    manager->closeResource();
}

TEST_F(MultiProtocolLinkTest, DirectAnswerEndsAtASilence) {
    const auto reader = addReader("R8-EMU-0004");
    ASSERT_EQ(manager->openDeviceDirectly(reader->identifier().toString(), recorder, pos::BluetoothManager::kDuplex), 0);
    ASSERT_EQ(manager->commProtocol(), BluetoothManagerMultiProtocol::kDirect);
    // Logical time runs slowly while the two pieces go in, so that the 1 ms silence lasts
    // 200 ms: a test thread held up between the two calls on a loaded machine must not
    // split them.
    platform::Clock::setTimeScale(200.0);
    manager->recvData(Bytes{0x01, 0x02}, kNotify);
    manager->recvData(Bytes{0x03}, kNotify);
    // At this scale the 5 ms pause between polls lasts one real second, so the limit allows about
    // ten looks.
    ASSERT_TRUE(waitFor([&] { return recorder->answers().size() == 1; }, 0.05));  // 10 s real
    platform::Clock::setTimeScale(1.0);
    // Back at normal speed, 50 ms is far beyond the 1 ms silence, so the byte that follows has to
    // start an answer of its own.
    platform::Clock::sleepFor(platform::milliseconds(50));
    manager->recvData(Bytes{0x04}, kNotify);
    ASSERT_TRUE(waitFor([&] { return recorder->answers().size() == 2; }, 5));
    EXPECT_EQ(recorder->answers(), (std::vector<Bytes>{{0x01, 0x02, 0x03}, {0x04}}));
    manager->closeResource();
    // Closing must also end the callback thread, not just the link.
    EXPECT_FALSE(manager->hasCallbackThread());
}

TEST_F(MultiProtocolLinkTest, DirectModeOpenedAgainStillDeliversAnswers) {
    // A name too short to choose a protocol keeps the direct mode of the first open; the
    // second open closes the link first, and its answers must still be read.
    const auto reader = addReader("R8");
    // The counter serves as the payload and as the expected number of answers: round 1 sends 01
    // and waits for one answer, round 2 sends 02 and waits for two. There is deliberately no
    // closeResource() between the rounds.
    for (size_t open = 1; open <= 2; ++open) {
        SCOPED_TRACE(open);
        ASSERT_EQ(manager->openDeviceDirectly(reader->identifier().toString(), recorder,
                                              pos::BluetoothManager::kDuplex), 0);
        ASSERT_EQ(manager->commProtocol(), BluetoothManagerMultiProtocol::kDirect);
        manager->recvData(Bytes{static_cast<uint8_t>(open)}, kNotify);
        ASSERT_TRUE(waitFor([&] { return recorder->answers().size() == open; }, 5));
    }
    EXPECT_EQ(recorder->answers(), (std::vector<Bytes>{{0x01}, {0x02}}));
    manager->closeResource();
    EXPECT_FALSE(manager->hasCallbackThread());
}

TEST_F(MultiProtocolLinkTest, DirectDownloadLandsInTheReader) {
    // The direct mode never resends: a frame the reader drops because its pieces came too
    // far apart fails the download. That gap (500 ms) is kept in real time at half speed, so
    // a loaded machine holding up the pieces of one frame does not split it.
    platform::Clock::setTimeScale(0.5);
    platform::Timeout::setRealTime(true);  // the reader's acknowledgements and answers keep their length
    auto handler = std::make_shared<sim::ReaderDownloadHandler>();
    const auto reader = addReader("R8-EMU-0005", handler);
    // 8199 bytes make two full 4096-byte sectors and a last one of 7 bytes; the 300-byte part
    // below fits into a single short sector.
    const Bytes control = dltest::partFile("CTRL-DIRECT", 2 * 4096 + 7, 21);
    const Bytes parameters = dltest::partFile("PAR-DIRECT", 300, 22);
    const std::string path = dltest::writeFile("direct.bin", dltest::buildPackage({control, parameters}));
    auto callback = std::make_shared<dltest::RecordingDownload>();
    // The test never opens the device itself; the downloader does. The downloader is a temporary
    // that this test lets go of at the end of the statement, so the results are read from the
    // callback, the handler and the manager.
    pos::CommDownloaderDirectly::create(*manager, callback)->launchDownloadProgress(reader->identifier().toString(), path);
    ASSERT_TRUE(callback->completed()) << callback->error().value_or(0);
    EXPECT_EQ(handler->store().installed('C'), control);
    EXPECT_EQ(handler->store().installed('P'), parameters);
    // By its name alone this reader would get the standard protocol, so kDirect here shows that
    // the download chose the direct mode.
    EXPECT_EQ(manager->commProtocol(), BluetoothManagerMultiProtocol::kDirect);
    EXPECT_EQ(reader->linkStats().badFrames, 0);
}

TEST(ReaderDownloadHandlerTest, CommandFramesGoOnToTheNextHandler) {
    // A reader command (class FF, P1 01, P2 00) shaped like a sector goes to the command side.
    auto echo = std::make_shared<sim::EchoHandler>();
    sim::ReaderDownloadHandler handler(echo);
    // Swallows whatever is sent back; the test judges by the echo handler's count and the sector
    // store instead.
    struct NoAnswer : sim::AnswerChannel {
        void sendProgress(const Bytes&) override {}
        void sendAnswer(const Bytes&) override {}
    };
    // The fifth byte, 02, is the length of the two data bytes 9F 02. Both sides are checked
    // afterwards: the command must arrive once at the next handler and must leave no sector in the
    // store.
    handler.handleData(Bytes{0xFF, 0x21, 0x01, 0x00, 0x02, 0x9F, 0x02}, std::make_shared<NoAnswer>());
    EXPECT_EQ(echo->commands(), 1);
    EXPECT_TRUE(handler.store().sectorsReceived().empty());
}
