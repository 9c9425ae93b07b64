/*
 * Drives the emulated reader from the phone's side across a virtual radio, from scan and
 * connection to framed commands and their answers. A test calls start() for a fresh radio, reader
 * and phone, then connects and enables the module before it sends a frame. The frame travels in
 * pieces, paced by credits when the module has granted them, and the reader's acknowledgement and
 * answer come back as notifications that the phone joins into frames. Unless a fault or another
 * handler is set, frame 0 is the acknowledgement and frame 1 the echoed body. Traffic takes time,
 * so results are waited for before they are checked.
 */
#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "sim/reader/EchoHandler.h"
#include "sim/reader/EmulatedReader.h"
#include "sim/reader/ReaderGatt.h"
#include "support/RawPhone.h"

using namespace sim;
using namespace readertest;

namespace {

// The emulated reader on a virtual radio, met by a bare central.
class EmulatedReaderTest : public ::testing::Test {
protected:
    // Builds all three objects anew, so a test may call it again in a loop for another MTU or
    // script. A failed ASSERT in here leaves only this helper: the calling test runs on.
    void start(uint16_t mtu, CreditModule::Script script = CreditModule::Script::Normal) {
        VirtualRadio::Settings settings;
        settings.mtu = mtu;
        radio = VirtualRadio::create(settings);
        EmulatedReader::Config config;
        config.name = "R8-EMU-0042";
        config.module.script = script;
        // The reader sends an unacknowledged answer again after this time. Most tests never
        // acknowledge, so a check that counts notifications has to run within these 400 ms.
        config.link.ackTimeout = milliseconds(400);
        reader = EmulatedReader::create(config);
        radio->addPeripheral(reader);
        phone = RawPhone::create(radio);
        ASSERT_TRUE(phone->waitPoweredOn());
    }

    // The module can be enabled only on a live connection, so the order is fixed. After a
    // disconnect both steps are due again.
    void connectAndEnable() {
        ASSERT_TRUE(phone->connect(reader->identifier()));
        ASSERT_TRUE(phone->enableModule());
    }

    // These are null until start() has run, so a test must call it before touching them.
    std::shared_ptr<VirtualRadio> radio;
    std::shared_ptr<EmulatedReader> reader;
    std::shared_ptr<RawPhone> phone;
};

// Adds one peripheral without any name and one with a foreign name, so the search has to cope with
// both. All three are found, and only the reader matches.
TEST_F(EmulatedReaderTest, ScanFindsTheReaderAmongOtherPeripherals) {
    start(185);
    VirtualPeripheral::Config unnamed;
    VirtualPeripheral::Config scale;
    scale.localName = "BodyScale";
    scale.name = "BodyScale";
    radio->addPeripheral(std::make_shared<VirtualPeripheral>(unnamed));
    radio->addPeripheral(std::make_shared<VirtualPeripheral>(scale));

    auto found = phone->scan(3);
    EXPECT_EQ(found.size(), 3u);
    std::vector<Found> readers;
    for (const auto& each : found) {
        // The advertised name comes first, then the peripheral's own name, then an empty text. The
        // unnamed peripheral ends at the empty text, which cannot contain "R8".
        std::string name = each.advertisement.localName.value_or(each.peripheral->name().value_or(""));
        if (name.find("R8") != std::string::npos) readers.push_back(each);
    }
    ASSERT_EQ(readers.size(), 1u);
    EXPECT_EQ(readers[0].peripheral->identifier(), reader->identifier());
    EXPECT_EQ(readers[0].advertisement.localName, std::optional<std::string>("R8-EMU-0042"));
    EXPECT_EQ(readers[0].peripheral->name(), std::optional<std::string>("R8-EMU-0042"));
}

TEST_F(EmulatedReaderTest, ExposesTheReaderGattLayout) {
    start(185);
    ASSERT_TRUE(phone->connect(reader->identifier()));
    struct Case {
        BleUUID uuid;
        uint32_t properties;
    };
    const Case cases[] = {
        {ReaderGatt::receiveChannel(), CharacteristicProperty::Notify},
        {ReaderGatt::sendChannel(), CharacteristicProperty::Write | CharacteristicProperty::WriteWithoutResponse},
        {ReaderGatt::moduleCommand(), CharacteristicProperty::Write | CharacteristicProperty::Notify},
        {ReaderGatt::firmwareRevision(), CharacteristicProperty::Read},
    };
    // The properties are compared as a whole, so an extra one fails the test just as a missing one
    // does.
    for (const auto& c : cases) {
        auto characteristic = phone->characteristic(c.uuid);
        ASSERT_TRUE(characteristic) << c.uuid.toString();
        EXPECT_EQ(characteristic->properties(), c.properties) << c.uuid.toString();
    }
    ASSERT_EQ(phone->peripheral()->services().size(), 2u);
    EXPECT_EQ(phone->peripheral()->services()[1]->uuid().toString(), "180A");
    EXPECT_EQ(phone->read(ReaderGatt::firmwareRevision()), platform::bytesFromString("2131"));
}

// The whole road at both MTUs: enable the module, write a 600-byte command in MTU - 3
// pieces paced by credits, get the acknowledgement and the echo back in order.
TEST_F(EmulatedReaderTest, EchoesSixHundredBytesPacedByCredits) {
    for (uint16_t mtu : {uint16_t{23}, uint16_t{185}}) {
        SCOPED_TRACE(mtu);
        start(mtu);
        connectAndEnable();
        auto events = phone->moduleEvents();
        ASSERT_EQ(events.size(), 1u);
        // The last two bytes carry the MTU, 23 or 185, and the 8 credits granted. Both MTUs fit
        // into one byte.
        EXPECT_EQ(events[0], (Bytes{0x00, 0x24, 0x00, static_cast<uint8_t>(mtu), 8}));
        EXPECT_TRUE(reader->moduleStats().vendorEnabled);

        Bytes command(600);
        // The values repeat only after 256 bytes, so a lost, doubled or swapped piece shows up as
        // a different body in the echo.
        for (size_t i = 0; i < command.size(); ++i) command[i] = static_cast<uint8_t>(i * 7);
        ASSERT_TRUE(phone->sendFrame({LinkFrame::kData, 0x1000, command}));
        ASSERT_TRUE(phone->waitForFrames(2));
        auto frames = phone->frames();
        EXPECT_EQ(frames[0].type, LinkFrame::kAck);
        // An acknowledgement carries the number of the frame it answers plus one: 0x1000 is
        // acknowledged with 0x1001.
        EXPECT_EQ(frames[0].number, 0x1001);
        EXPECT_EQ(frames[1].type, LinkFrame::kData);
        EXPECT_EQ(frames[1].body, command);
        EXPECT_EQ(phone->badFrames(), 0);

        // The frame is 600 bytes of body and 8 of framing, divided by the piece size and rounded
        // up. MTU 23 gives pieces of 20, so (608 + 19) / 20 = 31 pieces; MTU 185 gives pieces of
        // 182, so (608 + 181) / 182 = 4.
        size_t pieces = (608 + (mtu - 3u) - 1) / (mtu - 3u);
        EXPECT_EQ(reader->piecesWithoutResponse(), static_cast<int>(pieces));
        for (const auto& piece : phone->notifications(ReaderGatt::receiveChannel())) {
            EXPECT_LE(piece.size(), mtu - 3u);
        }
        auto module = reader->moduleStats();
        EXPECT_EQ(module.overruns, 0);
        // Every credit comes back once the module has drained the pieces.
        EXPECT_TRUE(RawPhone::waitUntil([&] { return phone->credits() == 8; }));
        // Both sides keep their own count of the credits, and the two must agree once all is
        // quiet.
        EXPECT_EQ(reader->moduleStats().phoneCredits, 8);
    }
}

// Runs each script on a fresh reader and checks what the phone makes of it. Credits without a
// value mean that none were ever announced, which is different from a count of zero.
TEST_F(EmulatedReaderTest, ModuleScriptsAsThePhoneSeesThem) {
    struct Case {
        CreditModule::Script script;
        std::vector<Bytes> eventsAfterPause;
        std::optional<int> credits;
    };
    // An event whose first byte is not 0x00 grants nothing, even though the BadStatus one names 8
    // credits. With ZeroCreditsFirst the second event lifts the count from 0 to 8.
    const Case cases[] = {
        {CreditModule::Script::NoEvent, {}, std::nullopt},
        {CreditModule::Script::ZeroCreditsFirst, {{0x00, 0x24, 0x00, 185, 0}, {0x00, 0x24, 0x00, 185, 8}}, 8},
        {CreditModule::Script::BadStatus, {{0x01, 0x24, 0x00, 185, 8}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.script));
        start(185, c.script);
        connectAndEnable();
        // The condition never holds, so this is a plain pause of 450 ms. It gives the second event
        // of ZeroCreditsFirst time to arrive, and a stray event in the other scripts time to show
        // itself.
        RawPhone::waitUntil([] { return false; }, milliseconds(450));
        EXPECT_EQ(phone->moduleEvents(), c.eventsAfterPause);
        EXPECT_EQ(phone->credits(), c.credits);

        // The link still works: pieces of 20 with response without credits, else paced.
        ASSERT_TRUE(phone->sendFrame({LinkFrame::kData, 1, Bytes(50, 0x33)}));
        ASSERT_TRUE(phone->waitForFrames(2));
        EXPECT_EQ(phone->frames()[1].body, Bytes(50, 0x33));
        // Exactly one way of writing is used. The frame has 58 bytes: without credits it goes out
        // with response as 20, 20 and 18 bytes, with credits it fits into one piece of up to 182
        // without response.
        EXPECT_EQ(reader->piecesWithResponse() > 0, !c.credits.has_value());
        EXPECT_EQ(reader->moduleStats().overruns, 0);
    }
}

// Unlike the test above, this one does not pause after enabling, so the frame is sent while the
// count is still 0. sendFrame itself has to wait for the grant, as a piece written earlier would
// go out without a credit.
TEST_F(EmulatedReaderTest, ZeroCreditsFirstHoldsThePiecesUntilCreditsCome) {
    start(185, CreditModule::Script::ZeroCreditsFirst);
    connectAndEnable();
    EXPECT_EQ(phone->credits(), std::optional<int>(0));
    EXPECT_EQ(phone->moduleEvents().size(), 1u);
    ASSERT_TRUE(phone->sendFrame({LinkFrame::kData, 1, {0x01}}));
    // The piece went out only once the second event had granted credits.
    EXPECT_EQ(phone->moduleEvents().size(), 2u);
    ASSERT_TRUE(phone->waitForFrames(2));
    EXPECT_EQ(reader->moduleStats().overruns, 0);
    EXPECT_EQ(reader->piecesWithoutResponse(), 1);
}

TEST_F(EmulatedReaderTest, AckAndAnswerShareANotificationOverTheRadio) {
    start(185);
    connectAndEnable();
    reader->addLinkFault(LinkFault::AckWithAnswer);
    ASSERT_TRUE(phone->sendFrame({LinkFrame::kData, 5, {0x0A, 0x0B}}));
    ASSERT_TRUE(phone->waitForFrames(2));
    auto pieces = phone->notifications(ReaderGatt::receiveChannel());
    // Both frames must come out of a single notification: 8 bytes of acknowledgement, then 8 bytes
    // of framing with the 2-byte body.
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].size(), 8u + 10u);
}

// At MTU 23 the 38-byte answer needs more than one notification, so there is a place to pause
// inside it. The phone has to keep the first part for 300 ms and count no bad frame.
TEST_F(EmulatedReaderTest, PauseInsideAnswerSplitsTheFrameInTime) {
    start(23);
    connectAndEnable();
    reader->addLinkFault(LinkFault::PauseInsideAnswer, milliseconds(300));
    ASSERT_TRUE(phone->sendFrame({LinkFrame::kData, 5, Bytes(30, 0x0C)}));
    ASSERT_TRUE(phone->waitForFrames(2));
    EXPECT_EQ(phone->frames()[1].body, Bytes(30, 0x0C));
    EXPECT_EQ(phone->badFrames(), 0);
}

TEST_F(EmulatedReaderTest, RadioFaultsReachTheLinkAsTheReaderResends) {
    start(185);
    connectAndEnable();
    // Set before the frame is sent, because the drop takes the next notification on this channel.
    radio->dropNotifications(1, ReaderGatt::receiveChannel());  // the acknowledgement is lost
    ASSERT_TRUE(phone->sendFrame({LinkFrame::kData, 9, {0x01}}));
    ASSERT_TRUE(phone->waitForFrames(1));
    EXPECT_EQ(phone->frames()[0].type, LinkFrame::kData);
    // No acknowledgement from the phone: the reader sends its answer again.
    ASSERT_TRUE(phone->waitForFrames(2));
    // The repeat keeps its number, which is how a receiver can tell it from a new answer.
    // Acknowledging that number plus one is then counted once by the reader.
    EXPECT_EQ(phone->frames()[1].number, phone->frames()[0].number);
    ASSERT_TRUE(phone->sendFrame({LinkFrame::kAck, static_cast<uint16_t>(phone->frames()[0].number + 1), {}}));
    EXPECT_TRUE(RawPhone::waitUntil([&] { return reader->linkStats().acksReceived == 1; }));
}

TEST_F(EmulatedReaderTest, DisconnectResetsTheModuleAndTheLink) {
    start(185);
    connectAndEnable();
    radio->dropConnection(reader->identifier());
    ASSERT_TRUE(RawPhone::waitUntil([&] { return phone->disconnects() == 1; }));
    // The phone sees the loss as a connection timeout and not as a disconnect it asked for.
    EXPECT_EQ(phone->lastDisconnectError()->code, static_cast<long>(BleErrorCode::ConnectionTimeout));
    // The reader's side ends in its own time, so the test waits for it before connecting again.
    ASSERT_TRUE(RawPhone::waitUntil([&] { return !reader->moduleStats().burstActive; }));

    ASSERT_TRUE(phone->connect(reader->identifier()));
    ASSERT_TRUE(phone->enableModule());
    // A full count after the second enabling shows that nothing is carried over from the first
    // connection. No frame was sent on that one, so the two frames awaited below belong to the new
    // one.
    EXPECT_EQ(phone->credits(), std::optional<int>(8));
    ASSERT_TRUE(phone->sendFrame({LinkFrame::kData, 9, {0x02}}));
    ASSERT_TRUE(phone->waitForFrames(2));
}

TEST_F(EmulatedReaderTest, AHandlerCanBePluggedIn) {
    // Takes the place of the echo and supplies only the answer, turning "pay" into "PAY". The
    // acknowledgement still arrives as frame 0, so it comes from the link and not from the
    // handler.
    struct Upper : DataFrameHandler {
        void handleData(const Bytes& body, const std::shared_ptr<AnswerChannel>& answer) override {
            Bytes out = body;
            for (auto& byte : out) byte = static_cast<uint8_t>(std::toupper(byte));
            answer->sendAnswer(out);
        }
    };
    start(185);
    reader->setHandler(std::make_shared<Upper>());
    connectAndEnable();
    ASSERT_TRUE(phone->sendFrame({LinkFrame::kData, 1, platform::bytesFromString("pay")}));
    ASSERT_TRUE(phone->waitForFrames(2));
    EXPECT_EQ(phone->frames()[1].body, platform::bytesFromString("PAY"));
}

}  // namespace
