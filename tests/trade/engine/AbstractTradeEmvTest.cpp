// test-labels: threads
// The chip and contactless roads of the trade engine against the emulated reader: the data
// objects and trade record it is given, the request keys the chip's online data fills, every
// result code of the reader's EMV and contactless answers, the issuer data handed back, the
// completion and the end of the chip transaction, and the contactless record upload.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/StringUtil.h"
#include "platform/foundation/UserDefaults.h"
#include "sim/reader/ReaderTlv.h"
#include "tests/trade/engine/support/ChainSuite.h"

using platform::Bytes;
using platform::Json;
using pos::AbstractTrade;
using sim::CommandTarget;
using trade_test::ChainProbeTrade;
using trade_test::hexBytes;
using trade_test::runUntil;
using trade_test::settle;

namespace {

constexpr uint8_t kEmv = 0x81;
constexpr uint8_t kSetDOL = 0x07;
constexpr uint8_t kEmvStart = 0x10;
constexpr uint8_t kEmvProgress = 0x12;
constexpr uint8_t kEmvContinue = 0x13;
constexpr uint8_t kEmvComplete = 0x14;
constexpr uint8_t kEmvEnd = 0x15;
constexpr uint8_t kQpbocStart = 0x20;

Bytes tlv(std::string_view tagHex, const Bytes& value) { return sim::ReaderTlv::encode(tagHex, value); }

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A reader answer: the data items followed by the status word 90 00.
Bytes okAnswer(const Bytes& data) { return concat({data, {0x90, 0x00}}); }
Bytes resultAnswer(uint8_t result) { return okAnswer(tlv("ff71", {result})); }

// Online data as the reader hands it over: one leading byte, then the TLV list.
const Bytes kOnlineData = concat({{0x01},
                                  hexBytes("9f26081122334455667788"),
                                  hexBytes("5f340101"),
                                  hexBytes("57116222021234567890128d4912201000000f"),
                                  hexBytes("95050000000000")});

class AbstractTradeEmvTest : public trade_test::ChainSuite {
protected:
    size_t emvEnds() const { return handler->commandsOf(kEmv, kEmvEnd).size(); }
};

// The chip's online data gives the request keys: the sequence number in three digits, track 2
// with "=" for "d" and no "f", and every other element re-serialised with its length.
TEST_F(AbstractTradeEmvTest, OnlineDataFillsTheRequest) {
    Json request = Json::object();
    ASSERT_EQ(AbstractTrade::fillChipRequest(kOnlineData, request), std::nullopt);
    EXPECT_EQ(request["EMVCardNo"], "001");
    EXPECT_EQ(request["track2"], "6222021234567890128=4912201000000");
    // Elements in tag order, as the chip data is kept.
    const std::string expected = "950500000000009f26081122334455667788";
    EXPECT_EQ(request["EMVData"], expected);
    EXPECT_EQ(request["EMVDataLen"], expected.size() / 2);
}

TEST_F(AbstractTradeEmvTest, OnlineDataTheRequestCannotUse) {
    const std::pair<const char*, std::optional<Bytes>> cases[] = {
        {"FF10", concat({{0x01}, hexBytes("95050000000000"), hexBytes("57021234")})},
        {"FF11", concat({{0x01}, hexBytes("5f340101")})},
        {"FF12", concat({{0x01}, hexBytes("9f26081122")})},  // runs past its end
        {"FF12", Bytes{0x01}},                               // the leading byte alone
        {"FF12", Bytes{}},
        {"FF12", std::nullopt},
    };
    for (const auto& [code, dol] : cases) {
        Json request = Json::object();
        EXPECT_EQ(AbstractTrade::fillChipRequest(dol, request), std::optional<std::string>(code))
            << (dol ? pos::StringUtil::nsdata2HexStr(*dol) : "none");
        EXPECT_FALSE(request.contains("EMVData"));
    }
}

// A chip card runs data-object lists, start, processing, PIN and continue, and reaches the
// signature with the card number, PIN block and chip data in the request.
TEST_F(AbstractTradeEmvTest, ChipCardReachesTheSignatureWithChipData) {
    auto trade = makeTrade();
    std::vector<std::string> progress;
    trade->onTradeProgress = [&](const std::string& text) { progress.push_back(text); };
    runWithCard(trade, sim::ReaderCard::chip());
    EXPECT_NE(std::find(progress.begin(), progress.end(), "IC卡处理中..."), progress.end());
    ASSERT_EQ(trade->reports(), std::vector<std::string>{"complete"});
    EXPECT_EQ(trade->cardType, AbstractTrade::kCardTypeChip);
    for (const char* key : {"pan", "passwd", "EMVCardNo", "track2", "EMVData", "EMVDataLen", "image", "imageLen"})
        EXPECT_TRUE(trade->sendJson.contains(key)) << key;
    EXPECT_EQ(trade->sendJson["pan"], "6222021234567890128");
    EXPECT_EQ(trade->sendJson["EMVData"].get<std::string>().size(), 2 * trade->sendJson["EMVDataLen"].get<size_t>());
    EXPECT_EQ(trade->sendJson["track2"].get<std::string>().find_first_of("df"), std::string::npos);

    const std::vector<std::string> online{"9F26", "9F27", "9F10", "9F37", "9F36", "95",   "9A",   "9C",
                                          "9F02", "5F2A", "82",   "9F1A", "9F03", "9F33", "9F34", "9F35",
                                          "9F1E", "84",   "9F09", "9F41", "5F34", "57"};
    const std::vector<std::string> response(online.begin(), online.end() - 1);
    EXPECT_EQ(handler->commandsOf(kEmv, kSetDOL).size(), 2u);
    const auto upper = [](std::vector<std::string> tags) {
        for (auto& tag : tags)
            for (char& ch : tag) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return tags;
    };
    ASSERT_TRUE(handler->dataObjectList(1).has_value());
    ASSERT_TRUE(handler->dataObjectList(2).has_value());
    EXPECT_EQ(upper(*handler->dataObjectList(1)), online);
    EXPECT_EQ(upper(*handler->dataObjectList(2)), response);

    // The PIN is asked between the chip's processing and its continue step.
    const auto log = handler->commandLog();
    int progressAt = 0, pinAt = 0, continueAt = 0;
    for (const auto& c : log) {
        if (c.ins == kEmv && c.p1 == kEmvProgress) progressAt = c.number;
        if (c.ins == 0x8A && c.p1 == 0x03) pinAt = c.number;
        if (c.ins == kEmv && c.p1 == kEmvContinue) continueAt = c.number;
    }
    EXPECT_LT(progressAt, pinAt);
    EXPECT_LT(pinAt, continueAt);
}

// Every result the reader's chip and contactless starts can answer ends where it should; a
// chip trade that fails after its start ends the reader's chip transaction first.
TEST_F(AbstractTradeEmvTest, ReaderResultCodes) {
    struct Case {
        const char* name;
        bool contactless;
        uint8_t p1;
        Bytes answer;
        std::string report;
    };
    const Bytes noSequence = concat({{0x01}, hexBytes("57021234")});
    const Bytes noTrack2 = concat({{0x01}, hexBytes("5f340101")});
    const Case cases[] = {
        {"start FE", false, kEmvStart, resultAnswer(0xFE), "failed FF19"},
        {"start FF", false, kEmvStart, resultAnswer(0xFF), "failed FF06"},
        {"start 05", false, kEmvStart, resultAnswer(0x05), "failed FF08"},
        {"processing 01", false, kEmvProgress, resultAnswer(0x01), "failed FF09"},
        {"continue 01", false, kEmvContinue, resultAnswer(0x01), "failed FF33"},
        {"continue 00", false, kEmvContinue, resultAnswer(0x00), "failed FF13"},
        {"continue FE", false, kEmvContinue, resultAnswer(0xFE), "failed FF19"},
        {"continue FF", false, kEmvContinue, resultAnswer(0xFF), "failed FF23"},
        {"continue 07", false, kEmvContinue, resultAnswer(0x07), "failed FF23"},
        {"online, no 5F34", false, kEmvContinue, okAnswer(concat({tlv("ff71", {0x02}), tlv("ff56", noSequence)})),
         "failed FF10"},
        {"online, no 57", false, kEmvContinue, okAnswer(concat({tlv("ff71", {0xA0}), tlv("ff56", noTrack2)})),
         "failed FF11"},
        {"online, no TLV", false, kEmvContinue, okAnswer(concat({tlv("ff71", {0x02}), tlv("ff56", {0x01, 0x9f})})),
         "failed FF12"},
        {"contactless 01", true, kQpbocStart, resultAnswer(0x01), "failed FF25"},
        {"contactless 02", true, kQpbocStart, resultAnswer(0x02), "failed FF26"},
        {"contactless FD", true, kQpbocStart, resultAnswer(0xFD), "failed FF27"},
        {"contactless FF", true, kQpbocStart, resultAnswer(0xFF), "failed FF28"},
        {"contactless A0", true, kQpbocStart, resultAnswer(0xA0), "failed FF29"},
        {"contactless FE", true, kQpbocStart, resultAnswer(0xFE), "failed FF29"},
        {"contactless 42 (unlisted)", true, kQpbocStart, resultAnswer(0x42), "failed FF29"},
    };
    for (const Case& c : cases) {
        SetUp();
        handler->addScriptedAnswer(CommandTarget{kEmv, c.p1, 1}, c.answer);
        auto trade = makeTrade();
        trade->cardKinds = 7;
        runWithCard(trade, c.contactless ? sim::ReaderCard::contactless() : sim::ReaderCard::chip());
        EXPECT_EQ(trade->reports(), std::vector<std::string>{c.report}) << c.name;
        EXPECT_EQ(emvEnds(), c.contactless ? 0u : 1u) << c.name;
        EXPECT_FALSE(trade->needReversal) << c.name;
    }
}

// An application list asks for a manual selection this terminal does not offer.
TEST_F(AbstractTradeEmvTest, StartWithAnApplicationList) {
    const std::pair<int32_t, std::string> cases[] = {
        {0x00, "failed FF07"}, {0xA0, "failed FF07"}, {0x05, "failed FF07"}, {0xFE, "failed FF19"}};
    for (const auto& [result, report] : cases) {
        auto trade = makeTrade();
        pos::KLC_EMVStartResult start;
        start.result = result;
        start.AIDArray = std::vector<std::string>{"A000000333010101", "A000000333010102"};
        trade->processStartEMVTrade(start);
        settle();
        EXPECT_EQ(trade->reports(), std::vector<std::string>{report}) << result;
    }
}

TEST_F(AbstractTradeEmvTest, TradeRecordForTheReader) {
    const std::pair<int32_t, uint8_t> types[] = {{901, 0x00}, {902, 0x20}, {903, 0x20}, {905, 0x31}, {904, 0x00}};
    for (const auto& [tradeType, emvType] : types) EXPECT_EQ(AbstractTrade::emvTransactionType(tradeType), emvType);

    auto trade = makeTrade(905);
    trade->amount = "12.34";
    trade->sendJson["pos_date"] = "20261212";
    trade->sendJson["pos_time"] = "193000";
    const auto info = trade->emvTradeInfo();
    EXPECT_EQ(info.code, 6);
    EXPECT_EQ(info.flag, 0);
    EXPECT_EQ(info.type, 0x31);
    EXPECT_EQ(info.amount, "1234");
    EXPECT_EQ(info.otherAmount, "0");
    EXPECT_EQ(info.date, "261212");
    EXPECT_EQ(info.time, "193000");
}

// What the chip is told after the host's reply: "3030" for an approval, "3031" otherwise, with
// the issuer's 91, 71 and 72 when the reply carries them.
TEST_F(AbstractTradeEmvTest, IssuerDataHandOver) {
    struct Case {
        const char* name;
        int32_t cardType;
        Json reply;
        bool completeWithoutIssuerData;
        std::vector<std::string> events;
        std::optional<std::string> responseCode, cardIden, script71, script72;
    };
    const Case cases[] = {
        {"stripe", 0, {{"return_code", "00"}}, true, {"disconnect", "complete"}, {}, {}, {}, {}},
        {"approved, no issuer data", 1, {{"return_code", "00"}}, true, {}, "3030", {}, {}, {}},
        {"declined, empty issuer data", 1, {{"return_code", "51"}, {"EMVData", ""}}, true, {}, "3031", {}, {}, {}},
        {"void-like, no issuer data", 1, {{"return_code", "00"}}, false, {"disconnect"}, {}, {}, {}, {}},
        {"issuer data",
         1,
         {{"return_code", "00"}, {"EMVData", "910a1122334455667788303071037201ab7202cdef"}},
         true,
         {},
         "3030",
         "11223344556677883030",
         "7201ab",
         "cdef"},
        {"issuer data without scripts",
         1,
         {{"return_code", "05"}, {"EMVData", "91021234"}},
         true,
         {},
         "3031",
         "1234",
         {},
         {}},
    };
    for (const Case& c : cases) {
        auto trade = makeTradeOnOpenReader();
        trade->captureCompletion = true;
        trade->cardType = c.cardType;
        trade->receiveJson = c.reply;
        trade->handOverIssuerData(c.completeWithoutIssuerData);
        settle();
        auto events = trade->events();
        if (c.events == std::vector<std::string>{"disconnect"} && events.size() > 1) events.resize(1);
        EXPECT_EQ(events, c.events) << c.name;
        const auto sent = trade->completions();
        if (!c.responseCode) {
            EXPECT_TRUE(sent.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(sent.size(), 1u) << c.name;
        EXPECT_EQ(sent[0].responseCode, c.responseCode) << c.name;
        EXPECT_EQ(sent[0].cardIden, c.cardIden) << c.name;
        EXPECT_EQ(sent[0].script71, c.script71) << c.name;
        EXPECT_EQ(sent[0].script72, c.script72) << c.name;
    }
}

// The host approved but the chip did not: FF16. A host decline is reported through the
// success road whatever the chip says; a trade that ran no completion counts as result 0.
TEST_F(AbstractTradeEmvTest, EmvStopJudgesTheChipAgainstTheHost) {
    struct Case {
        const char* returnCode;
        std::optional<int32_t> chipResult;
        std::string report;
    };
    const Case cases[] = {{"00", 0x00, "complete"},
                          {"00", 0x01, "failed FF16"},
                          {"00", 0xFF, "failed FF16"},
                          {"51", 0x01, "complete"},
                          {"00", std::nullopt, "complete"}};
    for (const Case& c : cases) {
        auto trade = makeTradeOnOpenReader();
        trade->cardType = AbstractTrade::kCardTypeChip;
        trade->receiveJson = {{"return_code", c.returnCode}};
        if (c.chipResult) trade->emvResult = pos::KLC_EMVResult{*c.chipResult, std::nullopt};
        const size_t endsBefore = emvEnds();
        trade->emvStop();
        ASSERT_TRUE(runUntil([&] { return trade->ended(); }));
        settle();
        EXPECT_EQ(trade->reports(), std::vector<std::string>{c.report}) << c.returnCode;
        EXPECT_EQ(emvEnds(), endsBefore + 1) << "the chip transaction is ended once";
    }
}

// A completion the reader fails counts as a chip answer 0xFF without data: no certificate
// upload, the connection closes, and an approval becomes FF16.
TEST_F(AbstractTradeEmvTest, CompletionFailureCountsAsChipFailure) {
    const std::pair<const char*, std::string> cases[] = {{"00", "failed FF16"}, {"51", "complete"}};
    for (const auto& [returnCode, report] : cases) {
        auto trade = makeTradeOnOpenReader();
        trade->cardType = AbstractTrade::kCardTypeChip;
        trade->receiveJson = {{"return_code", returnCode}};
        handler->addFault(sim::CommandFault::Refusal, CommandTarget{kEmv, kEmvComplete, 1});
        trade->handOverIssuerData();
        ASSERT_TRUE(runUntil([&] { return trade->ended(); }));
        settle();
        EXPECT_EQ(trade->events(), (std::vector<std::string>{"disconnect", report})) << returnCode;
        ASSERT_TRUE(trade->emvResult.has_value());
        EXPECT_EQ(trade->emvResult->result, 0xFF);
    }
}

// A certificate upload that lost the connection ends the chip transaction at once; any other
// upload failure closes the connection first. Neither changes the trade's outcome.
TEST_F(AbstractTradeEmvTest, CertificateUploadFailure) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"FF00", {"complete"}},
        {"FF01", {"complete"}},
        {"FF02", {"complete"}},
        {"FF14", {"disconnect", "complete"}},
        {"FF31", {"disconnect", "complete"}},
    };
    for (const auto& [code, events] : cases) {
        auto trade = makeTradeOnOpenReader();
        trade->cardType = AbstractTrade::kCardTypeChip;
        trade->receiveJson = {{"return_code", "00"}};
        trade->emvResult = pos::KLC_EMVResult{0, Bytes{0x01, 0x9F, 0x26, 0x01, 0x00}};
        const size_t endsBefore = emvEnds();
        pos::TradeResult child;
        child.transactionResult = 1;
        child.returnCode = code;
        trade->processTCUploadFailed(child);
        ASSERT_TRUE(runUntil([&] { return trade->ended(); })) << code;
        settle();
        EXPECT_EQ(trade->events(), events) << code;
        EXPECT_EQ(emvEnds(), endsBefore + 1) << code;
    }
}

// A contactless sale whose record upload fails is still reported as approved, with the
// merchant data kept by the sign-in.
TEST_F(AbstractTradeEmvTest, ContactlessSaleWithAFailedUpload) {
    auto& defaults = platform::UserDefaults::standard();
    defaults.setString("merchant_id", "898310048990001");
    defaults.setString("terminal_id", "10000001");
    defaults.setString("merchant_name", "测试商户");
    handler->addFault(sim::CommandFault::Refusal, CommandTarget{kEmv, 0x23, 1});  // the record count
    auto trade = makeTrade();
    trade->cardKinds = 7;
    std::vector<std::string> progress;
    trade->onTradeProgress = [&](const std::string& text) { progress.push_back(text); };
    runWithCard(trade, sim::ReaderCard::contactless());
    ASSERT_EQ(trade->reports(), std::vector<std::string>{"complete"});
    EXPECT_EQ(trade->receiveJson["return_code"], "00");
    EXPECT_EQ(trade->receiveJson["trans_name"], "消费");
    EXPECT_EQ(trade->receiveJson["merchant_id"], "898310048990001");
    EXPECT_EQ(trade->receiveJson["terminal_id"], "10000001");
    EXPECT_EQ(trade->receiveJson["merchant_name"], "测试商户");
    EXPECT_FALSE(trade->receiveJson.contains("RetriRefNum"));
    EXPECT_EQ(trade->cardType, AbstractTrade::kCardTypeStripe);
    EXPECT_TRUE(handler->commandsOf(kEmv, kSetDOL).empty()) << "the contactless road sets no data-object lists";
    for (const char* key : {"merchant_id", "terminal_id", "merchant_name"}) defaults.remove(key);
}

// A chip trade that fails after its start ends the chip transaction and closes its
// connection before it reports; the reversal flag follows whether the request had left.
TEST_F(AbstractTradeEmvTest, ChipFailureClosesWhatIsOpen) {
    auto trade = makeTradeOnOpenReader();
    trade->cardType = AbstractTrade::kCardTypeChip;
    trade->sendOnIdleConnection();
    trade->recvData = Bytes{'{', '}', 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(trade->acceptReply(Bytes(8, 0)));
    EXPECT_TRUE(trade->reports().empty()) << "reported before the chip transaction ended";
    ASSERT_TRUE(runUntil([&] { return trade->ended(); }));
    settle();
    EXPECT_EQ(trade->events(), (std::vector<std::string>{"disconnect", "failed FF14"}));
    EXPECT_EQ(emvEnds(), 1u);
    EXPECT_TRUE(trade->needReversal);
}

}  // namespace
