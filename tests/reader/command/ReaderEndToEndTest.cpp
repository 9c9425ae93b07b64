// test-labels: threads
// The reader facade end to end over the real Bluetooth link and the emulated reader on the
// virtual radio: the device facade's search, open and identity; a swiped card with PIN; a
// chip card through the EMV steps; a contactless trade and its stored record; MACs; keys;
// printing; and each failure reaching the caller with its code, on the documented thread.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "core/GlobleData.h"
#include "platform/audio/AudioSession.h"
#include "platform/ble/VirtualRadio.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timeout.h"
#include "reader/bluetooth/ReaderResultCode.h"
#include "reader/command/DeviceManager.h"
#include "reader/command/ReaderManager.h"
#include "reader/download/ReaderPackage.h"
#include "sim/reader/EmulatedReader.h"
#include "sim/reader/ReaderCommandHandler.h"
#include "sim/reader/ReaderCrypto.h"
#include "sim/reader/ReaderDownloadHandler.h"
#include "sim/reader/ReaderTlv.h"
#include "support/Hex.h"
#include "tests/support/RealTimeWait.h"

using commandtest::hex;
using commandtest::hexOf;
using platform::Bytes;
using pos::ReaderManager;
using sim::ReaderCommandHandler;
namespace ReaderResultCode = pos::ReaderResultCode;

namespace {

// The outcome of one reader operation, waited for on the test's thread.
template <typename T>
struct Result {
    // Guards value and failure, which the callback writes on whatever thread it runs on. The two
    // atomics are read without it, so wait() can poll done while a callback holds the lock.
    std::mutex mutex;
    std::optional<T> value;
    std::optional<std::pair<std::string, std::string>> failure;
    std::atomic<bool> done{false};
    std::atomic<bool> onMain{false};

    // The callback keeps a bare pointer to this Result, so the Result has to outlive the
    // operation. done is set last: once wait() sees it, the value and the thread flag are already
    // in place.
    std::function<void(const T&)> success() {
        return [this](const T& v) {
            std::lock_guard<std::mutex> guard(mutex);
            value = v;
            onMain = platform::RunLoop::isMainThread();
            done = true;
        };
    }
    // The failing counterpart, with the same order of writes. A test hands both callbacks to one
    // command and then calls either get() or error(), depending on the end it expects.
    pos::FailedBlock failed() {
        return [this](const std::string& code, const std::string& message) {
            std::lock_guard<std::mutex> guard(mutex);
            failure = {code, message};
            onMain = platform::RunLoop::isMainThread();
            done = true;
        };
    }
    // Keeps polling until a callback has run or the time is up, and answers false in the second
    // case. Commands whose failures are reported on the main thread are waited for in the same
    // way.
    bool wait(double seconds = 20) {
        return testsupport::runUntilReal([this] { return done.load(); }, platform::seconds(seconds));
    }
    // Non-fatal checks are used because a fatal one can't return from a function with a result.
    // After a time-out or a failure the caller gets a default T and the test goes on, so a test
    // that slices the result checks its size first.
    T get() {
        EXPECT_TRUE(wait());
        std::lock_guard<std::mutex> guard(mutex);
        // The message after the check is only evaluated when the check fails, that is when failure
        // holds a value, so reading through it here is sound.
        EXPECT_FALSE(failure.has_value()) << failure->first << " " << failure->second;
        return value.value_or(T{});
    }
    // The mirror of get(). A command that did not fail gives the code "(succeeded)", which matches
    // no expected code and reads plainly in the test's output.
    std::pair<std::string, std::string> error() {
        EXPECT_TRUE(wait());
        std::lock_guard<std::mutex> guard(mutex);
        return failure.value_or(std::pair<std::string, std::string>{"(succeeded)", ""});
    }
};

// Each key is 16 bytes long and differs from the other two, so data made under one of them does
// not check out under another.
const Bytes kMacKey = hex("11223344556677888877665544332211");
const Bytes kPinKey = hex("0123012301230123ABCDABCDABCDABCD");
const Bytes kTrackKey = hex("F0E1D2C3B4A59687F0E1D2C3B4A59687");
const Bytes kPanBlock = hex("0222021234567890");  // the card field of the test card

class ReaderEndToEndTest : public ::testing::Test {
protected:
    // The radio and both readers are shared by all cases of the suite, and the time scale and the
    // time-out mode are process-wide settings. What belongs to a single case is made anew in
    // SetUp().
    static void SetUpTestSuite() {
        platform::Clock::setTimeScale(0.3);
        platform::Timeout::setRealTime(true);  // the reader's acknowledgements and answers keep their length
        readerPeripheral = sim::EmulatedReader::create();
        // The second reader's name does not start with R8. The device facade has to leave it out
        // of its list, while a direct search through ReaderManager reports both.
        sim::EmulatedReader::Config other;
        other.name = "X9-EMU-0002";
        otherPeripheral = sim::EmulatedReader::create(other);
        platform::VirtualRadio::shared()->addPeripheral(readerPeripheral);
        platform::VirtualRadio::shared()->addPeripheral(otherPeripheral);
    }
    // The link is closed while the readers are still on the radio. The clock and the time-outs
    // then go back to their normal values, so that suites running later in the same process are
    // not slowed or hurried.
    static void TearDownTestSuite() {
        ReaderManager::sharedInstance()->KLA_CloseDevice();
        platform::VirtualRadio::shared()->removeAllPeripherals();
        platform::Clock::setTimeScale(1.0);
        platform::Timeout::setRealTime(false);
    }
    // A new handler drops the keys, faults, counters and cards of the case before. The
    // ReaderManager is the shared instance, so its link may still be open from that case, and its
    // time-out is set again because some cases shorten it.
    void SetUp() override {
        handler = std::make_shared<ReaderCommandHandler>();
        readerPeripheral->setHandler(handler);
        reader = ReaderManager::sharedInstance();
        reader->setSendTimeout(70000);
    }
    // Opening through the device facade leaves the log on, and the log cases switch it on
    // themselves; this turns it off for the next case.
    void TearDown() override { reader->KLA_SwitchLog(0); }

    std::string readerId() const { return readerPeripheral->identifier().toString(); }
    // Reuses a link that is already up, so a case that needs a closed link calls KLA_CloseDevice()
    // itself. In result, 1 stands for "not answered yet", 0 for success, and other values are the
    // link's failure code. A fatal check here ends only open(), not the case that called it.
    void open() {
        if (reader->KLA_IsConnected()) return;
        std::atomic<int> result{1};
        reader->KLA_OpenDevice(
            readerId(), 1, 0, [&] { result = 0; }, [&](int32_t code, const std::string&) { result = code; });
        ASSERT_TRUE(testsupport::runUntilReal([&] { return result != 1; }, std::chrono::seconds(30)));
        ASSERT_EQ(result, 0);
    }
    // Loads a work key the way the sign-in does: under the master key, with its check value.
    // Returns the key as it travelled, sealed.
    Bytes importKey(ReaderCommandHandler::KeyKind kind, const Bytes& clear) {
        // The key is enciphered under the master key held by this case's handler, so the import is
        // tied to that handler. The check value is taken from the clear key, not the sealed one,
        // and goes behind the sealed bytes for the reader to compare after it has opened them.
        Bytes sealed = *sim::ReaderCrypto::encrypt(*handler->masterKey(), clear);
        const Bytes check = *sim::ReaderCrypto::checkValue(clear);
        sealed.insert(sealed.end(), check.begin(), check.end());
        Result<bool> loaded;
        reader->KLA_ImportKey({kind, 1, 0, sealed}, loaded.success(), loaded.failed());
        EXPECT_TRUE(loaded.get());
        return sealed;
    }

    static inline std::shared_ptr<sim::EmulatedReader> readerPeripheral;
    static inline std::shared_ptr<sim::EmulatedReader> otherPeripheral;
    std::shared_ptr<ReaderCommandHandler> handler;
    std::shared_ptr<ReaderManager> reader;
};

}  // namespace

// The log-in's road: search keeps only R8 readers, the chosen one opens, and its identity
// fills the global state's log-in fields.
TEST_F(ReaderEndToEndTest, DeviceFacadeFindsOpensAndReadsTheReader) {
    // An earlier case may have left the link open; the search and the open below start from a
    // closed one.
    reader->KLA_CloseDevice();
    const auto global = pos::GlobleData::sharedInstance();
    std::atomic<int> searches{0};
    std::string status = "-";
    pos::DeviceManager::sharedInstance()->getDeviceList([&](const std::string& s, const std::optional<std::string>& m) {
        status = s;
        EXPECT_FALSE(m.has_value());
        // Counted after the status is stored, because the wait below ends as soon as the count
        // rises.
        ++searches;
    });
    ASSERT_TRUE(testsupport::runUntilReal([&] { return searches > 0; }, std::chrono::seconds(30)));
    // Runs the main loop for a while longer, so that a second report of the same search would
    // still be counted before the check for exactly one.
    platform::RunLoop::main()->runUntil([] { return false; }, platform::milliseconds(300));
    EXPECT_EQ(searches, 1);
    EXPECT_EQ(status, "1");
    const auto found = global->deviceList();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].getName(), "R8-EMU-0001");
    EXPECT_EQ(found[0].getIdentifier(), readerId());

    // openDevice() is given no reader: it takes the one stored here in the global state, so this
    // has to come first.
    global->setDeviceInfo(found[0]);
    std::atomic<bool> opened{false};
    // Starts as true, so the later check for false can only pass if the callback really wrote its
    // own thread's answer.
    std::atomic<bool> openedOnMain{true};
    std::optional<std::string> openText;
    pos::DeviceManager::sharedInstance()->openDevice([&](const std::string& s, const std::optional<std::string>& m) {
        openText = m;
        openedOnMain = platform::RunLoop::isMainThread();
        opened = s == "1";
        if (s != "1") ADD_FAILURE() << "open failed";
    });
    ASSERT_TRUE(testsupport::runUntilReal([&] { return opened.load(); }, std::chrono::seconds(30)));
    EXPECT_EQ(openText, "连接设备成功");
    EXPECT_FALSE(openedOnMain);
    EXPECT_TRUE(reader->logFlag());

    // The user name is the last part of the sign text checked below, so it has to be set before
    // the device information is read.
    global->setLogin_username("op");
    std::atomic<bool> read{false};
    pos::DeviceManager::sharedInstance()->readDeviceInfo([&](const std::string& s, const std::optional<std::string>&) {
        EXPECT_EQ(s, "1");
        read = true;
    });
    ASSERT_TRUE(testsupport::runUntilReal([&] { return read.load(); }, std::chrono::seconds(30)));
    EXPECT_EQ(global->login_appcd(), "10000");
    EXPECT_EQ(global->login_hwver(), "V01.02.1023");
    EXPECT_EQ(global->login_devicecd(), "R8EMU0000001");
    // Four parts joined by bars: the first is the value login_appcd() holds, the third the device
    // code and the last the user name "op".
    EXPECT_EQ(global->login_sign(), "10000|vIM01.0001.10|R8EMU0000001|op");
    ASSERT_TRUE(global->terminalCap().has_value());
    EXPECT_TRUE(global->terminalCap()->isSuportRF);
    EXPECT_FALSE(global->terminalCap()->isSuportAudio);
}

// A reader failure while reading the identity answers ("0", absent) and writes nothing.
TEST_F(ReaderEndToEndTest, DeviceFacadeReadFailureLeavesTheLogInFieldsAlone) {
    open();
    const auto global = pos::GlobleData::sharedInstance();
    // Known values are put in first. Finding them unchanged at the end shows that the failed read
    // wrote nothing, which empty fields could not show.
    global->setLogin_devicecd(std::string("before"));
    global->setLogin_sign(std::string("before"));
    // Armed after open(), so that the refusal meets the command sent by readDeviceInfo().
    handler->addFault(sim::CommandFault::Refusal, 0x00);
    std::atomic<bool> answered{false};
    std::atomic<bool> onMain{true};
    std::string status;
    // Preset to a text, so that finding it absent later proves the callback passed an absent
    // message.
    std::optional<std::string> message = "-";
    pos::DeviceManager::sharedInstance()->readDeviceInfo(
        [&](const std::string& s, const std::optional<std::string>& m) {
            status = s;
            message = m;
            onMain = platform::RunLoop::isMainThread();
            answered = true;
        });
    ASSERT_TRUE(testsupport::runUntilReal([&] { return answered.load(); }, std::chrono::seconds(30)));
    EXPECT_EQ(status, "0");
    EXPECT_FALSE(message.has_value());
    EXPECT_FALSE(onMain);
    EXPECT_EQ(global->login_devicecd(), "before");
    EXPECT_EQ(global->login_sign(), "before");
}

TEST_F(ReaderEndToEndTest, OpeningAReaderOutOfRangeFails) {
    reader->KLA_CloseDevice();
    // No reader on the virtual radio has this identifier, so the connection can't be made. The
    // facade turns that into status "0" and one general text, without the link's own code.
    pos::GlobleData::sharedInstance()->setDeviceInfo(
        pos::RDeviceInfo("R8-GONE", "00000000-0000-0000-0000-000000000001", 1));
    std::atomic<bool> answered{false};
    std::string status, text;
    pos::DeviceManager::sharedInstance()->openDevice([&](const std::string& s, const std::optional<std::string>& m) {
        status = s;
        text = m.value_or("");
        answered = true;
    });
    ASSERT_TRUE(testsupport::runUntilReal([&] { return answered.load(); }, std::chrono::seconds(60)));
    EXPECT_EQ(status, "0");
    EXPECT_EQ(text, "连接设备失败");
}

// An open failure over Bluetooth carries the link's code with the Bluetooth text of that code.
TEST_F(ReaderEndToEndTest, BluetoothOpenFailureNamesItsCause) {
    // Which of these codes arrives is left open; the case only demands that the code is one of
    // them and that its text belongs to it.
    const std::map<int32_t, std::string> texts = {
        {ReaderResultCode::kOpenBadParameters, "参数无效"},
        {ReaderResultCode::kOpenConnectFailed, "建立蓝牙连接发生错误"},
        {ReaderResultCode::kOpenUnknownError, "未知错误！"},
        {ReaderResultCode::kOpenUnsupported, "当前设备不支持蓝牙"},
        {ReaderResultCode::kOpenBluetoothOff, "当前设备未开启蓝牙"},
    };
    reader->KLA_CloseDevice();
    std::atomic<bool> failed{false};
    int32_t code = 0;
    std::string text;
    reader->KLA_OpenDevice(
        "00000000-0000-0000-0000-000000000001", 1, 0, [] { ADD_FAILURE() << "opened"; },
        [&](int32_t got, const std::string& t) {
            // code and text are plain variables written on another thread. Storing to the atomic
            // last and reading it first in the wait makes them visible to the test thread.
            code = got;
            text = t;
            failed = true;
        });
    ASSERT_TRUE(testsupport::runUntilReal([&] { return failed.load(); }, std::chrono::seconds(60)));
    // Checked fatally before the lookup, since at() would throw for a code that is not in the map.
    ASSERT_EQ(texts.count(code), 1u) << code;
    EXPECT_EQ(text, texts.at(code)) << code;
}

// A second search empties the list of the first before reporting anew.
TEST_F(ReaderEndToEndTest, SecondSearchStartsFromAnEmptyList) {
    // Both rounds use the same ReaderManager, whose list outlives a search. Entries kept from the
    // first round would come on top of the two found in the second, while the counters start at
    // zero in each round because they are local.
    for (int round = 0; round < 2; ++round) {
        std::atomic<int> reported{0};
        std::vector<pos::RDeviceInfo> listed;
        std::atomic<bool> complete{false};
        ASSERT_TRUE(reader->KLA_SearchDevice(
            1000, [&](const pos::RDeviceInfo&) { ++reported; },
            [&](const std::vector<pos::RDeviceInfo>& devices) {
                listed = devices;
                complete = true;
            }));
        ASSERT_TRUE(testsupport::runUntilReal([&] { return complete.load(); }, std::chrono::seconds(30)));
        EXPECT_EQ(listed.size(), 2u) << round;  // the R8 reader and the other one
        EXPECT_EQ(reported, 2) << round;
        EXPECT_EQ(reader->deviceArray().size(), 2u) << round;
    }
}

TEST_F(ReaderEndToEndTest, BluetoothSwitchedOff) {
    // With a link still up the open could not show the failure asked for here, so the link is
    // closed before the radio goes off.
    reader->KLA_CloseDevice();
    platform::VirtualRadio::shared()->setPoweredOn(false);
    std::string status = "-";
    pos::DeviceManager::sharedInstance()->getDeviceList(
        [&](const std::string& s, const std::optional<std::string>&) { status = s; });
    EXPECT_EQ(status, "0");  // at once, on the caller's thread

    std::atomic<bool> failed{false};
    int32_t code = 0;
    std::string text;
    reader->KLA_OpenDevice(
        readerId(), 1, 0, [] { ADD_FAILURE() << "opened"; },
        [&](int32_t c, const std::string& t) {
            code = c;
            text = t;
            failed = true;
        });
    // The outcome is only stored at this point. The radio has to be on again before a fatal check
    // can leave the function, or every later case would find Bluetooth switched off.
    const bool answered = testsupport::runUntilReal([&] { return failed.load(); }, std::chrono::seconds(30));
    platform::VirtualRadio::shared()->setPoweredOn(true);
    ASSERT_TRUE(answered);
    EXPECT_EQ(code, ReaderResultCode::kOpenBluetoothOff);
    EXPECT_EQ(text, "当前设备未开启蓝牙");
}

// A reader in the headset jack is reported during the call even when Bluetooth is off; the
// search then answers false and never completes, and the device facade lists no reader.
// Nothing in this program names the audio-jack library but the reader facade itself.
TEST_F(ReaderEndToEndTest, HeadsetReaderWithBluetoothOff) {
    reader->KLA_CloseDevice();
    platform::VirtualRadio::shared()->setPoweredOn(false);
    platform::AudioSession::sharedInstance().setHeadsetPlugged(true);
    // The headset reader is expected to be reported from within KLA_SearchDevice() itself.
    // Comparing thread identities in the callback shows that, and it also allows the plain vector
    // to be filled without a lock.
    const auto caller = std::this_thread::get_id();
    std::vector<pos::RDeviceInfo> reported;
    bool onCaller = false;
    std::atomic<bool> completed{false};
    const bool started = reader->KLA_SearchDevice(
        1000,
        [&](const pos::RDeviceInfo& device) {
            reported.push_back(device);
            onCaller = std::this_thread::get_id() == caller;
        },
        [&](const std::vector<pos::RDeviceInfo>&) { completed = true; });
    std::string status = "-";
    pos::DeviceManager::sharedInstance()->getDeviceList(
        [&](const std::string& s, const std::optional<std::string>&) { status = s; });
    // Gives a completion that should not come 1.5 seconds to arrive; the loop only ends sooner if
    // it does come.
    platform::RunLoop::main()->runUntil([&] { return completed.load(); }, platform::milliseconds(1500));
    // Before any open a facade asks the audio-jack channel, which answers by the headset.
    const bool connectedWithHeadset = ReaderManager::create()->KLA_IsConnected();
    // Headset and radio are put back before the first check, so that a failing check can't leave
    // them changed for the cases that follow.
    platform::AudioSession::sharedInstance().setHeadsetPlugged(false);
    platform::VirtualRadio::shared()->setPoweredOn(true);
    EXPECT_TRUE(connectedWithHeadset);
    EXPECT_FALSE(ReaderManager::create()->KLA_IsConnected());

    EXPECT_FALSE(started);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].getIdentifier(), "AUDIOJACK");
    EXPECT_EQ(reported[0].getDevChannel(), 0);
    EXPECT_TRUE(onCaller);
    EXPECT_FALSE(completed);
    EXPECT_EQ(status, "0");
    EXPECT_TRUE(pos::GlobleData::sharedInstance()->deviceList().empty());
}

// The open of channel 0 is the link library's default: it succeeds without opening the
// audio jack, and the first command then fails as a send failure on the main thread.
TEST_F(ReaderEndToEndTest, AudioJackOpenSucceedsButItsCommandsFailToSend) {
    // A separate facade is used because an open changes its channel; the shared instance keeps its
    // Bluetooth channel for the other cases.
    const auto jack = ReaderManager::create();
    // Three states: 0 while waiting, 1 for success and -1 for failure, so the wait ends on either
    // answer and the check tells them apart.
    std::atomic<int> opened{0};
    jack->KLA_OpenDevice(
        "AUDIOJACK", 0, 0, [&] { opened = 1; }, [&](int32_t, const std::string&) { opened = -1; });
    ASSERT_TRUE(testsupport::runUntilReal([&] { return opened != 0; }, std::chrono::seconds(30)));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(jack->deviceChannel(), 0);
    Result<bool> buzzed;
    jack->KLA_Buzzer(buzzed.success(), buzzed.failed());
    EXPECT_EQ(buzzed.error(),
              (std::pair<std::string, std::string>{std::to_string(ReaderResultCode::kSendFailed), "数据发送失败"}));
    EXPECT_TRUE(buzzed.onMain);
}

// A swiped card: wait, tracks, card number, PIN block under the PIN key.
TEST_F(ReaderEndToEndTest, SwipedCardWithPin) {
    open();
    // Must come before the PIN entry: the reader enciphers the PIN block under this key, and the
    // block is opened with the same key at the end.
    importKey(ReaderCommandHandler::kPinKey, kPinKey);
    Result<int32_t> card;
    reader->KLA_WaitingCard(50, 3, "000000000100", card.success(), card.failed());
    // Leaves the command time to reach the reader, so the swipe happens during the wait and not
    // before it. The wait then answers 0 for a stripe card; the chip case below gets 1.
    platform::RunLoop::main()->runUntil([] { return false; }, platform::milliseconds(200));
    handler->presentCard(sim::ReaderCard::stripe());  // swiped while the reader waits
    EXPECT_EQ(card.get(), 0);
    EXPECT_FALSE(card.onMain);

    Result<pos::KLC_TrackDataInfo> tracks;
    reader->KLA_QueryTrackInfo({false, 1, std::nullopt, 0, 50, 7}, tracks.success(), tracks.failed());
    const auto plain = tracks.get();
    EXPECT_EQ(plain.track2, sim::ReaderCard::stripe().track2());
    EXPECT_EQ(plain.track1, sim::ReaderCard::stripe().track1());

    Result<std::string> pan;
    reader->KLA_QueryPAN(false, 1, {}, 0, pan.success(), pan.failed());
    EXPECT_EQ(pan.get(), "6222021234567890128");

    Result<std::optional<Bytes>> pin;
    pos::KLC_InputPIN request;
    request.code = 1;
    // The card field goes into the PIN block together with the PIN, so the expected block further
    // down has to be built from the same bytes.
    request.panBlock = kPanBlock;
    request.amount = "100";
    request.timeout = 50;
    reader->KLA_InputPin(request, pin.success(), pin.failed());
    // The same pause as before the swipe: the digits are typed only once the PIN command has had
    // time to arrive.
    platform::RunLoop::main()->runUntil([] { return false; }, platform::milliseconds(200));
    handler->typePin("123456");
    const auto block = pin.get();
    ASSERT_TRUE(block.has_value());
    // The block is deciphered with the clear key and compared with one built from the PIN and the
    // card field. This checks the key, the card field and the digits in one step.
    EXPECT_EQ(*sim::ReaderCrypto::decrypt(kPinKey, *block), sim::ReaderCrypto::pinBlock("123456", kPanBlock));
    // With a card field of zeros the block shows the PIN part alone: 06 for six digits, then
    // 123456, then F up to eight bytes.
    EXPECT_EQ(hexOf(sim::ReaderCrypto::pinBlock("123456", Bytes(8, 0))), "06123456FFFFFFFF");
}

TEST_F(ReaderEndToEndTest, EncipheredTracksUnderTheTrackKey) {
    open();
    importKey(ReaderCommandHandler::kTrackKey, kTrackKey);
    // The card is already there when the track query is sent, so no card wait is needed first.
    handler->presentCard(sim::ReaderCard::stripe());
    Result<pos::KLC_TrackDataInfo> tracks;
    reader->KLA_QueryTrackInfo({true, 1, hex("01020304"), 1, 50, 7}, tracks.success(), tracks.failed());
    const auto cipher = tracks.get();
    EXPECT_TRUE(cipher.isCipher);
    // The parser hands enciphered tracks over as hex text, which has to become bytes again before
    // it can be deciphered.
    const auto sealed = hex(cipher.track2.value_or(""));
    const auto clear = sim::ReaderCrypto::decrypt(kTrackKey, sealed);
    ASSERT_TRUE(clear.has_value());
    // Only as many characters as the track has are compared, so any fill added to complete the
    // last cipher block does not matter.
    EXPECT_EQ(platform::stringFromBytes(*clear).substr(0, sim::ReaderCard::stripe().track2().size()),
              sim::ReaderCard::stripe().track2());
}

// A chip card through start, progress, continue (online data), completion and end.
TEST_F(ReaderEndToEndTest, ChipCardThroughTheEmvSteps) {
    open();
    // Presented before the wait is sent, unlike the swiped card, so the wait finds the chip card
    // and answers 1.
    handler->presentCard(sim::ReaderCard::chip());
    Result<int32_t> card;
    reader->KLA_WaitingCard(50, 3, "000000000100", card.success(), card.failed());
    EXPECT_EQ(card.get(), 1);

    pos::KLC_EMVTradeInfo info;
    info.code = 6;
    // The amount is given as plain digits and reaches the chip data as six bytes: "100" is found
    // below in tag 9F02 as 000000000100.
    info.amount = "100";
    info.otherAmount = "0";
    info.date = "260102";
    info.time = "030405";
    Result<pos::KLC_EMVStartResult> start;
    reader->KLA_EMVStart(info, start.success(), start.failed());
    EXPECT_EQ(start.get().result, 0);

    Result<pos::KLC_EMVProgress> progress;
    reader->KLA_EMVProgress(progress.success(), progress.failed());
    const auto steps = progress.get();
    EXPECT_EQ(steps.result, 0);
    EXPECT_EQ(steps.pan, "6222021234567890128");

    Result<pos::KLC_EMVResult> online;
    reader->KLA_EMVContinue(1, std::nullopt, online.success(), online.failed());
    const auto data = online.get();
    // A0 is the result that comes with the data for online authorization; the start and the
    // progress step before it both end with 0.
    EXPECT_EQ(data.result, 0xA0);
    // The items start behind one leading byte, so the size is checked fatally before that byte is
    // skipped; without the skip the list would be read out of step.
    ASSERT_TRUE(data.dol.has_value() && data.dol->size() > 1);
    const auto items = sim::ReaderTlv::parseMap(Bytes(data.dol->begin() + 1, data.dol->end()));
    EXPECT_EQ(items.at(hex("5F34")), hex("01"));
    EXPECT_EQ(items.at(hex("9F02")), hex("000000000100"));
    EXPECT_EQ(items.at(hex("9A")), hex("260102"));
    // Twenty hex digits cover the 19 digits of the card number and the D that separates them from
    // the rest of track 2.
    EXPECT_EQ(hexOf(items.at(hex("57"))).substr(0, 20), "6222021234567890128D");
    EXPECT_EQ(items.at(hex("9F26")).size(), 8u);

    pos::KLC_EMVTradeComplete approved;
    // The host's answer is passed as the hex of its characters: "3030" is the text "00" and
    // "313233343536" is "123456".
    approved.responseCode = "3030";
    approved.authCode = "313233343536";
    Result<pos::KLC_EMVResult> complete;
    reader->KLA_EMVComplete(1, approved, complete.success(), complete.failed());
    const auto tc = complete.get();
    EXPECT_EQ(tc.result, 0);
    ASSERT_TRUE(tc.dol.has_value());
    // In EMV a 9F27 of 40 marks a transaction certificate, which is the chip's own approval of the
    // completed trade. The leading byte is skipped here as in the online data.
    EXPECT_EQ(sim::ReaderTlv::parseMap(Bytes(tc.dol->begin() + 1, tc.dol->end())).at(hex("9F27")), hex("40"));

    Result<bool> end;
    reader->KLA_EMVEnd(end.success(), end.failed());
    EXPECT_TRUE(end.get());
}

// A tapped card is approved offline; its record is counted, read, deleted.
TEST_F(ReaderEndToEndTest, ContactlessTradeAndItsStoredRecord) {
    open();
    handler->presentCard(sim::ReaderCard::contactless());
    pos::KLC_EMVTradeInfo info;
    info.amount = "1234";
    info.date = "260102";
    info.time = "030405";
    Result<pos::KLC_QPOBCResult> trade;
    // The trade is started directly, without a card wait. The amount and the date given here are
    // the ones the stored record has to show afterwards, with "1234" filled up to twelve digits.
    reader->KLA_QPBOCStart(info, trade.success(), trade.failed());
    EXPECT_EQ(trade.get().result, 0);

    Result<std::string> count;
    reader->KLA_QPBOCGetRecordNum(count.success(), count.failed());
    // The count is the hex text of one byte, hence "01" and not "1".
    EXPECT_EQ(count.get(), "01");

    Result<pos::KLC_QPOBCReadRecord> record;
    reader->KLA_QPBOCReadRecord(1, record.success(), record.failed());
    const auto stored = record.get();
    EXPECT_EQ(stored.amount, "000000001234");
    EXPECT_EQ(stored.pan, "6222021234567890128");
    EXPECT_EQ(stored.panSn, "01");
    EXPECT_EQ(stored.date, "260102");
    EXPECT_EQ(stored.time, "030405");

    Result<bool> deleted;
    reader->KLA_QPBOCDelOneRecord(1, deleted.success(), deleted.failed());
    EXPECT_TRUE(deleted.get());
    Result<pos::KLC_QPOBCReadRecord> gone;
    reader->KLA_QPBOCReadRecord(1, gone.success(), gone.failed());
    // Reading the record again proves that the deletion took effect. The code in angle brackets is
    // a status sent by the reader; failures on the link's side arrive as plain decimal numbers.
    EXPECT_EQ(gone.error().first, "<8e22>");
}

// The MAC the reader computes is the one documented for the payment host to recompute.
TEST_F(ReaderEndToEndTest, MacOverTheGivenData) {
    open();
    importKey(ReaderCommandHandler::kMacKey, kMacKey);
    const Bytes folded = hex("A1B2C3D4E5F60718");
    pos::KLC_CalculateMAC request;
    request.code = 1;
    request.panBlock = kPanBlock;
    request.data = folded;
    Result<std::optional<Bytes>> mac;
    reader->KLA_CalculateMAC(request, mac.success(), mac.failed());
    // The reader puts the card field in front of the data, so the expected MAC runs over 16 bytes:
    // the 8 of the card field, then the 8 of the data. The other order would give another MAC.
    Bytes input = kPanBlock;
    input.insert(input.end(), folded.begin(), folded.end());
    EXPECT_EQ(mac.get(), sim::ReaderCrypto::mac(kMacKey, input));

    // Without a card field the MAC covers the 8 data bytes alone. The rest of the request is
    // reused, so the card field is the only difference between the two commands.
    request.panBlock.reset();
    Result<std::optional<Bytes>> answerMac;
    reader->KLA_CalculateMAC(request, answerMac.success(), answerMac.failed());
    EXPECT_EQ(answerMac.get(), sim::ReaderCrypto::mac(kMacKey, folded));
}

TEST_F(ReaderEndToEndTest, SlipPrintedInTwoCopies) {
    open();
    // Four lines go in and three come out on the slip: the one with the empty text leaves no line,
    // so "1b40" is found at index 2. In the first line the second field arrives as the alignment
    // and the fourth as the zoom.
    const std::vector<pos::KLC_PrintLineStu> lines = {{0, 1, 0, 1, std::string("签购单")},
                                                      {0, 0, 0, 0, std::string("商户名称: 测试商户")},
                                                      {0, 0, 0, 0, std::string()},
                                                      {0, 0, 2, 0, std::string("1b40")}};
    Result<bool> printed;
    reader->KLA_printeMutilLine(2, lines, printed.success(), printed.failed());
    EXPECT_TRUE(printed.get());
    const auto slips = handler->printedSlips();
    ASSERT_EQ(slips.size(), 2u);
    // The copies are compared with each other first, so the detailed checks on the first one hold
    // for both.
    EXPECT_EQ(slips[0], slips[1]);
    ASSERT_EQ(slips[0].size(), 3u);
    EXPECT_EQ(slips[0][0].text, "签购单");
    EXPECT_EQ(slips[0][0].align, 1);
    EXPECT_EQ(slips[0][0].zoom, 1);
    EXPECT_EQ(slips[0][1].text, "商户名称: 测试商户");
    EXPECT_EQ(slips[0][2].text, "1b40");
}

// The firmware road of the log-in and about screens: the reader enters its update mode, then
// the file goes to the reader named by the last search, with progress up to the whole and
// one completion, on the download thread.
TEST_F(ReaderEndToEndTest, FirmwareDownloadToTheReaderOfTheLastSearch) {
    open();
    // The download handler is built on the case's own handler, which still sees the update
    // command: the reader can go from commands to file blocks without changing handlers in
    // between.
    const auto downloads = std::make_shared<sim::ReaderDownloadHandler>(handler);
    readerPeripheral->setHandler(downloads);
    Result<bool> entered;
    reader->KLA_EnterFirmWareUpdate(entered.success(), entered.failed());
    EXPECT_TRUE(entered.get());

    // The name takes the first 12 bytes and the next four stay zero. From byte 16 on the content
    // follows i * 7 + 3 cut to a byte, so byte 16 is 115 and byte 17 is 122; neighbouring bytes
    // differ, and a lost or shifted byte shows in the final comparison.
    Bytes firmware(6000, 0);
    const std::string header = "R8-CTRL-0102";
    std::copy(header.begin(), header.end(), firmware.begin());
    for (size_t i = 16; i < firmware.size(); ++i) firmware[i] = static_cast<uint8_t>(i * 7 + 3);
    const std::string path = (platform::Paths::tmp() / "reader-firmware.bin").string();
    {
        // The inner block closes the file before the download starts. Otherwise part of the
        // content could still sit in the stream's buffer when the file is read.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(firmware.data()), static_cast<std::streamsize>(firmware.size()));
    }
    // Stands in for a finished search. The wanted reader is second in the list, so taking simply
    // the first entry would send the file to the wrong one.
    reader->setDeviceArray({pos::RDeviceInfo("X9-EMU-0002", otherPeripheral->identifier().toString(), 1),
                            pos::RDeviceInfo("R8-EMU-0001", readerId(), 1)});

    // The progress callback runs on the download thread while this function owns the vector, so
    // both sides take the lock.
    std::mutex mutex;
    std::vector<std::pair<uint32_t, uint32_t>> progress;
    std::atomic<int> completions{0};
    std::atomic<int> error{0};
    std::atomic<bool> onMain{false};
    reader->KLA_Download(
        readerId(), path, [&] { ++completions; },
        [&](uint32_t done, uint32_t total) {
            std::lock_guard<std::mutex> guard(mutex);
            progress.emplace_back(done, total);
            // Only ever raised, never lowered: one call on the main thread is enough to fail the
            // check, whatever thread the later calls use.
            if (platform::RunLoop::isMainThread()) onMain = true;
        },
        [&](int32_t code) { error = code; });
    ASSERT_TRUE(testsupport::runUntilReal([&] { return completions > 0 || error != 0; }, std::chrono::seconds(60)));
    readerPeripheral->setHandler(handler);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(onMain);
    std::lock_guard<std::mutex> guard(mutex);
    ASSERT_FALSE(progress.empty());
    // The last report has to show the whole amount done, and the loop after it makes sure the
    // progress never steps back; equal neighbours are allowed.
    EXPECT_EQ(progress.back().first, progress.back().second);
    for (size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i].first, progress[i - 1].first);
    // What the emulated reader installed has to be the file byte for byte, its header included.
    EXPECT_EQ(downloads->store().installed(pos::ReaderPackage::kTypeControl), firmware);
}

// Identity, clock, battery, display, master key and the key-management exchange.
TEST_F(ReaderEndToEndTest, SmallCommandsAndTheMasterKeyExchange) {
    open();
    Result<pos::KLC_DateTime> clock;
    // The answer to setting the clock is not waited for. Commands go out one after another, so the
    // query sent next already reads the new time.
    reader->KLA_SetDateTime(
        "20260102030405", [](bool) {}, [](const std::string&, const std::string&) {});
    reader->KLA_GetDateTime(clock.success(), clock.failed());
    const auto now = clock.get();
    EXPECT_EQ(now.date, "20260102");
    EXPECT_EQ(now.time, "030405");

    Result<int32_t> battery;
    reader->KLA_QueryBattery(battery.success(), battery.failed());
    EXPECT_EQ(battery.get(), 4);

    Result<bool> shown;
    reader->KLA_ShowRowColText("余额: 12.34元", 1, 1, 50, 1, shown.success(), shown.failed());
    EXPECT_TRUE(shown.get());
    EXPECT_EQ(handler->displayedTexts(), std::vector<std::string>{"余额: 12.34元"});

    Result<bool> stored;
    reader->KLA_SetTerminalInfo({std::string("898100012340001"), std::string("测试商户"), std::string("10000001")},
                                stored.success(), stored.failed());
    EXPECT_TRUE(stored.get());
    // The reader keeps the three texts in the order they were given, joined by bars.
    EXPECT_EQ(handler->terminalInfo(), "898100012340001|测试商户|10000001");

    Result<bool> buzzed;
    reader->KLA_Buzzer(buzzed.success(), buzzed.failed());
    EXPECT_TRUE(buzzed.get());
    EXPECT_EQ(handler->buzzerCount(), 1);

    Result<bool> firmware;
    reader->KLA_EnterFirmWareUpdate(firmware.success(), firmware.failed());
    EXPECT_TRUE(firmware.get());
    EXPECT_TRUE(handler->firmwareUpdateRequested());

    Result<pos::KLC_MasterKey> key;
    reader->KLA_QueryMasterKey(key.success(), key.failed());
    EXPECT_TRUE(key.get().hasMasterKey);

    // Key management: the host proves the transport key, then sends the new master key.
    const Bytes transport(16, 0x22);
    Result<std::optional<Bytes>> auth;
    reader->KLA_GetTerminalAuth(auth.success(), auth.failed());
    const Bytes authData = auth.get().value_or(Bytes{});
    // The answer is 8 random bytes followed by the serial number. An absent answer has become an
    // empty one by now, so this check has to stop the case before the bytes are cut apart.
    ASSERT_GE(authData.size(), 8u);
    EXPECT_EQ(platform::stringFromBytes(Bytes(authData.begin() + 8, authData.end())), "R8EMU0000001");
    const Bytes readerRandom(authData.begin(), authData.begin() + 8);
    // The host proves that it knows the transport key by enciphering the reader's random bytes,
    // and adds 8 bytes of its own as a challenge in return.
    Bytes serverAuth = *sim::ReaderCrypto::encrypt(transport, readerRandom);
    const Bytes hostRandom = hex("0102030405060708");
    serverAuth.insert(serverAuth.end(), hostRandom.begin(), hostRandom.end());
    Result<bool> accepted;
    reader->KLA_DispatchServerAuth(serverAuth, accepted.success(), accepted.failed());
    EXPECT_TRUE(accepted.get());
    Result<std::optional<Bytes>> update;
    reader->KLA_GetUpdateKey(update.success(), update.failed());
    const Bytes updateData = update.get().value_or(Bytes{});
    ASSERT_GE(updateData.size(), 8u);
    // The reader's side of the proof: its answer has to start with the host's random bytes
    // enciphered under the same transport key.
    EXPECT_EQ(Bytes(updateData.begin(), updateData.begin() + 8), *sim::ReaderCrypto::encrypt(transport, hostRandom));
    const Bytes newMaster = hex("00112233445566778899AABBCCDDEEFF");
    // The new master key travels under the transport key, not under the old master key, with the
    // check value of the clear key behind it as in importKey().
    Bytes sealed = *sim::ReaderCrypto::encrypt(transport, newMaster);
    const Bytes check = *sim::ReaderCrypto::checkValue(newMaster);
    sealed.insert(sealed.end(), check.begin(), check.end());
    Result<bool> installed;
    reader->KLA_UpdateMasterKey(sealed, installed.success(), installed.failed());
    EXPECT_TRUE(installed.get());
    EXPECT_EQ(handler->masterKey(), newMaster);
}

// Each failure reaches the failed callback with its code and text, on the link's callback
// thread; the next command then runs normally.
TEST_F(ReaderEndToEndTest, FailuresReachTheCaller) {
    open();
    // The silent case below has to wait for the whole time-out, so it is cut to 3 seconds here;
    // SetUp() restores the long one for the next case.
    reader->setSendTimeout(3000);
    // The first three rows are statuses sent by the reader, shown in angle brackets with one
    // common text. The last three are found on the receiving side, with a number and a text of
    // their own.
    const struct {
        const char* name;
        std::function<void(ReaderCommandHandler&)> arm;
        std::string code;
        std::string message;
    } cases[] = {
        {"paper out", [](auto& h) { h.setPaperOut(true); }, "<8e31>", "报文错误返回，详见报文错误列表！"},
        {"cancelled on the reader", [](auto& h) { h.addFault(sim::CommandFault::CancelledOnReader); }, "<8e11>",
         "报文错误返回，详见报文错误列表！"},
        {"refusal", [](auto& h) { h.addFault(sim::CommandFault::Refusal); }, "<6985>",
         "报文错误返回，详见报文错误列表！"},
        {"empty answer", [](auto& h) { h.addFault(sim::CommandFault::EmptyAnswer); },
         std::to_string(ReaderResultCode::kEmptyAnswer), "返回数据为空"},
        {"one-byte answer", [](auto& h) { h.addFault(sim::CommandFault::OneByteAnswer); },
         std::to_string(ReaderResultCode::kUnparsableAnswer), "解析指令错误"},
        {"silence", [](auto& h) { h.addFault(sim::CommandFault::Silence); },
         std::to_string(ReaderResultCode::kAnswerTimeout), "从设备接收数据超时"},
    };
    const std::vector<pos::KLC_PrintLineStu> lines = {{0, 0, 0, 0, std::string("OK")}};
    for (const auto& c : cases) {
        c.arm(*handler);
        Result<bool> printed;
        reader->KLA_printeMutilLine(1, lines, printed.success(), printed.failed());
        EXPECT_EQ(printed.error(), (std::pair<std::string, std::string>{c.code, c.message})) << c.name;
        EXPECT_FALSE(printed.onMain) << c.name;
        // Lack of paper is a state that lasts until it is cleared, while an added fault is used up
        // by the command it meets. Without this the following rows would fail for want of paper.
        handler->setPaperOut(false);
        // A command that has nothing to do with printing shows that the failure did not block the
        // queue or leave an old answer on the link.
        Result<bool> next;
        reader->KLA_Buzzer(next.success(), next.failed());
        EXPECT_TRUE(next.get()) << c.name;
    }
    // None of the failed print commands may have left a slip behind, not even the one that was
    // carried out in silence.
    EXPECT_TRUE(handler->printedSlips().empty());
}

TEST_F(ReaderEndToEndTest, CommandsToAClosedLinkFailAsSendFailuresOnTheMainThread) {
    open();
    reader->KLA_CloseDevice();
    Result<bool> first;
    Result<pos::KLC_DateTime> second;
    reader->KLA_Buzzer(first.success(), first.failed());
    // Sent without waiting for the first one, so a failed send also has to release the command
    // queued behind it.
    reader->KLA_GetDateTime(second.success(), second.failed());
    EXPECT_EQ(first.error(),
              (std::pair<std::string, std::string>{std::to_string(ReaderResultCode::kSendFailed), "数据发送失败"}));
    EXPECT_EQ(second.error().first, std::to_string(ReaderResultCode::kSendFailed));
    EXPECT_TRUE(first.onMain);
}

// A second road opens the reader while a card wait is in flight: the wait fails once, with the
// lost-link code and the link's words, and the command queued next goes out on the new link.
TEST_F(ReaderEndToEndTest, ACommandWhoseLinkIsOpenedAgainFailsOnceAndTheQueueGoesOn) {
    open();
    // Taken before the command is sent, because the handler may have counted other commands
    // already; only the rise above this number matters.
    const int before = handler->commandCount();
    Result<int32_t> card;
    // Result keeps just the last outcome and can't show a second one. The wrappers below count
    // each end and then pass it on to the Result.
    std::atomic<int> cardEnds{0};
    reader->KLA_WaitingCard(
        60, 3, "000000000100",
        [&, done = card.success()](const int32_t& kind) {
            ++cardEnds;
            done(kind);
        },
        [&, failed = card.failed()](const std::string& code, const std::string& message) {
            ++cardEnds;
            failed(code, message);
        });
    // The second open may only start once the reader has the card wait, or the command would still
    // be unsent when the link goes.
    ASSERT_TRUE(testsupport::runUntilReal([&] { return handler->commandCount() > before; }, std::chrono::seconds(20)));

    std::atomic<int> reopened{1};
    // Called directly, since the open() of this fixture does nothing while the link is up.
    reader->KLA_OpenDevice(
        readerId(), 1, 0, [&] { reopened = 0; }, [&](int32_t code, const std::string&) { reopened = code; });
    ASSERT_TRUE(testsupport::runUntilReal([&] { return reopened != 1; }, std::chrono::seconds(30)));
    ASSERT_EQ(reopened, 0);
    EXPECT_EQ(card.error(), (std::pair<std::string, std::string>{std::to_string(ReaderResultCode::kLinkLost),
                                                                 ReaderResultCode::kLinkClosedMessage}));
    EXPECT_FALSE(card.onMain);

    Result<pos::KLC_DeviceInfo> info;
    reader->KLA_GetDeviceInfo(info.success(), info.failed());
    EXPECT_EQ(info.get().productSN, "R8EMU0000001");
    // Counted after another command has gone through completely, which gives a late second end of
    // the card wait time to show itself.
    EXPECT_EQ(cardEnds, 1);
    EXPECT_FALSE(reader->isCmdExecute());
}

// A command sent while the link is down is carried once the link's own threads have mended
// it. Here the reader comes back in range from a timer on the main loop, so the command can
// only succeed if nothing holds that loop while the link reconnects.
TEST_F(ReaderEndToEndTest, ACommandOnALostLinkReconnectsOffTheMainThread) {
    platform::Clock::setTimeScale(1.0);  // every reconnection try waits its whole 0.32 s
    open();
    const auto radio = platform::VirtualRadio::shared();
    radio->removePeripheral(readerPeripheral->identifier());
    // The command below has to start on a link already known to be lost, so the main loop runs
    // until the loss has been noticed.
    ASSERT_TRUE(platform::RunLoop::main()->runUntil([&] { return !reader->KLA_IsConnected(); }, platform::seconds(10)));
    std::atomic<int> ticks{0};
    // Ticks every 20 ms on the main loop, and the reader returns at the second tick, after about
    // 40 ms. If sending the command held up the main thread, no tick would come and the reader
    // would stay away.
    const auto timer = platform::Timer::scheduled(
        platform::milliseconds(20), true,
        [&](platform::Timer&) {
            if (++ticks == 2) radio->addPeripheral(readerPeripheral);
        },
        platform::RunLoop::main());
    Result<bool> buzzed;
    reader->KLA_Buzzer(buzzed.success(), buzzed.failed());
    const bool answered = buzzed.wait();
    timer->invalidate();
    // When the timer never got that far, the reader is put back by hand. This and the time scale
    // are restored before the fatal check, because later cases need both.
    if (ticks < 2) radio->addPeripheral(readerPeripheral);
    platform::Clock::setTimeScale(0.3);
    ASSERT_TRUE(answered);
    EXPECT_TRUE(buzzed.get());
    EXPECT_FALSE(buzzed.onMain);
    // The command may be tried on the lost link and again on the mended one, but the reader has to
    // carry it out just once.
    EXPECT_EQ(handler->buzzerCount(), 1);
}

TEST_F(ReaderEndToEndTest, MissingKeysAndCardsAreReaderCodes) {
    open();
    Result<std::optional<Bytes>> mac;
    // The handler is new in each case, so no work key is loaded and the MAC has nothing to be made
    // with.
    pos::KLC_CalculateMAC request;
    request.data = hex("01");
    reader->KLA_CalculateMAC(request, mac.success(), mac.failed());
    EXPECT_EQ(mac.error().first, "<ca04>");
    Result<pos::KLC_TrackDataInfo> tracks;
    reader->KLA_QueryTrackInfo({}, tracks.success(), tracks.failed());
    EXPECT_EQ(tracks.error().first, "<8e50>");
    Result<bool> badKey;
    // These bytes were not sealed under the master key as importKey() does it, so the check value
    // at their end does not match and the reader refuses the key.
    reader->KLA_ImportKey({2, 1, 0, Bytes(20, 0x01)}, badKey.success(), badKey.failed());
    EXPECT_EQ(badKey.error().first, "<ca02>");
}

// With both logs on (the command layer's and the link library's), card numbers and tracks
// never reach the log whole.
TEST_F(ReaderEndToEndTest, LogMasksCardData) {
    open();
    reader->KLA_SwitchLog(3);
    handler->presentCard(sim::ReaderCard::stripe());
    // Both logs write to the standard error stream; everything from here to GetCapturedStderr() is
    // collected for the searches below.
    testing::internal::CaptureStderr();
    Result<pos::KLC_TrackDataInfo> tracks;
    reader->KLA_QueryTrackInfo({}, tracks.success(), tracks.failed());
    EXPECT_TRUE(tracks.get().track2.has_value());
    Result<std::string> pan;
    reader->KLA_QueryPAN(false, 1, {}, 0, pan.success(), pan.failed());
    EXPECT_FALSE(pan.get().empty());
    // The chip's online data carries the card number and track 2 in packed digits.
    handler->presentCard(sim::ReaderCard::chip());
    pos::KLC_EMVTradeInfo info;
    info.amount = "100";
    Result<pos::KLC_EMVStartResult> start;
    reader->KLA_EMVStart(info, start.success(), start.failed());
    start.get();
    Result<pos::KLC_EMVResult> online;
    reader->KLA_EMVContinue(1, std::nullopt, online.success(), online.failed());
    EXPECT_TRUE(online.get().dol.has_value());
    const std::string log = testing::internal::GetCapturedStderr();
    // These three lines prove that both logs were really written. On an empty log the searches for
    // card data would pass without showing anything.
    EXPECT_NE(log.find("onReceive data ====="), std::string::npos) << log;
    EXPECT_NE(log.find("cmddata ====="), std::string::npos) << log;
    EXPECT_NE(log.find("exchangeBluetoothData"), std::string::npos) << log;  // the link's own lines
    // The card number is 6222 021234567890 128. The needle spans the nine digits that masking
    // hides and a few visible ones on either side, so it is found only if the hidden part was
    // written out. It is looked for as hex of the text and as bare digits, which also covers
    // packed digits logged in hex.
    EXPECT_EQ(log.find(hexOf(platform::bytesFromString("021234567890"))), std::string::npos) << log;
    Bytes lower = platform::bytesFromString("021234567890");
    std::string lowerHex;
    for (char c : hexOf(lower)) lowerHex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(log.find(lowerHex), std::string::npos) << log;
    EXPECT_EQ(log.find("021234567890"), std::string::npos) << log;
}

std::string lowerCase(std::string text) {
    // The cast to unsigned char is needed because tolower() is undefined for negative values, and
    // the log can hold bytes outside ASCII.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// With every reader log on, the log of a whole card session (key loading, a swipe with its
// tracks, card number and PIN, a chip card's EMV data, a MAC) holds none of its secrets, in
// text or in hex of either case.
TEST_F(ReaderEndToEndTest, TheLogOfACardSessionHoldsNoSecret) {
    open();
    reader->KLA_SwitchLog(3);
    // Started before the keys are loaded, so that the import commands are part of the log being
    // searched.
    testing::internal::CaptureStderr();
    std::vector<std::pair<std::string, std::string>> secrets;  // what, needle (lower case)
    // Stores a secret as the hex it would have in the log, in lower case because the whole log is
    // lowered before the search.
    const auto keep = [&](const std::string& what, const Bytes& bytes) {
        secrets.emplace_back(what, lowerCase(hexOf(bytes)));
    };
    for (const auto& [kind, clear] :
         {std::pair{ReaderCommandHandler::kPinKey, kPinKey}, std::pair{ReaderCommandHandler::kMacKey, kMacKey},
          std::pair{ReaderCommandHandler::kTrackKey, kTrackKey}}) {
        // importKey() returns the bytes exactly as they were sent, so the sealed form is searched
        // for as well as the clear key.
        keep("sealed key", importKey(kind, clear));
        keep("clear key", clear);
    }

    handler->presentCard(sim::ReaderCard::stripe());
    Result<pos::KLC_TrackDataInfo> plain;
    reader->KLA_QueryTrackInfo({false, 1, std::nullopt, 0, 50, 7}, plain.success(), plain.failed());
    EXPECT_EQ(plain.get().track2, sim::ReaderCard::stripe().track2());
    Result<pos::KLC_TrackDataInfo> cipher;
    reader->KLA_QueryTrackInfo({true, 1, hex("01020304"), 1, 50, 7}, cipher.success(), cipher.failed());
    // If the track were absent the needle would be empty, and an empty text is found in any log,
    // so the final check would fail rather than pass unnoticed.
    keep("enciphered track 2", hex(cipher.get().track2.value_or("")));
    Result<std::string> pan;
    reader->KLA_QueryPAN(false, 1, {}, 0, pan.success(), pan.failed());
    EXPECT_EQ(pan.get(), "6222021234567890128");
    Result<std::optional<Bytes>> pin;
    pos::KLC_InputPIN request;
    request.code = 1;
    request.panBlock = kPanBlock;
    request.amount = "100";
    request.timeout = 50;
    reader->KLA_InputPin(request, pin.success(), pin.failed());
    platform::RunLoop::main()->runUntil([] { return false; }, platform::milliseconds(200));
    handler->typePin("123456");
    keep("PIN block", pin.get().value_or(Bytes{0x00}));
    keep("PAN block", kPanBlock);

    // Replaces the stripe card, so the EMV commands that follow add the packed card number and
    // track 2 of the chip to the log.
    handler->presentCard(sim::ReaderCard::chip());
    pos::KLC_EMVTradeInfo info;
    info.amount = "100";
    Result<pos::KLC_EMVStartResult> start;
    reader->KLA_EMVStart(info, start.success(), start.failed());
    start.get();
    Result<pos::KLC_EMVProgress> progress;
    reader->KLA_EMVProgress(progress.success(), progress.failed());
    EXPECT_EQ(progress.get().pan, "6222021234567890128");
    Result<pos::KLC_EMVResult> online;
    reader->KLA_EMVContinue(1, std::nullopt, online.success(), online.failed());
    EXPECT_TRUE(online.get().dol.has_value());

    pos::KLC_CalculateMAC mac;
    mac.code = 1;
    mac.panBlock = kPanBlock;
    mac.data = hex("A1B2C3D4E5F60718");
    Result<std::optional<Bytes>> macked;
    reader->KLA_CalculateMAC(mac, macked.success(), macked.failed());
    EXPECT_TRUE(macked.get().has_value());
    // Lowering the log once lets one needle cover hex written in either case. Every needle, and
    // every line label looked for below, therefore has to be lower case too.
    const std::string log = lowerCase(testing::internal::GetCapturedStderr());
    reader->KLA_SwitchLog(0);

    const std::string middle = "021234567890";  // the card number's hidden digits
    secrets.emplace_back("card number", middle);
    keep("card number in text", platform::bytesFromString(middle));
    // The text starts at the separator behind the card number, so it finds the rest of track 2
    // even where the number itself was masked. In the chip's packed form the separator is a D,
    // hence the third variant.
    secrets.emplace_back("track 2", "=2812101");
    keep("track 2 in text", platform::bytesFromString("=2812101"));
    secrets.emplace_back("chip track 2", "d2812101");
    secrets.emplace_back("cardholder", "zhang/san");
    // The hex is made from the capital letters as they stand on the card; lowering the log changes
    // the case of the hex digits but not the characters they encode.
    keep("cardholder in text", platform::bytesFromString("ZHANG/SAN"));
    ASSERT_NE(log.find("cmddata ====="), std::string::npos);
    ASSERT_NE(log.find("onreceive data ====="), std::string::npos);
    ASSERT_NE(log.find("exchangebluetoothdata"), std::string::npos);  // the link's own lines
    for (const auto& [what, needle] : secrets) EXPECT_EQ(log.find(needle), std::string::npos) << what << ": " << needle;
}
